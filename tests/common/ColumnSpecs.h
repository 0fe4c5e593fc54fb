// Column descriptions for tests that see the engine through its public
// header only: the engine's column type codes, a builder of one column
// description record, and the column-description callback of table creation
// over a vector of such records. It includes nothing of the engine but the
// public header (the record layer's own names for the codes would clash).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/api/VdbEng.h"

namespace vdb::test {

// The engine's column type codes.
enum ColumnCode : uint16_t {
  kColString = 1,
  kColSmallInt = 2,
  kColFloat = 3,
  kColByte = 4,
  kColBoolean = 5,
  kColDate = 6,
  kColMemo = 7,
  kColEnum = 8,
  kColAutoInc = 9,
  kColLink = 10,
  kColBlob = 11,
  kColRelation = 12,
  kColTime = 13,
  kColLongInt = 16,
  kColDateTime = 17,
};

// Column flag: the column may hold NULL.
inline constexpr uint8_t kColNullable = 0x08;

inline TFieldSpec Spec(const char* name, uint16_t type, uint16_t size = 0,
                       const char* specification = "", uint8_t flags = 0) {
  TFieldSpec s{};
  std::strncpy(s.Name, name, 40);
  s.DataType = type;
  s.Size = size;
  s.ColumnFlags = flags;
  std::strncpy(s.Specification, specification, 255);
  return s;
}

// A TFieldSpecCallback over a std::vector<TFieldSpec>.
inline void FromSpecs(uint16_t fieldNo, TFieldSpec& spec, void* data) {
  spec = (*static_cast<std::vector<TFieldSpec>*>(data))[fieldNo - 1];
}

}  // namespace vdb::test
