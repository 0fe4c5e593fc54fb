// Short strings, dynamic strings and the engine's collation.
//
// The engine's ordinary string is the short string: a std::string of at most
// 255 bytes of Windows-1252 text. Routines that write a short string into a
// caller's variable take the variable's capacity (maxLen, 1..255) and cut
// their result to it; the long-string forms (names ending in L) take texts of
// any length. Positions are 1-based, as the callers count them; position 0
// and positions past the end hold no character.
//
// The unit also fixes how the engine orders and compares texts (one built-in
// collation: accents folded to their base letter, 'ß' read as "ss", case
// optional, a trailing '*' as a prefix mark in partial comparison), the upper
// and lower case of the Windows-1252 letters, and the conversion between
// Windows-1252 ("ANSI") and code page 850 ("OEM"). The routines that programs
// use too (letter case, ExtractPartialString, the fixed number texts) are
// declared in the public engine/api/VdbText.h.
//
// Module state (the scratch string StatStr, the default comparison options
// and the two comparison flags) is process-global and used from one thread
// at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/api/VdbText.h"
#include "engine/storage/Deklarat.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Scratch results.

// Shared scratch result: routines documented as "left in StatStr" build their
// result here; the next such call overwrites it.
extern std::string StatStr;
// The empty short string, for text arguments where none applies.
extern const std::string S_leer;

// ---------------------------------------------------------------------------
// Dynamic short strings: an owned copy of a short text, or no string at all
// (std::nullopt stands for the nil string). The text of a dynamic string is
// never lengthened in place; its owner forgets it and makes a new one.
using TDynString = std::optional<std::string>;

// p := a new string of len zero bytes, for the caller to fill.
void CreateDynString(TDynString& p, uint8_t len);
// p := a copy of s (cut to 255 bytes).
void MakeDynString(std::string_view s, TDynString& p);
// A new dynamic string with characters from..to (1-based, inclusive) of s.
// to is cut to the length of s, from below 1 counts as 1, to < from gives
// the empty string; the result is cut to 255 bytes.
TDynString CreateDynAnsiStrCopy(std::string_view s, int32_t from, int32_t to);
// s := the text of p cut to maxLen; the nil string gives the empty text.
void MakeStatString(const TDynString& p, std::string& s, int maxLen = kShortStringMax);
// Frees p's text and makes it nil; a nil p is left alone.
void ForgetDynString(TDynString& p);

// ---------------------------------------------------------------------------
// Scanning and extracting.

// True for '0'..'9'.
bool Digit(char c);
// Advances pos while it stands on a blank or a tab.
void Skip(std::string_view s, uint16_t& pos);
// Reads a run of digits from pos into value (value starts at 0). Digits after
// value has reached 6500 are consumed but not added (70000 reads as 7000,
// 65009 as 6500), so value never overflows 16 bits.
void LiesWord(std::string_view s, uint16_t& pos, uint16_t& value);
// The same for a 32-bit value; the value stops growing at 2147483647 (a run
// whose value would pass it reads as 2147483647).
void LiesInt32(std::string_view s, uint16_t& pos, int32_t& value);
// Position in s of the first occurrence of sub at or after start (start < 1
// counts as 1); 0 when there is none, when sub is empty, or when the hit lies
// beyond position 65535.
uint16_t NPos(std::string_view sub, std::string_view s, int32_t start);
// True when c is one of the first 20 characters of chars.
bool InStr(char c, std::string_view chars);
// Turns s around its first '^': "AB^CD" becomes "CD^AB" (cut to maxLen);
// without '^' s is unchanged.
void SwitchString(std::string& s, int maxLen = kShortStringMax);
void SwitchStringL(std::string& s);
// The inverse of SwitchString for a text no longer than maxLen: turns s
// around its last '^' ("CD^EF^AB" becomes "AB^CD^EF"). A text with two or
// more '^' is not given back by a second SwitchString, but by this.
void UnswitchString(std::string& s);

// ---------------------------------------------------------------------------
// Editing in place.

// Deletes every leading c.
void SkipChar(std::string& s, int maxLen, char c);
void SkipCharL(std::string& s, char c);
// Deletes every trailing c.
void VdbTrimRight(std::string& s, int maxLen, char c);
void VdbTrimRightL(std::string& s, char c);
// Deletes leading and trailing blanks.
void NoBlanks(std::string& s, int maxLen = kShortStringMax);
// Replaces every occurrence of oldText by newText, left to right, without
// searching the inserted text again; nothing happens when oldText is empty.
// Tausch cuts the result to maxLen.
void Tausch(std::string& s, int maxLen, std::string_view oldText, std::string_view newText);
void TauschL(std::string& s, std::string_view oldText, std::string_view newText);

// ---------------------------------------------------------------------------
// Formatting and codes.

// The number's text with ten significant digits and '.' as the point: whole
// numbers without decimals ("12", "-3", 1E20 in 21 digits), others with
// trailing zeros of the decimals removed (the point stays: "1.").
void RealStr(double value, std::string& s, int maxLen = kShortStringMax);
// Phonetic code of w: its first character upper-cased, then up to three class
// digits, not padded ("Robert" gives "R163", "Lee" gives "L").
std::string Soundex(std::string_view w);
// True when text s matches the wildcard pattern ('*' any run, '?' one
// character, other characters equal after Caps). Runs in O(|s| * |pattern|)
// time and O(|s|) space on every pattern. The three names give the same
// result.
bool Match(std::string_view s, std::string_view pattern);
bool Match1(std::string_view s, std::string_view pattern);
bool Match2(std::string_view s, std::string_view pattern);

// ---------------------------------------------------------------------------
// Collation.

// Comparison options, one byte: bit 0 case-sensitive, bit 1 partial.
using TStrCmpOptions = uint8_t;
constexpr TStrCmpOptions scoCaseSensitive = 1;
constexpr TStrCmpOptions scoPartialCompare = 2;

// A three-way text comparison (-1 a before b, 0 equal, 1 after); the form in
// which a table holds its string comparison.
using TStrCompare = int (*)(std::string_view a, std::string_view b);

// Built-in collation with case; keeps the partial flag of the last StrCompare.
int StrCmpAnsi(std::string_view a, std::string_view b);
// Built-in collation without case; keeps the partial flag of the last
// StrCompare.
int StrCmpIAnsi(std::string_view a, std::string_view b);
// StrCmpIAnsi of both texts read as code page 850 (the arguments stay as
// they are): the comparison of level-1 tables.
int StrCmpIOem(std::string_view a, std::string_view b);
// Sets both comparison flags from options and compares.
int StrCompare(std::string_view a, std::string_view b, TStrCmpOptions options);
// StrCompare with the default options.
int StrCmpDef(std::string_view a, std::string_view b);
// StrCompare with the default options less scoCaseSensitive: the comparison
// of level-2 and level-3 tables.
int StrCmpIDef(std::string_view a, std::string_view b);
// The order of index keys: StrCmpIDef (StrCmpIOem) wherever it tells two
// texts apart by their characters or strictly by their accent positions;
// texts equal but for their accents that it takes as equal are ordered by
// their accent marks read from the last character back (a text with a
// folded character where the other has none sorts after), and are equal only
// when these agree. Unlike the accent positions, this order is transitive,
// which a tree search and a sort need: 'E\xC9' and 'e\xE9' are equal, but
// '\xC9\xC9' (which StrCmpIDef takes as equal to 'e\xE9' though it puts
// 'E\xC9' before it) sorts after both. The flags are set as by the
// comparison these order.
int StrCmpIDefKeys(std::string_view a, std::string_view b);
int StrCmpIOemKeys(std::string_view a, std::string_view b);
// The key order of a table's string comparison: the forms above for
// StrCmpIDef and StrCmpIOem, any other comparison as it is.
TStrCompare KeyOrderOf(TStrCompare compare);
// Sets the default options; returns the previous ones.
TStrCmpOptions SetStrCmpOptions(TStrCmpOptions options);

// Key ranges that hold every text the collation calls equal to a bound.
//
// The key order sorts first by the folded letters (accents folded to their
// base letter, 'ß' read as "ss", '^' as a blank, case aside) and only then
// by the accent marks, so the texts that read as the same letters (a text's
// class) stand together in it: between the class's text without any accent
// mark and its text with a mark wherever a letter can carry one. Every text
// that the collation calls equal to s (under any options but the partial
// mark) reads as s's letters, so it lies in s's class; the class of a text
// without accent marks holds no other text the collation calls equal to it
// than those equal to it in the key order as well.
enum class TKeyClass : uint8_t {
  kSelf,       // s bounds its class as it is: low = high = s
  kWidened,    // low and high bound s's class
  kUnbounded,  // no key text of at most `capacity` characters bounds it
};
// The bounds of s's class for a key part that keeps `capacity` characters
// of a text (its length less one, at most the column's). A part cuts every
// longer text to its first characters; a class whose texts all take one
// character for each letter is cut alike, but where a 'ß' may stand for
// "ss" a cut member may hold more letters than any bound of that length
// would: such a class past the capacity is unbounded. The bounds take one
// character per letter; the marked letters are ones that code page 850 has
// too, where there is one, so that a level-1 table's key holds them.
TKeyClass KeyClassBounds(std::string_view s, size_t capacity, std::string& low,
                         std::string& high);
// Whether every text that the key order calls equal to s, cut to `capacity`
// characters as a key part cuts it, is equal to s cut alike in the key
// order. Such texts have s's letters, marked where s is marked; cut, they
// keep the same first letters unless a 'ß' may stand for "ss" (or the
// other way round) in a text of more letters than the capacity: only then
// false (the class KeyClassBounds calls unbounded).
bool KeyEqualCutAlike(std::string_view s, size_t capacity);
// Of the characters whose capital (Caps) is c's capital, the one that the
// key order puts first (CapsClassLow) and last (CapsClassHigh); c itself
// when the key order takes them all as equal. A pattern character matches
// exactly the characters of its class ('\xFE' and '\xDE' are the one pair
// that the capitals join and the collation keeps apart).
char CapsClassLow(char c);
char CapsClassHigh(char c);

// ---------------------------------------------------------------------------
// Case and character sets.

// Code page 850 to Windows-1252, every character, in place. The P form works
// on a zero-terminated text (null is left alone).
void ConvertToAnsi(std::string& s, int maxLen = kShortStringMax);
void ConvertToAnsiL(std::string& s);
void ConvertToAnsiP(char* s);
// Windows-1252 to code page 850.
void ConvertToOem(std::string& s, int maxLen = kShortStringMax);
void ConvertToOemL(std::string& s);
void ConvertToOemP(char* s);
// Rewrites umlauts and sharp s ("AE", "OE", "UE", "SS"), drops '-', keeps the
// first 10 characters of the result, then cuts to maxLen.
void UmlauteEliminieren(std::string& s, int maxLen = kShortStringMax);

// Language drivers: none can be loaded on this platform, so every comparison
// uses the built-in collation. Both return -1 (true) for a non-empty name and
// 0 for an empty one; LoadLangDriver also clears the driver state.
int16_t LoadLangDriver(std::string_view name);
int16_t TestLangDriver(std::string_view name);

// Module start: default options [scoCaseSensitive], both comparison flags
// off, no driver. Module stop: clears the driver state.
void StartVdbString();
void StopVdbString();

}  // namespace vdb
