/*
 * Keys are gathered in held_ until capacity_ of them are held, then sorted through order_ and
 * appended to a spill file as one sorted run; AddRun appends runs that arrive already sorted.
 * Finish sorts what is still held, loads the first buffer of every run and builds a heap of
 * sources, and Next hands out the least head on each call. When nothing was spilled, Next walks
 * order_ directly and no heap is used. Comparisons try the keys' abbreviations first and fall back
 * to the full comparison, and both count toward the pulse in compared_.
 */
#include "engine/storage/KeyRuns.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace vdb {

namespace {

// Bytes moved by one read or write of the spill file (the file layer's calls
// take at most 65535 bytes).
constexpr size_t kSpillChunk = 65535;

}  // namespace

// A sorted run: Count keys from byte First of the spill file, of which Taken
// are handed out; the buffer holds keys BufferFirst .. BufferFirst +
// BufferCount - 1 of the run.
struct TKeyRuns::Run {
  // Byte offset of the run's first key: spilled_ when the run was begun, as runs lie one after
  // another in the file.
  int64_t First = 0;
  size_t Count = 0;
  size_t Taken = 0;
  std::vector<uint8_t> Buffer;
  size_t BufferFirst = 0;
  size_t BufferCount = 0;
};

TKeyRuns::TKeyRuns(size_t keySize, TTreeCompare less, TKeyAbbreviate abbreviate,
                   void* description, void* userData, void (*pulse)(), size_t memoryBytes,
                   std::string spillDirectory)
    : size_(keySize),
      less_(less),
      abbreviate_(abbreviate),
      description_(description),
      userData_(userData),
      pulse_(pulse),
      capacity_(std::max<size_t>(2, memoryBytes / (keySize + sizeof(Entry)))),
      directory_(std::move(spillDirectory)) {}

TKeyRuns::~TKeyRuns() {
  // The spill file is erased even when the merge did not finish; its error is dropped, as a
  // destructor cannot report it.
  if (spill_ != nullptr) (void)EraseFile(*spill_);
}

int16_t TKeyRuns::Add(const uint8_t* key) {
  // The spill comes before the copy, so held_ never grows past capacity_ keys.
  if (held_.size() / size_ == capacity_) {
    if (int16_t e = Spill()) return e;
  }
  // After a spill, clear has kept held_'s memory and this reserve does nothing; a first reserve
  // covers at most 65536 keys.
  if (held_.empty()) held_.reserve(std::min(capacity_, size_t{1} << 16) * size_);
  held_.insert(held_.end(), key, key + size_);
  ++count_;
  return 0;
}

bool TKeyRuns::EntryLess(const Entry& a, const Entry& b) const {
  if (++compared_ % kKeyRunsPulse == 0) pulse_();
  // The first byte where the images differ, when both know it, decides.
  const unsigned known = std::min(a.Known, b.Known);
  // at is the first byte where the images differ: Hi values first differing in bit 13 from the top
  // give countl_zero 13, so byte 1; 16 when all image bytes agree.
  unsigned at = 16;
  if (a.Hi != b.Hi) {
    at = static_cast<unsigned>(std::countl_zero(a.Hi ^ b.Hi)) / 8;
  } else if (a.Lo != b.Lo) {
    at = 8 + static_cast<unsigned>(std::countl_zero(a.Lo ^ b.Lo)) / 8;
  }
  // Only a byte both keys know exactly decides; deciding at or past a shared Tie means the keys
  // agreed everywhere before the tie-breaker.
  if (at < known) {
    if (at >= a.Tie && a.Tie == b.Tie) sawTie_ = true;
    return at < 8 ? a.Hi < b.Hi : a.Lo < b.Lo;
  }
  return Less(Held(a.Index), Held(b.Index));
}

void TKeyRuns::SortHeld() {
  const size_t n = held_.size() / size_;
  order_.resize(n);
  for (size_t k = 0; k < n; ++k) {
    TKeyAbbrev a;
    // Without an abbreviator Known stays 0, so every comparison goes to the full key.
    if (abbreviate_ != nullptr) a = abbreviate_(Held(static_cast<uint32_t>(k)), description_, userData_);
    order_[k] = Entry{a.Hi, a.Lo, static_cast<uint32_t>(k), a.Known, a.Tie};
  }
  std::sort(order_.begin(), order_.end(),
            [this](const Entry& a, const Entry& b) { return EntryLess(a, b); });
  nextHeld_ = 0;
}

int16_t TKeyRuns::OpenSpill() {
  if (spill_ != nullptr) return 0;
  // A name of this process's own that nothing else holds.
  spill_ = std::make_unique<LowFile>();
  const std::string base = directory_ + "keys" + std::to_string(::getpid()) + "-";
  for (int n = 1;; ++n) {
    IoStatus made = CreateExclusive(*spill_, base + std::to_string(n) + ".$$k",
                                    kModeReadWrite, kTableFileRights);
    if (made.Ok()) return 0;
    // Code 72 moves on to the next number; any other error, or the 1000th name, gives up and
    // leaves spill_ null so a later call starts over.
    if (made.Code() != 72 || n == 1000) {
      spill_.reset();
      return made.Code();
    }
  }
}

template <class Source>
int16_t TKeyRuns::WriteRun(size_t count, Source next) {
  // No empty run is ever recorded, so Fill and Head can rely on every run holding a key.
  if (count == 0) return 0;
  if (int16_t e = OpenSpill()) return e;
  Run r;
  r.First = spilled_;
  r.Count = count;
  // The keys go out in chunks of whole keys.
  const size_t perChunk = std::max<size_t>(1, kSpillChunk / size_);
  std::vector<uint8_t> chunk;
  chunk.reserve(perChunk * size_);
  for (size_t k = 0; k < count;) {
    chunk.clear();
    for (size_t j = 0; j < perChunk && k < count; ++j, ++k) {
      const uint8_t* key = nullptr;
      if (int16_t e = next(key)) return e;
      chunk.insert(chunk.end(), key, key + size_);
    }
    IoStatus w = WriteAt(*spill_, spilled_, static_cast<uint16_t>(chunk.size()), chunk.data(), 0);
    if (!w.Ok()) return w.Code();
    spilled_ += static_cast<int64_t>(chunk.size());
  }
  // The run is recorded only once all its keys are written; an error leaves it out.
  runs_.push_back(std::move(r));
  return 0;
}

int16_t TKeyRuns::Spill() {
  SortHeld();
  size_t k = 0;
  if (int16_t e = WriteRun(order_.size(), [&](const uint8_t*& key) -> int16_t {
        key = Held(order_[k++].Index);
        return 0;
      }))
    return e;
  held_.clear();
  order_.clear();
  return 0;
}

int16_t TKeyRuns::AddRun(size_t count, TTreeKeySource next, void* context) {
  if (int16_t e = WriteRun(count, [&](const uint8_t*& key) { return next(context, key); }))
    return e;
  // Keys of a run count only once the whole run is written.
  count_ += count;
  return 0;
}

int16_t TKeyRuns::Fill(Run& r) {
  const size_t perChunk = std::max<size_t>(1, kSpillChunk / size_);
  // The buffer starts at the next key not yet handed out and holds at most one write's worth.
  r.BufferFirst = r.Taken;
  r.BufferCount = std::min(perChunk, r.Count - r.Taken);
  r.Buffer.resize(r.BufferCount * size_);
  IoStatus read = ReadAt(*spill_, r.First + static_cast<int64_t>(r.Taken * size_),
                         static_cast<uint16_t>(r.Buffer.size()), r.Buffer.data(), 0);
  return read.Ok() ? 0 : read.Code();
}

const uint8_t* TKeyRuns::Head(size_t source) const {
  // Source runs_.size() stands for the keys held in memory.
  if (source == runs_.size()) return Held(order_[nextHeld_].Index);
  const Run& r = runs_[source];
  return r.Buffer.data() + (r.Taken - r.BufferFirst) * size_;
}

// Arguments reversed: a std heap keeps its greatest element first, so heap_.front() is the least
// head.
bool TKeyRuns::HeapLess(size_t a, size_t b) const { return Less(Head(b), Head(a)); }

int16_t TKeyRuns::Finish() {
  SortHeld();
  heap_.clear();
  if (runs_.empty()) return 0;
  for (size_t s = 0; s < runs_.size(); ++s) {
    if (int16_t e = Fill(runs_[s])) return e;
    heap_.push_back(s);
  }
  // The held keys join only when there are any, as Head would read past the end of order_.
  if (!order_.empty()) heap_.push_back(runs_.size());
  auto after = [this](size_t a, size_t b) { return HeapLess(a, b); };
  std::make_heap(heap_.begin(), heap_.end(), after);
  return 0;
}

int16_t TKeyRuns::Next(const uint8_t*& key) {
  if (runs_.empty()) {
    if (nextHeld_ == order_.size()) return kTreeNoKey;
    key = Held(order_[nextHeld_++].Index);
    return 0;
  }
  // The head that went out last moves on; then the least head goes out.
  auto after = [this](size_t a, size_t b) { return HeapLess(a, b); };
  // Moving the last head on waits until this call, so the key handed out before stays valid until
  // now; Fill would overwrite the buffer it points into.
  if (!heap_.empty() && handedOut_) {
    std::pop_heap(heap_.begin(), heap_.end(), after);
    const size_t s = heap_.back();
    bool more = false;
    if (s == runs_.size()) {
      more = ++nextHeld_ < order_.size();
    } else {
      Run& r = runs_[s];
      more = ++r.Taken < r.Count;
      // The buffer is used up, so the next keys of the run are read.
      if (more && r.Taken == r.BufferFirst + r.BufferCount) {
        if (int16_t e = Fill(r)) return e;
      }
    }
    if (more) {
      std::push_heap(heap_.begin(), heap_.end(), after);
    } else {
      heap_.pop_back();
    }
  }
  if (heap_.empty()) return kTreeNoKey;
  handedOut_ = true;
  key = Head(heap_.front());
  return 0;
}

int16_t TKeyRuns::NextKey(void* runs, const uint8_t*& key) {
  return static_cast<TKeyRuns*>(runs)->Next(key);
}

}  // namespace vdb
