#include "engine/language/VdbUtils.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace vdb {

// ---------------------------------------------------------------------------
// Mark list storage.
//
// Marks live in slots numbered in marking order; a list never reorders its
// marks, so slot order is list order. Removing a mark leaves a dead slot,
// which is skipped; dead slots at the end are dropped at once, and the slots
// are packed again when there are more dead slots than marks.
//
// Equal record numbers are chained in a ring per number, in slot order, whose
// last (highest) slot points back to the first. An open-addressing hash table
// (linear probing, at most half full) maps each number to the last slot of its
// ring, so both the first mark holding a number (the ring's successor of the
// last) and the end of its ring (where a new mark goes) are at hand.
//
// While every mark was appended with a number above all before it (a scan
// marking in record order), the slots hold strictly increasing, distinct
// numbers: the store then keeps no hash table (tableless_) and finds a
// number by binary search. The first append out of order, or a renumbering,
// builds the table.
class MarkListStore {
 public:
  static constexpr uint32_t kDead = 0xFFFFFFFFu;   // ring_ value of a dead slot
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // table_ value of a free bucket
  static constexpr uint32_t kNone = 0xFFFFFFFFu;   // "no slot"
  static constexpr uint32_t kMaxSlots = 0x7FFFFFFFu;

  uint32_t Live() const { return live_; }
  uint32_t Slots() const { return static_cast<uint32_t>(rec_.size()); }
  uint32_t Head() const { return head_; }
  int32_t RecAt(uint32_t slot) const { return rec_[slot]; }

  // The first live slot after slot (Slots() when none).
  uint32_t NextLive(uint32_t slot) const {
    uint32_t n = Slots();
    do {
      ++slot;
    } while (slot < n && ring_[slot] == kDead);
    return slot;
  }

  // The first slot holding recNo, kNone when absent.
  uint32_t FirstSlotOf(int32_t recNo) const {
    if (tableless_) {
      const auto it = std::lower_bound(rec_.begin(), rec_.end(), recNo);
      if (it == rec_.end() || *it != recNo) return kNone;
      const auto s = static_cast<uint32_t>(it - rec_.begin());
      return ring_[s] == kDead ? kNone : s;
    }
    if (table_.empty()) return kNone;
    uint32_t last = table_[FindBucket(recNo)];
    return last == kEmpty ? kNone : ring_[last];
  }

  void Append(int32_t recNo) {
    if (rec_.size() >= kMaxSlots) throw std::bad_alloc();
    // Every allocation happens before the first change.
    Grow(rec_);
    Grow(ring_);
    if (tableless_ && (rec_.empty() || recNo > rec_.back())) {
      const uint32_t s = Slots();
      rec_.push_back(recNo);
      ring_.push_back(s);
      ++distinct_;
      if (live_ == 0) head_ = s;
      ++live_;
      return;
    }
    BuildTable();
    ReserveBuckets(distinct_ + 1);
    const uint32_t s = Slots();
    rec_.push_back(recNo);
    const size_t b = FindBucket(recNo);
    if (table_[b] == kEmpty) {
      ring_.push_back(s);
      table_[b] = s;
      ++distinct_;
    } else {
      const uint32_t last = table_[b];
      ring_.push_back(ring_[last]);
      ring_[last] = s;
      table_[b] = s;
    }
    if (live_ == 0) head_ = s;
    ++live_;
  }

  // Removes the mark in slot s, which is the first slot of its number.
  void RemoveFirst(uint32_t s) {
    Unlink(s);
    ring_[s] = kDead;
    --live_;
    ++dead_;
    if (s == head_) head_ = NextLive(s);
    while (!rec_.empty() && ring_.back() == kDead) {
      rec_.pop_back();
      ring_.pop_back();
      --dead_;
    }
    if (live_ != 0 && dead_ > live_ && dead_ >= 64) Pack();
  }

  // Gives the mark in slot s (the first slot of its number) the number
  // newRecNo; it moves into newRecNo's ring at its slot order.
  void Renumber(uint32_t s, int32_t newRecNo) {
    BuildTable();
    ReserveBuckets(distinct_ + 1);
    Unlink(s);
    rec_[s] = newRecNo;
    const size_t b = FindBucket(newRecNo);
    if (table_[b] == kEmpty) {
      ring_[s] = s;
      table_[b] = s;
      ++distinct_;
      return;
    }
    const uint32_t last = table_[b];
    if (s > last) {
      ring_[s] = ring_[last];
      ring_[last] = s;
      table_[b] = s;
      return;
    }
    uint32_t prev = last;
    uint32_t cur = ring_[last];
    while (cur < s) {
      prev = cur;
      cur = ring_[cur];
    }
    ring_[prev] = s;
    ring_[s] = cur;
  }

  // Keeps only the marks for which keep(recNo) holds, in order, packed.
  template <typename Keep>
  void Filter(Keep keep) {
    std::vector<int32_t> kept;
    kept.reserve(live_);
    for (uint32_t s = head_; s < Slots(); s = NextLive(s)) {
      if (keep(rec_[s])) kept.push_back(rec_[s]);
    }
    MarkListStore fresh;
    fresh.Build(kept);
    Swap(fresh);
  }

  // A copy of the marks in order, packed.
  std::unique_ptr<MarkListStore> Copy() const {
    auto copy = std::make_unique<MarkListStore>();
    if (dead_ == 0) {
      copy->rec_ = rec_;
      copy->ring_ = ring_;
      copy->table_ = table_;
      copy->tableless_ = tableless_;
      copy->shift_ = shift_;
      copy->head_ = head_;
      copy->live_ = live_;
      copy->distinct_ = distinct_;
    } else {
      std::vector<int32_t> all;
      all.reserve(live_);
      for (uint32_t s = head_; s < Slots(); s = NextLive(s)) all.push_back(rec_[s]);
      copy->Build(all);
    }
    return copy;
  }

  // Fills the empty list dst with a copy of src's marks.
  static void CopyList(const MarkList& src, MarkList& dst) {
    if (src.store_ == nullptr) return;
    dst.store_ = src.store_->Copy().release();
    dst.count_ = src.count_;
  }

  // Number of live slots before slot s.
  uint32_t LiveBefore(uint32_t s) const {
    if (dead_ == 0) return s;
    uint32_t n = 0;
    for (uint32_t t = head_; t < s; t = NextLive(t)) ++n;
    return n;
  }

  // The live slot before slot s (which is live and not the head).
  uint32_t PrevLive(uint32_t s) const {
    do {
      --s;
    } while (ring_[s] == kDead);
    return s;
  }

 private:
  template <typename V>
  static void Grow(V& v) {
    if (v.size() == v.capacity()) v.reserve(v.capacity() < 16 ? 16 : v.capacity() * 2);
  }

  size_t Bucket(int32_t recNo) const {
    return (static_cast<uint32_t>(recNo) * 0x9E3779B9u) >> shift_;
  }

  // The bucket holding recNo, or the free bucket where it would go.
  size_t FindBucket(int32_t recNo) const {
    const size_t mask = table_.size() - 1;
    size_t b = Bucket(recNo);
    while (table_[b] != kEmpty && rec_[table_[b]] != recNo) b = (b + 1) & mask;
    return b;
  }

  // Leaves the tableless form: enters every live slot's number (each the
  // only slot of its number) into a new table. Nothing changes when the
  // table cannot be had.
  void BuildTable() {
    if (!tableless_) return;
    size_t size = 16;
    while (size < static_cast<size_t>(distinct_ + 1) * 2) size *= 2;
    std::vector<uint32_t> fresh(size, kEmpty);
    int bits = 0;
    while ((size_t{1} << bits) < size) ++bits;
    table_.swap(fresh);
    shift_ = 32 - bits;
    tableless_ = false;
    const size_t mask = size - 1;
    for (uint32_t s = 0; s < Slots(); ++s) {
      if (ring_[s] == kDead) continue;
      size_t b = Bucket(rec_[s]);
      while (table_[b] != kEmpty) b = (b + 1) & mask;
      table_[b] = s;
    }
  }

  // Makes the table hold `keys` numbers at most half full.
  void ReserveBuckets(uint32_t keys) {
    size_t want = table_.empty() ? 16 : table_.size();
    while (want < static_cast<size_t>(keys) * 2) want *= 2;
    if (want != table_.size()) Rehash(want);
  }

  void Rehash(size_t size) {
    std::vector<uint32_t> fresh(size, kEmpty);
    std::vector<uint32_t> old;
    old.swap(table_);
    table_.swap(fresh);
    int bits = 0;
    while ((size_t{1} << bits) < size) ++bits;
    shift_ = 32 - bits;
    const size_t mask = size - 1;
    for (uint32_t last : old) {
      if (last == kEmpty) continue;
      size_t b = Bucket(rec_[last]);
      while (table_[b] != kEmpty) b = (b + 1) & mask;
      table_[b] = last;
    }
  }

  // Frees bucket b, moving later entries of its probe run back so that
  // every entry stays reachable from its home bucket.
  void EraseBucket(size_t b) {
    const size_t mask = table_.size() - 1;
    size_t hole = b;
    size_t j = b;
    for (;;) {
      j = (j + 1) & mask;
      if (table_[j] == kEmpty) break;
      const size_t home = Bucket(rec_[table_[j]]);
      const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (stays) continue;
      table_[hole] = table_[j];
      hole = j;
    }
    table_[hole] = kEmpty;
  }

  // Takes slot s, the first of its number, out of its ring.
  void Unlink(uint32_t s) {
    if (tableless_) {  // numbers are distinct: s is its number's only slot
      --distinct_;
      return;
    }
    const size_t b = FindBucket(rec_[s]);
    const uint32_t last = table_[b];
    if (last == s) {  // s was the only slot of its number
      EraseBucket(b);
      --distinct_;
    } else {
      ring_[last] = ring_[s];
    }
  }

  // Fills an empty store with recs in order.
  void Build(const std::vector<int32_t>& recs) {
    rec_.reserve(recs.size());
    ring_.reserve(recs.size());
    if (!std::is_sorted(recs.begin(), recs.end(), std::less_equal<int32_t>())) {
      BuildTable();
      ReserveBuckets(static_cast<uint32_t>(recs.size()));
    }
    for (int32_t r : recs) Append(r);
  }

  void Swap(MarkListStore& other) noexcept {
    rec_.swap(other.rec_);
    ring_.swap(other.ring_);
    table_.swap(other.table_);
    std::swap(tableless_, other.tableless_);
    std::swap(shift_, other.shift_);
    std::swap(head_, other.head_);
    std::swap(live_, other.live_);
    std::swap(dead_, other.dead_);
    std::swap(distinct_, other.distinct_);
  }

  // Packs the live slots; skipped when memory is short (it only saves
  // space and walking time).
  void Pack() {
    try {
      Filter([](int32_t) { return true; });
    } catch (const std::bad_alloc&) {
    }
  }

  std::vector<int32_t> rec_;     // record number per slot
  std::vector<uint32_t> ring_;   // next slot of the same number; kDead for a dead slot
  std::vector<uint32_t> table_;  // last slot per number; size a power of two
  bool tableless_ = true;        // numbers strictly increasing by slot, no table
  int shift_ = 28;               // 32 - log2(table_.size())
  uint32_t head_ = 0;            // first live slot
  uint32_t live_ = 0;            // live slots
  uint32_t dead_ = 0;            // dead slots (never at the end)
  uint32_t distinct_ = 0;        // numbers in the table
};

MarkList::~MarkList() { delete store_; }

MarkList::MarkList(MarkList&& other) noexcept : count_(other.count_), store_(other.store_) {
  other.count_ = 0;
  other.store_ = nullptr;
}

MarkList& MarkList::operator=(MarkList&& other) noexcept {
  if (this != &other) {
    delete store_;
    count_ = other.count_;
    store_ = other.store_;
    other.count_ = 0;
    other.store_ = nullptr;
  }
  return *this;
}

void MarkList::Append(int32_t recNo) {
  if (store_ == nullptr) {
    auto fresh = std::make_unique<MarkListStore>();
    fresh->Append(recNo);
    store_ = fresh.release();
  } else {
    store_->Append(recNo);
  }
  count_ = static_cast<int32_t>(store_->Live());
}

bool MarkList::Contains(int32_t recNo) const {
  return store_ != nullptr && store_->FirstSlotOf(recNo) != MarkListStore::kNone;
}

int32_t MarkList::PositionOf(int32_t recNo) const {
  if (store_ == nullptr) return -1;
  const uint32_t s = store_->FirstSlotOf(recNo);
  if (s == MarkListStore::kNone) return -1;
  return static_cast<int32_t>(store_->LiveBefore(s));
}

bool MarkList::Remove(int32_t recNo) {
  if (store_ == nullptr) return false;
  const uint32_t s = store_->FirstSlotOf(recNo);
  if (s == MarkListStore::kNone) return false;
  if (store_->Live() == 1) {
    Clear();
    return true;
  }
  store_->RemoveFirst(s);
  count_ = static_cast<int32_t>(store_->Live());
  return true;
}

bool MarkList::Replace(int32_t oldRecNo, int32_t newRecNo) {
  if (store_ == nullptr) return false;
  const uint32_t s = store_->FirstSlotOf(oldRecNo);
  if (s == MarkListStore::kNone) return false;
  if (oldRecNo != newRecNo) store_->Renumber(s, newRecNo);
  return true;
}

bool MarkList::First(int32_t& recNo) const {
  if (store_ == nullptr) return false;
  recNo = store_->RecAt(store_->Head());
  return true;
}

bool MarkList::Last(int32_t& recNo) const {
  if (store_ == nullptr) return false;
  recNo = store_->RecAt(store_->Slots() - 1);  // the last slot is never dead
  return true;
}

bool MarkList::Next(int32_t recNo, int32_t& next) const {
  if (store_ == nullptr) return false;
  const uint32_t s = store_->FirstSlotOf(recNo);
  if (s == MarkListStore::kNone) return false;
  const uint32_t t = store_->NextLive(s);
  if (t >= store_->Slots()) return false;
  next = store_->RecAt(t);
  return true;
}

bool MarkList::Prev(int32_t recNo, int32_t& prev) const {
  if (store_ == nullptr) return false;
  const uint32_t s = store_->FirstSlotOf(recNo);
  if (s == MarkListStore::kNone || s == store_->Head()) return false;
  prev = store_->RecAt(store_->PrevLive(s));
  return true;
}

void MarkList::RemoveAbove(int32_t maxRecNo) {
  if (store_ == nullptr) return;
  store_->Filter([maxRecNo](int32_t r) { return r <= maxRecNo; });
  if (store_->Live() == 0) {
    Clear();
  } else {
    count_ = static_cast<int32_t>(store_->Live());
  }
}

void MarkList::Clear() noexcept {
  delete store_;
  store_ = nullptr;
  count_ = 0;
}

int32_t MarkList::Iterator::operator*() const { return store_->RecAt(slot_); }

MarkList::Iterator& MarkList::Iterator::operator++() {
  slot_ = store_->NextLive(slot_);
  return *this;
}

MarkList::Iterator MarkList::begin() const {
  return store_ == nullptr ? Iterator(nullptr, 0) : Iterator(store_, store_->Head());
}

MarkList::Iterator MarkList::end() const {
  return store_ == nullptr ? Iterator(nullptr, 0) : Iterator(store_, store_->Slots());
}

// ---------------------------------------------------------------------------
// Mark routines on any list.

void CopyMarkList(const MarkList& src, MarkList& dst) {
  if (&src == &dst) return;
  MarkList copy;
  MarkListStore::CopyList(src, copy);
  dst = std::move(copy);
}

bool TestMark(const MarkList& list, int32_t recNo) { return list.Contains(recNo); }

int16_t SetMark(MarkList& list, int32_t recNo) {
  list.Append(recNo);
  return 0;
}

void ResetMark(MarkList& list, int32_t recNo) { list.Remove(recNo); }

void ReplaceMark(MarkList& list, int32_t oldRecNo, int32_t newRecNo) {
  list.Replace(oldRecNo, newRecNo);
}

void DeleteMarks(MarkList& list) { list.Clear(); }

void ClearMarks(MarkList& list) { list.Clear(); }

int16_t FlipMark(MarkList& list, int32_t recNo) {
  if (!list.Remove(recNo)) list.Append(recNo);
  return 0;
}

int32_t FindFirstMark(const MarkList& list, int16_t& err) {
  int32_t r = 0;
  err = list.First(r) ? 0 : -1;
  return r;
}

int32_t FindLastMark(const MarkList& list, int16_t& err) {
  int32_t r = 0;
  err = list.Last(r) ? 0 : -1;
  return r;
}

int32_t FindNextMark(const MarkList& list, int32_t recNo, int16_t& err) {
  int32_t r = 0;
  err = list.Next(recNo, r) ? 0 : -1;
  return r;
}

int32_t FindPrevMark(const MarkList& list, int32_t recNo, int16_t& err) {
  int32_t r = 0;
  err = list.Prev(recNo, r) ? 0 : -1;
  return r;
}

}  // namespace vdb

// ===========================================================================
// Built-in support routines.
// (section: built-in support)
// ===========================================================================

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

#include "engine/language/Cgi.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/BTrees.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/RamFiles.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Tables by number.

void DefaultChangeFile(FNr t) { FileNo = t; }
TDoChangeFileProc DoChangeFile = DefaultChangeFile;


int16_t OpenDB(const std::string& name, const std::string& password, int32_t key, uint16_t mode,
               int16_t& error) {
  if (CalcRelationCount() >= kMaxTables - 1) {
    error = 59;
    SetLastError(59, std::string());
    return 0;
  }
  const FNr i = FirstFreeTable();
  error = OeffneDatei(static_cast<int8_t>(i), mode, name, password, key, false);
  if (error != 0) return 0;
  CountOpenedTable(i);
  DoChangeFile(i);
  CheckFiles(i);
  return static_cast<int16_t>(i);
}

int16_t CloseDB(int8_t t, int16_t& error) {
  if (t < 0) {
    // Every open table is closed, so that no later open takes a slot whose
    // table is still open.
    TableSet open = 0;
    for (FNr s = 1; s <= FilesOffen && s <= kMaxTables; ++s)
      if (OpenTable(s) != nullptr) Include(open, static_cast<int8_t>(s));
    if (open != 0) CloseFiles(open);
    FilesOffen = 0;
    FileNo = 0;
    LegalFiles = 0;
    // No table number is in use any more, so no static link names one.
    ClearStatLinks();
    return 0;
  }
  if (OpenTable(t) == nullptr) {
    error = 88;
    Missed = std::to_string(t);
    DoError(88);
    return 0;
  }
  // Link and relation columns hold the numbers of the tables they resolve
  // to: undo the resolution before the table closes and make it again for the
  // tables left, so that no column keeps the number of the closed table, which
  // the next table opened takes.
  UncheckFiles(1);
  SchliesseDatei(static_cast<FNr>(t));
  DropFreeTopTables();
  // The closed table (and the virtual tables closed with it) can no longer be
  // used.
  for (FNr s = 1; s <= kMaxTables; ++s)
    if (OpenTable(s) == nullptr) Exclude(LegalFiles, static_cast<int8_t>(s));
  if (FilesOffen == 0) {
    FileNo = 0;
    ClearStatLinks();
    return 0;
  }
  // Static links that name the closed table (or a virtual table closed with
  // it) go before the graph is rebuilt.
  TestLinks();
  CheckFiles(1);
  if (OpenTable(FileNo) == nullptr) {
    FNr lowest = 1;
    while (OpenTable(lowest) == nullptr) ++lowest;
    FileNo = lowest;
    DoChangeFile(lowest);
  }
  return 0;
}

bool TypeOkay(uint16_t columnType, uint16_t valueType) {
  if (columnType == kColAutoInc || columnType == kColMemo) return false;
  if (valueType != kVarTypeString && valueType != kVarTypeReal) return false;
  if (columnType >= A_Norm.size()) return false;
  const uint8_t colClass = A_Norm[columnType];
  const uint8_t valClass = A_Norm[valueType];
  if (colClass == valClass) return true;
  return (columnType == kColLink || columnType == kColRelation) && valClass == A_Norm[kColString];
}

// ---------------------------------------------------------------------------
// Decimal strings.

void StrAdd(const std::string& a, const std::string& b, std::string& result) {
  constexpr uint8_t kPlaces = 40;
  std::string x = a.substr(0, kPlaces);
  std::string y = b.substr(0, kPlaces);
  FormRechts(x, kPlaces, '0');
  FormRechts(y, kPlaces, '0');
  // FormRechts counts printable characters; control characters make a text
  // longer than the places, so both are brought to exactly 40 bytes.
  x = x.substr(x.size() > kPlaces ? x.size() - kPlaces : 0);
  y = y.substr(y.size() > kPlaces ? y.size() - kPlaces : 0);
  x.insert(0, kPlaces - x.size(), '0');
  y.insert(0, kPlaces - y.size(), '0');
  int carry = 0;
  for (int k = kPlaces - 1; k >= 0; --k) {
    if (x[k] == '.') continue;
    const int sum = (static_cast<uint8_t>(x[k]) & 15) + (static_cast<uint8_t>(y[k]) & 15) + carry;
    x[k] = static_cast<char>('0' + sum % 10);
    carry = sum / 10;
  }
  size_t lead = 0;
  while (lead < x.size() && x[lead] == '0' && x.size() - lead > 1) ++lead;
  result = x.substr(lead);
}

// ---------------------------------------------------------------------------
// Similarity.

namespace {

// The matching of StrComp. Run(i, j) (1-based) counts the run of equal
// characters from a[i], b[j], then continues from the better of two next
// matches: the first in row order (j advancing, wrapping to the run's end
// column and advancing i) and the first in column order (i advancing,
// wrapping likewise). Every call moves forward in both texts, so the
// recursion is at most length(a) + length(b) deep. Results are memoised per
// (i, j), and the next-match searches use per-row and per-column tables, so
// a comparison takes O(la * lb * (la + lb)) steps at most.
class Similarity {
 public:
  Similarity(std::string_view a, std::string_view b) : a_(a), b_(b), la_(a.size()), lb_(b.size()) {
    memo_.assign((la_ + 2) * (lb_ + 2), kUnknown);
    // rowNext_[i][j]: first column >= j in row i where a[i] = b[col], or lb+1.
    rowNext_.assign((la_ + 2) * (lb_ + 2), 0);
    colNext_.assign((la_ + 2) * (lb_ + 2), 0);
    for (size_t i = 1; i <= la_; ++i) {
      size_t next = lb_ + 1;
      for (size_t j = lb_; j >= 1; --j) {
        if (a_[i - 1] == b_[j - 1]) next = j;
        rowNext_[At(i, j)] = static_cast<uint16_t>(next);
      }
    }
    for (size_t j = 1; j <= lb_; ++j) {
      size_t next = la_ + 1;
      for (size_t i = la_; i >= 1; --i) {
        if (a_[i - 1] == b_[j - 1]) next = i;
        colNext_[At(i, j)] = static_cast<uint16_t>(next);
      }
    }
  }

  size_t Run(size_t i, size_t j) {
    if (i > la_ || j > lb_) return 0;
    uint16_t& m = memo_[At(i, j)];
    if (m != kUnknown) return m;
    size_t r = 0;
    size_t i1 = i, j1 = j;
    while (i1 <= la_ && j1 <= lb_ && a_[i1 - 1] == b_[j1 - 1]) {
      ++i1;
      ++j1;
      ++r;
    }
    size_t m1 = 0, m2 = 0;
    if (i1 <= la_ && j1 <= lb_) {
      // Row order from (i1, j1): columns j1..lb of rows i1, i1 + 1, ...
      for (size_t row = i1; row <= la_; ++row) {
        const size_t col = rowNext_[At(row, j1)];
        if (col <= lb_) {
          m1 = Run(row, col);
          break;
        }
      }
      // Column order from (i1, j1): rows i1..la of columns j1, j1 + 1, ...
      for (size_t col = j1; col <= lb_; ++col) {
        const size_t row = colNext_[At(i1, col)];
        if (row <= la_) {
          m2 = Run(row, col);
          break;
        }
      }
    }
    m = static_cast<uint16_t>(r + std::max(m1, m2));
    return m;
  }

 private:
  static constexpr uint16_t kUnknown = 0xFFFF;
  size_t At(size_t i, size_t j) const { return i * (lb_ + 2) + j; }

  std::string_view a_, b_;
  size_t la_, lb_;
  std::vector<uint16_t> memo_;
  std::vector<uint16_t> rowNext_;
  std::vector<uint16_t> colNext_;
};

}  // namespace

double StrComp(const std::string& a, const std::string& b) {
  const std::string_view x = std::string_view(a).substr(0, kShortStringMax);
  const std::string_view y = std::string_view(b).substr(0, kShortStringMax);
  if (x.empty() || y.empty()) return 1.0;
  Similarity s(x, y);
  const size_t m = s.Run(1, 1);
  return 2.0 * static_cast<double>(m) / static_cast<double>(x.size() + y.size());
}

bool IstAehnlich(const std::string& a, const std::string& b) {
  return Soundex(a).substr(0, 4) == Soundex(b).substr(0, 4);
}

// ---------------------------------------------------------------------------
// Columns and marks of an open table.

void IncField(FNr t, uint16_t colNo) {
  TVdbRelation* open = OpenTable(t);
  if (open == nullptr) return;
  TVdbRelation& rel = *open;
  if (colNo < 1 || colNo > rel.Columns.size() || rel.RecordBuffer == nullptr) return;
  uint8_t buf[kValueBufferSize] = {};
  if (GetData(colNo, rel.RecordBuffer, rel.Columns, buf, rel.Level) != kVarTypeReal) return;
  double x = 0;
  std::memcpy(&x, buf, sizeof x);
  x += 1.0;
  std::memcpy(buf, &x, sizeof x);
  UnDef = false;
  PutData(colNo, rel.RecordBuffer, rel.Columns, buf, rel.Level);
}

int32_t TheFirstMark(FNr t) {
  if (OpenTable(t) == nullptr) {
    DatError = 1;
    return 0;
  }
  return firstmark(t);
}

int32_t TheNextMark(FNr t, int32_t n) {
  if (OpenTable(t) == nullptr) {
    DatError = 1;
    return 0;
  }
  TVdbRelation& rel = TableAt(t);
  const int32_t saved = rel.CurrentRecord;
  rel.CurrentRecord = n;
  const int32_t r = nextmark(t);
  rel.CurrentRecord = saved;
  return r;
}

std::string MakeAllowedStr(FNr t) {
  std::string s;
  const TVdbRelation* d = OpenTable(t);
  if (d == nullptr) return s;
  const uint16_t mode = d->OpenMode;
  if ((mode & kOpenModeAppend) == 0) s += 'N';
  if ((mode & kOpenModeEdit) == 0) s += 'E';
  if ((mode & kOpenModeDelete) == 0) s += 'L';
  if ((mode & kOpenModeIndexRights) == 0) s += 'I';
  return s;
}

// ---------------------------------------------------------------------------
// Key files.

namespace {

struct AnsiLess {
  bool operator()(const std::string& x, const std::string& y) const {
    return StrCmpAnsi(x, y) < 0;
  }
};

std::map<std::string, std::string, AnsiLess> gIdentTree;
std::string gIdentFile;  // the file the tree was read from
bool gIdentLoaded = false;

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

std::string TrimBlanksAndTabs(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlankOrTab(s[b])) ++b;
  while (e > b && IsBlankOrTab(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

bool SameNameNoCase(const std::string& x, const std::string& y) {
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (Caps(x[i]) != Caps(y[i])) return false;
  return true;
}

void LoadIdentTree(const std::string& fileName) {
  gIdentTree.clear();
  TTextZeile* list = nullptr;
  // CR, LF and CR LF all end a line; RAMTEXT is read through the same call.
  if (ReadTextLong(fileName, list, true, kShortStringMax) != 0) LoescheText(list);
  std::string section;
  for (const TTextZeile* z = list; z != nullptr; z = z->Next) {
    const std::string line = TrimBlanksAndTabs(z->Text ? *z->Text : std::string());
    if (line.empty()) continue;
    if (line[0] == '[') {
      section = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = TrimBlanksAndTabs(std::string_view(line).substr(0, eq));
    if (!section.empty()) k = section + "." + k;
    if (k.size() > kShortStringMax) k.resize(kShortStringMax);
    gIdentTree[k] = TrimBlanksAndTabs(std::string_view(line).substr(eq + 1));
  }
  LoescheText(list);
}

}  // namespace

std::string GetIdent(const std::string& fileName, const std::string& key) {
  // The whole name is kept and compared: two long names that share their
  // first characters must not share a tree.
  if (!gIdentLoaded || !SameNameNoCase(fileName, gIdentFile)) {
    LoadIdentTree(fileName);
    gIdentFile = fileName;
    gIdentLoaded = true;
  }
  auto it = gIdentTree.find(key.substr(0, kShortStringMax));
  StatStr = it == gIdentTree.end() ? std::string() : it->second;
  return StatStr;
}

void ForgetIdentTree() {
  gIdentTree.clear();
  gIdentFile.clear();
  gIdentLoaded = false;
}

// ---------------------------------------------------------------------------
// Directory scans.
//
// A DirEntryLine is 53 characters followed by the directory of the pattern:
// columns 1..14 the file name (a longer name runs on and is overwritten by
// the fields after it), 15..24 the size right-aligned, 27..45 the
// modification time "dd.mm.yyyy hh:nn:ss", 46..51 the attribute letters R H
// S V D A (a blank for an absent one), 52 and 53 blanks, then from 54 the
// directory part of the pattern.

int32_t RtlIoResult = 0;

int32_t TakeRtlIoResult() {
  const int32_t r = RtlIoResult;
  RtlIoResult = 0;
  return r;
}

namespace {

constexpr uint8_t kAttrReadOnly = 1, kAttrHidden = 2, kAttrSystem = 4, kAttrVolume = 8,
                  kAttrDirectory = 16, kAttrArchive = 32;
constexpr int32_t kDosNoMoreFiles = 18;
constexpr int32_t kDosPathNotFound = 3;

struct DirEntry {
  std::string Name;
  int64_t Size = 0;
  time_t MTime = 0;
  uint8_t Attr = 0;
};

struct DirScan {
  std::vector<DirEntry> Entries;
  size_t Next = 0;
  std::string Dir;  // directory part of the pattern, with its '/'
};
DirScan gScan;

// Attributes of an entry, from lstat (a symbolic link is not followed and
// counts as a system file).
uint8_t EntryAttr(const std::string& path, const std::string& name, const struct stat& st) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= kAttrDirectory;
  else if (!S_ISREG(st.st_mode)) a |= kAttrSystem;
  if (!name.empty() && name[0] == '.') a |= kAttrHidden;
  if (::access(path.c_str(), W_OK) != 0 && !S_ISLNK(st.st_mode)) a |= kAttrReadOnly;
  return a;
}

void StartScan(const std::string& dir, const std::string& namePattern, uint8_t mask) {
  gScan = DirScan{};
  gScan.Dir = dir;
  // Entries with one of these attributes are listed only when asked for.
  const uint8_t excluded =
      static_cast<uint8_t>(~mask & (kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory));
  std::string pattern = namePattern == "*.*" ? std::string("*") : namePattern;
  const std::string dirPath = dir.empty() ? std::string(".") : dir;
  if (dirPath.find('\0') != std::string::npos || pattern.find('\0') != std::string::npos) {
    DosError = kDosPathNotFound;
    return;
  }
  DIR* d = ::opendir(dirPath.c_str());
  if (d == nullptr) {
    DosError = kDosPathNotFound;
    return;
  }
  while (struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (::fnmatch(pattern.c_str(), name.c_str(), 0) != 0) continue;
    const std::string path = (dir.empty() ? std::string() : dir) + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    DirEntry de;
    de.Name = name;
    de.Size = st.st_size;
    de.MTime = st.st_mtime;
    de.Attr = EntryAttr(path, name, st);
    if ((de.Attr & excluded) != 0) continue;
    gScan.Entries.push_back(std::move(de));
  }
  ::closedir(d);
  std::sort(gScan.Entries.begin(), gScan.Entries.end(),
            [](const DirEntry& x, const DirEntry& y) { return x.Name < y.Name; });
  DosError = gScan.Entries.empty() ? kDosNoMoreFiles : 0;
}

void Overwrite(std::string& line, size_t col, const std::string& text) {
  line.replace(col - 1, text.size(), text);
}

std::string FormatEntry(const DirEntry& e, const std::string& dir) {
  std::string line = e.Name.substr(0, kDirLineDirCol - 1);
  line.resize(kDirLineDirCol - 1, ' ');
  char buf[32];
  std::snprintf(buf, sizeof buf, "%10lld", static_cast<long long>(e.Size));
  Overwrite(line, kDirLineSizeCol, std::string(buf).substr(0, kDirLineTimeCol - kDirLineSizeCol));
  struct tm tmv {};
  localtime_r(&e.MTime, &tmv);
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", tmv.tm_mday, tmv.tm_mon + 1,
                (tmv.tm_year + 1900) % 10000, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  Overwrite(line, kDirLineTimeCol, buf);
  const char letters[] = "RHSVDA";
  std::string attr(6, ' ');
  for (int k = 0; k < 6; ++k)
    if (e.Attr & (1 << k)) attr[k] = letters[k];
  Overwrite(line, kDirLineAttrCol, attr);
  Overwrite(line, kDirLineAttrCol + 6, "  ");
  line += dir;
  return line.substr(0, kShortStringMax);
}

std::string FormatScan(int16_t& error) {
  if (TakeRtlIoResult() != 0) error = 2;
  if (DosError != 0 || gScan.Next >= gScan.Entries.size()) {
    if (DosError == 0) DosError = kDosNoMoreFiles;
    gScan.Entries.clear();  // the scan is over; release what it held
    gScan.Next = 0;
    StatStr.clear();
  } else {
    StatStr = FormatEntry(gScan.Entries[gScan.Next++], gScan.Dir);
  }
  return StatStr;
}

}  // namespace

std::string GetFirstDirStr(const std::string& pattern, const std::string& attributes,
                           int16_t& error) {
  std::string expanded;
  FExpand(pattern, expanded);
  std::string dir;
  FSplit(expanded, dir, Name, Ext);
  StatStr = expanded;
  if (attributes == "X") return StatStr;
  uint8_t mask = 0;
  for (char c : attributes) {
    switch (Caps(c)) {
      case 'R': mask |= kAttrReadOnly; break;
      case 'H': mask |= kAttrHidden; break;
      case 'S': mask |= kAttrSystem; break;
      case 'V': mask |= kAttrVolume; break;
      case 'D': mask |= kAttrDirectory; break;
      case 'A': mask |= kAttrArchive; break;
      default: break;
    }
  }
  // The name part is everything after the directory (FSplit cuts a long
  // extension, which must not narrow the pattern).
  StartScan(dir, expanded.substr(dir.size()), mask);
  return FormatScan(error);
}

std::string GetNextDirStr(int16_t& error) {
  if (DosError == 0 && gScan.Next >= gScan.Entries.size()) DosError = kDosNoMoreFiles;
  return FormatScan(error);
}

// ---------------------------------------------------------------------------
// Insertion into the RAM system text.

namespace {

// Appends s (each character as itself or as its HTML form); false when the
// buffer would pass kRamTextSize - 1 bytes (room for the terminating zero).
bool AppendLimited(std::string& buf, std::string_view s, bool html) {
  for (char c : s) {
    if (html) buf += CharToHtml(c);
    else buf.push_back(c);
    if (buf.size() > static_cast<size_t>(kRamTextSize - 1)) return false;
  }
  return true;
}

int32_t InsertBuffer(const std::string& name, const std::string& buf) {
  if (buf.empty()) return 0;
  // The insertion takes a zero-terminated text: a zero byte ends it.
  return InsertRamTextPChar(name, buf.c_str());
}

}  // namespace

int32_t InsertTextList(const std::string& name, const TTextZeile* list, uint8_t html) {
  std::string buf;
  for (const TTextZeile* z = list; z != nullptr; z = z->Next) {
    if (!AppendLimited(buf, z->Text ? *z->Text : std::string(), html == 1)) return -1;
    const char* end = z->Kind == e_hard ? "\r\n" : z->Kind == e_soft ? " " : "";
    if (!AppendLimited(buf, end, false)) return -1;
  }
  return InsertBuffer(name, buf);
}

int32_t InsertString(const std::string& name, const std::string& text, uint8_t html) {
  std::string buf;
  if (!AppendLimited(buf, text, html == 1)) return -1;
  return InsertBuffer(name, buf);
}

int32_t InsertField(FNr t, uint16_t colNo, const std::string& name, uint8_t html) {
  TVdbRelation* open = OpenTable(t);
  if (open == nullptr || open->RecordBuffer == nullptr) return -2;
  TVdbRelation& rel = *open;
  if (colNo < 1 || colNo > rel.Columns.size()) return -3;
  if (rel.Columns[colNo - 1].DataType == kColMemo) {
    uint8_t buf[kValueBufferSize] = {};
    GetData(colNo, rel.RecordBuffer, rel.Columns, buf, rel.Level);
    int32_t link = 0;
    std::memcpy(&link, buf, sizeof link);
    TTextZeile* list = nullptr;
    Memo2TL(t, link, list, true);
    const int32_t r = InsertTextList(name, list, html);
    LoescheText(list);
    return r;
  }
  std::string s;
  CopyRecToString(t, colNo, rel.RecordBuffer, s, rel.Columns);
  return InsertString(name, s, html);
}

int32_t ReleaseMem(bool release) {
  if (release) {
    ReleaseTrees();
    GetFreeHandles(0);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Small string routines.

std::unique_ptr<char[]> NewCString(const std::string& s) {
  auto p = std::make_unique<char[]>(s.size() + 1);
  std::memcpy(p.get(), s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

void ScanPath(const std::string& s, uint16_t& pos, std::string& result) {
  if (pos < 1) pos = 1;
  while (pos <= s.size() && s[pos - 1] == ' ') ++pos;
  const size_t start = pos;
  while (pos <= s.size() && pos < 0xFFFF &&
         (Letter(s[pos - 1]) || s[pos - 1] == ':' || s[pos - 1] == '\\'))
    ++pos;
  result = s.substr(start - 1, pos - start);
}

bool MemoMatch(const TTextZeile* list, const std::string& pattern) {
  for (const TTextZeile* z = list; z != nullptr; z = z->Next)
    if (Match(z->Text ? *z->Text : std::string(), pattern)) return true;
  return false;
}

const std::string T_REAL = "REAL";
const std::string T_NUMBER = "NUMBER";
const std::string T_STRING = "STRING";

uint16_t GetType(const std::string& s, uint16_t& pos) {
  if (pos < 1) pos = 1;
  while (pos <= s.size() && s[pos - 1] == ' ') ++pos;
  if (pos > s.size() || s[pos - 1] != ':') return 0;
  ++pos;
  std::string word;
  NextWord(s, pos, word);
  auto is = [&word](const std::string& name) { return SameNameNoCase(word, name); };
  if (is(T_REAL) || is(T_NUMBER)) return kVarTypeReal;
  if (is(T_STRING)) return kVarTypeString;
  if (is("OBJECT")) return kVarTypeObject;
  if (is("TBITS")) return kVarTypeBits;
  if (is("MARKS")) return kVarTypeMarks;
  if (is("INTEGER")) return kVarTypeInt32;
  return VariableHooks.FindClass(word);
}

}  // namespace vdb
