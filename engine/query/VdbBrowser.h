// The table cursor: TBrowser, the cursor over one stored table behind every
// ordinary table handle. It opens on its table, moves along one of three
// access paths (record-number order, marked records, index order, each
// optionally bounded by a range), reads the current record, keeps its
// position when records are deleted or the table is emptied, and hands out
// the current record's columns.
//
// Record numbers are 1-based positions in the data file and are not stable:
// deleting a record moves the table's last record into the gap. A table
// whose stored record count is negative keeps its rows only in index 1; its
// cursors always use index order on index 1.
//
// Move results: 1 and 0 both mean success (1 when every linked table had a
// linked record, 0 when one had none), -11 no record or an end reached,
// -201 reading the record failed. All state is process-global and used from
// one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/api/VdbPlainFields.h"
#include "engine/query/VdbCursor.h"

namespace vdb {

class TBrowser final : public TCursor {
 public:
  explicit TBrowser(int16_t handle);

  int32_t RecNo = 0;  // current record number, 0 = none

  // CalcColumns with the cursor's own table as the only table.
  int16_t SetColumns(const std::string& columns, const std::string& names);
  // The columns SetColumns built earlier for the same texts and table.
  void SetColumns(const std::vector<TCursorColumn>& columns);

  int16_t GetMBRec(const std::string& columnName, uint16_t type, FNr& tableNo, int32_t& linkValue,
                   uint16_t& colNo) override;
  void SetToRelations(bool withMarks) override;
  void GetFromRelations() override;
  int32_t GetRecordCount() override;
  int32_t GetRecordNo() override { return RecNo; }
  int16_t ReadRel() override;
  int16_t FirstRecNo(bool first) override;
  int16_t NextRecNo(bool forward) override;
  void Open() override;
  void Close() override;
  bool CanModify() override;
  int16_t GetDataType(int16_t fieldNo) override;
  int32_t GetPhysicalRecordNo() override { return RecNo; }
  int16_t First() override;
  int16_t Last() override;
  int16_t MoveBy(int32_t distance) override;
  int32_t SetRecordNo(int32_t recNo) override;
  bool IsSequenced() override { return AccessMode == 0; }
  int32_t GetSequenceNo() override { return -1; }
  int32_t SetSequenceNo(int32_t) override { return -1; }
  void GetRecord(uint8_t* dest) override;
  int16_t GetRecordField(const uint8_t* rec, int32_t fieldNo, int16_t kind, void* dest,
                         int32_t destSize, int32_t& hasValue) override;
  // How field fieldNo can be read straight from a record GetRecord filled
  // (kPlainNone: only through GetRecordField). Answers for a column of a
  // table of level 2 or more stored in one of the plain forms, read as
  // ReadTableColumn reads it; fixed for the cursor's life.
  TPlainField PlainField(int32_t fieldNo) const;
  // A column of a table is read where it lies in RecBuf; any other column
  // from the record assembled as GetRecord does.
  int16_t GetCurrentField(int32_t fieldNo, int16_t kind, void* dest, int32_t destSize,
                          int32_t& hasValue) override;
  int16_t GetFieldAsString(const uint8_t* rec, const std::string& name, char* buf,
                           int32_t bufLen) override;
  int16_t SetAccess(const std::string& name, bool takeMarks) override;
  // SetAccess to the marked records, taking the search's marks: what
  // SetAccess("Markierung", true) does, without looking the name up.
  int16_t UseSearchMarks();
  void RecordDeleted(FNr fileNo, int32_t deleted, int32_t moved) override;
  // RecordDeleted for the deletion this cursor has just made (DeleteRecord
  // succeeded) on its table while no other cursor is open: the same
  // position, marks and record, without reading again a record that the
  // cursor holds as stored.
  void OwnRecordDeleted(int32_t deleted, int32_t moved);
  void Update() override;
  void RelationEmptied(FNr fileNo) override;
  bool OnRemovedRecord() const override;

  // Makes the cursor a detail of cursor `master`: with a static link from
  // the master's table, the linked records of the master's current record
  // become the cursor's marked-records path (ordered by indexSpec when it is
  // a valid index description); otherwise record-number order, or index
  // order on an existing index that indexSpec describes.
  void LinkTo(int8_t master, const std::string& linkSpec, const std::string& indexSpec);

  // --- Search, marks and filters (VdbCursorSearch.cpp).
  // Compiles with the cursor's table as the primary table.
  int16_t CompileSearch(const std::string& condition, std::string& code) override;
  // The table's search: with a marked-records path over the marks only;
  // otherwise in record-number order, or on an index range that the
  // condition chooses. A record is pre-tested alone before its linked
  // records are read. Read locks on every table of the condition.
  int32_t SearchCode(std::string& code, uint16_t mode, TSearchCallback callback,
                     TRangeUse use) override;
  int16_t GotoMark(int32_t direction, bool fromEnd) override;

  // An empty record of the cursor (formula columns computed) in buf.
  void InitRecord(uint8_t* buf);
  // Physical column number of a table column; 0 for an expression column or
  // a number out of range.
  int16_t GetColumnNo(int32_t fieldNo) const;

  // --- Editing and record locks (VdbCursorEdit.cpp).
  //
  // An edit runs Edit, field writes, EditConfirm or EditCancel; an append
  // Append (or a variant), field writes, AppendConfirm or AppendCancel.
  // Posting tries the table's write lock once and never waits: a busy lock
  // refuses an edit (-31) and keeps an append pending in PendingAppends.
  // Memo and blob chains written during an edit or append are new chains;
  // the chains they replace are freed only when the record is written, and
  // the new ones when the edit or append is cancelled, so that a stored
  // record never points at a freed chain.

  // Takes the record edit lock of the current record. 0; -31 with last
  // error 105 when another station edits it.
  int16_t Edit();
  // 0 written; 1 nothing changed; -31 write lock busy (edit stays open);
  // -26 duplicate key, -25 other write error (edit stays open without its
  // edit lock); -38 no current record or table not open for writing.
  int16_t EditConfirm();
  int16_t EditCancel();
  int16_t Append();
  // -11 without a current record.
  int16_t AppendDuplicate();
  // A new record that takes the link values of cursor master's record; -50
  // when master's table is not the direct master through LinkSpec.
  int16_t AppendLinked(int8_t master);
  int16_t AppendWithIdInfo(const std::string& idInfo);
  // 0 written or kept pending; -26 duplicate key; -25 other write error.
  int16_t AppendConfirm();
  // The result of re-reading the record the cursor stood on before.
  int16_t AppendCancel();
  // 0 deleted and a following record stands; 1 deleted, none followed;
  // -31 write lock busy; -20 / -5 the delete failed.
  int16_t DeleteRecord();
  // Takes the table columns from src (the cursor's layout, GetRecordSize()
  // bytes) into RecBuf and recomputes the formulas.
  void SetRecord(const uint8_t* src);
  // Writes a typed value (kind as GetRecordField reads) into rec at field
  // fieldNo's position. 0; -10 bad field; -203 value not accepted.
  int16_t SetRecordField(uint8_t* rec, int32_t fieldNo, int16_t kind, const void* data,
                         bool isNull);
  // Parses value into the table column columnName of rec (the table's
  // layout). 0; -7 no such column or a value that does not convert.
  int16_t SetFieldAsString(uint8_t* rec, const std::string& columnName, const std::string& value);
  // Block transfers into memo and blob columns (VdbMemos / VdbBlobs keep
  // the one write transfer of each kind).
  int16_t InitPutMemo(const std::string& columnName);
  int16_t DonePutMemo(const std::string& columnName);
  int16_t InitPutBlob(const std::string& columnName, int32_t size);
  int16_t DonePutBlob(const std::string& columnName);
  // Whole memo / blob of field fieldNo of RecBuf. GetMemo: the length or -1;
  // SetMemo: 0 or -25; GetBlob / SetBlob: minus the blob layer's error.
  int32_t GetMemo(int32_t fieldNo, std::string& text);
  int16_t SetMemo(int32_t fieldNo, const std::string& text);
  int16_t GetBlob(int32_t fieldNo, std::string& data);
  int16_t SetBlob(int32_t fieldNo, const std::string& data);

 private:
  bool IndexOnly() const;
  // GetFromRelations; the key too only when withKey.
  void TakeFromRelations(bool withKey);
  // The cursor's record number, access mode, index, key and record into its
  // table rel (SetToRelations without the bounds and marks).
  void PutPosition(TVdbRelation& rel);
  // The record and record number back from the cursor's table rel.
  void TakeRecord(const TVdbRelation& rel);
  // Reads table column c of table t (c's table) from its bytes at field, as
  // GetRecordField reads it.
  static void ReadTableColumn(const TVdbRelation& t, const TCursorColumn& c, const uint8_t* field,
                              int16_t kind, void* dest, int32_t destSize, int32_t& hasValue);
  // The definition of table column c of table t when it shows a label: it
  // is then the visible column of its number, so that a read or write needs
  // that number only for an enumeration. Null for any other column.
  static const TColumnDefinition* ShownColumn(const TVdbRelation& t, const TCursorColumn& c);
  // ReadRel; with `held`, for a move that holds the read lock of the
  // cursor's table (ScopedMoveLocks), a read of that table alone takes no
  // lock again.
  int16_t ReadRelUnder(bool held);
  // First with first true / false, then the read.
  int16_t FirstOrLast(bool first);
  // The cursor's table when a move reads nothing but the cursor's own
  // records in record-number order (no linked or formula table, no bounded
  // index, no re-read owed), so that it can be served from memory; else 0.
  FNr OwnRecordsOnly() const;
  // Rebuilds CursorKey from the record buffer for index order.
  void BuildCursorKey();
  // Without an index range: tries each index in turn and keeps the table in
  // index order on the first one whose test run does not pass (true);
  // record-number order when every one passes (false).
  bool CheckIndexAccess(std::string& code);
  // Reads record RecNo into RecBuf and CursorKey without the record cache;
  // on a removed record (OnRemovedRecord) RecBuf is emptied instead: the
  // bytes past the table's end are no record's.
  void ReadDirectly();
  // RecordDeleted on the cursor's own table; with `stored`, RecBuf holds
  // record RecNo as stored, so a record that is re-read is not read again.
  void FollowDeletion(int32_t deleted, int32_t moved, bool stored);
  // The record under the cursor's edit as it is stored now (the caller
  // holds a table lock), and its key in index order. 0; -11 when another
  // station deleted it; -5 on a read error.
  int16_t ReadStoredRecord(std::vector<uint8_t>& rec, Index& key);

  // The table's path when the cursor opened: closing gives the saved column
  // bytes and formulas back only to that table, not to another table that
  // took its number since.
  std::string openedPath_;
  // GetCurrentField's assembled record; keeps its capacity between calls.
  std::vector<uint8_t> fieldScratch_;
  // Edit's read of the stored record; swapped with RecBuf, so that neither
  // is allocated again from one edit to the next.
  std::vector<uint8_t> editRead_;
  // GetRecord's copy for a cursor whose columns all lie in its own table:
  // the runs of bytes it copies from RecBuf into the caller's record, the
  // columns that lie next to each other in both joined into one run. Made
  // by PlanCopy for the table descriptor, column list, record size and
  // RecBuf size noted beside it, and made again when one of them is
  // another or the cursor's columns are set anew; copyDirect_ false: the cursor has a column of another table or
  // an expression, copied column by column.
  struct CopyRun {
    uint32_t From;    // in RecBuf
    uint32_t To;      // in the caller's record
    uint32_t Length;  // bytes
  };
  std::vector<CopyRun> copyRuns_;
  const TVdbRelation* copyTable_ = nullptr;
  const TColumnDefinition* copyColumns_ = nullptr;
  size_t copyColumnCount_ = 0;
  uint16_t copyRecordSize_ = 0;
  size_t copyBufferSize_ = 0;
  bool copyDirect_ = false;
  // Every run ends inside the cursor's record (GetRecordSize): SetRecord
  // copies the same runs back, and skips a column that does not fit it.
  bool copyFits_ = false;
  // Makes copyRuns_ for table rel (the cursor's) as GetRecord copies.
  void PlanCopy(const TVdbRelation& rel);
  // copyDirect_ for table rel, planned anew when the plan is stale.
  bool DirectCopy(const TVdbRelation& rel);
  // SetRecord's copy column by column from src into RecBuf (rel: the
  // cursor's table), for a cursor whose plan does not serve it.
  void SetRecordByColumn(const TVdbRelation& rel, const uint8_t* src);
  // The record and key the cursor stood on when the open append began: a
  // pending append goes back to them without reading the file, which the
  // station holding the write lock may be changing.
  std::vector<uint8_t> appendFromRec_;
  Index appendFromKey_;
  void RememberAppendStart();
  // The cursor stands on that record again (an empty buffer when none).
  void BackToAppendStart();
  // The record id the open append drew (0: none); only this cursor gives
  // it back, whatever number the record carries by then.
  int32_t appendDrawn_ = 0;
  // The open append was ended by the failure of the call that opened it:
  // a confirm without a new append is refused.
  bool appendEnded_ = false;
  // Gives the open append's drawn id back when nobody drew a later one.
  void GiveBackDrawnId();
  // Ends the open append as a cancel does, without reading: its id goes
  // back, the chains written for it are freed, and the cursor stands on
  // the record it stood on. For the failure of the call that opened it.
  void AbandonAppend();
  // The table's record buffer becomes the new record: no record number, a
  // new record id, computed formulas; the cursor takes it. 0; -31 (nothing
  // taken) while a bulk call of this process on the table refuses the
  // append (host code it called).
  int16_t OpenNewRecord();
  // The memo or blob column that the open InitPut transfer writes (0: none).
  uint16_t putColumn_ = 0;
  // Frees the memo and blob chains that `drop` refers to and `keep` does
  // not (both records in the table's layout).
  void FreeChainsNotIn(const uint8_t* drop, const uint8_t* keep);
  // Finishes a memo or blob put of column col of table t with the new link.
  void StorePutLink(FNr t, uint16_t col, int32_t link, bool memo);
  // Counts the cursor among its table's waiting writers (once).
  void CountAsWaiter();
};

// Tries table t's write lock once for a cursor's post or deletion (the lock
// is taken when true).
bool TryPostLock(FNr t);

// The running call keeps cursor c as it is now (its marks, filter and
// access path, its record and key, a table cursor's position): when the
// call answers a failure, the cursor is given back so (CallScope), unless
// it was freed meanwhile.
// Without marks, its marks, filter and access path are not kept (a call
// that changes none of them).
void KeepCursorOnFailure(TCursor& c, bool marks = true);
// The same for every cursor on table t (a call that deletes or empties the
// table's records moves and drops the marks of each).
void KeepTableCursorsOnFailure(FNr t);

}  // namespace vdb
