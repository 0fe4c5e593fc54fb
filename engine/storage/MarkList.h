// Mark lists: the marked record numbers of one table in marking order, and
// the mark routines that take any list by reference (a cursor's current and
// filter marks, a language variable's marks or a table's marks). The
// routines that address the marks of an open table by its table number
// belong to the open-table descriptor's unit (VdbRelation).
//
// A list owns its storage; the routines keep no state between calls.
#pragma once

#include <cstdint>

namespace vdb {

class MarkListStore;  // a list's storage (MarkList.cpp)

// A mark list: marked record numbers of one table in the order in which they
// were marked (new marks go to the end; duplicates are allowed, callers that
// must not duplicate test first). "The first mark holding n" is the earliest
// of equal marks. The list owns its marks and is move-only: moving a list
// hands its marks over and leaves the source empty (how a cursor installs its
// marks in a table and takes them back); CopyMarkList copies.
//
// Appending, looking a number up, removing or replacing the first mark
// holding it and stepping to its neighbours take constant expected time;
// PositionOf may walk the list. About 16 to 24 bytes per mark.
class MarkList {
 public:
  MarkList() noexcept = default;
  ~MarkList();
  MarkList(MarkList&& other) noexcept;
  MarkList& operator=(MarkList&& other) noexcept;
  MarkList(const MarkList&) = delete;
  MarkList& operator=(const MarkList&) = delete;

  int32_t Count() const { return count_; }  // number of marks
  bool Empty() const { return count_ == 0; }

  // Appends recNo at the end, without a duplicate test. Exhausted memory
  // raises std::bad_alloc with the list unchanged.
  void Append(int32_t recNo);
  bool Contains(int32_t recNo) const;
  // 0-based position of the first mark holding recNo; -1 when absent.
  int32_t PositionOf(int32_t recNo) const;
  // Removes the first mark holding recNo; false when there is none.
  bool Remove(int32_t recNo);
  // The first mark holding oldRecNo gets newRecNo in its place; false when
  // there is none.
  bool Replace(int32_t oldRecNo, int32_t newRecNo);
  // The first / last record number; false (recNo untouched) when empty.
  bool First(int32_t& recNo) const;
  bool Last(int32_t& recNo) const;
  // The record number right after / before the first mark holding recNo;
  // false when recNo is absent or that mark has no neighbour on that side.
  bool Next(int32_t recNo, int32_t& next) const;
  bool Prev(int32_t recNo, int32_t& prev) const;
  // Removes every mark greater than maxRecNo; the others keep their order.
  void RemoveAbove(int32_t maxRecNo);
  // Removes every mark and releases the storage.
  void Clear() noexcept;

  // Reads the record numbers in list order (for (int32_t n : list)). Any
  // change of the list invalidates its iterators.
  class Iterator {
   public:
    int32_t operator*() const;
    Iterator& operator++();
    bool operator==(const Iterator& other) const { return slot_ == other.slot_; }

   private:
    friend class MarkList;
    Iterator(const MarkListStore* store, uint32_t slot) : store_(store), slot_(slot) {}
    const MarkListStore* store_;
    uint32_t slot_;
  };
  Iterator begin() const;
  Iterator end() const;

 private:
  friend class MarkListStore;
  int32_t count_ = 0;
  MarkListStore* store_ = nullptr;  // null while the list is empty
};

// ---------------------------------------------------------------------------
// Mark lists (any list by reference).

// Replaces dst's marks by a copy of src's, in order. Copying a list onto
// itself leaves it unchanged; exhausted memory leaves dst unchanged.
void CopyMarkList(const MarkList& src, MarkList& dst);
// True when recNo is in the list.
bool TestMark(const MarkList& list, int32_t recNo);
// Appends recNo (no duplicate test; 0 is accepted). Result 0.
int16_t SetMark(MarkList& list, int32_t recNo);
// Removes the first mark holding recNo; nothing when absent.
void ResetMark(MarkList& list, int32_t recNo);
// The first mark holding oldRecNo gets newRecNo; nothing when absent.
void ReplaceMark(MarkList& list, int32_t oldRecNo, int32_t newRecNo);
// Removes every mark.
void DeleteMarks(MarkList& list);
// Empties the list. A list owns its marks, so this is DeleteMarks; a list
// whose marks were handed over by a move is already empty.
void ClearMarks(MarkList& list);
// Removes the first mark holding recNo when there is one, else appends
// recNo. Result 0.
int16_t FlipMark(MarkList& list, int32_t recNo);
// Puts the marks in rising record order. Exhausted memory raises
// std::bad_alloc with the list unchanged.
void SortMarks(MarkList& list);

// The first / last record number with err 0; 0 with err -1 for an empty list.
int32_t FindFirstMark(const MarkList& list, int16_t& err);
int32_t FindLastMark(const MarkList& list, int16_t& err);
// The record number after / before the first mark holding recNo with err 0;
// 0 with err -1 when recNo is not in the list or that mark is the last /
// first one.
int32_t FindNextMark(const MarkList& list, int32_t recNo, int16_t& err);
int32_t FindPrevMark(const MarkList& list, int32_t recNo, int16_t& err);

}  // namespace vdb
