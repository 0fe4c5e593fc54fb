// The column vocabulary of the engine API: the type code of a column
// (TFieldSpec::DataType, VdbTableGetDataType), the bits of its flags
// (TFieldSpec::ColumnFlags) and the value kinds in which
// VdbTableGetRecordField and VdbTableSetRecordField move one field's value.
// The engine's record layer uses the same names.
//
// Needs nothing but the standard library.
#pragma once

#include <cstdint>

namespace vdb {

// Column type codes. 14 and 15 are no types; 16 and 17 exist only in
// level-3 tables.
constexpr uint8_t kColChar = 0;       // one character, 0 = empty
constexpr uint8_t kColString = 1;     // short string of Size characters at most
constexpr uint8_t kColSmallInt = 2;   // 16-bit signed
constexpr uint8_t kColFloat = 3;      // double; a 6-byte real below level 2
constexpr uint8_t kColByte = 4;       // 8-bit unsigned
constexpr uint8_t kColBoolean = 5;    // 0 false, 1 true
constexpr uint8_t kColDate = 6;       // packed date, 0 = no date
constexpr uint8_t kColMemo = 7;       // first memo block, 4 bytes (2 with Size 1)
constexpr uint8_t kColEnum = 8;       // 1-based value number, 0 = none
constexpr uint8_t kColAutoInc = 9;    // 32-bit record id
constexpr uint8_t kColLink = 10;      // 32-bit record id of the linked record
constexpr uint8_t kColBlob = 11;      // first blob block, 4 bytes
constexpr uint8_t kColRelation = 12;  // no room in the record
constexpr uint8_t kColTime = 13;      // 16-bit minutes since midnight
constexpr uint8_t kColLongInt = 16;   // 32-bit signed
constexpr uint8_t kColDateTime = 17;  // date and milliseconds of the day, 8 bytes

// Column flag bits.
constexpr uint8_t kFlagFormula = 0x01;          // value computed by its formula
constexpr uint8_t kFlagRange = 0x02;            // value must lie in its range
constexpr uint8_t kFlagFormulaOnAppend = 0x04;  // formula computed on append only
// By type: link column without an automatic index; record-id column with a
// unique record-id index; other number columns nullable.
constexpr uint8_t kFlagByType = 0x08;

// Value kinds of the typed field access.
constexpr uint16_t kKindNative = 0;       // the field's stored bytes
constexpr uint16_t kKindInteger = 1;      // int32
constexpr uint16_t kKindDouble = 2;       // double; dates as TDateTime
constexpr uint16_t kKindText = 3;         // zero-terminated, destSize with the terminator
constexpr uint16_t kKindShortString = 4;  // length byte, at most destSize - 1 characters

}  // namespace vdb
