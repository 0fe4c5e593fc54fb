// Routines between the language's built-ins and the storage engine that
// move data between open tables and language variables: writing the current
// record back from its record buffer, marks to and from mark-list, number
// and bit-array variables, a record buffer to and from a number array, the
// full-text marking of a table into a bit array, and the operations on
// bit-array variables.
//
// Each routine takes the table and variable numbers it works on and returns
// an engine error number (0 success) or the number the built-in turns into
// its result, as stated. Variables are addressed by their numbers in the
// variable table (VdbVars.h). Used from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/storage/Deklarat.h"

namespace vdb {

// Rewrites the current record of table fileNo from its record buffer, with
// the stored version of the record as the old record (ReplaceRecord without
// formula columns, notifying, checking the edit lock when w >= 0). 36 when
// the table is not open for writing; 99 when the scratch record cannot be
// had; else ReplaceRecord's result. The record buffer is left as it was.
int16_t PostRecord(int8_t fileNo, int16_t w);

// Marks of a MARKS variable (type 34): GetMarksToVar copies the table's
// marks into the variable, PutMarksFromVar replaces the table's marks by
// the variable's. 0; 44 when the variable is no MARKS variable; 25 when the
// table is not open. exec is not consulted.
int16_t GetMarksToVar(bool exec, uint16_t varNo, int8_t fileNo);
int16_t PutMarksFromVar(bool exec, uint16_t varNo, int8_t fileNo);

// Marks of a number or bit array: 44 for any other variable; 0 without
// exec; 25 for a table number that is not open. GetMarksToArray writes the
// table's record numbers into a number array (from its first element) or
// sets their bits in a bit array (bits already set stay). PutMarksFromArray
// adds the array's marks to the table's: a bit array's set bits replace the
// table's marks, a number array's record numbers (up to the first 0) are
// added unless already marked. 0 on success.
int16_t GetMarksToArray(bool exec, uint16_t varNo, int8_t fileNo);
int16_t PutMarksFromArray(bool exec, uint16_t varNo, int8_t fileNo);

// get: the table's record buffer into the number array varNo; else the
// array into the record buffer; min(record size, array bytes) bytes. 0; 44
// when the variable is no number array; 25 when the table is not open.
// exec is not consulted.
int16_t CopyRecordArray(bool exec, uint16_t varNo, int8_t fileNo, bool get);

// Arguments of the full-text marking that the dispatcher reads after the
// condition.
struct TMarkBitsArgs {
  std::string ExtraChars;
  std::string Operators;
  std::array<int8_t, 10> RelTables{};
  int32_t Mask = 0;
};
// The full-text marking hook (MarkBits) over source table fileNo and
// keyword table keywords with the condition, into the bits of bit-array
// variable varNo. Its result (the number of set bits or a negative error);
// -52 when the variable is no bit array.
int32_t MarkTableBits(int8_t fileNo, uint8_t keywords, const std::string& condition,
                      uint16_t varNo, const TMarkBitsArgs& args);

// Operations on bit-array variables. varNo1 must be a bit array (else -52).
// op 76 saves it in system slot varNo2, 77 loads it from that slot, 78 does
// nothing; op 68, 70, 71: varNo1 := varNo1 and / and not / or varNo2, which
// must be a bit array too (else -52); other ops change nothing. The result
// is the number of bits set in varNo1 afterwards.
constexpr uint8_t kBitOpAnd = 68;
constexpr uint8_t kBitOpAndNot = 70;
constexpr uint8_t kBitOpOr = 71;
constexpr uint8_t kBitOpToSys = 76;
constexpr uint8_t kBitOpFromSys = 77;
constexpr uint8_t kBitOpCount = 78;
int32_t BitArrayOp(uint8_t op, uint16_t varNo1, uint16_t varNo2);

}  // namespace vdb
