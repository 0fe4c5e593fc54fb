// Engine text as programs and the outer layers handle it: Windows-1252 bytes
// in std::string. The short string is the engine's ordinary string, at most
// kShortStringMax bytes. This header offers the letter case of the
// Windows-1252 letters, the splitting of a separated list and the fixed
// number texts that the engine itself writes. Positions are 1-based.
//
// Needs nothing but the standard library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vdb {

constexpr int kShortStringMax = 255;  // capacity of a short string, bytes

// Upper case: 'a'..'z', E0..F6 and F8..FE move down by 32, FF becomes 9F.
char Caps(char c);
// Lower case: 'A'..'Z', C0..D6 and D8..DE move up by 32, 9F becomes FF.
char LoChar(char c);
// Every character of s through Caps / LoChar, in place; the short-string
// forms cut the result to maxLen.
void ToUpper(std::string& s, int maxLen = kShortStringMax);
void ToUpperL(std::string& s);
void ToLower(std::string& s, int maxLen = kShortStringMax);
void ToLowerL(std::string& s);

// Takes the field that starts at pos: up to the next sep outside quote
// characters (quotes toggle, and stay in the field). When the field is not
// empty: part := the field cut to maxLen, pos := one past the separator,
// result true. An empty field (or pos past the end, or pos < 1) gives false
// with pos and part unchanged.
bool ExtractPartialString(std::string_view s, char sep, char quote, int32_t& pos,
                          std::string& part, int maxLen = kShortStringMax);

// x in fixed notation with `decimals` (0..64) decimals and '.' as the point,
// whatever the process locale: the fixed formatting that the number routines
// share. Rounds half away from zero (2.5 with 0 decimals gives "3", -0.125
// with 2 gives "-0.13"); a negative zero is written "0"; infinities and NaN
// give "inf", "-inf" and "nan".
std::string FixedText(double x, int decimals);
// x as the C library's "%.*f" writes it in the C locale: correctly rounded
// with exact ties to even, a negative zero keeps its sign ("-0.00"),
// decimals clamped to 0..64.
std::string FixedTextTiesToEven(double x, int decimals);

}  // namespace vdb
