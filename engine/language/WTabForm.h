// Browse-column texts: the text of one column of a tabular view of a table
// for the table's current record, from the column's compiled definition
// (p-code in a short string), written into a caller's character buffer.
//
// Definition forms, by the first byte (positions 1-based):
//   0xB9  a column: table byte, column word, then the width and the
//         decimals as format numbers (FormNr);
//   0xFE  a column reached through links: step count n, n + 1 (table byte,
//         column word) elements, the last naming the column shown; then the
//         width and the decimals;
//   0x28  an expression: its p-code from byte 2 to its end, one byte, then
//         the width and the decimals.
// The width of the column forms is read and not used; their decimals (the
// format number as FormNr gives it, one more than the digits) count only
// for float columns.
//
// The unit keeps no state.
#pragma once

#include <cstdint>
#include <string>

namespace vdb {

// Fills buf (bufLen bytes) with the column's text, zero-terminated within
// bufLen: at most bufLen - 1 characters. An empty or unknown definition,
// a table that is not open or a column out of range leave the buffer all
// zeros. fileNo is not used.
void MachTabZeile(int8_t fileNo, const std::string& spec, char* buf, uint16_t bufLen);

}  // namespace vdb
