// Types that the engine API, the components and the storage engine exchange:
// the column description record of the engine API (TFieldSpec) and the enumerations of
// the exchange and batch vocabulary. The value-stack entry and the member
// attributes of the object model are declared with their modules
// (engine/language/EasyExec.h, engine/language/VdbClass.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vdb {

// One column's description as the engine API exchanges it with
// applications. Laid out as the API record: every field at its documented
// offset, texts zero-terminated.
struct TFieldSpec {
  uint16_t FieldNo;         // the caller's field number; not filled from a definition
  char Name[41];            // the column's label, at most 40 characters
  uint8_t ColumnFlags;      // the column definition's flags
  char Expression[256];     // formula or range text
  char Specification[256];  // enumeration values, link target, record-id index
  uint16_t DataType;        // type code; a character column reads as a string
  uint16_t Size;            // string: length; character: 1; float: decimals
  uint16_t SizeHigh;        // record id: high half of the initial counter
};
static_assert(offsetof(TFieldSpec, Name) == 2);
static_assert(offsetof(TFieldSpec, ColumnFlags) == 43);
static_assert(offsetof(TFieldSpec, Expression) == 44);
static_assert(offsetof(TFieldSpec, Specification) == 300);
static_assert(offsetof(TFieldSpec, DataType) == 556);
static_assert(offsetof(TFieldSpec, Size) == 558);
static_assert(offsetof(TFieldSpec, SizeHigh) == 560);

// Character set of a text or dBase file.
enum TVdbCharSet : uint8_t { tcsAnsi = 0, tcsOem = 1 };

// Formats of the external tables.
enum TTableFormat : uint8_t { tffDBase = 0, tffSDF = 1, tffMyBase = 2, tffVdb = 3 };

// What a batch move does with each record.
enum TVdbBatchMode : uint8_t {
  tbmAppend = 0,
  tbmUpdate = 1,
  tbmAppendUpdate = 2,
  tbmCopy = 3,
  tbmDelete = 4,
};

}  // namespace vdb
