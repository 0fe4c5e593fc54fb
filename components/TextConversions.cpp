/*
 * Converts between text and numbers, dates and times using the separators and formats of a
 * FormatSettings, and provides the ASCII-only case and comparison helpers the parsers rely on.
 * Each parser trims its input and checks the shape itself before building a value. On any mismatch
 * it raises ConvertError quoting the untrimmed text. StrToDate and StrToTime share SplitNumbers
 * for separated digit runs, and StrToDateTime hands each part to them. FormatDateTime does the
 * output work for DateToStr, TimeToStr and DateTimeToStr.
 */
#include "components/TextConversions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "components/Exceptions.h"
#include "components/Format.h"
#include "components/TimeStamp.h"

namespace vdb {

// One shared, default-constructed instance, built on first use.
const FormatSettings& DefaultFormatSettings() {
  static const FormatSettings kDefaults;
  return kDefaults;
}

// Only ASCII letters change; every other byte passes through.
std::string UpperCase(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string LowerCase(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Bytes compare unsigned after folding a..z to upper case, and a proper prefix sorts first. "abc"
// against "ABD" gives -1, and "ab" against "AB c" gives -1.
int CompareText(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

// Every byte at or below blank counts as white space, control bytes included.
std::string Trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

int32_t StrToInt(const std::string& text) {
  std::string t = Trim(text);
  // Always throws, so return bad() only satisfies the return type.
  auto bad = [&]() -> int32_t {
    throw ConvertError(Format("'%s' is not a valid integer value", {text}));
  };
  if (t.empty()) return bad();
  size_t i = 0;
  bool negative = false;
  if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
  int base = 10;
  // A '$' after the optional sign switches to hexadecimal, so "-$10" is -16. A '$' with no digits
  // fails.
  if (i < t.size() && t[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= t.size()) return bad();
  int64_t value = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return bad();
    value = value * base + digit;
    // The check after each digit keeps value at or below 0xFFFFFFFF*16+15, so the int64 cannot
    // overflow.
    if (value > 0xFFFFFFFFLL) return bad();
  }
  // A hex value without a sign takes all 32 bits: "$FFFFFFFF" gives -1 and "$80000000" the int32
  // minimum.
  if (base == 16 && !negative) return static_cast<int32_t>(static_cast<uint32_t>(value));
  if (negative) value = -value;
  // Decimal keeps the signed range, so "2147483648" fails while "-2147483648" passes. Negative hex
  // must fit as well.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return bad();
  return static_cast<int32_t>(value);
}

std::string FloatToStr(double value, const FormatSettings& fs) {
  // 15 significant digits, with the settings' decimal separator.
  return FormatFloatGeneral(value, 15, fs.DecimalSeparator);
}

double StrToFloat(const std::string& text, const FormatSettings& fs) {
  std::string t = Trim(text);
  auto bad = [&]() -> double {
    throw ConvertError(Format("'%s' is not a valid floating point value", {text}));
  };
  // Rewrite into the C form and check the shape on the way.
  std::string c;
  size_t i = 0;
  // The settings' separator becomes '.'. With ',' as separator, "1,5" reads as 1.5, while "1.5"
  // fails on the leftover '.'.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) c += t[i++];
  size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') c += t[i++], ++digits;
  if (i < t.size() && t[i] == fs.DecimalSeparator) {
    c += '.';
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') c += t[i++], ++digits;
  }
  // At least one digit before or after the separator: ".5" and "5." pass, while "." and "e5" fail.
  if (digits == 0) return bad();
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    c += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) c += t[i++];
    size_t exp = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') c += t[i++], ++exp;
    // An exponent letter needs digits, so "1e" and "1e+" fail.
    if (exp == 0) return bad();
  }
  if (i != t.size()) return bad();
  errno = 0;
  double v = std::strtod(c.c_str(), nullptr);
  // Overflow to infinity fails; an underflowing result is returned as strtod gives it.
  if (errno == ERANGE && std::isinf(v)) return bad();
  return v;
}

std::string FloatToFixed(double value, int decimals) {
  char buf[400];
  // Uses snprintf's %.*f rather than the settings' separator.
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

namespace {

std::string Pad2(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u", v);
  return buf;
}

}  // namespace

std::string FormatDateTime(const std::string& format, TDateTime value, const FormatSettings& fs) {
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  if (hour == 24) hour = 0;  // a fraction that rounds up to the next day
  std::string out;
  size_t i = 0;
  // Counts the run of `letter` at i in either case, so DD and dd act alike, and the whole run is
  // consumed.
  auto run = [&](char letter) {
    size_t n = 0;
    while (i + n < format.size() && (format[i + n] | 0x20) == letter) ++n;
    return n;
  };
  while (i < format.size()) {
    char c = format[i];
    char lower = static_cast<char>(c | 0x20);
    // Quoted text is copied without its quotes; an unclosed quote copies the rest of the format.
    if (c == '"' || c == '\'') {
      size_t end = format.find(c, i + 1);
      if (end == std::string::npos) end = format.size();
      out += format.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    if (c == '/') {
      out += fs.DateSeparator;
      ++i;
      continue;
    }
    if (c == ':') {
      out += fs.TimeSeparator;
      ++i;
      continue;
    }
    size_t n = 0;
    switch (lower) {
      case 'd':
        n = run('d');
        // Runs of two or more pad to two digits, so ddd prints like dd. With day 5, d gives 5 and
        // dd gives 05.
        out += n >= 2 ? Pad2(day) : std::to_string(day);
        break;
      case 'm':
        n = run('m');
        out += n >= 2 ? Pad2(month) : std::to_string(month);
        break;
      case 'y':
        n = run('y');
        // One or two y's give the last two digits; three or more give the year padded to four.
        if (n <= 2) {
          out += Pad2(year % 100);
        } else {
          char buf[16];
          std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(year));
          out += buf;
        }
        break;
      case 'h':
        n = run('h');
        out += n >= 2 ? Pad2(hour) : std::to_string(hour);
        break;
      // n stands for minutes, which leaves m for months wherever it appears.
      case 'n':
        n = run('n');
        out += n >= 2 ? Pad2(minute) : std::to_string(minute);
        break;
      case 's':
        n = run('s');
        out += n >= 2 ? Pad2(second) : std::to_string(second);
        break;
      case 'z': {
        n = run('z');
        char buf[16];
        // Three or more z's pad the milliseconds to three digits, and fewer print them bare: 7
        // shows as 7 or as 007.
        std::snprintf(buf, sizeof buf, n >= 3 ? "%03u" : "%u", static_cast<unsigned>(msec));
        out += buf;
        break;
      }
      default:
        // Any other character is copied as is.
        out += c;
        n = 1;
    }
    i += n;
  }
  return out;
}

std::string DateToStr(TDateTime value, const FormatSettings& fs) {
  return FormatDateTime(fs.ShortDateFormat, value, fs);
}

std::string TimeToStr(TDateTime value, const FormatSettings& fs) {
  return FormatDateTime(fs.LongTimeFormat, value, fs);
}

std::string DateTimeToStr(TDateTime value, const FormatSettings& fs) {
  std::string out = DateToStr(value, fs);
  TTimeStamp stamp = DateTimeToTimeStamp(value);
  // The time is added only when the stamp's time part is non-zero, so a value at midnight prints
  // the date alone.
  if (stamp.Time != 0) out += " " + TimeToStr(value, fs);
  return out;
}

namespace {

// Reads unsigned decimal numbers separated by one of `separators`; false when
// the text holds anything else.
bool SplitNumbers(const std::string& text, const std::string& separators,
                  std::vector<int>& numbers) {
  numbers.clear();
  size_t i = 0;
  while (true) {
    // Each number must start with a digit, so empty text and any leading, trailing or doubled
    // separator fail.
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    int v = 0;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // At most nine digits keep v inside int.
      if (++digits > 9) return false;
      v = v * 10 + (text[i++] - '0');
    }
    numbers.push_back(v);
    if (i == text.size()) return true;
    if (separators.find(text[i]) == std::string::npos) return false;
    ++i;
  }
}

}  // namespace

TDateTime StrToDate(const std::string& text, const FormatSettings& fs) {
  std::string t = Trim(text);
  auto bad = [&]() -> TDateTime {
    throw ConvertError(Format("'%s' is not a valid date", {text}));
  };
  std::vector<int> n;
  // The settings' separator, '/', '-' and '.' are all accepted and may be mixed.
  std::string separators = std::string(1, fs.DateSeparator) + "/-.";
  if (!SplitNumbers(t, separators, n) || n.size() != 3) return bad();
  // The order of day, month and year in the short date format.
  std::string order;
  // Keeps the first appearance of each of d, m and y: m/d/yyyy gives the order mdy. A format that
  // lacks one of the letters falls back to dmy.
  for (char c : LowerCase(fs.ShortDateFormat))
    if ((c == 'd' || c == 'm' || c == 'y') && order.find(c) == std::string::npos) order += c;
  if (order.size() != 3) order = "dmy";
  int day = 0, month = 0, year = 0;
  size_t yearDigits = 0;
  {
    // Digits of the year as written decide the two-digit rule.
    std::vector<std::string> parts;
    // Splitting with the same separators lines the parts up with n, which SplitNumbers has already
    // checked.
    std::string cur;
    for (char c : t) {
      if (separators.find(c) != std::string::npos) {
        parts.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    parts.push_back(cur);
    for (size_t k = 0; k < 3; ++k) {
      if (order[k] == 'd') day = n[k];
      if (order[k] == 'm') month = n[k];
      if (order[k] == 'y') year = n[k], yearDigits = parts[k].size();
    }
  }
  // Only a year written with one or two digits is widened. With a pivot of 50, 07 gives 2007 and
  // 99 gives 1999, while 0007 stays 7.
  if (yearDigits <= 2) year += year < fs.TwoDigitYearPivot ? 2000 : 1900;
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return bad();
  try {
    return EncodeDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month),
                      static_cast<uint16_t>(day));
  } catch (const EDateTimeError&) {
    // EncodeDate's EDateTimeError becomes the same ConvertError as the checks above.
    return bad();
  }
}

TDateTime StrToTime(const std::string& text, const FormatSettings& fs) {
  std::string t = Trim(text);
  auto bad = [&]() -> TDateTime {
    throw ConvertError(Format("'%s' is not a valid time", {text}));
  };
  int ampm = 0;  // 1 AM, 2 PM
  std::string upper = UpperCase(t);
  // The suffix matches in any case and is cut together with the blanks before it, so "3:05 pm"
  // reads as 3:05 with PM.
  if (upper.size() >= 2 && (upper.ends_with("AM") || upper.ends_with("PM"))) {
    ampm = upper.ends_with("AM") ? 1 : 2;
    t = Trim(t.substr(0, t.size() - 2));
  }
  std::string clock = t, millis;
  size_t dot = t.find('.');
  // Milliseconds follow a '.' unless '.' is itself the time separator: "10:20:30.5" gives 500 ms,
  // and ".05" gives 50 ms.
  if (dot != std::string::npos && fs.TimeSeparator != '.') {
    clock = t.substr(0, dot);
    millis = t.substr(dot + 1);
  }
  std::vector<int> n;
  std::string separators = std::string(1, fs.TimeSeparator) + ":";
  // One to three numbers are allowed, so "7" alone reads as 7:00:00.
  if (!SplitNumbers(clock, separators, n) || n.size() > 3) return bad();
  int hour = n[0], minute = n.size() > 1 ? n[1] : 0, second = n.size() > 2 ? n[2] : 0;
  int msec = 0;
  if (!millis.empty()) {
    std::vector<int> m;
    // Empty separators allow a single run, and it may have at most three digits.
    if (!SplitNumbers(millis, "", m) || millis.size() > 3) return bad();
    msec = m[0];
    for (size_t k = millis.size(); k < 3; ++k) msec *= 10;
  }
  if (ampm != 0) {
    if (hour < 1 || hour > 12) return bad();
    // 12 AM becomes hour 0, 12 PM stays 12, and 3 PM becomes 15.
    if (hour == 12) hour = 0;
    if (ampm == 2) hour += 12;
  }
  if (hour > 23 || minute > 59 || second > 59) return bad();
  return EncodeTime(static_cast<uint16_t>(hour), static_cast<uint16_t>(minute),
                    static_cast<uint16_t>(second), static_cast<uint16_t>(msec));
}

TDateTime StrToDateTime(const std::string& text, const FormatSettings& fs) {
  std::string t = Trim(text);
  size_t blank = t.find(' ');
  if (blank != std::string::npos) {
    TDateTime date = StrToDate(t.substr(0, blank), fs);
    TDateTime time = StrToTime(t.substr(blank + 1), fs);
    // For a negative date the time moves the value further down: date -1 with time 0.25 gives
    // -1.25.
    return date < 0 ? date - time : date + time;
  }
  // A date never holds the time separator, a time alone never the blank.
  bool hasTime =
      t.find(fs.TimeSeparator) != std::string::npos || t.find(':') != std::string::npos;
  // Read as a time only when its separator cannot be mistaken for the date separator; otherwise
  // the text is read as a date.
  if (hasTime && fs.DateSeparator != fs.TimeSeparator && fs.DateSeparator != ':')
    return StrToTime(t, fs);
  return StrToDate(t, fs);
}

}  // namespace vdb
