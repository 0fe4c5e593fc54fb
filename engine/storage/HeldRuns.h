// The bytes a file holds back instead of writing them (the file layer's
// gathering, LowFile::Gathered): runs of bytes keyed by their file offset.
// Runs never overlap (a write across runs joins them; one right after a run
// extends it; others stay apart even where they touch, so that no write
// copies a long run), so the runs in offset order are what the file is to
// receive, and a read of the file overlays them on what the file holds. The
// owner (one LowFile) passes them to the file; this unit only keeps them.
// Not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace vdb {

class HeldRuns {
 public:
  HeldRuns() = default;
  HeldRuns(const HeldRuns&) = delete;
  HeldRuns& operator=(const HeldRuns&) = delete;

  using Runs = std::map<int64_t, std::vector<uint8_t>>;
  // Offset just past a run.
  static int64_t RunEnd(const Runs::value_type& run) {
    return run.first + static_cast<int64_t>(run.second.size());
  }

  bool Empty() const { return runs_.empty(); }
  const Runs& All() const { return runs_; }
  // Bytes held plus a fixed charge per run (what a run costs besides its
  // bytes), for the owner's memory limit.
  size_t Cost() const { return bytes_ + runs_.size() * kRunCharge; }
  // Offset just past the last held byte; 0 when nothing is held.
  int64_t End() const;

  // Holds len bytes of data for offset pos, over whatever was held there.
  // Returns where the bytes now lie (valid until the next change), for a
  // caller that transforms them in place.
  uint8_t* Put(int64_t pos, const uint8_t* data, size_t len);
  // Copies the held bytes that fall inside [pos, pos + len) over buf, which
  // holds the file's bytes from pos on.
  void Overlay(int64_t pos, size_t len, uint8_t* buf) const;
  // Offset where the held bytes that run without a gap from pos end (pos
  // itself when no run holds the byte at pos).
  int64_t HeldFrom(int64_t pos) const;
  // Gives up every held byte at or beyond size (the file is cut there).
  void Trim(int64_t size);
  // Gives everything up; the runs move to into (emptied first).
  void MoveTo(HeldRuns& into);
  void Clear();

 private:
  static constexpr size_t kRunCharge = 64;
  Runs runs_;
  size_t bytes_ = 0;
};

}  // namespace vdb
