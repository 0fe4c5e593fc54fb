// Support routines that the language's built-ins need and that other modules
// share. The mark routines on any list live with the mark list in the
// storage layer (MarkList.h, included here for the built-ins).
//
// The support routines keep a loaded key file and a directory scan (see
// their section). Process-global, one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/storage/Deklarat.h"
#include "engine/storage/MarkList.h"
#include "engine/storage/VdbText.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Built-in support routines: tables by the language's table numbers, value
// type tests, decimal string addition, similarity, key files, directory
// scans and insertion into the RAM system text.
// (section: built-in support)
//
// The key-file tree of GetIdent and the directory scan are module state
// shared by all callers: GetIdent reloads its tree when another file is
// asked for, and a new GetFirstDirStr replaces the scan in progress.

// Opens the table file `name` into the first free table number and makes it
// the primary table; returns the number, 0 on failure with error set (59
// when 61 tables are open, else the opening error).
int16_t OpenDB(const std::string& name, const std::string& password, int32_t key, uint16_t mode,
               int16_t& error);
// Closes table t (with the virtual tables made over it); result 0. The link
// and relation columns of the tables left are resolved again and the static
// links naming a closed table dropped (all of them when no table is left).
// A negative t closes every open table (FilesOffen 0, LegalFiles empty, no
// static links, no primary table); a number that is not open
// gives error 88 with Missed := t in decimal. While host code is kept from
// the table (from any open table when all are to close; HostHoldsTable)
// nothing closes: error kErrBulkCallRuns with Missed := that table's name.
int16_t CloseDB(int8_t t, int16_t& error);

// Whether a value of type valueType (1 string, 3 number) may be stored in a
// column of type columnType.
bool TypeOkay(uint16_t columnType, uint16_t valueType);

// The sum of two decimal digit strings, digit by digit in 40 right-aligned
// places ('.' places of a are kept, a carry out of the first place is
// dropped), leading zeros removed. Characters are not validated.
void StrAdd(const std::string& a, const std::string& b, std::string& result);

// Similarity of a and b (each cut to 255 characters) between 0 and 1:
// 2 * matched characters / (length a + length b); 1 when either is empty.
// Polynomial time: every (position in a, position in b) is computed once.
double StrComp(const std::string& a, const std::string& b);
// True when the first four characters of the Soundex codes are equal.
bool IstAehnlich(std::string_view a, std::string_view b);

// Adds 1 to a numeric column of table t's record buffer; other columns, a
// closed table or a column number out of range are left alone.
void IncField(FNr t, uint16_t colNo);

// The value of key `key` in the section/key text file `fileName` ("RAMTEXT"
// means the RAM system text): lines "key = value", keys under a "[section]"
// line named "section.key"; the empty string when absent. The file is read
// once and kept until another name is asked for (names compared without
// case). The result is also left in StatStr.
std::string GetIdent(const std::string& fileName, const std::string& key);
// Forgets the loaded key file.
void ForgetIdentTree();

// The first marked record of table t; the next one after record n (the
// table's current record is n during the walk and restored afterwards).
// A table that is not open gives 0 with DatError 1.
int32_t TheFirstMark(FNr t);
int32_t TheNextMark(FNr t, int32_t n);

// The letters of the operations that table t's open mode forbids, in this
// order: 'N' append, 'E' edit, 'L' delete, 'I' index work. Empty for a table
// that is not open.
std::string MakeAllowedStr(FNr t);

// Directory scans. A pattern "dir/name*.ext" and attribute letters (R H S V
// D A; the single letter "X" asks only for the expanded path) start a scan;
// each call returns one DirEntryLine (see VdbUtils.cpp), the empty string at
// the end. error := 2 when the run-time I/O result was not 0. Entries are
// listed without following symbolic links. The result is also left in
// StatStr.
std::string GetFirstDirStr(const std::string& pattern, const std::string& attributes,
                           int16_t& error);
std::string GetNextDirStr(int16_t& error);
// Columns of a directory entry line.
constexpr size_t kDirLineSizeCol = 15;   // 1-based column of the size field
constexpr size_t kDirLineTimeCol = 27;   // date and time
constexpr size_t kDirLineAttrCol = 46;   // attribute letters R H S V D A
constexpr size_t kDirLineDirCol = 54;    // directory of the pattern

// The run-time I/O result: the errno of the last failing run-time file or
// directory operation of the built-ins (0 none). Reading it with
// TakeRtlIoResult clears it.
extern int32_t RtlIoResult;
int32_t TakeRtlIoResult();

// Inserts text at the placeholder `name` of the RAM system text, each
// character in its HTML form when html is 1. Result: the insertion's result
// (1 inserted, 0 not), 0 for an empty text, -1 when the text and its
// terminating zero would pass 65535 bytes.
int32_t InsertString(const std::string& name, const std::string& text, uint8_t html);
// The same with the value of column colNo of table t's record buffer (a memo
// as its lines: CR LF after a hard break, a blank after a soft one); -2 for
// a table that is not open, -3 for a column out of range.
int32_t InsertField(FNr t, uint16_t colNo, const std::string& name, uint8_t html);
// The same with a line list (the form both use).
int32_t InsertTextList(const std::string& name, const TTextZeile* list, uint8_t html);

// When release is true: drops the index caches and the free file handles.
// Result 1.
int32_t ReleaseMem(bool release);

// A new zero-terminated copy of s (length + 1 bytes).
std::unique_ptr<char[]> NewCString(const std::string& s);
// Skips blanks from pos, then takes the longest run of name characters
// (Letter), ':' and '\' into result; pos ends after it.
void ScanPath(const std::string& s, uint16_t& pos, std::string& result);
// True when a line of the list matches the wildcard pattern (Match).
bool MemoMatch(const TTextZeile* list, const std::string& pattern);

// Type names of declarations.
extern const std::string T_REAL;    // "REAL"
extern const std::string T_NUMBER;  // "NUMBER"
extern const std::string T_STRING;  // "STRING"
// The type declared at pos (blanks skipped): ':' and a type word give 3
// (REAL, NUMBER), 1 (STRING), 32 (OBJECT), 33 (TBITS), 34 (MARKS), 16
// (INTEGER) or a class code (0 for an unknown word); 0 without ':'.
uint16_t GetType(const std::string& s, uint16_t& pos);

}  // namespace vdb
