// dBase files laid out by hand for the tests that read them: the header,
// the field descriptors, the terminator and the records, byte by byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/TestUtil.h"

namespace vdb::test {

struct FieldSpec {
  std::string name;
  char type;
  uint8_t length;
  uint8_t decimals = 0;
};

// A dBase file: header, descriptors, terminator, `extra` bytes after it
// (counted in the header size), then the records (each its deletion flag and
// field texts, padded) and 0x1A. count < 0: the number of records.
inline std::vector<uint8_t> MakeDbf(uint8_t version, const std::vector<FieldSpec>& fields,
                                    const std::vector<std::string>& records, size_t extra = 0,
                                    int32_t count = -1) {
  uint16_t recordSize = 1;
  for (const FieldSpec& f : fields) recordSize = static_cast<uint16_t>(recordSize + f.length);
  const uint16_t headerSize = static_cast<uint16_t>(32 * (fields.size() + 1) + 1 + extra);
  std::vector<uint8_t> b(headerSize, 0);
  b[0] = version;
  PutLe(b, 4, count < 0 ? static_cast<int32_t>(records.size()) : count);
  PutLe(b, 8, headerSize, 2);
  PutLe(b, 10, recordSize, 2);
  for (size_t i = 0; i < fields.size(); ++i) {
    uint8_t* d = b.data() + 32 * (i + 1);
    std::memcpy(d, fields[i].name.data(), fields[i].name.size());
    d[11] = static_cast<uint8_t>(fields[i].type);
    d[16] = fields[i].length;
    d[17] = fields[i].decimals;
  }
  b[32 * (fields.size() + 1)] = 0x0D;
  for (const std::string& r : records) {
    std::string rec = r;
    rec.resize(recordSize, ' ');
    b.insert(b.end(), rec.begin(), rec.end());
  }
  b.push_back(0x1A);
  return b;
}

}  // namespace vdb::test
