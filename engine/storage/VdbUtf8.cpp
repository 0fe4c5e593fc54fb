/*
 * Converts text between single Windows-1252 bytes and UTF-8. AnsiToUtf8 maps each byte to a code
 * point and encodes it. Utf8ToAnsi decodes well-formed sequences and maps their code points back
 * through the same 32-entry table, so both directions agree on bytes 0x80 to 0x9F.
 */
#include "engine/api/VdbUtf8.h"

namespace vdb {

namespace {

constexpr uint16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

uint32_t AnsiCodePoint(uint8_t c) {
  // Only bytes 0x80 to 0x9F go through the table, at index c - 0x80; every other byte is its own
  // code point.
  if (c >= 0x80 && c < 0xA0) return kHigh1252[c - 0x80];
  return c;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // Two bytes carry 11 bits: 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // Every value AnsiCodePoint gives fits in 16 bits, so three bytes are the most this needs.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string AnsiToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) AppendUtf8(out, AnsiCodePoint(static_cast<uint8_t>(c)));
  return out;
}

namespace {

// The Windows-1252 byte of code point cp; '?' when the code page lacks it.
char AnsiOfCodePoint(uint32_t cp) {
  // ASCII and 0xA0 to 0xFF map to themselves; anything else is searched in the table, and code
  // points above 0xFFFF never match there.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kHigh1252[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// Length of the well-formed sequence at s[i] and its code point; 0 when the
// bytes there are no UTF-8 sequence.
size_t DecodeUtf8(std::string_view s, size_t i, uint32_t& cp) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b = byte(i);
  size_t len = 0;
  uint32_t min = 0;
  // Lead bytes 0xC0, 0xC1 and above 0xF4 are refused here; for example C3 A9 builds (3<<6)|0x29 =
  // 0xE9.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string Utf8ToAnsi(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    const size_t len = static_cast<uint8_t>(s[i]) < 0x80 ? 0 : DecodeUtf8(s, i, cp);
    if (len == 0) {
      // A byte that starts no valid sequence, a stray continuation byte included, is copied
      // unchanged and decoding resumes at the next byte.
      out.push_back(s[i++]);
    } else {
      out.push_back(AnsiOfCodePoint(cp));
      i += len;
    }
  }
  return out;
}

}  // namespace vdb
