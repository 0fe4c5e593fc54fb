// Three small general-purpose facilities that other units build on:
//
// - stream strings: strings written to and read from a stream in one
//   length-prefixed form (a signed 16-bit little-endian character count, then
//   the characters, no terminator; the empty string is the two zero bytes);
// - TDynArray: a growable array of fixed-size items kept in one block of
//   memory, with an optional compare routine, lookup and sort order;
// - TDoubleLinkedList: a doubly linked list of fixed-size items with a
//   current node and a current position; navigation wraps round through a
//   state without a current node (Position = Count).
//
// None of them locks anything or touches a file. Each instance belongs to one
// owner; the containers own their memory and hold items as plain bytes (they
// never run constructors or destructors of what the bytes stand for).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/storage/Deklarat.h"

namespace vdb {

// ---------------------------------------------------------------------------
// Stream strings.
//
// The routines work on any stream object with the two members
//   Read(void* buffer, int32_t count) and Write(const void* buffer, int32_t count)
// and call nothing else; the number of bytes transferred is not looked at, so
// a stream that ends early leaves the unread part of a string as zero bytes.
// An exception of the stream passes through.

template <class S>
concept StringStream = requires(S& s, void* dst, const void* src, int32_t n) {
  s.Read(dst, n);
  s.Write(src, n);
};

// Longest string the 16-bit length can carry, characters.
constexpr int32_t kMaxStreamString = 32767;

namespace stream_string_detail {
// Raises EAssertionFailed when n characters do not fit the 16-bit length;
// checked before anything is written, so the stream stays well-formed.
void CheckWritable(size_t n);
// The two length bytes of n (n already checked).
void EncodeLength(int32_t n, uint8_t out[2]);
// The length from its two bytes; a negative length (a damaged stream) gives 0.
int32_t DecodeLength(const uint8_t in[2]);

template <StringStream S>
void WriteCounted(S& stream, const char* chars, size_t n) {
  CheckWritable(n);
  uint8_t len[2];
  EncodeLength(static_cast<int32_t>(n), len);
  stream.Write(len, 2);
  if (n > 0) stream.Write(chars, static_cast<int32_t>(n));
}

template <StringStream S>
int32_t ReadLength(S& stream) {
  uint8_t len[2] = {0, 0};
  stream.Read(len, 2);
  return DecodeLength(len);
}
}  // namespace stream_string_detail

// Writes the zero-terminated string p (its characters up to the terminator);
// nullptr writes the empty string.
template <StringStream S>
void StrWrite(S& stream, const char* p) {
  size_t n = 0;
  if (p != nullptr) n = std::char_traits<char>::length(p);
  stream_string_detail::WriteCounted(stream, p, n);
}

// Reads one string into a new zero-terminated buffer of length + 1 bytes that
// the caller owns.
template <StringStream S>
std::unique_ptr<char[]> StrRead(S& stream) {
  int32_t n = stream_string_detail::ReadLength(stream);
  std::unique_ptr<char[]> result(new char[static_cast<size_t>(n) + 1]());
  if (n > 0) stream.Read(result.get(), n);
  result[n] = '\0';
  return result;
}

// Writes all characters of s (embedded zero bytes included).
template <StringStream S>
void WriteAnsiString(S& stream, const std::string& s) {
  stream_string_detail::WriteCounted(stream, s.data(), s.size());
}

// Reads one string into s, replacing its contents.
template <StringStream S>
void ReadAnsiString(S& stream, std::string& s) {
  int32_t n = stream_string_detail::ReadLength(stream);
  std::string text(static_cast<size_t>(n), '\0');
  stream.Read(text.data(), n);
  s = std::move(text);
}

// Writes s as a short string: at most its first 255 characters.
template <StringStream S>
void WriteShortString(S& stream, const std::string& s) {
  size_t n = s.size() < static_cast<size_t>(kShortStringMax)
                 ? s.size()
                 : static_cast<size_t>(kShortStringMax);
  stream_string_detail::WriteCounted(stream, s.data(), n);
}

// Reads one string into the short string s of capacity maxLen (cut to 0..255).
// All characters of the stored string are consumed, so the stream stays in
// step; s keeps only the first maxLen of them.
template <StringStream S>
void ReadShortString(S& stream, std::string& s, int32_t maxLen) {
  if (maxLen < 0) maxLen = 0;
  if (maxLen > kShortStringMax) maxLen = kShortStringMax;
  std::string text;
  ReadAnsiString(stream, text);
  if (text.size() > static_cast<size_t>(maxLen)) text.resize(maxLen);
  s = std::move(text);
}

// ---------------------------------------------------------------------------
// Exception of the list classes: raised when a container refuses an item
// (TDynArray::Insert of a duplicate). The container is unchanged.
class EListError : public std::runtime_error {
 public:
  explicit EListError(const std::string& what) : std::runtime_error(what) {}
};

// ---------------------------------------------------------------------------
// TDynArray.

enum TDynArraySortOrder : uint8_t {
  dasoNone = 0,
  dasoAscending = 1,
  dasoDescending = 2,
};

// Compares the item at itemAddr with key: negative when the item sorts before
// key, 0 when equal, positive when it sorts after.
using TDynArrayCompareProc = int32_t (*)(const void* itemAddr, const void* key);

// Items 0 .. Count()-1 of ItemSize() bytes lie without gaps in one block of
// Capacity() x ItemSize() bytes. The block is reallocated only when the
// capacity changes (SetCapacity, or InsertAt on a full array, which adds room
// for 16 items); addresses from GetItemAddr stay valid until then.
//
// Index errors and missing compare routines raise EAssertionFailed; a refused
// duplicate raises EListError; in every case the array is unchanged.
class TDynArray {
 public:
  // Empty array with room for aCapacity items of aItemSize (> 0) bytes.
  TDynArray(int32_t aCapacity, int32_t aItemSize);
  virtual ~TDynArray();
  TDynArray(const TDynArray&) = delete;
  TDynArray& operator=(const TDynArray&) = delete;

  // Set by the owner after creation. CompareProc is needed by IndexOf,
  // FindItem and a sorted Insert; AllowDuplicates is only looked at under a
  // sort order.
  TDynArrayCompareProc CompareProc = nullptr;
  bool AllowDuplicates = false;
  TDynArraySortOrder SortOrder = dasoNone;

  int32_t Capacity() const { return capacity_; }
  int32_t Count() const { return count_; }
  int32_t ItemSize() const { return itemSize_; }
  // The item block; nullptr while Capacity() is 0.
  uint8_t* Data() const { return data_.get(); }

  // Resizes the block to newCapacity items, keeping the items that fit.
  // newCapacity below Count() (or negative) is refused with EAssertionFailed.
  void SetCapacity(int32_t newCapacity);
  // Count := 0; the memory is kept.
  void Clear() { count_ = 0; }

  // Copies item index (0 <= index < Count()) to buffer.
  void GetItem(int32_t index, void* buffer) const;
  void* GetItemAddr(int32_t index) const;
  // Copies ItemSize() bytes from item into item index.
  void PutItem(int32_t index, const void* item);
  // Inserts a copy of item before item index (index = Count() appends). The
  // item may lie inside this array.
  void InsertAt(int32_t index, const void* item);

  // Removes item index (0 <= index < Count()); the capacity never shrinks.
  virtual void Delete(int32_t index);
  // Index of the first item equal to item by CompareProc, else -1.
  virtual int32_t IndexOf(const void* item) const;
  // Adds a copy of item: appended under dasoNone; under dasoAscending put
  // after every item that does not sort after it (equal items keep their
  // insertion order); an equal item without AllowDuplicates is refused with
  // EListError "Duplicates not allowed.". dasoDescending is refused as in
  // FindItem.
  virtual void Insert(const void* item);

  // Looks item up as SortOrder says. dasoNone: linear search, index := the
  // match or Count(). dasoAscending: binary search over ascending items,
  // index := the match, or the last position probed (0 when empty).
  // dasoDescending raises EAssertionFailed.
  bool FindItem(int32_t& index, const void* item) const;

 private:
  // Raises the index error unless 0 <= index <= last.
  static void CheckIndex(int32_t index, int32_t last);
  void RequireCompareProc() const;

  int32_t capacity_ = 0;
  int32_t count_ = 0;
  int32_t itemSize_;
  std::unique_ptr<uint8_t[]> data_;
};

// ---------------------------------------------------------------------------
// TDoubleLinkedList.

// Each node is one heap block: previous link, next link, then ItemSize()
// bytes of data. The list owns its nodes.
//
// Navigation state is (current node, Position). Position is the 0-based index
// of the current node, or Count() when there is none; that state lies between
// the last and the first node, so Next and Previous wrap round through it.
class TDoubleLinkedList {
 public:
  explicit TDoubleLinkedList(int32_t aItemSize);
  virtual ~TDoubleLinkedList();
  TDoubleLinkedList(const TDoubleLinkedList&) = delete;
  TDoubleLinkedList& operator=(const TDoubleLinkedList&) = delete;

  int32_t ItemSize() const { return itemSize_; }
  int32_t Count() const { return count_; }
  int32_t Position() const { return position_; }

  // Frees every node; Position ends at 0.
  void Clear();
  bool GetEmpty() const { return head_ == nullptr; }
  // Data of the current node; nullptr when there is none.
  void* GetData() const;

  // First node current, Position 0 (no current node when empty).
  void First();
  // Last node current, Position Count()-1 (0 when empty).
  void Last();
  // One node forward; from the state without a current node to the first;
  // past the last node to the state without one.
  void Next();
  // One node back; from the state without a current node to the last; before
  // the first node to the state without one.
  void Previous();
  // Makes node index current (index = Count(): no current node), walking
  // from the current position. An index outside 0..Count() raises
  // EAssertionFailed and changes nothing.
  void SetPosition(int32_t index);

  // Inserts a node holding a copy of ItemSize() bytes of item before the
  // current node (which stays current, one place further on), or at the end
  // when there is no current node.
  void Insert(const void* item);
  // Removes the current node; the next node becomes current and Position is
  // unchanged. Without a current node raises EAssertionFailed, no change.
  void Delete();

  // Tests the list's invariants and raises EAssertionFailed naming the first
  // that does not hold.
  void CheckInvariants() const;

 private:
  struct Node {
    Node* prev;
    Node* next;
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
  };

  int32_t itemSize_;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  Node* current_ = nullptr;
  int32_t count_ = 0;
  int32_t position_ = 0;
};

}  // namespace vdb
