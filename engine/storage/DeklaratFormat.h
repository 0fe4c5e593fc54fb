// The engine's number formatting: rounding to integers, numbers as padded
// or aligned text, fixed-point text with decimal character and thousands
// separator, digits as words, and left / right alignment of texts.
#pragma once

#include <cstdint>
#include <string>

namespace vdb {

// Numbers and formatting.

// The engine's decimal character, ',' from the start.
void SetDecimalChar(char c);
char GetDecimalChar();
// x rounded to the nearest integer, a half to the even neighbour, limited to
// -2147483647..2147483647 (NaN gives 0).
int32_t RROUND(double x);
// n in decimal, padded on the right with blanks to width, at most 10
// characters.
std::string NumToStr(int16_t n, int16_t width);
// n right-aligned in width characters, cut to 10 characters.
std::string RNumStr(uint16_t n, int16_t width);
// x with 15 decimals, '.' as the point, no exponent, no separators (cut to
// 255 characters).
std::string VdbFloatToStr(double x);
// The same text into dest, at most maxLen characters and a terminating zero
// (dest holds maxLen + 1 bytes).
void VdbFloatToPChar(char* dest, int maxLen, double x);
// x with min(decimals, 11) decimals and decChar as the point, thousands
// (when not character 0) between groups of three integer digits, right-
// aligned with fill in width (at most 80) characters; cut to 255. The result
// is also left in StatStr.
std::string StrForm(double x, uint16_t width, uint16_t decimals, char thousands, char fill,
                    char decChar);
// The digits of |n| as English words joined by '*' ("three*zero*five").
// The result is also left in StatStr.
std::string ZahlString(int32_t n);
// Left-aligns s in len printable characters: shortened from the end while its
// printable length exceeds len, then filled with fill.
void FormLinks(std::string& s, uint8_t len, char fill);
// Right-aligns s in len printable characters, fill in front.
void FormRechts(std::string& s, uint8_t len, char fill);

}  // namespace vdb
