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

}  // namespace vdb
