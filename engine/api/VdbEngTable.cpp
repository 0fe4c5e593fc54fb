// The engine API's table-handle routines: creating and deleting cursors,
// moving them and reading their records.
#include <algorithm>
#include <cstring>

#include "engine/api/VdbEngEntrance.h"
#include "engine/api/VdbEngInternal.h"
#include "engine/api/VdbPlainFields.h"
#include "engine/language/Vdb02.h"
#include "engine/language/Vdb02Builtins.h"
#include "engine/language/VdbUtils.h"
#include "engine/query/VdbBrowser.h"
#include "engine/query/VdbCursor.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/Coding.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01Fields.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/VdbDate.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

namespace {

// The handle checked in line (as ValidCursorHdl). The routines that only
// call a cursor's virtual operations, which a detached cursor refuses
// itself, take it through CursorInSlot instead: the moves and the field
// reads of a scan pass with nothing more to test.
TCursor* AnyCursor(int8_t h) { return LiveCursor(h); }
// The slot as a table cursor, for a handle that ValidTableHdl accepts, else nullptr. The
// static_cast depends on that check. Routines that need a table cursor's own fields (its relation
// number, record buffers, relation and formula sets) come through here, so a cursor of another
// kind answers VDB_INVALID_TABLE_HANDLE even where AnyCursor would accept it.
TBrowser* TableCursor(int8_t h) {
  return ValidTableHdl(h) ? static_cast<TBrowser*>(Browsers[h].get()) : nullptr;
}

// Scans handles from 1 to kMaxCursors and answers the lowest one whose slot is empty, or 0 when
// every slot is taken; callers turn 0 into VDB_OUT_OF_MEMORY. Slot 0 is never handed out, so 0 can
// mean no handle.
int8_t FreeSlot() {
  for (int h = 1; h <= kMaxCursors; ++h)
    if (Browsers[h] == nullptr) return static_cast<int8_t>(h);
  return 0;
}

}  // namespace

namespace calls {

// Builds a table cursor over the relation in the first free slot, with no column choice, and opens
// it before it enters the list. If Open throws, the unique_ptr frees the cursor and the slot stays
// empty. The answer is the new handle, which is positive.
int8_t VdbTableCreate(int8_t rltn) {
  if (!ValidRltnHdl(rltn)) return VDB_INVALID_RELATION_HANDLE;
  const int8_t h = FreeSlot();
  if (h == 0) return VDB_OUT_OF_MEMORY;
  auto b = std::make_unique<TBrowser>(h);
  b->TableNo = static_cast<FNr>(rltn);
  b->SetColumns("", "");
  b->Open();
  Browsers.Put(h, std::move(b));
  return h;
}

// Refused while host code holds the cursor's relation. When that relation was opened to be deleted
// on close and VdbRltnGetCountTables reports a single table on it, deleting the cursor also closes
// the relation and removes its file.
int16_t VdbTableDelete(int8_t table) {
  // A detached handle is deleted as any other: this is what its owner is
  // asked to do.
  TCursor* c = CursorInSlot(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  if (ValidRltnHdl(c->TableNo) && HostHoldsTable(c->TableNo)) return VDB_RECORD_LOCKED;
  // Records the cursor keeps pending are written first; one that cannot be
  // written keeps the cursor, so that its deletion can be asked again.
  if (!c->PendingAppends.empty() && ValidRltnHdl(c->TableNo)) {
    // A nonzero answer refuses the deletion only while records are still pending; if the list
    // emptied anyway, the deletion goes on. A running bulk call answers VDB_RECORD_LOCKED, and any
    // other failure answers VDB_COULD_NOT_WRITE_RECORD.
    const int16_t pending = ClrList(table);
    if (pending != 0 && !c->PendingAppends.empty())
      return pending == kErrBulkCallRuns ? VDB_RECORD_LOCKED : VDB_COULD_NOT_WRITE_RECORD;
  }
  FNr temp = 0;
  std::string name;
  // The relation number and its directory plus file name are taken before Close and Clear, because
  // both are still needed after the cursor is gone.
  if (ValidRltnHdl(c->TableNo) && TableAt(c->TableNo).DeleteOnClose &&
      VdbRltnGetCountTables(static_cast<int8_t>(c->TableNo)) == 1) {
    TVdbRelation& rel = TableAt(c->TableNo);
    temp = c->TableNo;
    name = rel.Directory + rel.FileName;
  }
  c->Close();
  Browsers.Clear(table);
  // temp stays 0 unless the relation is to be removed, so the ordinary deletion ends here.
  if (temp == 0) return VDB_OK;
  // The relation is closed before its file is deleted. A close failure is answered as it is, and
  // the file then stays.
  int16_t result = VdbRltnClose(static_cast<int8_t>(temp));
  if (result != 0) return result;
  // A temporary result table, which no other process knows.
  return DeletePrivateTable(name) ? VDB_OK : VDB_COULD_NOT_DELETE_RELATION;
}

int32_t VdbTableFirst(int8_t table) {
  TCursor* c = CursorInSlot(table);
  return c != nullptr ? c->First() : VDB_INVALID_TABLE_HANDLE;
}

int32_t VdbTableLast(int8_t table) {
  TCursor* c = CursorInSlot(table);
  return c != nullptr ? c->Last() : VDB_INVALID_TABLE_HANDLE;
}

// distance may be negative. The answer is whatever the cursor's MoveBy reports, so its meaning
// depends on the cursor kind.
int32_t VdbTableMoveBy(int8_t table, int32_t distance) {
  TCursor* c = CursorInSlot(table);
  return c != nullptr ? c->MoveBy(distance) : VDB_INVALID_TABLE_HANDLE;
}

int32_t VdbTableSetRecNo(int8_t table, int32_t recNo) {
  TCursor* c = CursorInSlot(table);
  return c != nullptr ? c->SetRecordNo(recNo) : VDB_INVALID_TABLE_HANDLE;
}

int32_t VdbTableGetRecNo(int8_t table) {
  TCursor* c = CursorInSlot(table);
  return c != nullptr ? c->GetRecordNo() : VDB_INVALID_TABLE_HANDLE;
}

int32_t VdbTableGetSequenceNo(int8_t table) {
  TCursor* c = AnyCursor(table);
  return c != nullptr ? c->GetSequenceNo() : VDB_INVALID_TABLE_HANDLE;
}

// Only a table cursor can be set by sequence number. Any other kind answers
// VDB_INVALID_TABLE_HANDLE, although VdbTableGetSequenceNo accepts it.
int32_t VdbTableSetSequenceNo(int8_t table, int32_t sequenceNo) {
  TBrowser* b = TableCursor(table);
  return b != nullptr ? b->SetSequenceNo(sequenceNo) : VDB_INVALID_TABLE_HANDLE;
}

int16_t VdbTableIsSequenced(int8_t table) {
  TCursor* c = AnyCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  return c->IsSequenced() ? 1 : 0;
}

int32_t VdbTableRecordCount(int8_t table) {
  TCursor* c = AnyCursor(table);
  return c != nullptr ? c->GetRowCount() : VDB_INVALID_TABLE_HANDLE;
}

// A negative count stored in the relation is answered as 1, so it is never passed on where
// negative results are error codes: -5 gives 1, 0 stays 0 and 12 stays 12.
int32_t VdbRltnRecordCount(int8_t rltn) {
  if (!ValidRltnHdl(rltn)) return VDB_INVALID_RELATION_HANDLE;
  const int32_t n = TableAt(rltn).RecordCount;
  return n < 0 ? 1 : n;
}

int16_t VdbTableGetNumFields(int8_t table) {
  TCursor* c = AnyCursor(table);
  return c != nullptr ? c->GetCountFields() : VDB_INVALID_TABLE_HANDLE;
}

int16_t VdbTableGetRecordSize(int8_t table) {
  TCursor* c = AnyCursor(table);
  return c != nullptr ? static_cast<int16_t>(c->GetRecordSize()) : VDB_INVALID_TABLE_HANDLE;
}

// The buffer must hold the whole record, GetRecordSize bytes. When a reread is pending and the
// cursor sits on a removed record, the call answers VDB_INVALID_RECORD and copies nothing.
int16_t VdbTableGetRecord(int8_t table, uint8_t* buffer, int32_t bufSize) {
  TCursor* c = AnyCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  if (buffer == nullptr || bufSize < c->GetRecordSize()) return VDB_INVALID_PARAMETER;
  if (c->ReReadPending && c->OnRemovedRecord()) return VDB_INVALID_RECORD;
  c->GetRecord(buffer);
  return VDB_OK;
}

// With rec null, the field comes from the cursor's current record, and only then is the
// removed-record check made. A caller's record is read as given. An assertion that fails inside
// the reader becomes VDB_UNSPECIFIED_ERROR; other exceptions pass on to the entrance.
int16_t VdbTableGetRecordField(int8_t table, const uint8_t* rec, int32_t fieldNo, int32_t kind,
                               void* data, int32_t dataSize, int32_t& isNull) {
  TCursor* c = CursorInSlot(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  if (data == nullptr || dataSize <= 0) return VDB_INVALID_PARAMETER;
  if (rec == nullptr && c->ReReadPending && c->OnRemovedRecord()) return VDB_INVALID_RECORD;
  // A kind the column has no form for (a record id or a link as text, a
  // text as a number) is refused by the field reader, on every cursor kind.
  try {
    if (rec == nullptr)
      return c->GetCurrentField(fieldNo, static_cast<int16_t>(kind), data, dataSize, isNull);
    return c->GetRecordField(rec, fieldNo, static_cast<int16_t>(kind), data, dataSize, isNull);
  } catch (const EAssertionFailed&) {
    return VDB_UNSPECIFIED_ERROR;
  }
}

int16_t VdbTableGetPlainFields(int8_t table, std::vector<TPlainField>& fields) {
  // fields is cleared first, so a bad handle leaves it empty. Element i describes field i + 1. A
  // cursor that is not a table cursor gets one default entry per column.
  fields.clear();
  TCursor* c = AnyCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  fields.resize(c->Columns.size());
  // Only a table cursor's record holds table columns where it copies them.
  if (auto* b = dynamic_cast<TBrowser*>(c))
    for (size_t i = 0; i < fields.size(); ++i) fields[i] = b->PlainField(static_cast<int32_t>(i + 1));
  return VDB_OK;
}

int16_t VdbTableGetStr(int8_t table, const char* columnName, char* buffer, int16_t bufLen) {
  // Table 0 stands for the handle that VdbSetPrimaryTable stored.
  if (table == 0) table = PrimaryTable;
  TCursor* c = AnyCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  if (c->ReReadPending && c->OnRemovedRecord()) {
    // The buffer is emptied so that a caller who reads it anyway finds no stale text.
    if (buffer != nullptr && bufLen >= 0) buffer[0] = '\0';
    return VDB_INVALID_RECORD;
  }
  const std::string name = ApiText(columnName);
  // A stored value that no text can show (a time of day past midnight in a
  // damaged record) is reported, not thrown.
  try {
    // A table cursor formats the field from its own record buffer. Other cursor kinds get nullptr
    // as the record.
    if (auto* b = dynamic_cast<TBrowser*>(c))
      return b->GetFieldAsString(b->RecBuf.data(), name, buffer, bufLen);
    return c->GetFieldAsString(nullptr, name, buffer, bufLen);
  } catch (const EDateTimeError&) {
    if (buffer != nullptr && bufLen >= 0) buffer[0] = '\0';
    return VDB_INVALID_RECORD;
  }
}

// The column is looked up by name in the cursor's relation, or else through a single column
// reference in an expression. Only float columns are read. The answer is 1 when CheckUnDef is on
// and the value is undefined, and 0 otherwise; value is written in both cases.
int16_t VdbTableGetReal(int8_t table, const char* columnName, double& value) {
  TBrowser* b = TableCursor(table);
  if (b == nullptr) return VDB_INVALID_TABLE_HANDLE;
  if (!ValidRltnHdl(b->TableNo)) return VDB_INVALID_RELATION_HANDLE;
  if (b->ReReadPending && b->OnRemovedRecord()) return VDB_INVALID_RECORD;
  const std::string name = ApiText(columnName, kColumnNameMax);
  FNr t = b->TableNo;
  uint16_t col = RecNr(t, name);
  const uint8_t* rec = b->RecBuf.data();
  // A name that is not found is compiled as an expression. Only one that compiles to exactly one
  // column reference is accepted: 4 bytes, the column token, the table number, then the column
  // number low byte first. For example, bytes kTokColumn, 3, 0x05, 0x01 name column 0x0105 = 261
  // of table 3.
  if (col == 0) {
    std::string code = ApiText(columnName);
    TableSet files = 0;
    if (TransForm(code, files) != 0 || code.size() != 4 ||
        static_cast<uint8_t>(code[0]) != kTokColumn)
      return VDB_INVALID_EXPRESSION;
    t = static_cast<uint8_t>(code[1]);
    col = static_cast<uint16_t>(static_cast<uint8_t>(code[2]) |
                                (static_cast<uint8_t>(code[3]) << 8));
    if (!ValidRltnHdl(t) || col < 1 || col > TableAt(t).Columns.size())
      return VDB_INVALID_EXPRESSION;
    // The column may belong to another relation. Its value then comes from that relation's own
    // record buffer after NewDat(t), not from the cursor's record.
    NewDat(t);
    rec = TableAt(t).RecordBuffer;
  }
  TVdbRelation& rel = TableAt(t);
  if (rel.Columns[col - 1].DataType != kColFloat) return VDB_INCORRECT_TYPE;
  // GetData writes the value's bytes into the zeroed temp buffer, and the first sizeof(double) of
  // them are taken as the value.
  uint8_t temp[kValueBufferSize] = {};
  GetData(col, rec, rel.Columns, temp, rel.Level);
  std::memcpy(&value, temp, sizeof value);
  return CheckUnDef && UnDef ? 1 : 0;
}

int16_t VdbTableGetFieldSpec(int8_t table, int16_t fieldNo, TFieldSpec& spec) {
  TCursor* c = AnyCursor(table);
  return c != nullptr ? c->GetFieldSpec(fieldNo, spec) : VDB_INVALID_TABLE_HANDLE;
}

int16_t VdbTableGetFieldNo(int8_t table, const char* columnName) {
  const std::string name = ApiText(columnName, kColumnNameMax);
  // A dotted name answers 0, as an unknown name does. Otherwise VRecNr turns the relation's column
  // number into the cursor's field number.
  if (name.find('.') != std::string::npos) return 0;
  TBrowser* b = TableCursor(table);
  if (b == nullptr) return VDB_INVALID_TABLE_HANDLE;
  if (!ValidRltnHdl(b->TableNo)) return VDB_INVALID_RELATION_HANDLE;
  const uint16_t col = RecNr(b->TableNo, name);
  return col == 0 ? 0 : static_cast<int16_t>(VRecNr(b->TableNo, col));
}

int16_t VdbTableGetDataType(int8_t table, int16_t fieldNo) {
  TCursor* c = AnyCursor(table);
  return c != nullptr ? c->GetDataType(fieldNo) : VDB_INVALID_TABLE_HANDLE;
}

int16_t VdbTableGetEnumValue(int8_t table, int16_t fieldNo, const char* text) {
  TCursor* c = AnyCursor(table);
  return c != nullptr ? c->GetEnumValue(fieldNo, ApiText(text)) : VDB_INVALID_TABLE_HANDLE;
}

// The auto number is read from the cursor's record buffer at the auto-increment column's offset,
// as 4 bytes decoded by DecodeInt32. Non-table cursors, relations without such a column, and
// buffers too short to hold those bytes all answer 0, not an error.
int32_t VdbTableGetAutoNo(int8_t table) {
  TCursor* c = AnyCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  auto* b = dynamic_cast<TBrowser*>(c);
  if (b == nullptr || !ValidRltnHdl(b->TableNo)) return 0;
  TVdbRelation& rel = TableAt(b->TableNo);
  if (!rel.HasAutoInc || rel.AutoIncColumn == 0) return 0;
  const uint32_t at = ColumnOffset(rel.Columns, rel.AutoIncColumn);
  if (at + 4 > b->RecBuf.size()) return 0;
  const uint8_t* p = b->RecBuf.data() + at;
  return DecodeInt32(p);
}

int16_t VdbTableGetRltnHdl(int8_t table) {
  TBrowser* b = TableCursor(table);
  return b != nullptr ? b->TableNo : VDB_INVALID_TABLE_HANDLE;
}

// bufLen and withExtension go straight to VdbRltnGetName, which also gives the answer.
int16_t VdbTableGetRltnName(int8_t table, char* buffer, uint16_t bufLen, bool withExtension) {
  TBrowser* b = TableCursor(table);
  if (b == nullptr) return VDB_INVALID_TABLE_HANDLE;
  return VdbRltnGetName(static_cast<int8_t>(b->TableNo), buffer, bufLen, withExtension);
}

int16_t VdbTableGetRltnVersion(int8_t table) {
  TCursor* c = AnyCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  return ValidRltnHdl(c->TableNo) ? TableAt(c->TableNo).Level : VDB_INVALID_RELATION_HANDLE;
}

int16_t VdbTableCanModify(int8_t table) {
  TCursor* c = AnyCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  return c->CanModify() ? 1 : 0;
}

// Reports the dirty flag once and clears it, so a second call answers 0 until the cursor is marked
// dirty again. While a lock message, a continuous read (OnMonitor) or NoDirtyCheck is on, the
// answer is 0 without looking. A cursor with an edit or append open keeps its flag.
int16_t VdbTableIsDirty(int8_t table) {
  if (OnLockMessage || OnMonitor || NoDirtyCheck) return 0;
  TCursor* c = AnyCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  if (c->Dirty && c->EditCount == 0 && c->AppendCount == 0) {
    c->Dirty = false;
    return 1;
  }
  return 0;
}

// The set is kept in the cursor. VdbTableStartContinousRead builds its read-lock set from it, and
// VdbTableStartReport replaces it until VdbTableEndReport.
int16_t VdbTableSetRelationSet(int8_t table, TableSet relationSet) {
  TBrowser* b = TableCursor(table);
  if (b == nullptr) return VDB_INVALID_TABLE_HANDLE;
  b->RelationSet = relationSet;
  return VDB_OK;
}

// Pushes the cursor's read state, read-locks the relation, formula and linked sets, and records
// the save-stack depth so that the matching end can check it pops its own state. Sets OnMonitor,
// which keeps VdbTableIsDirty at 0 until the end.
int16_t VdbTableStartContinousRead(int8_t table) {
  TBrowser* b = TableCursor(table);
  if (b == nullptr) return VDB_INVALID_TABLE_HANDLE;
  if (!ValidRltnHdl(b->TableNo)) return VDB_INVALID_RELATION_HANDLE;
  PushReadState(table);
  // Until the read locks are held, a raise gives the saved state back.
  ScopedExit unsave([table] { PopReadState(table); });
  ChangeFile(b->TableNo);
  // The lock set is kept, so the end releases exactly the files locked here, even if RelationSet
  // changes in between.
  b->ReadLockSet = b->RelationSet | b->FormulaSet | b->LinkedSet;
  WaitReadFiles(b->ReadLockSet);
  unsave.Dismiss();
  // The depth after the push marks this read's entry. Reads of one cursor can nest, each with its
  // own depth.
  b->ContinuousReads.push_back(StackDepth());
  OnMonitor = true;
  b->Dirty = false;
  return VDB_OK;
}

int16_t VdbTableEndContinousRead(int8_t table) {
  TBrowser* b = TableCursor(table);
  if (b == nullptr) return VDB_INVALID_TABLE_HANDLE;
  // Without its own state on top of the save stack (no continuous read
  // open, or another user's pushes left above it) nothing is popped.
  Check(!b->ContinuousReads.empty() && b->ContinuousReads.back() == StackDepth(),
        "VdbTableEndContinousRead: no continuous read of this cursor on top of the save stack");
  // Undone in reverse order of the start: the depth mark, the saved read state, then the read
  // locks.
  b->ContinuousReads.pop_back();
  PopReadState(table);
  EndReadFiles(b->ReadLockSet);
  OnMonitor = false;
  return VDB_OK;
}

// Answers VDB_OK whatever RestoreTable does; the handle is not checked here.
int16_t VdbTableRestore(int8_t table) {
  RestoreTable(table);
  return VDB_OK;
}

int16_t VdbTableAttach(int8_t table) {
  AttachTable(table);
  return VDB_OK;
}

// Makes the cursor's relation the current file and stores the handle that VdbTableGetStr uses for
// table 0.
int16_t VdbSetPrimaryTable(int8_t table) {
  TBrowser* b = TableCursor(table);
  if (b == nullptr) return VDB_INVALID_TABLE_HANDLE;
  if (!ValidRltnHdl(b->TableNo)) return VDB_INVALID_RELATION_HANDLE;
  ChangeFile(b->TableNo);
  PrimaryTable = table;
  return VDB_OK;
}

// Scrambles the text in place. The result is written back with a closing zero byte, so the buffer
// must hold the scrambled length plus one.
void VdbScrambleString(char* text) {
  if (text == nullptr) return;
  std::string s = ApiText(text);
  ScramblePassWord(s);
  std::memcpy(text, s.data(), s.size());
  text[s.size()] = '\0';
}

}  // namespace calls

}  // namespace vdb

namespace vdb {

namespace {

}  // namespace

namespace calls {

// Makes a new table cursor that shares the source's relation, record size, column count, linked
// set and saved formulas, with zeroed record and old-record buffers. It is not opened here, and
// the answer is VDB_OK, not the new handle.
int16_t VdbTableClone(int8_t table) {
  TBrowser* src = TableCursor(table);
  if (src == nullptr) return VDB_INVALID_TABLE_HANDLE;
  const int8_t h = FreeSlot();
  if (h == 0) return VDB_OUT_OF_MEMORY;
  auto b = std::make_unique<TBrowser>(h);
  b->TableNo = src->TableNo;
  b->RecSize = src->RecSize;
  b->ColumnCount = src->ColumnCount;
  b->RecBuf.assign(src->RecSize, 0);
  b->OldRecBuf.assign(src->RecSize, 0);
  b->LinkedSet = src->LinkedSet;
  b->SavedFormulas = src->SavedFormulas;
  Browsers.Put(h, std::move(b));
  return VDB_OK;
}

int16_t VdbTableGetPrevStr(int8_t table, const char* columnName, char* buffer, int16_t bufLen) {
  TBrowser* b = TableCursor(table);
  if (b == nullptr) return VDB_INVALID_TABLE_HANDLE;
  if (!ValidRltnHdl(b->TableNo)) return VDB_INVALID_RELATION_HANDLE;
  const std::string name = ApiText(columnName, kColumnNameMax);
  const uint16_t col = RecNr(b->TableNo, name);
  // An unknown column is refused before the swap, so RecBuf is exchanged only for a read that can
  // run. Link columns are read as link text, and all others as strings.
  if (col == 0) return VDB_UNKNOWN_COLUMN;
  // The record as it was before the edit stands in for the record.
  ScopedSwap<std::vector<uint8_t>> record(b->RecBuf, b->OldRecBuf);
  return TableAt(b->TableNo).Columns[col - 1].DataType == kColLink
             ? VdbTableGetLinkInfo(table, columnName, buffer, bufLen)
             : VdbTableGetStr(table, columnName, buffer, bufLen);
}

// The column name becomes the cursor's field number, or 0 when unknown. The link text is then read
// from the current record, since rec is passed as nullptr.
int16_t VdbTableGetLinkInfo(int8_t table, const char* columnName, char* buffer, int16_t bufLen) {
  TBrowser* b = TableCursor(table);
  if (b == nullptr) return VDB_INVALID_TABLE_HANDLE;
  if (!ValidRltnHdl(b->TableNo)) return VDB_INVALID_RELATION_HANDLE;
  const uint16_t col = RecNr(b->TableNo, ApiText(columnName, kColumnNameMax));
  const int16_t field = col == 0 ? 0 : static_cast<int16_t>(VRecNr(b->TableNo, col));
  return VdbTableGetLinkInfo2(table, nullptr, field, buffer, bufLen);
}

// Any cursor kind is accepted. With rec null the cursor's current record is used; otherwise the
// caller's record bytes are used.
int16_t VdbTableGetLinkInfo2(int8_t table, const uint8_t* rec, int16_t fieldNo, char* buffer,
                             int16_t bufLen) {
  TCursor* c = AnyCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  return c->GetLinkInfo(rec, fieldNo, buffer, bufLen);
}

// The relation's record buffer points at the cursor's record while IndString builds the id index's
// key text, and is set back afterwards. The text therefore describes the cursor's record, not the
// record the relation last read.
int16_t VdbTableGetIdInfo(int8_t table, char* buffer, int16_t bufLen) {
  TBrowser* b = TableCursor(table);
  if (b == nullptr) return VDB_INVALID_TABLE_HANDLE;
  if (!ValidRltnHdl(b->TableNo)) return VDB_INVALID_RELATION_HANDLE;
  TVdbRelation& rel = TableAt(b->TableNo);
  std::string text;
  {
    ScopedValue<uint8_t*> record(rel.RecordBuffer, b->RecBuf.data());
    IndString(b->TableNo, rel.IdIndex, text);
  }
  CopyToBuffer(text, buffer, bufLen);
  return VDB_OK;
}

// Looks keyText up in the relation's id index. Only when exactly one entry matches is that record
// read and its auto number answered. No match, a duplicate key or a failed read answers 0. A
// relation without an auto number or a usable id index answers VDB_NO_RECORD_ID.
int32_t VdbRltnGetAutoNo(int8_t rltn, const char* keyText) {
  if (!ValidRltnHdl(rltn)) return VDB_INVALID_RELATION_HANDLE;
  const FNr t = static_cast<FNr>(rltn);
  TVdbRelation& rel = TableAt(t);
  const uint8_t idx = rel.IdIndex;
  if (!rel.HasAutoInc || idx == 0 || !CheckIndexOpen(t, idx, false) || rel.Indexes[idx] == nullptr)
    return VDB_NO_RECORD_ID;
  const std::string text = ApiText(keyText);
  // The read lock and the saved file state are held through the index walk and the read, and are
  // given back on every return.
  ScopedReadLock lock(t);
  ScopedFile state(t);
  int32_t result = 0;
  const uint8_t* def = rel.Indexes[idx]->Def();
  Index sought;
  StringToIndex(t, idx, text, 0, sought);
  // sought keeps the wanted key while key is moved by MoveInIndex, so the two can be compared
  // after each move.
  Index key = sought;
  if (MoveInIndex(t, idx, TIndexMove::Find, key).Result == 0 &&
      Gleicher_Index(key, sought, def, rel.StringCompare)) {
    const int32_t recNo = key.RecNo;
    // If the next entry also matches, the key names two records and no auto number is answered.
    const bool twice = MoveInIndex(t, idx, TIndexMove::Next, key).Result == 0 &&
                       Gleicher_Index(key, sought, def, rel.StringCompare);
    if (!twice) {
      rel.AccessMode = NummerZgr;
      if (ReadRec(t, recNo) == 0) result = AutoNr(t);
    }
  }
  return result;
}

// FindRecordId turns the auto number into a record number. A number above 0 is answered, else
// VDB_RECORD_DOESNT_EXIST. The cursor's position is not set here.
int32_t VdbTableGotoAutoNo(int8_t table, int32_t autoNo) {
  TBrowser* b = TableCursor(table);
  if (b == nullptr) return VDB_INVALID_TABLE_HANDLE;
  if (!ValidRltnHdl(b->TableNo)) return VDB_INVALID_RELATION_HANDLE;
  const FNr t = b->TableNo;
  const TVdbRelation& rel = *OpenTable(t);  // checked above
  if (!rel.HasAutoInc || !CheckIndexOpen(t, 0, false)) return VDB_NO_RECORD_ID;
  ScopedReadLock lock(t);
  if (int32_t recNo = 0; FindRecordId(t, autoNo, recNo) && recNo > 0) {
    // The caller's next step is mostly to read the record found.
    CachePrefetch(t, recNo);
    return recNo;
  }
  return VDB_RECORD_DOESNT_EXIST;
}

// Saves the cursor's relation and formula sets, replaces them by relationSet with no formulas for
// the report's reads, and reads the related records through LiesSek. VdbTableEndReport puts the
// saved sets back and restores access 0. The two calls must pair, since a second start overwrites
// the saved sets.
int16_t VdbTableStartReport(int8_t table, TableSet relationSet) {
  TBrowser* b = TableCursor(table);
  if (b == nullptr) return VDB_INVALID_TABLE_HANDLE;
  if (!ValidRltnHdl(b->TableNo)) return VDB_INVALID_RELATION_HANDLE;
  SaveAccess(0);
  b->SavedRelationSet = b->RelationSet;
  b->SavedFormulaSet = b->FormulaSet;
  b->RelationSet = relationSet;
  b->FormulaSet = 0;
  b->SetToRelations(false);
  LiesSek(b->TableNo, relationSet, false);
  return VDB_OK;
}

int16_t VdbTableEndReport(int8_t table) {
  TBrowser* b = TableCursor(table);
  if (b == nullptr) return VDB_INVALID_TABLE_HANDLE;
  b->RelationSet = b->SavedRelationSet;
  b->FormulaSet = b->SavedFormulaSet;
  b->SavedRelationSet = 0;
  b->SavedFormulaSet = 0;
  RestoreAccess(0);
  return VDB_OK;
}

// links is a list of link texts, each ended by a zero byte, and an empty text ends the list. With
// no files open, nothing is built. The first link that sets LinkError stops the loop and answers
// VDB_INVALID_EQUATE_JOIN.
int16_t VdbBuildRelations(const char* links) {
  if (FilesOffen == 0) return VDB_OK;
  CheckFiles(1);
  FNr first = 1;
  while (first <= FilesOffen && OpenTable(first) == nullptr) ++first;
  SetPrimFile(first);
  LinkError = 0;
  const char* p = links;
  while (p != nullptr && *p != '\0') {
    SetStatLink(ApiText(p), false);
    if (LinkError != 0) break;
    p += std::strlen(p) + 1;
  }
  if (LinkError != 0) return VDB_INVALID_EQUATE_JOIN;
  CheckLinkFiles();
  MarkVirtualFiles();
  return VDB_OK;
}

// Undoes the building: virtual files are released, file marks cleared, static links cleared only
// while tables are open, and checks removed. VdbStmtPrepare calls this before opening a
// statement's tables and builds again afterwards.
int16_t VdbUnBuildRelations() {
  ReleaseVirtualFiles();
  ClearFiles(false);
  if (FilesOffen > 0) ClearStatLinks();
  UncheckFiles(1);
  return VDB_OK;
}

// The table handle is only checked. The answer is 1 when NextRec finds another record of linked
// table tableNo, and 0 otherwise or for a handle that is not a table cursor.
int16_t VdbTableReadNextLinked(int8_t table, uint16_t tableNo) {
  if (TableCursor(table) == nullptr) return 0;
  return NextRec(h_FNr(static_cast<FNr>(tableNo))) ? 1 : 0;
}

// Makes a detail cursor over the link column's table, limited to the index keys that begin with
// the master record's auto number. Both bounds carry that number in their first four key bytes.
// The upper bound also has 2147483647 in the next four bytes and as its record number, so every
// entry for that number falls between them.
int8_t VdbTableCreateRelTable(int8_t table, const uint8_t* rec, const char* columnName) {
  TCursor* c = AnyCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  auto* b = dynamic_cast<TBrowser*>(c);
  // A cursor that is not a table cursor answers 0, no handle.
  if (b == nullptr) return 0;
  if (!ValidRltnHdl(b->TableNo)) return VDB_INVALID_RELATION_HANDLE;
  TVdbRelation& rel = TableAt(b->TableNo);
  if (!rel.HasAutoInc || rel.AutoIncColumn == 0) return VDB_NO_RECORD_ID;
  const uint16_t col = RecNr(b->TableNo, ApiText(columnName, kColumnNameMax));
  if (col == 0) return VDB_UNKNOWN_COLUMN;
  const TColumnDefinition& def = rel.Columns[col - 1];
  const uint32_t at = ColumnOffset(rel.Columns, rel.AutoIncColumn);
  const uint8_t* from = rec != nullptr ? rec : b->RecBuf.data();
  // Only the cursor's own buffer is checked for the four bytes at the column offset; a record the
  // caller passes is read as given.
  if (rec == nullptr && at + 4 > b->RecBuf.size()) return VDB_INVALID_RECORD;
  const int32_t autoNo = DecodeInt32(from + at);
  const int8_t h = VdbTableCreate(static_cast<int8_t>(def.LinkTable));
  if (h < 1) return h;
  TBrowser& d = *static_cast<TBrowser*>(Browsers[h].get());
  d.IsDetail = true;
  d.MasterHandle = table;
  d.LowerBound = std::make_unique<Index>();
  d.LowerBound->RecNo = 0;
  EncodeInt32(d.LowerBound->Key.data(), autoNo);
  d.UpperBound = std::make_unique<Index>();
  d.UpperBound->RecNo = 2147483647;
  EncodeInt32(d.UpperBound->Key.data(), autoNo);
  EncodeInt32(d.UpperBound->Key.data() + 4, 2147483647);
  d.AccessMode = 2;
  d.IndexNo = static_cast<int8_t>(def.LinkIndex);
  // The new cursor is placed on its first record before its handle is answered.
  VdbTableFirst(h);
  return h;
}

// These answer 0 without looking at their arguments.
int16_t VdbTableCalcFileSet(int8_t, int16_t, TFieldSpecCallback, void*) { return 0; }
int16_t VdbTableGetMaxStrLen(int8_t, uint16_t) { return 0; }
int16_t VdbTableIsInvalidStr(int8_t, char*, const char*) { return 0; }

}  // namespace calls

}  // namespace vdb

namespace vdb {

namespace calls {

// Makes the master's relation primary through link, creates a cursor on rltn and links it to the
// master. The previous primary relation is reset when it differed, and the access saved at the
// start is restored on every return.
int8_t VdbTableCreateLinkedTable(int8_t table, int8_t rltn, const char* linkSpec,
                                 const char* indexSpec) {
  TBrowser* m = TableCursor(table);
  if (m == nullptr) return VDB_INVALID_TABLE_HANDLE;
  if (!ValidRltnHdl(rltn)) return VDB_INVALID_RELATION_HANDLE;
  if (!ValidRltnHdl(m->TableNo)) return VDB_INVALID_RELATION_HANDLE;
  const std::string link = ApiText(linkSpec);
  SaveAccess(0);
  const int8_t previous = ChangePrimaryRltn(m->TableNo, link);
  // 0 means the link could not be set; the access is restored before answering.
  if (previous == 0) {
    RestoreAccess(0);
    return VDB_INVALID_EQUATE_JOIN;
  }
  const int8_t h = VdbTableCreate(rltn);
  if (h > 0)
    static_cast<TBrowser*>(Browsers[h].get())->LinkTo(table, link, ApiText(indexSpec));
  // If the master's relation was already primary, nothing needs resetting.
  if (previous != static_cast<int8_t>(m->TableNo)) ResetPrimaryRltn(static_cast<FNr>(previous));
  RestoreAccess(0);
  return h;
}

}  // namespace calls

// ---------------------------------------------------------------------------
// Entrances.

namespace {

// A cursor made by a call that then answers a failure.
void DeleteMadeCursor(int8_t table) { (void)calls::VdbTableDelete(table); }

}  // namespace

// Calls that make a cursor go through EnteredMaking with DeleteMadeCursor; the others use Entered.
int8_t VdbTableCreate(int8_t rltn) {
  return EnteredMaking(calls::VdbTableCreate, DeleteMadeCursor, rltn);
}
int16_t VdbTableDelete(int8_t table) { return Entered(calls::VdbTableDelete, table); }
int32_t VdbTableFirst(int8_t table) { return Entered(calls::VdbTableFirst, table); }
int32_t VdbTableLast(int8_t table) { return Entered(calls::VdbTableLast, table); }
int32_t VdbTableMoveBy(int8_t table, int32_t distance) {
  return Entered(calls::VdbTableMoveBy, table, distance);
}
int32_t VdbTableSetRecNo(int8_t table, int32_t recNo) {
  return Entered(calls::VdbTableSetRecNo, table, recNo);
}
int32_t VdbTableGetRecNo(int8_t table) { return Entered(calls::VdbTableGetRecNo, table); }
int32_t VdbTableGetSequenceNo(int8_t table) { return Entered(calls::VdbTableGetSequenceNo, table); }
int32_t VdbTableSetSequenceNo(int8_t table, int32_t sequenceNo) {
  return Entered(calls::VdbTableSetSequenceNo, table, sequenceNo);
}
int16_t VdbTableIsSequenced(int8_t table) { return Entered(calls::VdbTableIsSequenced, table); }
int32_t VdbTableRecordCount(int8_t table) { return Entered(calls::VdbTableRecordCount, table); }
int32_t VdbRltnRecordCount(int8_t rltn) { return Entered(calls::VdbRltnRecordCount, rltn); }
int16_t VdbTableGetNumFields(int8_t table) { return Entered(calls::VdbTableGetNumFields, table); }
int16_t VdbTableGetRecordSize(int8_t table) { return Entered(calls::VdbTableGetRecordSize, table); }
int16_t VdbTableGetRecord(int8_t table, uint8_t* buffer, int32_t bufSize) {
  return Entered(calls::VdbTableGetRecord, table, buffer, bufSize);
}
int16_t VdbTableGetRecordField(int8_t table, const uint8_t* rec, int32_t fieldNo, int32_t kind,
                               void* data, int32_t dataSize, int32_t& isNull) {
  return Entered(calls::VdbTableGetRecordField, table, rec, fieldNo, kind, data, dataSize, isNull);
}
int16_t VdbTableGetPlainFields(int8_t table, std::vector<TPlainField>& fields) {
  return Entered(calls::VdbTableGetPlainFields, table, fields);
}
int16_t VdbTableGetStr(int8_t table, const char* columnName, char* buffer, int16_t bufLen) {
  return Entered(calls::VdbTableGetStr, table, columnName, buffer, bufLen);
}
int16_t VdbTableGetReal(int8_t table, const char* columnName, double& value) {
  return Entered(calls::VdbTableGetReal, table, columnName, value);
}
int16_t VdbTableGetFieldSpec(int8_t table, int16_t fieldNo, TFieldSpec& spec) {
  return Entered(calls::VdbTableGetFieldSpec, table, fieldNo, spec);
}
int16_t VdbTableGetFieldNo(int8_t table, const char* columnName) {
  return Entered(calls::VdbTableGetFieldNo, table, columnName);
}
int16_t VdbTableGetDataType(int8_t table, int16_t fieldNo) {
  return Entered(calls::VdbTableGetDataType, table, fieldNo);
}
int16_t VdbTableGetEnumValue(int8_t table, int16_t fieldNo, const char* text) {
  return Entered(calls::VdbTableGetEnumValue, table, fieldNo, text);
}
int32_t VdbTableGetAutoNo(int8_t table) { return Entered(calls::VdbTableGetAutoNo, table); }
int16_t VdbTableGetRltnHdl(int8_t table) { return Entered(calls::VdbTableGetRltnHdl, table); }
int16_t VdbTableGetRltnName(int8_t table, char* buffer, uint16_t bufLen, bool withExtension) {
  return Entered(calls::VdbTableGetRltnName, table, buffer, bufLen, withExtension);
}
int16_t VdbTableGetRltnVersion(int8_t table) {
  return Entered(calls::VdbTableGetRltnVersion, table);
}
int16_t VdbTableCanModify(int8_t table) { return Entered(calls::VdbTableCanModify, table); }
int16_t VdbTableIsDirty(int8_t table) { return Entered(calls::VdbTableIsDirty, table); }
int16_t VdbTableSetRelationSet(int8_t table, TableSet relationSet) {
  return Entered(calls::VdbTableSetRelationSet, table, relationSet);
}
int16_t VdbTableStartContinousRead(int8_t table) {
  return Entered(calls::VdbTableStartContinousRead, table);
}
int16_t VdbTableEndContinousRead(int8_t table) {
  return Entered(calls::VdbTableEndContinousRead, table);
}
int16_t VdbTableRestore(int8_t table) { return Entered(calls::VdbTableRestore, table); }
int16_t VdbTableAttach(int8_t table) { return Entered(calls::VdbTableAttach, table); }
int16_t VdbSetPrimaryTable(int8_t table) { return Entered(calls::VdbSetPrimaryTable, table); }
// A void call passes through Entered as a returned void expression.
void VdbScrambleString(char* text) { return Entered(calls::VdbScrambleString, text); }
int16_t VdbTableClone(int8_t table) { return Entered(calls::VdbTableClone, table); }
int16_t VdbTableGetPrevStr(int8_t table, const char* columnName, char* buffer, int16_t bufLen) {
  return Entered(calls::VdbTableGetPrevStr, table, columnName, buffer, bufLen);
}
int16_t VdbTableGetLinkInfo(int8_t table, const char* columnName, char* buffer, int16_t bufLen) {
  return Entered(calls::VdbTableGetLinkInfo, table, columnName, buffer, bufLen);
}
int16_t VdbTableGetLinkInfo2(int8_t table, const uint8_t* rec, int16_t fieldNo, char* buffer,
                             int16_t bufLen) {
  return Entered(calls::VdbTableGetLinkInfo2, table, rec, fieldNo, buffer, bufLen);
}
int16_t VdbTableGetIdInfo(int8_t table, char* buffer, int16_t bufLen) {
  return Entered(calls::VdbTableGetIdInfo, table, buffer, bufLen);
}
int32_t VdbRltnGetAutoNo(int8_t rltn, const char* keyText) {
  return Entered(calls::VdbRltnGetAutoNo, rltn, keyText);
}
int32_t VdbTableGotoAutoNo(int8_t table, int32_t autoNo) {
  return Entered(calls::VdbTableGotoAutoNo, table, autoNo);
}
int16_t VdbTableStartReport(int8_t table, TableSet relationSet) {
  return Entered(calls::VdbTableStartReport, table, relationSet);
}
int16_t VdbTableEndReport(int8_t table) { return Entered(calls::VdbTableEndReport, table); }
int16_t VdbBuildRelations(const char* links) { return Entered(calls::VdbBuildRelations, links); }
int16_t VdbUnBuildRelations() { return Entered(calls::VdbUnBuildRelations); }
int16_t VdbTableReadNextLinked(int8_t table, uint16_t tableNo) {
  return Entered(calls::VdbTableReadNextLinked, table, tableNo);
}
int8_t VdbTableCreateRelTable(int8_t table, const uint8_t* rec, const char* columnName) {
  // Makes a cursor, so like VdbTableCreate it goes through EnteredMaking.
  return EnteredMaking(calls::VdbTableCreateRelTable, DeleteMadeCursor, table, rec, columnName);
}
int16_t VdbTableCalcFileSet(int8_t p1, int16_t p2, TFieldSpecCallback p3, void* p4) {
  return Entered(calls::VdbTableCalcFileSet, p1, p2, p3, p4);
}
int16_t VdbTableGetMaxStrLen(int8_t p1, uint16_t p2) {
  return Entered(calls::VdbTableGetMaxStrLen, p1, p2);
}
int16_t VdbTableIsInvalidStr(int8_t p1, char* p2, const char* p3) {
  return Entered(calls::VdbTableIsInvalidStr, p1, p2, p3);
}
// Makes a cursor on rltn, so it also goes through EnteredMaking with DeleteMadeCursor.
int8_t VdbTableCreateLinkedTable(int8_t table, int8_t rltn, const char* linkSpec,
                                 const char* indexSpec) {
  return EnteredMaking(calls::VdbTableCreateLinkedTable, DeleteMadeCursor, table, rltn, linkSpec,
                       indexSpec);
}

}  // namespace vdb
