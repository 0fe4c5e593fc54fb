// Assignment lists: compiled lists of "column = expression" items for one
// table, applied either to a new record that is then appended
// (AppendRecord) or to the table's current record, which is then replaced
// (Replace). An item may also reach a column of another table through a
// chain of link columns; that record is changed and replaced on its own.
// Both entries can run check-only: every item is evaluated and checked and
// the first error reported, and nothing is written, no record id is drawn
// and no lock is taken.
//
// List format (p-code in a short string, positions 1-based), by its first
// byte:
//   0x44  the table is byte 2; items from byte 4; the last byte is no part
//         of the items;
//   0xB9  the table is byte 2; items from byte 1;
//   0xFE  the table is the primary table FileNo; items from byte 1;
//   other (or empty): no table.
// Items are separated by ',' (0x2C). A column item is a code byte, the
// table byte (the list's table) and the column word; a link item is 0xFE,
// the step count n and n + 1 (table byte, column word) elements, the last
// column being the one assigned in the record the chain reaches. Then 0x82
// or 0xFD and the expression's p-code, evaluated in full mode.
//
// The unit keeps one flag (LockEditFields); everything else is the caller's.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/Deklarat.h"

namespace vdb {

// When set, Replace also refuses columns whose flag bit 2 is set (formula
// computed on append only). False at start.
void SetLockEditFields(bool on);

// Builds a new record of the list's table from the list and appends it; the
// table is removed from files. error: 0, 58 when the list names no open
// table, or the first error of an item or of the append. The table's
// navigation state and record buffer are as before afterwards.
void AppendRecord(std::string& list, bool checkOnly, TableSet& files, int16_t& error);

// Applies the list to the current record of its table and replaces it (the
// record's formulas computed, the edit-lock test made unless the caller
// knows it needless, notify and hint passed on). Unless checkOnly the table
// must be in files or ExtendedMode set (else 87). Formula columns are
// refused with 44 (and, while LockEditFields is set, columns with flag bit
// 2).
void Replace(std::string& list, bool checkOnly, bool notify, bool checkEdit, TableSet files,
             int16_t hint, int16_t& error);
// The same with the edit-lock test made.
inline void Replace(std::string& list, bool checkOnly, bool notify, TableSet files, int16_t hint,
                    int16_t& error) {
  Replace(list, checkOnly, notify, true, files, hint, error);
}

}  // namespace vdb
