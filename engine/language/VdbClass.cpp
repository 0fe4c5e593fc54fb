/*
 * Implements the out-of-line parts of the stream-string length coding and of the two containers. A
 * stream-string length is checked against kMaxStreamString before anything is written, and on
 * reading a negative length is clamped to 0. TDynArray keeps its items back to back in one owned
 * block. InsertAt copies an item that lies inside that block before the block can grow or shift. A
 * sorted Insert runs its own search for the point after all equal items. TDoubleLinkedList
 * allocates each node as one raw block of two links plus data, and its navigation passes through
 * the state without a current node at Position = Count.
 */
#include "engine/language/VdbClass.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "engine/storage/Coding.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Stream strings.

namespace stream_string_detail {

void CheckWritable(size_t n) {
  // The comparison is made in size_t, so a length beyond the int32_t range is refused rather than
  // cut down by the cast in EncodeLength.
  Check(n <= static_cast<size_t>(kMaxStreamString),
        "String too long for a stream string (at most 32767 characters).");
}

void EncodeLength(int32_t n, uint8_t out[2]) {
  // n is at most 32767 here, so the unsigned 16-bit form has its top bit clear and reads back as
  // the same signed value.
  EncodeFixed16(out, static_cast<uint16_t>(n));
}

int32_t DecodeLength(const uint8_t in[2]) {
  // A stored value above 32767 reads as negative and is clamped to 0, so StrRead allocates a
  // single byte and reads no characters.
  const int16_t n = DecodeInt16(in);
  return n < 0 ? 0 : n;
}

}  // namespace stream_string_detail

// ---------------------------------------------------------------------------
// TDynArray.

namespace {

[[noreturn]] void RaiseIndexError(int32_t index, int32_t last) {
  char msg[80];
  // snprintf cuts the text to the buffer rather than writing past it.
  std::snprintf(msg, sizeof msg, "Index %d out of Range (0 to %d).",
                static_cast<int>(index), static_cast<int>(last));
  throw EAssertionFailed(msg);
}

}  // namespace

TDynArray::TDynArray(int32_t aCapacity, int32_t aItemSize) : itemSize_(aItemSize) {
  // The item size is checked before SetCapacity computes its byte count; a negative aCapacity is
  // then refused by SetCapacity, since count_ is still 0.
  Check(aItemSize > 0, "TDynArray item size must be positive.");
  SetCapacity(aCapacity);
}

TDynArray::~TDynArray() = default;

void TDynArray::CheckIndex(int32_t index, int32_t last) {
  if (index < 0 || index > last) RaiseIndexError(index, last);
}

void TDynArray::RequireCompareProc() const {
  Check(CompareProc != nullptr, "Need CompareProc for FindItem.");
}

void TDynArray::SetCapacity(int32_t newCapacity) {
  Check(newCapacity >= count_, "TDynArray capacity below its count.");
  if (newCapacity == capacity_) return;
  std::unique_ptr<uint8_t[]> block;
  if (newCapacity > 0) {
    // 64-bit product: Capacity x ItemSize may exceed 32 bits.
    int64_t bytes = static_cast<int64_t>(newCapacity) * itemSize_;
    block.reset(new uint8_t[static_cast<size_t>(bytes)]);
    int64_t keep = static_cast<int64_t>(count_) * itemSize_;
    if (keep > 0) std::memcpy(block.get(), data_.get(), static_cast<size_t>(keep));
  }
  // The old block is freed only here, after its items have been copied.
  data_ = std::move(block);
  capacity_ = newCapacity;
}

void TDynArray::GetItem(int32_t index, void* buffer) const {
  // On an empty array last is -1, so every index is refused.
  CheckIndex(index, count_ - 1);
  std::memmove(buffer, data_.get() + static_cast<int64_t>(index) * itemSize_,
               static_cast<size_t>(itemSize_));
}

void* TDynArray::GetItemAddr(int32_t index) const {
  CheckIndex(index, count_ - 1);
  return data_.get() + static_cast<int64_t>(index) * itemSize_;
}

void TDynArray::PutItem(int32_t index, const void* item) {
  CheckIndex(index, count_ - 1);
  // memmove: the item may be (part of) an item of this array.
  std::memmove(data_.get() + static_cast<int64_t>(index) * itemSize_, item,
               static_cast<size_t>(itemSize_));
}

void TDynArray::InsertAt(int32_t index, const void* item) {
  // last is count_ here, so index count_ is accepted and appends.
  CheckIndex(index, count_);
  // An item inside the block would move (growth, shifting): copy it first.
  std::vector<uint8_t> copy;
  const uint8_t* src = static_cast<const uint8_t*>(item);
  const uint8_t* begin = data_.get();
  const uint8_t* end = begin + static_cast<int64_t>(capacity_) * itemSize_;
  std::less_equal<const uint8_t*> le;
  std::less<const uint8_t*> lt;
  // std::less gives a total order even for pointers outside the block, where a plain < between
  // unrelated pointers is unspecified.
  if (begin != nullptr && le(begin, src) && lt(src, end)) {
    copy.assign(src, src + itemSize_);
    src = copy.data();
  }
  // Growing moves the block, which is what would leave src dangling without the copy above.
  if (count_ == capacity_) SetCapacity(capacity_ + 16);
  uint8_t* at = data_.get() + static_cast<int64_t>(index) * itemSize_;
  // Example: count 4, index 1, item size 8 moves 24 bytes up by one item.
  int64_t tail = static_cast<int64_t>(count_ - index) * itemSize_;
  if (tail > 0) std::memmove(at + itemSize_, at, static_cast<size_t>(tail));
  ++count_;
  std::memcpy(at, src, static_cast<size_t>(itemSize_));
}

void TDynArray::Delete(int32_t index) {
  CheckIndex(index, count_ - 1);
  uint8_t* at = data_.get() + static_cast<int64_t>(index) * itemSize_;
  int64_t tail = static_cast<int64_t>(count_ - index - 1) * itemSize_;
  if (tail > 0) std::memmove(at, at + itemSize_, static_cast<size_t>(tail));
  --count_;
}

int32_t TDynArray::IndexOf(const void* item) const {
  RequireCompareProc();
  for (int32_t i = 0; i < count_; ++i) {
    if (CompareProc(data_.get() + static_cast<int64_t>(i) * itemSize_, item) == 0)
      return i;
  }
  return -1;
}

bool TDynArray::FindItem(int32_t& index, const void* item) const {
  switch (SortOrder) {
    case dasoNone:
      index = IndexOf(item);
      if (index == -1) {
        index = count_;
        return false;
      }
      return true;
    case dasoAscending: {
      RequireCompareProc();
      int32_t low = 0;
      int32_t high = count_;
      int32_t probe = 0;
      // Example: items 10, 20, 30 and key 25 probe 1 and then 2, ending with index 2. Key 5 probes
      // 1 and then 0, ending with index 0.
      while (high > low) {
        probe = low + (high - low) / 2;
        int32_t r = CompareProc(data_.get() + static_cast<int64_t>(probe) * itemSize_, item);
        if (r == 0) {
          index = probe;
          return true;
        }
        if (r < 0)
          low = probe + 1;
        else
          high = probe;
      }
      index = probe;
      return false;
    }
    default:
      throw EAssertionFailed("Cannot FindItem with descending SortOrder");
  }
}

void TDynArray::Insert(const void* item) {
  if (SortOrder == dasoNone) {
    InsertAt(count_, item);
    return;
  }
  int32_t found = 0;
  // FindItem also raises for dasoDescending before anything changes.
  if (FindItem(found, item) && !AllowDuplicates)
    throw EListError("Duplicates not allowed.");
  // FindItem's index need not be the insertion point; find the first item
  // that sorts after the new one.
  int32_t low = 0;
  int32_t high = count_;
  // This is an upper-bound search: with items 10, 20, 20, 30 and a new 20, low ends at 3, after
  // both equal items.
  while (high > low) {
    int32_t mid = low + (high - low) / 2;
    if (CompareProc(data_.get() + static_cast<int64_t>(mid) * itemSize_, item) <= 0)
      low = mid + 1;
    else
      high = mid;
  }
  InsertAt(low, item);
}

// ---------------------------------------------------------------------------
// TDoubleLinkedList.

TDoubleLinkedList::TDoubleLinkedList(int32_t aItemSize) : itemSize_(aItemSize) {
  Check(aItemSize >= 0, "TDoubleLinkedList item size must not be negative.");
}

TDoubleLinkedList::~TDoubleLinkedList() { Clear(); }

void TDoubleLinkedList::Clear() {
  First();
  while (current_ != nullptr) Delete();
  position_ = 0;
}

void* TDoubleLinkedList::GetData() const {
  return current_ == nullptr ? nullptr : current_->Data();
}

void TDoubleLinkedList::First() {
  current_ = head_;
  position_ = 0;
}

void TDoubleLinkedList::Last() {
  current_ = tail_;
  position_ = count_ > 0 ? count_ - 1 : 0;
}

void TDoubleLinkedList::Next() {
  if (position_ >= count_) {
    First();
    return;
  }
  // Past the tail, next is null and position_ reaches count_, the state without a current node.
  current_ = current_->next;
  ++position_;
}

void TDoubleLinkedList::Previous() {
  if (position_ >= count_) {
    Last();
    return;
  }
  current_ = current_->prev;
  if (current_ == nullptr)
    position_ = count_;
  else
    --position_;
}

void TDoubleLinkedList::SetPosition(int32_t index) {
  Check(index >= 0 && index <= count_, "TDoubleLinkedList position out of range.");
  if (index == position_) return;
  if (index == 0) {
    First();
  } else if (index == count_ - 1) {
    Last();
  } else if (index > position_) {
    while (position_ < index) Next();
  } else {
    // do-while: starting from the state without a current node, the first Previous lands on the
    // tail at count_ - 1.
    do Previous(); while (position_ > index);
  }
}

void TDoubleLinkedList::Insert(const void* item) {
  // Node holds only two pointers, so the data at this + 1 is pointer-aligned. Raw operator new
  // runs no constructor, so both links are set below.
  void* block = ::operator new(sizeof(Node) + static_cast<size_t>(itemSize_));
  Node* node = static_cast<Node*>(block);
  node->next = current_;
  if (itemSize_ > 0) std::memcpy(node->Data(), item, static_cast<size_t>(itemSize_));
  if (current_ != nullptr) {
    node->prev = current_->prev;
    if (node->prev != nullptr) node->prev->next = node;
    current_->prev = node;
    // The current node moves one place on, so its position rises by one.
    ++position_;
  } else {
    node->prev = tail_;
    if (tail_ != nullptr) tail_->next = node;
    // count_ + 1 equals the new count after the increment below, so the list stays in the state
    // without a current node.
    position_ = count_ + 1;
  }
  if (node->prev == nullptr) head_ = node;
  if (node->next == nullptr) tail_ = node;
  ++count_;
}

void TDoubleLinkedList::Delete() {
  Check(current_ != nullptr, "TDoubleLinkedList.Delete without a current node.");
  Node* node = current_;
  if (node->prev != nullptr)
    node->prev->next = node->next;
  else
    head_ = node->next;
  if (node->next != nullptr)
    node->next->prev = node->prev;
  else
    tail_ = node->prev;
  // The next node takes the deleted node's index. Deleting the tail leaves current_ null with
  // position_ equal to the new count.
  current_ = node->next;
  ::operator delete(node);
  --count_;
}

void TDoubleLinkedList::CheckInvariants() const {
  Check((head_ == nullptr) == (tail_ == nullptr),
        "TDoubleLinkedList: Head and Tail must both be nil or both be set.");
  Check((head_ == nullptr) == (count_ == 0),
        "TDoubleLinkedList: the list must be empty exactly when Count is 0.");
  Check(position_ >= 0 && position_ <= count_,
        "TDoubleLinkedList: Position must lie in 0 .. Count.");
  Check(position_ != count_ || current_ == nullptr,
        "TDoubleLinkedList: no current node when Position = Count.");
}

}  // namespace vdb
