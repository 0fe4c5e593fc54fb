#include "engine/storage/MarkList.h"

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
  // The common copy of no marks (a cursor without marks, on every deletion
  // through it) allocates nothing.
  if (src.Empty()) {
    dst.Clear();
    return;
  }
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

void SortMarks(MarkList& list) {
  std::vector<int32_t> numbers;
  numbers.reserve(static_cast<size_t>(list.Count()));
  for (int32_t n : list) numbers.push_back(n);
  if (std::is_sorted(numbers.begin(), numbers.end())) return;
  std::sort(numbers.begin(), numbers.end());
  MarkList sorted;
  for (int32_t n : numbers) sorted.Append(n);
  list = std::move(sorted);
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
