// dBase III files laid out byte by byte for the tests, independent of the
// engine's own dBase writer, so a test can hand the reader any header,
// descriptor or record it likes (damaged ones included).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vdb::test {

struct DbfFieldSpec {
  std::string name;
  char type;
  uint8_t length;
  uint8_t decimals = 0;
};

// A dBase file: header, descriptors, terminator, `extra` bytes after it
// (counted in the header size), then the records (each its deletion flag
// and field texts, padded to the record size) and 0x1A. count < 0: the
// header's record count is the number of records given.
std::vector<uint8_t> MakeDbf(uint8_t version, const std::vector<DbfFieldSpec>& fields,
                             const std::vector<std::string>& records, size_t extra = 0,
                             int32_t count = -1);

}  // namespace vdb::test
