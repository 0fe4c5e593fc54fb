// The numbers that columns hold as conditions read them. A column of value
// class 3 (every type but the texts, memos, blobs and relations) reads as a
// double: its integer, its float, its date's day number, its time stamp's
// day number and fraction of the day (GetData). A query's join of two such
// columns compares these numbers, as a condition does, whatever the two
// columns' types; it finds them in an index on one of the columns from the
// field that sorts first among those holding a number. Which numbers a
// column holds, the form it stores them in, and the refusals of a value it
// cannot take (a number out of its range, a text that is no number) are
// here too, so that every route that writes a column meets the same rules.
#pragma once

#include <cstdint>
#include <string>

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

// The day of the number x as a date column stores it: a time stamp's own
// day, whatever its time (a number a rounding error below a whole day is
// that day).
double DayOfNumber(double x);

// Whether a column of the given type stores the number x as the number it
// is (PutData: an integer rounded, a truth value as true or false, a date
// as its day): false for a number outside the type's range and for no
// number at all (NaN, infinite). The text columns, memos and blobs take no
// number.
bool ColumnHoldsNumber(double x, uint8_t type);

// Whether a byte, small integer or long integer column holds x (rounded as
// RROUND rounds): ColumnHoldsNumber's answer for these types, in line for
// the loops that convert whole files (NaN and the infinities are held by
// none).
inline bool IntegerColumnHolds(double x, uint8_t type) {
  const double low = type == kColByte ? 0.0 : type == kColSmallInt ? -32768.0 : -2147483648.0;
  const double high = type == kColByte ? 255.0 : type == kColSmallInt ? 32767.0 : 2147483647.0;
  return x >= low - 0.5 && x < high + 0.5;
}

// The whole number an integer column stores for x, a number it holds
// (ColumnHoldsNumber): x rounded as RROUND rounds, over the whole 32-bit
// range (RROUND stops at -2147483647; -2147483648 is a long integer's
// value like any other).
int32_t ColumnInteger(double x);

// The double a float column stores for x: x, but a negative zero as zero.
// Zero is one value in records and keys, whose bytes are compared.
inline double ColumnFloat(double x) { return x == 0 ? 0.0 : x; }

// Records engine error n, whose message has no place for a name, refusing
// what was given to column def: "<message>: <column>" as the last error's
// text. Returns n.
uint16_t RefuseNamingColumn(uint16_t n, const TColumnDefinition& def);

// Records the refusal of a value column def cannot hold: engine error 81
// ("Range overflow") naming the column ("Range overflow: <column>" as the
// last error's text). Returns kErrRangeOverflow.
uint16_t RefuseOutOfRange(const TColumnDefinition& def);

// Whether a column of the given type reads a text given to it as a number
// and refuses one that is none (the integers and the float; a record id
// and a link are left out: their texts have rules of their own).
bool ReadsTextAsNumber(uint8_t type);

// The argument of engine error 46 for text given to column def: the text
// and the column's name.
std::string NoNumberArgument(const TColumnDefinition& def, const std::string& text);

// Records the refusal of a text that is no number given to column def:
// engine error 46 ("... is not a valid number") naming the text and the
// column. Returns kErrInvalidNumber.
uint16_t RefuseNoNumber(const TColumnDefinition& def, const std::string& text);

}  // namespace vdb
