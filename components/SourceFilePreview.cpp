#include "components/SourceFilePreview.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "components/VdbErrors.h"
#include "engine/api/VdbEng.h"
#include "engine/api/VdbFile.h"

namespace vdb {

namespace {

constexpr uint16_t kChunk = 4096;
// A name list starts in a buffer of this size, which doubles while the
// list does not fit, up to the last size.
constexpr size_t kFirstListSize = 4096;
constexpr size_t kLastListSize = size_t{16} * 1024 * 1024;

// Reads a file front to back in chunks.
class ChunkReader {
 public:
  bool Open(const std::string& path) {
    return file_.Open(path, VdbFile::Mode::OpenRegular) == 0 && file_.Size(size_) == 0;
  }
  // The next byte (0..255), or -1 at the end of the file or after a failed
  // read.
  int Get() {
    if (pos_ < len_) return static_cast<uint8_t>(buf_[pos_++]);
    if (filePos_ >= size_) return -1;
    len_ = static_cast<uint16_t>(std::min<int64_t>(kChunk, size_ - filePos_));
    if (file_.ReadAt(filePos_, len_, buf_) != 0) {
      filePos_ = size_;
      len_ = 0;
      return -1;
    }
    filePos_ += len_;
    pos_ = 0;
    return Get();
  }

 private:
  VdbFile file_;
  char buf_[kChunk] = {};
  uint16_t pos_ = 0;
  uint16_t len_ = 0;
  int64_t filePos_ = 0;
  int64_t size_ = 0;
};

// The names a list routine of the API writes into a buffer (each followed by
// a zero byte, then a final one). fill(buffer, bufLen) is the routine.
template <typename Fill>
std::vector<std::string> ReadNameList(const std::string& operation, Fill fill) {
  std::vector<char> buffer(kFirstListSize);
  int32_t count = fill(buffer.data(), static_cast<int32_t>(buffer.size()));
  while (count == VDB_INVALID_PARAMETER && buffer.size() < kLastListSize) {
    buffer.resize(buffer.size() * 2);
    count = fill(buffer.data(), static_cast<int32_t>(buffer.size()));
  }
  if (count < 0) VdbDatabaseError(operation, count);
  std::vector<std::string> names;
  const char* p = buffer.data();
  for (int32_t i = 0; i < count; ++i) {
    names.emplace_back(p);
    p += names.back().size() + 1;
  }
  return names;
}

}  // namespace

std::vector<std::string> ReadHeadLines(const std::string& path, int maxLines, bool& more) {
  std::vector<std::string> lines;
  more = false;
  ChunkReader reader;
  if (!reader.Open(path)) return lines;
  int c = reader.Get();
  while (c >= 0 && static_cast<int>(lines.size()) < maxLines) {
    std::string line;
    while (c >= 0 && c != '\n') {
      line.push_back(static_cast<char>(c));
      c = reader.Get();
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (c == '\n') c = reader.Get();
  }
  more = c >= 0;
  return lines;
}

std::vector<std::string> ReadFirstLineItems(const std::string& path, char separator, char quote) {
  return ReadNameList("Reading the first line of " + path, [&](char* buffer, int32_t bufLen) {
    return VdbTextFileGetFirstLine(path.c_str(), separator, quote, buffer, bufLen);
  });
}

std::vector<std::string> ReadDBaseColumnNames(const std::string& path) {
  return ReadNameList("Reading the fields of " + path, [&](char* buffer, int32_t bufLen) {
    return VdbDBaseGetColumnNames(path.c_str(), buffer, bufLen);
  });
}

}  // namespace vdb
