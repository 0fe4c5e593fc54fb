#include "engine/storage/HeldRuns.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vdb {

int64_t HeldRuns::End() const { return runs_.empty() ? 0 : RunEnd(*runs_.rbegin()); }

uint8_t* HeldRuns::Put(int64_t pos, const uint8_t* data, size_t len) {
  const int64_t end = pos + static_cast<int64_t>(len);
  // Right after the last run (appended records, journal entries): no search.
  if (!runs_.empty() && pos == RunEnd(*runs_.rbegin())) {
    std::vector<uint8_t>& last = runs_.rbegin()->second;
    const size_t at = last.size();
    last.insert(last.end(), data, data + len);
    bytes_ += len;
    return last.data() + at;
  }
  auto next = runs_.upper_bound(pos);  // the first run that starts after pos
  const bool clearOfNext = next == runs_.end() || end <= next->first;
  if (next != runs_.begin()) {
    auto prev = std::prev(next);
    const int64_t prevEnd = RunEnd(*prev);
    // Over bytes the run before holds (a record written again), or right
    // after them (appended records, journal entries): into that run.
    if (end <= prevEnd || (pos == prevEnd && clearOfNext)) {
      std::vector<uint8_t>& run = prev->second;
      const size_t at = static_cast<size_t>(pos - prev->first);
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
  if (clearOfNext && (next == runs_.end() || next->first > pos)) {
    // Clear of every run: a run of its own. Runs that merely touch stay
    // apart, so that no write copies a long run.
    bytes_ += len;
    auto placed = runs_.emplace(pos, std::vector<uint8_t>(data, data + len)).first;
    return placed->second.data();
  }
  // Overlapping runs (rare: a write across runs) join one run.
  auto first = next;
  int64_t start = pos, stop = end;
  auto last = first;
  for (; last != runs_.end() && last->first < end; ++last) {
    start = std::min(start, last->first);
    stop = std::max(stop, RunEnd(*last));
  }
  std::vector<uint8_t> joined(static_cast<size_t>(stop - start));
  for (auto it = first; it != last; ++it) {
    std::memcpy(joined.data() + (it->first - start), it->second.data(), it->second.size());
    bytes_ -= it->second.size();
  }
  runs_.erase(first, last);
  std::memcpy(joined.data() + (pos - start), data, len);
  bytes_ += joined.size();
  auto placed = runs_.emplace(start, std::move(joined)).first;
  return placed->second.data() + (pos - start);
}

void HeldRuns::Overlay(int64_t pos, size_t len, uint8_t* buf) const {
  const int64_t end = pos + static_cast<int64_t>(len);
  auto it = runs_.upper_bound(pos);
  if (it != runs_.begin()) --it;
  for (; it != runs_.end() && it->first < end; ++it) {
    const int64_t a = std::max(pos, it->first);
    const int64_t b = std::min(end, RunEnd(*it));
    if (a < b)
      std::memcpy(buf + (a - pos), it->second.data() + (a - it->first), static_cast<size_t>(b - a));
  }
}

int64_t HeldRuns::HeldFrom(int64_t pos) const {
  auto it = runs_.upper_bound(pos);
  if (it == runs_.begin()) return pos;
  int64_t held = std::max(pos, RunEnd(*std::prev(it)));
  if (held == pos) return pos;
  // Runs that touch continue the held bytes.
  for (; it != runs_.end() && it->first == held; ++it) held = RunEnd(*it);
  return held;
}

void HeldRuns::Trim(int64_t size) {
  auto it = runs_.lower_bound(size);
  for (auto gone = it; gone != runs_.end(); ++gone) bytes_ -= gone->second.size();
  runs_.erase(it, runs_.end());
  if (!runs_.empty() && RunEnd(*runs_.rbegin()) > size) {
    auto& last = *runs_.rbegin();
    bytes_ -= static_cast<size_t>(RunEnd(last) - size);
    last.second.resize(static_cast<size_t>(size - last.first));
  }
}

void HeldRuns::MoveTo(HeldRuns& into) {
  into.runs_.clear();
  into.runs_.swap(runs_);
  into.bytes_ = bytes_;
  bytes_ = 0;
}

void HeldRuns::Clear() {
  runs_.clear();
  bytes_ = 0;
}

}  // namespace vdb
