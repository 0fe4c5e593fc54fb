// Whole-table routines of the language that the full-text index and the
// engine API build on: emptying a table, building a relation index of a
// relation table, and setting the bits of the records that a relation table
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
// the table cannot be taken for writing alone (it is then unchanged). File
// errors during the steps stay in IO_Error and the memo and blob errors.
int16_t ClearDat(int8_t fileNo);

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

}  // namespace vdb
