// The in-memory sort: items of any size (0 to 32767 bytes) with a comparison
// supplied by the caller. Items are collected one by one (ToSort), sorted
// (SortStart) and read back one by one (FromSort). The bytes are copied in and
// out; the sort never interprets them.
//
// The sort's state lives in the module variables below. A caller that may run
// inside another sort brackets its work with InitSort and ExitSort, which save
// and restore that state on the save stack (StackLib):
//   InitSort; [InitSortVar]; ToSort...; SortStart; FromSort until SortEmpty;
//   ExitSort.
//
// Sorting is a top-down merge sort that deals the items alternately into two
// halves; on equal items the item of the first half is taken first. It is not
// stable: equal items x1, x2, x3 come out as x1, x3, x2. It runs in
// O(n log n) comparisons; besides the items it needs about 2.5 pointers per
// item while sorting. Items are packed into large blocks owned by the module
// and freed by ClearSort/ExitSort.
//
// Process-global, used from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vdb {

class SortItems;  // the collected items (Sort.cpp)

// The state of one sort. Trivially copyable so that InitSort can save it on
// the save stack; items is null while no item is held.
struct TSortList {
  SortItems* items;
};

// Comparison: true when item a is to come before item b. sortVar is the value
// of SortVar and extra the pointer given to SortStart. A strict less-than of
// a and b gives ascending order. Item data are aligned to 8 bytes.
using TSortCompare = bool (*)(const void* a, const void* b, void* sortVar, void* extra);

// Largest item, in bytes.
constexpr int kSortMaxItem = 32767;

// The current sort's items and read cursor (SortList).
const TSortList& CurrentSortList();
// What every comparison gets as its third argument (SortVar).
void* SortContext();
// Whether FromSort found no item left (SortError).
bool SortFailed();
extern int32_t SortReserve;  // 20000 after start-up; not read by the sort

// Saves SortList, SortVar and SortError on the save stack (in this order),
// then starts an empty sort: no items, SortError false, SortVar = &SortList.
void InitSort();
// ClearSort, then restores the saved SortError, SortVar and SortList.
void ExitSort();
// Sets SortVar to p (the caller's context for its comparison).
void InitSortVar(void* p);

// Appends a copy of size bytes from item as the last item. The first item of
// an empty sort also becomes the read cursor, so items read without sorting
// come back in input order. A size outside 0..kSortMaxItem (or a null item
// with a non-zero size) raises EAssertionFailed; exhausted memory raises
// std::bad_alloc with nothing appended.
void ToSort(const void* item, int size);

// Sorts the items with compare and sets the read cursor to the first one.
// Items appended afterwards follow the sorted ones. When compare throws, the
// exception passes through and the items keep their previous order.
void SortStart(TSortCompare compare, void* extra);

// Sets the read cursor back to the first item (of the sorted order after
// SortStart, of the input order before it).
void ToStart();

// Copies the item under the read cursor into buffer and advances the cursor.
// With no item left sets SortError and leaves buffer unchanged. An item larger
// than bufferSize raises EAssertionFailed, copies nothing and keeps the
// cursor.
void FromSort(void* buffer, std::size_t bufferSize);

// True when the read cursor has passed the last item (or there is none).
bool SortEmpty();

// Number of items held by the current sort.
std::size_t SortCount();

// Frees every item; clears SortError and the read cursor. SortVar is kept.
void ClearSort();

// Module start: SortReserve := 20000; the current sort is emptied (SortVar
// null, SortError false).
void StartSort();

}  // namespace vdb
