#include "engine/storage/BTrees.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "engine/storage/Coding.h"
#include "engine/storage/Deklarat.h"

namespace vdb {

int16_t TreeError = 0;
bool HeapError = false;
namespace BTrees {
bool DoUpdate = true;
}  // namespace BTrees

namespace {

TTree* OpenTrees = nullptr;  // newest first

// ---------------------------------------------------------------------------
// Little-endian fields.

void EncodeHeader(const TTreeHeader& h, uint8_t* out) {
  EncodeFixed16(out + 0, h.PageSize);
  EncodeFixed16(out + 2, h.KeyLength);
  EncodeFixed16(out + 4, h.EntrySize);
  EncodeFixed16(out + 6, h.Height);
  EncodeFixed16(out + 8, h.PageCount);
  EncodeFixed16(out + 10, h.MinEntries);
  EncodeFixed16(out + 12, h.MaxEntries);
}

TTreeHeader DecodeHeader(const uint8_t* in) {
  TTreeHeader h;
  h.PageSize = DecodeFixed16(in + 0);
  h.KeyLength = DecodeFixed16(in + 2);
  h.EntrySize = DecodeFixed16(in + 4);
  h.Height = DecodeFixed16(in + 6);
  h.PageCount = DecodeFixed16(in + 8);
  h.MinEntries = DecodeFixed16(in + 10);
  h.MaxEntries = DecodeFixed16(in + 12);
  return h;
}

// Minimum entries of a non-root page for a geometry; 0 when two entries do
// not fit.
uint32_t MinEntriesFor(uint32_t pageSize, uint32_t entrySize) {
  if (pageSize < 4 || entrySize == 0) return 0;
  return ((pageSize - 4) / entrySize) / 2;
}

// A header read from a file must describe a geometry this unit could have
// written, or every later offset computation is suspect.
bool HeaderConsistent(const TTreeHeader& h, uint16_t descriptionLength) {
  if (h.KeyLength < 1 || h.EntrySize != static_cast<uint32_t>(h.KeyLength) + 2) return false;
  if (h.PageSize < kTreeHeaderSize + descriptionLength) return false;
  uint32_t min = MinEntriesFor(h.PageSize, h.EntrySize);
  if (min == 0 || h.MinEntries != min || h.MaxEntries != 2 * min) return false;
  if (h.Height > kTreeLevels) return false;
  if (h.Height > 0 && h.PageCount < h.Height) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Page layout: u16 leftmost child, u16 count, then entries (u16 child, key),
// numbered from 1.

inline uint16_t Leftmost(const uint8_t* page) { return DecodeFixed16(page); }
inline void SetLeftmost(uint8_t* page, uint16_t v) { EncodeFixed16(page, v); }
inline uint16_t Count(const uint8_t* page) { return DecodeFixed16(page + 2); }
inline void SetCount(uint8_t* page, uint16_t v) { EncodeFixed16(page + 2, v); }

inline uint8_t* Entry(const TTree& t, uint8_t* page, uint32_t i) {
  return page + 4 + static_cast<size_t>(i - 1) * t.Header.EntrySize;
}
inline uint16_t EntryChild(const uint8_t* entry) { return DecodeFixed16(entry); }
inline void SetEntryChild(uint8_t* entry, uint16_t v) { EncodeFixed16(entry, v); }
inline uint8_t* EntryKey(uint8_t* entry) { return entry + 2; }
inline const uint8_t* Entry(const TTree& t, const uint8_t* page, uint32_t i) {
  return page + 4 + static_cast<size_t>(i - 1) * t.Header.EntrySize;
}
inline const uint8_t* EntryKey(const uint8_t* entry) { return entry + 2; }

// True when the n bytes at a and b are equal, n between one and two words
// of type W: compared as the first and the last word, which may overlap.
template <typename W>
inline bool SameInTwoWords(const uint8_t* a, const uint8_t* b, size_t n) {
  W a0, a1, b0, b1;
  std::memcpy(&a0, a, sizeof(W));
  std::memcpy(&b0, b, sizeof(W));
  std::memcpy(&a1, a + n - sizeof(W), sizeof(W));
  std::memcpy(&b1, b + n - sizeof(W), sizeof(W));
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// True when the KeyLength bytes at a and b are equal. The keys of 4 to 16
// bytes (record numbers with a short value: most index keys) are compared
// as two words that may overlap, inline, without the library's compare.
inline bool SameKey(const TTree& t, const uint8_t* a, const void* bv) {
  const auto* b = static_cast<const uint8_t*>(bv);
  const size_t n = t.Header.KeyLength;
  if (n >= 8 && n <= 16) return SameInTwoWords<uint64_t>(a, b, n);
  if (n >= 4 && n < 8) return SameInTwoWords<uint32_t>(a, b, n);
  return std::memcmp(a, b, n) == 0;
}

// Copies a key (KeyLength bytes) from src to dst, which do not overlap.
inline void CopyKey(const TTree& t, void* dst, const void* src) {
  CopyKeyBytes(dst, src, t.Header.KeyLength);
}

// Child of position r: the leftmost child for 0, else entry r's child.
uint16_t ChildAt(const TTree& t, uint8_t* page, uint32_t r) {
  return r == 0 ? Leftmost(page) : EntryChild(Entry(t, page, r));
}

// Moves entries from..count one place up (making room at `from`).
void OpenGap(const TTree& t, uint8_t* page, uint32_t from) {
  uint32_t n = Count(page);
  if (from <= n)
    std::memmove(Entry(t, page, from + 1), Entry(t, page, from),
                 static_cast<size_t>(n - from + 1) * t.Header.EntrySize);
}

// Removes entry i; the following entries move down one place.
void RemoveEntry(const TTree& t, uint8_t* page, uint32_t i) {
  uint32_t n = Count(page);
  if (i < n)
    std::memmove(Entry(t, page, i), Entry(t, page, i + 1),
                 static_cast<size_t>(n - i) * t.Header.EntrySize);
  SetCount(page, static_cast<uint16_t>(n - 1));
}

// Appends an entry at the end of the page.
void AppendEntry(const TTree& t, uint8_t* page, const uint8_t* entry) {
  uint32_t n = Count(page);
  std::memcpy(Entry(t, page, n + 1), entry, t.Header.EntrySize);
  SetCount(page, static_cast<uint16_t>(n + 1));
}

// Appends the n entries that start at `first` (consecutive, on another page)
// at the end of the page, as n AppendEntry calls do.
void AppendEntries(const TTree& t, uint8_t* page, const uint8_t* first, uint32_t n) {
  const uint32_t count = Count(page);
  std::memcpy(Entry(t, page, count + 1), first, static_cast<size_t>(n) * t.Header.EntrySize);
  SetCount(page, static_cast<uint16_t>(count + n));
}

// ---------------------------------------------------------------------------
// Memory.

// Page-level steps below return a TreeCode: 0 success, else the TreeError
// value of the failure (kTreeDamaged, kTreeNoMemory, ... or the file layer's
// code).
using TreeCode = int16_t;

TreeCode FlushCache(TTree& t);
TreeCode DropPageCache(TTree& t);

// A new block of size bytes, or null with HeapError set.
void* NewBlock(uint16_t size) {
  void* p = ::operator new(size == 0 ? 1 : size, std::nothrow);
  if (p == nullptr) HeapError = true;
  return p;
}

// Gives the slot a page buffer. On a shortage the caches of the other open
// trees are written and freed, and the allocation is tried once more (this
// tree's own cache stays: its path slots may be working in its frames).
TreeCode EnsureBuffer(TTree& t, TTreeCacheSlot& slot) {
  if (slot.Buffer != nullptr) return 0;
  void* p = NewBlock(t.Header.PageSize);
  if (p == nullptr) {
    for (TTree* other = OpenTrees; other != nullptr; other = other->NextOpen) {
      if (other == &t) continue;
      // A tree whose pages cannot be written keeps them; this one fails.
      (void)DropPageCache(*other);
      if (!other->CacheReleased) (void)FlushCache(*other);
    }
    p = NewBlock(t.Header.PageSize);
    if (p == nullptr) return kTreeNoMemory;
  }
  std::memset(p, 0, t.Header.PageSize);
  slot.Buffer = static_cast<uint8_t*>(p);
  return 0;
}

void FreeBuffer(TTree& t, TTreeCacheSlot& slot) {
  void* p = slot.Buffer;
  if (p != nullptr) DeAllocate(p, t.Header.PageSize);
  slot.Buffer = nullptr;
  slot.Page = 0;
  slot.Dirty = false;
  slot.InFrame = false;
}

// ---------------------------------------------------------------------------
// Page I/O and the cache.

inline int64_t PageOffset(const TTree& t, uint16_t page) {
  return static_cast<int64_t>(page) * t.Header.PageSize;
}

// --- The page cache (TTreePageCache).

// Frame of `page`, or -1 when the cache has no frames.
inline int64_t FrameOf(const TTree& t, uint16_t page) {
  const size_t n = t.PageCache.Pages.size();
  return n == 0 ? -1 : static_cast<int64_t>(page & (n - 1));
}

// The block of frame f: block k > 0 starts at frame First << (k - 1), so k
// is the number of bits of f / First, which (First a power of two) is the
// number of bits of f less those of First, plus one.
inline size_t BlockOf(const TTreePageCache& c, size_t f) {
  return f < c.First ? 0
                     : static_cast<size_t>(std::bit_width(f) - std::bit_width(c.First)) + 1;
}

inline uint8_t* FrameBytes(TTree& t, size_t f) {
  return reinterpret_cast<uint8_t*>(t.PageCache.Base[static_cast<size_t>(std::bit_width(f))] +
                                    f * t.Header.PageSize);
}

// The page of the path slot of `level` (0: the scratch page): in its frame or
// in the slot's own buffer.
inline uint8_t* SlotPage(TTree& t, int level) {
  const TTreeCacheSlot& s = t.Cache[level];
  return s.InFrame ? s.Frame : s.Buffer;
}
inline const uint8_t* SlotPage(const TTree& t, int level) {
  const TTreeCacheSlot& s = t.Cache[level];
  return s.InFrame ? s.Frame : s.Buffer;
}

// True when a path slot works on the page that frame f holds.
bool FramePinned(const TTree& t, size_t f) {
  const uint16_t page = t.PageCache.Pages[f];
  if (page == 0) return false;
  for (int l = 1; l <= kTreeLevels; ++l)
    if (t.Cache[l].InFrame && t.Cache[l].Page == page) return true;
  return false;
}

// The path slots give up the frames they work on (the cache is about to be
// emptied): their pages are forgotten, the next descent loads them again.
void UnpinFrames(TTree& t) {
  for (TTreeCacheSlot& s : t.Cache) {
    if (!s.InFrame) continue;
    s.InFrame = false;
    s.Page = 0;
  }
}

inline void SetFrameDirty(TTreePageCache& c, size_t f, bool dirty) {
  if ((c.Dirty[f] != 0) == dirty) return;
  c.Dirty[f] = dirty ? 1 : 0;
  if (dirty) {
    ++c.HeldCount;
  } else {
    --c.HeldCount;
  }
}

// Writes frame f to the file when it is newer than the file's page.
TreeCode WriteFrame(TTree& t, size_t f) {
  TTreePageCache& c = t.PageCache;
  if (c.Dirty[f] == 0) return 0;
  IoStatus written =
      WriteAt(t.File, PageOffset(t, c.Pages[f]), t.Header.PageSize, FrameBytes(t, f), 0);
  if (!written.Ok()) return written.Code();
  SetFrameDirty(c, f, false);
  return 0;
}

// Empties frame f for another page, writing the page it holds first when
// that page is newer than the file's.
TreeCode ClaimFrame(TTree& t, size_t f) {
  if (TreeCode e = WriteFrame(t, f)) return e;
  t.PageCache.Pages[f] = 0;
  return 0;
}

// Writes every dirty frame to the file, in page order, and marks it clean;
// stops at the first failed write (the pages of that write stay dirty).
// Consecutive pages in consecutive frames of one block go in one write.
TreeCode WriteHeldPages(TTree& t) {
  TTreePageCache& c = t.PageCache;
  if (c.HeldCount == 0) return 0;
  std::vector<std::pair<uint16_t, size_t>> held;
  for (size_t f = 0; f < c.Pages.size(); ++f)
    if (c.Dirty[f] != 0) held.emplace_back(c.Pages[f], f);
  std::sort(held.begin(), held.end());
  const size_t ps = t.Header.PageSize;
  // The most pages one write takes: its length must fit the file layer's.
  const size_t most = std::max<size_t>(1, 0xFFFF / ps);
  for (size_t i = 0; i < held.size();) {
    size_t run = 1;
    while (i + run < held.size() && run < most && held[i + run].first == held[i].first + run &&
           held[i + run].second == held[i].second + run &&
           BlockOf(c, held[i + run].second) == BlockOf(c, held[i].second))
      ++run;
    IoStatus written = WriteAt(t.File, PageOffset(t, held[i].first),
                               static_cast<uint16_t>(run * ps), FrameBytes(t, held[i].second), 0);
    if (!written.Ok()) return written.Code();
    for (size_t k = i; k < i + run; ++k) SetFrameDirty(c, held[k].second, false);
    i += run;
  }
  return 0;
}

// Empties the cache after writing the pages it holds back; a held page that
// cannot be written keeps the cache as it is (the error).
TreeCode DropPageCache(TTree& t) {
  if (TreeCode e = WriteHeldPages(t)) return e;
  UnpinFrames(t);
  t.PageCache = TTreePageCache{};
  return 0;
}

// Most frames the cache of t may have: a power of two, at least 1.
size_t FrameCeiling(const TTree& t) {
  size_t limit =
      std::max<size_t>(1, (t.HoldWrites ? kTreeHeldCacheBytes : kTreePageCacheBytes) /
                              t.Header.PageSize);
  if (t.FrameLimit != 0) limit = std::min(limit, t.FrameLimit);
  size_t frames = 1;
  while (frames * 2 <= limit) frames *= 2;
  return frames;
}

// Empties the cache as DropPageCache does but keeps its frames for the pages
// read next, as a tree read again after another process's change is at
// once: freeing and growing them again at each such change costs more than
// the reads. A cache larger than the tree may have now is freed.
TreeCode EmptyPageCache(TTree& t) {
  TTreePageCache& c = t.PageCache;
  if (c.Pages.size() > FrameCeiling(t)) return DropPageCache(t);
  if (TreeCode e = WriteHeldPages(t)) return e;
  UnpinFrames(t);
  std::fill(c.Pages.begin(), c.Pages.end(), 0);
  return 0;
}

// GrowPageCache's work once the tree has more pages than frames.
void GrowFrames(TTree& t) {
  TTreePageCache& c = t.PageCache;
  const size_t ceiling = FrameCeiling(t);
  size_t want = c.Pages.size();
  while (want < t.Header.PageCount + 1u && want < ceiling)
    want = want == 0 ? std::min<size_t>(16, ceiling) : want * 2;
  if (want <= c.Pages.size()) return;
  const size_t ps = t.Header.PageSize;
  try {
    if (c.Pages.empty()) {
      // The first frames, all at once.
      HugeBytes first(NewHugeBytes(want * ps));
      if (first == nullptr) return;
      c.Blocks.reserve(1);
      c.Pages.reserve(want);
      c.Dirty.reserve(want);
      c.Pages.assign(want, 0);
      c.Dirty.assign(want, 0);
      c.Blocks.clear();
      c.Blocks.push_back(std::move(first));
      c.First = want;
      // Frames 0 .. First - 1 have at most the bits of First - 1.
      const auto start = reinterpret_cast<uintptr_t>(c.Blocks[0].get());
      for (size_t w = 0; w <= static_cast<size_t>(std::bit_width(want - 1)); ++w) c.Base[w] = start;
      return;
    }
    // Each doubling adds a block for frames n .. 2n - 1: the pages whose bit
    // n is set move from frame f to f + n, the others stay.
    while (c.Pages.size() < want) {
      const size_t n = c.Pages.size();
      HugeBytes block(NewHugeBytes(n * ps));
      if (block == nullptr) return;
      c.Blocks.reserve(c.Blocks.size() + 1);
      c.Pages.reserve(2 * n);
      c.Dirty.reserve(2 * n);
      c.Blocks.push_back(std::move(block));
      // Frames n .. 2n - 1 (n a power of two) have the bits of n.
      c.Base[static_cast<size_t>(std::bit_width(n))] =
          reinterpret_cast<uintptr_t>(c.Blocks.back().get()) - n * ps;
      c.Pages.resize(2 * n, 0);
      c.Dirty.resize(2 * n, 0);
      for (size_t f = 0; f < n; ++f) {
        const uint16_t p = c.Pages[f];
        if (p == 0 || (p & n) == 0) continue;
        c.Pages[f + n] = p;
        c.Dirty[f + n] = c.Dirty[f];
        std::memcpy(FrameBytes(t, f + n), FrameBytes(t, f), ps);
        c.Pages[f] = 0;
        c.Dirty[f] = 0;
      }
    }
  } catch (const std::bad_alloc&) {
    return;
  }
}

// Doubles the frames (keeping what they hold, each page in its new frame)
// while the tree has more pages than frames and the ceiling allows; no memory
// for them only means a smaller cache. Called only before an operation works
// on the path, since pages move to other frames. Every operation checks, so
// the check is inline and the growth is not.
inline void GrowPageCache(TTree& t) {
  if (t.PageCache.Pages.size() < t.Header.PageCount + 1u) {
    GrowFrames(t);
    // The pages of the path slots may have moved to other frames.
    for (TTreeCacheSlot& s : t.Cache)
      if (s.InFrame) s.Frame = FrameBytes(t, static_cast<size_t>(FrameOf(t, s.Page)));
  }
}

// Copies `page` into buf when the cache holds it.
bool CachedPage(TTree& t, uint16_t page, uint8_t* buf) {
  const int64_t f = FrameOf(t, page);
  if (f < 0 || t.PageCache.Pages[static_cast<size_t>(f)] != page) return false;
  std::memcpy(buf, FrameBytes(t, static_cast<size_t>(f)), t.Header.PageSize);
  return true;
}

// Records buf as `page`: as the file's copy, or (held) as a write the file
// has not had yet. A frame that a path slot works on for another page is
// not taken (kept false: the caller writes a held page itself), nor is there
// a frame before the cache first grows. A held page that must give its frame
// to another page is written first; when that fails the cache stays as it
// was and the error is the result.
TreeCode KeepPage(TTree& t, uint16_t page, const uint8_t* buf, bool held, bool& kept) {
  kept = false;
  TTreePageCache& c = t.PageCache;
  const int64_t f64 = FrameOf(t, page);
  if (f64 < 0) return 0;
  const size_t f = static_cast<size_t>(f64);
  if (c.Pages[f] != page) {
    if (FramePinned(t, f)) return 0;
    if (TreeCode e = ClaimFrame(t, f)) return e;
  }
  SetFrameDirty(c, f, held);
  c.Pages[f] = page;
  uint8_t* frame = FrameBytes(t, f);
  if (frame != buf) std::memcpy(frame, buf, t.Header.PageSize);
  kept = true;
  return 0;
}

// Forgets `page` (its state in the file is not known).
void ForgetPage(TTree& t, uint16_t page) {
  const int64_t f = FrameOf(t, page);
  if (f < 0 || t.PageCache.Pages[static_cast<size_t>(f)] != page) return;
  t.PageCache.Pages[static_cast<size_t>(f)] = 0;
  SetFrameDirty(t.PageCache, static_cast<size_t>(f), false);
}

// The path slots give up their pages unwritten; the pages they work on in
// frames leave the cache too (the file has them as they were, and a page
// may have been changed before it was marked).
void ForgetPath(TTree& t) {
  for (TTreeCacheSlot& s : t.Cache) {
    if (s.InFrame) ForgetPage(t, s.Page);
    s.Page = 0;
    s.Dirty = false;
    s.InFrame = false;
  }
}

// The one place that writes pages from a buffer: the cache follows the
// file. While the tree holds its writes the page goes into the cache only,
// when it has room.
TreeCode WritePage(TTree& t, uint16_t page, const uint8_t* buf) {
  bool kept = false;
  if (t.HoldWrites) {
    if (TreeCode e = KeepPage(t, page, buf, true, kept)) return e;
    if (kept) return 0;
  }
  IoStatus written = WriteAt(t.File, PageOffset(t, page), t.Header.PageSize, buf, 0);
  if (!written.Ok()) {
    ForgetPage(t, page);
    return written.Code();
  }
  if (TreeCode e = KeepPage(t, page, buf, false, kept)) {
    ForgetPage(t, page);
    return e;
  }
  return 0;
}

// Reads `page` into buf, from the page cache when it holds it.
TreeCode ReadPage(TTree& t, uint16_t page, uint8_t* buf) {
  if (CachedPage(t, page, buf)) return 0;
  IoStatus read = ReadAt(t.File, PageOffset(t, page), t.Header.PageSize, buf, 0);
  if (!read.Ok()) return read.Code();
  bool kept = false;
  return KeepPage(t, page, buf, false, kept);
}

// Marks the page of the path slot of `level` changed.
void MarkDirty(TTree& t, int level) {
  TTreeCacheSlot& s = t.Cache[level];
  if (s.InFrame) {
    SetFrameDirty(t.PageCache, static_cast<size_t>(FrameOf(t, s.Page)), true);
  } else {
    s.Dirty = true;
  }
}

// Writes the slot's page when it changed and the slot is to take another
// page: an own buffer through WritePage (into the cache while the tree holds
// its writes), a frame (only while the tree writes through: else it waits in
// its frame, which is no longer pinned). The slot then holds no page.
TreeCode LeaveSlot(TTree& t, TTreeCacheSlot& s) {
  if (s.InFrame) {
    if (!t.HoldWrites && BTrees::DoUpdate) {
      if (TreeCode e = WriteFrame(t, static_cast<size_t>(FrameOf(t, s.Page)))) return e;
    }
    s.InFrame = false;
  } else if (s.Dirty && s.Page != 0 && s.Buffer != nullptr) {
    if (TreeCode e = WritePage(t, s.Page, s.Buffer)) return e;
  }
  s.Page = 0;
  s.Dirty = false;
  return 0;
}

// Writes the dirty path pages, each once; stops at the first failed write.
TreeCode WriteDirtyPath(TTree& t) {
  for (int l = 1; l <= kTreeLevels; ++l) {
    TTreeCacheSlot& s = t.Cache[l];
    if (s.InFrame) {
      if (TreeCode e = WriteFrame(t, static_cast<size_t>(FrameOf(t, s.Page)))) return e;
    } else if (s.Buffer != nullptr && s.Dirty && s.Page != 0) {
      if (TreeCode e = WritePage(t, s.Page, s.Buffer)) return e;
      s.Dirty = false;
    }
  }
  return 0;
}

// Writes the changed path pages, each once (not while BTrees::DoUpdate is
// off, an index build, nor while the tree holds its writes: the slots and
// frames keep them until the slot is needed for another page or the frame
// for another page, or until the flush, the end of the held writes or
// TreeDropHeld).
TreeCode WriteBackPath(TTree& t) {
  if (!BTrees::DoUpdate || t.HoldWrites) return 0;
  return WriteDirtyPath(t);
}

// Writes every dirty path page and frame, then frees all buffers. Stops at
// the first write error (buffers kept).
TreeCode FlushCache(TTree& t) {
  if (TreeCode e = WriteDirtyPath(t)) return e;
  if (TreeCode e = WriteHeldPages(t)) return e;
  for (TTreeCacheSlot& s : t.Cache) FreeBuffer(t, s);
  t.CacheReleased = true;
  return 0;
}

// A search in a page probes entries one after the other, each probe
// waiting for the line it lands on. A small page (a few lines) is asked for
// whole as it is taken, so that those lines arrive together; a large page's
// probes touch too few of its lines for that to pay, and neither do the
// pages of a tree that the processor's nearer caches hold (TreePrefetchPays).
constexpr uint32_t kPrefetchWholePageUpTo = 1024;
inline void PrefetchSmallPage(const TTree& t, const uint8_t* frame) {
  const uint32_t ps = t.Header.PageSize;
  if (ps > kPrefetchWholePageUpTo || !TreePrefetchPays(t)) return;
  for (uint32_t o = 64; o < ps; o += 64) __builtin_prefetch(frame + o);
}

// Lets the path slot s work on `page` in the page's frame: taken (true)
// where the cache holds the page, or the frame is free for it and the page is
// read into it; not (false) where the cache has no frames or a path slot
// works on another page in that frame.
TreeCode TakeFrame(TTree& t, TTreeCacheSlot& s, uint16_t page, bool& taken) {
  taken = false;
  const int64_t f64 = FrameOf(t, page);
  if (f64 < 0) return 0;
  const size_t f = static_cast<size_t>(f64);
  TTreePageCache& c = t.PageCache;
  if (c.Pages[f] != page) {
    if (FramePinned(t, f)) return 0;
    if (TreeCode e = ClaimFrame(t, f)) return e;
    IoStatus read = ReadAt(t.File, PageOffset(t, page), t.Header.PageSize, FrameBytes(t, f), 0);
    if (!read.Ok()) return read.Code();
    c.Pages[f] = page;
  }
  uint8_t* frame = FrameBytes(t, f);
  PrefetchSmallPage(t, frame);
  if (Count(frame) > t.Header.MaxEntries) return kTreeDamaged;
  s.Page = page;
  s.InFrame = true;
  s.Frame = frame;
  taken = true;
  return 0;
}

// LoadPage's work where it cannot take the page's frame straight away.
[[gnu::noinline]] TreeCode LoadPageAnyWay(TTree& t, int level, uint16_t page) {
  if (page == 0 || page > t.Header.PageCount || level < 0 || level > kTreeLevels)
    return kTreeDamaged;
  TTreeCacheSlot& s = t.Cache[level];
  if (level > 0) {
    if (s.Page == page && (s.InFrame || s.Buffer != nullptr)) return 0;
    if (TreeCode e = LeaveSlot(t, s)) return e;
    t.CacheReleased = false;
    bool taken = false;
    if (TreeCode e = TakeFrame(t, s, page, taken)) return e;
    if (taken) return 0;
  }
  if (s.Buffer == nullptr) {
    if (TreeCode e = EnsureBuffer(t, s)) return e;
  }
  t.CacheReleased = false;
  s.Page = 0;
  s.Dirty = false;
  if (TreeCode e = ReadPage(t, page, s.Buffer)) return e;
  if (Count(s.Buffer) > t.Header.MaxEntries) return kTreeDamaged;
  s.Page = page;
  return 0;
}

// Loads page `page` into the slot of `level` (0 = scratch). A path slot
// works on the page in its frame where TakeFrame can, else reads it into its
// own buffer; the scratch slot always copies. A page number outside 1..page
// count, or a page claiming more than the maximum entries, is a damaged tree.
// The common case of a descent comes first, on a short way: a path slot
// that holds the page already, or takes it from the frame that holds it
// while the page it gives up needs no write (LeaveSlot would write
// nothing). It leaves the slot as the full way does; anything else (a
// write, a read, a damaged count) takes the full way, before anything
// changed. Kept out of line, so that the descents which find their pages in
// the slots carry none of its weight.
[[gnu::noinline]] TreeCode LoadPage(TTree& t, int level, uint16_t page) {
  if (level > 0 && level <= kTreeLevels && page != 0 && page <= t.Header.PageCount) {
    TTreeCacheSlot& s = t.Cache[level];
    if (s.Page == page && (s.InFrame || s.Buffer != nullptr)) return 0;
    TTreePageCache& c = t.PageCache;
    const size_t n = c.Pages.size();
    const size_t f = page & (n - 1);
    // A slot in a frame implies that the cache has frames: its page's
    // frame is s.Page & (n - 1).
    if (n != 0 && c.Pages[f] == page &&
        (s.InFrame ? t.HoldWrites || !BTrees::DoUpdate ||
                         c.Dirty[static_cast<size_t>(s.Page & (n - 1))] == 0
                   : !s.Dirty || s.Page == 0 || s.Buffer == nullptr)) {
      uint8_t* frame = FrameBytes(t, f);
      PrefetchSmallPage(t, frame);
      if (Count(frame) <= t.Header.MaxEntries) {
        t.CacheReleased = false;
        s.Page = page;
        s.Dirty = false;
        s.InFrame = true;
        s.Frame = frame;
        return 0;
      }
    }
  }
  return LoadPageAnyWay(t, level, page);
}

// Gives the slot of `level` page number `page` for writing. The scratch
// slot's buffer is written as that page at once; a path slot's page keeps
// its bytes under the new number (the caller composes the page there) and
// is dirty, while the page it held is written first (dirty or not, from an
// own buffer; from a frame when it changed and the tree writes through).
TreeCode AssignPage(TTree& t, int level, uint16_t page) {
  TTreeCacheSlot& s = t.Cache[level];
  if (level == 0) {
    if (s.Buffer == nullptr) {
      if (TreeCode e = EnsureBuffer(t, s)) return e;
    }
    t.CacheReleased = false;
    return WritePage(t, page, s.Buffer);
  }
  if (s.Page == page && (s.InFrame || s.Buffer != nullptr)) {
    MarkDirty(t, level);
    return 0;
  }
  if (s.InFrame) {
    TTreePageCache& c = t.PageCache;
    const size_t from = static_cast<size_t>(FrameOf(t, s.Page));
    if (!t.HoldWrites) {
      if (TreeCode e = WriteFrame(t, from)) return e;
    }
    s.InFrame = false;
    s.Page = 0;
    const size_t f = static_cast<size_t>(FrameOf(t, page));
    if (f != from && FramePinned(t, f)) {
      // The new number's frame is taken: the bytes move to an own buffer.
      if (TreeCode e = EnsureBuffer(t, s)) return e;
      std::memcpy(s.Buffer, FrameBytes(t, from), t.Header.PageSize);
    } else {
      if (c.Pages[f] != page) {
        if (TreeCode e = ClaimFrame(t, f)) return e;
      }
      if (f != from) std::memcpy(FrameBytes(t, f), FrameBytes(t, from), t.Header.PageSize);
      c.Pages[f] = page;
      SetFrameDirty(c, f, true);
      s.InFrame = true;
      s.Frame = FrameBytes(t, f);
      s.Page = page;
      return 0;
    }
  } else if (s.Buffer == nullptr) {
    if (TreeCode e = EnsureBuffer(t, s)) return e;
  } else if (s.Page != 0) {
    if (TreeCode e = WritePage(t, s.Page, s.Buffer)) return e;
  }
  t.CacheReleased = false;
  s.Page = page;
  s.Dirty = true;
  return 0;
}

// Writes len bytes at byte pos of page 0 where the file differs: compared
// with what the tree knows the file holds when it knows that range (known),
// else with the file itself. The range is known afterwards; a failed write
// forgets all of page 0.
TreeCode WritePageZero(TTree& t, uint16_t pos, uint16_t len, const uint8_t* buf, bool known) {
  uint8_t* stored = t.Stored.data() + pos;
  if (known && std::memcmp(stored, buf, len) == 0) return 0;
  IoStatus written = known ? WriteAt(t.File, pos, len, buf, 0) : WriteIfChanged(t.File, pos, len, buf);
  if (!written.Ok()) {
    t.HeaderKnown = false;
    t.DescriptionKnownFrom = kTreeMaxDescription;
    return written.Code();
  }
  std::memcpy(stored, buf, len);
  return 0;
}

TreeCode WriteHeader(TTree& t) {
  uint8_t buf[kTreeHeaderSize];
  EncodeHeader(t.Header, buf);
  if (TreeCode e = WritePageZero(t, 0, kTreeHeaderSize, buf, t.HeaderKnown)) return e;
  t.HeaderKnown = true;
  return 0;
}

// Writes description bytes offset..length-1 at 14 + offset, where they differ
// from the file, at most kTestNBytesMax bytes at a time.
TreeCode WriteDescription(TTree& t, const void* description, uint16_t length, uint16_t offset) {
  const uint8_t* d = static_cast<const uint8_t*>(description);
  const bool known = offset >= t.DescriptionKnownFrom;
  for (uint32_t pos = offset; pos < length;) {
    uint32_t chunk = length - pos;
    if (chunk > kTestNBytesMax) chunk = kTestNBytesMax;
    if (TreeCode e = WritePageZero(t, static_cast<uint16_t>(kTreeHeaderSize + pos),
                                   static_cast<uint16_t>(chunk), d + pos, known))
      return e;
    pos += chunk;
  }
  if (offset < t.DescriptionKnownFrom) t.DescriptionKnownFrom = offset;
  return 0;
}

// The header, then (when it was written) the description from `offset` on.
TreeCode WriteHeaderAndDescription(TTree& t, const void* description, uint16_t length,
                                   uint16_t offset) {
  if (TreeCode e = WriteHeader(t)) return e;
  return WriteDescription(t, description, length, offset);
}

// ---------------------------------------------------------------------------
// Searching.

// pos := the position of the last entry of the page not greater than key (0:
// the leftmost child); `found` tells whether that entry equals key. A search
// that does not converge (an inconsistent comparison) is a damaged tree.
// With lastFirst the last entry is tried first: a key after it (an append in
// key order) costs one comparison instead of the binary search, which would
// compare that last entry as well and end at the same place.
// The binary search of SearchPage with the tree's Compare, for the trees
// whose owner's SearchKeys does not take the page. Kept out of SearchPage,
// so that the search of every descent carries none of its weight.
[[gnu::noinline]] TKeySearch SearchByCompare(TTree& t, uint8_t* page, uint32_t n,
                                             const void* key) {
  auto entryBefore = [&](uint32_t i) {
    return t.Compare(EntryKey(Entry(t, page, i)), key, t.Description, t.UserData);
  };
  auto keyBefore = [&](uint32_t i) {
    return t.Compare(key, EntryKey(Entry(t, page, i)), t.Description, t.UserData);
  };
  return SearchSortedKeys(n, entryBefore, keyBefore);
}

TreeCode SearchPage(TTree& t, uint8_t* page, const void* key, uint16_t& pos, bool& found,
                    bool lastFirst = false) {
  found = false;
  pos = 0;
  const uint32_t n = Count(page);
  if (n == 0) return 0;
  if (lastFirst && t.Compare(EntryKey(Entry(t, page, n)), key, t.Description, t.UserData)) {
    pos = static_cast<uint16_t>(n);
    return 0;
  }
  TKeySearch r;
  if (t.SearchKeys == nullptr ||
      !t.SearchKeys(EntryKey(Entry(t, page, 1)), t.Header.EntrySize, n, key, t.Description,
                    t.UserData, r))
    r = SearchByCompare(t, page, n, key);
  pos = r.Pos;
  found = r.Found;
  return r.Error;
}

TreeResult Failure(TreeCode e) { return TreeResult{kTreeFailed, e}; }
constexpr TreeResult kDone{kTreeDone, 0};
constexpr TreeResult kNoKey{kTreeNoKey, 0};

// True when the path slots still hold the path to key at the leaf position
// `at`, so that a descent towards key would load the same pages and stop at
// the same places: the tree has not changed since the position was taken,
// the entry there is key, slot 1 holds the root and each slot's page has the
// next slot's page as its child at the slot's path position. Keys are unique
// and a page has one place in the tree, so that chain is key's search path.
// Then PathPos and FoundLevel are set as Descend would leave them.
[[gnu::always_inline]] inline bool PathStillHolds(TTree& t, const void* key,
                                                  const TTreePosition& at) {
  const int height = t.Header.Height;
  if (at.Tree != &t || at.Changes != t.Changes || at.Page == 0 || height < 1) return false;
  if (t.Cache[1].Page != 1 || t.Cache[height].Page != at.Page) return false;
  // One pass from the root: each slot holds its page (checked before the
  // page is read), whose child at the path position is the next slot's page.
  for (int level = 1;; ++level) {
    const TTreeCacheSlot& s = t.Cache[level];
    if (s.Page == 0 || (!s.InFrame && s.Buffer == nullptr)) return false;
    uint8_t* page = SlotPage(t, level);
    if (level == height) {
      if (at.Entry < 1 || at.Entry > Count(page) ||
          !SameKey(t, EntryKey(Entry(t, page, at.Entry)), key))
        return false;
      break;
    }
    const uint16_t pos = t.PathPos[level];
    if (pos > Count(page) || ChildAt(t, page, pos) != t.Cache[level + 1].Page) return false;
  }
  t.PathPos[height] = at.Entry;
  t.FoundLevel = static_cast<uint16_t>(height);
  return true;
}

// Puts page into path slot level, unless the slot holds it in its frame
// already (the root, and the upper levels of nearby keys), which needs no
// load.
TreeCode LoadPathPage(TTree& t, int level, uint16_t page) {
  const TTreeCacheSlot& s = t.Cache[level];
  if (s.InFrame && s.Page == page && page <= t.Header.PageCount) return 0;
  return LoadPage(t, level, page);
}

// Descends from the root towards key. kTreeDone: found at t.FoundLevel,
// position t.PathPos[level]; kTreeNoKey: not found, FoundLevel = height and
// the leaf position after which key belongs. Slots 1..level hold the path.
// lastFirst: each page's last entry is tried first (SearchPage).
TreeResult Descend(TTree& t, const void* key, bool lastFirst = false) {
  GrowPageCache(t);
  uint16_t page = 1;
  t.FoundLevel = 0;
  const int height = t.Header.Height;
  for (int level = 1; level <= height; ++level) {
    if (TreeCode e = LoadPathPage(t, level, page)) return Failure(e);
    uint8_t* p = SlotPage(t, level);
    bool found = false;
    uint16_t r = 0;
    if (TreeCode e = SearchPage(t, p, key, r, found, lastFirst)) return Failure(e);
    t.PathPos[level] = r;
    t.FoundLevel = static_cast<uint16_t>(level);
    if (found) return kDone;
    if (level == height) break;
    page = ChildAt(t, p, r);
  }
  return kNoKey;
}

// First (or last) key of the subtree whose root is `page` at `level`.
TreeResult EdgeKey(TTree& t, uint16_t page, int level, void* key, bool last) {
  GrowPageCache(t);
  for (;;) {
    if (TreeCode e = LoadPage(t, level, page)) return Failure(e);
    uint8_t* p = SlotPage(t, level);
    uint16_t n = Count(p);
    if (level >= t.Header.Height) {
      if (n == 0) return kNoKey;
      std::memcpy(key, EntryKey(Entry(t, p, last ? n : 1)), t.Header.KeyLength);
      return kDone;
    }
    page = last ? ChildAt(t, p, n) : Leftmost(p);
    ++level;
  }
}

TreeCode AllocateWorkEntries(TTree& t) {
  uint16_t es = t.Header.EntrySize;
  void* a = NewBlock(es);
  void* b = NewBlock(es);
  void* c = NewBlock(es);
  if (a == nullptr || b == nullptr || c == nullptr) {
    if (a != nullptr) DeAllocate(a, es);
    if (b != nullptr) DeAllocate(b, es);
    if (c != nullptr) DeAllocate(c, es);
    HeapError = true;
    return kTreeNoMemory;
  }
  std::memset(a, 0, es);
  std::memset(b, 0, es);
  std::memset(c, 0, es);
  t.InsertEntry = static_cast<uint8_t*>(a);
  t.SeparatorEntry = static_cast<uint8_t*>(b);
  t.ProbeEntry = static_cast<uint8_t*>(c);
  return 0;
}

void AddToOpenList(TTree* t) {
  t->NextOpen = OpenTrees;
  OpenTrees = t;
}

void RemoveFromOpenList(TTree* t) {
  for (TTree** p = &OpenTrees; *p != nullptr; p = &(*p)->NextOpen) {
    if (*p == t) {
      *p = t->NextOpen;
      break;
    }
  }
  t->NextOpen = nullptr;
}

// Reads header (and, with offset 0, the whole description) from the file.
TreeCode ReadHeaderAndDescription(TTree& t, void* description, uint16_t length,
                                  uint16_t offset) {
  Check(length <= kTreeMaxDescription, "BTrees: description too long");
  uint8_t buf[kTreeHeaderSize + kTreeMaxDescription];
  t.HeaderKnown = false;
  t.DescriptionKnownFrom = kTreeMaxDescription;
  uint16_t first = offset == 0 ? static_cast<uint16_t>(kTreeHeaderSize + length) : kTreeHeaderSize;
  if (IoStatus read = ReadAt(t.File, 0, first, buf, 0); !read.Ok()) return read.Code();
  TTreeHeader h = DecodeHeader(buf);
  if (!HeaderConsistent(h, length)) return kTreeDamaged;
  uint8_t* d = static_cast<uint8_t*>(description);
  std::memcpy(t.Stored.data(), buf, kTreeHeaderSize);
  t.HeaderKnown = true;
  if (offset == 0) {
    if (length > 0) std::memcpy(d, buf + kTreeHeaderSize, length);
    std::memcpy(t.Stored.data() + kTreeHeaderSize, buf + kTreeHeaderSize, length);
    t.DescriptionKnownFrom = 0;
  } else if (offset < length) {
    IoStatus read = ReadAt(t.File, kTreeHeaderSize + offset,
                           static_cast<uint16_t>(length - offset), buf + kTreeHeaderSize, 0);
    if (!read.Ok()) return read.Code();
    std::memcpy(d + offset, buf + kTreeHeaderSize, length - offset);
    std::memcpy(t.Stored.data() + kTreeHeaderSize + offset, buf + kTreeHeaderSize,
                length - offset);
    t.DescriptionKnownFrom = offset;
  }
  t.Header = h;
  return 0;
}

// Closes the file of a tree that is given up after a failure and frees it.
void Discard(TTree* t) {
  (void)CloseFile(t->File);
  delete t;
}

}  // namespace

// ---------------------------------------------------------------------------

TTree::~TTree() {
  for (TTreeCacheSlot& s : Cache) {
    void* p = s.Buffer;
    if (p != nullptr) ::operator delete(p);
    s.Buffer = nullptr;
  }
  for (uint8_t** e : {&InsertEntry, &SeparatorEntry, &ProbeEntry}) {
    if (*e != nullptr) ::operator delete(*e);
    *e = nullptr;
  }
}

void Allocate(void*& p, uint16_t size) {
  p = NewBlock(size);
  if (p == nullptr) TreeError = kTreeNoMemory;
}

void DeAllocate(void*& p, uint16_t /*size*/) {
  if (p != nullptr) ::operator delete(p);
  HeapError = false;
  p = nullptr;
}

// ---------------------------------------------------------------------------
// Creating, opening and closing, with explicit results.

int16_t TreeCreate(TTree*& T, const std::string& name, int32_t pageSize, int32_t keyLength,
                   TTreeCompare compare, void* userData, void* description,
                   uint16_t descriptionLength, uint8_t mode) {
  Check(descriptionLength <= kTreeMaxDescription, "BTrees: description too long");
  T = nullptr;
  if (pageSize <= 0 || pageSize > 65535 || keyLength < 1 || keyLength > 65533 ||
      MinEntriesFor(static_cast<uint32_t>(pageSize), static_cast<uint32_t>(keyLength) + 2) == 0 ||
      pageSize < kTreeHeaderSize + descriptionLength) {
    return kTreePageTooSmall;
  }
  TTree* t = new (std::nothrow) TTree;
  if (t == nullptr) {
    HeapError = true;
    return kTreeNoMemory;
  }
  TTreeHeader& h = t->Header;
  h.PageSize = static_cast<uint16_t>(pageSize);
  h.KeyLength = static_cast<uint16_t>(keyLength);
  h.EntrySize = static_cast<uint16_t>(keyLength + 2);
  h.Height = 0;
  h.PageCount = 0;
  h.MinEntries = static_cast<uint16_t>(MinEntriesFor(h.PageSize, h.EntrySize));
  if (IoStatus created = CreateTruncated(t->File, name, mode, kTableFileRights); !created.Ok()) {
    delete t;
    return created.Code();
  }
  h.MaxEntries = static_cast<uint16_t>(2 * h.MinEntries);
  t->Compare = compare;
  t->UserData = userData;
  if (AllocateWorkEntries(*t) != 0) {
    Discard(t);
    return kTreeNoMemory;
  }
  const TreeCode written = WriteHeaderAndDescription(*t, description, descriptionLength, 0);
  t->CacheReleased = true;
  t->Description = description;
  t->DescriptionLength = descriptionLength;
  AddToOpenList(t);
  T = t;
  return written;
}

int16_t TreeOpen(TTree*& T, const std::string& name, TTreeCompare compare, void* userData,
                 void* description, uint16_t descriptionLength, uint8_t mode) {
  Check(descriptionLength <= kTreeMaxDescription, "BTrees: description too long");
  T = nullptr;
  TTree* t = new (std::nothrow) TTree;
  if (t == nullptr) {
    HeapError = true;
    return kTreeNoMemory;
  }
  if (IoStatus opened = OpenExisting(t->File, name, mode); !opened.Ok()) {
    delete t;
    return opened.Code();
  }
  if (TreeCode e = ReadHeaderAndDescription(*t, description, descriptionLength, 0)) {
    Discard(t);
    return e;
  }
  if (t->Header.PageCount != 0) {
    int64_t need = (static_cast<int64_t>(t->Header.PageCount) + 1) * t->Header.PageSize;
    int64_t size = 0;
    // A size that cannot be had is the device's failure; a file shorter
    // than its pages is damage.
    if (!SizeOfFile(t->File, size).Ok()) {
      Discard(t);
      return kIoReadError;
    }
    if (size < need) {
      Discard(t);
      return kTreeDamaged;
    }
  }
  if (AllocateWorkEntries(*t) != 0) {
    Discard(t);
    return kTreeNoMemory;
  }
  t->Compare = compare;
  t->UserData = userData;
  t->Description = description;
  t->DescriptionLength = descriptionLength;
  t->CacheReleased = true;
  AddToOpenList(t);
  T = t;
  return 0;
}

int16_t TreeReload(TTree& t, void* description, uint16_t descriptionLength, uint16_t offset) {
  ++t.Changes;
  ForgetPath(t);
  const auto pageSize = t.Header.PageSize;
  if (TreeCode e = EmptyPageCache(t)) return e;
  (void)FlushCache(t);  // nothing is dirty: only frees the buffers
  const int16_t e = ReadHeaderAndDescription(t, description, descriptionLength, offset);
  // Frames of another page size are of no use.
  if (t.Header.PageSize != pageSize) (void)DropPageCache(t);
  return e;
}

int16_t TreeFlush(TTree& t, const void* description, uint16_t descriptionLength,
                  uint16_t offset) {
  Check(descriptionLength <= kTreeMaxDescription, "BTrees: description too long");
  const TreeCode pageError = FlushCache(t);
  const TreeCode headerError = WriteHeaderAndDescription(t, description, descriptionLength, offset);
  return static_cast<int16_t>(pageError | headerError);
}

int16_t TreeClose(TTree*& T, const void* description, uint16_t descriptionLength, bool flush) {
  if (T == nullptr) return 0;
  TTree* t = T;
  TreeCode err = 0;
  if (flush) {
    err = TreeFlush(*t, description, descriptionLength, 0);
    if (err == 0) {
      err = TruncateFile(t->File,
                         (static_cast<int64_t>(t->Header.PageCount) + 1) * t->Header.PageSize)
                .Code();
    }
  } else {
    err = FlushCache(*t);
  }
  RemoveFromOpenList(t);
  Discard(t);
  T = nullptr;
  return err;
}

int16_t TreeClear(TTree& t) {
  ++t.Changes;
  if (TreeCode e = FlushCache(t)) return e;
  (void)DropPageCache(t);  // holds nothing after the flush
  t.Header.PageCount = 0;
  t.Header.Height = 0;
  return WriteHeader(t);
}

namespace {

// The key source of TreeLoadSorted: count keys back to back in memory.
struct TKeyArray {
  const uint8_t* Next;
  size_t KeyLength;
};

int16_t NextFromArray(void* context, const uint8_t*& key) {
  TKeyArray& a = *static_cast<TKeyArray*>(context);
  key = a.Next;
  a.Next += a.KeyLength;
  return 0;
}

}  // namespace

int16_t TreeLoadSorted(TTree& t, const uint8_t* keys, size_t count) {
  TKeyArray source{keys, t.Header.KeyLength};
  return TreeLoadFrom(t, count, NextFromArray, &source);
}

int16_t TreeLoadFrom(TTree& t, size_t count, TTreeKeySource next, void* context) {
  const TTreeHeader h = t.Header;
  Check(h.Height == 0, "BTrees: loading into a tree that holds keys");
  const size_t kl = h.KeyLength, es = h.EntrySize;
  if (count == 0) return 0;
  // Pages per level, leaves first: a level of x items (keys, or the
  // separators coming up from below) gets p pages holding x - (p - 1)
  // entries between them, the other p - 1 items going up as separators; p
  // is the least count whose pages hold at most the maximum each, so that
  // below the root every page holds at least the minimum.
  std::vector<size_t> pagesAt;
  size_t total = 0;
  for (size_t items = count;;) {
    const size_t p = (items + 1 + h.MaxEntries) / (h.MaxEntries + 1u);
    pagesAt.push_back(p);
    total += p;
    if (p == 1) break;
    items = p - 1;
  }
  if (pagesAt.size() > static_cast<size_t>(kTreeLevels) || total > kTreeMaxPages)
    return kTreeIndexFull;
  if (TreeCode e = FlushCache(t)) return e;
  DropPageCache(t);

  // Pages below the root get the numbers 2, 3, ... in the order they are
  // made, so they are written in runs of adjacent pages; the root (page 1)
  // comes last, and the header after it: a load cut off before its end
  // leaves the empty tree that the header still describes.
  const size_t ps = h.PageSize;
  const size_t perRun = std::max<size_t>(1, 65535 / ps);
  std::vector<uint8_t> run;
  uint16_t runFirst = 2;
  auto writeRun = [&]() -> TreeCode {
    if (run.empty()) return 0;
    IoStatus w = WriteAt(t.File, PageOffset(t, runFirst), static_cast<uint16_t>(run.size()),
                         run.data(), 0);
    runFirst = static_cast<uint16_t>(runFirst + run.size() / ps);
    run.clear();
    return w.Ok() ? 0 : w.Code();
  };
  // The items of the level being paged: the keys themselves for the leaves
  // (no subtrees), taken from the source in order, then the entries that
  // came up as separators.
  std::vector<uint8_t> items;
  auto copyItems = [&](size_t level, uint8_t* to, size_t from, size_t n) -> TreeCode {
    if (level > 0) {
      std::memcpy(to, items.data() + from * es, n * es);
      return 0;
    }
    for (size_t k = 0; k < n; ++k, to += es) {
      const uint8_t* key = nullptr;
      if (TreeCode e = next(context, key)) return e;
      SetEntryChild(to, 0);
      std::memcpy(EntryKey(to), key, kl);
    }
    return 0;
  };
  std::vector<uint8_t> root(ps, 0);
  uint16_t nextPage = 2;
  uint16_t firstLeftmost = 0;
  for (size_t level = 0; level < pagesAt.size(); ++level) {
    const size_t p = pagesAt[level];
    const size_t n = level == 0 ? count : items.size() / es;
    const size_t entries = n - (p - 1);
    const bool isRoot = p == 1;
    const uint16_t firstPage = isRoot ? 1 : nextPage;
    std::vector<uint8_t> up;
    up.reserve((p - 1) * es);
    uint16_t leftmost = firstLeftmost;
    size_t done = 0;
    for (size_t j = 0; j < p; ++j) {
      const size_t k = entries / p + (j < entries % p ? 1 : 0);
      uint8_t* page = root.data();
      if (!isRoot) {
        if (run.size() / ps == perRun)
          if (TreeCode e = writeRun()) return e;
        run.resize(run.size() + ps, 0);
        page = run.data() + run.size() - ps;
        ++nextPage;
      }
      SetLeftmost(page, leftmost);
      SetCount(page, static_cast<uint16_t>(k));
      if (TreeCode e = copyItems(level, page + 4, done, k)) return e;
      done += k;
      if (j + 1 < p) {
        // The separator: the next page starts with its subtree, and it goes
        // up with the next page as the subtree of greater keys.
        up.resize(up.size() + es);
        uint8_t* sep = up.data() + up.size() - es;
        if (TreeCode e = copyItems(level, sep, done, 1)) return e;
        leftmost = EntryChild(sep);
        SetEntryChild(sep, nextPage);
        ++done;
      }
    }
    if (TreeCode e = writeRun()) return e;
    items.swap(up);
    firstLeftmost = firstPage;
  }
  if (TreeCode e = WritePage(t, 1, root.data())) return e;
  t.Header.Height = static_cast<uint16_t>(pagesAt.size());
  t.Header.PageCount = static_cast<uint16_t>(total);
  if (TreeCode e = WriteHeader(t)) {
    t.Header = h;
    return e;
  }
  return 0;
}

int16_t TreeHoldWrites(TTree& t, bool hold) {
  if (!hold && t.HoldWrites) {
    t.HoldWrites = false;
    TreeCode e = WriteDirtyPath(t);
    if (e == 0) e = WriteHeldPages(t);
    if (e != 0) {
      t.HoldWrites = true;
      return e;
    }
    // A cache grown past its everyday size while holding is given up.
    if (t.PageCache.Pages.size() * t.Header.PageSize > kTreePageCacheBytes) {
      UnpinFrames(t);
      t.PageCache = TTreePageCache{};
    }
  }
  t.HoldWrites = hold;
  return 0;
}

int16_t TreeDropHeld(TTree& t, void* description, uint16_t descriptionLength, uint16_t offset) {
  ++t.Changes;
  t.HoldWrites = false;
  ForgetPath(t);
  t.PageCache = TTreePageCache{};
  return ReadHeaderAndDescription(t, description, descriptionLength, offset);
}

// ---------------------------------------------------------------------------
// The engine's routines: each stores its operation's outcome in TreeError.

void NewTree(TTree*& T, const std::string& name, int32_t pageSize, int32_t keyLength,
             TTreeCompare compare, void* userData, void* description,
             uint16_t descriptionLength, uint8_t mode) {
  TreeError = TreeCreate(T, name, pageSize, keyLength, compare, userData, description,
                         descriptionLength, mode);
}

void OpenTree(TTree*& T, const std::string& name, TTreeCompare compare, void* userData,
              void* description, uint16_t descriptionLength, uint8_t mode) {
  TreeError = TreeOpen(T, name, compare, userData, description, descriptionLength, mode);
}

void UpdateTree(TTree* T, void* description, uint16_t descriptionLength, uint16_t offset) {
  if (T == nullptr) return;
  TreeError = TreeReload(*T, description, descriptionLength, offset);
}

void FlushTree(TTree* T, const void* description, uint16_t descriptionLength, uint16_t offset) {
  if (T == nullptr) return;
  TreeError = TreeFlush(*T, description, descriptionLength, offset);
}

void CloseTree(TTree*& T, const void* description, uint16_t descriptionLength, bool flush) {
  if (T == nullptr) return;
  TreeError = TreeClose(T, description, descriptionLength, flush);
}

void ClearTree(TTree* T) {
  if (T == nullptr) return;
  TreeError = TreeClear(*T);
}

// ---------------------------------------------------------------------------
// Insertion.

namespace {

// After a failed insertion or deletion the path slots may hold changes that
// never reached the file, and the header numbers of pages that were not
// written: a later operation would find them in the slots and write them
// after all. The slots are given up and the header read again, so the tree
// is what the file holds. Only while BTrees::DoUpdate is on: an index build
// keeps its pages in the slots until the flush, and fails as a whole.
TreeResult ForgetUnwrittenOnFailure(TTree& t, TreeResult result) {
  if (result.Status != kTreeFailed || !BTrees::DoUpdate || t.HoldWrites) return result;
  ForgetPath(t);
  // The failure reported is the operation's, not this reading's.
  (void)ReadHeaderAndDescription(t, t.Description, t.DescriptionLength, t.DescriptionLength);
  return result;
}

TreeResult InsertInto(TTree& t, const void* key) {
  TTreeHeader& h = t.Header;
  if (TreeCode e = EnsureBuffer(t, t.Cache[0])) return Failure(e);
  const uint16_t oldHeight = h.Height;
  const uint16_t oldCount = h.PageCount;
  const uint16_t es = h.EntrySize;
  uint8_t* entry = t.InsertEntry;
  SetEntryChild(entry, 0);
  CopyKey(t, EntryKey(entry), key);

  if (h.Height == 0) {
    if (h.PageCount >= kTreeMaxPages) return Failure(kTreeIndexFull);
    uint8_t* scratch = SlotPage(t, 0);
    SetLeftmost(scratch, 0);
    SetCount(scratch, 0);
    AppendEntry(t, scratch, entry);
    h.Height = 1;
    h.PageCount = 1;
    if (TreeCode e = AssignPage(t, 0, 1)) {
      h.Height = oldHeight;
      h.PageCount = oldCount;
      return Failure(e);
    }
  } else {
    // After a key that went behind every other, the next one most likely
    // does too (keys inserted in their order): each page's last entry first.
    TreeResult st = Descend(t, key, t.LastInsertAtEnd);
    if (st.Status == kTreeDone) return kNoKey;
    if (st.Status == kTreeFailed) return st;
    t.LastInsertAtEnd = true;
    for (int l = 1; l <= h.Height && t.LastInsertAtEnd; ++l)
      t.LastInsertAtEnd = t.PathPos[l] == Count(SlotPage(t, l));

    // Every full page from the leaf up splits, and a full root adds a new
    // root: refuse before changing anything when the page numbers would run
    // out.
    uint32_t needed = 0;
    int lv = h.Height;
    while (lv >= 1 && Count(SlotPage(t, lv)) >= h.MaxEntries) {
      ++needed;
      --lv;
    }
    if (lv == 0) ++needed;
    if (static_cast<uint32_t>(h.PageCount) + needed > kTreeMaxPages)
      return Failure(kTreeIndexFull);
    if (needed > 0 && lv == 0 && h.Height >= kTreeLevels)
      return Failure(kTreeDamaged);  // a 21st level cannot be cached

    int level = h.Height;
    uint32_t r = t.PathPos[level];
    const uint32_t n = h.MinEntries;
    for (;;) {
      MarkDirty(t, level);
      uint8_t* page = SlotPage(t, level);
      uint32_t count = Count(page);
      if (count < h.MaxEntries) {
        OpenGap(t, page, r + 1);
        std::memcpy(Entry(t, page, r + 1), entry, es);
        SetCount(page, static_cast<uint16_t>(count + 1));
        break;
      }
      // Split the full page (2n entries); the scratch page becomes the new
      // right page and one item moves up.
      uint8_t* right = SlotPage(t, 0);
      uint8_t* up = t.SeparatorEntry;
      SetCount(right, 0);
      if (r > n) {
        uint32_t rr = r - n;
        std::memcpy(up, Entry(t, page, n + 1), es);
        for (uint32_t i = n + 2; i <= n + rr; ++i) AppendEntry(t, right, Entry(t, page, i));
        AppendEntry(t, right, entry);
        for (uint32_t i = n + rr + 1; i <= 2 * n; ++i) AppendEntry(t, right, Entry(t, page, i));
      } else if (r == n) {
        std::memcpy(up, entry, es);
        for (uint32_t i = n + 1; i <= 2 * n; ++i) AppendEntry(t, right, Entry(t, page, i));
      } else {
        std::memcpy(up, Entry(t, page, n), es);
        for (uint32_t i = n + 1; i <= 2 * n; ++i) AppendEntry(t, right, Entry(t, page, i));
        SetCount(page, static_cast<uint16_t>(n - 1));
        OpenGap(t, page, r + 1);
        std::memcpy(Entry(t, page, r + 1), entry, es);
      }
      SetCount(page, static_cast<uint16_t>(n));
      SetLeftmost(right, EntryChild(up));
      h.PageCount = static_cast<uint16_t>(h.PageCount + 1);
      SetEntryChild(up, h.PageCount);
      if (TreeCode e = AssignPage(t, 0, h.PageCount)) return Failure(e);
      std::memcpy(entry, up, es);

      if (level == 1) {
        // The root split: its left half moves to a new page, and page 1
        // becomes the new root over both halves.
        h.Height = static_cast<uint16_t>(h.Height + 1);
        h.PageCount = static_cast<uint16_t>(h.PageCount + 1);
        uint16_t leftPage = h.PageCount;
        if (TreeCode e = AssignPage(t, 1, leftPage)) return Failure(e);
        uint8_t* root = SlotPage(t, 0);
        SetLeftmost(root, leftPage);
        SetCount(root, 0);
        AppendEntry(t, root, entry);
        if (TreeCode e = AssignPage(t, 0, 1)) return Failure(e);
        break;
      }
      --level;
      bool found = false;
      uint16_t pos = 0;
      if (TreeCode e = SearchPage(t, SlotPage(t, level), EntryKey(entry), pos, found))
        return Failure(e);
      r = pos;
    }
  }
  if (TreeCode e = WriteBackPath(t)) return Failure(e);
  if (BTrees::DoUpdate && !t.HoldWrites && (h.Height != oldHeight || h.PageCount != oldCount)) {
    if (TreeCode e = WriteHeader(t)) return Failure(e);
  }
  return kDone;
}

// ---------------------------------------------------------------------------
// Deletion.

// Loads the neighbour `page` that a deletion's balancing reads and may
// change. Where the page cache holds it, the balancing works on it in its
// frame (nb := the frame's bytes, inFrame true), which nothing takes before
// the balancing step ends: it loads no other page in between. Else it is
// read into the scratch slot (nb := the scratch page), as LoadPage does.
TreeCode LoadNeighbour(TTree& t, uint16_t page, uint8_t*& nb, bool& inFrame) {
  inFrame = false;
  const int64_t f = page == 0 || page > t.Header.PageCount ? -1 : FrameOf(t, page);
  if (f >= 0 && t.PageCache.Pages[static_cast<size_t>(f)] == page) {
    uint8_t* frame = FrameBytes(t, static_cast<size_t>(f));
    if (Count(frame) > t.Header.MaxEntries) return kTreeDamaged;
    t.CacheReleased = false;
    nb = frame;
    inFrame = true;
    return 0;
  }
  if (TreeCode e = LoadPage(t, 0, page)) return e;
  nb = SlotPage(t, 0);
  return 0;
}

// The scratch page ends a balancing step holding the neighbour's bytes as
// the step left them, wherever the step worked on it: a later split or new
// root is composed over those bytes, and the bytes after its entries go to
// the file as they are.
void NeighbourToScratch(TTree& t, const uint8_t* nb, bool inFrame) {
  if (inFrame) std::memcpy(SlotPage(t, 0), nb, t.Header.PageSize);
}

// Stores the neighbour that LoadNeighbour loaded and the balancing changed,
// as AssignPage of the scratch slot does: while the tree holds its writes
// the frame is marked newer than the file; else it is written at once, and
// forgotten when that write fails (the file keeps the old page).
TreeCode StoreNeighbour(TTree& t, uint16_t page, const uint8_t* nb, bool inFrame) {
  if (!inFrame) return AssignPage(t, 0, page);
  NeighbourToScratch(t, nb, inFrame);
  const size_t f = static_cast<size_t>(FrameOf(t, page));
  SetFrameDirty(t.PageCache, f, true);
  if (t.HoldWrites) return 0;
  if (TreeCode e = WriteFrame(t, f)) {
    ForgetPage(t, page);
    return e;
  }
  return 0;
}

// The root lost its last entry in a merge: its only child becomes page 1.
TreeCode CollapseRoot(TTree& t) {
  uint16_t child = Leftmost(SlotPage(t, 1));
  if (TreeCode e = FlushCache(t)) return e;
  if (TreeCode e = LoadPage(t, 1, child)) return e;
  if (TreeCode e = AssignPage(t, 1, 1)) return e;
  t.Header.Height = static_cast<uint16_t>(t.Header.Height - 1);
  return WriteHeader(t);
}

// walked: `at` was just taken by TreeTwinPosition, whose walk left the path
// slots, PathPos and FoundLevel as PathStillHolds would find and set them.
TreeResult DeleteFrom(TTree& t, const void* key, const TTreePosition& at, bool walked) {
  TTreeHeader& h = t.Header;
  if (TreeCode e = EnsureBuffer(t, t.Cache[0])) return Failure(e);
  if (h.Height == 0) return kNoKey;
  TreeResult st = walked || PathStillHolds(t, key, at) ? kDone : Descend(t, key);
  if (st.Status != kTreeDone) return st;
  const uint16_t es = h.EntrySize;
  const uint16_t kl = h.KeyLength;
  int level = t.FoundLevel;
  uint32_t r = t.PathPos[level];
  MarkDirty(t, level);
  uint8_t* kept = t.ProbeEntry;  // its key guides the searches below
  // A deletion from a leaf keeps the search path of its key in the path
  // slots: each page above holds kept in the subtree at its path position
  // (after a merge too: kept becomes the separator taken out of the level
  // below), so that position is where searching that page for kept ends.
  // Below an inner entry the path went to leftmost children instead.
  const bool pathOfKept = level == h.Height;

  if (level < h.Height) {
    // An inner entry takes the smallest key of its right subtree, which is
    // then deleted from its leaf.
    uint8_t* inner = Entry(t, SlotPage(t, level), r);
    uint16_t page = EntryChild(inner);
    for (int lv = level + 1;; ++lv) {
      if (TreeCode e = LoadPage(t, lv, page)) return Failure(e);
      if (lv == h.Height) break;
      page = Leftmost(SlotPage(t, lv));
    }
    uint8_t* leaf = SlotPage(t, h.Height);
    if (Count(leaf) == 0) return Failure(kTreeDamaged);
    // Re-take the inner entry: loading the leaf never touches slot `level`.
    inner = Entry(t, SlotPage(t, level), r);
    std::memcpy(EntryKey(inner), EntryKey(Entry(t, leaf, 1)), kl);
    std::memcpy(kept, inner, es);
    level = h.Height;
    r = 1;
    MarkDirty(t, level);
  }
  // From a leaf the path slots' positions guide the balancing, and kept's
  // key is not searched for: it is copied only for the inner entry's case.
  RemoveEntry(t, SlotPage(t, level), r);

  while (level > 1 && Count(SlotPage(t, level)) < h.MinEntries) {
    uint8_t* parent = SlotPage(t, level - 1);
    uint16_t pos = t.PathPos[level - 1];
    if (!pathOfKept) {
      bool found = false;
      if (TreeCode e = SearchPage(t, parent, EntryKey(kept), pos, found)) return Failure(e);
    }
    uint32_t s = pos;
    bool left = s > 0;
    uint16_t nbPage;
    if (left) {
      nbPage = s == 1 ? Leftmost(parent) : EntryChild(Entry(t, parent, s - 1));
    } else {
      s = 1;
      if (Count(parent) == 0) return Failure(kTreeDamaged);
      nbPage = EntryChild(Entry(t, parent, 1));
    }
    uint8_t* nb = nullptr;
    bool nbInFrame = false;
    if (TreeCode e = LoadNeighbour(t, nbPage, nb, nbInFrame)) return Failure(e);
    // Marked before they change: a failure below forgets them.
    MarkDirty(t, level);
    MarkDirty(t, level - 1);
    uint8_t* page = SlotPage(t, level);
    uint8_t* sep = t.SeparatorEntry;
    std::memcpy(sep, Entry(t, parent, s), es);
    uint32_t pc = Count(page), nc = Count(nb);

    if (pc + nc < h.MaxEntries) {
      // Merge the two pages and the separator into one.
      if (!left) {
        SetEntryChild(sep, Leftmost(nb));
        AppendEntry(t, page, sep);
        AppendEntries(t, page, Entry(t, nb, 1), nc);
        std::memcpy(kept, sep, es);
        NeighbourToScratch(t, nb, nbInFrame);
      } else {
        SetEntryChild(sep, Leftmost(page));
        AppendEntry(t, nb, sep);
        AppendEntries(t, nb, Entry(t, page, 1), pc);
        if (TreeCode e = StoreNeighbour(t, nbPage, nb, nbInFrame)) return Failure(e);
      }
      RemoveEntry(t, parent, s);
      MarkDirty(t, level);
      MarkDirty(t, level - 1);
      --level;
      if (level == 1 && Count(SlotPage(t, 1)) == 0) {
        if (TreeCode e = CollapseRoot(t)) return Failure(e);
        break;
      }
      continue;
    }

    // Move one entry through the parent.
    if (!left) {
      uint8_t* first = Entry(t, nb, 1);
      uint16_t firstChild = EntryChild(first);
      uint8_t* pe = Entry(t, parent, s);
      SetEntryChild(pe, EntryChild(sep));
      std::memcpy(EntryKey(pe), EntryKey(first), kl);
      SetEntryChild(sep, Leftmost(nb));
      AppendEntry(t, page, sep);
      SetLeftmost(nb, firstChild);
      RemoveEntry(t, nb, 1);
    } else {
      uint8_t* last = Entry(t, nb, nc);
      uint16_t lastChild = EntryChild(last);
      uint8_t* pe = Entry(t, parent, s);
      SetEntryChild(pe, EntryChild(sep));
      std::memcpy(EntryKey(pe), EntryKey(last), kl);
      SetEntryChild(sep, Leftmost(page));
      OpenGap(t, page, 1);
      std::memcpy(Entry(t, page, 1), sep, es);
      SetCount(page, static_cast<uint16_t>(pc + 1));
      SetLeftmost(page, lastChild);
      SetCount(nb, static_cast<uint16_t>(nc - 1));
    }
    if (TreeCode e = StoreNeighbour(t, nbPage, nb, nbInFrame)) return Failure(e);
    MarkDirty(t, level);
    MarkDirty(t, level - 1);
    break;
  }
  if (TreeCode e = WriteBackPath(t)) return Failure(e);
  return kDone;
}

// ---------------------------------------------------------------------------
// Changing a key where it lies.

// The key next to the subtree that the descent took below `level` (the
// path slots hold it): the nearest separator on the path above that is
// smaller (`greater`: greater) than every key of that subtree; null where
// the subtree starts (ends) the tree.
const uint8_t* PathNeighbour(const TTree& t, int level, bool greater) {
  for (int l = level - 1; l >= 1; --l) {
    const uint8_t* p = SlotPage(t, l);
    const uint32_t at = t.PathPos[l];
    if (greater ? at < Count(p) : at > 0) return EntryKey(Entry(t, p, greater ? at + 1 : at));
  }
  return nullptr;
}

// The bytes that LoadPathPage(t, level, page) would give the path slot of
// `level` without reading the file: the slot's page when the slot holds it
// already, else the page's frame when the page cache holds it (no other
// slot works on the page: a page lies at one level of the tree); null when
// the page would have to be read, or its number or count is out of range.
uint8_t* PageAtHand(TTree& t, int level, uint16_t page) {
  if (page == 0 || page > t.Header.PageCount) return nullptr;
  const TTreeCacheSlot& s = t.Cache[level];
  uint8_t* bytes = nullptr;
  if (s.Page == page && (s.InFrame || s.Buffer != nullptr)) {
    bytes = SlotPage(t, level);
  } else {
    const size_t n = t.PageCache.Pages.size();
    if (n == 0 || t.PageCache.Pages[page & (n - 1)] != page) return nullptr;
    bytes = FrameBytes(t, page & (n - 1));
  }
  return Count(bytes) <= t.Header.MaxEntries ? bytes : nullptr;
}

// The entry of the leaf of path f (TTree::RekeyPaths) that holds key, when
// that leaf is at hand (PageAtHand) and holds key next to the path's entry
// (either side) or at it; else 0. The first test of a path, which most
// often tells that it does not lead to key.
inline uint16_t EntryNextTo(TTree& t, const TTreeFinger& f, const void* key) {
  const int height = t.Header.Height;
  if (f.Height != height || height < 1) return 0;
  uint8_t* p = PageAtHand(t, height, f.Pages[height]);
  if (p == nullptr) return 0;
  const uint32_t n = Count(p);
  const uint32_t last = f.Pos[height];
  for (const uint32_t at : {last - 1, last + 1, last, last - 2}) {
    if (at >= 1 && at <= n && SameKey(t, EntryKey(Entry(t, p, at)), key))
      return static_cast<uint16_t>(at);
  }
  return 0;
}

// Descend(t, key)'s work along path k of t.RekeyPaths, whose leaf holds key
// at entry r (EntryNextTo), when its pages still form a path from the root
// (each page's child at or next to the path's position is the next page:
// an entry removed or added before it moves it by one): true, with st the
// descent's result. In a tree whose keys are unique and every subtree's
// keys lie between the separators around it, the pages from the root to a
// leaf that holds key are the ones key's descent loads, and its searches
// stop at the positions of their children on that path; so the pages are
// loaded as the descent loads them (the same slots, in the same order) and
// the path positions and found level are what it leaves, without a search.
// The path then follows key and becomes the first to try. False, having
// changed nothing, where it does not lead from the root through pages at
// hand (PageAtHand): the caller descends.
[[gnu::noinline]] bool DescendAlong(TTree& t, size_t k, uint16_t r, TreeResult& st) {
  TTreeFinger& f = t.RekeyPaths[k];
  const int height = t.Header.Height;
  if (f.Pages[1] != 1) return false;
  std::array<uint16_t, kTreeLevels + 1> pos;
  pos[height] = r;
  for (int level = 1; level < height; ++level) {
    uint8_t* p = PageAtHand(t, level, f.Pages[level]);
    if (p == nullptr) return false;
    const uint32_t count = Count(p);
    const uint32_t was = f.Pos[level];
    const uint16_t next = f.Pages[level + 1];
    if (was <= count && ChildAt(t, p, was) == next) {
      pos[level] = static_cast<uint16_t>(was);
    } else if (was >= 1 && was - 1 <= count && ChildAt(t, p, was - 1) == next) {
      pos[level] = static_cast<uint16_t>(was - 1);
    } else if (was + 1 <= count && ChildAt(t, p, was + 1) == next) {
      pos[level] = static_cast<uint16_t>(was + 1);
    } else {
      return false;
    }
  }
  t.FoundLevel = 0;
  for (int level = 1; level <= height; ++level) {
    if (TreeCode e = LoadPathPage(t, level, f.Pages[level])) {
      st = Failure(e);
      return true;
    }
    t.PathPos[level] = pos[level];
    f.Pos[level] = pos[level];
    t.FoundLevel = static_cast<uint16_t>(level);
  }
  if (k != 0) std::swap(t.RekeyPaths[0], t.RekeyPaths[k]);
  st = kDone;
  return true;
}

// DescendAlong on the first path of t.RekeyPaths whose leaf holds key next
// to its entry, if any.
inline bool DescendAlongLastChanges(TTree& t, const void* key, TreeResult& st) {
  // As the descent does first: the frames stay where they are after it.
  GrowPageCache(t);
  for (size_t k = 0; k < t.RekeyPaths.size(); ++k)
    if (const uint16_t r = EntryNextTo(t, t.RekeyPaths[k], key))
      return DescendAlong(t, k, r, st);
  return false;
}

// True when before and after (a leaf key's neighbours in t, null at the
// tree's ends) are the bytes of the neighbours of the key that twin's path
// slots lead to (its PathPos at its leaf level): both null, or both keys
// with equal bytes. twin has t's key length.
bool NeighboursAsInTwin(const TTree& t, const TTree& twin, const uint8_t* before,
                        const uint8_t* after) {
  const int level = twin.Header.Height;
  if (level < 1 || twin.FoundLevel != level || twin.Header.KeyLength != t.Header.KeyLength)
    return false;
  const uint8_t* page = SlotPage(twin, level);
  const uint32_t n = Count(page);
  const uint32_t r = twin.PathPos[level];
  if (page == nullptr || r < 1 || r > n) return false;
  const uint8_t* twinBefore =
      r > 1 ? EntryKey(Entry(twin, page, r - 1)) : PathNeighbour(twin, level, false);
  const uint8_t* twinAfter =
      r < n ? EntryKey(Entry(twin, page, r + 1)) : PathNeighbour(twin, level, true);
  const auto same = [&t](const uint8_t* a, const uint8_t* b) {
    return a == nullptr ? b == nullptr : b != nullptr && SameKey(t, a, b);
  };
  return same(before, twinBefore) && same(after, twinAfter);
}

// See TreeRekey. The rekey starts from `at` when that position still holds
// `from` (PathStillHolds), else from the path of one of the last changes
// when that leads to `from` (DescendAlongLastChanges), else from a descent.
// The comparisons come before any change: a refusal leaves the tree as it
// was, with `at` where `from` lies for the deletion that follows (a change
// moves the count on, which makes the position stale).
// walked: as for DeleteFrom. changedTwin: a tree of the same keys and
// order that has just changed from into to in place (its RekeyIn gave
// kTreeDone, its path slots untouched since): where this tree's
// neighbours of from are the very bytes of that tree's, the comparisons
// would answer as they did there, and are not made again.
TreeResult RekeyIn(TTree& t, const void* from, const void* to, TTreePosition& at,
                   bool walked, const TTree* changedTwin) {
  const TTreeHeader& h = t.Header;
  if (h.Height == 0) {
    at = TTreePosition{};
    return kNoKey;
  }
  const bool held = walked || PathStillHolds(t, from, at);
  at = TTreePosition{};
  TreeResult st = kDone;
  const bool descended = !held && !DescendAlongLastChanges(t, from, st);
  if (descended) st = Descend(t, from);
  if (st.Status != kTreeDone) return st;
  const int level = t.FoundLevel;
  if (level != h.Height) return kNoKey;  // an inner entry: its deletion reaches a leaf
  uint8_t* page = SlotPage(t, level);
  const uint32_t n = Count(page);
  const uint32_t r = t.PathPos[level];
  at = TTreePosition{&t, t.Cache[level].Page, static_cast<uint16_t>(r), t.Changes};
  // The next change's key may well lie next to this one: a path found by a
  // descent becomes the first to try, the one tried first before it the
  // second.
  if (descended) {
    t.RekeyPaths[1] = t.RekeyPaths[0];
    TTreeFinger& f = t.RekeyPaths[0];
    f.Height = static_cast<uint16_t>(level);
    for (int l = 1; l <= level; ++l) {
      f.Pos[l] = t.PathPos[l];
      f.Pages[l] = t.Cache[l].Page;
    }
  }
  // Below the root the deletion would leave fewer than the minimum and
  // merge or move entries.
  if ((level > 1 && n <= h.MinEntries) || r < 1 || r > n) return kNoKey;
  // The new key must lie between the old key's neighbours in the whole tree:
  // then the insertion's descent takes the path the old key's took and puts
  // it into the same place of the same leaf.
  const uint8_t* before = r > 1 ? EntryKey(Entry(t, page, r - 1)) : PathNeighbour(t, level, false);
  const uint8_t* after = r < n ? EntryKey(Entry(t, page, r + 1)) : PathNeighbour(t, level, true);
  if (!(changedTwin != nullptr && NeighboursAsInTwin(t, *changedTwin, before, after)) &&
      ((before != nullptr && !t.Compare(before, to, t.Description, t.UserData)) ||
       (after != nullptr && !t.Compare(to, after, t.Description, t.UserData))))
    return kNoKey;
  MarkDirty(t, level);
  uint8_t* entry = Entry(t, page, r);
  SetEntryChild(entry, 0);  // as the insertion makes a leaf entry
  CopyKey(t, EntryKey(entry), to);
  if (TreeCode e = WriteBackPath(t)) return Failure(e);
  return kDone;
}

// ---------------------------------------------------------------------------
// Navigation.

// key lies after the last (backwards: before the first) entry of the page at
// `level`: the next (previous) key is the first separator above it on the
// path that is greater (smaller).
TreeResult Climb(TTree& t, int level, void* key, bool backwards) {
  while (level > 1) {
    --level;
    uint8_t* p = SlotPage(t, level);
    bool found = false;
    uint16_t r = 0;
    if (TreeCode e = SearchPage(t, p, key, r, found)) return Failure(e);
    if (backwards ? r > 0 : r < Count(p)) {
      std::memcpy(key, EntryKey(Entry(t, p, backwards ? r : r + 1)), t.Header.KeyLength);
      return kDone;
    }
  }
  return kNoKey;
}

// TreeNext and TreePrev: key must be in the tree; it becomes the key after
// (backwards: before) it.
TreeResult StepKey(TTree& t, void* key, bool backwards) {
  if (t.Header.Height == 0) return kNoKey;
  TreeResult st = Descend(t, key);
  if (st.Status != kTreeDone) return st;
  int level = t.FoundLevel;
  uint32_t r = t.PathPos[level];
  uint8_t* p = SlotPage(t, level);
  if (level < t.Header.Height) {
    uint16_t child = backwards ? ChildAt(t, p, r - 1) : EntryChild(Entry(t, p, r));
    return EdgeKey(t, child, level + 1, key, backwards);
  }
  if (backwards ? r > 1 : r < Count(p)) {
    std::memcpy(key, EntryKey(Entry(t, p, backwards ? r - 1 : r + 1)), t.Header.KeyLength);
    return kDone;
  }
  return Climb(t, level, key, backwards);
}

// Stores the outcome of an operation in TreeError and gives its status.
uint8_t Publish(TreeResult r) {
  TreeError = r.Error;
  return r.Status;
}

}  // namespace

TreeResult TreeInsert(TTree& t, const void* key) {
  ++t.Changes;
  return ForgetUnwrittenOnFailure(t, InsertInto(t, key));
}

TreeResult TreeDelete(TTree& t, const void* key) { return TreeDeleteAt(t, key, TTreePosition{}); }

namespace {

// TreeDeleteAt and TreeRekeyFrom, from a position TreeTwinPosition has just
// walked to where walked (see DeleteFrom, RekeyIn): a change moves the
// count on (a deletion always; the position is judged before), and a
// failure forgets what was not written.
TreeResult DeleteCounted(TTree& t, const void* key, const TTreePosition& at, bool walked) {
  const TreeResult r = DeleteFrom(t, key, at, walked);
  ++t.Changes;
  return ForgetUnwrittenOnFailure(t, r);
}
TreeResult RekeyCounted(TTree& t, const void* from, const void* to, TTreePosition& at, bool walked,
                        const TTree* changedTwin) {
  const TreeResult r = RekeyIn(t, from, to, at, walked, changedTwin);
  if (r.Status != kTreeNoKey) ++t.Changes;
  return ForgetUnwrittenOnFailure(t, r);
}

}  // namespace

TreeResult TreeDeleteAt(TTree& t, const void* key, const TTreePosition& at) {
  return DeleteCounted(t, key, at, false);
}

TreeResult TreeRekey(TTree& t, const void* from, const void* to) {
  TTreePosition unused;
  return TreeRekeyAt(t, from, to, unused);
}

TreeResult TreeRekeyAt(TTree& t, const void* from, const void* to, TTreePosition& at) {
  at = TTreePosition{};  // from a descent
  return TreeRekeyFrom(t, from, to, at);
}

TreeResult TreeFirst(TTree& t, void* key) {
  if (t.Header.Height == 0) return kNoKey;
  return EdgeKey(t, 1, 1, key, false);
}

TreeResult TreeLast(TTree& t, void* key) {
  if (t.Header.Height == 0) return kNoKey;
  return EdgeKey(t, 1, 1, key, true);
}

TreeResult TreeNext(TTree& t, void* key) { return StepKey(t, key, false); }

TreeResult TreePrev(TTree& t, void* key) { return StepKey(t, key, true); }

TreeResult TreeNextAt(TTree& t, void* key, TTreePosition& at) {
  if (t.Header.Height == 0) return kNoKey;
  // The leaf slot holds its page as the tree has it; unchanged since the
  // position was taken, that page is still a leaf of the tree, and the entry
  // after key's in a leaf is the next key of the whole tree.
  const int height = t.Header.Height;
  uint8_t* leaf = t.Cache[height].Page == at.Page ? SlotPage(t, height) : nullptr;
  if (at.Tree == &t && at.Changes == t.Changes && at.Page != 0 && leaf != nullptr &&
      at.Entry >= 1 && at.Entry < Count(leaf) &&
      SameKey(t, EntryKey(Entry(t, leaf, at.Entry)), key)) {
    ++at.Entry;
    CopyKey(t, key, EntryKey(Entry(t, leaf, at.Entry)));
    return kDone;
  }
  at = TTreePosition{};
  const TreeResult r = StepKey(t, key, false);
  if (r.Status != kTreeDone) return r;
  // The key found lies in the leaf slot when the step ended in a leaf.
  const uint16_t nowPage = t.Cache[t.Header.Height].Page;
  uint8_t* now = nowPage != 0 ? SlotPage(t, t.Header.Height) : nullptr;
  if (now == nullptr) return r;
  bool found = false;
  uint16_t entry = 0;
  if (SearchPage(t, now, key, entry, found) == 0 && found)
    at = TTreePosition{&t, nowPage, entry, t.Changes};
  return r;
}

TreeResult TreeFindAt(TTree& t, void* key, TTreePosition& at) {
  at = TTreePosition{};
  if (t.Header.Height == 0) return kNoKey;
  TreeResult st = Descend(t, key);
  const int level = t.Header.Height;
  // The key found lies in the leaf slot, at the path's leaf position (an
  // exact hit) or after it: that is the position a next step starts from.
  auto leafPosition = [&t, &at, level](uint32_t entry) {
    at = TTreePosition{&t, t.Cache[level].Page, static_cast<uint16_t>(entry), t.Changes};
  };
  if (st.Status == kTreeDone && t.FoundLevel == level) leafPosition(t.PathPos[level]);
  if (st.Status != kTreeNoKey) return st;
  uint32_t r = t.PathPos[level];
  uint8_t* p = SlotPage(t, level);
  uint32_t n = Count(p);
  if (r < n) {
    CopyKey(t, key, EntryKey(Entry(t, p, r + 1)));
    leafPosition(r + 1);
    return kDone;
  }
  if (n == 0) return kNoKey;
  return Climb(t, level, key, false);
}

TreeResult TreeFind(TTree& t, void* key) {
  TTreePosition unused;
  return TreeFindAt(t, key, unused);
}

int16_t TreeRelease() {
  for (TTree* t = OpenTrees; t != nullptr; t = t->NextOpen) {
    if (TreeCode e = DropPageCache(*t)) return e;
    if (TreeCode e = FlushCache(*t)) return e;
  }
  return 0;
}

// The engine's routines. A missing tree, and for the first and last key an
// empty one, leave TreeError as it was.

uint8_t InsertKey(TTree* T, const void* key) {
  if (T == nullptr) return Publish(Failure(kTreeDamaged));
  return Publish(TreeInsert(*T, key));
}

uint8_t DeleteKey(TTree* T, const void* key) {
  if (T == nullptr) return Publish(Failure(kTreeDamaged));
  return Publish(TreeDelete(*T, key));
}

uint8_t FirstKey(TTree* T, void* key) {
  if (T == nullptr || T->Header.Height == 0) return kTreeFailed;
  return Publish(TreeFirst(*T, key));
}

uint8_t LastKey(TTree* T, void* key) {
  if (T == nullptr || T->Header.Height == 0) return kTreeFailed;
  return Publish(TreeLast(*T, key));
}

uint8_t NextKey(TTree* T, void* key) {
  if (T == nullptr || T->Header.Height == 0) return kTreeNoKey;
  return Publish(TreeNext(*T, key));
}

uint8_t PrevKey(TTree* T, void* key) {
  if (T == nullptr || T->Header.Height == 0) return kTreeNoKey;
  return Publish(TreePrev(*T, key));
}

uint8_t FindKey(TTree* T, void* key) {
  if (T == nullptr || T->Header.Height == 0) return kTreeNoKey;
  return Publish(TreeFind(*T, key));
}

void ReleaseTrees() {
  if (OpenTrees == nullptr) return;
  TreeError = TreeRelease();
}

// ---------------------------------------------------------------------------
// Positions taken from a twin tree, and changes that start from a position.

TTreePosition TreeTwinPosition(TTree& t, const TTree& like, const TTreePosition& likeAt,
                               const void* key) {
  const int height = t.Header.Height;
  if (height < 1 || like.Header.Height != height) return {};
  // The leaf entry: where like's position is, while it holds (a find that
  // ended after the key it searched), else where like's descent stopped.
  uint16_t entry = 0;
  if (likeAt.Tree == &like && likeAt.Changes == like.Changes && likeAt.Page != 0 &&
      like.Cache[height].Page == likeAt.Page)
    entry = likeAt.Entry;
  else if (like.FoundLevel == height)
    entry = like.PathPos[height];
  else
    return {};
  if (entry < 1) return {};
  GrowPageCache(t);
  uint16_t page = 1;
  uint8_t* p = nullptr;
  for (int level = 1; level <= height; ++level) {
    if (level > 1) page = ChildAt(t, p, t.PathPos[level - 1]);
    if (LoadPathPage(t, level, page) != 0) return {};
    p = SlotPage(t, level);
    const uint16_t pos = level < height ? like.PathPos[level] : entry;
    if (pos > Count(p)) return {};
    t.PathPos[level] = pos;
  }
  if (!SameKey(t, EntryKey(Entry(t, p, entry)), key)) return {};
  t.FoundLevel = static_cast<uint16_t>(height);
  return TTreePosition{&t, page, entry, t.Changes};
}

void TreePrefetchTwinPath(TTree& t, const TTree& like) {
  const int height = t.Header.Height;
  if (height < 1 || like.Header.Height != height || t.PageCache.Pages.empty()) return;
  for (int level = 1; level <= height; ++level) {
    const uint16_t page = like.Cache[level].Page;
    if (page == 0 || page > t.Header.PageCount) return;
    uint8_t* bytes = FrameBytes(t, static_cast<size_t>(FrameOf(t, page)));
    __builtin_prefetch(bytes);
    const uint16_t pos = like.PathPos[level];
    if (pos > 0 && pos <= t.Header.MaxEntries) __builtin_prefetch(Entry(t, bytes, pos));
  }
}

TreeResult TreeRekeyFrom(TTree& t, const void* from, const void* to, TTreePosition& at) {
  return RekeyCounted(t, from, to, at, false, nullptr);
}

TreeResult TreeDeleteTwin(TTree& t, const TTree& like, const TTreePosition& likeAt,
                          const void* key) {
  const TTreePosition at = TreeTwinPosition(t, like, likeAt, key);
  return DeleteCounted(t, key, at, at.Page != 0);
}

TreeResult TreeRekeyTwin(TTree& t, const TTree& like, const TTreePosition& likeAt,
                         bool likeChanged, const void* from, const void* to, TTreePosition& at) {
  at = TreeTwinPosition(t, like, likeAt, from);
  return RekeyCounted(t, from, to, at, at.Page != 0, likeChanged ? &like : nullptr);
}

}  // namespace vdb
