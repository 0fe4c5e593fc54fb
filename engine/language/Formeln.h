// Formula columns and computed index keys.
//
// A formula column (flag bit 0) holds a value computed from the other
// columns of its record by an expression of the engine's language; the
// texts lie in the table's formula list (TVdbRelation::FormulaList, filled by
// opening). BerechneFormeln compiles every formula of a table and stores the
// values into the table's record buffer, pass after pass until no formula
// column changes (one formula may read another), at most as many passes as
// the table has columns, so circular formulas end. ComputedIndexValue gives
// the value of an index key that is defined by an expression.
//
// Expressions stored in table files run without side effects: both routines
// clear ExtendedMode for the time of the evaluation and restore it after, so
// opening, indexing or writing a table never runs a file, table, output or
// host built-in that the table's author wrote.
//
// The unit owns no state of its own besides the compiled code it leaves in
// the formula list nodes (rebuilt from the texts on every computation). Its
// start installs both routines into the hooks of the storage engine.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/Deklarat.h"

namespace vdb {

// Computes the formula columns of table fileNo's record buffer. replacing:
// columns whose flag bit 2 is set (computed only when a record is appended)
// are left as they are. Result 0, 25 when a formula does not compile, 44
// when a formula's value does not fit its column (LastError then holds the
// formula text), or the evaluator's error; the record buffer keeps the
// values stored before the error. A real overflow (43) stores 0 and counts
// as no error (the error state is left as it was before the evaluation).
// The table is made the current table for the time of the call when it is
// not; the primary table and its navigation state are restored after.
int16_t BerechneFormeln(FNr fileNo, bool replacing);

// The computed-key routine of the index layer (hook IndexWert): compiles
// expression with fileNo as the current table; err := the compile's result.
// With evaluate and a clean compile the expression is evaluated in full
// mode for the table's current record, with the table accessed by record
// number for the time of the call, into dest (256 bytes: ResType 1 a short
// string, else a double; below level 2 a number becomes the 6-byte real and
// a text is converted to code page 850); err := the evaluation's error, a
// real overflow (43) giving the value 0 and no error.
void ComputedIndexValue(FNr fileNo, const std::string& expression, uint8_t* dest, int16_t& err,
                        bool evaluate);

// Module start: IndexWert := ComputedIndexValue, BerechneFormeln01 :=
// BerechneFormeln. After the index layer and the record layer in the start
// order.
void StartFormeln();

}  // namespace vdb
