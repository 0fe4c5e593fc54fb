// The record module's table-state stacks, link-column resolution and memo
// file check.
//
// Operations of the language and the cursors read other records of the open
// tables in the middle of their own work and must afterwards leave every
// table where it was. The routines here save that state on the save stack
// (StackLib) in three groupings: the primary table with the tables of the
// multi-table read, a chosen set of tables, or every table except one. Each
// save must be matched by its restore with the same argument while the open
// tables and FilesOffen stay the same; the save stack checks block sizes and
// raises EAssertionFailed on a mismatch.
//
// CheckFiles resolves the link and relation columns of the open tables to the
// table numbers they refer to (LinkTable, RelatedTable, LinkIndex of the
// column definitions; HasLinks and LinkedTables of the descriptors);
// UncheckFiles undoes it before tables close. A relation column counts as
// unresolved while its Size is 0 and as resolved with Size 1.
//
// The unit owns no memory. All state is process-global and used from one
// thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/storage/Deklarat.h"
#include "engine/storage/MarkList.h"
#include "engine/storage/Vdb01.h"

namespace vdb {

// Saves the primary table's state (PushFile), FileNo, the state of the tables
// at positions 1.. of an active multi-table read, then RelRec. PopFileState
// restores in the reverse order.
void PushFileState();
void PopFileState();

// The tables PushFileState saves that are open: FileNo and the tables of an
// active multi-table read.
TableSet FileStateTables();

// The state of open tables that code run in the middle of an operation on
// them may change through another cursor of the same table (the cursors
// share their table's descriptor), kept off the save stack (which that code
// may leave changed) and given back when the object ends: per table its
// current record, access path (mode, index, key range), current key, link
// state and record buffer and, while it is walked by marks, its marks; then,
// when a table is kept, the current table and the multi-table read. Marks are moved aside, not
// copied: the code in between finds the table without marks. A table that
// was closed in between, or whose slot another table took, is not touched;
// nor is a current table or a multi-table read that names a table no
// longer open. Lives on the stack of the operation; not copyable.
//
// What is kept goes into a Room: one of the keeping's own, or one that the
// caller lends (a running call's, kept for the keepings made while it
// runs), which keeps what it grew to after the keeping ends, so that a
// keeping made again in it allocates nothing. A lent room serves one
// keeping at a time; one already serving another leaves the keeping to a
// room of its own.
class KeptTables {
  struct Kept;

 public:
  class Room {
   public:
    Room();
    ~Room();
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

    // True while it serves a keeping.
    bool Serving() const { return serving_; }

   private:
    friend class KeptTables;
    std::vector<Kept> kept_;  // empty: nothing kept, not even the current table
    std::vector<uint8_t> records_;
    bool serving_ = false;
  };

  explicit KeptTables(TableSet tables, Room* lent = nullptr);
  ~KeptTables();
  KeptTables(const KeptTables&) = delete;
  KeptTables& operator=(const KeptTables&) = delete;

 private:
  struct Kept {
    FNr Table = 0;
    const void* Descriptor = nullptr;  // the descriptor in the slot when kept
    int32_t CurrentRecord = 0;
    ZugriffsArt AccessMode = NummerZgr;
    uint8_t CurrentIndex = 0;
    uint8_t LinkSearchIndex = 0;
    uint8_t LinkParent = 0;
    bool LinkByEquality = false;
    bool MarksKept = false;
    uint16_t RecordSize = 0;
    size_t RecordAt = 0;  // offset of its record in records_
    Index CurrentKey;
    std::array<uint8_t, 50> LinkKey{};
    std::optional<Index> RangeLow, RangeHigh;
    MarkList Marks;
  };
  // The room in use: own_, or the lent one.
  Room& room() { return lent_ != nullptr ? *lent_ : own_; }
  // Makes `room` ready for the next keeping: its entries go, what they
  // grew to stays.
  static void Empty(Room& room);

  Room own_;
  Room* lent_ = nullptr;
  FNr fileNo_ = 0;
  std::optional<TRelRec> relRec_;
};

// Saves RelRec and the state (PushFile) of every table of `tables`, from
// table 1 up to FilesOffen. PopFiles restores from FilesOffen down, then
// RelRec. The empty set saves and restores only RelRec.
void PushFiles(TableSet tables);
void PopFiles(TableSet tables);

// Saves / restores RelRec alone (128 bytes).
void PushRelRec();
void PopRelRec();

// Saves FileNo, RelRec and, for every occupied slot other than fileNo, the
// access state: current record number, current key, link search index, link
// key definition, link parent. Record buffers are not saved. RestoreAccess
// takes them back (slots from FilesOffen down).
void SaveAccess(FNr fileNo);
void RestoreAccess(FNr fileNo);

// Makes fileNo the primary table (FileNo); 0 is ignored.
void SetPrimFile(FNr fileNo);
// Does nothing.
void SwapDat(FNr fileNo);

// Resolves the link and relation columns of the occupied slots first ..
// FilesOffen. A link column (Width not 0, a name) gets LinkTable := the open
// table named in parentheses in its name ("@" the table itself, 0 when none
// is open) and LinkIndex := the first index of its own table whose first key
// part is the column and whose second part is absent or of type 25 (0 when
// none); the table gets HasLinks and LinkTable joins its LinkedTables. An
// unresolved relation column (Width 0, Size 0) gets LinkTable := its open
// relation table (0 when not open), RelatedTable := the table that the
// relation table's second column names, LinkIndex 1 and Size 1; the table
// gets HasLinks when the relation table is open. FileNo is kept.
void CheckFiles(uint16_t first);
// Undoes the resolution for the occupied slots first .. FilesOffen:
// LinkTable and RelatedTable 0, a relation column's Size 0, HasLinks false
// and LinkedTables empty.
void UncheckFiles(uint16_t first);

// Checks the memo file of table fileNo. 0 sound (also for a table without a
// memo file or an invalid table number), 1 blocks that are neither free nor
// used, -1 a header inconsistent with the file size, -2 a loop in the free
// list, -3 a link out of range, -4 a memo chain that runs into a free block,
// -5 a block used by two chains.
int32_t CheckMemos(FNr fileNo);

}  // namespace vdb
