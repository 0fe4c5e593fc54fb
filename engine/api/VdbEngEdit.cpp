// The engine API's editing routines on table handles: appending, editing
// and posting, column writes, deleting one record or every marked record,
// emptying a table, table locks, column formulas and the bulk replacement
// of column values by an assignment list.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/api/VdbEngEntrance.h"
#include "engine/api/VdbEngHooks.h"
#include "engine/api/VdbEngInternal.h"
#include "engine/language/Append.h"
#include "engine/language/HostFunctions.h"
#include "engine/language/Vdb02.h"
#include "engine/language/Vdb02Conditions.h"
#include "engine/language/Vdb02Tables.h"
#include "engine/language/VdbUtils.h"
#include "engine/query/VdbBrowser.h"
#include "engine/query/VdbCursor.h"
#include "engine/query/VdbDetachedCursor.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/Coding.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/NetWareJournal.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

namespace {

// A text for the engine longer than a short string: refused, never cut (a
// cut condition can select more records than asked).
bool TooLong(const char* text) {
  return text != nullptr && strnlen(text, kShortStringMax + 1) > kShortStringMax;
}

TableSet Only(FNr t) {
  TableSet s = 0;
  Include(s, static_cast<int8_t>(t));
  return s;
}

// Makes table t current for the scope and gives the previous current table
// back at its end.
class CurrentTable {
 public:
  explicit CurrentTable(FNr t) : saved_(FileNo) {
    if (FileNo != t) ChangeFile(t);
  }
  ~CurrentTable() {
    if (FileNo == saved_) return;
    if (saved_ != 0 && ValidRltnHdl(saved_))
      ChangeFile(saved_);
    else
      FileNo = saved_;
  }
  CurrentTable(const CurrentTable&) = delete;
  CurrentTable& operator=(const CurrentTable&) = delete;

 private:
  FNr saved_;
};

// Calls the caller's progress routine; a missing one never stops.
bool StopAsked(TVdbProgress progress, int32_t done, int32_t total) {
  return CallProgress(progress, done, total) == 1;
}

// Compiles an assignment list for table t and checks it without writing:
// 0, or the engine error (87 when it names another table than t).
int16_t CheckAssignments(FNr t, int16_t hint, std::string& code, TableSet& files) {
  CurrentTable current(t);
  int16_t err = TransForm(code, files);
  if (err == 0 && files != Only(t)) err = 87;
  if (err == 0) Replace(code, true, false, files, hint, err);
  return err;
}

// Sends Update to every cursor (after a bulk deletion).
void UpdateAllCursors() {
  for (int h = 1; h <= kMaxCursors; ++h)
    if (Browsers[h] != nullptr) Browsers[h]->Update();
}

}  // namespace

TBrowser* EditCursor(int8_t h) {
  if (!ValidTableHdl(h)) return nullptr;
  auto* b = static_cast<TBrowser*>(Browsers[h].get());
  return ValidRltnHdl(b->TableNo) ? b : nullptr;
}

int16_t EditCursorError(int8_t h) {
  if (ValidTableHdl(h)) return VDB_INVALID_RELATION_HANDLE;
  const TCursor* c = CursorInSlot(h);
  return c != nullptr && c->IsDetached() ? static_cast<const TDetachedCursor*>(c)->Code()
                                         : VDB_INVALID_TABLE_HANDLE;
}

// ---------------------------------------------------------------------------
// Appending.

namespace calls {

int16_t VdbTableAppend(int8_t table) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return EditCursorError(table);
  if (b->IsDetail && b->MasterHandle != 0) return VdbTableAppendLinked(table, b->MasterHandle);
  return b->Append();
}

int16_t VdbTableAppendDuplicate(int8_t table) {
  TBrowser* b = EditCursor(table);
  return b != nullptr ? b->AppendDuplicate() : EditCursorError(table);
}

int16_t VdbTableAppendWithIDInfo(int8_t table, const char* idInfo) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return EditCursorError(table);
  if (TooLong(idInfo)) return VDB_INVALID_EXPRESSION;
  return b->AppendWithIdInfo(ApiText(idInfo));
}

int16_t VdbTableAppendLinked(int8_t table, int8_t master) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return EditCursorError(table);
  if (!ValidCursorHdl(master)) return VDB_INVALID_TABLE_HANDLE;
  return b->AppendLinked(master);
}

int16_t VdbTableAppendConfirm(int8_t table) {
  TBrowser* b = EditCursor(table);
  return b != nullptr ? b->AppendConfirm() : EditCursorError(table);
}

int16_t VdbTableAppendCancel(int8_t table) {
  TBrowser* b = EditCursor(table);
  return b != nullptr ? b->AppendCancel() : EditCursorError(table);
}

// ---------------------------------------------------------------------------
// Editing.

int16_t VdbTableEdit(int8_t table) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return EditCursorError(table);
  if (DoCheckLocalEdit(table, static_cast<int8_t>(b->TableNo), b->GetPhysicalRecordNo())) {
    SetLastError(105, TableAt(b->TableNo).FileName);
    return VDB_RECORD_LOCKED;
  }
  return b->Edit();
}

int16_t VdbTableEditConfirm(int8_t table) {
  TBrowser* b = EditCursor(table);
  return b != nullptr ? b->EditConfirm() : EditCursorError(table);
}

int16_t VdbTableEditCancel(int8_t table) {
  TBrowser* b = EditCursor(table);
  return b != nullptr ? b->EditCancel() : EditCursorError(table);
}

int16_t VdbTableStartCommit(int8_t table) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return EditCursorError(table);
  if (b->EditCount <= 0 || b->WriteLocked) return VDB_OK;
  if (TryPostLock(b->TableNo)) {
    b->WriteLocked = true;
    return VDB_OK;
  }
  if (!b->CountedAsWaiter) {
    IncWaiters(b->TableNo);
    b->CountedAsWaiter = true;
  }
  return VDB_RECORD_LOCKED;
}

// ---------------------------------------------------------------------------
// Column writes.

int16_t VdbTableSetStr(int8_t table, const char* columnName, const char* value) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return EditCursorError(table);
  return b->SetFieldAsString(b->RecBuf.data(), ApiText(columnName), ApiText(value));
}

int16_t VdbTableSetRecord(int8_t table, const uint8_t* buffer, int32_t bufSize) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return EditCursorError(table);
  if (buffer == nullptr || bufSize < b->GetRecordSize()) return VDB_INVALID_PARAMETER;
  b->SetRecord(buffer);
  return VDB_OK;
}

int16_t VdbTableSetRecordField(int8_t table, uint8_t* rec, int32_t fieldNo, int32_t kind,
                               const void* data, bool isNull) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return EditCursorError(table);
  return b->SetRecordField(rec, fieldNo, static_cast<int16_t>(kind), data, isNull);
}

int16_t VdbTableInitRecord(int8_t table, uint8_t* buffer, int32_t bufSize) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return EditCursorError(table);
  if (buffer == nullptr || bufSize < b->GetRecordSize()) return VDB_INVALID_PARAMETER;
  // InitRecord builds the empty record in the cursor's own buffer: the
  // record being edited or appended waits in the spare one meanwhile.
  b->SpareRecBuf.resize(b->RecBuf.size());
  ScopedSwap<std::vector<uint8_t>> kept(b->RecBuf, b->SpareRecBuf);
  b->InitRecord(buffer);
  return VDB_OK;
}

int16_t VdbTableSetAutoNo(int8_t table, int32_t value) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return VDB_OK;
  TVdbRelation& rel = TableAt(b->TableNo);
  if (!rel.HasAutoInc || rel.AutoIncColumn == 0) return VDB_OK;
  const uint32_t at = ColumnOffset(rel.Columns, rel.AutoIncColumn);
  if (at + 4 <= b->RecBuf.size()) EncodeInt32(b->RecBuf.data() + at, value);
  return VDB_OK;
}

int16_t VdbTableSetFormula(int8_t table, const char* columnName, const char* formula, bool flag) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return EditCursorError(table);
  const FNr t = b->TableNo;
  TVdbRelation& rel = TableAt(t);
  const uint16_t col = RecNr(t, ApiText(columnName, kColumnNameMax));
  if (col == 0) return VDB_UNKNOWN_COLUMN;
  TColumnDefinition& def = rel.Columns[col - 1];
  if (def.Width == 0) return VDB_INCORRECT_TYPE;
  if (TooLong(formula)) return VDB_INVALID_EXPRESSION;
  const std::string text = ApiText(formula);
  auto entry = std::find_if(rel.FormulaList.begin(), rel.FormulaList.end(),
                            [col](const ForRec& f) { return f.ColNo == col; });
  const bool has = entry != rel.FormulaList.end();
  if (text.empty() && !has) return VDB_OK;
  if (flag)
    def.ColumnFlags |= 4;
  else
    def.ColumnFlags &= static_cast<uint8_t>(~4);
  if (!text.empty()) {
    CurrentTable current(t);
    // A formula is stored with the table: it calls no host function.
    const HostFunctionsBarred stored;
    std::string code = text;
    TableSet files = 0;
    if (TransForm(code, files) != 0) return static_cast<int16_t>(-ErrorPos);
    NewDat(t);
    uint8_t res[kValueBufferSize] = {};
    uint16_t type = 0, dep = 0, pos = 1;
    const int16_t err = Berechne(code, pos, kModeFull, res, type, dep);
    if (err != 0 && err != -1) return static_cast<int16_t>(err > 0 ? -err : err);
    b->FormulaSet |= files;
  }
  if (!has) {
    ForRec f;
    f.ColNo = col;
    f.Text = text;
    rel.FormulaList.push_back(std::move(f));
    def.ColumnFlags |= 1;
  } else if (!text.empty()) {
    entry->Text = text;
    entry->Code.clear();
  } else {
    rel.FormulaList.erase(entry);
    def.ColumnFlags &= static_cast<uint8_t>(~1);
  }
  return VDB_OK;
}

// ---------------------------------------------------------------------------
// Deleting.

int16_t VdbTableDeleteRecord(int8_t table) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return EditCursorError(table);
  const FNr t = b->TableNo;
  const int32_t recNo = b->GetPhysicalRecordNo();
  const int32_t lastRec = OpenTable(t)->RecordCount;  // EditCursor checked the table
  if (recNo == 0) return VDB_INVALID_RECORD;
  // With the cursor alone no other one can edit the record, follow the
  // deletion or be marked dirty (the record layer opens no cursor).
  const bool others = OtherCursorsOpen(table);
  if (others && DoCheckLocalEdit(table, static_cast<int8_t>(t), recNo)) return VDB_RECORD_LOCKED;
  // A deletion answered as failed leaves the cursor on its record.
  KeepCursorOnFailure(*b, false);
  const int16_t result = b->DeleteRecord();
  if (result < 0) return result;
  if (others) {
    CursorsRecordDeleted(static_cast<int8_t>(t), recNo, lastRec);
    DoSetDirtyBrowsers(static_cast<int8_t>(t), table);
  } else {
    b->OwnRecordDeleted(recNo, lastRec);
  }
  return result;
}

int16_t VdbTableDeleteMarkedRecs(int8_t table, TVdbProgress progress, bool useTransaction) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return EditCursorError(table);
  const FNr t = b->TableNo;
  TVdbRelation& rel = TableAt(t);
  if (rel.RecordCount < 0) return VDB_INVALID_CONTEXT;
  if (!CheckWrite(t)) return VDB_RECORD_LOCKED;
  // A run answered as failed (rolled back) leaves every cursor's marks and
  // position as they were.
  KeepTableCursorsOnFailure(t);
  bool stopped = false;
  int16_t err = 0;
  {
    HeldWriteLock held(t);
    // The run is one journaled unit: a process killed inside it leaves
    // every record, and a failed deletion rolls the whole run back, as does
    // an exception that leaves the call (a progress routine's). A stop
    // keeps the deletions made unless the transaction was asked for.
    BulkCall call(t, TBulkUnit::kJournaled);
    if (const int16_t e = call.StartError(); e != 0) {
      // Host code inside another bulk call on the table: as a busy lock.
      if (e == kErrBulkCallRuns) return VDB_RECORD_LOCKED;
      SetLastError(3, rel.FileName);
      return static_cast<int16_t>(-3);
    }
    ScopedValue<bool> monitor(OnMonitor, true);
    ScopedFile state(t);
    // On every way out the run ends (an exception rolls it back) before
    // the cursors learn the table as it is then.
    ScopedExit refresh([&call, t] {
      call.End();
      UpdateAllCursors();
      DoSetDirtyBrowsers(static_cast<int8_t>(t), 0);
    });
    const int32_t total = b->Marks.Count();
    const int32_t step = std::max<int32_t>(1, total / 100);
    StopAsked(progress, 0, total);
    rel.AccessMode = NummerZgr;
    int32_t count = 0;
    int32_t recNo = 0;
    while (err == 0 && b->Marks.First(recNo)) {
      ++count;
      if (count % step == 0 && StopAsked(progress, count, total)) {
        stopped = true;
        break;
      }
      const int32_t before = rel.RecordCount;
      if (recNo < 1 || recNo > before) {
        // A mark of a record that is gone already.
        b->Marks.Remove(recNo);
        continue;
      }
      rel.CurrentRecord = recNo;
      err = DelRec(t, false, false, table);
      // Every cursor drops the mark and renumbers the moved record's.
      if (err == 0) CursorsRecordDeleted(static_cast<int8_t>(t), recNo, before);
    }
    // The count, then what the unit held back, is written: a write that
    // fails rolls the run back as well, and the call fails with the write
    // error naming the table.
    if (err == 0 &&
        (FlushFile(t, true) != 0 || (!(stopped && useTransaction) && call.End() != 0))) {
      err = 2;
      SetLastError(3, rel.FileName);
    }
    if (err != 0 || (stopped && useTransaction)) call.Fail();
  }
  DoSetDirtyBrowsers(static_cast<int8_t>(t), table);
  return static_cast<int16_t>(-err);
}

int16_t VdbTableEmpty(int8_t table) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return EditCursorError(table);
  if (!b->CanModify()) return VDB_RELATION_READ_ONLY;
  Missed.clear();
  const int16_t err = ClearDat(static_cast<int8_t>(b->TableNo), true);
  // Host code is kept from the table: as a busy lock.
  if (err == kErrBulkCallRuns) return VDB_RECORD_LOCKED;
  if (err > 0) {
    SetLastError(static_cast<uint16_t>(err), Missed);
    return VDB_ENGINE_ERROR;
  }
  return VDB_OK;
}

// ---------------------------------------------------------------------------
// Table locks.

int16_t VdbTableLock(int8_t table, int16_t lockKind, int16_t wait) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return EditCursorError(table);
  const FNr t = b->TableNo;
  NetError = 0;
  bool granted = true;
  if (lockKind == 1) {
    if (wait != 0)
      WaitRead(t);
    else
      granted = CheckRead(t);
  } else {
    if (wait != 0)
      WaitWrite(t);
    else
      granted = CheckWrite(t);
  }
  return !granted || NetError != 0 ? VDB_RELATION_ALREADY_LOCKED : VDB_OK;
}

int16_t VdbTableUnlock(int8_t table, int16_t lockKind) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return EditCursorError(table);
  if (lockKind == 1)
    EndRead(b->TableNo);
  else
    EndWrite(b->TableNo);
  return VDB_OK;
}

// ---------------------------------------------------------------------------
// Replacing values.

int16_t VdbTableCheckReplacement(int8_t table, const char* replacement) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return EditCursorError(table);
  if (TooLong(replacement)) return VDB_INVALID_EXPRESSION;
  std::string code = ApiText(replacement);
  TableSet files = 0;
  const int16_t err = CheckAssignments(b->TableNo, table, code, files);
  if (err == 0) return VDB_OK;
  SetLastError(static_cast<uint16_t>(err), "");
  return static_cast<int16_t>(-err);
}

int32_t VdbTableReplace(int8_t table, const char* condition, const char* replacement,
                        TVdbProgress progress, bool useTransaction) {
  TBrowser* b = EditCursor(table);
  if (b == nullptr) return EditCursorError(table);
  if (b->TableNo != FileNo) return VDB_INVALID_TABLE_HANDLE;
  const FNr t = b->TableNo;
  TVdbRelation& rel = TableAt(t);
  if (TooLong(condition)) return VDB_SEARCH_CONDITION_INVALID;
  CTRLU = false;
  std::string cond = ApiText(condition);
  TableSet condFiles = 0;
  if (TransForm(cond, condFiles) != 0 || TestSelektion(cond, 2) != 0)
    return VDB_SEARCH_CONDITION_INVALID;
  std::string list = ApiText(replacement);
  TableSet listFiles = 0;
  if (TooLong(replacement) || CheckAssignments(t, table, list, listFiles) != 0) {
    SetLastError(25, "");
    return VDB_INVALID_EXPRESSION;
  }

  ScopedValue<bool> monitor(OnMonitor, true);
  int32_t total = RelationRecordCount(t);
  Include(condFiles, static_cast<int8_t>(t));
  SetFile(table);
  if (b->AccessMode == 1) {
    CopyMarkList(b->Marks, rel.Marks);
    rel.AccessMode = MarkZgr;
    total = b->Marks.Count();
  } else if (rel.RecordCount >= 0) {
    rel.AccessMode = NummerZgr;
  }

  int32_t changed = 0;
  // The cursor stands where it stood, with its own access path, on every
  // way out; the other cursors read the table as the call left it.
  ScopedExit restore([&rel, b, t, table] {
    CTRLU = false;
    rel.Marks.Clear();
    DoSetDirtyBrowsers(static_cast<int8_t>(t), table);
    rel.CurrentRecord = b->RecNo;
    if (b->RecNo != 0) b->ReadRel();
  });
  {
    ScopedWriteLock lock(t);
    // The run is one journaled unit holding its index pages and count back
    // to its end (BulkCall), which keeps what was changed, also after a stop
    // or a refused record, unless the transaction was asked for; a process
    // killed inside it leaves the table as before, and an exception that
    // leaves the call rolls it back. Inside a transaction of the caller the
    // run is a unit within it: a stop or failure takes back the run's own
    // changes alone, what the caller changed before stays in the
    // transaction.
    const bool callerTransaction = rel.Journaling;
    BulkCall call(t, TBulkUnit::kJournaled);
    // Host code the condition or the values call finds their tables in place.
    const TableUse use(t, condFiles | listFiles);
    const bool inTransaction = useTransaction || callerTransaction;
    // A read or write of the walk that failed (a key or record the walk took
    // for its end) fails the call, as a failed commit does.
    const FailedIoWatch io;
    // Where the condition chooses an index range holding every record it
    // accepts, only the range's records are evaluated, gathered before the
    // first change so that a changed key neither hides a record nor brings
    // one back; they are visited in record-number order as in a full walk.
    std::vector<int32_t> candidates;
    const bool ranged = b->AccessMode != 1 && RangeCandidates(t, cond, candidates);
    if (ranged) total = static_cast<int32_t>(candidates.size());
    size_t at = 0;
    // The candidates come in record-number order: where the next few lie
    // within one block read from the current one on, that read brings them
    // into the record cache (which the reads below then serve) instead of
    // one read each.
    std::optional<RecordRun> run;
    if (ranged) run.emplace(rel);
    auto prime = [&]() {
      constexpr size_t kAhead = 3;  // candidates after this one that make a block pay
      if (at + kAhead >= candidates.size() ||
          candidates[at + kAhead] - candidates[at] >= RecordsPerBlock(rel))
        return;
      const int32_t n = candidates[at];
      if (CacheHolds(t, n)) return;
      if (const uint8_t* record = run->Peek(n)) CacheStore(t, n, record);
    };
    auto nextRecord = [&](bool first, int16_t& e) -> int32_t {
      if (!ranged) return first ? ErsteRecNr(t, true, e) : NaechsteRecNr(t, true, e);
      if (!first) ++at;
      e = at < candidates.size() ? 0 : 1;
      return e == 0 ? candidates[at] : 0;
    };
    const int32_t step = std::max<int32_t>(1, total / 100);
    StopAsked(progress, 0, total);
    int16_t err = 0;
    rel.CurrentRecord = nextRecord(true, err);
    if (rel.CurrentRecord == 0) err = 1;
    ScopedValue<int16_t> editing(b->EditCount, static_cast<int16_t>(b->EditCount + 1));
    const int16_t startError = call.StartError();
    int32_t count = 0;
    // The engine error that ended the run (0: it ran to its end or was
    // stopped).
    int16_t failure = 0;
    if (startError != 0) {
      // The journal could not be started, or this is host code inside
      // another bulk call on the table.
      failure = startError == kErrBulkCallRuns ? startError : 3;
      err = 1;
      CTRLU = true;
    }
    while (err == 0 && !CTRLU) {
      ++count;
      if (count % step == 0) {
        bool stop = false;
        {
          ScopedFile state(t);
          stop = StopAsked(progress, count, total);
        }
        if (stop) {
          CTRLU = true;
          break;
        }
      }
      if (run) prime();
      if (LiesSek(t, condFiles, true) != 0) {
        failure = 2;
        CTRLU = true;
        break;
      }
      int16_t nextErr = 0;
      const int32_t current = rel.CurrentRecord;
      int32_t next = nextRecord(false, nextErr);
      rel.CurrentRecord = current;
      int16_t condErr = 0;
      uint16_t position = 0;
      if (Missing == 0 && X_Passt(cond, kCondFull, condErr, position) && condErr == 0) {
        std::string code = list;
        int16_t replaceErr = 0;
        ReadRec(t, current);
        // Alone on the table, the record's edit-lock test has nothing to
        // find and nobody to show its lock to.
        Replace(code, false, true, !EditTestNeedless(t), listFiles, table, replaceErr);
        if (replaceErr != 0) {
          failure = replaceErr;
          CTRLU = true;
          break;
        }
        ++changed;
      } else if (condErr != 0) {
        failure = condErr;
        CTRLU = true;
        break;
      }
      rel.CurrentRecord = next;
      err = nextErr;
    }
    const bool ioFailed = startError == 0 && io.Failed();
    if (ioFailed && failure == 0) failure = 2;
    if (!CTRLU && !ioFailed) {
      FlushFile(t, true);
      DoSetDirtyBrowsers(static_cast<int8_t>(t), 0);
    } else if ((inTransaction || ioFailed) && startError == 0) {
      // The run's changes go (and so do a run's whose reads or writes
      // failed): its unit is rolled back at its end.
      call.Fail();
      changed = 0;
    }
    // A commit that fails (the held writes, the journal's end) rolls the
    // run back: nothing was changed, and the call fails. So does a failure
    // inside a transaction, which the roll-back undid, and one that host
    // code passed on from a refusal (the refusal is the reason).
    const int16_t ended = call.End();
    if (ended != 0) failure = ended == kErrBulkCallRuns ? ended : 3;
    if (failure != 0) SetLastError(static_cast<uint16_t>(failure), rel.FileName);
    if (ended != 0 || startError != 0 || (failure != 0 && (inTransaction || ioFailed)))
      changed = VDB_ENGINE_ERROR;
  }
  return changed;
}

}  // namespace calls

// ---------------------------------------------------------------------------
// Entrances.

int16_t VdbTableAppend(int8_t table) { return Entered(calls::VdbTableAppend, table); }
int16_t VdbTableAppendDuplicate(int8_t table) {
  return Entered(calls::VdbTableAppendDuplicate, table);
}
int16_t VdbTableAppendWithIDInfo(int8_t table, const char* idInfo) {
  return Entered(calls::VdbTableAppendWithIDInfo, table, idInfo);
}
int16_t VdbTableAppendLinked(int8_t table, int8_t master) {
  return Entered(calls::VdbTableAppendLinked, table, master);
}
int16_t VdbTableAppendConfirm(int8_t table) { return Entered(calls::VdbTableAppendConfirm, table); }
int16_t VdbTableAppendCancel(int8_t table) { return Entered(calls::VdbTableAppendCancel, table); }
int16_t VdbTableEdit(int8_t table) { return Entered(calls::VdbTableEdit, table); }
int16_t VdbTableEditConfirm(int8_t table) { return Entered(calls::VdbTableEditConfirm, table); }
int16_t VdbTableEditCancel(int8_t table) { return Entered(calls::VdbTableEditCancel, table); }
int16_t VdbTableStartCommit(int8_t table) { return Entered(calls::VdbTableStartCommit, table); }
int16_t VdbTableSetStr(int8_t table, const char* columnName, const char* value) {
  return Entered(calls::VdbTableSetStr, table, columnName, value);
}
int16_t VdbTableSetRecord(int8_t table, const uint8_t* buffer, int32_t bufSize) {
  return Entered(calls::VdbTableSetRecord, table, buffer, bufSize);
}
int16_t VdbTableSetRecordField(int8_t table, uint8_t* rec, int32_t fieldNo, int32_t kind,
                               const void* data, bool isNull) {
  return Entered(calls::VdbTableSetRecordField, table, rec, fieldNo, kind, data, isNull);
}
int16_t VdbTableInitRecord(int8_t table, uint8_t* buffer, int32_t bufSize) {
  return Entered(calls::VdbTableInitRecord, table, buffer, bufSize);
}
int16_t VdbTableSetAutoNo(int8_t table, int32_t value) {
  return Entered(calls::VdbTableSetAutoNo, table, value);
}
int16_t VdbTableSetFormula(int8_t table, const char* columnName, const char* formula, bool flag) {
  return Entered(calls::VdbTableSetFormula, table, columnName, formula, flag);
}
int16_t VdbTableDeleteRecord(int8_t table) { return Entered(calls::VdbTableDeleteRecord, table); }
int16_t VdbTableDeleteMarkedRecs(int8_t table, TVdbProgress progress, bool useTransaction) {
  return Entered(calls::VdbTableDeleteMarkedRecs, table, progress, useTransaction);
}
int16_t VdbTableEmpty(int8_t table) { return Entered(calls::VdbTableEmpty, table); }
int16_t VdbTableLock(int8_t table, int16_t lockKind, int16_t wait) {
  return Entered(calls::VdbTableLock, table, lockKind, wait);
}
int16_t VdbTableUnlock(int8_t table, int16_t lockKind) {
  return Entered(calls::VdbTableUnlock, table, lockKind);
}
int16_t VdbTableCheckReplacement(int8_t table, const char* replacement) {
  return Entered(calls::VdbTableCheckReplacement, table, replacement);
}
int32_t VdbTableReplace(int8_t table, const char* condition, const char* replacement,
                        TVdbProgress progress, bool useTransaction) {
  return Entered(calls::VdbTableReplace, table, condition, replacement, progress, useTransaction);
}

}  // namespace vdb
