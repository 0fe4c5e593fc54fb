/*
 * The argument-splitting helpers are plain scans over the bytes. Each finder locates its
 * delimiter, returns the trimmed piece and writes the trimmed remainder back into the caller's
 * string, so commands call them repeatedly until the text is empty.
 */
#include "tools/workbench/WkbText.h"

#include <cctype>
#include <limits>

#include "engine/api/VdbText.h"
#include "engine/api/VdbUtf8.h"

namespace vdb::wkb {

namespace {

// Every byte up to 0x20 counts as a blank, tabs and control characters included. Bytes from 0x80
// upward, such as those of UTF-8 sequences, never do.
bool IsBlank(char c) { return static_cast<uint8_t>(c) <= ' '; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ConvertError::ConvertError(const std::string& text)
    : std::runtime_error("'" + text + "' is not a valid integer value") {}

std::string Trim(std::string_view s) {
  size_t a = 0;
  size_t b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

std::string NextWord(std::string& text) {
  // Only the space character separates words. A tab inside, as in "a\tb", stays part of the word,
  // because Trim only strips the ends.
  const size_t blank = text.find(' ');
  if (blank == std::string::npos) {
    std::string word = Trim(text);
    text.clear();
    return word;
  }
  std::string word = Trim(std::string_view(text).substr(0, blank));
  text = Trim(std::string_view(text).substr(blank + 1));
  return word;
}

std::string NextListItem(std::string& list) {
  bool quoted = false;
  size_t i = 0;
  for (; i < list.size(); ++i) {
    // Quotes are kept in the item. For example, "'a,b',c" yields "'a,b'" and leaves "c".
    if (list[i] == '\'') quoted = !quoted;
    else if (list[i] == ',' && !quoted) break;
  }
  std::string item = Trim(std::string_view(list).substr(0, i));
  list = i < list.size() ? Trim(std::string_view(list).substr(i + 1)) : std::string();
  return item;
}

int32_t ReadNumber(std::string& text) {
  size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  const std::string digits = text.substr(0, n);
  int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // The check runs after every digit, before the int64 value could overflow. For example,
    // "2147483648" throws at its last digit.
    if (value > std::numeric_limits<int32_t>::max()) throw ConvertError(digits);
  }
  // When there is no leading digit, the function throws and text is left unchanged.
  if (digits.empty()) throw ConvertError(digits);
  text = Trim(std::string_view(text).substr(n));
  return static_cast<int32_t>(value);
}

std::string ReadQuoted(std::string& text) {
  if (text.empty() || text[0] != '\'') return std::string();
  const size_t close = text.find('\'', 1);
  // "'abc' x" yields "abc" and leaves "x". "'abc'" returns empty, because its closing quote is the
  // last character.
  if (close == std::string::npos || close + 1 >= text.size()) return std::string();
  std::string inner = text.substr(1, close - 1);
  text = Trim(std::string_view(text).substr(close + 1));
  return inner;
}

std::string ExtractFileDir(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string DefaultTableExt(const std::string& name, std::string_view ext) {
  // Only a dot after the last '/' counts as an extension, so "dir.v1/people" becomes
  // "dir.v1/people.dat".
  const size_t base = name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot < base) return name + std::string(ext);
  const std::string have = name.substr(dot);
  // An extension of another length, such as ".txt" against ".dat", is kept as it is.
  if (have.size() != ext.size()) return name;
  for (size_t i = 0; i < have.size(); ++i) {
    if (Caps(have[i]) != Caps(ext[i])) return name;
  }
  // Replacing the matched extension with ext normalises its case, so "people.DAT" becomes
  // "people.dat".
  return name.substr(0, dot) + std::string(ext);
}

bool ParseKey(std::string_view text, int32_t& key) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    value = value * 10 + (text[i] - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return false;
  }
  if (negative) {
    // A negative value may reach 2^31. "-2147483648" is accepted and "-2147483649" returns false.
    if (value > int64_t{1} << 31) return false;
    value = -value;
  }
  // Going through uint32_t keeps the bit pattern, so "4294967295" gives -1.
  key = static_cast<int32_t>(static_cast<uint32_t>(value));
  return true;
}

std::string UpperCase(std::string s) {
  ToUpperL(s);
  return s;
}

std::string EngineText(std::string_view typed) { return Utf8ToAnsi(typed); }

}  // namespace vdb::wkb
