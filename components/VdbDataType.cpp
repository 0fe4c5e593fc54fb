#include "components/VdbDataType.h"

#include "components/Exceptions.h"
#include "components/VdbMessages.h"

namespace vdb {

namespace {

struct TypeRow {
  TVdbDataType type;
  uint16_t engine;
  FieldType field;
};

// Indexed by TVdbDataType.
constexpr TypeRow kTypes[] = {
    {TVdbDataType::dtUnknown, kEngTypeUnknown, FieldType::Unknown},
    {TVdbDataType::dtString, 1, FieldType::String},
    {TVdbDataType::dtInteger, 16, FieldType::Integer},
    {TVdbDataType::dtSmallInt, 2, FieldType::SmallInt},
    {TVdbDataType::dtFloat, 3, FieldType::Float},
    {TVdbDataType::dtByte, 4, FieldType::SmallInt},
    {TVdbDataType::dtBoolean, 5, FieldType::Boolean},
    {TVdbDataType::dtDate, 6, FieldType::Date},
    {TVdbDataType::dtMemo, 7, FieldType::Memo},
    {TVdbDataType::dtEnum, 8, FieldType::String},
    {TVdbDataType::dtAutoInc, 9, FieldType::AutoInc},
    {TVdbDataType::dtLink, 10, FieldType::String},
    {TVdbDataType::dtBlob, 11, FieldType::Blob},
    {TVdbDataType::dtTime, 13, FieldType::Time},
    {TVdbDataType::dtRelation, 12, FieldType::String},
    {TVdbDataType::dtDateTime, 17, FieldType::DateTime},
};

const TypeRow& Row(TVdbDataType type) {
  const auto i = static_cast<size_t>(type);
  return kTypes[i < std::size(kTypes) ? i : 0];
}

}  // namespace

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
