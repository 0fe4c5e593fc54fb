/*
 * Translates between TVdbDataType, engine column type codes and FieldType. kTypes must keep the
 * enum's order, because Row indexes it by the enum value. The engine-code lookup scans the whole
 * table instead. The FieldType lookup is a separate switch, since several data types share one
 * FieldType.
 */
#include "components/VdbDataType.h"

#include "components/Exceptions.h"
#include "components/VdbMessages.h"
#include "engine/api/VdbColumnTypes.h"

namespace vdb {

namespace {

// One row per TVdbDataType. dtByte, dtEnum, dtLink and dtRelation reuse the FieldType of other
// types, so the field column cannot drive a reverse lookup.
struct TypeRow {
  TVdbDataType type;
  uint16_t engine;
  FieldType field;
};

// Indexed by TVdbDataType.
constexpr TypeRow kTypes[] = {
    {TVdbDataType::dtUnknown, kEngTypeUnknown, FieldType::Unknown},
    {TVdbDataType::dtString, kColString, FieldType::String},
    {TVdbDataType::dtInteger, kColLongInt, FieldType::Integer},
    {TVdbDataType::dtSmallInt, kColSmallInt, FieldType::SmallInt},
    {TVdbDataType::dtFloat, kColFloat, FieldType::Float},
    {TVdbDataType::dtByte, kColByte, FieldType::SmallInt},
    {TVdbDataType::dtBoolean, kColBoolean, FieldType::Boolean},
    {TVdbDataType::dtDate, kColDate, FieldType::Date},
    {TVdbDataType::dtMemo, kColMemo, FieldType::Memo},
    {TVdbDataType::dtEnum, kColEnum, FieldType::String},
    {TVdbDataType::dtAutoInc, kColAutoInc, FieldType::AutoInc},
    {TVdbDataType::dtLink, kColLink, FieldType::String},
    {TVdbDataType::dtBlob, kColBlob, FieldType::Blob},
    {TVdbDataType::dtTime, kColTime, FieldType::Time},
    {TVdbDataType::dtRelation, kColRelation, FieldType::String},
    {TVdbDataType::dtDateTime, kColDateTime, FieldType::DateTime},
};

// A value past the table, such as one cast from 200, falls back to row 0 and yields
// kEngTypeUnknown and FieldType::Unknown instead of reading beyond kTypes.
const TypeRow& Row(TVdbDataType type) {
  const auto i = static_cast<size_t>(type);
  return kTypes[i < std::size(kTypes) ? i : 0];
}

}  // namespace

// The scan skips the dtUnknown row, so kEngTypeUnknown is rejected like any unlisted code.
// kColByte, for instance, comes back as dtByte and never as the SmallInt types sharing its
// FieldType.
TVdbDataType GetVdbDataTypeFromEngDataType(uint16_t code) {
  for (const TypeRow& row : kTypes)
    if (row.engine == code && row.type != TVdbDataType::dtUnknown) return row.type;
  throw EAssertionFailed(msg::SUnknownEngType);
}

uint16_t GetEngDataTypeFromVdbDataType(TVdbDataType type) { return Row(type).engine; }

FieldType GetFieldTypeFromVdbDataType(TVdbDataType type) { return Row(type).field; }

TVdbDataType GetVdbDataTypeFromFieldType(FieldType type) {
  switch (type) {
    case FieldType::String:
    case FieldType::WideString:
      return TVdbDataType::dtString;
    case FieldType::SmallInt:
      return TVdbDataType::dtSmallInt;
    case FieldType::Integer:
    case FieldType::Word:
      return TVdbDataType::dtInteger;
    case FieldType::Boolean:
      return TVdbDataType::dtBoolean;
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
      return TVdbDataType::dtFloat;
    case FieldType::Date:
      return TVdbDataType::dtDate;
    case FieldType::Time:
      return TVdbDataType::dtTime;
    case FieldType::DateTime:
      return TVdbDataType::dtDateTime;
    case FieldType::Bytes:
    case FieldType::VarBytes:
    case FieldType::Blob:
    case FieldType::Graphic:
    case FieldType::TypedBinary:
      return TVdbDataType::dtBlob;
    case FieldType::AutoInc:
      return TVdbDataType::dtAutoInc;
    case FieldType::Memo:
    case FieldType::FmtMemo:
      return TVdbDataType::dtMemo;
    default:
      return TVdbDataType::dtUnknown;
  }
}

}  // namespace vdb
