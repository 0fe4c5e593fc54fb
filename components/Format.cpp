/*
 * Formats numbers and messages without the process locale. FormatFloatGeneral takes the rounded
 * digits and exponent from snprintf's "%e" text and builds either fixed or 'E' notation from them.
 * Format walks the format string directive by directive, pairs each directive with the next
 * FormatArg and checks that the kinds match. It pads the result to the requested width.
 */
#include "components/Format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "components/Exceptions.h"

namespace vdb {

std::string FormatFloatGeneral(double value, int precision, char decimal) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Precision is kept within 1..18 significant digits.
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  // Both 0 and -0 give "0"; without this, -0 would come out as "-0".
  if (value == 0) return "0";
  char buf[64];
  // snprintf does the rounding. Example: 1234.5 at precision 3 gives "1.23e+03", so the exponent
  // is 3 and the digits are "123"; since 3 >= 3, the result is "1.23E3".
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, value);
  // buf: [-]d.ddddde[+-]xx
  std::string s(buf);
  size_t epos = s.find('e');
  int exponent = std::atoi(s.c_str() + epos + 1);
  bool negative = s[0] == '-';
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < epos; ++i)
    if (s[i] != '.') digits += s[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  if (exponent < -4 || exponent >= precision) {
    out += digits[0];
    if (digits.size() > 1) {
      out += decimal;
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exponent);
    return out;
  }
  // Example: 0.00012 at precision 15 has exponent -4, giving "0." followed by three zeros and then
  // "12".
  if (exponent < 0) {
    out += '0';
    out += decimal;
    out += std::string(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  // Example: 1234.5 at precision 15 has exponent 3, so whole is 4, and digits "12345" split into
  // "1234.5".
  size_t whole = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    out += digits + std::string(whole - digits.size(), '0');
  } else {
    out += digits.substr(0, whole);
    out += decimal;
    out += digits.substr(whole);
  }
  return out;
}

namespace {

[[noreturn]] void BadFormat(const std::string& format) {
  throw ConvertError("Format '" + format + "' invalid or incompatible with argument");
}

}  // namespace

std::string Format(const std::string& format, std::initializer_list<FormatArg> args) {
  std::string out;
  const FormatArg* next = args.begin();
  size_t i = 0;
  // Text outside directives is copied one character at a time; each directive takes exactly one
  // argument, in order.
  while (i < format.size()) {
    char c = format[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i < format.size() && format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    bool left = false;
    if (i < format.size() && format[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9')
      width = width * 10 + (format[i++] - '0');
    int precision = -1;
    if (i < format.size() && format[i] == '.') {
      ++i;
      precision = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9')
        precision = precision * 10 + (format[i++] - '0');
    }
    // A format that ends inside a directive, or that has more directives than arguments, raises
    // ConvertError.
    if (i >= format.size() || next == args.end()) BadFormat(format);
    // Setting bit 0x20 lowercases the type letter, so "%D" and "%S" act like "%d" and "%s".
    // Hexadecimal output is upper case either way.
    char type = static_cast<char>(format[i++] | 0x20);
    const FormatArg& arg = *next++;
    std::string piece;
    char buf[400];
    switch (type) {
      case 'd':
      case 'u':
      case 'x': {
        if (arg.kind != FormatArg::Kind::Integer) BadFormat(format);
        if (type == 'x')
          std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(arg.integer));
        else if (type == 'u')
          std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(arg.integer));
        else
          std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(arg.integer));
        piece = buf;
        // A precision gives the minimum number of digits.
        if (precision > 0) {
          bool neg = !piece.empty() && piece[0] == '-';
          std::string digits = neg ? piece.substr(1) : piece;
          if (static_cast<int>(digits.size()) < precision)
            digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
          piece = (neg ? "-" : "") + digits;
        }
        break;
      }
      case 's':
        if (arg.kind != FormatArg::Kind::Text) BadFormat(format);
        piece = arg.text;
        // For text, the precision is the maximum length: "%.2s" with "abc" gives "ab".
        if (precision >= 0 && piece.size() > static_cast<size_t>(precision))
          piece.resize(static_cast<size_t>(precision));
        break;
      case 'f':
      case 'e':
      case 'g': {
        double v;
        // Integer arguments are accepted by the floating directives and converted to double.
        if (arg.kind == FormatArg::Kind::Float)
          v = arg.number;
        else if (arg.kind == FormatArg::Kind::Integer)
          v = static_cast<double>(arg.integer);
        else
          BadFormat(format);
        if (type == 'g') {
          piece = FormatFloatGeneral(v, precision < 0 ? 15 : precision, '.');
        } else {
          if (precision > 300) precision = 300;
          std::snprintf(buf, sizeof buf, type == 'f' ? "%.*f" : "%.*E",
                        precision < 0 ? 2 : precision, v);
          piece = buf;
        }
        break;
      }
      default:
        BadFormat(format);
    }
    // Width only pads, never truncates. Spaces go on the left, or on the right after '-'.
    if (static_cast<int>(piece.size()) < width) {
      std::string pad(static_cast<size_t>(width) - piece.size(), ' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return out;
}

}  // namespace vdb
