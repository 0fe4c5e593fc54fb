// The bytes a file holds back instead of writing them (the file layer's
// gathering, LowFile::Gathered): runs of bytes keyed by their file offset.
// Runs never overlap (a write across runs joins them; one right after a run
// extends it, up to a limit past which the bytes start a run of their own;
// others stay apart even where they touch, so that no write copies a long
// run), so the runs in offset order are what the file is to receive, and a
// read of the file overlays them on what the file holds. The
// owner (one LowFile) passes them to the file; this unit only keeps them.
//
// The runs lie in offset order in blocks of a few dozen runs, with
// the first offset of every block in one array beside them: finding the run
// of an offset is a search of that array and of one block, which stays fast
// when a transaction rewrites many records scattered over the file (each a
// run of its own). The bytes of every run lie in an arena of chunks this
// unit owns, each run's bytes in one piece; a run is a small record
// pointing at them, so a new run costs no allocation of its own.
//
// Chunks have one size (kChunkBytes; only a run joined from others past it
// gets a piece of its own size), and a run never grows past the chunk it
// lies in: bytes that do not fit after it start a run of their own (runs
// that touch are fine, the file receives them alike), so no run is copied
// into ever larger pieces. Chunks and blocks given up (a pack, runs passed
// on, a cut) go to spare lists this unit keeps and are taken again before
// new memory: a file that holds its bytes in steps fills memory it has
// touched before, as a first touch of a page costs far more than copying
// into it, and memory handed back to the system is touched anew. Drop
// bounds what stays kept once the owner's run of writes ends. Bytes a run
// no longer uses (a small run moved to grow, runs joined or cut) stay in
// the arena until it is packed, which happens once they outweigh the live
// bytes. Not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace vdb {

class HeldRuns {
 public:
  HeldRuns() = default;
  HeldRuns(const HeldRuns&) = delete;
  HeldRuns& operator=(const HeldRuns&) = delete;

  // One run: the bytes held for the offsets first .. first + size, which
  // lie at data in the arena (never empty); room >= size bytes there are
  // the run's, so that it can grow in place.
  struct Run {
    int64_t first = 0;
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t room = 0;
  };
  // Offset just past a run.
  static int64_t RunEnd(const Run& run) { return run.first + static_cast<int64_t>(run.size); }

 private:
  // A block of runs: size runs in offset order at runs, in room for
  // kBlockRoom runs (one of rooms_). A plain handle, so that a split moves
  // the handles after it as bytes rather than one by one.
  struct Block {
    Run* runs = nullptr;
    size_t size = 0;
    Run& Back() const { return runs[size - 1]; }
  };

 public:

  // The runs in offset order (a forward range; valid until the next change).
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Run;
    using difference_type = std::ptrdiff_t;
    using pointer = const Run*;
    using reference = const Run&;
    Iterator() = default;
    Iterator(const std::vector<Block>* blocks, size_t b, size_t i)
        : blocks_(blocks), b_(b), i_(i) {}
    reference operator*() const { return (*blocks_)[b_].runs[i_]; }
    pointer operator->() const { return &(*blocks_)[b_].runs[i_]; }
    Iterator& operator++() {
      if (++i_ == (*blocks_)[b_].size) {
        ++b_;
        i_ = 0;
      }
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const Iterator& o) const { return b_ == o.b_ && i_ == o.i_; }
    bool operator!=(const Iterator& o) const { return !(*this == o); }

   private:
    const std::vector<Block>* blocks_ = nullptr;
    size_t b_ = 0;  // block; blocks_->size() at the end
    size_t i_ = 0;  // run in the block; 0 at the end
  };
  class Runs {
   public:
    explicit Runs(const HeldRuns& held) : held_(held) {}
    Iterator begin() const { return Iterator(&held_.blocks_, 0, 0); }
    Iterator end() const { return Iterator(&held_.blocks_, held_.blocks_.size(), 0); }
    size_t size() const { return held_.count_; }

   private:
    const HeldRuns& held_;
  };

  bool Empty() const { return count_ == 0; }
  Runs All() const { return Runs(*this); }
  // Bytes held plus a fixed charge per run (what a run costs besides its
  // bytes), for the owner's memory limit.
  size_t Cost() const { return bytes_ + count_ * kRunCharge; }
  // Offset just past the last held byte; 0 when nothing is held.
  int64_t End() const;

  // Holds len bytes of data for offset pos, over whatever was held there.
  // Returns where the bytes now lie (valid until the next change), for a
  // caller that transforms them in place.
  uint8_t* Put(int64_t pos, const uint8_t* data, size_t len) {
    uint8_t* at = Claim(pos, len);
    std::memcpy(at, data, len);
    return at;
  }
  // Holds len bytes for offset pos, over whatever was held there, and
  // returns where they lie, for a caller that puts them there itself
  // (instead of copying them from a buffer of its own) before any other
  // call of this one; until then those bytes are undefined. Right after
  // the last run, where that run's room or the chunk's free bytes take
  // them (each append of a file written at its end), inline.
  uint8_t* Claim(int64_t pos, size_t len) {
    if (count_ != 0 && !Wasteful()) {
      Run& last = blocks_.back().Back();
      const size_t grown = last.size + len;
      if (pos == RunEnd(last) &&
          (grown <= last.room ||
           (last.data + last.room == tail_ && static_cast<size_t>(limit_ - tail_) >= grown - last.room))) {
        if (grown > last.room) {
          tail_ += grown - last.room;
          last.room = grown;
        }
        bytes_ += len;
        uint8_t* at = last.data + last.size;
        last.size = grown;
        return at;
      }
    }
    return ClaimAnywhere(pos, len);
  }
  // Copies the held bytes that fall inside [pos, pos + len) over buf, which
  // holds the file's bytes from pos on.
  void Overlay(int64_t pos, size_t len, uint8_t* buf) const;
  // Offset where the held bytes that run without a gap from pos end (pos
  // itself when no run holds the byte at pos).
  int64_t HeldFrom(int64_t pos) const;
  // Gives up every held byte at or beyond size (the file is cut there).
  void Trim(int64_t size);
  // Gives everything up; the runs and the memory move to into (emptied
  // first).
  void MoveTo(HeldRuns& into);
  // Keeps the memory spent held (its runs are dropped, spent is left
  // empty) for the bytes this (empty) one is to hold next, so that a file
  // that passes its bytes on in steps fills memory it has used before.
  void ReuseMemoryOf(HeldRuns& spent);
  // Gives every run up and keeps at most about keep bytes of memory for
  // the next ones (the rest goes back to the allocator).
  void Drop(size_t keep);
  // Gives everything up, memory included.
  void Clear();
  // kChunkBytes of memory that no run uses, for the owner's buffer until
  // the next change of this one (a spare chunk, the last to be taken).
  uint8_t* Scratch();

  // Bytes of one arena chunk.
  static constexpr size_t kChunkBytes = 64u << 10;

 private:
  static constexpr size_t kRunCharge = 64;
  // Unused arena bytes are packed away once they pass both the live bytes
  // and kPackFloor.
  static constexpr size_t kPackFloor = 256u << 10;
  bool Wasteful() const { return unused_ > kPackFloor && unused_ > bytes_; }
  // Claim for any pos (the arena packed first when it is wasteful).
  [[gnu::noinline]] uint8_t* ClaimAnywhere(int64_t pos, size_t len);

  // A run's place: block b, run i in it; {blocks_.size(), 0} past the last.
  struct Place {
    size_t b = 0;
    size_t i = 0;
  };
  Place EndPlace() const { return {blocks_.size(), 0}; }
  bool AtEnd(Place p) const { return p.b == blocks_.size(); }
  Run& At(Place p) { return blocks_[p.b].runs[p.i]; }
  const Run& At(Place p) const { return blocks_[p.b].runs[p.i]; }
  Place Next(Place p) const;
  Place Prev(Place p) const;  // p is not the first run
  bool IsFirst(Place p) const { return p.b == 0 && p.i == 0; }
  // The first run that starts after pos.
  Place UpperBound(int64_t pos) const;
  // Room for a block's runs, for the most it holds before its split
  // (kBlockRoom), so that it is allocated once, never grown: a spare one
  // when there is one.
  Run* NewBlock();
  // Keeps the room of a block no run uses any more for NewBlock.
  void SpareBlock(Run* room);
  // Puts run before the run at p; returns where it now lies.
  Place InsertAt(Place p, Run run);
  // InsertAt at a place p in a block (not past the last block): split
  // first where the block is full.
  Place InsertInBlock(Place p, const Run& run);
  // Puts run at p in its block, which has room for it (the runs from p on
  // move up one).
  void PutIntoBlock(Place p, const Run& run);
  // InsertAt into a full block (p in it), which is split in two.
  [[gnu::noinline]] Place InsertSplitting(Place p, const Run& run);
  // Removes the run at p (the places after it shift); its bytes become
  // unused arena bytes.
  void EraseAt(Place p);

  // len bytes of the arena: from the chunk in use, else from the next spare
  // or a new chunk; more than kChunkBytes get a piece of their own.
  uint8_t* Take(size_t len);
  // Take where the chunk in use has no room for len bytes.
  [[gnu::noinline]] uint8_t* TakeAfresh(size_t len);
  // Holds len bytes after the bytes of the run at p: in place where its
  // room allows, else in a small run moved to twice the room, else in a
  // run of their own right after it. Returns where they lie.
  uint8_t* Extend(Place p, size_t len);
  // Moves every run's bytes into chunks taken afresh (spare ones first)
  // once the unused arena bytes outweigh the live ones (so the arena stays
  // within a small multiple of what is held); the old chunks become spare.
  void PackIfWasteful();
  // Every chunk in use becomes spare (no run uses it any more); pieces of
  // their own size are freed.
  void SpareChunks();

  // Runs in offset order, no block empty; starts_[k] is blocks_[k]'s first
  // run's offset.
  std::vector<Block> blocks_;
  std::vector<int64_t> starts_;
  size_t count_ = 0;  // runs
  size_t bytes_ = 0;

  // The room of every block, in use or spare: freed only by Drop (and with
  // this one), so that a failure to get memory midway never leaves a block
  // pointing at freed room.
  std::vector<std::unique_ptr<Run[]>> rooms_;
  // The rooms that no block uses, taken by NewBlock (the next is the last).
  std::vector<Run*> spareBlocks_;

  // The arena: chunks that never move while they live; bytes are taken
  // from the chunk in use, between tail_ and limit_.
  struct Chunk {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
  };
  std::vector<Chunk> chunks_;
  // Chunks of kChunkBytes that no run uses, taken before new ones; the
  // next to take is the last.
  std::vector<Chunk> spare_;
  uint8_t* tail_ = nullptr;
  uint8_t* limit_ = nullptr;
  size_t unused_ = 0;  // arena bytes taken that no run holds any more
};

}  // namespace vdb
