// B-tree index files: one B-tree of fixed-length unique keys in one file.
//
// The unit knows nothing of tables. Its caller (the index layer) supplies the
// key comparison, a context pointer for it, and a description area of fixed
// length that is stored in the file right after the tree header. Every page,
// inner or leaf, holds keys: a page of n to 2n entries (the root may hold
// fewer), each entry a key with the page number of the subtree of greater
// keys, and a leftmost child in front of the entries.
//
// File layout (little-endian, written field by field; see doc/file-formats.md,
// "Index files"): page 0 holds the 14-byte header and the description; page p
// (1..page count) lies at p x page size. The root is page 1 whenever the
// height is at least 1. Page numbers are 16-bit, so a tree holds at most
// 65535 pages; an insertion that would need more is refused with TreeError
// kTreeIndexFull and changes nothing.
//
// A TTree owns its file (a LowFile), its path slots and its page cache. The
// path slots are one per level of the current search path (slots 1..20) and
// a scratch slot 0 that composes new pages, and the neighbouring pages of a
// deletion that the page cache does not hold, and writes them at once (a
// neighbour that the cache holds is changed in its frame, and the scratch
// page then takes a copy of it as it was left, the bytes a later new page
// is composed over). A path slot works on its page where the page cache
// holds it (the slot pins that frame: no other page takes it while the slot names its
// page), and on a buffer of its own only where the page's frame is pinned by
// another level or the cache has no frames. An insertion or deletion writes the path pages it changed, each once,
// before it returns, so nothing it did is held back in memory; only while
// BTrees::DoUpdate is off (an index build) are changed path pages written
// when their slot is needed for another page or when the tree is flushed,
// and only while the tree holds its writes (HoldWrites: a transaction or a
// journaled bulk run) do changed pages wait in the page cache until their
// frame is wanted or the tree is flushed.
// The page cache (TTreePageCache) keeps copies of pages as the file holds
// them, so a search or a step reads no page from the file twice. Navigation
// keeps no position inside the tree: each operation starts again from the
// root with the caller's key, so the caches are what make repeated steps
// cheap; only TreeNextAt steps on from a position its caller keeps, while
// the tree has not changed.
//
// Results: the operations with explicit results (TreeInsert, TreeFind, ...,
// TreeCreate, TreeFlush, ...) take the tree and the key they work on and
// return their outcome: a TreeResult (kTreeDone (0), kTreeNoKey (1) or
// kTreeFailed (2) and, after kTreeFailed, why) or an error code (0 = none).
// They leave TreeError and IO_Error alone. The engine's routines (InsertKey,
// FindKey, ..., NewTree, FlushTree, ...) are thin wrappers over them that
// store the outcome in TreeError, so after such a routine TreeError tells that
// operation's outcome.
//
// All state is process-global and used from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/HugeMemory.h"
#include "engine/storage/LowFiles.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Limits and result values.

constexpr int kTreeLevels = 20;            // most levels a tree may have
constexpr uint16_t kTreeHeaderSize = 14;   // header bytes before the description
constexpr uint16_t kTreeMaxDescription = 987;  // longest description area, bytes
constexpr uint32_t kTreeMaxPages = 65535;  // highest page number a tree can use

// Status of navigation and update operations.
constexpr uint8_t kTreeDone = 0;
constexpr uint8_t kTreeNoKey = 1;   // no such key; for insertion: already present
constexpr uint8_t kTreeFailed = 2;  // see TreeError

// TreeError values of the unit itself. Any other non-zero value is the file
// layer's IO_Error (2 read error, 3 write error, the codes of opening and
// creating).
constexpr int16_t kTreePageTooSmall = -1;  // not two entries (or the description) fit
constexpr int16_t kTreeNoMemory = -2;      // an allocation failed
constexpr int16_t kTreeIndexFull = -3;     // the insertion would need page 65536 or above
constexpr int16_t kTreeDamaged = 1;        // damaged header, page or file length

// ---------------------------------------------------------------------------
// Types.

// The outcome of a key operation: Status kTreeDone, kTreeNoKey or
// kTreeFailed; Error the reason after kTreeFailed (a TreeError value), else 0.
struct [[nodiscard]] TreeResult {
  uint8_t Status = kTreeDone;
  int16_t Error = 0;
};

// Key comparison: true when keyA sorts strictly before keyB. `description` is
// the tree's description area, `userData` the pointer given at NewTree /
// OpenTree. It must never call two different keys equal: keys are unique
// within a tree. The same shape as the sort's comparison (Sort.h).
using TTreeCompare = bool (*)(const void* keyA, const void* keyB, void* description,
                              void* userData);

// Where the search of one page ends: Pos is the last entry not greater than
// the key (0: the leftmost child), Found tells whether it equals the key;
// Error is kTreeDamaged when the search did not converge (an inconsistent
// comparison), else 0.
struct TKeySearch {
  int16_t Error = 0;
  uint16_t Pos = 0;
  bool Found = false;
};

// Binary search gives up after this many probes (an inconsistent comparison).
constexpr int kTreeMaxProbes = 100;

// The binary search of a page of n keys in order: entryBefore(i) tells
// whether entry i (1-based) sorts before the key, keyBefore(i) whether the key
// sorts before entry i. The tree's own search with its Compare; a
// TTreeSearchKeys of its owner gives the same outcome on a page in order.
template <class EntryBefore, class KeyBefore>
TKeySearch SearchSortedKeys(uint32_t n, EntryBefore entryBefore, KeyBefore keyBefore) {
  TKeySearch out;
  if (n == 0) return out;
  uint32_t lo = 1, hi = n;
  bool hiNotLess = false;  // entry hi is known not to sort before key
  int probes = 0;
  do {
    uint32_t mid = (lo + hi) / 2;
    ++probes;
    if (entryBefore(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
      hiNotLess = true;
    }
  } while (lo < hi && probes <= kTreeMaxProbes);
  if (probes > kTreeMaxProbes) {
    out.Error = kTreeDamaged;
    return out;
  }
  if (keyBefore(hi)) {
    out.Pos = static_cast<uint16_t>(hi - 1);
    return out;
  }
  if (hiNotLess || !entryBefore(hi)) out.Found = true;
  out.Pos = static_cast<uint16_t>(hi);
  return out;
}

// A page search that a tree's owner gives for the key layouts it can compare
// without calling Compare (TTree::SearchKeys): keys points at the first
// entry's key, entry i's key lies (i - 1) x stride bytes after it. It gives
// SearchSortedKeys's outcome with comparisons that answer as the tree's
// Compare would (side effects included: on a page in order, any comparison's
// that SearchSortedKeys's would have) and returns true; false, without
// comparing, for a layout of the description it does not handle (the tree
// then searches with Compare). On a page out of order (a damaged file) it
// ends at a place the comparisons next to it bear out, without an error.
using TTreeSearchKeys = bool (*)(const uint8_t* keys, size_t stride, uint32_t n, const void* key,
                                 void* description, void* userData, TKeySearch& out);

// The seven 16-bit header fields, in file order.
struct TTreeHeader {
  uint16_t PageSize = 0;    // bytes per page
  uint16_t KeyLength = 0;   // bytes per key
  uint16_t EntrySize = 0;   // KeyLength + 2
  uint16_t Height = 0;      // levels; 0 = empty tree
  uint16_t PageCount = 0;   // highest page number ever allocated
  uint16_t MinEntries = 0;  // ((PageSize - 4) div EntrySize) div 2
  uint16_t MaxEntries = 0;  // 2 x MinEntries
};

// One slot of the page cache.
struct TTreeCacheSlot {
  uint16_t Page = 0;          // page number held; 0 = none
  uint8_t* Buffer = nullptr;  // PageSize bytes of its own, null until needed
  bool Dirty = false;         // the own buffer changed since read (path slots only)
  // The page lives in its page-cache frame, not in Buffer (path slots only);
  // the frame's Dirty flag then tells whether it changed.
  bool InFrame = false;
  // The bytes of that frame while InFrame (set when the slot takes the frame,
  // and again whenever the frames grow, which moves pages to other frames).
  uint8_t* Frame = nullptr;
};

// Copies of pages as the file holds them, direct-mapped by page number
// (frame = page mod frame count, a power of two). The frames grow with the
// tree up to kTreePageCacheBytes. Every page the unit writes is copied in
// (WritePage is the one place that writes pages); the cache is emptied
// whenever the file may have changed under it: UpdateTree (another process
// changed the file), ClearTree, a failed write, ReleaseTrees and closing.
// A frame's bytes are read only while Pages names it, and are written in
// full before that, so the frames are left uninitialised: a tree read at a
// few places touches (and the system backs) only the frames it uses.
// While the tree holds its writes (TTree::HoldWrites), or a path slot has
// changed the page it pins, a frame may hold a page that the file does not
// have yet (Dirty): it is written when its frame is wanted for another page,
// when the cache is dropped and at the flush (a path page also before an
// insertion or deletion returns, as above), never forgotten unwritten except
// by TreeDropHeld and after a failed change that writes through. The frames
// grow only before an operation starts on the path, so they do not move while
// the operation works on them.
struct TTreePageCache {
  // Pages.size() frames in blocks that never move: Blocks[0] holds frames
  // 0 .. First - 1, Blocks[k] (k > 0) the frames First x 2^(k-1) ..
  // First x 2^k - 1, each at (frame - the block's first frame) x page
  // size. A growth adds one block (half the frames) and moves into it only
  // the pages that map there; First is a power of two.
  std::vector<HugeBytes> Blocks;
  size_t First = 0;
  // Frame f lies at Base[bit width of f] + f x page size (addresses as
  // numbers): for the frames of block 0, the block's start; for those of
  // block k > 0 (the frames whose highest bit is First x 2^(k-1)), the
  // block's start less that many pages. Set as each block is added, so that
  // finding a frame takes no search for its block.
  std::array<uintptr_t, 65> Base{};
  std::vector<uint16_t> Pages;       // page held by each frame; 0 = none
  std::vector<uint8_t> Dirty;        // 1: the frame's page is newer than the file's
  size_t HeldCount = 0;              // frames with Dirty set
};

// Most bytes the page cache of one tree holds; while the tree holds its
// writes, up to kTreeHeldCacheBytes, so that a run of changes writes each
// page once at its end rather than whenever two pages share a frame (where
// the memory is not there, the cache stays smaller and pages are written
// when their frames are wanted).
constexpr size_t kTreePageCacheBytes = 4u << 20;
constexpr size_t kTreeHeldCacheBytes = 64u << 20;

// Copies n bytes from src to dst, n between one and two words of type W,
// as the first and the last word (which may overlap); both are loaded
// before either is stored.
template <typename W>
inline void CopyInTwoWords(uint8_t* dst, const uint8_t* src, size_t n) {
  W w0, w1;
  std::memcpy(&w0, src, sizeof(W));
  std::memcpy(&w1, src + n - sizeof(W), sizeof(W));
  std::memcpy(dst, &w0, sizeof(W));
  std::memcpy(dst + n - sizeof(W), &w1, sizeof(W));
}

// Copies n bytes of a key from src to dst, which do not overlap: 4 to 16
// of them (a record number and a short value: most keys) inline as two
// words that may overlap, each load no wider than the bytes it takes (a
// wider one could not take them from the stores that just wrote them);
// others through the library's copy.
inline void CopyKeyBytes(void* dstv, const void* srcv, size_t n) {
  auto* dst = static_cast<uint8_t*>(dstv);
  const auto* src = static_cast<const uint8_t*>(srcv);
  if (n >= 8 && n <= 16)
    CopyInTwoWords<uint64_t>(dst, src, n);
  else if (n >= 4 && n < 8)
    CopyInTwoWords<uint32_t>(dst, src, n);
  else
    std::memcpy(dst, src, n);
}

// A path from the root to a leaf: the page of each level 1..Height and the
// position taken there (in the leaf, the entry's). Height 0: none.
struct TTreeFinger {
  uint16_t Height = 0;
  std::array<uint16_t, kTreeLevels + 1> Pages{};
  std::array<uint16_t, kTreeLevels + 1> Pos{};
};

// An open tree. Created by NewTree / OpenTree, destroyed by CloseTree; the
// caller holds the pointer (null while no tree is open).
struct TTree {
  TTree() = default;
  ~TTree();
  TTree(const TTree&) = delete;
  TTree& operator=(const TTree&) = delete;

  TTreeHeader Header;
  LowFile File;
  // Work entries of EntrySize bytes: the entry being inserted or moved up,
  // the separator of splits and balancing, and the key that guides the
  // searches of a deletion.
  uint8_t* InsertEntry = nullptr;
  uint8_t* SeparatorEntry = nullptr;
  uint8_t* ProbeEntry = nullptr;
  TTreeCompare Compare = nullptr;
  // Optional faster search of a page (set by the owner after the opening).
  TTreeSearchKeys SearchKeys = nullptr;
  void* UserData = nullptr;
  void* Description = nullptr;  // the caller's area, DescriptionLength bytes
  uint16_t DescriptionLength = 0;
  // True after creation, opening and a cache flush; false as soon as a page
  // is loaded into or assigned to the cache.
  bool CacheReleased = true;
  // Slot 0: scratch page; slot L (1..20): the page of level L of the path.
  std::array<TTreeCacheSlot, kTreeLevels + 1> Cache{};
  // Position found at each level by the last descent (0 = leftmost child).
  std::array<uint16_t, kTreeLevels + 1> PathPos{};
  uint16_t FoundLevel = 0;  // level where the last descent stopped
  TTreePageCache PageCache;
  // What page 0 of the file holds as far as this tree knows it: the header
  // when HeaderKnown, and the description from byte DescriptionKnownFrom on
  // (none when it is DescriptionLength or more). Learnt whenever page 0 is
  // read or written, forgotten after a failed write; the file changes under
  // it only when another process writes, and then UpdateTree reads it
  // again. A flush compares with this copy instead of reading the file back.
  std::array<uint8_t, kTreeHeaderSize + kTreeMaxDescription> Stored{};
  bool HeaderKnown = false;
  uint16_t DescriptionKnownFrom = kTreeMaxDescription;
  // Changed pages and the header stay in memory until the flush (or until
  // the page cache has no room for them) instead of being written before an
  // insertion or deletion returns. Set by TreeHoldWrites for a run of changes
  // under one write lock that a journal covers.
  bool HoldWrites = false;
  // Most frames the page cache may have (rounded down to a power of two); 0:
  // as many as the byte limits above allow. Set smaller where memory is
  // short, or to see pages share frames.
  size_t FrameLimit = 0;
  // Counts the changes made through this tree (insertions, deletions,
  // clearing) and the reloads after another process's changes: a position
  // taken at one count (TTreePosition) holds while the count stays.
  uint32_t Changes = 0;
  // The last insertion's key went behind every key of the tree: a hint for
  // the next insertion's search, never needed for its result.
  bool LastInsertAtEnd = false;
  // The paths on which the last changes of a key in place (TreeRekeyFrom)
  // found their keys in a leaf, the latest first. The next change's key
  // often lies in one of those leaves next to the key changed there (a
  // deletion moves the table's last record, whose key mostly follows one
  // moved before), so a change tries those paths before it descends. Hints,
  // never needed for a result: one is taken only where its pages still lead
  // from the root to a leaf that holds the key.
  std::array<TTreeFinger, 2> RekeyPaths{};
  TTree* NextOpen = nullptr;  // list of open trees, newest first
};

// Where the last step of TreeNextAt ended: the leaf page and the entry in it
// (1-based) of the key it gave, in tree `Tree` at its change count `Changes`.
// Valid only while that tree has not changed since; Page 0: no position.
struct TTreePosition {
  const TTree* Tree = nullptr;
  uint16_t Page = 0;
  uint16_t Entry = 0;
  uint32_t Changes = 0;
};

// ---------------------------------------------------------------------------
// Module state.

extern int16_t TreeError;  // outcome of the last operation, 0 = none
extern bool HeapError;     // the last allocation failed

// The lock layer exports a flag of the same name, so this unit's flag lives
// in a namespace of the unit's own: BTrees::DoUpdate.
namespace BTrees {
// Write the header as soon as an insertion changed height or page count, and
// the changed path pages before an insertion or deletion returns (true at
// start; the index build clears it so that the header and each page are
// written once, at the flush or when a page leaves its path slot).
extern bool DoUpdate;
}  // namespace BTrees

// ---------------------------------------------------------------------------
// Operations with explicit results. Each does the whole job of the engine
// routine named beside it (described below) and returns what that routine
// leaves in TreeError (the int16_t ones) or its status and TreeError. On an
// empty tree (height 0) the navigation gives kTreeNoKey.

int16_t TreeCreate(TTree*& T, const std::string& name, int32_t pageSize, int32_t keyLength,
                   TTreeCompare compare, void* userData, void* description,
                   uint16_t descriptionLength, uint8_t mode);  // NewTree
int16_t TreeOpen(TTree*& T, const std::string& name, TTreeCompare compare, void* userData,
                 void* description, uint16_t descriptionLength, uint8_t mode);  // OpenTree
int16_t TreeReload(TTree& t, void* description, uint16_t descriptionLength,
                   uint16_t offset);  // UpdateTree
int16_t TreeFlush(TTree& t, const void* description, uint16_t descriptionLength,
                  uint16_t offset);  // FlushTree
int16_t TreeClose(TTree*& T, const void* description, uint16_t descriptionLength,
                  bool flush);     // CloseTree (0 for a null T)
int16_t TreeClear(TTree& t);       // ClearTree
// Holds the tree's writes back (hold) or writes what it holds and writes
// through again; the result the first failed write (the tree then still
// holds its writes).
int16_t TreeHoldWrites(TTree& t, bool hold);
// Forgets every held page and path page unwritten, writes through again and
// reads header and description (from byte offset on) as the file holds them:
// for a run whose changes are undone another way (a roll-back that rebuilds
// the index).
int16_t TreeDropHeld(TTree& t, void* description, uint16_t descriptionLength, uint16_t offset);
int16_t TreeRelease();             // ReleaseTrees
TreeResult TreeInsert(TTree& t, const void* key);  // InsertKey
TreeResult TreeDelete(TTree& t, const void* key);  // DeleteKey
// TreeDelete of a key that the last find or step may have left at position
// `at` (TreeFindAt, TreeNextAt): while that position still holds key and the
// path slots still hold the path to it, the deletion starts there without
// descending from the root; else it descends. The same result and the same
// pages either way.
TreeResult TreeDeleteAt(TTree& t, const void* key, const TTreePosition& at);
// Gives the entry of key `from` the key `to` where it lies, when that is
// what deleting from and then inserting to would leave: from lies in a leaf,
// to sorts between the keys before and after from in the tree (in that leaf,
// or at its ends the separators above it), and the leaf holds more than the
// minimum of entries (or is the root), so that the deletion would merge or
// move nothing and the insertion would put to in the same place. kTreeDone
// when it did; kTreeNoKey (nothing changed) when from is missing or that
// does not hold: the caller deletes and inserts.
TreeResult TreeRekey(TTree& t, const void* from, const void* to);
// TreeRekey that, when it refuses a key it found in a leaf, leaves that key's
// leaf position in `at` (else no position), so that the deletion which takes
// the change's place (TreeDeleteAt) need not descend again.
TreeResult TreeRekeyAt(TTree& t, const void* from, const void* to, TTreePosition& at);
TreeResult TreeFind(TTree& t, void* key);          // FindKey
TreeResult TreeFirst(TTree& t, void* key);         // FirstKey
TreeResult TreeLast(TTree& t, void* key);          // LastKey
TreeResult TreeNext(TTree& t, void* key);          // NextKey
TreeResult TreePrev(TTree& t, void* key);          // PrevKey
// TreeNext from the position `at` of the previous step: while the tree has
// not changed since and that position still holds key, the next key is
// taken from the leaf page there without descending from the root; else
// (and at the end of the leaf) TreeNext descends. `at` follows the key the
// step ends on (no position when that key lies in an inner page).
TreeResult TreeNextAt(TTree& t, void* key, TTreePosition& at);
// TreeFind that leaves in `at` the leaf position of the key it ends on (no
// position when that key lies in an inner page), for TreeNextAt.
TreeResult TreeFindAt(TTree& t, void* key, TTreePosition& at);

// ---------------------------------------------------------------------------
// Creating, opening and closing.

// Creates the file `name` (rights 0660, truncating an existing one) with an
// empty tree and writes header and description. A geometry that fits fewer
// than two entries per page, or whose page 0 cannot hold header and
// description, gives TreeError kTreePageTooSmall, creates no file and leaves
// T null; so do a page size above 65535 and key lengths below 1. A failed
// creation leaves T null with TreeError = IO_Error; a failed header write
// leaves the tree open with TreeError set. descriptionLength must not exceed
// kTreeMaxDescription (EAssertionFailed).
void NewTree(TTree*& T, const std::string& name, int32_t pageSize, int32_t keyLength,
             TTreeCompare compare, void* userData, void* description,
             uint16_t descriptionLength, uint8_t mode);

// Opens an existing tree file; geometry comes from the file and the stored
// description is copied into `description`. A header that is not consistent
// (entry size, limits, height) or a file shorter than its page count
// requires gives TreeError kTreeDamaged. Every failure leaves T null.
void OpenTree(TTree*& T, const std::string& name, TTreeCompare compare, void* userData,
              void* description, uint16_t descriptionLength, uint8_t mode);

// Re-reads the header and the description from byte `offset` of the
// description on (the first `offset` bytes of the caller's area are kept),
// after another process changed the file. Cached pages are dropped unwritten:
// the caller flushes before (the file is what counts after another process
// wrote it). An inconsistent header in the file gives kTreeDamaged and keeps
// the header in memory.
void UpdateTree(TTree* T, void* description, uint16_t descriptionLength, uint16_t offset);

// Writes every dirty cached page, frees the page buffers, then writes the
// header and the description from byte `offset` on, each only where the file
// differs. TreeError := the page-writing error | the last header write's
// error. A null T does nothing.
void FlushTree(TTree* T, const void* description, uint16_t descriptionLength, uint16_t offset);

// With flush: FlushTree(offset 0) and, when that succeeded, truncates the file
// to (page count + 1) x page size bytes. Without: only the dirty pages are
// written. Then frees the tree and closes its file; T becomes null.
void CloseTree(TTree*& T, const void* description, uint16_t descriptionLength, bool flush);

// Writes and frees the cache, sets height and page count to 0 and writes the
// header. The file keeps its length until it is closed with flush.
void ClearTree(TTree* T);

// Fills an empty tree (height 0; anything else raises EAssertionFailed) with
// count keys of KeyLength bytes, back to back, which the caller has put in
// ascending order of the tree's comparison, each key once: the load takes
// them as they come, and keys out of order would make a tree whose searches
// miss them. The tree is built from
// its leaves up, every page full but for an even share, and each page is
// written once; the header follows the last page, so a load cut off earlier
// leaves the empty tree. Result: 0, kTreeIndexFull (the keys need more than
// kTreeMaxPages pages or kTreeLevels levels; nothing written) or the file
// layer's error of a failed write (the tree stays empty).
int16_t TreeLoadSorted(TTree& t, const uint8_t* keys, size_t count);

// The keys of a load, one at a time in ascending order: key := the next key
// (KeyLength bytes, valid until the next call); the result 0, or an error
// code that ends the load (and is its result).
using TTreeKeySource = int16_t (*)(void* context, const uint8_t*& key);
// TreeLoadSorted with the count keys taken from next(context), each once, in
// order. A source that fails leaves the tree empty, as a failed write does.
int16_t TreeLoadFrom(TTree& t, size_t count, TTreeKeySource next, void* context);

// ---------------------------------------------------------------------------
// Keys. All key arguments point to KeyLength bytes.

// 0 inserted; 1 already present (nothing changed); 2 error.
uint8_t InsertKey(TTree* T, const void* key);
// 0 deleted; 1 not present; 2 error.
uint8_t DeleteKey(TTree* T, const void* key);
// Positions on the first key not less than `key`: 0 with key unchanged when
// present, 0 with key := the next greater key, 1 when no key is greater.
uint8_t FindKey(TTree* T, void* key);
// The smallest / greatest key. 1 for an empty root (height 1); 2 without
// touching TreeError for a tree of height 0.
uint8_t FirstKey(TTree* T, void* key);
uint8_t LastKey(TTree* T, void* key);
// key (which must be in the tree) := the next greater / smaller key; 1 when
// there is none or key is not in the tree.
uint8_t NextKey(TTree* T, void* key);
uint8_t PrevKey(TTree* T, void* key);

// Writes the dirty pages and frees the page buffers of every open tree,
// stopping at the first error; gives memory back before large allocations.
void ReleaseTrees();

// The unit's allocation: p := a new block of size bytes, or null with
// HeapError set and TreeError kTreeNoMemory. DeAllocate frees a non-null p,
// clears HeapError and sets p to null.
void Allocate(void*& p, uint16_t size);
void DeAllocate(void*& p, uint16_t size);

// A position of key in t, found along the path that the last search of tree
// `like` took: t's pages from the root along like's child positions, and key
// at the leaf entry where likeAt is (while it holds in like: a find that
// ended after the key it searched) or else where like's last descent
// stopped. Two trees that were given the same keys in the same order (two
// indexes of one definition) have the same pages, so that a key just found
// in one is found in the other without a search. No position when like's
// descent did not end in a leaf, its path does not fit t, or t's leaf there
// does not hold key. Loads t's pages into its path slots as a descent would;
// the operations that take the position (TreeDeleteAt, TreeRekeyFrom) check
// it before they trust it.
TTreePosition TreeTwinPosition(TTree& t, const TTree& like, const TTreePosition& likeAt,
                               const void* key);
// Asks the processor for the bytes that TreeTwinPosition(t, like, ...) is
// to read in t's page frames (each path page's count and the entry taken
// there), at the page numbers and positions of like's last search, so that
// those loads run together: the walk alone would wait for them one after
// the other, as each page names the next. Only a hint: nothing changes, and
// the walk checks all.
// Pays only where the pages outgrow the processor's nearer caches
// (TreePrefetchPays: more than kTreePrefetchFromBytes of pages); below
// that the pages are at hand anyway and the hint is left out.
constexpr size_t kTreePrefetchFromBytes = 1u << 20;
inline bool TreePrefetchPays(const TTree& t) {
  return static_cast<size_t>(t.Header.PageCount) * t.Header.PageSize > kTreePrefetchFromBytes;
}
void TreePrefetchTwinPath(TTree& t, const TTree& like);
// TreeRekeyAt that starts from position `at` (as TreeDeleteAt does) when it
// still holds `from`, else descends: the same result and the same pages
// either way. `at` := as TreeRekeyAt leaves it.
TreeResult TreeRekeyFrom(TTree& t, const void* from, const void* to, TTreePosition& at);
// TreeDeleteAt of key from t at the position TreeTwinPosition(t, like,
// likeAt, key) gives, where the walk finds key there: the walk has just
// loaded that path, which is not checked again; else from a descent. The
// same result and the same pages as TreeDeleteAt. like may have changed
// since its last search (a deletion from a leaf leaves its path; one that
// does not makes the walk miss and t descend).
TreeResult TreeDeleteTwin(TTree& t, const TTree& like, const TTreePosition& likeAt,
                          const void* key);
// TreeRekeyFrom of from into to in t, starting from the position
// TreeTwinPosition(t, like, likeAt, from) gives (unchecked again, as for
// TreeDeleteTwin), else as TreeRekeyFrom from no position. With
// likeChanged, like (of t's keys and order) has just changed from into to
// in place (TreeRekeyFrom gave kTreeDone) and its path slots are as it left
// them: where t's neighbours of from are the same bytes as like's, t's
// comparisons with them would answer as like's did and are left out. The
// same result, pages and `at` as TreeRekeyFrom.
TreeResult TreeRekeyTwin(TTree& t, const TTree& like, const TTreePosition& likeAt,
                         bool likeChanged, const void* from, const void* to, TTreePosition& at);

}  // namespace vdb
