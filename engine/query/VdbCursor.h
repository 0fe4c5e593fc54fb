// The cursor module: the process-wide cursor registry behind the engine
// API's table handles, the cursor base class TCursor, and the routines that
// swap a cursor's private navigation state in and out of its table's
// descriptor.
//
// The storage engine keeps one navigation state per open table (current
// record number, record buffer, access path, index, current key, range
// bounds, marks) in the table's TVdbRelation. Several cursors may stand on
// one table, each with its own state. A cursor's moves work on its own key
// and position through the index layer's explicit operations; only reads
// through the table's links and the language's operations need the state
// in the descriptor: the cursor installs it there (SetFile / SetToRelations)
// and takes it back afterwards (SetBrowser / GetFromRelations). The
// descriptor never keeps pointers into a cursor past such a bracket.
//
// The registry owns its cursors: slot h (1..50) holds the cursor of table
// handle h until the engine API deletes it. A cursor owns its record
// buffers, columns, bound keys, mark lists and pending appends. All state is
// process-global and used from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/Vdb02Conditions.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/OpenTables.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"

namespace vdb {

class TCursor;

// Progress of a search: records examined so far and the total; an answer
// of 1 ends the search. A null routine is never called.
using TSearchCallback = int16_t (*)(int32_t done, int32_t total);

// ---------------------------------------------------------------------------
// Registry and module state.

constexpr int kMaxCursors = 50;

// The registry's slots: slot h (1..kMaxCursors) owns the cursor of table
// handle h; slot 0 is never used, a null slot is free. Slots are read by
// index; every change goes through Put or Clear, which keep the number of
// filled slots, so that "is any other cursor open" is answered without a
// walk over the slots (it is asked on every record written).
class TCursorSlots {
 public:
  TCursorSlots() = default;
  TCursorSlots(const TCursorSlots&) = delete;
  TCursorSlots& operator=(const TCursorSlots&) = delete;

  const std::unique_ptr<TCursor>& operator[](size_t h) const { return slots_[h]; }
  // Slot h takes c (null: the slot is free). The cursor it held before is
  // destroyed after the slot and the count show the new state, as a
  // unique_ptr's reset does.
  void Put(size_t h, std::unique_ptr<TCursor> c);
  void Clear(size_t h) { Put(h, nullptr); }
  // Clear of every slot, lowest first.
  void ClearAll();
  // Number of filled slots.
  int Filled() const { return filled_; }

  auto begin() const { return slots_.cbegin(); }
  auto end() const { return slots_.cend(); }

 private:
  std::array<std::unique_ptr<TCursor>, kMaxCursors + 1> slots_;
  int filled_ = 0;  // non-null slots
};

// Cursors by table handle.
extern TCursorSlots Browsers;
// Table handle used by the API routines given handle 0; 0 = none.
extern int8_t PrimaryTable;
// Set while a memo is written through a cursor and during bulk record
// operations: a cursor whose record was deleted does not re-read it then.
extern bool OnMonitor;
// Table number of the blob being read through a cursor (0 = none).
extern FNr GetBlob;
// Read by the API's table-open routine: open the relation tables too
// (true unless a caller that manages them itself turns it off).
extern bool DoOpenRelFiles;

// True when a cursor other than the one in slot `handle` is open (0, or a
// handle out of range: any cursor at all). The walks over every cursor on an
// edit, append or post have nothing to find when this is false. In line:
// every record written asks it.
inline bool OtherCursorsOpen(int32_t handle) {
  const bool own = handle >= 1 && handle <= kMaxCursors && Browsers[handle] != nullptr;
  return Browsers.Filled() > (own ? 1 : 0);
}

// A table handle: 1..50, the slot holds a table cursor (not a result set).
// ValidTableHdl and InvalidTableHdl follow TCursor below.
// A relation handle: 1..FilesOffen and the descriptor slot is filled.
// Inline: a search asks it for every record.
inline bool ValidRltnHdl(int32_t handle) {
  return handle >= 1 && handle <= kMaxTables && OpenTable(static_cast<FNr>(handle)) != nullptr;
}

// State swapping by handle; the handle is not checked (callers check it).
void SetFile(int8_t handle);
void ResetFile(int8_t handle);
void SetBrowser(int8_t handle);
void ReadRel(int8_t handle);
// Makes the cursor's table current and copies the descriptor's state into
// the cursor (marks and bounds as copies).
void AttachTable(int8_t handle);
// The reverse of AttachTable.
void RestoreTable(int8_t handle);
// Installs a cursor's state into its table for the language, saving the
// table's own state on the save stack; an invalid handle pushes only a 0
// handle. Each call is matched by one VdbTableUnrestore1.
void VdbTableRestore1(int8_t handle);
void VdbTableUnrestore1();
// VdbTableRestore1 for a scope, VdbTableUnrestore1 at its end; while an
// exception unwinds, a failing take-back is dropped (the caller unwinds the
// save stack to where it was).
class RestoredCursor {
 public:
  explicit RestoredCursor(int8_t handle) { VdbTableRestore1(handle); }
  ~RestoredCursor() noexcept(false) {
    guard_detail::ReleaseOnExit([] { VdbTableUnrestore1(); });
  }
  RestoredCursor(const RestoredCursor&) = delete;
  RestoredCursor& operator=(const RestoredCursor&) = delete;
};
// Gives the cursor's state and that of every cursor linked to it
// (LinkOwner) back to their tables (RestoreTable of each).
void VdbTableRestoreFiles(int8_t handle);
// The continuous-read bracket: record number, key, record buffer, access
// mode and index number of the cursor on the save stack.
void PushBrowser(int8_t handle);
void PopBrowser(int8_t handle);
// The whole state a continuous read saves: the cursor's position
// (PushBrowser), then the current table's number. PopReadState pops both,
// making the saved table current again.
void PushReadState(int8_t handle);
void PopReadState(int8_t handle);
// Marks the cursors that depend on table fileNo as dirty, except the cursor
// `except` (negative: nobody is marked; 0: everybody). The record layer's
// SetDirtyBrowsers hook.
void DoSetDirtyBrowsers(int8_t fileNo, int16_t except);
// Marks the language made on the primary table come back into its cursor.
void AdjustMarkList(int8_t handle);
// Installs linkSpec as a static link (when not empty) and makes fileNo the
// current table. Returns the previous current table, or 0 with the link
// error recorded as the last error.
int8_t ChangePrimaryRltn(FNr fileNo, const std::string& linkSpec);
// Removes the static links added since ChangePrimaryRltn; fileNo current.
void ResetPrimaryRltn(FNr fileNo);
// Writes the cursor's pending appends under the table's write lock
// (waiting for it), oldest first. The first that fails stays pending, with
// the ones after it, and its error is the last error and the result (a
// duplicate key, which no later write cures, is dropped instead); 0 when
// none is left. Every cursor on the table is marked dirty.
int16_t ClrList(int8_t handle);
// Appends a copy of a record to a pending-append list.
void AppendToBuffer(std::vector<std::vector<uint8_t>>& list, const uint8_t* rec, size_t size);
// The cursor's RelationSet.
TableSet GetBrowseFiles(int8_t handle);
// The record layer's ReplaceMarks hook: every cursor keeps its position and
// marks after record `deleted` of table fileNo vanished and record `moved`
// took its number.
void CursorsRecordDeleted(int8_t fileNo, int32_t deleted, int32_t moved);

// The string-compare options of a search mode: case-sensitive unless bit
// 0x10 is set, partial when bit 0x20 is set.
TStrCmpOptions SearchCompareOptions(uint16_t mode);
// Sets the string-compare options for a scope and puts the previous ones
// back at its end.
class ScopedCompareOptions {
 public:
  explicit ScopedCompareOptions(TStrCmpOptions options);
  ~ScopedCompareOptions();
  ScopedCompareOptions(const ScopedCompareOptions&) = delete;
  ScopedCompareOptions& operator=(const ScopedCompareOptions&) = delete;

 private:
  TStrCmpOptions previous_;
};

// Makes table t current (ChangeFile, which rebuilds the link graph) for a
// scope, and the previous current table again at its end when it is still
// open (else only FileNo is put back). Nothing changes when t is current.
// The tests of "already current" are in line: every record a cursor reads
// passes here, mostly with t current already.
class ScopedCurrentTable {
 public:
  explicit ScopedCurrentTable(FNr t) : saved_(FileNo) {
    if (FileNo != t) Enter(t);
  }
  ~ScopedCurrentTable() {
    if (FileNo != saved_) Leave();
  }
  ScopedCurrentTable(const ScopedCurrentTable&) = delete;
  ScopedCurrentTable& operator=(const ScopedCurrentTable&) = delete;

 private:
  static void Enter(FNr t);  // ChangeFile(t)
  void Leave();              // saved_ current again (or only FileNo put back)

  FNr saved_;
};

// Compiles a selection (search condition, at most 255 characters) in table
// t's context for a filter or the API: the current table is t for the call
// (its link graph rebuilt) and comes back afterwards. code := the p-code. 0;
// a positive compile error position (a positive error recorded as the last
// error with Missed); -44 when the test run fails (its error recorded) or
// the text is longer than 255 characters (nothing is cut, nothing
// compiled). tables, when given, := the tables the condition reads.
int16_t CompileSelection(FNr t, const std::string& text, std::string& code,
                         TableSet* tables = nullptr);

// Module start: empties the registry, installs DoSetDirtyBrowsers into the
// record layer's SetDirtyBrowsers hook. (The index layer's GetLinkString
// already holds the link-text routine, IdLinkString.) After the record and
// index layers in the start order, before the engine API.
void StartVdbCursor();
// Frees every cursor and LongWorkStr.
void StopVdbCursor();

// ---------------------------------------------------------------------------
// Cursor columns.

enum TCursorColumnKind : uint8_t { ckTable = 0, ckExpression = 1, ckAggregate = 2 };

struct TCursorColumn {
  int32_t Position = 0;          // offset in the cursor's record buffer
  TColumnDefinition Definition;  // name, sizes, type and flags
  TCursorColumnKind Kind = ckTable;
  FNr TableNo = 0;               // table column: its table
  int16_t ColumnNo = 0;          // table column: the physical column number
  std::string Code;              // expression / aggregate: compiled p-code
};

// ---------------------------------------------------------------------------
// The cursor base class.

class TCursor {
 public:
  explicit TCursor(int16_t handle);
  TCursor(const TCursor&) = delete;
  TCursor& operator=(const TCursor&) = delete;
  virtual ~TCursor();

  // --- Fields (the cursor's private state).
  FNr TableNo = 0;
  uint16_t RecSize = 0;
  uint16_t ColumnCount = 0;
  std::vector<uint8_t> RecBuf;     // RecSize bytes while open
  std::vector<uint8_t> OldRecBuf;  // RecSize bytes while open
  // Where RecBuf waits while an empty record is built in its place (no
  // allocation per new record); holds nothing of meaning between calls.
  std::vector<uint8_t> SpareRecBuf;
  int32_t PrevRecNo = 0;
  uint8_t AccessMode = 0;  // 0 record number, 1 marked records, 2 index
  int8_t IndexNo = 0;
  std::string SearchCondition;
  TableSet RelationSet = 0;
  TableSet FormulaSet = 0;
  TableSet ConditionSet = 0;
  TableSet EmbeddedSet = 0;
  TableSet LinkedSet = 0;
  TableSet SavedRelationSet = 0;
  TableSet SavedFormulaSet = 0;
  Index CursorKey;
  int8_t SearchIndexNo = 0;
  uint8_t SearchState = 0;
  int32_t SearchCount = 0;
  std::unique_ptr<Index> LowerBound;  // null: open end
  std::unique_ptr<Index> UpperBound;
  MarkList Marks;
  MarkList SearchMarks;
  bool Dirty = false;
  bool ReReadPending = false;
  bool SkipPreTest = false;
  bool IsDetail = false;
  bool WriteLocked = false;
  int16_t EditCount = 0;
  int16_t AppendCount = 0;
  int8_t MasterHandle = 0;
  int8_t LinkOwner = 0;
  std::string LinkSpec;
  // Appended records waiting for the write lock, in insertion order.
  std::vector<std::vector<uint8_t>> PendingAppends;
  std::vector<ForRec> SavedFormulas;  // formula texts taken at open
  struct TSavedColumnBytes {
    uint8_t DataType = 0;
    uint8_t ColumnFlags = 0;
  };
  std::vector<TSavedColumnBytes> SavedColumnBytes;
  std::string FilterText;
  TStrCmpOptions CompareFlags = 0;
  MarkList SavedMarks;
  uint8_t SavedAccessMode = 0;
  bool FilterActive = false;
  TableSet ReadLockSet = 0;
  // For each continuous read open on this cursor, innermost last: the save
  // stack's depth right after its state was pushed. Its closing half finds
  // that state on top of the stack or changes nothing.
  std::vector<size_t> ContinuousReads;
  bool CountedAsWaiter = false;
  bool EditLocked = false;
  // Another station deleted the record under the open edit: the post is
  // refused, never written over the record that took its place.
  bool EditRecordGone = false;
  // The open edit started from the cursor's copy of the record (another
  // station held the write lock): its post first checks the copy against
  // the stored record.
  bool EditUnverified = false;
  int16_t Handle = 0;
  std::vector<TCursorColumn> Columns;  // column n is Columns[n - 1]

  // --- Virtual operations.
  // The memo (type 7) or blob (11) column named columnName ("Table_Column-"
  // for a column of a linked table), evaluated on the cursor's record:
  // table, stored block number and column. 0; -7 no such column; -23 not a
  // column of that type.
  virtual int16_t GetMBRec(const std::string& columnName, uint16_t type, FNr& tableNo,
                           int32_t& linkValue, uint16_t& colNo) = 0;
  virtual void SetToRelations(bool withMarks) = 0;
  virtual void GetFromRelations() = 0;
  virtual int32_t GetRecordCount() = 0;
  virtual int32_t GetRecordNo() = 0;
  // True while the cursor stands where a deletion removed its record and
  // no record took the number (it lies past the table's end): there is no
  // record to show until the cursor moves. Only a cursor whose re-read is
  // pending can be there.
  virtual bool OnRemovedRecord() const { return false; }
  virtual int16_t ReadRel() = 0;
  virtual int16_t FirstRecNo(bool first) = 0;
  virtual int16_t NextRecNo(bool forward) = 0;
  virtual void Open();
  virtual void Close();
  virtual bool CanModify() = 0;
  virtual int16_t GetDataType(int16_t fieldNo) = 0;
  virtual int32_t GetPhysicalRecordNo() = 0;
  virtual int16_t First() = 0;
  virtual int16_t Last() = 0;
  virtual int16_t MoveBy(int32_t distance) = 0;
  virtual int32_t SetRecordNo(int32_t recNo) = 0;
  virtual bool IsSequenced() = 0;
  virtual int32_t GetSequenceNo() = 0;
  virtual int32_t SetSequenceNo(int32_t seqNo) = 0;
  virtual void GetRecord(uint8_t* dest) = 0;
  virtual int16_t GetRecordField(const uint8_t* rec, int32_t fieldNo, int16_t kind, void* dest,
                                 int32_t destSize, int32_t& hasValue) = 0;
  // GetRecordField on the cursor's current record, as GetRecord would
  // assemble it, without a record buffer of the caller's.
  virtual int16_t GetCurrentField(int32_t fieldNo, int16_t kind, void* dest, int32_t destSize,
                                  int32_t& hasValue);
  virtual int16_t GetFieldAsString(const uint8_t* rec, const std::string& name, char* buf,
                                   int32_t bufLen) = 0;
  virtual int16_t SetAccess(const std::string& name, bool takeMarks) = 0;
  virtual void RecordDeleted(FNr fileNo, int32_t deleted, int32_t moved) = 0;
  virtual void Update() = 0;
  virtual void RelationEmptied(FNr fileNo) = 0;
  // A table the cursor depends on was changed by this process (called
  // where the cursor is marked dirty).
  virtual void TableChanged(FNr) {}

  // --- Non-virtual operations.

  // Builds Columns from a column-expression list (one per line; empty: every
  // labelled column of `tables`) and a comma-separated list of names. 0, or
  // -46 with the compiler's or evaluator's error as the last error (the
  // columns built so far stay).
  int16_t CalcColumns(const std::string& columns, const std::string& names,
                      const std::vector<FNr>& tables);
  // Column number of a name ("$n", "n", "label", "table.label"); -10.
  int16_t FindField(const std::string& name) const;
  int16_t GetCountFields() const { return static_cast<int16_t>(Columns.size()); }
  const TColumnDefinition* GetColumnDefinition(int32_t fieldNo) const;
  int32_t GetFieldPos(int32_t fieldNo) const;
  int32_t GetFieldSize(int32_t fieldNo) const;  // size + 1; 0 for a relation column
  int32_t GetRecordSize() const;
  std::string GetFieldName(int32_t fieldNo) const;
  int16_t GetFieldSpec(int32_t fieldNo, TFieldSpec& spec) const;
  int16_t GetEnumValue(int32_t fieldNo, const std::string& text) const;
  // Display text of the record a link column points to (rec null: the
  // record buffer); 0, -10 for a bad number, -7 for no link column.
  int16_t GetLinkInfo(const uint8_t* rec, int32_t fieldNo, char* buf, int32_t bufLen);
  int32_t GetRowCount();
  // Start reading a blob / memo column of the current record block by
  // block; the result of the storage layer's start, -201 (blob) or the
  // lookup's result (memo) when the column is not found, -1 for a memo
  // block number out of range.
  int32_t InitGetBlob(const std::string& columnName);
  int32_t InitGetMemo(const std::string& columnName);
  bool IsEditingRecord(FNr fileNo, int32_t recNo);
  int16_t Next() { return MoveBy(1); }

  // --- Search, marks and filters (VdbCursorSearch.cpp).
  //
  // A search runs a compiled condition over the cursor's access path and
  // acts on the matches by the low four bits of its mode: 1 mark the record
  // in SearchMarks, 2 flip its mark, 3 unmark it, 4 stop at the first match
  // (RecNo := it, not read), 5 stop there and read it. Mode bit 0x10 clear
  // compares strings case-sensitively, 0x20 set compares them partially.
  // Any other action is refused with -46 (last error 82) before a record is
  // examined. A filter is a compiled condition whose matches, once
  // activated, become the marked-records access path; the former marks and
  // access path wait in SavedMarks / SavedAccessMode until it is deactivated.

  // Compiles condition (at most 255 characters) for a search of this cursor
  // and test-runs it: 0 with the p-code in code and the tables it reads in
  // ConditionSet, else the compile or test error.
  virtual int16_t CompileSearch(const std::string& condition, std::string& code);
  // Runs compiled p-code over the access path; the number of matches. A
  // record the condition cannot be evaluated on ends the walk with -7 (the
  // last error is the evaluation's) and the marks as before it. An index
  // range the condition chooses is taken as use says: kEveryMatch (an SQL
  // statement's search) finds every record the condition accepts. The base
  // cursor has no records: 0.
  virtual int32_t SearchCode(std::string& code, uint16_t mode, TSearchCallback callback,
                             TRangeUse use);
  // Steps along the access path (forward for direction > 0; from its first
  // or last record with fromEnd) to the next record in SearchMarks and reads
  // it: 1, or 0 when a linked record was missing; -11 (cursor unmoved) when
  // there is none, -201 when reading failed.
  virtual int16_t GotoMark(int32_t direction, bool fromEnd);
  // CompileSearch, then SearchCode, with the table's navigation state and
  // the current table kept: the number of matches, -7 for a condition that
  // is longer than 255 characters, does not compile or fails its test.
  int32_t Mark(const std::string& condition, uint16_t mode, TSearchCallback callback,
               TRangeUse use = TRangeUse::kAnyRange);
  void UnMark() { SearchMarks.Clear(); }
  // CompareFlags from options; compiles filter (CompileSelection) into
  // FilterText and marks its matches in the emptied SearchMarks (options
  // give the action, callers pass 1). 0 for an empty filter, -44 for one
  // that does not compile or test (nothing but CompareFlags changed), the
  // search's failure (-7: a record the filter cannot be evaluated on). An
  // active filter is deactivated for the search and activated again.
  int32_t SetFilter(const std::string& filter, uint16_t options);
  // True: SearchMarks become the marked-records access path (see above); 0,
  // or 1 when the filter is empty (the cursor stays). The cursor stays on a
  // filtered record, else goes to the last filtered one. An active filter
  // is first deactivated, so that the saved path is never lost.
  // False: -15 when no filter is active; else the marks and path come back
  // and the cursor keeps its record; 0.
  int16_t ActivateFilter(bool active);

  // What the cursor is, fixed when it is made: the checks of a handle read
  // it, not the type.
  enum class Role : uint8_t {
    Query,     // a result set
    Table,     // a table cursor (the final class TBrowser)
    Detached,  // the stand-in of a handle whose table was replaced under it
  };
  bool IsTableCursor() const { return role_ == Role::Table; }
  bool IsDetached() const { return role_ == Role::Detached; }

 protected:
  TCursor(int16_t handle, Role role);
  // The column of fieldNo, null when out of range.
  const TCursorColumn* Column(int32_t fieldNo) const;

 private:
  const Role role_ = Role::Query;
};

// Records why a call through the detached handle c is refused (its text as
// the last error). Out of line: only a refused call gets here.
void RefuseDetachedHandle(const TCursor& c);

// The cursor in slot `handle` of the registry, a detached one too; null for
// an empty slot or a number out of range.
inline TCursor* CursorInSlot(int32_t handle) {
  return handle >= 1 && handle <= kMaxCursors ? Browsers[handle].get() : nullptr;
}

// Inline: every call on a table handle checks it. A detached handle is no
// table handle: its refusal says why.
inline bool ValidTableHdl(int32_t handle) {
  const TCursor* c = CursorInSlot(handle);
  if (c == nullptr) return false;
  if (c->IsTableCursor()) return true;
  if (c->IsDetached()) RefuseDetachedHandle(*c);
  return false;
}
inline bool InvalidTableHdl(int32_t handle) { return !ValidTableHdl(handle); }

// The cursor of handle h, a table cursor or a result set; null for a bad
// handle and for a detached one (whose refusal is recorded). Inline: every
// move and read of a scan passes here.
inline TCursor* LiveCursor(int32_t handle) {
  TCursor* c = CursorInSlot(handle);
  if (c != nullptr && c->IsDetached()) {
    RefuseDetachedHandle(*c);
    return nullptr;
  }
  return c;
}

}  // namespace vdb
