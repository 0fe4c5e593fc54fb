// The engine's declarations: the module start, table sets and value lists,
// the mark list type, table and index numbers and the index layer's key
// record. It includes the declarations' other units, so that a module that
// includes this header sees all of them: the error state (DeklaratErrors),
// the settings (DeklaratSettings), the text scanners (DeklaratScan), number
// formatting (DeklaratFormat), column definitions and the field codec
// (DeklaratColumns) and the 6-byte real (DeklaratReal48).
//
// All state here is process-global and used from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/storage/DeklaratColumns.h"
#include "engine/storage/DeklaratErrors.h"
#include "engine/storage/DeklaratFormat.h"
#include "engine/storage/DeklaratReal48.h"
#include "engine/storage/DeklaratScan.h"
#include "engine/storage/DeklaratSettings.h"

namespace vdb {

// Module start of the declarations: message table, settings and default
// callbacks.
void StartDeklarat();

// ---------------------------------------------------------------------------
// Table sets, lists and general routines.

// A set of table numbers: bit n stands for table n (tables 1 to 62).
using TableSet = uint64_t;
extern TableSet ReadFiles;   // tables read-locked by this process (lock layer)
extern TableSet WriteFiles;  // tables write-locked by this process (lock layer)
extern TableSet AktivFiles;  // tables of the current link graph (language, links)

// Bit n of s; false for n outside 0..63. Inline: every read tests sets.
inline bool InSet(TableSet s, int8_t n) { return n >= 0 && n <= 63 && ((s >> n) & 1u) != 0; }
// Sets / clears bit n; n outside 0..63 changes nothing.
inline void Include(TableSet& s, int8_t n) {
  if (n >= 0 && n <= 63) s |= TableSet{1} << n;
}
inline void Exclude(TableSet& s, int8_t n) {
  if (n >= 0 && n <= 63) s &= ~(TableSet{1} << n);
}

// A list of distinct 32-bit values in the order they were appended (the memo
// and blob layers collect block numbers in it, and detect a chain that runs
// into itself). Appending and looking a value up take constant expected
// time. Owns its storage; copyable.
class SaveRec {
 public:
  bool Contains(int32_t value) const { return seen_.count(value) != 0; }
  bool Empty() const { return values_.empty(); }
  size_t Count() const { return values_.size(); }
  // The values in the order appended.
  const std::vector<int32_t>& Values() const { return values_; }

 private:
  friend bool AppendList(SaveRec& list, int32_t value);
  friend void DeleteList(SaveRec& list);
  std::vector<int32_t> values_;
  std::unordered_set<int32_t> seen_;
};

// Appends value unless the list holds it already; true when it appended.
bool AppendList(SaveRec& list, int32_t value);
// Empties the list.
void DeleteList(SaveRec& list);

// One more character that NextIdentifier and NextWord accept inside a name;
// 'A' (a name character anyway) means none. The engine API sets '^' while it
// reads the value list of an enumeration column.
extern char ExtChar;
// End flag of the record and mark walks: 1 when the last first/next/previous
// step found nothing, 0 when it found a record.
extern int16_t DatError;

// Memory: whether n bytes may be allocated (always true), and the stack
// space the interpreter may assume (always 30000 bytes).
bool MemFree(int32_t n);
int32_t StackFree();

// ---------------------------------------------------------------------------
// Mark lists: the list type; the routines live in VdbUtils (any list by
// reference) and VdbRelation (the list of an open table).

class MarkListStore;  // a list's storage (VdbUtils.cpp)

// A mark list: marked record numbers of one table in the order in which they
// were marked (new marks go to the end; duplicates are allowed, callers that
// must not duplicate test first). "The first mark holding n" is the earliest
// of equal marks. The list owns its marks and is move-only: moving a list
// hands its marks over and leaves the source empty (how a cursor installs its
// marks in a table and takes them back); CopyMarkList copies.
//
// Appending, looking a number up, removing or replacing the first mark
// holding it and stepping to its neighbours take constant expected time;
// PositionOf may walk the list. About 16 to 24 bytes per mark. The members are
// defined with the mark routines in engine/language/VdbUtils.cpp.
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
// Table and index numbers.

// Table number: 1..kMaxTables, 0 = no table. Index number: 0..15.
using FNr = uint8_t;
using INr = uint8_t;
constexpr FNr kMaxTables = 62;

// The current table, on which routines without a table argument work; 0 at
// start. The highest table number in use is FilesOffen (OpenTables).
extern FNr FileNo;

// While set, each column-name lookup (L_Nr) consumes the entry it finds, so
// that a column is found once until the table's name hash is rebuilt. The
// engine API sets it while it matches the columns of two tables one to one.
// False at start.
extern bool DelHash;

// The key record of the index layer: a record number, then 256 key bytes. A
// key of an index is its first key-size bytes (4 + the part lengths).
struct Index {
  int32_t RecNo = 0;
  std::array<uint8_t, 256> Key{};
};
static_assert(sizeof(Index) == 260, "Index is 260 bytes");

// What table creation and deletion do with the relation tables of a table's
// relation columns.
enum TRelFieldsMode : uint8_t { rfmNone = 0, rfmAll = 1, rfmList = 2 };

}  // namespace vdb
