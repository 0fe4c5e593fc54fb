/*
 * Reads runs of consecutive records with one file read each and deciphers them record by record.
 * RecordRun keeps the last such block, so a sequential pass serves most records from memory;
 * PeekRead refills the block starting at the requested record.
 */
#include "engine/storage/RecordBlocks.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/LowFiles.h"

namespace vdb {

int32_t ReadRecordBlock(TVdbRelation& rel, int32_t first, int32_t count, uint8_t* buf) {
  if (rel.DataFile == nullptr || first < 1 || count < 1 || count > RecordsPerBlock(rel)) {
    IO_Error = kIoReadError;
    return -1;
  }
  const int64_t bytes = static_cast<int64_t>(count) * rel.RecordSize;
  const int32_t got = ReadUpToNBytes(*rel.DataFile, RecordPos(rel, first),
                                     static_cast<uint16_t>(bytes), buf);
  if (got < 0) return -1;
  // A torn last record is dropped: with RecordSize 100, 250 bytes read give 2.
  const int32_t whole = rel.RecordSize == 0 ? 0 : got / rel.RecordSize;
  if (rel.CipherKey != 0)
    for (int32_t k = 0; k < whole; ++k)
      Decrypt(buf + static_cast<size_t>(k) * rel.RecordSize, rel.RecordSize, rel.CipherKey);
  return whole;
}

const uint8_t* RecordRun::PeekRead(int32_t n) {
  if (n < 1 || n > rel_.RecordCount) return nullptr;
  if (n < first_ || n - first_ >= count_) {
    // The count stops at the table's last record: with RecordCount 10 and n 9, two records are
    // read.
    const int32_t got = ReadRecordBlock(rel_, n, std::min(RecordsPerBlock(rel_), rel_.RecordCount - n + 1),
                                        block_.get());
    if (got <= 0) {
      // The block is marked empty so a later Peek cannot serve bytes from it.
      count_ = 0;
      return nullptr;
    }
    first_ = n;
    count_ = got;
  }
  return block_.get() + static_cast<size_t>(n - first_) * rel_.RecordSize;
}

bool RecordRun::Copy(int32_t n, uint8_t* dest) {
  const uint8_t* record = Peek(n);
  if (record == nullptr) return false;
  std::memcpy(dest, record, rel_.RecordSize);
  return true;
}

}  // namespace vdb
