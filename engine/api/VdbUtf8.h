// Engine text (Windows-1252 bytes) to UTF-8 and back, for the places where
// text leaves or enters the engine in a Unicode form (XML documents, the
// console, the windows). The five bytes that Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the code points of the same number.
//
// Needs nothing but the standard library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vdb {

// The Unicode code point of one Windows-1252 byte.
uint32_t AnsiCodePoint(uint8_t c);
// Appends the UTF-8 form of code point cp (below 0x10000) to out.
void AppendUtf8(std::string& out, uint32_t cp);
// The whole text in UTF-8.
std::string AnsiToUtf8(std::string_view s);
// A UTF-8 text in Windows-1252: a character the code page lacks becomes '?';
// a byte that starts no well-formed sequence is taken as a Windows-1252
// byte itself, so text that is already Windows-1252 passes unchanged.
std::string Utf8ToAnsi(std::string_view s);

}  // namespace vdb
