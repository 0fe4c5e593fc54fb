#include "engine/query/VdbFullText.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "engine/language/BitArray.h"
#include "engine/language/Vdb02Builtins.h"
#include "engine/language/Vdb02Tables.h"
#include "engine/query/FullTextSearch.h"
#include "engine/query/HtmlText.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/Coding.h"
#include "engine/storage/DeklaratSettings.h"
#include "engine/storage/KeyRuns.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01Fields.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"
#include "engine/storage/VdbText.h"

namespace vdb::fts {

// ---------------------------------------------------------------------------
// Entities and word characters.

namespace {

// The letter of `first` among the pairs (letter, code); first itself when
// it is not listed.
char Pick(char first, std::initializer_list<std::pair<char, uint8_t>> pairs) {
  for (const auto& [letter, code] : pairs)
    if (letter == first) return static_cast<char>(code);
  return first;
}

}  // namespace

char DecodeHtmlEntity(std::string_view name) {
  if (!name.empty() && name[0] == '#') {
    std::string_view digits = name.substr(1);
    if (digits.empty()) return '?';
    unsigned value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return '?';
      value = (value * 10 + static_cast<unsigned>(c - '0')) % 256;
    }
    return static_cast<char>(value);
  }
  if (name.empty()) return '?';
  const char f = name[0];
  if (Match(name, "?uml"))
    return Pick(f, {{'A', 0xC4}, {'O', 0xD6}, {'U', 0xDC}, {'a', 0xE4}, {'o', 0xF6}, {'u', 0xFC}});
  if (Match(name, "?ring")) return Pick(f, {{'A', 0xC5}, {'a', 0xE5}});
  if (Match(name, "?slash")) return Pick(f, {{'O', 0xD8}, {'o', 0xF8}, {'c', 0xA2}});
  if (Match(name, "?tilde")) return Pick(f, {{'N', 0xD1}, {'n', 0xF1}});
  if (name.size() == 5 && Match(name.substr(2), "lig")) {
    const std::string_view two = name.substr(0, 2);
    if (two == "AE") return static_cast<char>(0xC6);
    if (two == "ae") return static_cast<char>(0xE6);
    if (two == "sz") return static_cast<char>(0xDF);
    return f;
  }
  if (Match(name, "?acute"))
    return Pick(f, {{'A', 0xC1}, {'E', 0xC9}, {'I', 0xCD}, {'O', 0xD3}, {'U', 0xDA},
                    {'a', 0xE1}, {'e', 0xE9}, {'i', 0xED}, {'o', 0xF3}, {'u', 0xFA}});
  if (Match(name, "?grave"))
    return Pick(f, {{'A', 0xC0}, {'E', 0xC8}, {'I', 0xCC}, {'O', 0xD2}, {'U', 0xD9},
                    {'a', 0xE0}, {'e', 0xE8}, {'i', 0xEC}, {'o', 0xF2}, {'u', 0xF9}});
  if (Match(name, "?circ"))
    return Pick(f, {{'A', 0xC2}, {'E', 0xCA}, {'I', 0xCE}, {'O', 0xD4}, {'U', 0xDB},
                    {'a', 0xE2}, {'e', 0xEA}, {'i', 0xEE}, {'o', 0xF4}, {'u', 0xFB}});
  static const std::pair<const char*, uint8_t> kNamed[] = {
      {"copy", 0xA9}, {"amp", '&'}, {"quot", '"'},  {"lt", '<'},
      {"gt", '>'},    {"reg", 0xAE}, {"trade", 0x99}, {"nbsp", ' '},
  };
  for (const auto& [n, code] : kNamed)
    if (StrCmpIAnsi(name, n) == 0) return static_cast<char>(code);
  return '?';
}

TWordChars::TWordChars(std::string_view extra) {
  for (int c = 'A'; c <= 'Z'; ++c) is_[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) is_[c] = true;
  for (int c : {0x8A, 0x8C, 0x9A, 0x9C, 0x9F, 0xB5}) is_[c] = true;
  for (int c = 0xC0; c <= 0xFF; ++c) is_[c] = c != 0xD7 && c != 0xF7;
  for (char c : extra.substr(0, kMaxWordLength)) is_[static_cast<uint8_t>(c)] = true;
}

// ---------------------------------------------------------------------------
// Helpers of the build.

namespace {

// Raised ("Indexfehler") where an index the build fills has no open tree:
// its file could not be opened or read (a failing device, a damaged file).
// The build's entry routine ends the build there with the index error of a
// failed load (engine error 91, "Error while reading index"), so that no
// caller sees the exception.
class EIndexMissing : public std::runtime_error {
 public:
  EIndexMissing() : std::runtime_error("Indexfehler") {}
};
[[noreturn]] void IndexMissing() { throw EIndexMissing(); }

bool TableOpen(int32_t t) {
  return t >= 1 && t <= kMaxTables && OpenTable(static_cast<FNr>(t)) != nullptr;
}

int16_t SilentBuildProgress(int32_t, int32_t) { return 0; }

// Orders words as the keyword tree does: without regard to case.
struct CaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return StrCmpIAnsi(a, b) < 0; }
};

// One item of a compiled column list.
struct TColumnItem {
  uint8_t Steps = 0;  // links to follow; 0 for a column of the table itself
  std::array<TChainEntry, kChainEntries> Chain{};
  FNr Table = 0;
  uint16_t Column = 0;
};

// Parses a compiled column list; false when an item is malformed or is
// followed by anything but "," or the end of the list.
bool ParseColumns(const std::string& list, std::vector<TColumnItem>& items) {
  const auto at = [&](size_t i) { return static_cast<uint8_t>(list[i]); };
  const size_t n = list.size();
  size_t p = 0;
  while (p < n) {
    TColumnItem it;
    if (at(p) == 0xB9) {
      if (p + 4 > n) return false;
      it.Table = at(p + 1);
      it.Column = static_cast<uint16_t>(at(p + 2) | (at(p + 3) << 8));
      p += 4;
    } else if (at(p) == 0xFE) {
      if (p + 2 > n) return false;
      it.Steps = at(p + 1);
      if (it.Steps >= kChainEntries) return false;
      size_t q = p + 2;
      if (q + (it.Steps + 1u) * 3 + 3 > n) return false;
      for (unsigned s = 0; s <= it.Steps; ++s, q += 3) {
        it.Chain[s].Table = at(q);
        it.Chain[s].Column = static_cast<uint16_t>(at(q + 1) | (at(q + 2) << 8));
      }
      it.Table = at(q);
      it.Column = static_cast<uint16_t>(at(q + 1) | (at(q + 2) << 8));
      p = q + 3;
    } else {
      return false;
    }
    items.push_back(it);
    if (p < n) {
      if (list[p] != ',') return false;
      ++p;
    }
  }
  return true;
}

// A text file named by a "#" column value is read only when it is a regular
// file inside the table's directory: no absolute path, no "..", and no
// link that leads out of the directory.
bool FileInDirectory(const std::string& directory, const std::string& name, std::string& path) {
  if (name.empty() || name[0] == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    if (name.compare(start, slash - start, "..") == 0 && slash - start == 2) return false;
    start = slash + 1;
  }
  char dirReal[PATH_MAX];
  char fileReal[PATH_MAX];
  const std::string dir = directory.empty() ? std::string("./") : directory;
  if (realpath(dir.c_str(), dirReal) == nullptr) return false;
  path = dir + name;
  if (realpath(path.c_str(), fileReal) == nullptr) return false;
  const std::string prefix = std::string(dirReal) + "/";
  if (std::strncmp(fileReal, prefix.c_str(), prefix.size()) != 0) return false;
  struct stat st;
  return stat(fileReal, &st) == 0 && S_ISREG(st.st_mode);
}

// A text line list that frees itself.
struct LineList {
  PTextZeile head = nullptr;
  LineList() = default;
  LineList(const LineList&) = delete;
  LineList& operator=(const LineList&) = delete;
  ~LineList() { LoescheText(head); }
};

// The locks of a build: write locks on the keyword and relation tables, a
// read lock on the source, held from the start to the end and given back in
// the reverse order. A lock that cannot be had gives back those taken before
// it.
class BuildLocks {
 public:
  BuildLocks(FNr source, FNr rel, FNr keywords) : keywords_(keywords), rel_(rel), source_(source) {}
  BuildLocks(const BuildLocks&) = delete;
  BuildLocks& operator=(const BuildLocks&) = delete;

 private:
  ScopedWriteLock keywords_;
  ScopedWriteLock rel_;
  ScopedReadLock source_;
};

// Key records in their stored form, kept back to back (keySize bytes each).
struct TKeyBatch {
  explicit TKeyBatch(uint16_t size) : keySize(size) {}
  uint16_t keySize;
  std::vector<uint8_t> bytes;
  uint8_t* Add() { return Grow(1); }
  // n more keys, all bytes zero; the first of them.
  uint8_t* Grow(size_t n) {
    bytes.resize(bytes.size() + n * keySize, 0);
    return bytes.data() + bytes.size() - n * keySize;
  }
  size_t Count() const { return bytes.size() / keySize; }
  const uint8_t* At(size_t i) const { return bytes.data() + i * keySize; }
};

// Puts the batch in the order of index i of table t.
void SortBatch(TVdbRelation& rel, uint8_t i, TKeyBatch& batch) {
  std::vector<uint32_t> order(batch.Count());
  for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  void* def = rel.Indexes[i]->Def();
  void* cmp = &rel.StringCompare;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return IndexLess(batch.At(a), batch.At(b), def, cmp);
  });
  std::vector<uint8_t> sorted(batch.bytes.size());
  for (size_t k = 0; k < order.size(); ++k)
    std::memcpy(sorted.data() + k * batch.keySize, batch.At(order[k]), batch.keySize);
  batch.bytes.swap(sorted);
}

// The parts of a relation index key when they have the relation layout of
// plain ascending numbers: part 1 a 4-byte number, then optionally the
// 4-byte link part, then optionally a 16-bit flags part. 0 for any other
// key; such keys are sorted by the index's own comparison.
int RelationKeyParts(const uint8_t* def) {
  const auto ascending = [&](int i) {
    const int16_t c = PartColumn(def, i);
    return c == kPartComputed || (static_cast<uint16_t>(c) & kPartDescending) == 0;
  };
  const uint8_t t1 = PartType(def, 1);
  if (PartColumn(def, 1) == 0 || PartLength(def, 1) != 4 || !ascending(1) ||
      (t1 != kColAutoInc && t1 != kColLink && t1 != kColLongInt))
    return 0;
  if (PartColumn(def, 2) == 0) return 1;
  if (PartType(def, 2) != kPartLink || PartLength(def, 2) != 4) return 0;
  if (PartColumn(def, 3) == 0) return 2;
  if (PartLength(def, 3) != 2 || PartType(def, 3) != kColSmallInt || !ascending(3) ||
      PartColumn(def, 4) != 0)
    return 0;
  return 3;
}

// Inserts keys arriving in ascending order into index i of table t so that
// pages fill evenly: with P keys per page, the first P go in directly; then,
// repeatedly, P are held back, P + 1 go in and the held ones follow in
// reverse order; at the end the keys still held go in. Raises "Indexfehler"
// (EIndexMissing) when the index has no open B-tree. Errors of single
// insertions stay in IndexError; the insertion goes on.
void InsertSorted(FNr t, uint8_t i, const TKeyBatch& batch) {
  const size_t n = batch.Count();
  if (n == 0) return;
  TVdbRelation& rel = TableAt(t);
  if (!CheckIndexOpen(t, i, false) || rel.Indexes[i] == nullptr || rel.Indexes[i]->Tree == nullptr)
    IndexMissing();
  const size_t p = std::max<size_t>(rel.Indexes[i]->Tree->Header.MaxEntries, 1);
  uint8_t stored[kKeyRecordSize] = {};
  auto insert = [&](size_t k) {
    std::memcpy(stored, batch.At(k), batch.keySize);
    BytesToKey(stored, rel.CurrentKey);
    add_Index(t, i);
  };
  size_t next = 0;
  for (size_t k = 0; k < p && next < n; ++k) insert(next++);
  while (next < n) {
    SendFiles();
    const size_t held = next;
    const size_t heldEnd = std::min(n, next + p);
    next = heldEnd;
    for (size_t k = 0; k < p + 1 && next < n; ++k) insert(next++);
    for (size_t k = heldEnd; k > held; --k) insert(k - 1);
  }
}

// Whether key a sorts before key b in relation index 2 in the relation
// layout, where the first two parts as numbers mostly decide; where they
// are equal, the index's comparison decides.
bool RelationKeyLess(const uint8_t* a, const uint8_t* b, size_t keySize, void* def, void* cmp) {
  const int32_t fa = DecodeInt32(a + 4), fb = DecodeInt32(b + 4);
  if (fa != fb) return fa < fb;
  if (keySize >= 12) {
    const int32_t sa = DecodeInt32(a + 8), sb = DecodeInt32(b + 8);
    if (sa != sb) return sa < sb;
  }
  return IndexLess(a, b, def, cmp);
}

// The keys of runs (each in the order of one index, keys of one size) merged
// into that order, one at a time: a tree load's key source. Runs whose keys
// follow each other are handed out one after the other; otherwise a heap of
// the runs by their next key (by the index's comparison) merges them. Each
// key handed out must sort after the one before (the runs' keys are
// distinct); one that does not ends the merge with kTreeDamaged. The runs
// stay untouched and must outlive the source.
class THeldKeySource {
 public:
  THeldKeySource(const std::vector<TKeyBatch>& runs, void* def, void* cmp)
      : runs_(runs), def_(def), cmp_(cmp), next_(runs.size(), 0) {
    for (const TKeyBatch& r : runs) count_ += r.Count();
    for (size_t r = 0; r < runs.size(); ++r)
      if (runs[r].Count() > 0) heap_.push_back(r);
    // Runs that follow each other in order go one after the other.
    for (size_t h = 1; h < heap_.size() && chained_; ++h) {
      const TKeyBatch& before = runs[heap_[h - 1]];
      chained_ = Less(before.At(before.Count() - 1), runs[heap_[h]].At(0));
    }
    if (!chained_) std::make_heap(heap_.begin(), heap_.end(), HeapOrder());
  }
  size_t Count() const { return count_; }

  static int16_t Next(void* self, const uint8_t*& key) {
    return static_cast<THeldKeySource*>(self)->Take(key);
  }

 private:
  // The heap order: run a's next key after run b's.
  struct After {
    const THeldKeySource* s = nullptr;
    bool operator()(size_t a, size_t b) const {
      return IndexLess(s->Head(b), s->Head(a), s->def_, s->cmp_);
    }
  };
  After HeapOrder() const { return {this}; }
  const uint8_t* Head(size_t r) const { return runs_[r].At(next_[r]); }
  bool Less(const uint8_t* a, const uint8_t* b) const { return IndexLess(a, b, def_, cmp_); }

  int16_t Take(const uint8_t*& key) {
    if (heap_.empty()) return kTreeNoKey;
    const uint8_t* k = nullptr;
    if (chained_) {
      const size_t r = heap_[front_];
      k = Head(r);
      if (++next_[r] == runs_[r].Count()) ++front_;
      if (front_ == heap_.size()) heap_.clear();
    } else {
      std::pop_heap(heap_.begin(), heap_.end(), HeapOrder());
      const size_t r = heap_.back();
      k = Head(r);
      if (++next_[r] == runs_[r].Count()) {
        heap_.pop_back();
      } else {
        std::push_heap(heap_.begin(), heap_.end(), HeapOrder());
      }
    }
    if (last_ != nullptr && !Less(last_, k)) return kTreeDamaged;
    last_ = key = k;
    return 0;
  }

  const std::vector<TKeyBatch>& runs_;
  void* const def_;
  void* const cmp_;
  size_t count_ = 0;
  std::vector<size_t> next_;  // per run: the index of its next key
  std::vector<size_t> heap_;  // runs with keys left (chained: in run order)
  bool chained_ = true;
  size_t front_ = 0;          // chained: the run being handed out
  const uint8_t* last_ = nullptr;
};

// Records a failed load or spill of index keys: the error in IndexError,
// engine error 91; keys that need more pages than a tree can have are
// named as such, with the limit.
void IndexFailed(int16_t error) {
  IndexError = error;
  DoError(91);
  if (error == kTreeIndexFull) {
    LastErrorMsg += ": a relation index of the full-text index needs more than " +
                    std::to_string(kTreeMaxPages) +
                    " pages, the most an index can have; the index was left empty";
    CutShortString(LastErrorMsg);
  }
}

// Runs build (a routine of the build that may raise EIndexMissing): its
// result, or 0 with the index error recorded (IndexFailed) when an index
// it fills could not be opened.
template <class Build>
int32_t EndingAtAMissingIndex(Build&& build) {
  try {
    return build();
  } catch (const EIndexMissing&) {
    IndexFailed(TreeError != 0 ? TreeError : kTreeDamaged);
    return 0;
  }
}

// Puts the keys of the batch into index i of table t, each once: into an
// empty index from its leaves up (every page written once, the tree's header
// last), into one that holds keys through InsertSorted. The batch is put in
// the index's order first where it is not in it. A failed load leaves the
// index empty with the error in IndexError (engine error 91), as a failed
// insertion does; so do keys that need more pages than a tree can have
// (kTreeIndexFull): the load packs the pages as tightly as a tree allows, so
// no order of insertions would get them all in either.
void PutKeys(FNr t, uint8_t i, TKeyBatch& batch) {
  if (batch.Count() == 0) return;
  TVdbRelation& rel = TableAt(t);
  if (!CheckIndexOpen(t, i, false) || rel.Indexes[i] == nullptr || rel.Indexes[i]->Tree == nullptr)
    IndexMissing();
  IndexDescriptor& d = *rel.Indexes[i];
  void* def = d.Def();
  void* cmp = &rel.StringCompare;
  const auto less = [&](size_t a, size_t b) {
    return IndexLess(batch.At(a), batch.At(b), def, cmp);
  };
  // Equal keys would be refused by the tree after the first: they go now.
  size_t kept = 1;
  for (size_t k = 1; k < batch.Count(); ++k) {
    if (less(kept - 1, k)) {
      if (kept != k) std::memmove(batch.bytes.data() + kept * batch.keySize, batch.At(k), batch.keySize);
      ++kept;
    } else if (less(k, kept - 1)) {
      SortBatch(rel, i, batch);
      kept = 1;
      k = 0;
    }
  }
  batch.bytes.resize(kept * batch.keySize);
  TTree& tree = *d.Tree;
  if (tree.Header.Height == 0 && tree.Header.KeyLength == batch.keySize) {
    const int16_t loaded = TreeLoadSorted(tree, batch.bytes.data(), kept);
    if (loaded == 0) {
      d.SetRecordCount(d.RecordCount() + static_cast<int32_t>(kept));
      return;
    }
    return IndexFailed(loaded);
  }
  InsertSorted(t, i, batch);
}

// Loads count keys from next(context), which hands them out distinct and in
// the order of index i of table t, into that index, which the build emptied:
// from its leaves up, each page written once, the header after the last
// page. A failed source or tree write, or keys that need more pages than a
// tree can have, leave the index empty (IndexFailed), as a failed insertion
// does.
void LoadKeys(FNr t, uint8_t i, size_t count, TTreeKeySource next, void* context) {
  TVdbRelation& rel = TableAt(t);
  if (!CheckIndexOpen(t, i, false) || rel.Indexes[i] == nullptr || rel.Indexes[i]->Tree == nullptr)
    IndexMissing();
  IndexDescriptor& d = *rel.Indexes[i];
  TTree& tree = *d.Tree;
  const int16_t e = tree.Header.Height == 0 && tree.Header.KeyLength == d.KeySize()
                        ? TreeLoadFrom(tree, count, next, context)
                        : kTreeDamaged;
  if (e != 0) return IndexFailed(e);
  d.SetRecordCount(d.RecordCount() + static_cast<int32_t>(count));
}

// Writes count records of the image (RecordSize bytes each) into the data
// file of table t from record number first on, enciphered with the table's
// key; the record cache forgets the table.
void WriteRecords(FNr t, int32_t first, const std::vector<uint8_t>& image, size_t count) {
  TVdbRelation& rel = TableAt(t);
  if (count == 0 || rel.DataFile == nullptr) return;
  const size_t size = rel.RecordSize;
  const size_t perChunk = std::max<size_t>(1, 60000 / size);
  std::vector<uint8_t> chunk;
  for (size_t r = 0; r < count; r += perChunk) {
    SendFiles();
    const size_t m = std::min(perChunk, count - r);
    chunk.assign(image.begin() + static_cast<std::ptrdiff_t>(r * size),
                 image.begin() + static_cast<std::ptrdiff_t>((r + m) * size));
    if (rel.CipherKey != 0)
      for (size_t k = 0; k < m; ++k)
        Encrypt(chunk.data() + k * size, static_cast<uint16_t>(size), rel.CipherKey);
    const int64_t pos = static_cast<int64_t>(rel.HeaderSize) +
                        (static_cast<int64_t>(first) - 1 + static_cast<int64_t>(r)) *
                            static_cast<int64_t>(size);
    WriteNBytes(*rel.DataFile, pos, static_cast<uint16_t>(m * size), chunk.data(), 0);
  }
  ClrCache(t);
}

// ---------------------------------------------------------------------------
// The keyword tree: one node per word, ordered without regard to case.
// Words met again in the same bytes are found without a collation search.

// An occurrence of a keyword (its index in the tree) in a source record.
struct TOccurrence {
  uint32_t Keyword;
  int32_t RecNo;
  int32_t RecId;
  int16_t Flags;
};

// Values appended one by one into chunks of a fixed size, so that growing
// copies nothing and the chunks serve again after Clear.
template <class T>
class TChunks {
 public:
  size_t Size() const { return size_; }
  void Push(const T& v) {
    if ((size_ >> kShift) == chunks_.size()) chunks_.emplace_back(new T[kChunk]);
    chunks_[size_ >> kShift][size_ & (kChunk - 1)] = v;
    ++size_;
  }
  const T& operator[](size_t i) const { return chunks_[i >> kShift][i & (kChunk - 1)]; }
  T& operator[](size_t i) { return chunks_[i >> kShift][i & (kChunk - 1)]; }
  void Clear() { size_ = 0; }

 private:
  static constexpr size_t kShift = 14;
  static constexpr size_t kChunk = size_t{1} << kShift;
  std::vector<std::unique_ptr<T[]>> chunks_;
  size_t size_ = 0;
};

// The relation index 2 keys made by the flushes since the last spill, in
// compact form, one run per flush. A flush numbers its entries word by word
// in word order, each word's from its newest occurrence down, so that a
// run keeps per word a group, in word order, of where its entries begin,
// and per entry the source record number (ascending within the word) and,
// when the index has a flags part, the flags; a group's relation record
// numbers and entry count follow from where it and the next begin. ById
// lists each run's groups again in ascending keyword id order, with their
// ids and entries.
struct THeldEntries {
  struct Ranked {
    int32_t Id;
    uint32_t Start;  // where its entries begin
    int32_t Count;   // its entries
  };
  struct Run {
    int32_t First;  // the relation record number of its first entry
    int32_t LowRec, HighRec;  // its source records
    size_t GroupBegin, GroupEnd;
    size_t EntryBegin, EntryEnd;
  };
  TChunks<int32_t> RecNos;
  TChunks<int16_t> Flags;
  TChunks<uint32_t> Groups;  // where each group's entries begin in RecNos and Flags
  TChunks<Ranked> ById;      // a run's over the run's span of Groups
  std::vector<Run> Runs;

  // Group g of run r: its entry count and the relation record number of its
  // newest entry.
  int32_t Count(const Run& r, size_t g) const {
    const size_t end = g + 1 < r.GroupEnd ? Groups[g + 1] : r.EntryEnd;
    return static_cast<int32_t>(end - Groups[g]);
  }
  int32_t Base(const Run& r, size_t g) const {
    return r.First + static_cast<int32_t>(Groups[g] - r.EntryBegin);
  }
  void Clear() {
    RecNos.Clear();
    Flags.Clear();
    Groups.Clear();
    ById.Clear();
    Runs.clear();
  }
};

struct TKeyword {
  int32_t Id = 0;
  int32_t Count = 0;      // records holding the word
  int32_t LastRecNo = 0;  // the source record of its newest occurrence; 0: none
  // Its occurrences since the last flush; while a flush sorts them, where
  // the next goes (-1: the word is dropped).
  int32_t InFlush = 0;
};

// Words in the exact bytes met, each with the index of its keyword: an
// open-address table (linear probing, at most three quarters full) of
// 16-byte slots that hold a short word itself and a longer one's place in a
// list beside, so that a word met again costs one hash and mostly one slot
// read in a table small enough to stay in the cache.
class TExactWords {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  static size_t Hash(std::string_view word) { return std::hash<std::string_view>()(word); }

  uint32_t Find(std::string_view word, size_t hash) const {
    if (slots_.empty()) return kNone;
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.Keyword == kNone) return kNone;
      if (s.Length == word.size() && Word(s) == word) return s.Keyword;
    }
  }
  void Prefetch(size_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & mask_]);
  }
  // Adds a word not in the table.
  void Add(std::string_view word, size_t hash, uint32_t keyword) {
    if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
    Slot s;
    s.Keyword = keyword;
    s.Length = static_cast<uint8_t>(word.size());
    if (word.size() <= kShort) {
      std::memcpy(s.Text, word.data(), word.size());
    } else {
      const uint32_t at = static_cast<uint32_t>(long_.size());
      long_.emplace_back(word);
      std::memcpy(s.Text, &at, sizeof at);
    }
    Place(s, hash);
    ++used_;
  }

 private:
  static constexpr size_t kShort = 11;  // longest word held in a slot
  struct Slot {
    uint32_t Keyword = kNone;  // kNone: the slot is free
    uint8_t Length = 0;        // of the word (at most kMaxWordLength)
    char Text[kShort] = {};    // the word, or, when longer, its index in long_
  };
  static_assert(sizeof(Slot) == 16);
  std::string_view Word(const Slot& s) const {
    if (s.Length <= kShort) return std::string_view(s.Text, s.Length);
    uint32_t at = 0;
    std::memcpy(&at, s.Text, sizeof at);
    return long_[at];
  }
  void Place(const Slot& slot, size_t hash) {
    size_t i = hash & mask_;
    while (slots_[i].Keyword != kNone) i = (i + 1) & mask_;
    slots_[i] = slot;
  }
  void Grow() {
    std::vector<Slot> old(std::max<size_t>(1024, slots_.size() * 2));
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& s : old)
      if (s.Keyword != kNone) Place(s, Hash(Word(s)));
  }

  std::vector<Slot> slots_;        // a power of two of them, or none
  std::vector<std::string> long_;  // the words longer than kShort
  size_t mask_ = 0;
  size_t used_ = 0;
};

// The keywords, each at the index it was added under (so that a scan's
// look-ups touch a small dense array), and the map of the words to them in
// word order. Each keyword also has a label, numbers that ascend in word
// order, so that a few keywords are put in word order without a walk
// through the map: a new word takes a label between its neighbours'; where
// there is no room between them, the labels are numbered afresh by a walk
// when next needed.
class TKeywordTree {
 public:
  using Map = std::map<std::string, uint32_t, CaseLess>;
  static constexpr uint32_t kNone = TExactWords::kNone;

  // The index of the keyword of word; kNone when there is none.
  uint32_t Find(std::string_view word) { return Find(word, TExactWords::Hash(word)); }
  // The same with the word's hash (TExactWords::Hash).
  uint32_t Find(std::string_view word, size_t hash) {
    const uint32_t hit = exact_.Find(word, hash);
    if (hit != kNone) return hit;
    auto it = map_.find(word);
    if (it == map_.end()) return kNone;
    exact_.Add(word, hash, it->second);
    return it->second;
  }
  // Adds a word not in the tree; the index of its keyword.
  uint32_t Add(std::string_view word, int32_t id, int32_t count) {
    auto [it, fresh] = map_.try_emplace(std::string(word), static_cast<uint32_t>(keywords_.size()));
    if (fresh) {
      keywords_.emplace_back();
      keywords_.back().Id = id;
      keywords_.back().Count = count;
      labels_.push_back(labelled_ ? LabelBetween(it) : 0);
    }
    const size_t hash = TExactWords::Hash(word);
    if (exact_.Find(word, hash) == kNone) exact_.Add(word, hash, it->second);
    return it->second;
  }
  TKeyword& At(uint32_t i) { return keywords_[i]; }
  const Map& Nodes() const { return map_; }
  // The index of the keyword met before in the exact bytes of word (with
  // its hash); kNone when there is none.
  uint32_t FindExact(std::string_view word, size_t hash) const { return exact_.Find(word, hash); }
  // Starts reading the memory that FindExact for a word of this hash, and
  // At(i), will read.
  void PrefetchExact(size_t hash) const { exact_.Prefetch(hash); }
  void PrefetchKeyword(uint32_t i) const { __builtin_prefetch(&keywords_[i]); }

  // Puts the keyword indices in word order; byLabel is working room.
  void SortByWord(std::vector<uint32_t>& indices,
                  std::vector<std::pair<uint64_t, uint32_t>>& byLabel) {
    if (!labelled_) {
      uint64_t label = kFirstLabel;
      for (const auto& [w, i] : map_) {
        labels_[i] = label;
        label += kLabelStep;
      }
      labelled_ = true;
    }
    byLabel.clear();
    for (uint32_t i : indices) byLabel.emplace_back(labels_[i], i);
    std::sort(byLabel.begin(), byLabel.end());
    for (size_t k = 0; k < indices.size(); ++k) indices[k] = byLabel[k].second;
  }

 private:
  // Labels numbered afresh run from the middle of the range in steps that
  // leave room for many words between and at either end.
  static constexpr uint64_t kLabelStep = uint64_t{1} << 32;
  static constexpr uint64_t kFirstLabel = uint64_t{1} << 62;

  // A label for the word at it between its neighbours'; with no room,
  // labelled_ becomes false.
  uint64_t LabelBetween(Map::const_iterator it) {
    const bool first = it == map_.begin();
    const bool last = std::next(it) == map_.end();
    const uint64_t low = first ? 0 : labels_[std::prev(it)->second];
    const uint64_t high = last ? UINT64_MAX : labels_[std::next(it)->second];
    uint64_t label = 0;
    if (first && last) label = kFirstLabel;
    else if (last && UINT64_MAX - low > kLabelStep) label = low + kLabelStep;
    else if (first && high > kLabelStep) label = high - kLabelStep;
    else label = low + (high - low) / 2;
    if (label <= low || label >= high) labelled_ = false;
    return label;
  }

  Map map_;
  std::vector<TKeyword> keywords_;
  std::vector<uint64_t> labels_;  // per keyword
  bool labelled_ = true;          // labels_ ascend in word order
  TExactWords exact_;
};

// The relation index 2 keys held in compact form (THeldEntries) in the
// index's order, one at a time: a tree load's key source. The runs are
// merged group by group: by keyword id, equal ids in run order, which is the
// order of the relation layout (keyword id, source record number) as long as
// a run holds each id once. A key that does not sort after the one before
// ends the load with kTreeDamaged. The entries must outlive the source.
class TCompactKeySource {
 public:
  TCompactKeySource(const THeldEntries& held, size_t keySize, void* def, void* cmp)
      : held_(held), keySize_(keySize), def_(def), cmp_(cmp) {
    for (size_t r = 0; r < held.Runs.size(); ++r) {
      next_.push_back(held.Runs[r].GroupBegin);
      if (held.Runs[r].GroupEnd > held.Runs[r].GroupBegin) heap_.push_back(r);
    }
    std::make_heap(heap_.begin(), heap_.end(), After{this});
  }
  size_t Count() const { return held_.RecNos.Size(); }

  static int16_t Next(void* self, const uint8_t*& key) {
    return static_cast<TCompactKeySource*>(self)->Take(key);
  }

 private:
  // The heap order: run a's next group after run b's (ties: the later run).
  struct After {
    const TCompactKeySource* s = nullptr;
    bool operator()(size_t a, size_t b) const {
      const int32_t ia = s->NextId(a), ib = s->NextId(b);
      return ia != ib ? ia > ib : a > b;
    }
  };

  // The id of the next group of run r.
  int32_t NextId(size_t r) const { return held_.ById[next_[r]].Id; }

  int16_t Take(const uint8_t*& key) {
    if (inGroup_ == count_) {
      if (heap_.empty()) return kTreeNoKey;
      std::pop_heap(heap_.begin(), heap_.end(), After{this});
      const size_t r = heap_.back();
      const THeldEntries::Run& run = held_.Runs[r];
      const THeldEntries::Ranked& g = held_.ById[next_[r]];
      id_ = g.Id;
      start_ = g.Start;
      count_ = g.Count;
      base_ = run.First + static_cast<int32_t>(g.Start - run.EntryBegin);
      inGroup_ = 0;
      if (++next_[r] == run.GroupEnd) {
        heap_.pop_back();
      } else {
        // The run's next group is read when its turn comes, mostly after
        // other runs' groups: its entries are fetched meanwhile.
        __builtin_prefetch(&held_.RecNos[held_.ById[next_[r]].Start]);
        std::push_heap(heap_.begin(), heap_.end(), After{this});
      }
    }
    const size_t entry = start_ + static_cast<size_t>(inGroup_);
    uint8_t* out = keys_[handedOut_ & 1];
    EncodeInt32(out, base_ + (count_ - 1 - inGroup_));
    EncodeInt32(out + 4, id_);
    if (keySize_ >= 12) EncodeInt32(out + 8, held_.RecNos[entry]);
    if (keySize_ >= 14) EncodeInt16(out + 12, held_.Flags[entry]);
    ++inGroup_;
    if (handedOut_++ > 0 && !RelationKeyLess(keys_[handedOut_ & 1], out, keySize_, def_, cmp_))
      return kTreeDamaged;
    key = out;
    return 0;
  }

  const THeldEntries& held_;
  const size_t keySize_;
  void* const def_;
  void* const cmp_;
  std::vector<size_t> next_;  // per run: its next group's place in ById
  std::vector<size_t> heap_;  // runs with groups left
  // The group being handed out: its id, first entry, entries, relation
  // record number of its newest entry, and its entries handed out.
  int32_t id_ = 0;
  size_t start_ = 0;
  int32_t count_ = 0;
  int32_t base_ = 0;
  int32_t inGroup_ = 0;
  uint64_t handedOut_ = 0;
  // The key handed out last and the one before it, by turns (the load reads
  // a key until the next call).
  uint8_t keys_[2][kKeyRecordSize] = {};
};

// The words of a record in the order met, copied out of the scanner, each
// with room for its hash and keyword index.
struct TRecordWords {
  struct Word {
    uint32_t Offset;
    uint32_t Length;
    size_t Hash;
    uint32_t Keyword;
  };
  std::string Text;
  std::vector<Word> Words;
  void Add(std::string_view w) {
    Words.push_back({static_cast<uint32_t>(Text.size()), static_cast<uint32_t>(w.size()), 0, 0});
    Text.append(w);
  }
  std::string_view View(const Word& w) const { return std::string_view(Text).substr(w.Offset, w.Length); }
  void Clear() {
    Text.clear();
    Words.clear();
  }
};

// The column texts of the current record, word by word, into a sink.
template <class Sink>
void ScanLines(TWordScanner& scanner, const TTextZeile* list, Sink& sink) {
  scanner.ClearWord();
  for (const TTextZeile* z = list; z != nullptr; z = z->Next) {
    const bool endOfText = !(z->Kind == e_none && z->Next != nullptr);
    scanner.Scan(z->Text ? std::string_view(*z->Text) : std::string_view(), endOfText, sink);
  }
}

template <class Sink>
void ScanColumn(TWordScanner& scanner, FNr t, uint16_t c, Sink& sink) {
  TVdbRelation* open = OpenTable(t);
  if (open == nullptr || open->RecordBuffer == nullptr) return;
  TVdbRelation& rel = *open;
  if (c < 1 || c > rel.Columns.size()) return;
  const TColumnDefinition& cd = rel.Columns[c - 1];
  if (cd.DataType == kColMemo) {
    const int32_t link = GetMemoLink(t, c, rel.RecordBuffer);
    if (link == 0) return;
    LineList lines;
    Memo2TL(t, link, lines.head, false);
    ScanLines(scanner, lines.head, sink);
    return;
  }
  std::string text;
  CopyRecToString(t, c, rel.RecordBuffer, text, rel.Columns);
  if (cd.DataType == kColString && !text.empty() && text[0] == '#') {
    std::string path;
    if (!FileInDirectory(rel.Directory, text.substr(1), path)) return;
    LineList lines;
    if (ReadTextNew(path, lines.head, true, 129) == 0) ScanLines(scanner, lines.head, sink);
    return;
  }
  scanner.ClearWord();
  scanner.Scan(text, true, sink);
}

template <class Sink>
void ScanItems(TWordScanner& scanner, const std::vector<TColumnItem>& items, Sink& sink) {
  for (const TColumnItem& it : items) {
    if (it.Steps == 0) {
      ScanColumn(scanner, it.Table, it.Column, sink);
      continue;
    }
    for (unsigned s = 0; s <= it.Steps; ++s) DirektChain[s] = it.Chain[s];
    FNr table = 0;
    uint16_t column = 0;
    int16_t err = 0;
    GetChain(it.Steps, table, column, err);
    if (table == 0) continue;
    ScopedExit popState([table] { PopFile(table); });  // the chain left it pushed
    ScanColumn(scanner, table, it.Column, sink);
  }
}

// The exclusion list: words of a text file, one per line, at most
// kMaxExcludedWords, found without regard to case.
class TExclusions {
 public:
  void Load(const std::string& fileName) {
    if (fileName.empty()) return;
    LineList lines;
    if (ReadTextNew(fileName, lines.head, true, 256) != 0) return;
    // Lines end at CR LF; a file with bare LF line ends is split at them too.
    for (const TTextZeile* z = lines.head; z != nullptr; z = z->Next) {
      std::string_view text = z->Text ? std::string_view(*z->Text) : std::string_view();
      while (words_.size() < kMaxExcludedWords) {
        const size_t lf = text.find('\n');
        std::string_view word = text.substr(0, lf);
        if (!word.empty() && word.back() == '\r') word.remove_suffix(1);
        if (!word.empty() && word.front() == '\n') word.remove_prefix(1);
        if (!word.empty() || lf != std::string_view::npos || z->Next != nullptr)
          words_.emplace_back(word);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
      }
    }
    std::sort(words_.begin(), words_.end(), CaseLess());
  }
  bool Holds(std::string_view word) const {
    return !words_.empty() && std::binary_search(words_.begin(), words_.end(), word, CaseLess());
  }

 private:
  std::vector<std::string> words_;
};

// The keyword table's columns: the word (1), the count (2, when there is
// one) and the keyword id (the record-id column).
struct TKeywordColumns {
  uint16_t Count = 0;
  uint16_t Id = 0;
  uint32_t CountOffset = 0;
  uint32_t IdOffset = 0;

  explicit TKeywordColumns(const TVdbRelation& kw) {
    if (kw.Columns.size() > 2 && kw.Columns[1].DataType == kColSmallInt) {
      Count = 2;
      CountOffset = ColumnOffset(kw.Columns, 2);
    }
    if (kw.HasAutoInc && kw.AutoIncColumn != 0) {
      Id = kw.AutoIncColumn;
      IdOffset = ColumnOffset(kw.Columns, Id);
    }
  }

  std::string Word(const TVdbRelation& kw, const uint8_t* rec) const {
    uint8_t temp[kValueBufferSize] = {};
    bool isNull = false;
    CopyRecTemp(1, rec, temp, isNull, kw.Columns, kw.Level);
    return std::string(reinterpret_cast<const char*>(temp + 1), temp[0]);
  }
  void SetWord(const TVdbRelation& kw, uint8_t* rec, std::string_view word) const {
    uint8_t temp[kValueBufferSize] = {};
    const size_t n = std::min<size_t>(word.size(), std::min<size_t>(kw.Columns[0].Size, 255));
    temp[0] = static_cast<uint8_t>(n);
    std::memcpy(temp + 1, word.data(), n);
    CopyTempRec(1, rec, temp, false, kw.Columns, kw.Level);
  }
  int32_t GetId(const uint8_t* rec) const { return Id != 0 ? DecodeInt32(rec + IdOffset) : 0; }
  int16_t GetCount(const uint8_t* rec) const {
    return Count != 0 ? static_cast<int16_t>(rec[CountOffset] | (rec[CountOffset + 1] << 8)) : 0;
  }
};

// The value of the flags column (a visible small-integer column) of the
// source's record buffer; 0 without one.
int16_t FlagsValue(const TVdbRelation& src, uint16_t flagsColumn) {
  if (flagsColumn == 0 || src.RecordBuffer == nullptr) return 0;
  const uint16_t c = src.GetFieldIndex(flagsColumn);
  if (c == 0 || src.Columns[c - 1].DataType != kColSmallInt) return 0;
  const uint8_t* p = src.RecordBuffer + ColumnOffset(src.Columns, c);
  return static_cast<int16_t>(p[0] | (p[1] << 8));
}

int32_t RecordId(const TVdbRelation& src) {
  if (!src.HasAutoInc || src.AutoIncColumn == 0 || src.RecordBuffer == nullptr) return 0;
  return DecodeInt32(src.RecordBuffer + ColumnOffset(src.Columns, src.AutoIncColumn));
}

// ---------------------------------------------------------------------------
// The build of a whole index.

class TIndexBuild {
 public:
  TIndexBuild(FNr source, FNr rel, FNr keywords, const std::string& extraChars,
              uint16_t flagsColumn, int32_t limit, uint16_t options, int32_t memoryLimit,
              size_t heldKeyBytes)
      : source_(source),
        rel_(rel),
        keywords_(keywords),
        chars_(extraChars),
        scanner_(chars_, (options & kOptHtml) != 0),
        flagsColumn_(flagsColumn),
        limit_(limit == 0 ? INT32_MAX : limit),
        options_(options),
        memoryLimit_(memoryLimit == 0 ? kDefaultMemoryLimit : memoryLimit),
        heldKeyBytes_(heldKeyBytes),
        columns_(TableAt(keywords)) {}

  int32_t Run(const std::vector<TColumnItem>& items, const std::vector<TColumnItem>& stops,
              const std::string& excludeFile, TNetProgress progress) {
    TVdbRelation& kw = TableAt(keywords_);
    writeData_ = !((options_ & kOptIndexOnly) != 0 && KeywordIndexLayout(keywords_) &&
                   (options_ & kOptRewriteOnly) == 0);
    exclusions_.Load(excludeFile);
    // What the locks find of the tables' old indexes counts only where the
    // keywords are read (EmptyAnew).
    const TLastError beforeLocks;
    BuildLocks locks(source_, rel_, keywords_);
    // A build left by an exception (the progress routine's, a computed
    // key's) leaves what a build killed there leaves once the tables are
    // opened again: the relation table empty, and the keyword table too when
    // its rewrite had begun, for the next build to fill; never records
    // without their keys.
    const int uncaught = std::uncaught_exceptions();
    ScopedExit emptyOnException([this, uncaught] {
      if (std::uncaught_exceptions() <= uncaught) return;
      if ((options_ & kOptRewriteOnly) == 0) ClearDat(static_cast<int8_t>(rel_));
      if (rewriting_) ClearDat(static_cast<int8_t>(keywords_));
    });
    if ((options_ & kOptExisting) != 0) LoadKeywords();
    else nextId_ = 1;

    int32_t result = 0;
    int32_t total = 0, step = 1;
    if ((options_ & kOptRewriteOnly) == 0) {
      TVdbRelation& src = TableAt(source_);
      EmptyAnew(rel_, (options_ & kOptExisting) != 0 ? TLastError() : beforeLocks);
      const int32_t count = std::max(src.RecordCount, 0);
      step = lMin(count);
      total = count + 2 * step;
      CallProgress(progress, 0, total);
      scanner_.Reset();
      // Room for the occurrences of a batch at once (they are counted at
      // kOccurrenceBytes each), so that the list does not grow by copies.
      occurrences_.reserve(
          std::min<size_t>(static_cast<size_t>(std::max(memoryLimit_, 0)) / kOccurrenceBytes + 1,
                           size_t{1} << 20));
      recIds_.reserve(static_cast<size_t>(count));
      auto word = [this](std::string_view w) { recordWords_.Add(w); };
      auto stopWord = [this](std::string_view w) { InsertStopWord(w); };
      for (int32_t n = 1; n <= count; ++n) {
        SendFiles();
        if (n % step == 0) CallProgress(progress, n, total);
        ReadRec(source_, n);
        src.CurrentRecord = n;
        recNo_ = n;
        recId_ = RecordId(src);
        recIds_.push_back(recId_);
        flags_ = FlagsValue(src, flagsColumn_);
        ScanItems(scanner_, stops, stopWord);
        recordWords_.Clear();
        ScanItems(scanner_, items, word);
        InsertWords();
        stop_.clear();
        if (memory_ > memoryLimit_) {
          Flush();
          memory_ = 0;
        }
      }
      CallProgress(progress, count, total);
      Flush();
      PutHeld(heldByKeyword_, 2);
      PutHeld(heldByRecord_, 1);
      result = TableAt(rel_).RecordCount;
      CallProgress(progress, total - step, total);
    }
    if (rewrite_ || (options_ & kOptRewriteOnly) != 0) RewriteKeywords();
    CallProgress(progress, total, total);
    if ((options_ & kOptRewriteOnly) != 0) {
      FlushFile(keywords_, true);
      return result;
    }
    tree_ = TKeywordTree();
    TVdbRelation& rel = TableAt(rel_);
    if ((options_ & kOptIndexOnly) != 0) rel.RecordCount = 0;
    if (kw.HasAutoInc && kw.DataFile != nullptr) {
      uint8_t b[4];
      EncodeInt32(b, kw.LastAutoInc);
      WriteNBytes(*kw.DataFile, static_cast<int64_t>(kw.HeaderSize) - 4, 4, b, 0);
    }
    if (kw.Indexes[1] != nullptr) kw.Indexes[1]->SetRecordCount(kw.RecordCount);
    if (!writeData_) kw.RecordCount = -1;
    FlushFile(keywords_, true);
    FlushFile(rel_, true);
    return result;
  }

 private:
  bool ExcludedOrEmpty(std::string_view w) const { return w.empty() || exclusions_.Holds(w); }

  void InsertStopWord(std::string_view w) {
    if (ExcludedOrEmpty(w) || (options_ & kOptNoNewWords) != 0) return;
    stop_.emplace(w);
  }

  // Inserts the words of the current record in the order met. Their table
  // slots and keywords are fetched for all of them first, so that the
  // memory reads overlap.
  void InsertWords() {
    TRecordWords& words = recordWords_;
    for (TRecordWords::Word& w : words.Words) {
      w.Hash = TExactWords::Hash(words.View(w));
      tree_.PrefetchExact(w.Hash);
    }
    for (TRecordWords::Word& w : words.Words) {
      w.Keyword = tree_.FindExact(words.View(w), w.Hash);
      if (w.Keyword != TKeywordTree::kNone) tree_.PrefetchKeyword(w.Keyword);
    }
    for (const TRecordWords::Word& w : words.Words) InsertWord(words.View(w), w.Hash, w.Keyword);
  }

  // Inserts word w (with its hash, and the keyword index met before in its
  // exact bytes, or kNone).
  void InsertWord(std::string_view w, size_t hash, uint32_t exact) {
    if (ExcludedOrEmpty(w)) return;
    if (!stop_.empty() && stop_.find(w) != stop_.end()) return;
    uint32_t i = exact != TKeywordTree::kNone ? exact : tree_.Find(w, hash);
    if (i == TKeywordTree::kNone) {
      if ((options_ & kOptNoNewWords) != 0) return;
      i = tree_.Add(w, nextId_++, 0);
      rewrite_ = true;
    }
    TKeyword& k = tree_.At(i);
    // A word in more records than the limit gets no more occurrences; the
    // flush drops those it has.
    if (k.Count > limit_) return;
    if (columns_.Count != 0) rewrite_ = true;
    if (k.LastRecNo != recNo_) {
      k.LastRecNo = recNo_;
      ++k.Count;
      if (k.InFlush++ == 0) touched_.push_back(i);
      occurrences_.push_back({i, recNo_, recId_, flags_});
      memory_ += kOccurrenceBytes;
    }
  }

  // Reads the keyword table into the tree, the middle of the sorted list
  // first and then each half the same way.
  void LoadKeywords() {
    TVdbRelation& kw = TableAt(keywords_);
    struct Entry {
      std::string word;
      int32_t id;
      int32_t count;
    };
    std::vector<Entry> entries;
    std::vector<uint8_t> rec(kw.RecordSize);
    if (KeywordIndexLayout(keywords_)) {
      // The count is no part of the key: it is read from the record unless
      // the keywords live in the index only.
      Index unused;
      erster_Index(keywords_, 1);
      while (IndexResult == 0) {
        if (kw.RecordCount < 0 ||
            ReadDirect(keywords_, kw.CurrentKey.RecNo, rec.data(), 0, 0, unused) != 0)
          IndexToDat(keywords_, kw.CurrentKey, rec.data());
        entries.push_back({columns_.Word(kw, rec.data()), columns_.GetId(rec.data()),
                           columns_.GetCount(rec.data())});
        naechster_Index(keywords_, 1);
      }
    } else {
      Index unused;
      for (int32_t r = 1; r <= kw.RecordCount; ++r) {
        if (ReadDirect(keywords_, r, rec.data(), 0, 0, unused) != 0) continue;
        entries.push_back({columns_.Word(kw, rec.data()), columns_.GetId(rec.data()), 0});
      }
    }
    std::vector<std::pair<size_t, size_t>> ranges{{0, entries.size()}};
    while (!ranges.empty()) {
      auto [lo, hi] = ranges.back();
      ranges.pop_back();
      if (lo >= hi) continue;
      const size_t mid = lo + (hi - lo) / 2;
      if (tree_.Find(entries[mid].word) == TKeywordTree::kNone)
        tree_.Add(entries[mid].word, entries[mid].id, entries[mid].count);
      ranges.push_back({mid + 1, hi});
      ranges.push_back({lo, mid});
    }
    nextId_ = kw.LastAutoInc;
    if (kw.HasAutoInc && kw.DataFile != nullptr) {
      uint8_t b[4];
      (void)WriteAutoIncCounter(keywords_);  // the header takes what memory holds
      ReadNBytes(*kw.DataFile, static_cast<int64_t>(kw.HeaderSize) - 4, 4, b, 0);
      if (IO_Error == 0) nextId_ = DecodeInt32(b);
    }
    if (nextId_ < 1) nextId_ = 1;
  }

  // Writes the occurrences held since the last flush: relation entries in
  // the data file (unless index-only), keys in relation index 2 and, unless
  // index-only, in relation index 1. The occurrences are emptied.
  //
  // Entries are numbered in word order, each word's newest occurrence
  // first. The keys are made in index order where the index has the plain
  // relation layout: index 2 by keyword id, each word's occurrences in
  // ascending source record number; index 1 by record id through a
  // counting sort over the source record numbers of the batch.
  void Flush() {
    TVdbRelation& rel = TableAt(rel_);
    const bool indexOnly = (options_ & kOptIndexOnly) != 0;
    const int32_t first = std::max(rel.RecordCount, 0) + 1;
    std::vector<TFlushNode>& nodes = room_.nodes;
    nodes.clear();
    int32_t entries = 0;
    // The words with occurrences in word order, each with its room in
    // byWord; words at the limit drop theirs.
    if (!occurrences_.empty()) {
      tree_.SortByWord(touched_, room_.byLabel);
      for (uint32_t i : touched_) {
        TKeyword& k = tree_.At(i);
        if (k.Count >= limit_) {
          k.InFlush = -1;
          continue;
        }
        nodes.push_back({k.Id, first + entries, entries, k.InFlush});
        k.InFlush = entries;
        entries += nodes.back().count;
      }
    }
    // The occurrences by word, each word's in source record order.
    std::vector<TOccurrence>& byWord = room_.byWord;
    byWord.resize(static_cast<size_t>(entries));
    for (const TOccurrence& o : occurrences_) {
      TKeyword& k = tree_.At(o.Keyword);
      if (k.InFlush >= 0) byWord[static_cast<size_t>(k.InFlush++)] = o;
    }
    for (uint32_t i : touched_) tree_.At(i).InFlush = 0;
    touched_.clear();
    if (entries > 0) {
      if (!indexOnly) {
        const size_t size = rel.RecordSize;
        const uint32_t off1 = ColumnOffset(rel.Columns, 1);
        const uint32_t off2 = ColumnOffset(rel.Columns, 2);
        std::vector<uint8_t>& image = room_.image;
        image.assign(static_cast<size_t>(entries) * size, 0);
        size_t j = 0;
        for (const TFlushNode& n : nodes) {
          for (int32_t p = n.begin + n.count - 1; p >= n.begin; --p, ++j) {
            EncodeInt32(image.data() + j * size + off1, byWord[static_cast<size_t>(p)].RecId);
            EncodeInt32(image.data() + j * size + off2, n.id);
          }
        }
        WriteRecords(rel_, first, image, static_cast<size_t>(entries));
        rel.RecordCount += entries;
      }
      if (!CheckIndexOpen(rel_, 2, false) || rel.Indexes[2] == nullptr)
        IndexMissing();
      if (deferByRecord_ < 0) deferByRecord_ = DeferByRecord() ? 1 : 0;
      const bool defer = deferByRecord_ == 1 && !heldByKeyword_.failed;
      // Keys of the relation layout with its link part are held per keyword
      // in compact form and come out in index order; others are made here
      // and sorted.
      const size_t keySize2 = rel.Indexes[2]->KeySize();
      if (RelationKeyParts(rel.Indexes[2]->Def()) >= 2) {
        HoldByKeyword(nodes, byWord, entries, keySize2, occurrences_.front().RecNo,
                      occurrences_.back().RecNo);
      } else {
        TKeyBatch byKeyword(keySize2);
        uint8_t* key = byKeyword.Grow(static_cast<size_t>(entries));
        for (const TFlushNode& n : nodes) {
          for (int32_t p = 0; p < n.count; ++p, key += byKeyword.keySize) {
            const TOccurrence& o = byWord[static_cast<size_t>(n.begin + p)];
            EncodeInt32(key, n.base + (n.count - 1 - p));
            if (byKeyword.keySize >= 8) EncodeInt32(key + 4, n.id);
            if (byKeyword.keySize >= 12) EncodeInt32(key + 8, o.RecNo);
            if (byKeyword.keySize >= 14) EncodeInt16(key + 12, o.Flags);
          }
        }
        SortBatch(rel, 2, byKeyword);
        Hold(heldByKeyword_, 2, std::move(byKeyword));
      }
      // Relation index 1 keys follow from the compact keys of index 2 at
      // the end (or before they are spilled); otherwise they are made here.
      if (!indexOnly && !defer) {
        const int32_t lowRec = occurrences_.front().RecNo, highRec = occurrences_.back().RecNo;
        RecordPairs(lowRec, highRec, static_cast<size_t>(entries), [&](auto&& entry) {
          for (const TFlushNode& n : nodes) {
            int32_t recNo = n.base;
            for (int32_t p = n.begin + n.count - 1; p >= n.begin; --p, ++recNo)
              entry(byWord[static_cast<size_t>(p)].RecNo, byWord[static_cast<size_t>(p)].RecId, recNo);
          }
        });
        HoldPairs();
      }
    }
    // The list keeps its room for the next batch.
    occurrences_.clear();
  }

  // Empties the keyword table and writes one record per keyword below the
  // limit in ascending word order, with the keys of index 1 (and, unless
  // index-only, of index 0 and the further indexes).
  void RewriteKeywords() {
    TVdbRelation& kw = TableAt(keywords_);
    rewriting_ = true;
    EmptyAnew(keywords_, TLastError());
    kw.LastAutoInc = nextId_;
    // The header's counter follows at once: emptying the table reset it to
    // 1, and a rewrite-only build ends without writing it again, which would
    // hand out the ids of the keywords written here a second time.
    if (kw.HasAutoInc && kw.DataFile != nullptr) {
      uint8_t b[4];
      EncodeInt32(b, kw.LastAutoInc);
      WriteNBytes(*kw.DataFile, static_cast<int64_t>(kw.HeaderSize) - 4, 4, b, 0);
    }
    const size_t size = kw.RecordSize;
    std::vector<uint8_t> image;
    size_t n = 0;
    for (const auto& [word, i] : tree_.Nodes()) {
      const TKeyword& k = tree_.At(i);
      if (k.Count >= limit_) continue;
      image.resize((n + 1) * size, 0);
      uint8_t* rec = image.data() + n * size;
      columns_.SetWord(kw, rec, word);
      if (columns_.Count != 0) EncodeInt16(rec + columns_.CountOffset, static_cast<int16_t>(k.Count));
      if (columns_.Id != 0) EncodeInt32(rec + columns_.IdOffset, k.Id);
      ++n;
    }
    if (writeData_) WriteRecords(keywords_, 1, image, n);
    if (kw.LastIndex >= 1 && CheckIndexOpen(keywords_, 1, false)) {
      TKeyBatch keys(kw.Indexes[1]->KeySize());
      Index key;
      uint8_t stored[kKeyRecordSize];
      for (size_t r = 0; r < n; ++r) {
        MachIndex(keywords_, 1 | 0x8000, image.data() + r * size, kw.Indexes[1]->Def(),
                  static_cast<int32_t>(r + 1), key);
        KeyToBytes(key, stored);
        std::memcpy(keys.Add(), stored, keys.keySize);
      }
      PutKeys(keywords_, 1, keys);
    }
    kw.RecordCount = static_cast<int32_t>(n);
    DoPutFileSize(keywords_);
    if ((options_ & kOptIndexOnly) != 0) return;
    if (kw.HasAutoInc && CheckIndexOpen(keywords_, 0, false)) {
      TKeyBatch keys(kw.Indexes[0]->KeySize());
      Index key;
      uint8_t stored[kKeyRecordSize];
      for (size_t r = 0; r < n; ++r) {
        MachIndex(keywords_, 0x8000, image.data() + r * size, kw.Indexes[0]->Def(),
                  static_cast<int32_t>(r + 1), key);
        KeyToBytes(key, stored);
        std::memcpy(keys.Add(), stored, keys.keySize);
      }
      PutKeys(keywords_, 0, keys);
    }
    for (unsigned i = 2; i <= kw.LastIndex && i < kMaxIndexes; ++i)
      if (kw.Indexes[i] != nullptr)
        ErzeugeIndexFile(keywords_, static_cast<uint8_t>(i), false, ProgressDefault, 0, 0);
  }

  // Fills room_.pairs with the (record id, relation record number) pairs of
  // a batch of entries of the source records lowRec..highRec, in source
  // record order through a counting sort. words(entry) calls
  // entry(source record number, record id, relation record number) for
  // every entry, twice, word by word in word order and each word's in
  // ascending relation record number, so that each record's pairs come out
  // in that order too.
  template <class Words>
  void RecordPairs(int32_t lowRec, int32_t highRec, size_t entries, Words&& words) {
    std::vector<int32_t>& start = room_.start;
    start.assign(static_cast<size_t>(highRec - lowRec) + 2, 0);
    words([&](int32_t recNo, int32_t, int32_t) { ++start[static_cast<size_t>(recNo - lowRec) + 1]; });
    for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    std::vector<std::pair<int32_t, int32_t>>& pairs = room_.pairs;
    pairs.resize(entries);
    words([&](int32_t recNo, int32_t recId, int32_t relRecNo) {
      pairs[static_cast<size_t>(start[static_cast<size_t>(recNo - lowRec)]++)] = {recId, relRecNo};
    });
  }
  // Holds the keys of relation index 1 made of room_.pairs as a run.
  void HoldPairs() {
    TVdbRelation& rel = TableAt(rel_);
    IndexDescriptor& d = RelIndex(1);
    std::vector<std::pair<int32_t, int32_t>>& pairs = room_.pairs;
    if (!std::is_sorted(pairs.begin(), pairs.end())) std::sort(pairs.begin(), pairs.end());
    TKeyBatch byRecord(d.KeySize());
    uint8_t* key2 = byRecord.Grow(pairs.size());
    for (const auto& [recId, recNo] : pairs) {
      uint8_t* key = key2;
      key2 += byRecord.keySize;
      EncodeInt32(key, recNo);
      if (byRecord.keySize >= 8) EncodeInt32(key + 4, recId);
    }
    if (RelationKeyParts(d.Def()) == 0) SortBatch(rel, 1, byRecord);
    Hold(heldByRecord_, 1, std::move(byRecord));
  }
  // Whether the relation index 1 keys of a flush are left to be made from
  // the compact keys of index 2 (heldEntries_): with entries in the data
  // file, index 2 in the relation layout and held compact, and index 1 in
  // the relation layout.
  bool DeferByRecord() {
    return (options_ & kOptIndexOnly) == 0 && RelationKeyParts(RelIndex(2).Def()) >= 2 &&
           RelationKeyParts(RelIndex(1).Def()) != 0 && RelIndex(1).KeySize() >= 8;
  }
  // Whether runs of heldEntries_ wait for their relation index 1 keys.
  bool DeferredRuns() const {
    return deferByRecord_ == 1 && deferredFrom_ < heldEntries_.Runs.size();
  }
  // Calls entry(source record number, record id, relation record number)
  // for the entries of run r of heldEntries_ as RecordPairs wants them.
  template <class Entry>
  void RunEntries(const THeldEntries::Run& r, Entry&& entry) const {
    const THeldEntries& h = heldEntries_;
    for (size_t g = r.GroupBegin; g < r.GroupEnd; ++g) {
      const int32_t count = h.Count(r, g), base = h.Base(r, g);
      const size_t start = h.Groups[g];
      for (int32_t i = count - 1; i >= 0; --i) {
        const int32_t recNo = h.RecNos[start + static_cast<size_t>(i)];
        entry(recNo, recIds_[static_cast<size_t>(recNo - 1)], base + (count - 1 - i));
      }
    }
  }
  // Fills room_.pairs with the pairs of run r of heldEntries_.
  void RunPairs(size_t r) {
    const THeldEntries::Run& run = heldEntries_.Runs[r];
    RecordPairs(run.LowRec, run.HighRec, run.EntryEnd - run.EntryBegin,
                [&](auto&& entry) { RunEntries(run, entry); });
  }
  // Makes the relation index 1 keys of the runs held in heldEntries_ since
  // the last time, and holds them as runs of their own.
  void HoldDeferredByRecord() {
    for (; deferredFrom_ < heldEntries_.Runs.size(); ++deferredFrom_) {
      RunPairs(deferredFrom_);
      HoldPairs();
    }
  }

  // A keyword with occurrences in a flush.
  struct TFlushNode {
    int32_t id;     // the keyword id
    int32_t base;   // relation record number of its newest occurrence
    int32_t begin;  // of its occurrences in the flush's byWord
    int32_t count;
  };
  // The keys of the relation indexes made by the flushes, held until the
  // scan ends, so that each index is filled at once. Each flush adds one run
  // in the index's order: a batch of keys, or, for relation index 2 in the
  // relation layout, a run of heldEntries_ (compact set). When the keys
  // held outgrow heldKeyBytes_ (counted at their stored size) they are
  // merged and written as one sorted run to a temporary file (removed when
  // the build ends, however it ends); at the end those runs and the keys
  // still held are merged once into the index. A run that cannot be written
  // is an index error (91): the index's keys are dropped and it stays empty,
  // as after a failed load.
  struct THeldKeys {
    std::vector<TKeyBatch> runs;
    bool compact = false;  // keys held in heldEntries_
    size_t bytes = 0;
    std::unique_ptr<TKeyRuns> spilled;
    bool failed = false;
  };
  void Hold(THeldKeys& held, uint8_t i, TKeyBatch&& batch) {
    if (batch.Count() == 0 || held.failed) return;
    held.bytes += batch.bytes.size();
    held.runs.push_back(std::move(batch));
    if (held.bytes > heldKeyBytes_) Spill(held, i);
  }
  // Adds the entries of a flush to the compact lists of relation index 2
  // keys.
  void HoldByKeyword(const std::vector<TFlushNode>& nodes, const std::vector<TOccurrence>& byWord,
                     int32_t entries, size_t keySize, int32_t lowRec, int32_t highRec) {
    THeldKeys& held = heldByKeyword_;
    if (entries == 0 || held.failed) return;
    const bool withFlags = keySize >= 14;
    THeldEntries& h = heldEntries_;
    THeldEntries::Run run{nodes.front().base, lowRec, highRec, h.Groups.Size(), 0, h.RecNos.Size(), 0};
    for (const TFlushNode& n : nodes) {
      h.Groups.Push(static_cast<uint32_t>(h.RecNos.Size()));
      const TOccurrence* o = byWord.data() + n.begin;
      for (int32_t p = 0; p < n.count; ++p) h.RecNos.Push(o[p].RecNo);
      if (withFlags)
        for (int32_t p = 0; p < n.count; ++p) h.Flags.Push(o[p].Flags);
    }
    run.GroupEnd = h.Groups.Size();
    run.EntryEnd = h.RecNos.Size();
    std::vector<THeldEntries::Ranked>& byId = room_.byId;
    byId.clear();
    for (size_t g = 0; g < nodes.size(); ++g)
      byId.push_back({nodes[g].id, h.Groups[run.GroupBegin + g], nodes[g].count});
    std::sort(byId.begin(), byId.end(),
              [](const THeldEntries::Ranked& a, const THeldEntries::Ranked& b) {
                return a.Id != b.Id ? a.Id < b.Id : a.Start < b.Start;
              });
    for (const THeldEntries::Ranked& g : byId) h.ById.Push(g);
    h.Runs.push_back(run);
    held.compact = true;
    held.bytes += static_cast<size_t>(entries) * keySize;
    if (held.bytes > heldKeyBytes_) Spill(held, 2);
  }
  // The last error as it stood when made (LastErrorCode, LastErrorMsg).
  struct TLastError {
    int16_t Code = LastErrorCode;
    std::string Message = LastErrorMsg;
  };
  // Empties table t (the relation table, with its relation index 2 made
  // for the build, or the keyword table), whose indexes the build makes
  // anew. What the emptying (and, given an earlier `before`, the build's
  // locks) found of t's old indexes, such as one that a build which failed
  // left cut short and that is rebuilt, is no failure of this build: once
  // t stands empty with every index open, the last error is put back to
  // before.
  void EmptyAnew(FNr t, const TLastError& before) {
    bool emptied = ClearDat(static_cast<int8_t>(t)) == 0;
    if (t == rel_) emptied = xRelIndex(rel_, 2, flagsColumn_) == 0 && emptied;
    const TVdbRelation& table = TableAt(t);
    if (!emptied || table.RecordCount != 0) return;
    for (unsigned i = table.HasAutoInc ? 0 : 1; i <= table.LastIndex && i < kMaxIndexes; ++i)
      if (table.Indexes[i] != nullptr && !CheckIndexOpen(t, static_cast<uint8_t>(i), false)) return;
    LastErrorCode = before.Code;
    LastErrorMsg = before.Message;
  }
  // Index i of the relation table, open.
  IndexDescriptor& RelIndex(uint8_t i) {
    TVdbRelation& rel = TableAt(rel_);
    if (!CheckIndexOpen(rel_, i, false) || rel.Indexes[i] == nullptr)
      IndexMissing();
    return *rel.Indexes[i];
  }
  // The runs held for relation index i merged into its order.
  THeldKeySource Merged(const THeldKeys& held, uint8_t i) {
    return THeldKeySource(held.runs, RelIndex(i).Def(), &TableAt(rel_).StringCompare);
  }
  // The keys held in the compact lists in the order of relation index 2.
  TCompactKeySource ByKeyword() {
    IndexDescriptor& d = RelIndex(2);
    return TCompactKeySource(heldEntries_, d.KeySize(), d.Def(), &TableAt(rel_).StringCompare);
  }
  // Drops the keys held, keeping the room of the compact lists.
  void DropHeld(THeldKeys& held) {
    if (held.compact) {
      heldEntries_.Clear();
      deferredFrom_ = 0;
    }
    held.runs.clear();
    held.compact = false;
    held.bytes = 0;
  }
  void Spill(THeldKeys& held, uint8_t i) {
    if (held.spilled == nullptr) {
      TVdbRelation& rel = TableAt(rel_);
      IndexDescriptor& d = RelIndex(i);
      std::string directory;
      if (!GetPrivateDir(directory)) directory = rel.Directory;
      held.spilled = std::make_unique<TKeyRuns>(d.KeySize(), IndexLess, nullptr, d.Def(),
                                                &rel.StringCompare, SendFilesFromLoop,
                                                heldKeyBytes_, directory);
    }
    int16_t e = 0;
    if (held.compact) {
      if (DeferredRuns()) HoldDeferredByRecord();
      TCompactKeySource keys = ByKeyword();
      e = held.spilled->AddRun(keys.Count(), TCompactKeySource::Next, &keys);
    } else {
      THeldKeySource keys = Merged(held, i);
      e = held.spilled->AddRun(keys.Count(), THeldKeySource::Next, &keys);
    }
    DropHeld(held);
    if (e != 0) {
      IndexFailed(e);
      held = THeldKeys();
      held.failed = true;
    }
  }
  void PutHeld(THeldKeys& held, uint8_t i) {
    if (i == 1 && DeferredRuns()) {
      if (held.runs.empty() && held.spilled == nullptr && !held.failed && RecordIdsAscend()) {
        TByRecordSource keys(*this);
        LoadKeys(rel_, 1, heldEntries_.RecNos.Size(), TByRecordSource::Next, &keys);
      } else {
        HoldDeferredByRecord();
      }
    }
    if (held.spilled != nullptr) {
      if (!held.runs.empty() || held.compact) Spill(held, i);
      if (held.spilled != nullptr) {
        TKeyRuns& runs = *held.spilled;
        if (const int16_t e = runs.Finish()) {
          IndexFailed(e);
        } else {
          LoadKeys(rel_, i, runs.Count(), TKeyRuns::NextKey, &runs);
        }
      }
    } else if (held.compact) {
      TCompactKeySource keys = ByKeyword();
      LoadKeys(rel_, i, keys.Count(), TCompactKeySource::Next, &keys);
    } else if (!held.runs.empty()) {
      THeldKeySource keys = Merged(held, i);
      LoadKeys(rel_, i, keys.Count(), THeldKeySource::Next, &keys);
    }
    // The compact keys of index 2 stay for the index 1 keys still to come.
    if (!(i == 2 && DeferredRuns())) DropHeld(held);
    if (i == 1 && deferByRecord_ == 1) {
      heldEntries_.Clear();
      deferredFrom_ = 0;
    }
    held = THeldKeys();
  }
  // Whether the record ids of the source records scanned ascend strictly,
  // so that the relation index 1 keys of the runs follow each other in
  // source record order.
  bool RecordIdsAscend() const {
    for (size_t r = 1; r < recIds_.size(); ++r)
      if (recIds_[r - 1] >= recIds_[r]) return false;
    return true;
  }
  // The relation index 1 keys of the runs of heldEntries_ in index order, run
  // by run (the record ids ascend): a tree load's key source. A key that does
  // not sort after the one before ends the load with kTreeDamaged.
  class TByRecordSource {
   public:
    explicit TByRecordSource(TIndexBuild& build) : build_(build) { build.room_.pairs.clear(); }
    static int16_t Next(void* self, const uint8_t*& key) {
      return static_cast<TByRecordSource*>(self)->Take(key);
    }

   private:
    int16_t Take(const uint8_t*& key) {
      const auto& pairs = build_.room_.pairs;
      while (next_ == pairs.size()) {
        if (run_ == build_.heldEntries_.Runs.size()) return kTreeNoKey;
        build_.RunPairs(run_);
        ++run_;
        next_ = 0;
      }
      const std::pair<int32_t, int32_t> pair = pairs[next_++];
      if (handedOut_++ > 0 && !(last_ < pair)) return kTreeDamaged;
      last_ = pair;
      EncodeInt32(key_, pair.second);
      EncodeInt32(key_ + 4, pair.first);
      key = key_;
      return 0;
    }

    TIndexBuild& build_;
    size_t run_ = 0;
    size_t next_ = 0;  // in room_.pairs, which holds the pairs of run run_ - 1
    uint64_t handedOut_ = 0;
    std::pair<int32_t, int32_t> last_{0, 0};
    uint8_t key_[kKeyRecordSize] = {};
  };

  // The flushes' working room, kept from one to the next so that each does
  // not take and touch fresh memory.
  struct TFlushRoom {
    std::vector<TFlushNode> nodes;
    std::vector<THeldEntries::Ranked> byId;
    std::vector<std::pair<uint64_t, uint32_t>> byLabel;
    std::vector<TOccurrence> byWord;
    std::vector<uint8_t> image;
    std::vector<int32_t> start;
    std::vector<std::pair<int32_t, int32_t>> pairs;
  };

  FNr source_, rel_, keywords_;
  TFlushRoom room_;
  THeldKeys heldByKeyword_, heldByRecord_;
  THeldEntries heldEntries_;  // heldByKeyword_'s keys when compact
  TWordChars chars_;
  TWordScanner scanner_;
  uint16_t flagsColumn_;
  int32_t limit_;
  uint16_t options_;
  int32_t memoryLimit_;
  size_t heldKeyBytes_;  // most bytes of relation index keys held in memory
  TKeywordColumns columns_;
  TExclusions exclusions_;
  TKeywordTree tree_;
  std::vector<TOccurrence> occurrences_;  // since the last flush, in source record order
  std::vector<uint32_t> touched_;         // the keywords of occurrences_, each once
  TRecordWords recordWords_;              // the words of the current record
  std::vector<int32_t> recIds_;           // the record id of each source record scanned
  // Whether relation index 1 keys are made from the compact keys of index 2
  // (-1: not yet known), and the first run of heldEntries_ still without them.
  int8_t deferByRecord_ = -1;
  size_t deferredFrom_ = 0;
  std::set<std::string, CaseLess> stop_;
  int32_t memory_ = 0;
  int32_t nextId_ = 1;
  int32_t recNo_ = 0;
  int32_t recId_ = 0;
  int16_t flags_ = 0;
  bool rewrite_ = false;
  bool rewriting_ = false;  // the keyword table's rewrite has begun
  bool writeData_ = true;
};

bool ValidBuildTables(int8_t source, int8_t rel, int8_t keywords) {
  return TableOpen(source) && TableOpen(rel) && TableOpen(keywords) &&
         TableAt(static_cast<FNr>(keywords)).Columns.size() >= 1 &&
         TableAt(static_cast<FNr>(rel)).Columns.size() >= 2;
}

}  // namespace

bool KeywordIndexLayout(FNr keywords) {
  if (!TableOpen(keywords)) return false;
  const TVdbRelation& kw = TableAt(keywords);
  if (kw.LastIndex < 1 || kw.Indexes[1] == nullptr || kw.Columns.empty() || kw.AutoIncColumn == 0)
    return false;
  const uint8_t* def = kw.Indexes[1]->Def();
  return PartColumn(def, 1) == 1 && PartLength(def, 1) == kw.Columns[0].Size + 1u &&
         PartColumn(def, 2) == static_cast<int16_t>(kw.AutoIncColumn) && PartColumn(def, 3) == 0;
}

int32_t ScanRecsHolding(size_t heldKeyBytes, int8_t source, const std::string& columns,
                        int8_t relTable, int8_t keywords, const std::string& extraChars,
                        uint16_t flagsColumn, int32_t limit, const std::string& excludeFile,
                        uint16_t options, int32_t memoryLimit, const std::string& stopColumns,
                        TNetProgress progress) {
  if (!ValidBuildTables(source, relTable, keywords)) return 0;
  std::vector<TColumnItem> items, stops;
  // A malformed list ends the build before anything is changed.
  if (!ParseColumns(columns, items) || !ParseColumns(stopColumns, stops)) return 0;
  // The build writes the relation and keyword tables and reads the source
  // as bulk calls: the progress routine neither changes nor tears down any
  // of them, and a build started from host code inside a bulk call on one
  // of them is refused (nothing done).
  const BulkCall sourceRun(static_cast<FNr>(source), TBulkUnit::kNone);
  const BulkCall relationRun(static_cast<FNr>(relTable), TBulkUnit::kNone);
  const BulkCall keywordRun(static_cast<FNr>(keywords), TBulkUnit::kNone);
  if (sourceRun.StartError() != 0 || relationRun.StartError() != 0 ||
      keywordRun.StartError() != 0)
    return 0;
  return EndingAtAMissingIndex([&]() {
    TIndexBuild build(static_cast<FNr>(source), static_cast<FNr>(relTable),
                      static_cast<FNr>(keywords), extraChars, flagsColumn, limit, options,
                      memoryLimit, heldKeyBytes);
    return build.Run(items, stops, excludeFile,
                     progress != nullptr ? progress : SilentBuildProgress);
  });
}

int32_t ScanRecs(int8_t source, const std::string& columns, int8_t relTable, int8_t keywords,
                 const std::string& extraChars, uint16_t flagsColumn, int32_t limit,
                 const std::string& excludeFile, uint16_t options, int32_t memoryLimit,
                 const std::string& stopColumns, TNetProgress progress) {
  return ScanRecsHolding(kHeldKeyBytes, source, columns, relTable, keywords, extraChars,
                         flagsColumn, limit, excludeFile, options, memoryLimit, stopColumns,
                         progress);
}

// ---------------------------------------------------------------------------
// Adding one record.

int32_t ScanRec(int8_t source, const std::string& columns, int8_t relTable, int8_t keywords,
                const std::string& extraChars, uint16_t flagsColumn, int32_t /*limit*/,
                const std::string& excludeFile, uint16_t options) {
  if (!ValidBuildTables(source, relTable, keywords)) return 0;
  std::vector<TColumnItem> items;
  if (!ParseColumns(columns, items)) return 0;
  const FNr src = static_cast<FNr>(source), rt = static_cast<FNr>(relTable),
            kt = static_cast<FNr>(keywords);
  TVdbRelation& kw = TableAt(kt);
  TVdbRelation& rel = TableAt(rt);
  const TVdbRelation& sourceTable = TableAt(src);
  TExclusions exclusions;
  exclusions.Load(excludeFile);
  BuildLocks locks(src, rt, kt);
  const TKeywordColumns cols(kw);
  const bool fromKeys = KeywordIndexLayout(kt);
  const int32_t recId = RecordId(sourceTable);
  const int16_t flags = FlagsValue(sourceTable, flagsColumn);
  std::vector<int32_t> ids;
  std::vector<uint8_t> rec(kw.RecordSize), old(kw.RecordSize);

  auto lookup = [&](std::string_view w) {
    if (w.empty() || exclusions.Holds(w)) return;
    int32_t id = 0;
    bool found = false;
    int32_t foundRecNo = 0;
    if (kw.LastIndex >= 1 && CheckIndexOpen(kt, 1, false)) {
      std::fill(rec.begin(), rec.end(), 0);
      cols.SetWord(kw, rec.data(), w);
      MachIndex(kt, 1 | 0x8000, rec.data(), kw.Indexes[1]->Def(), 0, kw.CurrentKey);
      suche_Index(kt, 1);
      if (IndexResult == 0) {
        foundRecNo = kw.CurrentKey.RecNo;
        Index unused;
        if (fromKeys) IndexToDat(kt, kw.CurrentKey, rec.data());
        else ReadDirect(kt, foundRecNo, rec.data(), 0, 0, unused);
        if (StrCmpIAnsi(cols.Word(kw, rec.data()), w) == 0) {
          found = true;
          id = cols.GetId(rec.data());
        }
      }
    }
    const bool seen = std::find(ids.begin(), ids.end(), id) != ids.end();
    if (found) {
      if (seen) return;
      // The count is the number of records holding the word: it grows once
      // per record, however often the word occurs in it.
      if ((options & kOptNoNewWords) == 0 && cols.Count != 0 && kw.RecordCount > 0 &&
          ReadRec(kt, foundRecNo) == 0) {
        std::memcpy(old.data(), kw.RecordBuffer, kw.RecordSize);
        const int16_t count = cols.GetCount(kw.RecordBuffer);
        EncodeInt16(kw.RecordBuffer + cols.CountOffset, static_cast<int16_t>(count + 1));
        kw.CurrentRecord = foundRecNo;
        bool keysChanged = false;
        ReplaceRecord(kt, old.data(), keysChanged, false, true, false, 0);
      }
      ids.push_back(id);
      return;
    }
    if ((options & kOptNoNewWords) != 0) return;
    NewDat(kt);
    std::memset(kw.RecordBuffer, 0, kw.RecordSize);
    cols.SetWord(kw, kw.RecordBuffer, w);
    if (cols.Count != 0) EncodeInt16(kw.RecordBuffer + cols.CountOffset, 1);
    SetAutoNum(kt);
    if (AppendRec(kt, true, 0) == 0) ids.push_back(cols.GetId(kw.RecordBuffer));
  };

  TWordChars chars(extraChars);
  TWordScanner scanner(chars, (options & kOptHtml) != 0);
  ScanItems(scanner, items, lookup);

  if ((options & kOptIndexOnly) == 0) {
    NewDat(rt);
    const uint32_t off1 = ColumnOffset(rel.Columns, 1);
    const uint32_t off2 = ColumnOffset(rel.Columns, 2);
    for (int32_t id : ids) {
      std::memset(rel.RecordBuffer, 0, rel.RecordSize);
      EncodeInt32(rel.RecordBuffer + off1, recId);
      EncodeInt32(rel.RecordBuffer + off2, id);
      AppendRec(rt, true, 0);
    }
    return 0;
  }
  if (ids.empty()) return 0;
  if (!CheckIndexOpen(rt, 2, false) || rel.Indexes[2] == nullptr) {
    IndexFailed(TreeError != 0 ? TreeError : kTreeDamaged);
    return 0;
  }
  IndexDescriptor& d = *rel.Indexes[2];
  const bool withFlags = d.KeySize() >= 14;
  for (int32_t id : ids) {
    rel.CurrentKey = Index{};
    rel.CurrentKey.RecNo = d.RecordCount() + 1;
    EncodeInt32(rel.CurrentKey.Key.data(), id);
    EncodeInt32(rel.CurrentKey.Key.data() + 4, sourceTable.CurrentRecord);
    if (withFlags) EncodeInt16(rel.CurrentKey.Key.data() + 8, flags);
    add_Index(rt, 2);
  }
  FlushInd(rt, 2);
  return 0;
}

// ---------------------------------------------------------------------------
// Start-up.

namespace {

void ConvLineHook(std::string& s) { ConvLine(s); }
void ToHTMLHook(std::string& s, const std::string& keep) { ToHTML(s, keep); }

}  // namespace

void StartVdbFullText() {
  vdb::ScanRecs = fts::ScanRecs;
  vdb::ScanRec = fts::ScanRec;
  vdb::MarkRecords = fts::MarkRecords;
  vdb::MarkBits = fts::MarkBits;
  vdb::ConvLine = ConvLineHook;
  vdb::ConvMemo = fts::ConvMemo;
  vdb::ToHTML = ToHTMLHook;
  vdb::Memo2Html = fts::Memo2Html;
}

}  // namespace vdb::fts
