/*
 * Walks a cursor from its first record, fetching every column as text, and skips columns whose
 * field spec cannot be read.
 */
#include "tests/fuzz/FuzzReadBack.h"

#include "engine/api/VdbEng.h"

namespace vdb::fuzz {

void ReadEverything(int8_t cursor, int32_t maxRecords) {
  const int16_t columns = VdbTableGetNumFields(cursor);
  int32_t n = 0;
  // Stops at the first negative position or after maxRecords records.
  for (int32_t r = VdbTableFirst(cursor); r >= 0 && n < maxRecords;
       r = VdbTableMoveBy(cursor, 1), ++n) {
    for (int16_t c = 1; c <= columns; ++c) {
      TFieldSpec spec{};
      if (VdbTableGetFieldSpec(cursor, c, spec) != 0) continue;
      char buf[1024];
      VdbTableGetStr(cursor, spec.Name, buf, sizeof buf - 1);
    }
  }
}

}  // namespace vdb::fuzz
