// The engine's declarations: the module start, table sets and value lists,
// table and index numbers and the index layer's key record. It includes the
// declarations' other units, so that a module that includes this header sees
// all of them: the error state (DeklaratErrors), the settings
// (DeklaratSettings), the text scanners (DeklaratScan), number formatting
// (DeklaratFormat), column definitions and the field codec (DeklaratColumns),
// the 6-byte real (DeklaratReal48) and the mark list (MarkList).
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
#include "engine/storage/MarkList.h"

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
  friend void CutList(SaveRec& list, size_t count);
  std::vector<int32_t> values_;
  std::unordered_set<int32_t> seen_;
};

// Appends value unless the list holds it already; true when it appended.
bool AppendList(SaveRec& list, int32_t value);
// Empties the list.
void DeleteList(SaveRec& list);
// Keeps the first `count` values of the list (all when it holds fewer).
void CutList(SaveRec& list, size_t count);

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
  // All zeros.
  Index() : RecNo(0), Key{} {}
  // Bytes left unset, for a key that a key builder (MachIndex, BuildKey)
  // writes in full before anything reads it: a deletion builds two or three
  // keys, and clearing each first would write its 260 bytes twice.
  struct Unset {};
  explicit Index(Unset) {}

  int32_t RecNo;
  std::array<uint8_t, 256> Key;
};
static_assert(sizeof(Index) == 260, "Index is 260 bytes");

// What table creation and deletion do with the relation tables of a table's
// relation columns.
enum TRelFieldsMode : uint8_t { rfmNone = 0, rfmAll = 1, rfmList = 2 };

}  // namespace vdb
