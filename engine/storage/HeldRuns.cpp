#include "engine/storage/HeldRuns.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

namespace vdb {

namespace {

// A run of at most this many bytes that cannot grow in place moves to twice
// the room it needs (so that a run growing by small writes is copied a
// bounded number of times per byte); a longer one stays, and what follows
// it starts a run of its own.
constexpr size_t kMoveBytes = 4u << 10;

// A block that grows past this many runs is split in two halves. A new run
// in a block moves the runs after it, and a search in a block touches a
// cache line per step: small blocks keep both few when a transaction
// rewrites records scattered over the file, while the first offsets of the
// blocks (searched on every write) stay few enough to be found in the
// caches. A block's room (one run more, see NewBlock) stays under 1000
// bytes: the C library's allocator serves such a request from its lists of
// small pieces, while one of 1 KiB or more takes its path for large pieces,
// measured several times as costly per block in a transaction that writes
// thousands of scattered records (most blocks of the first mebibyte it
// holds are new allocations: Drop keeps blocks for an eighth of what it
// keeps).
constexpr size_t kBlockRuns = 30;
// Runs a block's room holds: one more than kBlockRuns, for the run that
// makes it split.
constexpr size_t kBlockRoom = kBlockRuns + 1;
static_assert(kBlockRoom * sizeof(HeldRuns::Run) < 1000);

}  // namespace

inline uint8_t* HeldRuns::Take(size_t len) {
  if (len <= static_cast<size_t>(limit_ - tail_)) {
    uint8_t* at = tail_;
    tail_ += len;
    return at;
  }
  return TakeAfresh(len);
}

uint8_t* HeldRuns::TakeAfresh(size_t len) {
  if (len > kChunkBytes) {
    // A piece of its own; the chunk in use stays in use.
    chunks_.push_back({std::make_unique_for_overwrite<uint8_t[]>(len), len});
    return chunks_.back().bytes.get();
  }
  if (static_cast<size_t>(limit_ - tail_) < len) {
    unused_ += static_cast<size_t>(limit_ - tail_);
    if (!spare_.empty()) {
      chunks_.push_back(std::move(spare_.back()));
      spare_.pop_back();
    } else {
      chunks_.push_back({std::make_unique_for_overwrite<uint8_t[]>(kChunkBytes), kChunkBytes});
    }
    tail_ = chunks_.back().bytes.get();
    limit_ = tail_ + kChunkBytes;
  }
  uint8_t* at = tail_;
  tail_ += len;
  return at;
}

uint8_t* HeldRuns::Extend(Place p, size_t len) {
  Run& run = At(p);
  const size_t grown = run.size + len;
  if (grown > run.room) {
    if (run.data + run.room == tail_ && static_cast<size_t>(limit_ - tail_) >= grown - run.room) {
      // The run's room ends where the chunk's free bytes start: it grows
      // in place.
      tail_ += grown - run.room;
      run.room = grown;
    } else if (grown <= kMoveBytes) {
      const size_t room = 2 * grown;
      uint8_t* moved = Take(room);
      std::memcpy(moved, run.data, run.size);
      unused_ += run.room;
      run.data = moved;
      run.room = room;
    } else {
      // A run of their own, right after this one.
      uint8_t* placed = Take(len);
      bytes_ += len;
      InsertAt({p.b, p.i + 1}, Run{RunEnd(run), placed, len, len});
      return placed;
    }
  }
  bytes_ += len;
  uint8_t* at = run.data + run.size;
  run.size = grown;
  return at;
}

void HeldRuns::PackIfWasteful() {
  if (!Wasteful()) return;
  std::vector<Chunk> old;
  old.swap(chunks_);
  tail_ = limit_ = nullptr;
  unused_ = 0;
  for (const Block& block : blocks_) {
    for (Run& r : std::span(block.runs, block.size)) {
      uint8_t* to = Take(r.size);
      std::memcpy(to, r.data, r.size);
      r.data = to;
      r.room = r.size;
    }
  }
  // The old chunks are spare now, the first used taken first.
  for (auto c = old.rbegin(); c != old.rend(); ++c)
    if (c->size == kChunkBytes) spare_.push_back(std::move(*c));
}

void HeldRuns::SpareChunks() {
  for (auto c = chunks_.rbegin(); c != chunks_.rend(); ++c)
    if (c->size == kChunkBytes) spare_.push_back(std::move(*c));
  chunks_.clear();
  tail_ = limit_ = nullptr;
  unused_ = 0;
}

int64_t HeldRuns::End() const { return count_ == 0 ? 0 : RunEnd(blocks_.back().Back()); }

HeldRuns::Place HeldRuns::Next(Place p) const {
  if (++p.i == blocks_[p.b].size) return {p.b + 1, 0};
  return p;
}

HeldRuns::Place HeldRuns::Prev(Place p) const {
  if (p.i > 0) return {p.b, p.i - 1};
  return {p.b - 1, blocks_[p.b - 1].size - 1};
}

namespace {

// How many of the n items at a (in ascending order of offsetOf) have an
// offset at or below pos. The search has no branch on the data, which a
// search among scattered records would mispredict half the time.
template <typename T, typename OffsetOf>
size_t CountAtMost(const T* a, size_t n, int64_t pos, OffsetOf offsetOf) {
  if (n == 0) return 0;
  const T* base = a;
  while (n > 1) {
    const size_t half = n / 2;
    base = offsetOf(base[half]) <= pos ? base + half : base;
    n -= half;
  }
  return static_cast<size_t>(base - a) + (offsetOf(*base) <= pos ? 1 : 0);
}

// How many of the size runs of a block's room at runs start at or before
// pos.
size_t RunsUpTo(const HeldRuns::Run* runs, size_t size, int64_t pos) {
  // The block was likely not touched for a while (scattered writes spread
  // over all blocks): every cache line of its room is asked for at once, a
  // fixed count (a prefetch never faults), not one line after the other as
  // the search comes to them; the insertion that often follows finds them
  // loaded.
  const auto* lines = reinterpret_cast<const char*>(runs);
  for (size_t l = 0; l < kBlockRoom * sizeof(HeldRuns::Run); l += 64) __builtin_prefetch(lines + l);
  return CountAtMost(runs, size, pos, [](const HeldRuns::Run& r) { return r.first; });
}

// How many of the blocks whose first offsets are starts begin at or before
// pos.
size_t BlocksUpTo(const std::vector<int64_t>& starts, int64_t pos) {
  return CountAtMost(starts.data(), starts.size(), pos, [](int64_t s) { return s; });
}

}  // namespace

inline HeldRuns::Place HeldRuns::UpperBound(int64_t pos) const {
  const size_t k = BlocksUpTo(starts_, pos);
  if (k == 0) return {0, 0};  // every run starts after pos (or none is held)
  const Block& block = blocks_[k - 1];
  const size_t i = RunsUpTo(block.runs, block.size, pos);
  if (i == block.size) return {k, 0};
  return {k - 1, i};
}

HeldRuns::Run* HeldRuns::NewBlock() {
  if (!spareBlocks_.empty()) {
    Run* room = spareBlocks_.back();
    spareBlocks_.pop_back();
    return room;
  }
  rooms_.push_back(std::make_unique<Run[]>(kBlockRoom));
  return rooms_.back().get();
}

void HeldRuns::SpareBlock(Run* room) { spareBlocks_.push_back(room); }

HeldRuns::Place HeldRuns::InsertAt(Place p, Run run) {
  if (blocks_.empty()) {
    // Both lists get room before the block goes in, so that they stay
    // alike when memory runs out.
    starts_.reserve(1);
    blocks_.reserve(1);
    blocks_.push_back(Block{NewBlock(), 0});
    starts_.push_back(run.first);
  }
  if (AtEnd(p)) p = {blocks_.size() - 1, blocks_.back().size};
  return InsertInBlock(p, run);
}

inline HeldRuns::Place HeldRuns::InsertInBlock(Place p, const Run& run) {
  if (blocks_[p.b].size == kBlockRuns) return InsertSplitting(p, run);
  PutIntoBlock(p, run);
  return p;
}

inline void HeldRuns::PutIntoBlock(Place p, const Run& run) {
  ++count_;
  Block& block = blocks_[p.b];
  if (p.i == 0) starts_[p.b] = run.first;
  std::copy_backward(block.runs + p.i, block.runs + block.size, block.runs + block.size + 1);
  block.runs[p.i] = run;
  ++block.size;
}

HeldRuns::Place HeldRuns::InsertSplitting(Place p, const Run& run) {
  // What a split takes is taken before the run goes in: a block never holds
  // more than its room, nor the lists differ, when memory runs out.
  if (blocks_.size() == blocks_.capacity()) blocks_.reserve(2 * blocks_.size());
  if (starts_.size() == starts_.capacity()) starts_.reserve(2 * starts_.size());
  Run* upperRoom = NewBlock();
  PutIntoBlock(p, run);
  Block& block = blocks_[p.b];
  // Split: the second half becomes a block of its own after this one.
  const size_t half = block.size / 2;
  const Block upper{upperRoom, block.size - half};
  std::copy(block.runs + half, block.runs + block.size, upper.runs);
  block.size = half;
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(p.b + 1), upper);
  starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(p.b + 1), upper.runs[0].first);
  if (p.i >= half) return {p.b + 1, p.i - half};
  return p;
}

void HeldRuns::EraseAt(Place p) {
  Block& block = blocks_[p.b];
  bytes_ -= block.runs[p.i].size;
  unused_ += block.runs[p.i].room;
  --count_;
  std::copy(block.runs + p.i + 1, block.runs + block.size, block.runs + p.i);
  --block.size;
  if (block.size == 0) {
    Run* room = block.runs;
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(p.b));
    starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(p.b));
    SpareBlock(room);
  } else if (p.i == 0) {
    starts_[p.b] = block.runs[0].first;
  }
}

uint8_t* HeldRuns::ClaimAnywhere(int64_t pos, size_t len) {
  if (Wasteful()) PackIfWasteful();
  const int64_t end = pos + static_cast<int64_t>(len);
  // Right after the last run (bytes Claim could not take in place) is the
  // general case below, which extends that run.
  // The usual cases of a record written at its place among scattered ones,
  // found with one search: over the bytes of the run that starts at or
  // before pos (the record written again), or clear of it and of the run
  // after it, a run of its own right after it in its block. Every other
  // case (before the first run, touching or overlapping a run) is the
  // general one below.
  if (const size_t k = BlocksUpTo(starts_, pos); k != 0) {
    Block& block = blocks_[k - 1];
    // At least the block's first run starts at or before pos.
    const size_t i = RunsUpTo(block.runs, block.size, pos);
    Run& before = block.runs[i - 1];
    if (end <= RunEnd(before)) return before.data + (pos - before.first);
    const Run* after = i < block.size        ? &block.runs[i]
                       : k < blocks_.size() ? &blocks_[k].runs[0]
                                            : nullptr;
    if (pos > RunEnd(before) && (after == nullptr || end <= after->first)) {
      bytes_ += len;
      uint8_t* placed = Take(len);
      InsertInBlock({k - 1, i}, Run{pos, placed, len, len});
      return placed;
    }
  }
  Place next = UpperBound(pos);  // the first run that starts after pos
  const bool clearOfNext = AtEnd(next) || end <= At(next).first;
  if (!IsFirst(next)) {
    const Place prev = Prev(next);
    Run& before = At(prev);
    const int64_t prevEnd = RunEnd(before);
    // Over bytes the run before holds (a record written again), or right
    // after them (appended records, journal entries): into that run.
    if (end <= prevEnd) return before.data + (pos - before.first);
    if (pos == prevEnd && clearOfNext) return Extend(prev, len);
    if (pos < prevEnd) next = prev;  // overlaps the run before: joined below
  }
  if (clearOfNext && (AtEnd(next) || At(next).first > pos)) {
    // Clear of every run: a run of its own. Runs that merely touch stay
    // apart, so that no write copies a long run.
    bytes_ += len;
    uint8_t* placed = Take(len);
    InsertAt(next, Run{pos, placed, len, len});
    return placed;
  }
  // Overlapping runs (rare: a write across runs) join one run.
  int64_t start = pos, stop = end;
  size_t joinedRuns = 0;
  for (Place last = next; !AtEnd(last) && At(last).first < end; last = Next(last)) {
    start = std::min(start, At(last).first);
    stop = std::max(stop, RunEnd(At(last)));
    ++joinedRuns;
  }
  const size_t joinedSize = static_cast<size_t>(stop - start);
  uint8_t* joined = Take(joinedSize);
  Place at = next;
  for (size_t k = 0; k < joinedRuns; ++k) {
    const Run& r = At(at);
    std::memcpy(joined + (r.first - start), r.data, r.size);
    EraseAt(at);  // the following runs shift into its place
    if (!AtEnd(at) && at.i == blocks_[at.b].size) at = {at.b + 1, 0};
  }
  bytes_ += joinedSize;
  InsertAt(at, Run{start, joined, joinedSize, joinedSize});
  return joined + (pos - start);
}

void HeldRuns::Overlay(int64_t pos, size_t len, uint8_t* buf) const {
  const int64_t end = pos + static_cast<int64_t>(len);
  Place it = UpperBound(pos);
  if (!IsFirst(it)) it = Prev(it);
  for (; !AtEnd(it) && At(it).first < end; it = Next(it)) {
    const Run& r = At(it);
    const int64_t a = std::max(pos, r.first);
    const int64_t b = std::min(end, RunEnd(r));
    if (a < b)
      std::memcpy(buf + (a - pos), r.data + (a - r.first), static_cast<size_t>(b - a));
  }
}

int64_t HeldRuns::HeldFrom(int64_t pos) const {
  Place it = UpperBound(pos);
  if (IsFirst(it)) return pos;
  int64_t held = std::max(pos, RunEnd(At(Prev(it))));
  if (held == pos) return pos;
  // Runs that touch continue the held bytes.
  for (; !AtEnd(it) && At(it).first == held; it = Next(it)) held = RunEnd(At(it));
  return held;
}

void HeldRuns::Trim(int64_t size) {
  // The first run that starts at or beyond size, and every later one, go.
  const Place from = UpperBound(size - 1);
  for (size_t b = blocks_.size(); b-- > from.b;) {
    Block& block = blocks_[b];
    const size_t keep = b == from.b ? from.i : 0;
    for (size_t i = keep; i < block.size; ++i) {
      bytes_ -= block.runs[i].size;
      unused_ += block.runs[i].room;
    }
    count_ -= block.size - keep;
    block.size = keep;
    if (keep == 0) {
      Run* room = block.runs;
      blocks_.pop_back();
      starts_.pop_back();
      SpareBlock(room);
    }
  }
  if (count_ != 0 && RunEnd(blocks_.back().Back()) > size) {
    Run& last = blocks_.back().Back();
    const size_t cut = static_cast<size_t>(RunEnd(last) - size);
    bytes_ -= cut;
    last.size -= cut;  // the cut bytes stay the run's room
  }
  if (count_ == 0) SpareChunks();
}

void HeldRuns::MoveTo(HeldRuns& into) {
  into.Clear();
  into.blocks_.swap(blocks_);
  into.starts_.swap(starts_);
  into.rooms_.swap(rooms_);
  into.spareBlocks_.swap(spareBlocks_);
  into.chunks_.swap(chunks_);
  into.spare_.swap(spare_);
  std::swap(into.tail_, tail_);
  std::swap(into.limit_, limit_);
  std::swap(into.unused_, unused_);
  std::swap(into.count_, count_);
  std::swap(into.bytes_, bytes_);
}

void HeldRuns::ReuseMemoryOf(HeldRuns& spent) {
  if (count_ != 0) return;
  SpareChunks();
  spent.SpareChunks();
  // spent's chunks are taken again in the order it took them, before this
  // one's own spare ones.
  spare_.insert(spare_.end(), std::make_move_iterator(spent.spare_.begin()),
                std::make_move_iterator(spent.spare_.end()));
  // spent's rooms become this one's, its blocks' first, then its spare ones.
  rooms_.insert(rooms_.end(), std::make_move_iterator(spent.rooms_.begin()),
                std::make_move_iterator(spent.rooms_.end()));
  spent.rooms_.clear();
  for (const Block& block : spent.blocks_) SpareBlock(block.runs);
  spent.blocks_.clear();
  spareBlocks_.insert(spareBlocks_.end(), spent.spareBlocks_.begin(), spent.spareBlocks_.end());
  spent.spareBlocks_.clear();
  spent.Clear();
}

void HeldRuns::Drop(size_t keep) {
  blocks_.clear();
  starts_.clear();
  count_ = 0;
  bytes_ = 0;
  SpareChunks();
  // What stays: the chunks taken next, up to keep bytes, and the rooms of
  // blocks for an eighth of that (every room is spare now).
  const size_t chunks = keep / kChunkBytes;
  if (spare_.size() > chunks)
    spare_.erase(spare_.begin(), spare_.begin() + static_cast<std::ptrdiff_t>(spare_.size() - chunks));
  const size_t blocks = keep / 8 / (kBlockRoom * sizeof(Run));
  spareBlocks_.clear();
  if (rooms_.size() > blocks) rooms_.resize(blocks);
  for (const std::unique_ptr<Run[]>& room : rooms_) SpareBlock(room.get());
}

uint8_t* HeldRuns::Scratch() {
  if (spare_.empty())
    spare_.push_back({std::make_unique_for_overwrite<uint8_t[]>(kChunkBytes), kChunkBytes});
  return spare_.front().bytes.get();
}

void HeldRuns::Clear() {
  Drop(0);
  blocks_.shrink_to_fit();
  starts_.shrink_to_fit();
  rooms_.shrink_to_fit();
  spareBlocks_.shrink_to_fit();
  chunks_.shrink_to_fit();
  spare_.shrink_to_fit();
}

}  // namespace vdb
