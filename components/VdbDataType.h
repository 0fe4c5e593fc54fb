// TVdbDataType: the components' own column vocabulary, and its mapping to
// the engine's one-byte column type codes and to the layer's FieldType.
//
//   TVdbDataType  engine code  FieldType
//   dtUnknown     0xFFFF       Unknown
//   dtString      1            String
//   dtInteger     16           Integer
//   dtSmallInt    2            SmallInt
//   dtFloat       3            Float
//   dtByte        4            SmallInt
//   dtBoolean     5            Boolean
//   dtDate        6            Date
//   dtMemo        7            Memo
//   dtEnum        8            String
//   dtAutoInc     9            AutoInc
//   dtLink        10           String
//   dtBlob        11           Blob
//   dtTime        13           Time
//   dtRelation    12           String
//   dtDateTime    17           DateTime
//
// FieldType -> TVdbDataType is not the inverse: SmallInt comes back as
// dtSmallInt and String as dtString, so a definition keeps its own
// TVdbDataType beside its FieldType (TVdbFieldDef).
#pragma once

#include <cstdint>

#include "components/FieldType.h"

namespace vdb {

enum class TVdbDataType : uint8_t {
  dtUnknown,
  dtString,
  dtInteger,
  dtSmallInt,
  dtFloat,
  dtByte,
  dtBoolean,
  dtDate,
  dtMemo,
  dtEnum,
  dtAutoInc,
  dtLink,
  dtBlob,
  dtTime,
  dtRelation,
  dtDateTime,
};

// Engine column type codes of the table above.
constexpr uint16_t kEngTypeUnknown = 0xFFFF;

// Raises EAssertionFailed "Unknown VDB data type in
// GetVdbDataTypeFromEngDataType" for a code outside the table.
TVdbDataType GetVdbDataTypeFromEngDataType(uint16_t code);
uint16_t GetEngDataTypeFromVdbDataType(TVdbDataType type);
FieldType GetFieldTypeFromVdbDataType(TVdbDataType type);
// String, WideString -> dtString; SmallInt -> dtSmallInt; Integer, Word ->
// dtInteger; Boolean; Float, Currency, BCD -> dtFloat; Date; Time; DateTime;
// Bytes, VarBytes, Blob, Graphic, TypedBinary -> dtBlob; AutoInc; Memo,
// FmtMemo -> dtMemo; every other type -> dtUnknown.
TVdbDataType GetVdbDataTypeFromFieldType(FieldType type);

}  // namespace vdb
