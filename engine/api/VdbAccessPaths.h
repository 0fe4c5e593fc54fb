// The access paths of a table cursor: the order in which it visits records.
// A path is named by an index's name or by one of the two names below
// (VdbTableSetAccess, VdbTableGetAccess); VdbTableGetAccessIndex gives the
// index number or one of the two numbers below.
//
// Needs nothing but the standard library.
#pragma once

#include <cstdint>

namespace vdb {

// Record-number order (the empty name selects it too).
inline constexpr const char* kAccessNumberOrder = "Nummer";
// The cursor's marked records, in the order they were marked or sorted.
inline constexpr const char* kAccessMarkOrder = "Markierung";

constexpr int16_t kAccessIndexNumberOrder = -1;
constexpr int16_t kAccessIndexMarkOrder = -2;

}  // namespace vdb
