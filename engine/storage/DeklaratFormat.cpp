/*
 * Turns numbers into engine text. Rounding goes half to even, and integer and fixed-point texts
 * are padded, grouped and aligned. Alignment counts printable length through l_length, so control
 * characters take no width. StrForm and ZahlString also leave their result in the shared StatStr,
 * and most results are cut to kShortStringMax.
 */
#include "engine/storage/DeklaratFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/storage/Deklarat.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

char gDecimalChar = ',';

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void SetDecimalChar(char c) { gDecimalChar = c; }

char GetDecimalChar() { return gDecimalChar; }

int32_t RROUND(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483647.0) return -2147483647;
  const double low = std::floor(x);
  const double diff = x - low;  // exact for |x| < 2^31
  double r = low;
  // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 (floor -3, which is odd)
  // gives -2.
  if (diff > 0.5 || (diff == 0.5 && std::fmod(low, 2.0) != 0)) r = low + 1;
  return static_cast<int32_t>(std::clamp(r, -2147483647.0, 2147483647.0));
}

std::string NumToStr(int16_t n, int16_t width) {
  std::string s = std::to_string(n);
  if (width > 0 && s.size() < static_cast<size_t>(width)) s.append(width - s.size(), ' ');
  if (s.size() > 10) s.resize(10);
  return s;
}

std::string RNumStr(uint16_t n, int16_t width) {
  std::string s = std::to_string(n);
  if (width > 0 && s.size() < static_cast<size_t>(width)) s.insert(0, width - s.size(), ' ');
  if (s.size() > 10) s.resize(10);
  return s;
}

std::string VdbFloatToStr(double x) {
  std::string s = FixedText(x, 15);
  CutShortString(s);
  return s;
}

void VdbFloatToPChar(char* dest, int maxLen, double x) {
  if (dest == nullptr) return;
  const std::string s = VdbFloatToStr(x);
  const size_t n = std::min(s.size(), static_cast<size_t>(std::max(maxLen, 0)));
  std::memcpy(dest, s.data(), n);
  dest[n] = '\0';
}

std::string StrForm(double x, uint16_t width, uint16_t decimals, char thousands, char fill,
                    char decChar) {
  const int d = std::min<int>(decimals, 11);
  std::string s = FixedText(x, d);
  size_t p = static_cast<size_t>(nChar('.', s));
  // p is the 1-based place of the '.' from FixedText, or size + 1 when there is none, so only a
  // point that is present gets replaced.
  if (d > 0 && p <= s.size()) s[p - 1] = decChar;
  if (thousands != '\0') {
    // Going left from the point in steps of three; a separator goes in
    // only between two digits (not after a sign).
    while (p >= 5) {
      p -= 3;
      // Each step moves p three digits left, and inserting before p leaves earlier positions
      // unchanged. With '.' as separator, "-1234567,00" becomes "-1.234.567,00"; the digit test
      // keeps a separator from following the sign in "-123,00".
      if (IsDecimalDigit(s[p - 2])) s.insert(p - 1, 1, thousands);
    }
  }
  const uint8_t w = static_cast<uint8_t>(std::min<uint16_t>(width, 80));
  if (s.size() < w) FormRechts(s, w, fill);
  CutShortString(s);
  StatStr = s;
  return s;
}

std::string ZahlString(int32_t n) {
  static const char* const kDigitWords[] = {"zero", "one", "two",   "three", "four",
                                            "five", "six", "seven", "eight", "nine"};
  // Widening to 64 bits lets the most negative int32 be negated; 305 and -305 both give
  // "three*zero*five".
  const std::string digits = std::to_string(std::abs(static_cast<int64_t>(n)));
  std::string s;
  for (char c : digits) {
    if (!s.empty()) s += '*';
    s += kDigitWords[c - '0'];
  }
  StatStr = s;
  return s;
}

void FormLinks(std::string& s, uint8_t len, char fill) {
  while (l_length(s) > len) s.pop_back();
  const int missing = len - l_length(s);
  if (missing > 0) s.append(static_cast<size_t>(missing), fill);
  CutShortString(s);
}

void FormRechts(std::string& s, uint8_t len, char fill) {
  while (l_length(s) > len) s.pop_back();
  const int missing = len - l_length(s);
  if (missing > 0) s.insert(0, static_cast<size_t>(missing), fill);
  CutShortString(s);
}

}  // namespace vdb
