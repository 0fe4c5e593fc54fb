// Whole-table conversions between a table of this engine and a dBase file:
// Dat2Dbf writes a table as a new dBase file, Dbf2Dat creates a new table
// from a dBase file. The engine API's conversion routines and the
// language's dBase built-ins (through their hooks) call them.
//
// Both report progress through an optional callback (done, total), called
// once per twentieth of the records; its result 1 cancels the conversion,
// which then removes what it had created and returns 114.
#pragma once

#include <cstdint>
#include <string>

#include "engine/language/Vdb02.h"

namespace vdb {

// Writes the first `count` columns (all for 0) of the table source (".dat"
// replaces any extension; the table is opened read-only for the run when
// it is not open) to the new dBase file dest (".DBF" replaces any
// extension), with a DBT memo file when the table has memo columns.
// Result: 0; 3 the table cannot be opened; 152 a column has no dBase type
// (nothing is created); 94 the file cannot be created; 114 canceled; else
// the file layer's code. Engine errors are recorded as they occur.
int16_t Dat2Dbf(const std::string& source, const std::string& dest, TDbfProgress progress,
                uint16_t count);

// Creates the level-3 table dest (".dat" replaces any extension) from the
// dBase file source (".DBF" replaces any extension; ".dbf" is taken when
// only that exists). oem: the dBase text is in code page 850. Result: 0;
// -1 dest exists (engine error 72); 1 the dBase file cannot be opened or
// holds fields no table can take: an unknown type, a length of 0, no field,
// more fields than columns, a record too large (nothing is created; error
// 129 for an unknown version, else 1); 3 the table cannot be created; 114
// canceled (the new table removed); 81 a number its column cannot hold (a
// negative one in a short field made a byte column: error 81 recorded
// naming the column, nothing created); else the code of the failed step
// (errors 2 and 3 recorded for a failed read or append).
int16_t Dbf2Dat(const std::string& source, const std::string& dest, TDbfProgress progress,
                bool oem);

}  // namespace vdb
