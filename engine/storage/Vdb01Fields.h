// The record module's field access, link values and link chains.
//
// The language and the cursors read and set single columns of a table's
// record buffer through GetField and PutField. A link column (type 10) holds
// the record id (auto-increment value) of a record of another table and may
// be set from a text that names that record by its identifying columns (the
// columns of the linked table's ID index); a relation column (type 12) is not
// stored in the record: setting it adds (this record's id, linked record's
// id) pairs to the column's relation table. GetChain follows a chain of link
// columns across tables (DirektChain) to the record at its end. A few small
// record-level routines live here too.
//
// Link columns are followed through the resolution of Vdb01State.h
// (CheckFiles): LinkTable is the linked table, and for a relation column
// LinkTable the relation table and RelatedTable the linked table. A table
// number that names no open table is treated as "not set".
//
// All state is process-global and used from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/storage/Deklarat.h"

namespace vdb {

// The memo or blob value GetField read last: its first block, table and
// column. The language's memo and blob built-ins continue from it.
struct TLastMBRec {
  int32_t Link = 0;
  FNr Table = 0;
  uint16_t Column = 0;
};
extern TLastMBRec LastMBRec;

// One step of a link chain: a table and a column of it.
struct TChainEntry {
  FNr Table = 0;
  uint16_t Column = 0;
};
constexpr int kChainEntries = 16;  // entry 0 and at most 15 steps
// Entry 0: the starting table and its link column; entry s (1..15): the
// table reached by step s and the column to follow from there (for the last
// step the column the caller wants).
extern std::array<TChainEntry, kChainEntries> DirektChain;
// While following a chain: RecNo the record number found at the last step
// (0 when none), the first four key bytes the record id searched
// (little-endian).
extern Index ChainIndex;

// Value kinds of GetField and PutField beyond the value classes.
constexpr uint16_t kFieldText = 1;    // text form (link text; memo: a std::string)
constexpr uint16_t kFieldStored = 3;  // stored form of the record

// Reads column colNo of table fileNo's record buffer into value (a 256-byte
// typed value as GetData gives it: a short string or a double; for memo and
// blob columns the 4-byte first block, which also goes to LastMBRec).
// Unless kind is 3 the column is first taken from the current key of the
// current index when it can be (GetFromIndex); fieldType is then the typed
// value's class (1 or 3) and the result false. Otherwise fieldType := the
// column's data type and the result is false for kind 3, true otherwise.
// An invalid table or column leaves value untouched, fieldType 0, result
// false.
bool GetField(uint16_t kind, FNr fileNo, uint16_t colNo, void* value, uint16_t& fieldType);

// Sets column colNo of the record buffer from value, by the column's type:
// - link (10): kind 1 takes a short string (256-byte buffer; ReplaceLink
//   writes the resolved id as a double over its start), other kinds a double;
// - memo (7): kind 1 takes a pointer to a std::string holding the text
//   (SetMemoStr); kind 3 the stored link field; any other kind raises
//   EAssertionFailed ("Wrong data type %d in PutField for table %d, field %d");
// - relation (12): a short string of items separated by "/"
//   (PutRelationField); the record buffer is not touched;
// - any other type: a typed value as PutData takes it.
// An invalid table or column does nothing.
void PutField(FNr fileNo, uint16_t colNo, void* value, uint16_t kind);

// Turns the link text in value (a short string, 256-byte buffer) into the
// record id of the record of the column's linked table whose ID-index key
// that text describes; when there is none, a new record carrying only the
// identifying columns is appended to the linked table. The id is written as
// a double over the first 8 bytes of value and returned; 0 for an empty
// text, a linked table that is not set or has no ID index, or a failed
// append (its error is recorded).
double ReplaceLink(FNr fileNo, uint16_t colNo, uint8_t* value);

// Adds the pairs that text names to relation column colNo: items separated
// by "/" (at most 60 characters each, blanks around them ignored; an empty
// item ends the list), each the ID-index text of a record of the linked table
// (found, or appended like ReplaceLink does). A pair already present is not
// added again when the relation table has an index 3 on (column 1, column 2).
void PutRelationField(FNr fileNo, uint16_t colNo, const std::string& text);

// Follows DirektChain for `steps` steps (at most 15). table := the table of
// the last step and column := its column, with that table's state saved by
// PushFile and its found record (or an empty one) in the record buffer; the
// caller restores it with PopFile after taking the value. error := 1 when a
// step names no open table or one without an auto-increment column (table
// stays 0, nothing left saved), else the last read's result. A link value
// that no record has gives an empty record at that step and the link value 0
// for the next.
void GetChain(uint16_t steps, FNr& table, uint16_t& column, int16_t& error);
// True when entries 0..steps all name an open table and a valid column.
bool TestChain(uint16_t steps);

// True when a string column of the record buffer matches pattern s (column
// text first, Match).
bool InRec(FNr fileNo, const std::string& s);
// True when the first len bytes of a and b are equal (len 0: true).
bool CompareRec(const void* a, const void* b, uint16_t len);
// True when the table's access path yields no record: no records, access by
// marks without marks, or access by index within bounds that hold no key.
// False for table 0 or a table that is not open.
bool Empty(FNr fileNo);
// The first table of the active multi-table read, in position order, that
// lies in tables; else FileNo.
FNr FN_Max(TableSet tables);
// The set of all occupied table slots 1..FilesOffen.
TableSet GetCurrentRltnSet();

}  // namespace vdb
