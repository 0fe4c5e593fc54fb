// The keyword search over a full-text index (VdbFullText.h): a condition of
// word patterns ("*" any run of characters, "?" one character) combined by
// AND, NOT (AND NOT) and OR, with parentheses, gives the set of source
// records that hold matching words.
//
// Grammar, over the condition text (blanks skipped around every factor and
// before every operator):
//   condition  = expression, with nothing after it;
//   expression = term { OR term }           (union);
//   term       = factor { op factor }        op: AND (intersection), NOT or
//                                            AND followed by NOT (difference);
//   factor     = pattern | "(" expression ")" | nothing (the empty set).
// AND and NOT bind tighter than OR; a term is evaluated from left to right.
//
// The operator characters are "," (AND), "+" (OR) and "-" (NOT) at first; a
// search given a three-character operator string replaces them, in that
// order, for itself and every later search (TSearchOperators holds them).
//
// Result codes: -201 the keyword table has no record-id index; -202 a
// relation-table entry is not an open relation table; -203 a closing
// parenthesis is missing; -204 text is left after the condition; -205 a
// transfer of the file layer failed during the search (LastFailedTransfer
// tells it).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/language/BitArray.h"

namespace vdb::fts {

constexpr int16_t kNoRecordIdIndex = -201;
constexpr int16_t kBadRelationTable = -202;
constexpr int16_t kMissingParenthesis = -203;
constexpr int16_t kTextLeftOver = -204;
constexpr int16_t kSearchTransferFailed = -205;

// The AND, OR and NOT characters of the searches of this process.
struct TSearchOperators {
  char And = ',';
  char Or = '+';
  char Not = '-';
};
// The characters in use; a search with a three-character operator string
// replaces them.
void ResetSearchOperators();  // back to the defaults above

// Evaluates condition against the index over keyword table keywords and
// the relation tables relTables (0: no table), keeping only records whose
// flags value has a bit in common with mask (0: all), into bits (whose size
// the caller chooses). Result: the number of set bits, or an error code.
int32_t MarkBits(int8_t source, int8_t keywords, const std::string& condition,
                 const std::string& extraChars, const std::string& operators,
                 const std::array<int8_t, 10>& relTables, int32_t mask, TBitArray& bits);

// The same over one bit per record of table source; the table's marks are
// then replaced by the records found (also after an error, with what was
// evaluated before it), but after a failed transfer, which leaves them as
// they were (kSearchTransferFailed). Result 0 or an error code.
int16_t MarkRecords(int8_t source, int8_t keywords, const std::string& condition,
                    const std::string& extraChars, const std::string& operators,
                    const std::array<int8_t, 10>& relTables, int32_t mask);

}  // namespace vdb::fts
