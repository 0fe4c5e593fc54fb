// Whole-table routines of the language that its table built-ins, the
// full-text index and the engine API build on: emptying a table, creating
// an empty table laid out like an open one, the record-id counter, handing
// a table to the dBase transfer hooks, building a relation index of a
// relation table, and marking or flagging the records that a relation table
// relates to the current record of a table.
//
// A relation table has two link columns; column 1 refers to one table,
// column 2 to the other. Its relation index K (1 or 2) holds, after the key
// record's number, the record id of column K, the record number of the
// related record in the table of the other column (a link part) and, when
// built with a flags column, a 16-bit flags value.
//
// The routines take the table numbers they work on; all tables are used
// from one thread at a time.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/language/BitArray.h"
#include "engine/storage/Deklarat.h"

namespace vdb {

// Raised by SetRelBits when the relation table's index is no relation index
// or the related table is not open.
class ENoRelIndex : public std::runtime_error {
 public:
  ENoRelIndex() : std::runtime_error("Kein Relindex") {}
};

// Deletes every record of table fileNo with its memo and blob contents and
// its index keys; the record-id counter starts again at 1. 0, or 103 when
// the table cannot be taken for writing alone, kErrBulkCallRuns (recorded)
// while host code is kept from it (HostHoldsTable); it is then unchanged.
// The count and the indexes go empty as one journaled unit: any other
// failure before its commit (the error of the index build, or 2 for a
// failed transfer) leaves every record, the count and the indexes. After
// the commit, file errors of the memo, blob and counter steps stay in
// IO_Error and the memo and blob errors. wholeCall: the emptying is the
// running call's whole change (VdbTableEmpty), whose commit is the call's;
// else it is one step of a larger call.
int16_t ClearDat(int8_t fileNo, bool wholeCall = false);

// Creates the new, empty table `name` (path with extension: data, index,
// memo, blob and relation-table files) with the columns of open table
// fileNo; level 1..3 gives the new table that level, any other value the
// level of fileNo. No user index is carried over. The first record id of
// the new table is autoIncStart. The result is the file layer's IO_Error
// after the creation (the creator's error is also in the last error).
int16_t NewTable(int8_t fileNo, const std::string& name, int32_t autoIncStart, int16_t level);

// The record-id counter stored in the last 4 bytes of the data file's
// header (the next id to hand out): read under the table flag F_Auto and,
// when value is not 0, replaced by value. The counter's value, or 0 without
// exec or for a table without a record-id column.
int32_t SetAutoCounter(bool exec, int8_t fileNo, int32_t value);

// The dBase transfer hooks (Dat2Dbf02, Dbf2Dat02) with the silent progress.
// ExportDbf hands over the table's file name and mode a (b has no effect);
// ImportDbf the source and destination names. The hook's result.
int16_t ExportDbf(int8_t fileNo, const std::string& dbfName, uint16_t a, uint16_t b);
int16_t ImportDbf(const std::string& source, const std::string& dest);

// Builds relation index kind (1 or 2) of relation table fileNo from its
// entries; with flags not 0 the index carries a 16-bit flags part. 58 for
// another kind, else the index layer's IndexError.
int16_t xRelIndex(int16_t fileNo, int16_t kind, uint16_t flags);

// Sets in bits the record number of every record related to the current
// record of table fileNo (its record-id column in the record buffer)
// through relation table relFileNo whose flags value has a bit in common
// with mask (all for mask 0). Nothing when the table has no record id or
// the relation index cannot be opened. Raises ENoRelIndex (the relation
// table's state restored first) when the related table is not open or the
// index is no relation index. mode has no effect. Result 0.
int32_t SetRelBits(int8_t fileNo, int8_t relFileNo, uint16_t mode, uint16_t mask,
                   const TBitArray& bits);


// Changes the marks of the table G that relation table relFileNo relates to
// table fileNo, for the related records of fileNo's current record whose
// flags value has a bit in common with mask (all for mask 0): mode 0 marks
// those not yet marked and counts them; mode 1 keeps marked only those
// among the marks held before (the first kMarkRelSaved of them) and counts
// them; mode 2 unmarks those among the marks held before (count 0); other
// modes change nothing. The result is the count. 0 without a record id or
// when the relation index cannot be opened; ENoRelIndex as SetRelBits.
int32_t MarkRel(int8_t fileNo, int8_t relFileNo, uint16_t mode, uint16_t mask);

// Marks of the target considered by MarkRel modes 1 and 2.
constexpr size_t kMarkRelSaved = 16001;

}  // namespace vdb
