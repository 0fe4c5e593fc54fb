#include "engine/storage/HugeMemory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace vdb {

uint8_t* NewHugeBytes(size_t bytes) {
  constexpr size_t kHuge = 2u << 20;
  if (bytes < kHuge) return static_cast<uint8_t*>(std::malloc(bytes));
  // aligned_alloc wants a multiple of the alignment; the huge pages must
  // start on a 2 MiB boundary to be used at all.
  const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
  void* p = std::aligned_alloc(kHuge, rounded);
#ifdef MADV_HUGEPAGE
  if (p != nullptr) (void)madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return static_cast<uint8_t*>(p);
}

void FreeHugeBytes(uint8_t* bytes) { std::free(bytes); }

}  // namespace vdb
