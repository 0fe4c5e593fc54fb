// The table cursor's editing: record edit locks, edits and appends with
// their confirms and cancels, the pending appends kept while another
// process holds the write lock, deleting, writing columns into record
// buffers, and memo and blob columns.
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/language/VdbUtils.h"
#include "engine/query/VdbBrowser.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/CallScope.h"
#include "engine/storage/ColumnNumbers.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"

namespace vdb {

namespace {

// Engine error: the record an edit started from was deleted meanwhile.
constexpr uint16_t kErrRecordNotFound = 19;  // "Record not found"

// The cursor's result for an engine error of a write.
int16_t WriteResult(int16_t err) { return err == 0 ? 0 : err == 30 ? -26 : -25; }

// Engine error: a confirm of an append that is no longer open.
constexpr uint16_t kErrIllegalOperation = 34;  // "Illegal operation"

// Records a failed write as the last error; the record layer records its
// own failures except a duplicate key, which names the index.
void RecordWriteError(TVdbRelation& rel, int16_t err) {
  if (err == 0) return;
  // A record id that another record holds: the record layer named the
  // column.
  if (RecordIdRefused(rel, err)) return;
  std::string name = rel.FileName;
  if (err == 30 && ErrorPos < kMaxIndexes && rel.Indexes[ErrorPos] != nullptr)
    name = rel.Indexes[ErrorPos]->FileName;
  SetLastError(static_cast<uint16_t>(err), name);
}

// The table column behind a cursor field when it is of the given type;
// 0 when the table is closed or the field is no such column.
uint16_t ColumnOfType(FNr t, int16_t columnNo, uint8_t type) {
  TVdbRelation* rel = OpenTable(t);
  if (rel == nullptr || columnNo <= 0) return 0;
  return rel->Columns[columnNo - 1].DataType == type ? static_cast<uint16_t>(columnNo) : 0;
}

// Computes the formula columns of rec, a record of table t about to be
// posted (replacing: an edit, whose append-only formulas stay). True when
// one's value is a number its column cannot hold: the post is refused, and
// error 81, naming the column, is recorded.
bool FormulaRefusesPost(TVdbRelation& rel, FNr t, std::vector<uint8_t>& rec, bool replacing) {
  if (rel.FormulaList.empty()) return false;
  ScopedValue<uint8_t*> buffer(rel.RecordBuffer, rec.data());
  return BerechneFormeln01(t, replacing) == static_cast<int16_t>(kErrRangeOverflow);
}

}  // namespace

bool TryPostLock(FNr t) { return OpenTable(t) != nullptr && CheckWrite(t); }

void TBrowser::CountAsWaiter() {
  if (CountedAsWaiter) return;
  IncWaiters(TableNo);
  CountedAsWaiter = true;
}

void TBrowser::FreeChainsNotIn(const uint8_t* drop, const uint8_t* keep) {
  TVdbRelation* rel = OpenTable(TableNo);
  // Without a memo or blob file no column holds a chain.
  if (rel == nullptr || drop == nullptr || (rel->MemoFile == nullptr && rel->BlobFile == nullptr))
    return;
  const FNr t = TableNo;
  for (uint16_t c = 1; c <= rel->Columns.size(); ++c) {
    const TColumnDefinition& cd = rel->Columns[c - 1];
    if (cd.Width == 0) continue;
    if (cd.DataType == kColMemo && rel->MemoFile != nullptr) {
      const int32_t link = GetMemoLink(t, c, drop);
      if (link == 0 || link == kSysTextLink) continue;
      if (keep != nullptr && GetMemoLink(t, c, keep) == link) continue;
      if (rel->Journaling && !MemoDeferralActive(t)) BeginMemoDeferral(t);
      SetFlag(t, F_Memo, true, false);
      KillMemoNew(t, link);
      SetFlag(t, F_Memo, false, false);
    } else if (cd.DataType == kColBlob && rel->BlobFile != nullptr) {
      const int32_t link = GetBlobLink(t, c, drop);
      if (link == 0) continue;
      if (keep != nullptr && GetBlobLink(t, c, keep) == link) continue;
      if (rel->Journaling && !BlobDeferralActive(t)) BeginBlobDeferral(t);
      SetFlag(t, F_Memo, true, false);
      KillBlob(t, link);
      SetFlag(t, F_Memo, false, false);
    }
  }
}

// ---------------------------------------------------------------------------
// Editing.

int16_t TBrowser::Edit() {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return -5;
  rel->CurrentRecord = RecNo;
  // Refused also while a bulk call of this process runs on the table and
  // this is host code it called (BulkRefuses names that reason).
  if (BulkRefuses(TableNo)) return -31;
  // A call that answers a failure after this (a control file or the record
  // that could not be read) leaves no edit standing: the lock this edit took
  // goes back and the cursor is as before it.
  KeepCursorOnFailure(*this, false);
  {
    TBrowser* self = this;
    const int16_t handle = Handle;
    const FNr table = TableNo;
    const bool lockedBefore = EditLocked;
    const int16_t countBefore = EditCount;
    const bool goneBefore = EditRecordGone, unverifiedBefore = EditUnverified;
    CallScope::OnFailureMadeBy([&] {
      return [=, old = CallScope::KeptBytes(OldRecBuf)] {
        if (CursorInSlot(handle) != self) return;
        if (!lockedBefore && self->EditLocked) {
          if (TVdbRelation* t = OpenTable(table)) {
            t->CurrentRecord = self->RecNo;
            EndEdit(table);
          }
          self->EditLocked = false;
        }
        self->EditCount = countBefore;
        self->EditRecordGone = goneBefore;
        self->EditUnverified = unverifiedBefore;
        old.CopyTo(self->OldRecBuf);
      };
    });
  }
  // The edit lock goes on the table's current record after the lock has
  // taken in other stations' changes. A deletion of the cursor's record
  // taken in there leaves the cursor on the record moved into its place but
  // moves the table's position on: the lock taken there is given back and
  // taken again on the cursor's record (nothing new is taken in then, unless
  // another station changed the table once more).
  for (;;) {
    LockGuard edit = TryEditLock(TableNo);
    if (!edit) {
      SetLastError(105, rel->FileName);
      return -31;
    }
    if (rel->CurrentRecord == RecNo) {
      edit.Keep();  // held by the cursor (EditLocked) until its post or cancel
      break;
    }
    rel->CurrentRecord = RecNo;
  }
  if (!EditLocked) {
    EditLocked = true;
    EditRecordGone = false;
    // The edit starts from the record as it is now, under the edit lock: the
    // cursor's copy may be older than another station's post, whose keys and
    // memo chains the post of this edit would otherwise take for the
    // record's. While another station writes, the edit starts from the copy
    // and its post checks the copy against the record first.
    EditUnverified = !CheckRead(TableNo);
    if (!EditUnverified) {
      // The read rebuilds the cursor's key only when it succeeds (and only
      // in index order), so it works on the key itself.
      int16_t err = 0;
      {
        HeldReadLock read(TableNo);
        err = ReadStoredRecord(editRead_, CursorKey);
      }
      if (err != 0) {
        rel->CurrentRecord = RecNo;
        EndEdit(TableNo);
        EditLocked = false;
        return err;
      }
      RecBuf.swap(editRead_);
    }
  }
  OldRecBuf = RecBuf;
  ++EditCount;
  return 0;
}

int16_t TBrowser::ReadStoredRecord(std::vector<uint8_t>& rec, Index& key) {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return -5;
  if (EditRecordGone) {
    SetLastError(kErrRecordNotFound, rel->FileName);
    return -11;
  }
  if (RecNo == 0 || IndexOnly()) {
    rec = RecBuf;
    return 0;
  }
  // The read fills the record's bytes: rec takes the cursor's only where
  // they go beyond them (or to get its size).
  if (rec.size() != RecBuf.size() || RecBuf.size() != rel->RecordSize) rec = RecBuf;
  if (ReadDirect(TableNo, RecNo, rec.data(), AccessMode, static_cast<uint8_t>(IndexNo), key) != 0)
    return -5;
  return 0;
}

int16_t TBrowser::EditConfirm() {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return -38;
  const bool writable = (rel->FileMode & 2) != 0;
  // Without an open edit there is nothing to write: OldRecBuf is then no
  // record the buffer was edited from (a post would take its keys and
  // chains for the record's), and the record's edit lock may be another
  // cursor's.
  if (EditCount <= 0) return !writable || RecNo == 0 ? -38 : 1;
  if (!writable || RecNo == 0 || RecBuf == OldRecBuf) {
    if (WriteLocked) {
      EndWrite(TableNo);
      WriteLocked = false;
    }
    if (CountedAsWaiter) {
      DecWaiters(TableNo);
      CountedAsWaiter = false;
    }
    rel->CurrentRecord = RecNo;
    EndEdit(TableNo);
    EditLocked = false;
    if (EditCount > 0) --EditCount;
    if (!writable) {
      NewDat(TableNo);
      std::memcpy(rel->RecordBuffer, RecBuf.data(), std::min<size_t>(rel->RecordSize, RecBuf.size()));
      return -38;
    }
    return RecNo == 0 ? -38 : 1;
  }
  // The edit stays open when its record's formulas refuse it.
  if (FormulaRefusesPost(*rel, TableNo, RecBuf, true)) return WriteResult(kErrRangeOverflow);
  if (!WriteLocked && !TryPostLock(TableNo)) {
    CountAsWaiter();
    return -31;
  }
  // A lock taken here (not ahead, by StartCommit) is given back when the
  // record layer refuses the write.
  const bool lockedAhead = WriteLocked;
  WriteLocked = true;
  // Taking the write lock took in other stations' changes. A record that
  // another station deleted, or changed after the copy an unverified edit
  // started from, is not written: the edit ends and the cursor shows the
  // record as it is now.
  // stored and storedKey: the record as it is now and its key, read only
  // for an unverified edit; the key starts as the cursor's.
  std::vector<uint8_t> stored;
  std::optional<Index> storedKey;
  int16_t refused = 0;
  if (EditRecordGone) {
    refused = -11;
  } else if (EditUnverified) {
    storedKey = CursorKey;
    refused = ReadStoredRecord(stored, *storedKey);
    if (refused == 0 && stored != OldRecBuf) {
      SetLastError(105, rel->FileName);
      refused = -25;
    }
  }
  if (refused != 0) {
    if (!storedKey) storedKey = CursorKey;  // the cursor's key before the cancel
    EditCancel();
    if (EditRecordGone) SetLastError(kErrRecordNotFound, rel->FileName);
    if (stored.size() == RecBuf.size()) {
      RecBuf = std::move(stored);
      CursorKey = *storedKey;
    } else {
      ReadDirectly();
    }
    OldRecBuf = RecBuf;
    return refused;
  }
  if (CountedAsWaiter) {
    DecWaiters(TableNo);
    CountedAsWaiter = false;
  }
  SetToRelations(false);
  bool keysChanged = false;
  int16_t err = 0;
  try {
    err = ReplaceRecord(TableNo, OldRecBuf.data(), keysChanged, false, true, true, Handle);
  } catch (...) {
    EndWrite(TableNo);
    WriteLocked = false;
    throw;
  }
  if (err == kErrBulkCallRuns) {
    // A bulk call of this process runs on the table and this is host code
    // it called: the edit stays open, as when the write lock is busy, and
    // is posted after the call.
    GetFromRelations();
    if (!lockedAhead) {
      EndWrite(TableNo);
      WriteLocked = false;
    }
    CountAsWaiter();
    return -31;
  }
  EndEdit(TableNo);
  EditLocked = false;
  RecordWriteError(*rel, err);
  if (err == 0) {
    --EditCount;
    // The chains the edit replaced go now that the record no longer
    // refers to them.
    FreeChainsNotIn(OldRecBuf.data(), rel->RecordBuffer);
    // A failed write keeps the record as it was before the edit, so that
    // a cancel can still bring it back.
    OldRecBuf = RecBuf;
  }
  GetFromRelations();
  EndWrite(TableNo);
  WriteLocked = false;
  return WriteResult(err);
}

int16_t TBrowser::EditCancel() {
  // Without an open edit (none started, or its Edit refused) the buffer is
  // the record as stored and OldRecBuf some earlier record: nothing to
  // free, no edit lock of this cursor's to release.
  if (EditCount <= 0) return 0;
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel != nullptr) {
    rel->CurrentRecord = RecNo;
    EndEdit(TableNo);
    // Chains written during the edit belong to no stored record.
    FreeChainsNotIn(RecBuf.data(), OldRecBuf.data());
  }
  EditLocked = false;
  if (CountedAsWaiter) {
    DecWaiters(TableNo);
    CountedAsWaiter = false;
  }
  // A write lock taken ahead of the post is not needed any more.
  if (WriteLocked) {
    EndWrite(TableNo);
    WriteLocked = false;
  }
  RecBuf = OldRecBuf;
  if (EditCount > 0) --EditCount;
  return 0;
}

// ---------------------------------------------------------------------------
// Appending.

void TBrowser::RememberAppendStart() {
  PrevRecNo = RecNo;
  appendFromRec_ = RecBuf;
  appendFromKey_ = CursorKey;
}

int16_t TBrowser::OpenNewRecord() {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return -5;
  rel->CurrentRecord = 0;
  // Host code inside a bulk call on the table starts no append: the cursor
  // stands on its record as before.
  if (SetAutoNum(TableNo) == kErrBulkCallRuns) {
    BackToAppendStart();
    return -31;
  }
  appendDrawn_ = rel->DrawnAutoInc;
  appendEnded_ = false;
  // A call that fails after the append opened ends it, as a cancel does:
  // its number goes back (the counter stays where the call found it) and
  // nothing stays open that a later call could complete with that number.
  CallScope::OnFailure([self = this, h = Handle] {
    if (CursorInSlot(h) == self) self->AbandonAppend();
  });
  BerechneFormeln01(TableNo, false);
  GetFromRelations();
  ++AppendCount;
  return 0;
}

void TBrowser::GiveBackDrawnId() {
  const int32_t drawn = std::exchange(appendDrawn_, 0);
  if (drawn == 0) return;
  if (TVdbRelation* rel = OpenTable(TableNo); rel != nullptr && rel->DrawnAutoInc == drawn)
    rel->DrawnAutoInc = 0;
  GiveBackAutoNums(TableNo, drawn, 1);
}

void TBrowser::AbandonAppend() {
  if (AppendCount <= 0) return;
  --AppendCount;
  if (CountedAsWaiter) {
    DecWaiters(TableNo);
    CountedAsWaiter = false;
  }
  GiveBackDrawnId();
  FreeChainsNotIn(RecBuf.data(), nullptr);
  BackToAppendStart();
  appendEnded_ = true;
}

int16_t TBrowser::Append() {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return -5;
  RememberAppendStart();
  SetToRelations(false);
  std::memset(rel->RecordBuffer, 0, rel->RecordSize);
  return OpenNewRecord();
}

int16_t TBrowser::AppendDuplicate() {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr || RecNo == 0) return -11;
  RememberAppendStart();
  SetToRelations(false);
  const FNr t = TableNo;
  for (uint16_t c = 1; c <= rel->Columns.size(); ++c) {
    const TColumnDefinition& cd = rel->Columns[c - 1];
    if (cd.Width == 0) continue;
    if (cd.DataType == kColMemo && rel->MemoFile != nullptr) {
      const int32_t link = GetMemoLink(t, c, rel->RecordBuffer);
      if (link != 0 && link != kSysTextLink)
        PutMemoLink(t, c, rel->RecordBuffer, CopyMemoNew(t, t, link));
    } else if (cd.DataType == kColBlob && rel->BlobFile != nullptr) {
      const int32_t link = GetBlobLink(t, c, rel->RecordBuffer);
      if (link != 0) PutBlobLink(t, c, rel->RecordBuffer, CopyBlob(t, t, link));
    }
  }
  return OpenNewRecord();
}

int16_t TBrowser::AppendLinked(int8_t master) {
  TVdbRelation* rel = OpenTable(TableNo);
  TCursor* m = CursorInSlot(master);
  if (rel == nullptr || m == nullptr || OpenTable(m->TableNo) == nullptr) return -50;
  const FNr mt = m->TableNo;
  const int32_t prev = RecNo;
  std::vector<uint8_t> prevRec = RecBuf;
  const Index prevKey = CursorKey;
  const int8_t previousFile = ChangePrimaryRltn(mt, LinkSpec);
  if (previousFile == 0) return -50;
  bool indirect = false;
  const uint8_t linkIndex = rel->LinkSearchIndex;
  if (linkIndex != 0 && linkIndex < kMaxIndexes && CheckIndexOpen(TableNo, linkIndex, false) &&
      rel->Indexes[linkIndex] != nullptr) {
    if (rel->LinkParent != mt) {
      indirect = true;
    } else {
      TVdbRelation& mrel = TableAt(mt);
      std::vector<uint8_t> rec(rel->RecordSize, 0);
      const uint8_t* def = rel->Indexes[linkIndex]->Def();
      for (int i = 1; i <= 10; ++i) {
        const int16_t from = PartColumn(rel->LinkKey.data(), i);
        const int16_t to = PartColumn(def, i);
        if (from == 0 || to == 0 || from == -1 || to == -1) break;
        if (from > static_cast<int16_t>(mrel.Columns.size()) ||
            to > static_cast<int16_t>(rel->Columns.size()) || from < 0 || to < 0)
          break;
        uint8_t temp[kValueBufferSize] = {};
        bool isNull = false;
        CopyRecTemp(static_cast<uint16_t>(from), m->RecBuf.data(), temp, isNull, mrel.Columns,
                    mrel.Level);
        CopyTempRec(static_cast<uint16_t>(to), rec.data(), temp, isNull, rel->Columns, rel->Level);
      }
      RecBuf = std::move(rec);
    }
  }
  ResetPrimaryRltn(static_cast<FNr>(previousFile));
  if (indirect) {
    LastErrorCode = -50;
    LastErrorMsg = "Cannot append into indirectly linked table.";
    return -50;
  }
  PrevRecNo = prev;
  appendFromRec_ = prevRec;
  appendFromKey_ = prevKey;
  RecNo = 0;
  SetToRelations(false);
  const int16_t opened = OpenNewRecord();
  if (opened != 0) {
    // Not opened: the cursor stays on its record.
    RecNo = prev;
    RecBuf = std::move(prevRec);
    CursorKey = prevKey;
  }
  return opened;
}

int16_t TBrowser::AppendWithIdInfo(const std::string& idInfo) {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return -5;
  RememberAppendStart();
  SetToRelations(false);
  std::memset(rel->RecordBuffer, 0, rel->RecordSize);
  const uint8_t idIndex = rel->IdIndex;
  if (idIndex != 0 && idIndex < kMaxIndexes && CheckIndexOpen(TableNo, idIndex, false) &&
      rel->Indexes[idIndex] != nullptr) {
    Index key;
    StringToIndex(TableNo, idIndex, idInfo.substr(0, kShortStringMax), 0, key);
    IndexToDat(TableNo, key, rel->RecordBuffer);
  }
  return OpenNewRecord();
}

void TBrowser::BackToAppendStart() {
  RecNo = PrevRecNo;
  if (appendFromRec_.size() == RecBuf.size()) {
    RecBuf = appendFromRec_;
    CursorKey = appendFromKey_;
  } else {
    std::fill(RecBuf.begin(), RecBuf.end(), 0);
  }
}

int16_t TBrowser::AppendConfirm() {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return -25;
  // The append this confirm would end is over: the call that opened it
  // failed and gave its record id back.
  if (AppendCount <= 0 && appendEnded_) {
    SetLastError(kErrIllegalOperation, rel->FileName);
    return -25;
  }
  // An edit open across the append keeps the record it started from.
  const bool editOpen = EditCount > 0;
  if (!editOpen) OldRecBuf = RecBuf;
  // The append stays open when its record's formulas refuse it (it is not
  // kept pending either).
  if (FormulaRefusesPost(*rel, TableNo, RecBuf, false)) return WriteResult(kErrRangeOverflow);
  if (!CheckWrite(TableNo)) {
    // The control file failed (NetError, the last error): nothing is done
    // and the append stays open.
    if (NetError != 0) return WriteResult(NetError);
    // Another station writes: the record waits in the cursor and the append
    // counts as done. The cursor goes back to the record it stood on.
    AppendToBuffer(PendingAppends, RecBuf.data(), RecBuf.size());
    BackToAppendStart();
    if (AppendCount > 0) --AppendCount;
    appendDrawn_ = 0;  // the pending record carries it
    return 0;
  }
  HeldWriteLock release(TableNo);
  if (CountedAsWaiter) {
    DecWaiters(TableNo);
    CountedAsWaiter = false;
  }
  // The records kept pending come first: while one of them cannot be
  // written, the append stays open.
  if (const int16_t pending = ClrList(static_cast<int8_t>(Handle));
      pending != 0 && !PendingAppends.empty())
    return pending == kErrBulkCallRuns ? -31 : WriteResult(pending);
  SetToRelations(false);
  const int16_t err = AppendRec(TableNo, true, Handle);
  RecordWriteError(*rel, err);
  GetFromRelations();
  // A bulk call of this process runs on the table as one unit and this is
  // host code it called: the append is refused and stays open (kept
  // pending it would be written into that unit, or after a restructuring
  // in the table's old layout).
  if (err == kErrBulkCallRuns) return -31;
  if (err == 0) {
    if (AppendCount > 0) --AppendCount;
    appendDrawn_ = 0;  // a stored record's now
    if (AccessMode == 1) Marks.Append(RecNo);
    // The cursor goes back to the open edit, whose post and cancel work on
    // its own record.
    if (editOpen) BackToAppendStart();
  }
  return WriteResult(err);
}

int16_t TBrowser::AppendCancel() {
  // Without an open append the buffer is a stored record: its chains are
  // its own and its record id is no new one. Values put into it since
  // (after an append that was refused or ended) go: outside an edit the
  // cursor reads its record as stored.
  if (AppendCount <= 0) {
    appendEnded_ = false;
    if (EditCount > 0 || OpenTable(TableNo) == nullptr) return 0;
    if (RecNo == 0) {
      std::fill(RecBuf.begin(), RecBuf.end(), 0);
      return 0;
    }
    return ReadRel();
  }
  TVdbRelation* rel = OpenTable(TableNo);
  --AppendCount;
  if (CountedAsWaiter) {
    DecWaiters(TableNo);
    CountedAsWaiter = false;
  }
  if (rel == nullptr) return -11;
  SetToRelations(false);
  GiveBackDrawnId();
  // Every chain of the new record was written for it alone.
  FreeChainsNotIn(RecBuf.data(), nullptr);
  // An edit open across the append goes on with its buffer as it was.
  if (EditCount > 0) {
    BackToAppendStart();
    return 0;
  }
  RecNo = PrevRecNo;
  int16_t result = 0;
  if (RecNo == 0) {
    std::fill(RecBuf.begin(), RecBuf.end(), 0);
  } else {
    result = ReadRel();
    if (result == 0 && AccessMode == 2 && IndexNo >= 0 && IndexNo < kMaxIndexes &&
        rel->Indexes[IndexNo] != nullptr)
      MachIndex(TableNo, static_cast<uint16_t>(IndexNo), RecBuf.data(),
                rel->Indexes[IndexNo]->Def(), RecNo, CursorKey);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Deleting.

int16_t TBrowser::DeleteRecord() {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return -5;
  if (!TryPostLock(TableNo)) return -31;
  HeldWriteLock release(TableNo);
  SetToRelations(false);
  // In marked-records order the record layer moves on to a neighbouring
  // marked record: it reads the cursor's marks from the table for the call,
  // and the table holds none afterwards. Without marks on either side the
  // copy and the clearing change nothing.
  if (!Marks.Empty() || !rel->Marks.Empty()) CopyMarkList(Marks, rel->Marks);
  // In record-number order the deletion of a record of a table that no
  // other station shares leaves the table's key alone (the keys it takes out
  // and moves are its own): the key is still the cursor's when it ends, and
  // only the record and its number come back.
  const bool keyKept = AccessMode == NummerZgr && !rel->Shared && rel->RecordCount >= 0;
  int16_t err = 0;
  try {
    err = DelRec(TableNo, true, false, Handle);
  } catch (...) {
    rel->Marks.Clear();
    throw;
  }
  if (!rel->Marks.Empty()) rel->Marks.Clear();
  // Refused while a bulk call of this process runs on the table: nothing
  // was deleted.
  if (err == kErrBulkCallRuns) return -31;
  TakeFromRelations(!keyKept);
  if (err == 0) return BackDel ? 1 : 0;
  return err == 3 ? -20 : -5;
}

// ---------------------------------------------------------------------------
// Writing columns.

void TBrowser::SetRecord(const uint8_t* src) {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr || src == nullptr) return;
  if (DirectCopy(*rel) && copyFits_) {
    // GetRecord's runs, copied the other way.
    for (const CopyRun& run : copyRuns_)
      std::memcpy(RecBuf.data() + run.From, src + run.To, run.Length);
  } else {
    SetRecordByColumn(*rel, src);
  }
  ScopedValue<uint8_t*> buffer(rel->RecordBuffer, RecBuf.data());
  BerechneFormeln01(TableNo, EditCount > 0);
}

void TBrowser::SetRecordByColumn(const TVdbRelation& rel, const uint8_t* src) {
  for (const TCursorColumn& c : Columns) {
    if (c.Kind != ckTable || c.TableNo != TableNo || c.ColumnNo < 1 ||
        c.Definition.Width == 0 || c.Definition.DataType == kColRelation)
      continue;
    const uint32_t to = ColumnOffset(rel.Columns, static_cast<uint16_t>(c.ColumnNo));
    const uint32_t n = rel.Columns[c.ColumnNo - 1].Size + 1u;
    if (to + n <= RecBuf.size() &&
        static_cast<int64_t>(c.Position) + n <= static_cast<int64_t>(GetRecordSize()))
      std::memcpy(RecBuf.data() + to, src + c.Position, n);
  }
}

int16_t TBrowser::SetRecordField(uint8_t* rec, int32_t fieldNo, int16_t kind, const void* data,
                                 bool isNull) {
  const TCursorColumn* c = Column(fieldNo);
  if (c == nullptr) return -10;
  if (rec == nullptr) return -5;
  TVdbRelation* t = c->Kind == ckTable ? OpenTable(c->TableNo) : nullptr;
  if (t == nullptr) return -203;
  if (data == nullptr && !isNull) return -203;
  const uint16_t colNo = static_cast<uint16_t>(c->ColumnNo);
  const TColumnDefinition* def = ShownColumn(*t, *c);
  // A kind the column has no form for (a number into a text, a text into a
  // record id) is refused by the field writer before it stores anything,
  // as the reads refuse it; so is a value the column cannot hold.
  try {
    const bool ok =
        def != nullptr
            ? t->WriteField(rec + c->Position, *def,
                            def->DataType == kColEnum ? VRecNr(c->TableNo, colNo) : 0,
                            static_cast<uint16_t>(kind), data, isNull)
            : t->WriteField(rec + c->Position, VRecNr(c->TableNo, colNo),
                            static_cast<uint16_t>(kind), data, isNull);
    return ok ? 0 : -203;
  } catch (const EAssertionFailed&) {
    return -203;
  }
}

int16_t TBrowser::SetFieldAsString(uint8_t* rec, const std::string& columnName,
                                   const std::string& value) {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr || rec == nullptr) return -7;
  const uint16_t col = RecNr(TableNo, columnName);
  if (col == 0) return -7;
  ScopedValue<uint8_t*> buffer(rel->RecordBuffer, rec);
  std::string text = value;
  if (const uint16_t r = CopyStringToRec(TableNo, col, rec, text, rel->Columns); r != 0) {
    const TColumnDefinition& def = rel->Columns[col - 1];
    if (r == kErrRangeOverflow)
      RefuseOutOfRange(def);
    else if (ReadsTextAsNumber(def.DataType) && value.find_first_not_of(' ') != std::string::npos)
      RefuseNoNumber(def, value);
    return -7;
  }
  BerechneFormeln01(TableNo, EditCount > 0);
  return 0;
}

// ---------------------------------------------------------------------------
// Memo and blob columns.

void TBrowser::StorePutLink(FNr t, uint16_t col, int32_t link, bool memo) {
  TVdbRelation* rel = OpenTable(t);
  if (rel == nullptr) return;
  uint8_t* rec = t == TableNo ? RecBuf.data() : (NewDat(t), rel->RecordBuffer);
  if (memo)
    PutMemoLink(t, col, rec, link);
  else
    PutBlobLink(t, col, rec, link);
  DoSetDirtyBrowsers(static_cast<int8_t>(t), Handle);
}

int16_t TBrowser::InitPutMemo(const std::string& columnName) {
  FNr t = 0;
  int32_t link = 0;
  uint16_t col = 0;
  const int16_t r = GetMBRec(columnName, kColMemo, t, link, col);
  if (r != 0) return r;
  // Refused (by the memo layer) also while a bulk call of this process
  // runs on the table and this is host code it called: a chain written
  // inside its unit could be given back by the unit's roll-back while the
  // record keeps it.
  if (OpenTable(t) == nullptr || InitMemoPut(t) != 0) return -25;
  OnMonitor = true;
  putColumn_ = col;
  return 0;
}

int16_t TBrowser::DonePutMemo(const std::string& columnName) {
  FNr t = 0;
  int32_t link = 0;
  uint16_t col = 0;
  if (GetMBRec(columnName, kColMemo, t, link, col) != 0 || OpenTable(t) == nullptr) return -25;
  // A memo of the cursor's own record is written as a new chain: the one
  // it replaces is freed when the record is written (or the new one when
  // the edit is cancelled). A linked table's memo is replaced in place.
  int32_t chain = t == TableNo || link == kSysTextLink ? 0 : link;
  ExitMemoPut(t, chain);
  OnMonitor = false;
  putColumn_ = 0;
  if (MemoError != 0) return -25;
  StorePutLink(t, col, chain, true);
  return 0;
}

int16_t TBrowser::InitPutBlob(const std::string& columnName, int32_t size) {
  FNr t = 0;
  int32_t link = 0;
  uint16_t col = 0;
  const int16_t r = GetMBRec(columnName, kColBlob, t, link, col);
  if (r != 0) return r;
  if (OpenTable(t) == nullptr) return -25;
  if (!SetFlag(t, F_Memo, true, false)) {
    NoteNetFailure(t);
    return -25;
  }
  // Refused (by the blob layer) also while a bulk call of this process runs
  // on the table and this is host code it called.
  if (InitBlobPut(t, t == TableNo ? 0 : link, size) != 0) {
    SetFlag(t, F_Memo, false, false);
    return -25;
  }
  putColumn_ = col;
  return 0;
}

int16_t TBrowser::DonePutBlob(const std::string& columnName) {
  FNr t = 0;
  int32_t link = 0;
  uint16_t col = 0;
  const int16_t r = GetMBRec(columnName, kColBlob, t, link, col);
  if (r != 0) return r;
  if (OpenTable(t) == nullptr) return -25;
  const int32_t chain = ExitBlobPut();
  const int16_t err = BlobError;
  SetFlag(t, F_Memo, false, false);
  putColumn_ = 0;
  if (err != 0) return -25;
  StorePutLink(t, col, chain, false);
  return 0;
}

int32_t TBrowser::GetMemo(int32_t fieldNo, std::string& text) {
  const uint16_t col = ColumnOfType(TableNo, GetColumnNo(fieldNo), kColMemo);
  if (col == 0) return -1;
  TVdbRelation* rel = &TableAt(TableNo);
  ScopedValue<uint8_t*> buffer(rel->RecordBuffer, RecBuf.data());
  GetMemoStr(TableNo, col, text, -1, false);
  if (MemoError != 0) return -1;
  return static_cast<int32_t>(text.size());
}

int16_t TBrowser::SetMemo(int32_t fieldNo, const std::string& text) {
  const uint16_t col = ColumnOfType(TableNo, GetColumnNo(fieldNo), kColMemo);
  if (col == 0) return -25;
  TVdbRelation* rel = &TableAt(TableNo);
  // The old chain stays until the record is written (see DonePutMemo): the
  // memo layer sees a record without one.
  std::vector<uint8_t> fresh = RecBuf;
  PutMemoLink(TableNo, col, fresh.data(), 0);
  ScopedValue<uint8_t*> buffer(rel->RecordBuffer, fresh.data());
  if (SetMemoStr(TableNo, col, fresh.data(), text) != 0) return -25;
  PutMemoLink(TableNo, col, RecBuf.data(), GetMemoLink(TableNo, col, fresh.data()));
  return 0;
}

int16_t TBrowser::GetBlob(int32_t fieldNo, std::string& data) {
  const uint16_t col = ColumnOfType(TableNo, GetColumnNo(fieldNo), kColBlob);
  if (col == 0) return -1;
  TVdbRelation* rel = &TableAt(TableNo);
  ScopedValue<uint8_t*> buffer(rel->RecordBuffer, RecBuf.data());
  return static_cast<int16_t>(-GetBlobData(TableNo, col, data));
}

int16_t TBrowser::SetBlob(int32_t fieldNo, const std::string& data) {
  const uint16_t col = ColumnOfType(TableNo, GetColumnNo(fieldNo), kColBlob);
  if (col == 0) return -1;
  TVdbRelation* rel = &TableAt(TableNo);
  std::vector<uint8_t> fresh = RecBuf;
  PutBlobLink(TableNo, col, fresh.data(), 0);
  ScopedValue<uint8_t*> buffer(rel->RecordBuffer, fresh.data());
  const int16_t err = SetBlobData(TableNo, col, fresh.data(), data.data(),
                                  static_cast<int32_t>(data.size()));
  if (err == 0) PutBlobLink(TableNo, col, RecBuf.data(), GetBlobLink(TableNo, col, fresh.data()));
  return static_cast<int16_t>(-err);
}

}  // namespace vdb
