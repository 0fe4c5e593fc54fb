#include "engine/storage/Sort.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/storage/Deklarat.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/StackLib.h"

namespace vdb {

int32_t SortReserve = 20000;

namespace {
TSortList SortList = {nullptr};
void* SortVar = nullptr;
bool SortError = false;
}  // namespace

const TSortList& CurrentSortList() { return SortList; }
void* SortContext() { return SortVar; }
bool SortFailed() { return SortError; }

namespace {

void Fail(const char* what) { throw EAssertionFailed(std::string(what) + " (Sort)"); }

constexpr std::size_t kAlign = 8;
constexpr std::size_t kFirstBlock = 4096;      // bytes
constexpr std::size_t kLargestBlock = 1 << 20;  // bytes
constexpr std::size_t kNoCursor = static_cast<std::size_t>(-1);

std::size_t AlignUp(std::size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

// Makes room for one more element, doubling the capacity, so that the
// push_back that follows cannot fail.
template <typename V>
void Grow(V& v) {
  if (v.size() == v.capacity()) v.reserve(v.capacity() < 16 ? 16 : v.capacity() * 2);
}

}  // namespace

// The items of one sort. Each item is stored in a block as a 16-bit size
// followed, at the next multiple of 8, by its bytes; the size sits in the two
// bytes right before the data. chain_ holds the items' data pointers in the
// order FromSort reads them: input order until SortStart, sorted after it.
class SortItems {
 public:
  SortItems() = default;
  SortItems(const SortItems&) = delete;
  SortItems& operator=(const SortItems&) = delete;

  void Add(const void* item, std::size_t size) {
    Grow(chain_);  // may throw; nothing changed yet
    unsigned char* data = Allocate(size);
    if (size != 0) std::memcpy(data, item, size);
    const std::uint16_t stored = static_cast<std::uint16_t>(size);
    std::memcpy(data - 2, &stored, 2);
    chain_.push_back(data);
    if (chain_.size() == 1) cursor_ = 0;
  }

  void Sort(TSortCompare compare, void* sortVar, void* extra) {
    const std::size_t n = chain_.size();
    if (n >= 2) {
      // Deal the items into the layout of the recursive halves (first half:
      // items 0, 2, 4, ...; second half: 1, 3, 5, ...; recursively), then
      // merge sort contiguous halves. This gives exactly the order of merging
      // alternately dealt chains.
      std::vector<const unsigned char*> work(n);
      Deal(work.data(), 0, 1, n);
      std::vector<const unsigned char*> left((n + 1) / 2);
      Merger m{compare, sortVar, extra, left.data()};
      m.SortRange(work.data(), n);
      chain_.swap(work);
    }
    cursor_ = n == 0 ? kNoCursor : 0;
  }

  void Rewind() { cursor_ = chain_.empty() ? kNoCursor : 0; }

  bool AtEnd() const { return cursor_ == kNoCursor; }

  // Copies the current item into buffer and advances; false at the end.
  bool Read(void* buffer, std::size_t bufferSize) {
    if (cursor_ == kNoCursor) return false;
    const unsigned char* data = chain_[cursor_];
    std::uint16_t size;
    std::memcpy(&size, data - 2, 2);
    if (size > bufferSize) Fail("Sort item larger than the buffer");
    if (size != 0) std::memcpy(buffer, data, size);
    ++cursor_;
    if (cursor_ == chain_.size()) cursor_ = kNoCursor;
    return true;
  }

  std::size_t Count() const { return chain_.size(); }

 private:
  // The merge of two sorted runs: the second run's head is taken when
  // compare(second, first) holds, otherwise the first run's head.
  struct Merger {
    TSortCompare compare;
    void* sortVar;
    void* extra;
    const unsigned char** temp;  // room for the larger (first) half

    void SortRange(const unsigned char** a, std::size_t n) {
      if (n < 2) return;
      const std::size_t n1 = (n + 1) / 2;
      SortRange(a, n1);
      SortRange(a + n1, n - n1);
      std::memcpy(temp, a, n1 * sizeof *a);
      std::size_t i = 0, j = n1, k = 0;
      while (i < n1 && j < n) {
        if (compare(a[j], temp[i], sortVar, extra)) {
          a[k++] = a[j++];
        } else {
          a[k++] = temp[i++];
        }
      }
      while (i < n1) a[k++] = temp[i++];
    }
  };

  // Writes the items start, start + stride, ... (count of them) of chain_ in
  // the recursive halves layout to out.
  void Deal(const unsigned char** out, std::size_t start, std::size_t stride,
            std::size_t count) const {
    if (count == 0) return;
    if (count == 1) {
      out[0] = chain_[start];
      return;
    }
    const std::size_t first = (count + 1) / 2;
    Deal(out, start, stride * 2, first);
    Deal(out + first, start + stride, stride * 2, count - first);
  }

  // Room for one item of size bytes: returns where its data go.
  unsigned char* Allocate(std::size_t size) {
    std::size_t at = AlignUp(used_ + 2);
    if (blocks_.empty() || at + size > blockSize_) {
      std::size_t want = blocks_.empty() ? kFirstBlock : blockSize_ * 2;
      if (want > kLargestBlock) want = kLargestBlock;
      if (want < AlignUp(2) + size) want = AlignUp(2) + size;
      Grow(blocks_);
      blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(want));
      blockSize_ = want;
      used_ = 0;
      at = AlignUp(2);
    }
    used_ = at + size;
    return blocks_.back().get() + at;
  }

  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  std::size_t blockSize_ = 0;  // size of the last block
  std::size_t used_ = 0;       // bytes used in the last block
  std::vector<const unsigned char*> chain_;
  std::size_t cursor_ = kNoCursor;  // index into chain_, kNoCursor when passed
};

void InitSort() {
  // A failing push gives back what the earlier ones pushed.
  PushValue(SortList);
  ScopedExit popList([] { PopValue(SortList); });
  PushValue(SortVar);
  ScopedExit popVar([] { PopValue(SortVar); });
  PushValue(SortError);
  popVar.Dismiss();
  popList.Dismiss();
  SortList.items = nullptr;
  SortError = false;
  SortVar = &SortList;
}

void ExitSort() {
  ClearSort();
  PopValue(SortError);
  PopValue(SortVar);
  PopValue(SortList);
}

void InitSortVar(void* p) { SortVar = p; }

void ToSort(const void* item, int size) {
  if (size < 0 || size > kSortMaxItem) Fail("Sort item size out of range");
  if (item == nullptr && size != 0) Fail("Sort item without data");
  if (SortList.items == nullptr) SortList.items = new SortItems();
  SortList.items->Add(item, static_cast<std::size_t>(size));
}

void SortStart(TSortCompare compare, void* extra) {
  if (compare == nullptr) Fail("Sort without comparison");
  if (SortList.items != nullptr) SortList.items->Sort(compare, SortVar, extra);
}

void ToStart() {
  if (SortList.items != nullptr) SortList.items->Rewind();
}

void FromSort(void* buffer, std::size_t bufferSize) {
  if (SortList.items == nullptr || SortList.items->AtEnd()) {
    SortError = true;
    return;
  }
  if (buffer == nullptr) Fail("Sort read without buffer");
  SortList.items->Read(buffer, bufferSize);
}

bool SortEmpty() { return SortList.items == nullptr || SortList.items->AtEnd(); }

std::size_t SortCount() { return SortList.items == nullptr ? 0 : SortList.items->Count(); }

void ClearSort() {
  delete SortList.items;
  SortList.items = nullptr;
  SortError = false;
}

void StartSort() {
  SortReserve = 20000;
  ClearSort();
  SortVar = nullptr;
}

}  // namespace vdb
