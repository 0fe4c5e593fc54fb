// The small text routines that every workbench command uses to take its
// arguments apart. Each takes the remaining argument text by reference,
// returns the piece it recognised and leaves the rest in the text. All texts
// work on the bytes as typed (UTF-8 or engine text alike: every byte they
// look for is ASCII); "blanks" are the characters up to and including the
// space.
//
// What the user types is UTF-8. File and directory names stay as typed (the
// file system's bytes); everything else (column labels, values, index
// definitions, passwords, texts) becomes engine text through EngineText
// before the engine sees it, and a typed name shown in a message goes
// through EngineText too, as every line the console writes is engine text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vdb::wkb {

// Raised when a text that must be a number is not one; the message is the
// one the dispatcher shows after "Exception: ".
class ConvertError : public std::runtime_error {
 public:
  explicit ConvertError(const std::string& text);
};

// s without blanks at either end.
std::string Trim(std::string_view s);

// The text up to the first space, trimmed; text becomes the trimmed rest
// after that space (empty when there is none).
std::string NextWord(std::string& text);

// The text up to the first comma outside single quotes (each quote toggles
// the quoted state), trimmed; list becomes the trimmed rest after it.
std::string NextListItem(std::string& list);

// The leading decimal digits as a number; text becomes the trimmed rest.
// Throws ConvertError when there is no digit or the number exceeds 32 bits.
int32_t ReadNumber(std::string& text);

// When text starts with a quote and a second quote follows before its last
// character: the characters between the quotes, and text becomes the trimmed
// rest after the closing quote. Otherwise empty, and text stays as it is.
std::string ReadQuoted(std::string& text);

// name with extension ext when it has none or has ext in another case
// (people -> people.dat, people.DAT -> people.dat); any other extension is
// kept (people.txt).
std::string DefaultTableExt(const std::string& name, std::string_view ext);

// The directory part of a path including its final '/'; empty for a bare
// name.
std::string ExtractFileDir(const std::string& path);

// A signed or unsigned 32-bit decimal number (-2147483648..4294967295, an
// unsigned value above 2147483647 taken as its 32-bit pattern). False for
// any other text.
bool ParseKey(std::string_view text, int32_t& key);

// Typed (UTF-8) text as engine text (Windows-1252).
std::string EngineText(std::string_view typed);

// The engine's upper case of a Windows-1252 text.
std::string UpperCase(std::string s);

}  // namespace vdb::wkb
