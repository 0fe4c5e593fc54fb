// The field types of the data-access layer: what kind of value a field or a
// field definition holds. Every type has a fixed number (the order below),
// which stored forms of definitions and parameters keep.
#pragma once

#include <cstdint>

namespace vdb {

enum class FieldType : uint8_t {
  Unknown,
  String,
  SmallInt,
  Integer,
  Word,
  Boolean,
  Float,
  Currency,
  BCD,
  Date,
  Time,
  DateTime,
  Bytes,
  VarBytes,
  AutoInc,
  Blob,
  Memo,
  Graphic,
  FmtMemo,
  ParadoxOle,
  DBaseOle,
  TypedBinary,
  Cursor,
  FixedChar,
  WideString,
  LargeInt,
  ADT,
  Array,
  Reference,
  DataSet,
  OraBlob,
  OraClob,
  Variant,
  Interface,
  IDispatch,
  Guid,
  TimeStamp,
  FMTBcd,
};

constexpr int kFieldTypeCount = 38;

// "String", "Integer", ... (the enumerator's name).
const char* FieldTypeName(FieldType type);

}  // namespace vdb
