// Where the records of a data file lie, and reading many consecutive records
// with one system call. The record cache's read-ahead and the index build
// read through here, so a sequential pass costs one read per block of
// records instead of one per record.
//
// Record n lies at HeaderSize + (n - 1) x RecordSize. A ciphered table
// enciphers each record on its own, so a block is deciphered record by
// record.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/VdbRelation.h"

namespace vdb {

// Byte offset of record n (1-based) in the table's data file.
inline int64_t RecordPos(const TVdbRelation& rel, int32_t n) {
  return static_cast<int64_t>(rel.HeaderSize) + static_cast<int64_t>(n - 1) * rel.RecordSize;
}

// Most bytes one block read transfers.
constexpr int32_t kRecordBlockBytes = 32768;

// Records of the table that fit one block read (at least 1).
inline int32_t RecordsPerBlock(const TVdbRelation& rel) {
  const int32_t n = rel.RecordSize == 0 ? 1 : kRecordBlockBytes / rel.RecordSize;
  return n < 1 ? 1 : n;
}

// Reads records first .. first + count - 1 (count <= RecordsPerBlock) into
// buf (count x RecordSize bytes) with one read and deciphers each. Result:
// the whole records read, fewer where the file ends (a torn last record is
// not counted); -1 when the read failed (IO_Error 2), or without a data
// file or a record number below 1.
int32_t ReadRecordBlock(TVdbRelation& rel, int32_t first, int32_t count, uint8_t* buf);

// The records of one table for a pass that visits them in record-number
// order under a read lock it holds from before the first to after the last
// record: a record that the record cache does not hold comes from a block
// that one read brought in, without going through the cache (a pass over a
// table larger than the cache would only push everything else out of it).
// The block holds what the file held when it was read; the caller takes a
// record from the cache first, which follows every write since. Owns its
// block, on the heap: a pass may keep an empty std::optional<RecordRun> on
// its stack, which must stay cheap to make.
class RecordRun {
 public:
  explicit RecordRun(TVdbRelation& rel)
      : rel_(rel), block_(std::make_unique_for_overwrite<uint8_t[]>(kRecordBlockBytes)) {}
  RecordRun(const RecordRun&) = delete;
  RecordRun& operator=(const RecordRun&) = delete;

  // Copies record n (1 .. the record count) into dest (RecordSize bytes),
  // reading the block from n on when the block held does not have it. False,
  // dest unchanged, when n is out of that range or the read fails: the
  // caller then reads the record the usual way, which reports the error.
  bool Copy(int32_t n, uint8_t* dest);
  // Where record n lies in the block (RecordSize bytes), reading the block
  // as Copy does; nullptr where Copy gives false. Valid until the next call
  // of Copy or Peek for a record outside the block.
  // Inline: a scan asks for every record, nearly always one in the block
  // held (whose first record is at least 1).
  const uint8_t* Peek(int32_t n) {
    if (n >= first_ && n - first_ < count_ && n <= rel_.RecordCount)
      return block_.get() + static_cast<size_t>(n - first_) * rel_.RecordSize;
    return PeekRead(n);
  }

 private:
  // Peek of a record the block held does not have.
  const uint8_t* PeekRead(int32_t n);

  TVdbRelation& rel_;
  int32_t first_ = 0;  // record number of the block's first record
  int32_t count_ = 0;  // whole records in the block
  std::unique_ptr<uint8_t[]> block_;  // kRecordBlockBytes
};

}  // namespace vdb
