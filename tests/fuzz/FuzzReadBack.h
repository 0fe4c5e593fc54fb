// Reading a cursor back as the fuzz targets do: every record, every column
// as text, so that whatever an input stored or selected is decoded once.
#pragma once

#include <cstdint>

namespace vdb::fuzz {

// Walks the cursor from its first record (at most maxRecords) reading every
// column as text.
void ReadEverything(int8_t cursor, int32_t maxRecords = 200);

}  // namespace vdb::fuzz
