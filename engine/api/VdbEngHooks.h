// The engine API's side of the language's hooks: the routines through
// which programs in the language reach table handles (cursors), their marks
// and stars, record transfer between tables, blob embedding, and mark
// sorting. InstallLanguageHooks puts them into the language's procedure
// variables (Vdb02.h); StartVdbEng calls it. Each routine is meant to be
// reached through its hook; they are declared here for the API's own use.
//
// Table numbers are open tables 1..62 (DF), table handles cursor slots
// 1..50. All state is process-global and used from one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "engine/language/Vdb02.h"
#include "engine/storage/Deklarat.h"

namespace vdb {

// Sorts the marks of table fileNo by an order list in the syntax of index
// descriptions. 0; 98 the order is no valid description for the table (or
// the table is not open), Missed := the order; 99 the keys would not fit in
// memory (recorded); a read error of a marked record (marks unchanged).
// The table's current record and record buffer are kept.
int16_t DoSortMarkList(int8_t fileNo, const std::string& order, MarkList& marks);
// A new table handle on table fileNo whose record buffer is a copy of the
// table's; below 1 (VdbTableCreate's failure) otherwise.
int8_t DoNewTableHdl(uint8_t fileNo);
// VdbTableDelete.
int16_t DoDeleteTableHdl(int8_t handle);
// Every cursor is told that table fileNo was emptied.
void DoDeleteAllMarks(int8_t fileNo);
// True when a cursor other than skipHandle is editing record recNo (0: the
// table's current record) of table fileNo.
bool DoCheckLocalEdit(int8_t skipHandle, int8_t fileNo, int32_t recNo);
// Record assignment: dest's record buffer := an empty record, then every
// shown column of dest takes the value of source's column of the same label
// when their value classes fit; memos and blobs become new copies in dest's
// files, link and relation columns fed from text are resolved. Nothing for
// an invalid table or source = dest.
void DoSetRecord(int8_t source, int8_t dest);
// Marks of the highest-numbered cursor on table fileNo; -1 when the table
// is not valid or no cursor stands on it.
int32_t DoTableMarkCount(uint8_t fileNo);
// The star functions on the search marks of the cursor that GetTableHdl
// (selector) names, the primary table handle when it names none.
int32_t DoPutStars(uint16_t selector, double* values, uint16_t count);
int32_t DoGetStars(uint16_t selector, double* values, uint16_t count);
int32_t DoGetStarNum(uint16_t selector);
bool DoIsStar(uint16_t selector, int32_t recNo);
// Stores the regular file fileName as the blob of column colNo in table
// fileNo's record buffer: a 16-bit type word by extension (2 .BMP/.DIB,
// 4 .PCX, 6 .WAV, 8 .WMF, 10 .GIF, 12 .JPG/.JPEG), then the file's bytes.
// The file is moved in blocks of 32767 bytes, the last one shorter (empty
// when the size is a multiple of the block). The file's size; 0 for an
// unknown extension, a file that is missing, not regular or unreadable
// (engine error 37 or 2 with the name), a file over 64 MB
// (kMaxLinkedFileSize), no blob column, or a refused or failed blob write,
// with the record buffer unchanged and its old blob intact: the old blob is
// freed only once the new one is complete. An empty file stores the type
// word alone and returns 0.
int32_t DoEmbedBlob(uint8_t fileNo, uint16_t colNo, const std::string& fileName);

// A fixed full-text search on the primary table handle: keyword table
// "INDEX.DAT", relation tables "INDEX.REL" and "SMALLIND.REL", condition
// "Behindert*", no extra characters or operators, mask 0.
// VdbTableMarkFullText's result.
int32_t DoTestEngin();

// The language's dBase export (Dat2Dbf, engine/query/VdbDbfConvert.h) of
// the table tableFile: the language names a table by its file name alone,
// which means the open table of that name wherever its directory (not a
// file of that name in the current directory); a name with a directory,
// or one no open table has, is passed on as it is.
int16_t DoDat2Dbf(const std::string& tableFile, const std::string& dbfName,
                  TDbfProgress progress, uint16_t count);

// The blob type word of a file name's extension (case ignored); 0 for none.
uint16_t EmbedBlobTypeWord(const std::string& fileName);

// Fills the language hooks whose routines exist: SortMarkList,
// NewTableHdl, DeleteTableHdl, DeleteAllMarks, CheckLocalEdit, SetRecord,
// TableMarkCount, PutStars, GetStars, GetStarNum, IsStar, TestEngin,
// EmbedBlob, and the dBase conversions Dat2Dbf02 and Dbf2Dat02.
void InstallLanguageHooks();

}  // namespace vdb
