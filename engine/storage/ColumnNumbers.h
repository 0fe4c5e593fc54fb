// The numbers that columns hold as conditions read them. A column of value
// class 3 (every type but the texts, memos, blobs and relations) reads as a
// double: its integer, its float, its date's day number, its time stamp's
// day number and fraction of the day (GetData). A query's join of two such
// columns compares these numbers, as a condition does, whatever the two
// columns' types; it finds them in an index on one of the columns from the
// field that sorts first among those holding a number.
#pragma once

#include <cstdint>

#include "engine/storage/DeklaratColumns.h"

namespace vdb {

// The number GetData reads from the value bytes of a column of the given
// type, as CopyRecTemp copies them (a level-1 float already a double).
double ValueNumber(const uint8_t* value, uint8_t type);

// value := the value bytes (the null byte left out) of a field of column
// def, in a table of the given level, that sorts in an index on the column
// at or before every field whose number (ValueNumber) is x. False when no
// field of the column holds the number x (no number, not whole where the
// column holds whole numbers, out of the column's range). Where the zero
// bytes are that field, value is left alone.
bool FieldAtOrBelow(double x, const TColumnDefinition& def, int16_t level, uint8_t* value);

}  // namespace vdb
