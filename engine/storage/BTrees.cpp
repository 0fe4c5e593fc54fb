#include "engine/storage/BTrees.h"

#include <algorithm>
#include <cstring>
#include <new>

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

// Binary search gives up after this many probes (an inconsistent comparison).
constexpr int kMaxProbes = 100;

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

// ---------------------------------------------------------------------------
// Memory.

bool FlushCache(TTree& t);
void DropPageCache(TTree& t);

// Gives the slot a page buffer. On a shortage the caches of the other open
// trees are written and freed, and the allocation is tried once more.
bool EnsureBuffer(TTree& t, TTreeCacheSlot& slot) {
  TreeError = 0;
  if (slot.Buffer != nullptr) return true;
  void* p = nullptr;
  Allocate(p, t.Header.PageSize);
  if (p == nullptr) {
    for (TTree* other = OpenTrees; other != nullptr; other = other->NextOpen) {
      if (other == &t) continue;
      DropPageCache(*other);
      if (!other->CacheReleased) FlushCache(*other);
    }
    DropPageCache(t);
    Allocate(p, t.Header.PageSize);
    if (p == nullptr) {
      TreeError = kTreeNoMemory;
      return false;
    }
  }
  std::memset(p, 0, t.Header.PageSize);
  slot.Buffer = static_cast<uint8_t*>(p);
  TreeError = 0;
  return true;
}

void FreeBuffer(TTree& t, TTreeCacheSlot& slot) {
  void* p = slot.Buffer;
  if (p != nullptr) DeAllocate(p, t.Header.PageSize);
  slot.Buffer = nullptr;
  slot.Page = 0;
  slot.Dirty = false;
}

// ---------------------------------------------------------------------------
// Page I/O and the cache.

inline int64_t PageOffset(const TTree& t, uint16_t page) {
  return static_cast<int64_t>(page) * t.Header.PageSize;
}

// --- The page cache (TTreePageCache).

void DropPageCache(TTree& t) {
  t.PageCache.Bytes = {};
  t.PageCache.Pages = {};
}

// Frame of `page`, or -1 when the cache has no frames.
inline int64_t FrameOf(const TTree& t, uint16_t page) {
  const size_t n = t.PageCache.Pages.size();
  return n == 0 ? -1 : static_cast<int64_t>(page & (n - 1));
}

// Copies `page` into buf when the cache holds it.
bool CachedPage(const TTree& t, uint16_t page, uint8_t* buf) {
  const int64_t f = FrameOf(t, page);
  if (f < 0 || t.PageCache.Pages[static_cast<size_t>(f)] != page) return false;
  std::memcpy(buf, t.PageCache.Bytes.data() + static_cast<size_t>(f) * t.Header.PageSize,
              t.Header.PageSize);
  return true;
}

// Records buf as the file's copy of `page`. The frames double (keeping what
// they hold) while the tree has more pages than frames and the cache is
// below its limit; no memory for them only means no caching.
void KeepPage(TTree& t, uint16_t page, const uint8_t* buf) {
  TTreePageCache& c = t.PageCache;
  const size_t ps = t.Header.PageSize;
  const size_t limit = std::max<size_t>(1, kTreePageCacheBytes / ps);
  size_t want = c.Pages.size();
  while (want < t.Header.PageCount + 1u && want * 2 <= limit) want = want == 0 ? 16 : want * 2;
  if (want > limit) want = 0;
  if (want != c.Pages.size()) {
    TTreePageCache grown;
    try {
      grown.Bytes.resize(want * ps);
      grown.Pages.assign(want, 0);
    } catch (const std::bad_alloc&) {
      return;
    }
    for (size_t f = 0; f < c.Pages.size(); ++f) {
      const uint16_t p = c.Pages[f];
      if (p == 0) continue;
      const size_t g = p & (want - 1);
      grown.Pages[g] = p;
      std::memcpy(grown.Bytes.data() + g * ps, c.Bytes.data() + f * ps, ps);
    }
    c = std::move(grown);
  }
  const int64_t f = FrameOf(t, page);
  if (f < 0) return;
  c.Pages[static_cast<size_t>(f)] = page;
  std::memcpy(c.Bytes.data() + static_cast<size_t>(f) * ps, buf, ps);
}

// Forgets `page` (its state in the file is not known).
void ForgetPage(TTree& t, uint16_t page) {
  const int64_t f = FrameOf(t, page);
  if (f >= 0 && t.PageCache.Pages[static_cast<size_t>(f)] == page)
    t.PageCache.Pages[static_cast<size_t>(f)] = 0;
}

// The one place that writes pages: the cache follows the file.
bool WritePage(TTree& t, uint16_t page, const uint8_t* buf) {
  WriteNBytes(t.File, PageOffset(t, page), t.Header.PageSize, buf, 0);
  if (IO_Error != 0) {
    ForgetPage(t, page);
    TreeError = IO_Error;
    return false;
  }
  KeepPage(t, page, buf);
  return true;
}

// Reads `page` into buf, from the page cache when it holds it.
bool ReadPage(TTree& t, uint16_t page, uint8_t* buf) {
  if (CachedPage(t, page, buf)) return true;
  ReadNBytes(t.File, PageOffset(t, page), t.Header.PageSize, buf, 0);
  if (IO_Error != 0) {
    TreeError = IO_Error;
    return false;
  }
  KeepPage(t, page, buf);
  return true;
}

// Writes the changed path pages, each once (not while BTrees::DoUpdate is
// off: the index build writes them when their slot is needed or at the
// flush). False after a failed write, with TreeError set.
bool WriteBackPath(TTree& t) {
  if (!BTrees::DoUpdate) return true;
  for (int l = 1; l <= kTreeLevels; ++l) {
    TTreeCacheSlot& s = t.Cache[l];
    if (s.Buffer != nullptr && s.Dirty && s.Page != 0) {
      if (!WritePage(t, s.Page, s.Buffer)) return false;
      s.Dirty = false;
    }
  }
  return true;
}

// Writes every dirty path page, then frees all buffers. Stops at the first
// write error (buffers kept, TreeError set).
bool FlushCache(TTree& t) {
  TreeError = 0;
  for (int l = 1; l <= kTreeLevels; ++l) {
    TTreeCacheSlot& s = t.Cache[l];
    if (s.Buffer != nullptr && s.Dirty && s.Page != 0) {
      if (!WritePage(t, s.Page, s.Buffer)) return false;
      s.Dirty = false;
    }
  }
  for (TTreeCacheSlot& s : t.Cache) FreeBuffer(t, s);
  t.CacheReleased = true;
  return true;
}

// Loads page `page` into the slot of `level` (0 = scratch). A page number
// outside 1..page count, or a page claiming more than the maximum entries,
// is a damaged tree.
bool LoadPage(TTree& t, int level, uint16_t page) {
  TreeError = 0;
  if (page == 0 || page > t.Header.PageCount || level < 0 || level > kTreeLevels) {
    TreeError = kTreeDamaged;
    return false;
  }
  TTreeCacheSlot& s = t.Cache[level];
  if (level > 0 && s.Page == page && s.Buffer != nullptr) return true;
  if (s.Buffer == nullptr) {
    if (!EnsureBuffer(t, s)) return false;
  } else if (level > 0 && s.Dirty && s.Page != 0) {
    if (!WritePage(t, s.Page, s.Buffer)) return false;
  }
  t.CacheReleased = false;
  s.Page = 0;
  s.Dirty = false;
  if (!ReadPage(t, page, s.Buffer)) return false;
  if (Count(s.Buffer) > t.Header.MaxEntries) {
    TreeError = kTreeDamaged;
    return false;
  }
  s.Page = page;
  return true;
}

// Gives the slot of `level` page number `page` for writing. The scratch
// slot's buffer is written as that page at once; a path slot first writes the
// page it held (dirty or not), then takes the number and is dirty. The buffer
// keeps its bytes: the caller composes the page in it.
bool AssignPage(TTree& t, int level, uint16_t page) {
  TreeError = 0;
  TTreeCacheSlot& s = t.Cache[level];
  if (level == 0) {
    if (s.Buffer == nullptr && !EnsureBuffer(t, s)) return false;
    t.CacheReleased = false;
    return WritePage(t, page, s.Buffer);
  }
  if (s.Page == page && s.Buffer != nullptr) {
    s.Dirty = true;
    return true;
  }
  if (s.Buffer == nullptr) {
    if (!EnsureBuffer(t, s)) return false;
  } else if (s.Page != 0) {
    if (!WritePage(t, s.Page, s.Buffer)) return false;
  }
  t.CacheReleased = false;
  s.Page = page;
  s.Dirty = true;
  return true;
}

inline uint8_t* SlotPage(TTree& t, int level) { return t.Cache[level].Buffer; }

bool WriteHeader(TTree& t) {
  uint8_t buf[kTreeHeaderSize];
  EncodeHeader(t.Header, buf);
  TestNBytes(t.File, 0, kTreeHeaderSize, buf);
  if (IO_Error != 0) {
    TreeError = IO_Error;
    return false;
  }
  return true;
}

// Writes description bytes offset..length-1 at 14 + offset, where they differ
// from the file, at most kTestNBytesMax bytes at a time.
bool WriteDescription(TTree& t, const void* description, uint16_t length, uint16_t offset) {
  const uint8_t* d = static_cast<const uint8_t*>(description);
  for (uint32_t pos = offset; pos < length;) {
    uint32_t chunk = length - pos;
    if (chunk > kTestNBytesMax) chunk = kTestNBytesMax;
    TestNBytes(t.File, kTreeHeaderSize + pos, static_cast<uint16_t>(chunk), d + pos);
    if (IO_Error != 0) {
      TreeError = IO_Error;
      return false;
    }
    pos += chunk;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Searching.

// Position of the last entry of the page not greater than key (0: the
// leftmost child); `found` tells whether that entry equals key.
uint16_t SearchPage(TTree& t, uint8_t* page, const void* key, bool& found) {
  TreeError = 0;
  found = false;
  uint32_t n = Count(page);
  if (n == 0) return 0;
  uint32_t lo = 1, hi = n;
  int probes = 0;
  do {
    uint32_t mid = (lo + hi) / 2;
    ++probes;
    if (t.Compare(EntryKey(Entry(t, page, mid)), key, t.Description, t.UserData))
      lo = mid + 1;
    else
      hi = mid;
  } while (lo < hi && probes <= kMaxProbes);
  if (probes > kMaxProbes) {
    TreeError = kTreeDamaged;
    return 0;
  }
  uint8_t* k = EntryKey(Entry(t, page, hi));
  if (t.Compare(key, k, t.Description, t.UserData)) return static_cast<uint16_t>(hi - 1);
  if (!t.Compare(k, key, t.Description, t.UserData)) found = true;
  return static_cast<uint16_t>(hi);
}

// Descends from the root towards key. Status 0: found at t.FoundLevel,
// position t.PathPos[level]; 1: not found, FoundLevel = height and the leaf
// position after which key belongs; 2: error. Slots 1..level hold the path.
uint8_t Descend(TTree& t, const void* key) {
  uint16_t page = 1;
  t.FoundLevel = 0;
  for (int level = 1; level <= t.Header.Height; ++level) {
    if (!LoadPage(t, level, page)) return kTreeFailed;
    bool found = false;
    uint16_t r = SearchPage(t, SlotPage(t, level), key, found);
    if (TreeError != 0) return kTreeFailed;
    t.PathPos[level] = r;
    t.FoundLevel = static_cast<uint16_t>(level);
    if (found) return kTreeDone;
    if (level == t.Header.Height) break;
    page = ChildAt(t, SlotPage(t, level), r);
  }
  return kTreeNoKey;
}

// First (or last) key of the subtree whose root is `page` at `level`.
uint8_t EdgeKey(TTree& t, uint16_t page, int level, void* key, bool last) {
  for (;;) {
    if (!LoadPage(t, level, page)) return kTreeFailed;
    uint8_t* p = SlotPage(t, level);
    uint16_t n = Count(p);
    if (level >= t.Header.Height) {
      if (n == 0) return kTreeNoKey;
      std::memcpy(key, EntryKey(Entry(t, p, last ? n : 1)), t.Header.KeyLength);
      return kTreeDone;
    }
    page = last ? ChildAt(t, p, n) : Leftmost(p);
    ++level;
  }
}

bool AllocateWorkEntries(TTree& t) {
  uint16_t es = t.Header.EntrySize;
  void* a = nullptr;
  void* b = nullptr;
  void* c = nullptr;
  Allocate(a, es);
  Allocate(b, es);
  Allocate(c, es);
  if (a == nullptr || b == nullptr || c == nullptr) {
    if (a != nullptr) DeAllocate(a, es);
    if (b != nullptr) DeAllocate(b, es);
    if (c != nullptr) DeAllocate(c, es);
    HeapError = true;
    TreeError = kTreeNoMemory;
    return false;
  }
  std::memset(a, 0, es);
  std::memset(b, 0, es);
  std::memset(c, 0, es);
  t.InsertEntry = static_cast<uint8_t*>(a);
  t.SeparatorEntry = static_cast<uint8_t*>(b);
  t.ProbeEntry = static_cast<uint8_t*>(c);
  return true;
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
bool ReadHeaderAndDescription(TTree& t, void* description, uint16_t length, uint16_t offset) {
  Check(length <= kTreeMaxDescription, "BTrees: description too long");
  uint8_t buf[kTreeHeaderSize + kTreeMaxDescription];
  uint16_t first = offset == 0 ? static_cast<uint16_t>(kTreeHeaderSize + length) : kTreeHeaderSize;
  ReadNBytes(t.File, 0, first, buf, 0);
  if (IO_Error != 0) {
    TreeError = IO_Error;
    return false;
  }
  TTreeHeader h = DecodeHeader(buf);
  if (!HeaderConsistent(h, length)) {
    TreeError = kTreeDamaged;
    return false;
  }
  uint8_t* d = static_cast<uint8_t*>(description);
  if (offset == 0) {
    if (length > 0) std::memcpy(d, buf + kTreeHeaderSize, length);
  } else if (offset < length) {
    ReadNBytes(t.File, kTreeHeaderSize + offset, static_cast<uint16_t>(length - offset),
               buf + kTreeHeaderSize, 0);
    if (IO_Error != 0) {
      TreeError = IO_Error;
      return false;
    }
    std::memcpy(d + offset, buf + kTreeHeaderSize, length - offset);
  }
  t.Header = h;
  return true;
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
  p = ::operator new(size == 0 ? 1 : size, std::nothrow);
  if (p == nullptr) {
    HeapError = true;
    TreeError = kTreeNoMemory;
  }
}

void DeAllocate(void*& p, uint16_t /*size*/) {
  if (p != nullptr) ::operator delete(p);
  HeapError = false;
  p = nullptr;
}

void NewTree(TTree*& T, const std::string& name, int32_t pageSize, int32_t keyLength,
             TTreeCompare compare, void* userData, void* description,
             uint16_t descriptionLength, uint8_t mode) {
  Check(descriptionLength <= kTreeMaxDescription, "BTrees: description too long");
  T = nullptr;
  TreeError = 0;
  if (pageSize <= 0 || pageSize > 65535 || keyLength < 1 || keyLength > 65533 ||
      MinEntriesFor(static_cast<uint32_t>(pageSize), static_cast<uint32_t>(keyLength) + 2) == 0 ||
      pageSize < kTreeHeaderSize + descriptionLength) {
    TreeError = kTreePageTooSmall;
    return;
  }
  TTree* t = new (std::nothrow) TTree;
  if (t == nullptr) {
    HeapError = true;
    TreeError = kTreeNoMemory;
    return;
  }
  TTreeHeader& h = t->Header;
  h.PageSize = static_cast<uint16_t>(pageSize);
  h.KeyLength = static_cast<uint16_t>(keyLength);
  h.EntrySize = static_cast<uint16_t>(keyLength + 2);
  h.Height = 0;
  h.PageCount = 0;
  h.MinEntries = static_cast<uint16_t>(MinEntriesFor(h.PageSize, h.EntrySize));
  RewriteLowFile(t->File, name, mode, kTableFileRights);
  if (IO_Error != 0) {
    TreeError = IO_Error;
    delete t;
    return;
  }
  h.MaxEntries = static_cast<uint16_t>(2 * h.MinEntries);
  t->Compare = compare;
  t->UserData = userData;
  if (!AllocateWorkEntries(*t)) {
    CloseLowFile(t->File);
    delete t;
    TreeError = kTreeNoMemory;
    return;
  }
  TreeError = 0;
  if (WriteHeader(*t)) WriteDescription(*t, description, descriptionLength, 0);
  t->CacheReleased = true;
  t->Description = description;
  t->DescriptionLength = descriptionLength;
  AddToOpenList(t);
  T = t;
}

void OpenTree(TTree*& T, const std::string& name, TTreeCompare compare, void* userData,
              void* description, uint16_t descriptionLength, uint8_t mode) {
  Check(descriptionLength <= kTreeMaxDescription, "BTrees: description too long");
  T = nullptr;
  TreeError = 0;
  TTree* t = new (std::nothrow) TTree;
  if (t == nullptr) {
    HeapError = true;
    TreeError = kTreeNoMemory;
    return;
  }
  ResetLowFile(t->File, name, mode);
  if (IO_Error != 0) {
    TreeError = IO_Error;
    delete t;
    return;
  }
  if (!ReadHeaderAndDescription(*t, description, descriptionLength, 0)) {
    int16_t err = TreeError;
    CloseLowFile(t->File);
    delete t;
    TreeError = err;
    return;
  }
  if (t->Header.PageCount != 0) {
    int64_t need = (static_cast<int64_t>(t->Header.PageCount) + 1) * t->Header.PageSize;
    int64_t size = LowFileSize(t->File);
    if (IO_Error != 0 || size < need) {
      CloseLowFile(t->File);
      delete t;
      TreeError = kTreeDamaged;
      return;
    }
  }
  if (!AllocateWorkEntries(*t)) {
    CloseLowFile(t->File);
    delete t;
    TreeError = kTreeNoMemory;
    return;
  }
  t->Compare = compare;
  t->UserData = userData;
  t->Description = description;
  t->DescriptionLength = descriptionLength;
  t->CacheReleased = true;
  AddToOpenList(t);
  TreeError = 0;
  T = t;
}

void UpdateTree(TTree* T, void* description, uint16_t descriptionLength, uint16_t offset) {
  if (T == nullptr) return;
  for (TTreeCacheSlot& s : T->Cache) {
    s.Page = 0;
    s.Dirty = false;
  }
  DropPageCache(*T);
  FlushCache(*T);
  ReadHeaderAndDescription(*T, description, descriptionLength, offset);
}

void FlushTree(TTree* T, const void* description, uint16_t descriptionLength, uint16_t offset) {
  if (T == nullptr) return;
  Check(descriptionLength <= kTreeMaxDescription, "BTrees: description too long");
  int16_t pageError = FlushCache(*T) ? 0 : TreeError;
  TreeError = 0;
  if (WriteHeader(*T)) WriteDescription(*T, description, descriptionLength, offset);
  TreeError = static_cast<int16_t>(pageError | TreeError);
}

void CloseTree(TTree*& T, const void* description, uint16_t descriptionLength, bool flush) {
  if (T == nullptr) return;
  TTree* t = T;
  if (flush) {
    FlushTree(t, description, descriptionLength, 0);
    if (TreeError == 0) {
      Cut(t->File, (static_cast<int64_t>(t->Header.PageCount) + 1) * t->Header.PageSize);
      if (IO_Error != 0) TreeError = IO_Error;
    }
  } else {
    FlushCache(*t);
  }
  int16_t err = TreeError;
  RemoveFromOpenList(t);
  if (err == 0) CloseLowFile(t->File);
  delete t;  // closes a file still open after an error, keeping IO_Error
  TreeError = err;
  T = nullptr;
}

void ClearTree(TTree* T) {
  if (T == nullptr) return;
  if (!FlushCache(*T)) return;
  DropPageCache(*T);
  T->Header.PageCount = 0;
  T->Header.Height = 0;
  WriteHeader(*T);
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
uint8_t ForgetUnwrittenOnFailure(TTree* T, uint8_t result) {
  if (result != kTreeFailed || T == nullptr || !BTrees::DoUpdate) return result;
  const int16_t keepTreeError = TreeError;
  const int16_t keepIoError = IO_Error;
  for (TTreeCacheSlot& s : T->Cache) {
    s.Page = 0;
    s.Dirty = false;
  }
  ReadHeaderAndDescription(*T, T->Description, T->DescriptionLength, T->DescriptionLength);
  TreeError = keepTreeError;
  IO_Error = keepIoError;
  return result;
}

uint8_t InsertInto(TTree* T, const void* key) {
  if (T == nullptr) {
    TreeError = kTreeDamaged;
    return kTreeFailed;
  }
  TTree& t = *T;
  TTreeHeader& h = t.Header;
  if (!EnsureBuffer(t, t.Cache[0])) return kTreeFailed;
  const uint16_t oldHeight = h.Height;
  const uint16_t oldCount = h.PageCount;
  const uint16_t es = h.EntrySize;
  uint8_t* entry = t.InsertEntry;
  SetEntryChild(entry, 0);
  std::memcpy(EntryKey(entry), key, h.KeyLength);

  if (h.Height == 0) {
    if (h.PageCount >= kTreeMaxPages) {
      TreeError = kTreeIndexFull;
      return kTreeFailed;
    }
    uint8_t* scratch = SlotPage(t, 0);
    SetLeftmost(scratch, 0);
    SetCount(scratch, 0);
    AppendEntry(t, scratch, entry);
    h.Height = 1;
    h.PageCount = 1;
    if (!AssignPage(t, 0, 1)) {
      h.Height = oldHeight;
      h.PageCount = oldCount;
      return kTreeFailed;
    }
  } else {
    uint8_t st = Descend(t, key);
    if (st == kTreeDone) return kTreeNoKey;
    if (st == kTreeFailed) return kTreeFailed;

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
    if (static_cast<uint32_t>(h.PageCount) + needed > kTreeMaxPages) {
      TreeError = kTreeIndexFull;
      return kTreeFailed;
    }
    if (needed > 0 && lv == 0 && h.Height >= kTreeLevels) {
      TreeError = kTreeDamaged;  // a 21st level cannot be cached
      return kTreeFailed;
    }

    int level = h.Height;
    uint32_t r = t.PathPos[level];
    const uint32_t n = h.MinEntries;
    for (;;) {
      TTreeCacheSlot& slot = t.Cache[level];
      uint8_t* page = slot.Buffer;
      slot.Dirty = true;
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
      if (!AssignPage(t, 0, h.PageCount)) return kTreeFailed;
      std::memcpy(entry, up, es);

      if (level == 1) {
        // The root split: its left half moves to a new page, and page 1
        // becomes the new root over both halves.
        h.Height = static_cast<uint16_t>(h.Height + 1);
        h.PageCount = static_cast<uint16_t>(h.PageCount + 1);
        uint16_t leftPage = h.PageCount;
        if (!AssignPage(t, 1, leftPage)) return kTreeFailed;
        uint8_t* root = SlotPage(t, 0);
        SetLeftmost(root, leftPage);
        SetCount(root, 0);
        AppendEntry(t, root, entry);
        if (!AssignPage(t, 0, 1)) return kTreeFailed;
        break;
      }
      --level;
      bool found = false;
      r = SearchPage(t, SlotPage(t, level), EntryKey(entry), found);
      if (TreeError != 0) return kTreeFailed;
    }
  }
  TreeError = 0;
  if (!WriteBackPath(t)) return kTreeFailed;
  if (BTrees::DoUpdate && (h.Height != oldHeight || h.PageCount != oldCount)) {
    if (!WriteHeader(t)) return kTreeFailed;
  }
  return kTreeDone;
}

}  // namespace

uint8_t InsertKey(TTree* T, const void* key) {
  return ForgetUnwrittenOnFailure(T, InsertInto(T, key));
}

// ---------------------------------------------------------------------------
// Deletion.

namespace {

// The root lost its last entry in a merge: its only child becomes page 1.
bool CollapseRoot(TTree& t) {
  uint16_t child = Leftmost(SlotPage(t, 1));
  if (!FlushCache(t)) return false;
  if (!LoadPage(t, 1, child)) return false;
  if (!AssignPage(t, 1, 1)) return false;
  t.Header.Height = static_cast<uint16_t>(t.Header.Height - 1);
  return WriteHeader(t);
}

uint8_t DeleteFrom(TTree* T, const void* key) {
  if (T == nullptr) {
    TreeError = kTreeDamaged;
    return kTreeFailed;
  }
  TTree& t = *T;
  TTreeHeader& h = t.Header;
  if (!EnsureBuffer(t, t.Cache[0])) return kTreeFailed;
  if (h.Height == 0) return kTreeNoKey;
  uint8_t st = Descend(t, key);
  if (st != kTreeDone) return st;
  const uint16_t es = h.EntrySize;
  const uint16_t kl = h.KeyLength;
  int level = t.FoundLevel;
  uint32_t r = t.PathPos[level];
  t.Cache[level].Dirty = true;
  uint8_t* kept = t.ProbeEntry;  // its key guides the searches below

  if (level < h.Height) {
    // An inner entry takes the smallest key of its right subtree, which is
    // then deleted from its leaf.
    uint8_t* inner = Entry(t, SlotPage(t, level), r);
    uint16_t page = EntryChild(inner);
    for (int lv = level + 1;; ++lv) {
      if (!LoadPage(t, lv, page)) return kTreeFailed;
      if (lv == h.Height) break;
      page = Leftmost(SlotPage(t, lv));
    }
    uint8_t* leaf = SlotPage(t, h.Height);
    if (Count(leaf) == 0) {
      TreeError = kTreeDamaged;
      return kTreeFailed;
    }
    // Re-take the inner entry: loading the leaf never touches slot `level`.
    inner = Entry(t, SlotPage(t, level), r);
    std::memcpy(EntryKey(inner), EntryKey(Entry(t, leaf, 1)), kl);
    std::memcpy(kept, inner, es);
    level = h.Height;
    r = 1;
    t.Cache[level].Dirty = true;
  } else {
    std::memcpy(kept, Entry(t, SlotPage(t, level), r), es);
  }
  RemoveEntry(t, SlotPage(t, level), r);
  t.Cache[level].Dirty = true;

  while (level > 1 && Count(SlotPage(t, level)) < h.MinEntries) {
    uint8_t* parent = SlotPage(t, level - 1);
    bool found = false;
    uint32_t s = SearchPage(t, parent, EntryKey(kept), found);
    if (TreeError != 0) return kTreeFailed;
    bool left = s > 0;
    uint16_t nbPage;
    if (left) {
      nbPage = s == 1 ? Leftmost(parent) : EntryChild(Entry(t, parent, s - 1));
    } else {
      s = 1;
      if (Count(parent) == 0) {
        TreeError = kTreeDamaged;
        return kTreeFailed;
      }
      nbPage = EntryChild(Entry(t, parent, 1));
    }
    if (!LoadPage(t, 0, nbPage)) return kTreeFailed;
    uint8_t* nb = SlotPage(t, 0);
    uint8_t* page = SlotPage(t, level);
    uint8_t* sep = t.SeparatorEntry;
    std::memcpy(sep, Entry(t, parent, s), es);
    uint32_t pc = Count(page), nc = Count(nb);

    if (pc + nc < h.MaxEntries) {
      // Merge the two pages and the separator into one.
      if (!left) {
        SetEntryChild(sep, Leftmost(nb));
        AppendEntry(t, page, sep);
        for (uint32_t i = 1; i <= nc; ++i) AppendEntry(t, page, Entry(t, nb, i));
        std::memcpy(kept, sep, es);
      } else {
        SetEntryChild(sep, Leftmost(page));
        AppendEntry(t, nb, sep);
        for (uint32_t i = 1; i <= pc; ++i) AppendEntry(t, nb, Entry(t, page, i));
        if (!AssignPage(t, 0, nbPage)) return kTreeFailed;
      }
      RemoveEntry(t, parent, s);
      t.Cache[level].Dirty = true;
      t.Cache[level - 1].Dirty = true;
      --level;
      if (level == 1 && Count(SlotPage(t, 1)) == 0) {
        if (!CollapseRoot(t)) return kTreeFailed;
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
    if (!AssignPage(t, 0, nbPage)) return kTreeFailed;
    t.Cache[level].Dirty = true;
    t.Cache[level - 1].Dirty = true;
    break;
  }
  TreeError = 0;
  if (!WriteBackPath(t)) return kTreeFailed;
  return kTreeDone;
}

}  // namespace

uint8_t DeleteKey(TTree* T, const void* key) {
  return ForgetUnwrittenOnFailure(T, DeleteFrom(T, key));
}

// ---------------------------------------------------------------------------
// Navigation.

uint8_t FirstKey(TTree* T, void* key) {
  if (T == nullptr || T->Header.Height == 0) return kTreeFailed;
  return EdgeKey(*T, 1, 1, key, false);
}

uint8_t LastKey(TTree* T, void* key) {
  if (T == nullptr || T->Header.Height == 0) return kTreeFailed;
  return EdgeKey(*T, 1, 1, key, true);
}

namespace {

// key lies after the last (backwards: before the first) entry of the page at
// `level`: the next (previous) key is the first separator above it on the
// path that is greater (smaller).
uint8_t Climb(TTree& t, int level, void* key, bool backwards) {
  while (level > 1) {
    --level;
    uint8_t* p = SlotPage(t, level);
    bool found = false;
    uint32_t r = SearchPage(t, p, key, found);
    if (TreeError != 0) return kTreeFailed;
    if (backwards ? r > 0 : r < Count(p)) {
      std::memcpy(key, EntryKey(Entry(t, p, backwards ? r : r + 1)), t.Header.KeyLength);
      return kTreeDone;
    }
  }
  return kTreeNoKey;
}

// NextKey and PrevKey: key must be in the tree; it becomes the key after
// (backwards: before) it.
uint8_t StepKey(TTree* T, void* key, bool backwards) {
  if (T == nullptr) return kTreeNoKey;
  TTree& t = *T;
  if (t.Header.Height == 0) return kTreeNoKey;
  uint8_t st = Descend(t, key);
  if (st != kTreeDone) return st;
  int level = t.FoundLevel;
  uint32_t r = t.PathPos[level];
  uint8_t* p = SlotPage(t, level);
  if (level < t.Header.Height) {
    uint16_t child = backwards ? ChildAt(t, p, r - 1) : EntryChild(Entry(t, p, r));
    return EdgeKey(t, child, level + 1, key, backwards);
  }
  if (backwards ? r > 1 : r < Count(p)) {
    std::memcpy(key, EntryKey(Entry(t, p, backwards ? r - 1 : r + 1)), t.Header.KeyLength);
    return kTreeDone;
  }
  return Climb(t, level, key, backwards);
}

}  // namespace

uint8_t NextKey(TTree* T, void* key) { return StepKey(T, key, false); }

uint8_t PrevKey(TTree* T, void* key) { return StepKey(T, key, true); }

uint8_t FindKey(TTree* T, void* key) {
  if (T == nullptr) return kTreeNoKey;
  TTree& t = *T;
  if (t.Header.Height == 0) return kTreeNoKey;
  uint8_t st = Descend(t, key);
  if (st != kTreeNoKey) return st;
  int level = t.Header.Height;
  uint32_t r = t.PathPos[level];
  uint8_t* p = SlotPage(t, level);
  uint32_t n = Count(p);
  if (r < n) {
    std::memcpy(key, EntryKey(Entry(t, p, r + 1)), t.Header.KeyLength);
    return kTreeDone;
  }
  if (n == 0) return kTreeNoKey;
  return Climb(t, level, key, false);
}

void ReleaseTrees() {
  for (TTree* t = OpenTrees; t != nullptr; t = t->NextOpen) {
    DropPageCache(*t);
    if (!FlushCache(*t)) return;
  }
}

}  // namespace vdb
