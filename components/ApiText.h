// Texts handed to the engine API in fixed-size fields of its records
// (column descriptions, network parameters).
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

namespace vdb {

// Copies at most capacity - 1 characters of text into target and ends it
// with a zero byte (capacity counts the zero byte).
inline void CopyApiText(char* target, size_t capacity, const std::string& text) {
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}

}  // namespace vdb
