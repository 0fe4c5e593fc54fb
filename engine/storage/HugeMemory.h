// Large blocks of memory laid on huge pages where the system offers them:
// the B-tree page caches' frames and the record caches' slots. Such a block
// is written all over as it fills, and the system then backs it a huge page
// (2 MiB) at a time rather than a small page (4 KiB) at each first write.
// A block below one huge page is plain heap memory.
//
// Every block comes from NewHugeBytes and goes back through FreeHugeBytes
// (or the owner HugeBytes, which calls it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vdb {

// Uninitialised memory of `bytes` bytes, or null when the system has none.
uint8_t* NewHugeBytes(size_t bytes);

// Frees a block from NewHugeBytes; null is allowed.
void FreeHugeBytes(uint8_t* bytes);

struct HugeBytesFree {
  void operator()(uint8_t* bytes) const { FreeHugeBytes(bytes); }
};

// Owns one block from NewHugeBytes.
using HugeBytes = std::unique_ptr<uint8_t[], HugeBytesFree>;

}  // namespace vdb
