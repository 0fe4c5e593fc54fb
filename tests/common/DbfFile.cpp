/*
 * Builds a dBase file image in memory: a 32-byte header, a 32-byte descriptor per field, a 0x0D
 * terminator, any extra bytes, the records and a closing 0x1A.
 */
#include "tests/common/DbfFile.h"

#include <cstring>

#include "tests/common/TestUtil.h"

namespace vdb::test {

std::vector<uint8_t> MakeDbf(uint8_t version, const std::vector<DbfFieldSpec>& fields,
                             const std::vector<std::string>& records, size_t extra,
                             int32_t count) {
  uint16_t recordSize = 1;
  for (const DbfFieldSpec& f : fields) recordSize = static_cast<uint16_t>(recordSize + f.length);
  // Fields of lengths 10 and 5 give a record size of 16 (deletion flag included) and a header size
  // of 32*3 + 1 = 97 plus extra.
  const uint16_t headerSize = static_cast<uint16_t>(32 * (fields.size() + 1) + 1 + extra);
  std::vector<uint8_t> b(headerSize, 0);
  b[0] = version;
  PutLe(b, 4, count < 0 ? static_cast<int32_t>(records.size()) : count);
  PutLe(b, 8, headerSize, 2);
  PutLe(b, 10, recordSize, 2);
  for (size_t i = 0; i < fields.size(); ++i) {
    uint8_t* d = b.data() + 32 * (i + 1);
    std::memcpy(d, fields[i].name.data(), std::min<size_t>(fields[i].name.size(), 10));
    d[11] = static_cast<uint8_t>(fields[i].type);
    d[16] = fields[i].length;
    d[17] = fields[i].decimals;
  }
  b[32 * (fields.size() + 1)] = 0x0D;
  for (const std::string& r : records) {
    std::string rec = r;
    // Shorter records are padded with spaces, longer ones cut to the record size.
    rec.resize(recordSize, ' ');
    b.insert(b.end(), rec.begin(), rec.end());
  }
  b.push_back(0x1A);
  return b;
}

}  // namespace vdb::test
