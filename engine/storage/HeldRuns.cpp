#include "engine/storage/HeldRuns.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vdb {

namespace {

// A run that reaches this size takes no more bytes at its end: what follows
// starts a run of its own, made with room for this many bytes. A long run of
// appended records or journal entries thus grows without copying what it
// holds into ever larger blocks (and without touching the fresh memory of
// each), one block of this size after the other.
constexpr size_t kRunCap = 256u << 10;

}  // namespace

int64_t HeldRuns::End() const { return count_ == 0 ? 0 : RunEnd(blocks_.back().back()); }

HeldRuns::Place HeldRuns::Next(Place p) const {
  if (++p.i == blocks_[p.b].size()) return {p.b + 1, 0};
  return p;
}

HeldRuns::Place HeldRuns::Prev(Place p) const {
  if (p.i > 0) return {p.b, p.i - 1};
  return {p.b - 1, blocks_[p.b - 1].size() - 1};
}

HeldRuns::Place HeldRuns::UpperBound(int64_t pos) const {
  const size_t k =
      static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), pos) - starts_.begin());
  if (k == 0) return {0, 0};  // every run starts after pos (or none is held)
  const std::vector<Run>& block = blocks_[k - 1];
  const size_t i = static_cast<size_t>(
      std::upper_bound(block.begin(), block.end(), pos,
                       [](int64_t p, const Run& r) { return p < r.first; }) -
      block.begin());
  if (i == block.size()) return {k, 0};
  return {k - 1, i};
}

std::vector<HeldRuns::Run> HeldRuns::NewBlock() {
  std::vector<Run> block;
  block.reserve(kBlockRuns + 1);
  return block;
}

HeldRuns::Place HeldRuns::InsertAt(Place p, Run run) {
  ++count_;
  if (blocks_.empty()) {
    starts_.push_back(run.first);
    blocks_.push_back(NewBlock());
    blocks_.back().push_back(std::move(run));
    return {0, 0};
  }
  if (AtEnd(p)) p = {blocks_.size() - 1, blocks_.back().size()};
  std::vector<Run>& block = blocks_[p.b];
  if (p.i == 0) starts_[p.b] = run.first;
  block.insert(block.begin() + static_cast<std::ptrdiff_t>(p.i), std::move(run));
  if (block.size() <= kBlockRuns) return p;
  // Split: the second half becomes a block of its own after this one.
  const size_t half = block.size() / 2;
  std::vector<Run> upper = NewBlock();
  upper.assign(std::make_move_iterator(block.begin() + static_cast<std::ptrdiff_t>(half)),
               std::make_move_iterator(block.end()));
  block.resize(half);
  const int64_t upperStart = upper.front().first;
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(p.b + 1), std::move(upper));
  starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(p.b + 1), upperStart);
  if (p.i >= half) return {p.b + 1, p.i - half};
  return p;
}

void HeldRuns::EraseAt(Place p) {
  std::vector<Run>& block = blocks_[p.b];
  bytes_ -= block[p.i].second.size();
  --count_;
  block.erase(block.begin() + static_cast<std::ptrdiff_t>(p.i));
  if (block.empty()) {
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(p.b));
    starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(p.b));
  } else if (p.i == 0) {
    starts_[p.b] = block.front().first;
  }
}

uint8_t* HeldRuns::Put(int64_t pos, const uint8_t* data, size_t len) {
  const int64_t end = pos + static_cast<int64_t>(len);
  // Right after the last run (appended records, journal entries): no search.
  if (count_ != 0 && pos == RunEnd(blocks_.back().back())) {
    std::vector<uint8_t>& last = blocks_.back().back().second;
    bytes_ += len;
    if (last.size() + len > kRunCap && last.size() >= len) {
      // A full run: the bytes start the next one.
      std::vector<uint8_t> run;
      run.reserve(std::max(kRunCap, len));
      run.assign(data, data + len);
      const Place placed = InsertAt(EndPlace(), Run{pos, std::move(run)});
      return At(placed).second.data();
    }
    const size_t at = last.size();
    last.insert(last.end(), data, data + len);
    return last.data() + at;
  }
  Place next = UpperBound(pos);  // the first run that starts after pos
  const bool clearOfNext = AtEnd(next) || end <= At(next).first;
  if (!IsFirst(next)) {
    const Place prev = Prev(next);
    Run& before = At(prev);
    const int64_t prevEnd = RunEnd(before);
    // Over bytes the run before holds (a record written again), or right
    // after them (appended records, journal entries): into that run.
    if (end <= prevEnd || (pos == prevEnd && clearOfNext)) {
      std::vector<uint8_t>& run = before.second;
      const size_t at = static_cast<size_t>(pos - before.first);
      if (end > prevEnd) {
        bytes_ += len;  // pos == prevEnd: the bytes continue the run
        run.insert(run.end(), data, data + len);
      } else {
        std::memcpy(run.data() + at, data, len);
      }
      return run.data() + at;
    }
    if (pos < prevEnd) next = prev;  // overlaps the run before: joined below
  }
  if (clearOfNext && (AtEnd(next) || At(next).first > pos)) {
    // Clear of every run: a run of its own. Runs that merely touch stay
    // apart, so that no write copies a long run.
    bytes_ += len;
    const Place placed = InsertAt(next, Run{pos, std::vector<uint8_t>(data, data + len)});
    return At(placed).second.data();
  }
  // Overlapping runs (rare: a write across runs) join one run.
  int64_t start = pos, stop = end;
  size_t joinedRuns = 0;
  for (Place last = next; !AtEnd(last) && At(last).first < end; last = Next(last)) {
    start = std::min(start, At(last).first);
    stop = std::max(stop, RunEnd(At(last)));
    ++joinedRuns;
  }
  std::vector<uint8_t> joined(static_cast<size_t>(stop - start));
  Place at = next;
  for (size_t k = 0; k < joinedRuns; ++k) {
    const Run& r = At(at);
    std::memcpy(joined.data() + (r.first - start), r.second.data(), r.second.size());
    EraseAt(at);  // the following runs shift into its place
    if (!AtEnd(at) && at.i == blocks_[at.b].size()) at = {at.b + 1, 0};
  }
  std::memcpy(joined.data() + (pos - start), data, len);
  bytes_ += joined.size();
  const Place placed = InsertAt(at, Run{start, std::move(joined)});
  return At(placed).second.data() + (pos - start);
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
      std::memcpy(buf + (a - pos), r.second.data() + (a - r.first), static_cast<size_t>(b - a));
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
    std::vector<Run>& block = blocks_[b];
    const size_t keep = b == from.b ? from.i : 0;
    for (size_t i = keep; i < block.size(); ++i) bytes_ -= block[i].second.size();
    count_ -= block.size() - keep;
    block.resize(keep);
    if (block.empty()) {
      blocks_.pop_back();
      starts_.pop_back();
    }
  }
  if (count_ != 0 && RunEnd(blocks_.back().back()) > size) {
    Run& last = blocks_.back().back();
    bytes_ -= static_cast<size_t>(RunEnd(last) - size);
    last.second.resize(static_cast<size_t>(size - last.first));
  }
}

void HeldRuns::MoveTo(HeldRuns& into) {
  into.Clear();
  into.blocks_.swap(blocks_);
  into.starts_.swap(starts_);
  into.count_ = count_;
  into.bytes_ = bytes_;
  count_ = 0;
  bytes_ = 0;
}

void HeldRuns::Clear() {
  blocks_.clear();
  starts_.clear();
  count_ = 0;
  bytes_ = 0;
}

}  // namespace vdb
