// Formatting of messages and texts: "%s: %s.", "%3d\t%s", "%.15f" and the
// like, with the arguments given as a list of FormatArg. The directives are
//   %[-][width][.precision]type
// with the types d (signed integer), u (unsigned), x (hexadecimal, upper
// case), s (text), f (fixed), e (scientific), g (general, up to precision or
// 15 significant digits) and %% for a percent sign. The decimal point is
// always '.' (texts never depend on the process locale). A directive whose
// type does not fit its argument, or a missing argument, raises ConvertError.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace vdb {

struct FormatArg {
  enum class Kind : uint8_t { Integer, Float, Text };
  Kind kind;
  int64_t integer = 0;
  double number = 0;
  std::string text;

  FormatArg(int v) : kind(Kind::Integer), integer(v) {}
  FormatArg(unsigned v) : kind(Kind::Integer), integer(v) {}
  FormatArg(long v) : kind(Kind::Integer), integer(v) {}
  FormatArg(unsigned long v) : kind(Kind::Integer), integer(static_cast<int64_t>(v)) {}
  FormatArg(long long v) : kind(Kind::Integer), integer(v) {}
  FormatArg(unsigned long long v) : kind(Kind::Integer), integer(static_cast<int64_t>(v)) {}
  FormatArg(double v) : kind(Kind::Float), number(v) {}
  FormatArg(const char* v) : kind(Kind::Text), text(v) {}
  FormatArg(std::string v) : kind(Kind::Text), text(std::move(v)) {}
};

std::string Format(const std::string& format, std::initializer_list<FormatArg> args);

}  // namespace vdb

namespace vdb {

// The general text of a number: at most `precision` significant digits
// (rounded), trailing zeros and a trailing decimal point removed; fixed
// notation for 1E-4 <= |value| < 10^precision, otherwise a mantissa, 'E' and
// the exponent without leading zeros ("1.5E20", "-2E-7"). `decimal` is the
// decimal point. NaN gives "NAN", infinities "INF" and "-INF".
std::string FormatFloatGeneral(double value, int precision, char decimal);

}  // namespace vdb
