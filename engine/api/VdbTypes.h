// Types that the engine API, the components and the storage engine exchange:
// the enumerations of the exchange and batch vocabulary. The column
// description record TFieldSpec is one of the API's records
// (engine/api/VdbEng.h); the value-stack entry and the member attributes of
// the object model are declared with their modules
// (engine/language/EasyExec.h, engine/language/VdbClass.h).
//
// Needs nothing but the standard library.
#pragma once

#include <cstdint>

namespace vdb {

// The column description record of the engine API; defined with the API's
// other records in engine/api/VdbEng.h.
struct TFieldSpec;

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
