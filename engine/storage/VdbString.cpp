#include "engine/storage/VdbString.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vdb {

std::string StatStr;
const std::string S_leer;

namespace {

// Capacity argument brought into 0..255.
size_t Cap(int maxLen) {
  if (maxLen < 0) return 0;
  return static_cast<size_t>(std::min(maxLen, kShortStringMax));
}

void CutTo(std::string& s, int maxLen) {
  size_t cap = Cap(maxLen);
  if (s.size() > cap) s.resize(cap);
}

unsigned char U(char c) { return static_cast<unsigned char>(c); }

// ---------------------------------------------------------------------------
// Character tables.

// Comparison character of 128..255: accented letters fold to their base
// letter, the ligatures to their first letter, everything else to itself.
constexpr std::array<uint8_t, 128> MakeFoldTable() {
  std::array<uint8_t, 128> t{};
  for (int c = 128; c < 256; ++c) t[c - 128] = static_cast<uint8_t>(c);
  auto set = [&t](int from, int to, char base) {
    for (int c = from; c <= to; ++c) t[c - 128] = static_cast<uint8_t>(base);
  };
  set(0x8A, 0x8A, 'S'); set(0x8C, 0x8C, 'O'); set(0x9A, 0x9A, 's');
  set(0x9C, 0x9C, 'o'); set(0x9F, 0x9F, 'Y');
  set(0xC0, 0xC6, 'A'); set(0xC7, 0xC7, 'C'); set(0xC8, 0xCB, 'E');
  set(0xCC, 0xCF, 'I'); set(0xD0, 0xD0, 'D'); set(0xD1, 0xD1, 'N');
  set(0xD2, 0xD6, 'O'); set(0xD8, 0xD8, 'O'); set(0xD9, 0xDC, 'U');
  set(0xDD, 0xDD, 'Y'); set(0xDF, 0xDF, 's');
  set(0xE0, 0xE6, 'a'); set(0xE7, 0xE7, 'c'); set(0xE8, 0xEB, 'e');
  set(0xEC, 0xEF, 'i'); set(0xF0, 0xF0, 'd'); set(0xF1, 0xF1, 'n');
  set(0xF2, 0xF6, 'o'); set(0xF8, 0xF8, 'o'); set(0xF9, 0xFC, 'u');
  set(0xFD, 0xFD, 'y'); set(0xFF, 0xFF, 'y');
  return t;
}
constexpr std::array<uint8_t, 128> kFold = MakeFoldTable();

// Windows-1252 to code page 850, characters 128..255 (0..127 map to
// themselves). Best fit, not the inverse of the table below.
constexpr uint8_t kAnsiToOemHigh[128] = {
    0x5F, 0x5F, 0x27, 0x9F, 0x22, 0x2E, 0xC5, 0xCE, 0x5E, 0x25, 0x53, 0x3C, 0x4F, 0x5F, 0x5A, 0x5F,  // 80
    0x5F, 0x27, 0x27, 0x22, 0x22, 0x07, 0x2D, 0x2D, 0x7E, 0x54, 0x73, 0x3E, 0x6F, 0x5F, 0x7A, 0x59,  // 90
    0xFF, 0xAD, 0xBD, 0x9C, 0xCF, 0xBE, 0xDD, 0xF5, 0xF9, 0xB8, 0xA6, 0xAE, 0xAA, 0xF0, 0xA9, 0xEE,  // A0
    0xF8, 0xF1, 0xFD, 0xFC, 0xEF, 0xE6, 0xF4, 0xFA, 0xF7, 0xFB, 0xA7, 0xAF, 0xAC, 0xAB, 0xF3, 0xA8,  // B0
    0xB7, 0xB5, 0xB6, 0xC7, 0x8E, 0x8F, 0x92, 0x80, 0xD4, 0x90, 0xD2, 0xD3, 0xDE, 0xD6, 0xD7, 0xD8,  // C0
    0xD1, 0xA5, 0xE3, 0xE0, 0xE2, 0xE5, 0x99, 0x9E, 0x9D, 0xEB, 0xE9, 0xEA, 0x9A, 0xED, 0xE8, 0xE1,  // D0
    0x85, 0xA0, 0x83, 0xC6, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,  // E0
    0xD0, 0xA4, 0x95, 0xA2, 0x93, 0xE4, 0x94, 0xF6, 0x9B, 0x97, 0xA3, 0x96, 0x81, 0xEC, 0xE7, 0xFF,  // F0
};
// Code page 850 to Windows-1252, characters 128..255; of 0..127 only 0F, 14
// and 15 change (to A4, B6, A7).
constexpr uint8_t kOemToAnsiHigh[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,  // 80
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x83,  // 90
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAE, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,  // A0
    0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xC1, 0xC2, 0xC0, 0xA9, 0xA6, 0xA6, 0x2B, 0x2B, 0xA2, 0xA5, 0x2B,  // B0
    0x2B, 0x2D, 0x2D, 0x2B, 0x2D, 0x2B, 0xE3, 0xC3, 0x2B, 0x2B, 0x2D, 0x2D, 0xA6, 0x2D, 0x2B, 0xA4,  // C0
    0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0x69, 0xCD, 0xCE, 0xCF, 0x2B, 0x2B, 0xA6, 0x5F, 0xA6, 0xCC, 0xAF,  // D0
    0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0xB4,  // E0
    0xAD, 0xB1, 0x3D, 0xBE, 0xB6, 0xA7, 0xF7, 0xB8, 0xB0, 0xA8, 0xB7, 0xB9, 0xB3, 0xB2, 0xA6, 0xFF,  // F0
};

char AnsiToOem(char c) {
  unsigned char u = U(c);
  return u < 128 ? c : static_cast<char>(kAnsiToOemHigh[u - 128]);
}

char OemToAnsi(char c) {
  unsigned char u = U(c);
  if (u >= 128) return static_cast<char>(kOemToAnsiHigh[u - 128]);
  switch (u) {
    case 0x0F: return static_cast<char>(0xA4);
    case 0x14: return static_cast<char>(0xB6);
    case 0x15: return static_cast<char>(0xA7);
    default: return c;
  }
}

// ---------------------------------------------------------------------------
// Comparison state.

TStrCmpOptions gDefaultOptions = scoCaseSensitive;
bool gIgnoreCase = false;  // set by the comparing routines before each run
bool gPartial = false;

// Language driver state; no driver is ever loaded on this platform.
struct LangDriverState {
  int handle = 0;
  TStrCompare compare = nullptr;
  std::string name;
};
LangDriverState gDriver;

// One side of a running comparison.
struct Side {
  std::string_view text;
  size_t len;           // effective length
  size_t pos = 0;       // 0-based index of the next character
  size_t accent = 0;    // 1-based index of the last folded character, 0 = none
  bool sharp = false;   // the first 's' of a 'ß' has been given
};

// Comparison character of the side's current character. A 'ß' gives 's'
// twice: the first time the side stays on it.
unsigned char NextCompareChar(Side& s) {
  unsigned char c = U(s.text[s.pos]);
  unsigned char r;
  bool stay = false;
  if (c == '^') {
    r = ' ';
  } else if (c == 0xDF) {
    r = 's';
    s.sharp = !s.sharp;
    stay = s.sharp;
  } else if (c >= 128) {
    r = kFold[c - 128];
    s.accent = s.pos + 1;
  } else {
    r = c;
  }
  if (gIgnoreCase && r >= 'a' && r <= 'z') r = static_cast<unsigned char>(r - 32);
  if (!stay) ++s.pos;
  return r;
}

// Length of the common prefix of a[0, n) and b[0, n), compared eight bytes
// at a time.
size_t CommonPrefix(const char* a, const char* b, size_t n) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      uint64_t x = 0, y = 0;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return i + static_cast<size_t>(std::countr_zero(x ^ y) / 8);
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The built-in collation under the current flags. With kByMarks, texts
// equal but for their accents are told apart by their accent marks instead
// of by the accent positions: at the last character where one text has a
// folded character of 128 or above and the other has none, the one with it
// sorts after (0 when there is no such character). Both orders agree
// wherever the accent positions tell two texts apart strictly, and the marks
// make the order transitive, which the accent positions do not ('E\xC9' and
// 'e\xE9' compare equal, as do 'e\xE9' and '\xC9\xC9', but 'E\xC9' comes
// before '\xC9\xC9').
template <bool kByMarks>
int CompareCore(std::string_view a, std::string_view b) {
  size_t la = a.size();
  size_t lb = b.size();
  if (gPartial) {
    if (!a.empty() && a.back() == '*') {
      la -= 1;
      lb = std::min(lb, la);
    }
    if (!b.empty() && b.back() == '*' && lb == b.size()) {
      lb -= 1;
      la = std::min(la, lb);
    }
  }
  // Equal bytes before the first difference are skipped alike by the loop
  // below (no 'ß' is under way and none marks an accent): skip them at once.
  const size_t common = CommonPrefix(a.data(), b.data(), std::min(la, lb));
  // A side that ends there comes first (nothing was folded, so no accent
  // decides).
  if (common == la || common == lb) return la == lb ? 0 : (la < lb ? -1 : 1);
  // Two differing characters below 128 other than '^' compare as
  // themselves (letters in capitals without case): when they still differ
  // so, they settle the order as the loop would.
  unsigned char x = U(a[common]);
  unsigned char y = U(b[common]);
  if (x < 128 && y < 128 && x != '^' && y != '^') {
    if (gIgnoreCase) {
      if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  Side sa{a, la};
  Side sb{b, lb};
  sa.pos = sb.pos = common;
  int marks = 0;  // kByMarks: the mark of the last character marked on one side only
  while (sa.pos < sa.len && sb.pos < sb.len) {
    // Equal bytes are skipped without folding (and so never mark an accent),
    // unless a side stands in the middle of a 'ß': then its second 's' must
    // still be compared with the other side's character.
    if (a[sa.pos] == b[sb.pos] && !sa.sharp && !sb.sharp) {
      ++sa.pos;
      ++sb.pos;
      continue;
    }
    const size_t accentA = sa.accent, accentB = sb.accent;
    unsigned char ca = NextCompareChar(sa);
    unsigned char cb = NextCompareChar(sb);
    if (ca != cb) return ca < cb ? -1 : 1;
    if constexpr (kByMarks) {
      // A folded character moves its side's accent position on.
      const bool markA = sa.accent != accentA, markB = sb.accent != accentB;
      if (markA != markB) marks = markA ? 1 : -1;
    }
  }
  if (sa.pos < sa.len) return 1;
  if (sb.pos < sb.len) return -1;
  if constexpr (kByMarks) return marks;
  if (sa.accent < sb.accent) return -1;
  if (sa.accent > sb.accent) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Number texts.

// to_chars in fixed notation; correctly rounded from the exact binary value,
// exact ties to even.
std::string ToFixed(double x, int decimals) {
  std::string buf(330 + static_cast<size_t>(decimals), '\0');
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed,
                           decimals);
  buf.resize(res.ec == std::errc() ? static_cast<size_t>(res.ptr - buf.data()) : 0);
  return buf;
}

// True when x lies exactly halfway between two texts with `decimals`
// decimals.
bool IsExactTie(double x, int decimals) {
  const std::string near = ToFixed(x, decimals + 1);
  if (near.empty() || near.back() != '5') return false;
  // A double's decimal expansion ends within 1074 decimals, so this text is
  // exact.
  const std::string exact = ToFixed(x, decimals + 1 + 1074);
  const size_t point = exact.find('.');
  if (point == std::string::npos) return false;
  const size_t digit = point + static_cast<size_t>(decimals) + 1;
  return exact[digit] == '5' && exact.find_first_not_of('0', digit + 1) == std::string::npos;
}

// The fixed text of x with `decimals` decimals straight from the exact
// product x * 10^decimals, for the numbers records usually hold: false (out
// left alone) when the product's integer part might not fit in 52 bits, when
// 10^decimals is not exact in a double, or when the product is so small that
// its rounding error could underflow. The product's rounding error comes
// exactly out of an fma; it is below half an ulp of the product, and the
// product's fraction is a multiple of that ulp, so the error only decides
// between the two neighbours when the fraction is exactly one half.
enum class FixedTie { AwayFromZero, ToEven };

// The powers of ten that are exact in a double.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPow10 = 22;

bool FastFixed(double x, int decimals, FixedTie tie, std::string& out) {
  if (!std::isfinite(x) || decimals < 0 || decimals > 22) return false;
  const double a = std::fabs(x);
  const double scale = kPow10[decimals];
  const double p = a * scale;
  if (!(p < 0x1p52) || (a != 0 && p < 0x1p-900)) return false;
  const double err = std::fma(a, scale, -p);  // a * scale == p + err exactly
  const double f = std::floor(p);
  const double frac = p - f;  // exact: both below 2^52, f <= p < f + 1
  auto n = static_cast<uint64_t>(f);
  if (frac > 0.5 || (frac == 0.5 && (err > 0 || (err == 0 && (tie == FixedTie::AwayFromZero ||
                                                             (n & 1) != 0)))))
    ++n;
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, n);
  size_t len = static_cast<size_t>(r.ptr - digits);
  const auto d = static_cast<size_t>(decimals);
  out.clear();
  if (std::signbit(x)) out += '-';
  if (len <= d) {  // "0." and leading zeros of the decimals
    out += '0';
    if (d > 0) out += '.';
    out.append(d - len, '0');
    out.append(digits, len);
    return true;
  }
  out.append(digits, len - d);
  if (d > 0) {
    out += '.';
    out.append(digits + len - d, d);
  }
  return true;
}

// The fixed text of x with `decimals` decimals where x is exactly n / 10^k
// for an integer n below 2^52 and some k below `decimals` (a stored amount
// asked for with more decimals than it has, a whole number with 15): such a
// text ends in zeros after its k-th decimal and needs no rounding, so it is
// FastFixed's text with k decimals, padded. False (out left alone) for any
// other x.
bool PaddedExactFixed(double x, int decimals, std::string& out) {
  if (!std::isfinite(x)) return false;
  const double a = std::fabs(x);
  const int most = std::min(decimals - 1, kMaxExactPow10);
  for (int k = 0; k <= most; ++k) {
    const double p = a * kPow10[k];
    if (!(p < 0x1p52)) return false;
    // Exact: the product had no rounding error and has no fraction.
    if (std::fma(a, kPow10[k], -p) != 0 || p != std::floor(p)) continue;
    if (!FastFixed(x, k, FixedTie::AwayFromZero, out)) return false;
    if (k == 0) out += '.';
    out.append(static_cast<size_t>(decimals - k), '0');
    return true;
  }
  return false;
}

}  // namespace

std::string FixedTextTiesToEven(double x, int decimals) {
  std::string out;
  if (FastFixed(x, decimals, FixedTie::ToEven, out)) return out;
  if (decimals <= 64 && PaddedExactFixed(x, decimals, out)) return out;
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 64), x);
  return buf;
}

std::string FixedText(double x, int decimals) {
  decimals = std::clamp(decimals, 0, 64);
  if (x == 0) x = 0;  // no "-0"
  std::string fast;
  if (FastFixed(x, decimals, FixedTie::AwayFromZero, fast)) return fast;
  if (PaddedExactFixed(x, decimals, fast)) return fast;
  if (std::isfinite(x) && IsExactTie(x, decimals)) {
    // The text with one decimal more is exact and ends in the tie's '5':
    // dropping it and counting the rest up by one in its last place rounds
    // away from zero. (Moving x to its neighbour double instead would change
    // the digits wherever the doubles lie further apart than the last place.)
    std::string text = ToFixed(x, decimals + 1);
    text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    size_t i = text.size();
    while (i > 0 && (text[i - 1] == '9' || text[i - 1] == '.')) {
      if (text[i - 1] == '9') text[i - 1] = '0';
      --i;
    }
    if (i > 0 && text[i - 1] != '-') {
      ++text[i - 1];
    } else {
      text.insert(i, 1, '1');
    }
    return text;
  }
  return ToFixed(x, decimals);
}

// ---------------------------------------------------------------------------
// Dynamic short strings.

void CreateDynString(TDynString& p, uint8_t len) { p = std::string(len, '\0'); }

void MakeDynString(std::string_view s, TDynString& p) {
  p = std::string(s.substr(0, kShortStringMax));
}

TDynString CreateDynAnsiStrCopy(std::string_view s, int32_t from, int32_t to) {
  int64_t last = std::min<int64_t>(to, static_cast<int64_t>(s.size()));
  int64_t first = std::max<int64_t>(from, 1);
  if (last < first) return std::string();
  size_t count = static_cast<size_t>(std::min<int64_t>(last - first + 1, kShortStringMax));
  return std::string(s.substr(static_cast<size_t>(first - 1), count));
}

void MakeStatString(const TDynString& p, std::string& s, int maxLen) {
  s = p ? *p : std::string();
  CutTo(s, maxLen);
}

void ForgetDynString(TDynString& p) { p.reset(); }

// ---------------------------------------------------------------------------
// Scanning and extracting.

bool Digit(char c) { return c >= '0' && c <= '9'; }

void Skip(std::string_view s, uint16_t& pos) {
  while (pos >= 1 && pos <= s.size() && (s[pos - 1] == ' ' || s[pos - 1] == '\t')) ++pos;
}

void LiesWord(std::string_view s, uint16_t& pos, uint16_t& value) {
  value = 0;
  while (pos >= 1 && pos <= s.size() && Digit(s[pos - 1])) {
    if (value < 6500) value = static_cast<uint16_t>(value * 10 + (s[pos - 1] - '0'));
    ++pos;
  }
}

void LiesInt32(std::string_view s, uint16_t& pos, int32_t& value) {
  constexpr int32_t kMax = 2147483647;
  value = 0;
  while (pos >= 1 && pos <= s.size() && Digit(s[pos - 1])) {
    int32_t d = s[pos - 1] - '0';
    if (value != kMax) value = (value > (kMax - d) / 10) ? kMax : value * 10 + d;
    ++pos;
  }
}

bool ExtractPartialString(std::string_view s, char sep, char quote, int32_t& pos,
                          std::string& part, int maxLen) {
  if (pos < 1) return false;
  int64_t start = pos;
  int64_t p = pos;
  bool inQuote = false;
  while (p <= static_cast<int64_t>(s.size())) {
    char c = s[static_cast<size_t>(p - 1)];
    if (c == quote) {
      inQuote = !inQuote;
    } else if (c == sep && !inQuote) {
      break;
    }
    ++p;
  }
  if (p <= start) return false;
  part = std::string(s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(p - start)));
  CutTo(part, maxLen);
  pos = static_cast<int32_t>(p + 1);
  return true;
}

uint16_t NPos(std::string_view sub, std::string_view s, int32_t start) {
  if (sub.empty()) return 0;
  size_t from = start < 1 ? 0 : static_cast<size_t>(start - 1);
  if (from >= s.size()) return 0;
  size_t hit = s.find(sub, from);
  if (hit == std::string_view::npos || hit + 1 > 65535) return 0;
  return static_cast<uint16_t>(hit + 1);
}

bool InStr(char c, std::string_view chars) {
  return chars.substr(0, 20).find(c) != std::string_view::npos;
}

void SwitchStringL(std::string& s) {
  size_t p = s.find('^');
  if (p == std::string::npos) return;
  s = s.substr(p + 1) + '^' + s.substr(0, p);
}

void SwitchString(std::string& s, int maxLen) {
  size_t p = s.find('^');
  if (p == std::string::npos) return;
  s = s.substr(p + 1, kShortStringMax) + '^' + s.substr(0, p);
  CutTo(s, maxLen);
}

void UnswitchString(std::string& s) {
  const size_t p = s.rfind('^');
  if (p == std::string::npos) return;
  s = s.substr(p + 1) + '^' + s.substr(0, p);
}

// ---------------------------------------------------------------------------
// Editing in place.

void SkipCharL(std::string& s, char c) {
  size_t n = 0;
  while (n < s.size() && s[n] == c) ++n;
  s.erase(0, n);
}

void SkipChar(std::string& s, int maxLen, char c) {
  SkipCharL(s, c);
  CutTo(s, maxLen);
}

void VdbTrimRightL(std::string& s, char c) {
  while (!s.empty() && s.back() == c) s.pop_back();
}

void VdbTrimRight(std::string& s, int maxLen, char c) {
  VdbTrimRightL(s, c);
  CutTo(s, maxLen);
}

void NoBlanks(std::string& s, int maxLen) {
  SkipChar(s, maxLen, ' ');
  VdbTrimRight(s, maxLen, ' ');
}

void TauschL(std::string& s, std::string_view oldText, std::string_view newText) {
  if (oldText.empty()) return;
  const std::string copy = s;
  s.clear();
  size_t p = 0;
  for (;;) {
    size_t q = copy.find(oldText, p);
    if (q == std::string::npos) break;
    s.append(copy, p, q - p);
    s.append(newText);
    p = q + oldText.size();
  }
  s.append(copy, p, std::string::npos);
}

void Tausch(std::string& s, int maxLen, std::string_view oldText, std::string_view newText) {
  if (oldText.empty()) return;
  const size_t cap = Cap(maxLen);
  const std::string copy = s.substr(0, kShortStringMax);
  s.clear();
  auto append = [&s, cap](std::string_view piece) {
    if (s.size() < cap) s.append(piece.substr(0, cap - s.size()));
  };
  size_t p = 0;
  for (;;) {
    size_t q = copy.find(oldText, p);
    if (q == std::string::npos) break;
    append(std::string_view(copy).substr(p, q - p));
    append(newText);
    p = q + oldText.size();
  }
  append(std::string_view(copy).substr(p));
}

// ---------------------------------------------------------------------------
// Formatting and codes.

void RealStr(double value, std::string& s, int maxLen) {
  double whole = 0;
  if (!std::isfinite(value) || std::modf(value, &whole) == 0) {
    s = FixedText(value, 0);
    CutTo(s, maxLen);
    return;
  }
  // Count the integer digits from the text with 11 decimals; keep ten
  // significant digits in all.
  const std::string t11 = FixedText(value, 11);
  int p = static_cast<int>(t11.find('.'));
  if (!t11.empty() && t11[0] == '-') --p;
  p = std::min(p, 10);
  s = FixedText(value, std::max(0, 10 - p));
  CutTo(s, maxLen);
  if (s.find('.') != std::string::npos) VdbTrimRightL(s, '0');
}

std::string Soundex(std::string_view w) {
  std::string r;
  if (w.empty()) return r;
  r += Caps(w[0]);
  char prev = 0;  // class of the previous character, 0 = none
  for (size_t i = 1; i < w.size() && r.size() < 4; ++i) {
    char cls = 0;
    switch (Caps(w[i])) {
      case 'B': case 'F': case 'P': case 'V': cls = '1'; break;
      case 'C': case 'G': case 'K': case 'Q': case 'S': case 'X': case 'Z': cls = '2'; break;
      case 'D': case 'T': cls = '3'; break;
      case 'L': cls = '4'; break;
      case 'M': case 'N': cls = '5'; break;
      case 'R': cls = '6'; break;
      default: break;
    }
    if (cls != 0 && cls != prev) r += cls;
    prev = cls;
  }
  return r;
}

// Wildcard matching, tabulated over (text position, pattern position) so that
// no pair is decided twice. F(i, j) says whether text[i..] matches
// pattern[j..] (0-based):
//   i = n:         j = m, or j = m - 1 and pattern[j] = '*'
//   j = m (i < n): false
//   pattern[j] = '*': true when j = m - 1, else F(k, j + 1) for some k in i..n-1
//   otherwise:     pattern[j] is '?' or equal to text[i] after Caps, and
//                  F(i + 1, j + 1)
// Columns are filled from the last pattern position to the first, each from
// the one after it, so only two columns of n + 1 flags are kept.
bool Match(std::string_view s, std::string_view pattern) {
  if (pattern.empty()) return true;
  const size_t n = s.size();
  const size_t m = pattern.size();
  std::vector<uint8_t> next(n + 1, 0);
  std::vector<uint8_t> cur(n + 1, 0);
  next[n] = 1;  // column m
  for (size_t j = m; j-- > 0;) {
    const char pc = pattern[j];
    const bool last = (j == m - 1);
    cur[n] = (last && pc == '*') ? 1 : 0;
    if (pc == '*') {
      uint8_t any = 0;
      for (size_t i = n; i-- > 0;) {
        any = static_cast<uint8_t>(any | next[i]);
        cur[i] = last ? 1 : any;
      }
    } else {
      const char up = Caps(pc);
      for (size_t i = 0; i < n; ++i) {
        cur[i] = ((pc == '?' || Caps(s[i]) == up) && next[i + 1]) ? 1 : 0;
      }
    }
    std::swap(cur, next);
  }
  return next[0] != 0;
}

bool Match1(std::string_view s, std::string_view pattern) { return Match(s, pattern); }

bool Match2(std::string_view s, std::string_view pattern) {
  const std::string text(s);
  const std::string pat(pattern);
  return Match(text, pat);
}

// ---------------------------------------------------------------------------
// Collation.

int StrCmpAnsi(std::string_view a, std::string_view b) {
  gIgnoreCase = false;
  return CompareCore<false>(a, b);
}

int StrCmpIAnsi(std::string_view a, std::string_view b) {
  gIgnoreCase = true;
  int r = CompareCore<false>(a, b);
  gIgnoreCase = false;
  return r;
}

int StrCmpIOem(std::string_view a, std::string_view b) {
  std::string ca(a);
  std::string cb(b);
  ConvertToAnsiL(ca);
  ConvertToAnsiL(cb);
  return StrCmpIAnsi(ca, cb);
}

int StrCompare(std::string_view a, std::string_view b, TStrCmpOptions options) {
  gIgnoreCase = (options & scoCaseSensitive) == 0;
  gPartial = (options & scoPartialCompare) != 0;
  return CompareCore<false>(a, b);
}

int StrCmpDef(std::string_view a, std::string_view b) {
  return StrCompare(a, b, gDefaultOptions);
}

int StrCmpIDef(std::string_view a, std::string_view b) {
  return StrCompare(a, b, static_cast<TStrCmpOptions>(gDefaultOptions & ~scoCaseSensitive));
}

int StrCmpIDefKeys(std::string_view a, std::string_view b) {
  gIgnoreCase = true;
  gPartial = (gDefaultOptions & scoPartialCompare) != 0;
  return CompareCore<true>(a, b);
}

int StrCmpIOemKeys(std::string_view a, std::string_view b) {
  std::string ca(a);
  std::string cb(b);
  ConvertToAnsiL(ca);
  ConvertToAnsiL(cb);
  gIgnoreCase = true;
  const int r = CompareCore<true>(ca, cb);
  gIgnoreCase = false;
  return r;
}

TStrCompare KeyOrderOf(TStrCompare compare) {
  if (compare == StrCmpIDef) return StrCmpIDefKeys;
  if (compare == StrCmpIOem) return StrCmpIOemKeys;
  return compare;
}

namespace {

constexpr unsigned char kSharpS = 0xDF;

// A character that the collation takes with its accent mark: one of 128 and
// above other than 'ß'.
bool Marked(unsigned char c) { return c >= 128 && c != kSharpS; }

// The letter (or other character) the collation reads c as, without case.
unsigned char FoldedCapital(unsigned char c) {
  unsigned char r = c == '^' ? ' ' : c >= 128 ? kFold[c - 128] : c;
  if (r >= 'a' && r <= 'z') r = static_cast<unsigned char>(r - 32);
  return r;
}

// For each capital letter 'A'..'Z', a character that reads as it with an
// accent mark (0 for none): one that comes back from code page 850 as
// itself where there is one.
std::array<unsigned char, 26> MakeMarkedLetters() {
  std::array<unsigned char, 26> t{};
  for (int pass = 0; pass < 2; ++pass) {
    for (int c = 255; c >= 128; --c) {
      const auto ch = static_cast<unsigned char>(c);
      const unsigned char f = FoldedCapital(ch);
      if (!Marked(ch) || f < 'A' || f > 'Z' || t[f - 'A'] != 0) continue;
      const bool kept = U(OemToAnsi(AnsiToOem(static_cast<char>(ch)))) == ch;
      if (kept || pass == 1) t[f - 'A'] = ch;
    }
  }
  return t;
}

const std::array<unsigned char, 26>& MarkedLetters() {
  static const std::array<unsigned char, 26> table = MakeMarkedLetters();
  return table;
}

// The marked character standing for the letter the collation reads c as;
// c itself when that letter has none (or c is no letter).
unsigned char MarkedForm(unsigned char c) {
  const unsigned char f = FoldedCapital(c);
  if (f < 'A' || f > 'Z') return c;
  const unsigned char m = MarkedLetters()[f - 'A'];
  return m != 0 ? m : c;
}

// For each character, its class under Caps ordered by the key order: the
// first and the last member (the character itself among equals).
struct CapsBounds {
  std::array<char, 256> Low{}, High{};
};

// The key order of one-character texts (none of them 'ß', which only a
// 'ß' matches): by the letter read, then unmarked before marked.
int KeyOrderOfOne(unsigned char a, unsigned char b) {
  const int fa = FoldedCapital(a), fb = FoldedCapital(b);
  if (fa != fb) return fa < fb ? -1 : 1;
  return int{Marked(a)} - int{Marked(b)};
}

CapsBounds MakeCapsBounds() {
  CapsBounds b;
  for (int c = 0; c < 256; ++c) {
    const auto ch = static_cast<unsigned char>(c);
    unsigned char low = ch, high = ch;
    for (int d = 0; d < 256; ++d) {
      const auto dh = static_cast<unsigned char>(d);
      if (Caps(static_cast<char>(dh)) != Caps(static_cast<char>(ch))) continue;
      if (KeyOrderOfOne(dh, low) < 0) low = dh;
      if (KeyOrderOfOne(dh, high) > 0) high = dh;
    }
    b.Low[static_cast<size_t>(c)] = static_cast<char>(low);
    b.High[static_cast<size_t>(c)] = static_cast<char>(high);
  }
  return b;
}

const CapsBounds& CapsClassBounds() {
  static const CapsBounds bounds = MakeCapsBounds();
  return bounds;
}

// What the bounds of a text's class depend on: its letters (one for each
// character, two for a 'ß'), whether a character is marked, and whether a
// 'ß' or two S letters in a row are among them.
struct LettersRead {
  size_t Letters = 0;
  bool Marked = false;
  bool Sharp = false;
};

LettersRead ReadLetters(std::string_view s) {
  LettersRead r;
  unsigned char before = 0;  // the previous letter as read
  for (const char ch : s) {
    const unsigned char c = U(ch);
    const unsigned char f = FoldedCapital(c);
    r.Letters += c == kSharpS ? 2 : 1;
    r.Marked = r.Marked || Marked(c);
    r.Sharp = r.Sharp || c == kSharpS || (f == 'S' && before == 'S');
    before = f;
  }
  return r;
}

}  // namespace

bool KeyEqualCutAlike(std::string_view s, size_t capacity) {
  // No more letters than characters without a 'ß'.
  if (s.size() <= capacity && s.find(static_cast<char>(kSharpS)) == std::string_view::npos)
    return true;
  const LettersRead read = ReadLetters(s);
  return read.Letters <= capacity || !read.Sharp;
}

// A text's letters, one for each character but two for a 'ß', are its
// class's; the bounds take one character per letter. The lowest member has
// no accent mark where any member can lack one (only a character of 128 and
// above that reads as itself is marked in every member), and so sorts first
// by the marks; the highest has one wherever any member can, and sorts
// last. Past the capacity every text is cut: a cut member's letters are the
// first of the class's letters, at least as many as the capacity (one
// character each at least), so the low bound, cut as well, is never after
// it; the high bound is never before it as long as no member takes fewer
// characters than letters, which only a 'ß' for "ss" does.
TKeyClass KeyClassBounds(std::string_view s, size_t capacity, std::string& low,
                         std::string& high) {
  const LettersRead read = ReadLetters(s);
  if (read.Letters > capacity && read.Sharp) return TKeyClass::kUnbounded;
  if (!read.Marked) {
    low.assign(s);
    high.assign(s);
    return TKeyClass::kSelf;
  }
  low.clear();
  high.clear();
  for (const char ch : s) {
    const unsigned char c = U(ch);
    if (c == kSharpS) {
      low += "ss";
      high.append(2, static_cast<char>(MarkedForm('s')));
      continue;
    }
    const bool letter = c >= 128 && kFold[c - 128] < 128;
    low += static_cast<char>(letter ? kFold[c - 128] : c);
    high += static_cast<char>(MarkedForm(c));
  }
  return TKeyClass::kWidened;
}

char CapsClassLow(char c) { return CapsClassBounds().Low[U(c)]; }

char CapsClassHigh(char c) { return CapsClassBounds().High[U(c)]; }

TStrCmpOptions SetStrCmpOptions(TStrCmpOptions options) {
  TStrCmpOptions previous = gDefaultOptions;
  gDefaultOptions = options;
  return previous;
}

// ---------------------------------------------------------------------------
// Case and character sets.

char Caps(char c) {
  unsigned char u = U(c);
  if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xF6) || (u >= 0xF8 && u <= 0xFE)) {
    return static_cast<char>(u - 32);
  }
  if (u == 0xFF) return static_cast<char>(0x9F);
  return c;
}

char LoChar(char c) {
  unsigned char u = U(c);
  if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xD6) || (u >= 0xD8 && u <= 0xDE)) {
    return static_cast<char>(u + 32);
  }
  if (u == 0x9F) return static_cast<char>(0xFF);
  return c;
}

void ToUpperL(std::string& s) {
  for (char& c : s) c = Caps(c);
}

void ToUpper(std::string& s, int maxLen) {
  CutTo(s, maxLen);
  ToUpperL(s);
}

void ToLowerL(std::string& s) {
  for (char& c : s) c = LoChar(c);
}

void ToLower(std::string& s, int maxLen) {
  CutTo(s, maxLen);
  ToLowerL(s);
}

void ConvertToAnsiL(std::string& s) {
  for (char& c : s) c = OemToAnsi(c);
}

void ConvertToAnsi(std::string& s, int maxLen) {
  CutTo(s, maxLen);
  ConvertToAnsiL(s);
}

void ConvertToAnsiP(char* s) {
  if (s == nullptr) return;
  for (; *s != '\0'; ++s) *s = OemToAnsi(*s);
}

void ConvertToOemL(std::string& s) {
  for (char& c : s) c = AnsiToOem(c);
}

void ConvertToOem(std::string& s, int maxLen) {
  CutTo(s, maxLen);
  ConvertToOemL(s);
}

void ConvertToOemP(char* s) {
  if (s == nullptr) return;
  for (; *s != '\0'; ++s) *s = AnsiToOem(*s);
}

void UmlauteEliminieren(std::string& s, int maxLen) {
  constexpr size_t kKeep = 10;
  std::string r;
  for (char c : s) {
    switch (U(c)) {
      case 0xC4: case 0xE4: r += "AE"; break;
      case 0xD6: case 0xF6: r += "OE"; break;
      case 0xDC: case 0xFC: r += "UE"; break;
      case 0xDF: r += "SS"; break;
      case '-': break;
      default: r += c; break;
    }
    if (r.size() >= kKeep) break;
  }
  if (r.size() > kKeep) r.resize(kKeep);
  s = r;
  CutTo(s, maxLen);
}

int16_t LoadLangDriver(std::string_view name) {
  gDriver = LangDriverState();
  return name.empty() ? 0 : -1;
}

int16_t TestLangDriver(std::string_view name) { return name.empty() ? 0 : -1; }

void StartVdbString() {
  gDefaultOptions = scoCaseSensitive;
  gIgnoreCase = false;
  gPartial = false;
  gDriver = LangDriverState();
}

void StopVdbString() { LoadLangDriver(std::string_view()); }

}  // namespace vdb
