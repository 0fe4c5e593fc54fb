// The engine's text scanners: character searches, name characters and
// labels, identifiers, words and bracketed constructs in the language's
// texts, and random names. Positions are 1-based.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vdb {

// Characters and words. Positions are 1-based; the scanners take a start
// position of 0 as 1.

// Position of the first c in s, 0 when absent.
int CPos(char c, const std::string& s);
// CPos('.', s).
int PPos(const std::string& s);
// Like CPos, but length(s) + 1 when c is absent.
int nChar(char c, const std::string& s);
// A name character: '-', '0'..'9', '@', letters, '_' and the Windows-1252
// letters Ä Ö Ü ß ä ö ü.
bool Letter(char c);
// Append c / t, the result cut to 255 characters.
void ChrConcat(std::string& s, char c);
void StrConcat(std::string& s, const std::string& t);
// Inserts c in front of s (cut to 255).
void Ins1Char(std::string& s, char c);
// Replaces every oldChar by newChar.
void ChangeChar(std::string& s, char oldChar, char newChar);
// Number of characters of s whose code is 32 or above (the printable length).
int l_length(const std::string& s);
// Label of a stored column name (name cut to 40): the characters up to the
// first that is neither a Letter nor '.', trailing '_' removed.
std::string LabString(const std::string& name);
// LabString as a view into name (valid while name is).
std::string_view LabView(std::string_view name);
// The same; the result is also left in StatStr.
std::string VLabString(const std::string& name);
// The word (NextWord) after the first '(' of s; empty without '('. The
// result is also left in StatStr.
std::string NameExtrakt(const std::string& s);
// Skips blanks from pos, then takes the longest run of Letter characters and
// ExtChar into ident, less trailing characters that are not Letters; pos
// stops after the run.
void NextIdentifier(const std::string& s, uint16_t& pos, std::string& ident);
// Skips blanks; a text in single or double quotes gives its inside (pos
// stops on the closing quote, or past the end when it is missing); otherwise
// the longest run of Letter characters, '.' and ExtChar, less trailing
// characters that are not Letters, with pos after the run.
void NextWord(const std::string& s, uint16_t& pos, std::string& word);
// Skips one construct that starts at pos: a quoted text, a bracketed group
// ((), [], {} nested, '^' taking the next character literally) or a single
// character. 0 when it is complete (pos after it); 56 when it is not, with
// Missed holding the expected closing character (a blank when s ended
// before any character was read). The caller reports error 56.
uint16_t SkipForm(const std::string& s, uint16_t& pos);
// n (cut to 255) random letters 'a'..'z'.
std::string RandomString(int n);

}  // namespace vdb
