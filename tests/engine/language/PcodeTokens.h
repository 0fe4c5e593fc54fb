// P-code operands built by hand with the format writers, for the tests that
// drive the interpreter and the built-ins without the compiler.
#pragma once

#include <cstdint>
#include <string>

#include "engine/language/Vdb02.h"

namespace vdb::test::pcode {

// A number in the double form (token and eight bytes), whatever its value.
inline std::string D(double x) {
  std::string s(1, static_cast<char>(kTokDouble));
  PcodePutDouble(s, x);
  return s;
}

// A string constant: token and counted text.
inline std::string S(const std::string& text) {
  std::string s(1, static_cast<char>(kTokString));
  PcodePutCountedText(s, text);
  return s;
}

// A variable reference: token and the variable's number.
inline std::string V(uint16_t v) {
  std::string s(1, static_cast<char>(kTokVar));
  PcodePutWord(s, v);
  return s;
}

}  // namespace vdb::test::pcode
