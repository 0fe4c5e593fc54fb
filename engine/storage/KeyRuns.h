// Sorted runs of fixed-size keys, for building an index tree bottom-up.
//
// A TKeyRuns gathers the keys of a build one by one in memory. When the keys
// held reach the memory limit they are sorted and written as one sorted run
// to a spill file of its own (created in a directory the caller names, erased
// by the destructor). Finish sorts what is left in memory; Next then hands
// the keys out in ascending order: straight from memory when nothing was
// spilled, else merged from the runs and the keys in memory.
//
// The order is the tree's comparison (TTreeCompare, with the tree's
// description and user data), which must be a strict total order on the keys
// (the index layer's keys end in distinct record numbers). Every two keys
// that end up next to each other are compared directly at some point, as in
// any comparison sort; the index layer reads its duplicate flag from that.
//
// Memory: the keys in memory and 24 bytes each for their order, together
// at most the limit given (but at least two keys), plus one read buffer of
// about 64 KiB per run while merging. Owns its buffers and the spill file;
// used from one thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/BTrees.h"
#include "engine/storage/LowFiles.h"

namespace vdb {

// Key memory of an index build before it spills sorted runs, in bytes.
constexpr size_t kKeyRunsMemoryBytes = size_t{96} << 20;
// Comparisons between two pulses.
constexpr uint32_t kKeyRunsPulse = 4096;

// The abbreviated form of a key: the first 16 bytes of an image of the key
// whose byte order is the keys' order (Hi bytes 0..7 and Lo bytes 8..15,
// each read as a big-endian number), of which the first Known are exact.
// For two keys whose images first differ at a byte below both Known counts,
// that byte decides their order; anything else needs the full comparison.
// The bytes from Tie on (when below Known) are a tie-breaker: two keys whose
// images agree before it compare equal but for it.
struct TKeyAbbrev {
  uint64_t Hi = 0;
  uint64_t Lo = 0;
  uint8_t Known = 0;
  uint8_t Tie = 16;
};
// The abbreviation of a key, given the comparison's description and user
// data; null: the keys are always compared in full.
using TKeyAbbreviate = TKeyAbbrev (*)(const uint8_t* key, void* description, void* userData);

class TKeyRuns {
 public:
  // Keys of keySize bytes, ordered by less(a, b, description, userData);
  // pulse() runs every kKeyRunsPulse comparisons (a long sort keeps the
  // process's heartbeat going); sorted runs spill into a new file in
  // spillDirectory (ending in '/').
  TKeyRuns(size_t keySize, TTreeCompare less, TKeyAbbreviate abbreviate, void* description,
           void* userData, void (*pulse)(), size_t memoryBytes, std::string spillDirectory);
  ~TKeyRuns();
  TKeyRuns(const TKeyRuns&) = delete;
  TKeyRuns& operator=(const TKeyRuns&) = delete;

  // Makes room in memory for the keys expected (at most the memory limit's
  // worth), so that gathering them copies none twice.
  void Expect(size_t keys) { held_.reserve(std::min(keys, capacity_) * size_); }
  // Takes a copy of key. Result 0, or the file layer's error of creating or
  // writing the spill file (the keys then are incomplete).
  int16_t Add(const uint8_t* key);
  // Writes count keys taken from next(context) one by one, which hands them
  // out in ascending order, to the spill file as one sorted run of their
  // own; the keys held in memory stay. Result as Add's, or the source's
  // error (the keys then are incomplete).
  int16_t AddRun(size_t count, TTreeKeySource next, void* context);
  // Ends the gathering: sorts the keys in memory and prepares the merge.
  // Result 0 or the file layer's error of a spill file read.
  int16_t Finish();
  // Number of keys added.
  size_t Count() const { return count_; }
  // Whether the sort decided two keys by their tie-breakers alone (the full
  // comparison tells that on its own).
  bool SawTie() const { return sawTie_; }
  // After Finish: key := the next key in ascending order (keySize bytes,
  // valid until the next call). Result 0, kTreeNoKey past the last key, or
  // the file layer's error of a spill file read. The shape of a tree load's
  // key source (TTreeKeySource) through NextKey.
  int16_t Next(const uint8_t*& key);
  static int16_t NextKey(void* runs, const uint8_t*& key);

 private:
  struct Run;  // a sorted run in the spill file, read through a buffer
  // A held key in the sort: its abbreviation and its place in held_.
  struct Entry {
    uint64_t Hi;
    uint64_t Lo;
    uint32_t Index;
    uint8_t Known;
    uint8_t Tie;
  };
  bool EntryLess(const Entry& a, const Entry& b) const;
  bool Less(const uint8_t* a, const uint8_t* b) const {
    if (++compared_ % kKeyRunsPulse == 0) pulse_();
    return less_(a, b, description_, userData_);
  }
  const uint8_t* Held(uint32_t k) const { return held_.data() + static_cast<size_t>(k) * size_; }
  void SortHeld();
  int16_t Spill();
  int16_t OpenSpill();
  // Appends count keys as one run, each from next(key) (result 0 or an
  // error that ends the run).
  template <class Source>
  int16_t WriteRun(size_t count, Source next);
  int16_t Fill(Run& r);
  bool HeapLess(size_t a, size_t b) const;  // the merge's heap order (a after b)
  const uint8_t* Head(size_t source) const;

  const size_t size_;
  const TTreeCompare less_;
  const TKeyAbbreviate abbreviate_;
  void* const description_;
  void* const userData_;
  void (*const pulse_)();
  mutable uint32_t compared_ = 0;
  mutable bool sawTie_ = false;
  const size_t capacity_;  // keys held in memory before a spill
  const std::string directory_;
  std::vector<uint8_t> held_;    // keys not yet spilled, in the order added
  std::vector<Entry> order_;     // after sorting: held_ in ascending order
  size_t count_ = 0;
  size_t nextHeld_ = 0;          // the next of order_ to hand out
  std::unique_ptr<LowFile> spill_;
  int64_t spilled_ = 0;          // bytes in the spill file
  std::vector<Run> runs_;
  std::vector<size_t> heap_;     // merge sources with a head: run numbers,
                                 // runs_.size() for the keys in memory
  bool handedOut_ = false;       // the heap's least head went out already
};

}  // namespace vdb
