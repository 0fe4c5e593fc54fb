// The workbench's own error codes and their messages. An engine API result
// is at or above kLowestEngineResult; the workbench's codes lie below it.
#pragma once

#include <cstdint>
#include <string_view>

namespace vdb::wkb {

constexpr int32_t kLowestEngineResult = -500;

constexpr int32_t kErrNoTableName = -800;
constexpr int32_t kErrNoTableStructure = -801;
constexpr int32_t kErrUnknownOption = -802;
constexpr int32_t kErrColumnNotFound = -803;
constexpr int32_t kErrInvalidKey = -804;
constexpr int32_t kErrKeyNeedsPassword = -805;
constexpr int32_t kErrNoColumnList = -806;
constexpr int32_t kErrInvalidLevel = -807;
constexpr int32_t kErrInvalidPrecision = -808;
constexpr int32_t kErrNoFieldName = -994;
constexpr int32_t kErrEnumNeedsValues = -995;
constexpr int32_t kErrNoTargetTable = -996;
constexpr int32_t kErrRecordIdNeedsIndex = -997;
constexpr int32_t kErrStringNeedsLength = -998;
constexpr int32_t kErrUnknownFieldType = -999;

// The message of a workbench code ("Unknown error in command." for a code
// without one).
std::string_view WorkbenchErrorMessage(int32_t code);

}  // namespace vdb::wkb
