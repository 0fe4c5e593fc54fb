#include "engine/query/VdbBrowser.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/language/MakeIV.h"
#include "engine/language/Vdb02.h"
#include "engine/language/VdbUtils.h"
#include "engine/storage/CallScope.h"
#include "engine/storage/DeklaratColumns.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01Fields.h"

namespace vdb {

namespace {

TableSet Bit(FNr t) {
  TableSet s = 0;
  Include(s, static_cast<int8_t>(t));
  return s;
}

// The read locks of one move. A move that reads at most record recNo (0:
// none) of table `memory` and nothing else, where that record is in the
// record cache, takes its lock from memory when the lock layer allows it
// (no system call; see WaitReadFromMemory). Any other move holds its locks
// as WaitReadFilesBriefly does: on the cursor's table alone as the control
// file's header lock where the lock layer allows it. A move over tables that
// no other station shares takes nothing: their locks would hold nothing.
class ScopedMoveLocks {
 public:
  ScopedMoveLocks(TableSet tables, FNr memory, int32_t recNo) : tables_(tables) {
    if (ReadLocksHoldNothing(tables_)) {
      tables_ = 0;
      NetError = 0;
      return;
    }
    if (memory != 0 && WaitReadFromMemory(memory)) {
      if (recNo == 0 || CacheHolds(memory, recNo)) {
        tables_ = Bit(memory);
        return;
      }
      EndRead(memory);
    }
    WaitReadFilesBriefly(tables_);
  }
  ~ScopedMoveLocks() {
    if (tables_ != 0)
      EndReadFiles(tables_);
    else
      NetError = 0;
  }
  ScopedMoveLocks(const ScopedMoveLocks&) = delete;
  ScopedMoveLocks& operator=(const ScopedMoveLocks&) = delete;

 private:
  TableSet tables_;
};

// to := from, all 260 bytes: the record number, then the key bytes in one
// copy. A cursor's position goes to its table and back on every move and
// change; the C library copies the 256 key bytes in one straight run, the
// whole key (just above that size) in a loop that costs twice as much.
void CopyKey(Index& to, const Index& from) {
  to.RecNo = from.RecNo;
  std::memcpy(to.Key.data(), from.Key.data(), sizeof from.Key);
}

// Whether path is directory followed by file (without building the joined
// text: a cursor compares it on every close).
bool IsPath(const std::string& path, const std::string& directory, const std::string& file) {
  return path.size() == directory.size() + file.size() &&
         path.compare(0, directory.size(), directory) == 0 &&
         path.compare(directory.size(), std::string::npos, file) == 0;
}

// a < b in the index's order (keys in memory form).
bool KeyLess(TVdbRelation& rel, int8_t indexNo, const Index& a, const Index& b) {
  IndexDescriptor* d = indexNo >= 0 && indexNo < kMaxIndexes ? rel.Indexes[indexNo] : nullptr;
  if (d == nullptr) return false;
  uint8_t ba[kKeyRecordSize], bb[kKeyRecordSize];
  KeyToBytes(a, ba);
  KeyToBytes(b, bb);
  return IndexLess(ba, bb, d->Def(), &rel.StringCompare);
}

}  // namespace

TBrowser::TBrowser(int16_t handle) : TCursor(handle, Role::Table) {}

bool TBrowser::IndexOnly() const {
  TVdbRelation* rel = OpenTable(TableNo);
  return rel != nullptr && rel->RecordCount < 0;
}

int16_t TBrowser::SetColumns(const std::string& columns, const std::string& names) {
  // Unqualified names are the cursor's own columns, whichever table is
  // current.
  ScopedValue<FNr> current(FileNo, TableNo);
  copyTable_ = nullptr;  // GetRecord plans its copy for the new columns
  return CalcColumns(columns, names, {TableNo});
}

void TBrowser::SetColumns(const std::vector<TCursorColumn>& columns) {
  copyTable_ = nullptr;
  Columns = columns;
}

// ---------------------------------------------------------------------------
// Opening and closing.

void TBrowser::Open() {
  TCursor::Open();
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return;
  RecSize = rel->RecordSize;
  ColumnCount = rel->ColumnCount;
  RecBuf.assign(RecSize, 0);
  OldRecBuf.assign(RecSize, 0);
  LinkedSet = rel->LinkedTables | Bit(TableNo);
  openedPath_ = rel->Directory + rel->FileName;
  SavedColumnBytes.clear();
  SavedColumnBytes.reserve(rel->Columns.size());
  for (const TColumnDefinition& c : rel->Columns)
    SavedColumnBytes.push_back({c.DataType, c.ColumnFlags});
  SavedFormulas.clear();
  for (const ForRec& f : rel->FormulaList) {
    ForRec copy;
    copy.ColNo = f.ColNo;
    copy.Text = f.Text;
    SavedFormulas.push_back(std::move(copy));
  }
  if (IndexOnly()) {
    AccessMode = 2;
    IndexNo = 1;
  }
}

void TBrowser::Close() {
  if (Handle != 0 && Handle == PrimaryTable) AdjustMarkList(static_cast<int8_t>(Handle));
  if (Handle >= 1 && Handle <= kMaxCursors && Browsers[Handle].get() == this)
    ClrList(static_cast<int8_t>(Handle));
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel != nullptr && IsPath(openedPath_, rel->Directory, rel->FileName) &&
      rel->Columns.size() == SavedColumnBytes.size()) {
    for (size_t i = 0; i < SavedColumnBytes.size(); ++i) {
      rel->Columns[i].DataType = SavedColumnBytes[i].DataType;
      rel->Columns[i].ColumnFlags = SavedColumnBytes[i].ColumnFlags;
    }
    rel->FormulaList = SavedFormulas;
  }
  SavedColumnBytes.clear();
  SavedFormulas.clear();
  SearchCondition.clear();
  LowerBound.reset();
  UpperBound.reset();
  Marks.Clear();
  SearchMarks.Clear();
  if (EditLocked) {
    if (rel != nullptr) EndEdit(TableNo);
    EditLocked = false;
  }
  // An edit left open gives up its place among the waiting writers and the
  // write lock taken ahead of its post.
  if (rel != nullptr && CountedAsWaiter) DecWaiters(TableNo);
  CountedAsWaiter = false;
  if (rel != nullptr && WriteLocked) EndWrite(TableNo);
  WriteLocked = false;
  // A continuous read left open gives its read locks back, and its saved
  // state while that is still on top of the save stack.
  while (!ContinuousReads.empty()) {
    if (ContinuousReads.back() == StackDepth() && Handle >= 1 && Handle <= kMaxCursors &&
        Browsers[Handle].get() == this)
      PopReadState(static_cast<int8_t>(Handle));
    ContinuousReads.pop_back();
    EndReadFiles(ReadLockSet);
    OnMonitor = false;
  }
  if (Handle != 0 && Handle == PrimaryTable) PrimaryTable = 0;
  TCursor::Close();
}

bool TBrowser::CanModify() {
  TVdbRelation* rel = OpenTable(TableNo);
  return rel != nullptr && (rel->OpenMode & 7) == 7;
}

// ---------------------------------------------------------------------------
// Swapping.

void TBrowser::PutPosition(TVdbRelation& rel) {
  NewDat(TableNo);
  rel.CurrentRecord = RecNo;
  rel.AccessMode = static_cast<ZugriffsArt>(AccessMode);
  rel.CurrentIndex = static_cast<uint8_t>(IndexNo);
  CopyKey(rel.CurrentKey, CursorKey);
  std::memcpy(rel.RecordBuffer, RecBuf.data(), std::min<size_t>(rel.RecordSize, RecBuf.size()));
}

void TBrowser::TakeRecord(const TVdbRelation& rel) {
  if (rel.RecordBuffer != nullptr)
    std::memcpy(RecBuf.data(), rel.RecordBuffer, std::min<size_t>(rel.RecordSize, RecBuf.size()));
  RecNo = rel.CurrentRecord;
}

void TBrowser::SetToRelations(bool withMarks) {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return;
  PutPosition(*rel);
  rel->RangeLow = LowerBound ? std::make_unique<Index>(*LowerBound) : nullptr;
  rel->RangeHigh = UpperBound ? std::make_unique<Index>(*UpperBound) : nullptr;
  if (withMarks) CopyMarkList(Marks, rel->Marks);
}

void TBrowser::GetFromRelations() { TakeFromRelations(true); }

void TBrowser::TakeFromRelations(bool withKey) {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return;
  if (withKey) CopyKey(CursorKey, rel->CurrentKey);
  TakeRecord(*rel);
  if (LowerBound) rel->RangeLow.reset();
  if (UpperBound) rel->RangeHigh.reset();
}

int32_t TBrowser::GetRecordCount() {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return 0;
  if (rel->RecordCount < 0) {
    if (!CheckIndexOpen(TableNo, 1, false) || rel->Indexes[1] == nullptr) return 0;
    return rel->Indexes[1]->RecordCount();
  }
  return rel->RecordCount;
}

// Reads the current record and, through the link columns, the linked
// records of the relation and formula tables (the multi-table read); in
// index order the reader rebuilds the key.
int16_t TBrowser::ReadRel() { return ReadRelUnder(false); }

int16_t TBrowser::ReadRelUnder(bool held) {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return 2;
  const bool alone = ((RelationSet | FormulaSet) & ~Bit(TableNo)) == 0;
  if (held && alone && AccessMode != IndexZgr && rel->RecordCount >= 0) {
    // The cursor's own record in record order, read under the move's lock:
    // the table takes the cursor's position and gives back the record read.
    // The bounds, which only a multi-table read consults, are not installed:
    // the table is left with none either way.
    ScopedCurrentTable current(TableNo);
    PutPosition(*rel);
    rel->RangeLow.reset();
    rel->RangeHigh.reset();
    ScopedExit back([this] {
      if (const TVdbRelation* read = OpenTable(TableNo)) TakeRecord(*read);
    });
    return LiesSekHeld(TableNo);
  }
  ScopedValue<uint8_t> keepAccess(AccessMode);
  ScopedCurrentTable current(TableNo);
  SetToRelations(false);
  // Outside index order a read of nothing but the cursor's own table leaves
  // the table's key as SetToRelations installed it: the cursor's own.
  const bool keyKept = AccessMode != IndexZgr && alone;
  ScopedExit fromRelations([this, keyKept] { TakeFromRelations(!keyKept); });
  if (held && alone) return LiesSekHeld(TableNo);
  return LiesSek(TableNo, RelationSet | FormulaSet, true);
}

// ---------------------------------------------------------------------------
// Access paths.

int16_t TBrowser::FirstRecNo(bool first) {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return 1;
  if (IndexOnly()) {
    AccessMode = 2;
    IndexNo = 1;
  }
  if (GetRecordCount() == 0) {
    RecNo = 0;
    return 1;
  }
  if (AccessMode == 0) {
    if (first)
      RecNo = LowerBound ? LowerBound->RecNo : 1;
    else
      RecNo = GetRecordCount();
    return 0;
  }
  if (AccessMode == 1) {
    int32_t r = 0;
    if (!(first ? Marks.First(r) : Marks.Last(r))) return -1;
    RecNo = r;
    return 0;
  }
  // Index order: the move starts from and ends in a key of the cursor's own.
  const uint8_t idx = static_cast<uint8_t>(IndexNo);
  Index key = CursorKey;
  const auto failed = [](IndexOutcome o) -> int16_t {
    return o.Result == 0 ? 0 : (o.Error != 0 ? o.Error : 1);
  };
  int16_t result = 0;
  if (first) {
    if (LowerBound) {
      key = *LowerBound;
      if (MoveInIndex(TableNo, idx, TIndexMove::Find, key).Result != 0 ||
          (UpperBound && KeyLess(*rel, IndexNo, *UpperBound, key)))
        result = 1;
    } else {
      result = failed(MoveInIndex(TableNo, idx, TIndexMove::First, key));
    }
  } else if (UpperBound) {
    key = *UpperBound;
    IndexOutcome o = MoveInIndex(TableNo, idx, TIndexMove::Find, key);
    if (o.Result == 0) {
      if (KeyLess(*rel, IndexNo, *UpperBound, key)) o = MoveInIndex(TableNo, idx, TIndexMove::Prev, key);
    } else if (o.Result == 1) {
      o = MoveInIndex(TableNo, idx, TIndexMove::Last, key);
    }
    if (o.Result != 0 || KeyLess(*rel, IndexNo, *UpperBound, key) ||
        (LowerBound && KeyLess(*rel, IndexNo, key, *LowerBound)))
      result = 1;
  } else {
    result = failed(MoveInIndex(TableNo, idx, TIndexMove::Last, key));
  }
  if (result == 0) {
    RecNo = key.RecNo;
    CursorKey = key;
  }
  return result;
}

int16_t TBrowser::NextRecNo(bool forward) {
  SendFiles();
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return 1;
  if (AccessMode == 0) {
    if (forward) {
      const int32_t limit = UpperBound ? UpperBound->RecNo : GetRecordCount();
      if (RecNo >= limit) return 1;
      ++RecNo;
    } else {
      if (RecNo < 2) return 1;
      --RecNo;
    }
    return 0;
  }
  if (AccessMode == 1) {
    int32_t r = 0;
    if (!(forward ? Marks.Next(RecNo, r) : Marks.Prev(RecNo, r))) return 1;
    RecNo = r;
    return 0;
  }
  Index key = CursorKey;
  const IndexOutcome o = MoveInIndex(TableNo, static_cast<uint8_t>(IndexNo),
                                     forward ? TIndexMove::Next : TIndexMove::Prev, key);
  bool end = o.Result != 0;
  if (!end && forward && UpperBound && KeyLess(*rel, IndexNo, *UpperBound, key)) end = true;
  if (!end && !forward && LowerBound && KeyLess(*rel, IndexNo, key, *LowerBound)) end = true;
  if (end) return 1;
  RecNo = key.RecNo;
  CursorKey = key;
  return 0;
}

// ---------------------------------------------------------------------------
// Moving.

FNr TBrowser::OwnRecordsOnly() const {
  if (AccessMode != 0 || ReReadPending || ((RelationSet | FormulaSet) & ~Bit(TableNo)) != 0)
    return 0;
  TVdbRelation* rel = OpenTable(TableNo);
  return rel != nullptr && rel->RecordCount >= 0 ? TableNo : 0;
}

// Under the read locks of the tables read, as MoveBy: taking them is where
// other processes' changes (a new record count) are noticed, so the first
// and last record are found in the table as it is now. In record order the
// record read is the first (the lower bound's) or the last.
int16_t TBrowser::FirstOrLast(bool first) {
  const FNr own = OwnRecordsOnly();
  int32_t target = 0;
  if (own != 0 && TableAt(own).RecordCount > 0)
    target = first ? (LowerBound ? LowerBound->RecNo : 1) : TableAt(own).RecordCount;
  ScopedMoveLocks locks(RelationSet | FormulaSet | Bit(TableNo), own, target);
  if (FirstRecNo(first) != 0) return -11;
  if (ReadRelUnder(true) != 0) return -201;
  return Missing != 0 ? 0 : 1;
}

int16_t TBrowser::First() { return FirstOrLast(true); }
int16_t TBrowser::Last() { return FirstOrLast(false); }

int16_t TBrowser::MoveBy(int32_t distance) {
  // In record order the move reads the record `distance` away, or none when
  // that lies beyond an end (the steps stop there), as NextRecNo counts.
  const FNr own = OwnRecordsOnly();
  int32_t target = 0;
  if (own != 0) {
    const int64_t to = int64_t{RecNo} + distance;
    const int32_t limit = UpperBound ? UpperBound->RecNo : TableAt(own).RecordCount;
    if (distance == 0 || (distance > 0 ? to <= limit : to >= 1)) target = static_cast<int32_t>(to);
  }
  ScopedMoveLocks locks(RelationSet | FormulaSet | Bit(TableNo), own, target);
  int16_t result = 0;
  if (distance == 0) {
    result = ReadRelUnder(true) != 0 ? -11 : (Missing != 0 ? 0 : 1);
  } else {
    bool failed = false;
    if (ReReadPending) {
      ReReadPending = false;
      if (ReadRelUnder(true) != 0) failed = true;
    }
    if (!failed) {
      const bool forward = distance > 0;
      const int64_t steps = distance > 0 ? int64_t{distance} : -int64_t{distance};
      for (int64_t i = 0; i < steps; ++i) {
        if (NextRecNo(forward) != 0) {
          failed = true;
          break;
        }
        if (AccessMode == 2) CursorKey.RecNo = RecNo;
      }
    }
    if (failed)
      result = -11;
    else
      result = ReadRelUnder(true) != 0 ? -201 : (Missing != 0 ? 0 : 1);
  }
  return result;
}

void TBrowser::BuildCursorKey() {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr || IndexNo < 0 || IndexNo >= kMaxIndexes) return;
  IndexDescriptor* d = rel->Indexes[IndexNo];
  if (d == nullptr) return;
  MachIndex(TableNo, static_cast<uint16_t>(IndexNo), RecBuf.data(), d->Def(), RecNo, CursorKey);
}

int32_t TBrowser::SetRecordNo(int32_t r) {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return -11;
  // The record read when the count held is still the table's (a lock
  // served from memory); the lock takes in a new count otherwise.
  const auto clamped = [rel](int32_t n) {
    if (rel->RecordCount >= 0 && n > rel->RecordCount) n = rel->RecordCount;
    return n < 0 ? 0 : n;  // a negative number is no record
  };
  ScopedMoveLocks lock(Bit(TableNo), OwnRecordsOnly(), clamped(r));
  r = clamped(r);
  int32_t result = 0;
  RecNo = r;
  if (r == 0 || (AccessMode == 1 && !Marks.Contains(r))) {
    result = -11;
  } else if (ReadRelUnder(true) != 0) {
    result = -11;
  } else {
    if (AccessMode == 2) BuildCursorKey();
    result = r;
  }
  return result;
}

void TBrowser::ReadDirectly() {
  if (OpenTable(TableNo) == nullptr) return;
  if (OnRemovedRecord()) {
    std::fill(RecBuf.begin(), RecBuf.end(), 0);
    return;
  }
  ReadDirect(TableNo, RecNo, RecBuf.data(), AccessMode, static_cast<uint8_t>(IndexNo), CursorKey);
}

bool TBrowser::OnRemovedRecord() const {
  if (!ReReadPending || AppendCount > 0 || EditLocked) return false;
  const TVdbRelation* rel = OpenTable(TableNo);
  return rel != nullptr && rel->RecordCount >= 0 && RecNo > rel->RecordCount;
}

void TBrowser::Update() {
  if (!ReReadPending) return;
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return;
  if (AccessMode == 2 && IndexNo >= 0 && IndexNo < kMaxIndexes && rel->Indexes[IndexNo]) {
    Index key;
    MachIndex(TableNo, static_cast<uint16_t>(IndexNo), RecBuf.data(),
              rel->Indexes[IndexNo]->Def(), RecNo, key);
    if (MoveInIndex(TableNo, static_cast<uint8_t>(IndexNo), TIndexMove::Find, key).Result == 0)
      RecNo = key.RecNo;
  }
  ReadDirectly();
}

int16_t TBrowser::SetAccess(const std::string& name, bool takeMarks) {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return -15;
  if (IndexOnly()) {
    AccessMode = 2;
    IndexNo = 1;
    return 0;
  }
  int mode = -1;
  int8_t index = 0;
  if (name.empty() || StrCmpIAnsi(name, "Nummer") == 0) {
    mode = 0;
  } else if (StrCmpIAnsi(name, "Markierung") == 0) {
    mode = 1;
  } else {
    for (int i = rel->HasAutoInc ? 0 : 1; i <= rel->LastIndex && i < kMaxIndexes; ++i) {
      IndexDescriptor* d = rel->Indexes[i];
      if (d != nullptr && StrCmpIAnsi(d->FileName, name) == 0) {
        mode = 2;
        index = static_cast<int8_t>(i);
      }
    }
  }
  if (mode < 0) return -15;
  if (mode == 1) return takeMarks ? UseSearchMarks() : -15;
  // An index that cannot be opened (stale or damaged where nothing may
  // rebuild it, its file missing) is no access path: the walk would give
  // fewer records, or none.
  if (mode == 2 && !CheckIndexOpen(TableNo, static_cast<uint8_t>(index), true)) return -15;
  if (takeMarks && AccessMode == 1) {
    SearchMarks = std::move(Marks);
    Marks.Clear();
  }
  AccessMode = static_cast<uint8_t>(mode);
  if (mode == 2) IndexNo = index;
  if (RecNo != 0)
    ReadRel();
  else
    First();
  if (AccessMode == 2) BuildCursorKey();
  return 0;
}

int16_t TBrowser::UseSearchMarks() {
  if (OpenTable(TableNo) == nullptr) return -15;
  if (IndexOnly()) {
    AccessMode = 2;
    IndexNo = 1;
    return 0;
  }
  Marks = std::move(SearchMarks);
  SearchMarks.Clear();
  AccessMode = 1;
  if (!Marks.Contains(RecNo)) First();
  return 0;
}

// ---------------------------------------------------------------------------
// Detail cursors.

void TBrowser::LinkTo(int8_t master, const std::string& linkSpec, const std::string& indexSpec) {
  TVdbRelation* rel = OpenTable(TableNo);
  TCursor* m = CursorInSlot(master);
  if (rel == nullptr) return;
  LinkOwner = master;
  IndexDefinition order{};
  const bool ordered = !indexSpec.empty() && CheckIV(TableNo, indexSpec, order);
  if (m != nullptr && rel->LinkParent != 0 && OpenTable(m->TableNo) != nullptr) {
    LinkSpec = linkSpec;
    const FNr mt = m->TableNo;
    std::optional<ScopedReadLocks> locks(std::in_place, Bit(TableNo) | Bit(mt));
    if (rel->LinkParent == mt && rel->LinkSearchIndex != 0) MasterHandle = master;
    Marks.Clear();
    SetFile(master);
    TVdbRelation& mrel = TableAt(mt);
    const int32_t masterRec = mrel.CurrentRecord;
    LiesSek(mt, Bit(TableNo), false);
    if (!InSet(Missing, static_cast<int8_t>(TableNo))) {
      struct Found {
        Index Key;
        int32_t RecNo;
      };
      std::vector<Found> found;
      const uint16_t after = static_cast<uint16_t>(h_FNr(TableNo) + 1);
      do {
        const int32_t r = rel->CurrentRecord;
        if (r <= 0 || Marks.Contains(r)) continue;
        if (ordered) {
          Found f{Index{}, r};
          MachIndex(TableNo, 0x8000, rel->RecordBuffer, order.data(), r, f.Key);
          found.push_back(f);
        }
        Marks.Append(r);
      } while (NextRec(after) && mrel.CurrentRecord == masterRec);
      if (ordered) {
        std::stable_sort(found.begin(), found.end(), [&](const Found& a, const Found& b) {
          uint8_t ba[kKeyRecordSize], bb[kKeyRecordSize];
          KeyToBytes(a.Key, ba);
          KeyToBytes(b.Key, bb);
          return IndexLess(ba, bb, order.data(), &rel->StringCompare);
        });
        Marks.Clear();
        for (const Found& f : found) Marks.Append(f.RecNo);
      }
    }
    locks.reset();
    AccessMode = 1;
    rel->AccessMode = MarkZgr;
    int32_t first = 0;
    RecNo = Marks.First(first) ? first : 0;
    ResetFile(master);
    return;
  }
  AccessMode = 0;
  if (ordered) {
    const int16_t idx = IndexNummer(TableNo, order.data(), true, false);
    if (idx >= 0) {
      AccessMode = 2;
      IndexNo = static_cast<int8_t>(idx);
    }
  }
  RecNo = FirstRecNo(true) == 0 ? RecNo : 0;
}

// ---------------------------------------------------------------------------
// Deletes and emptied tables.

void TBrowser::RecordDeleted(FNr fileNo, int32_t deleted, int32_t moved) {
  if (fileNo == TableNo) FollowDeletion(deleted, moved, false);
}

void TBrowser::OwnRecordDeleted(int32_t deleted, int32_t moved) {
  // DeleteRecord took the record that the deletion read last, under the
  // write lock, into the table's buffer. In record order, on a table that no
  // other station shares, with that record still in the record cache, the
  // read was served from the cache and nothing after it in the deletion
  // read or wrote: a read now would give the same bytes and leave the same
  // state.
  const TVdbRelation* rel = OpenTable(TableNo);
  const bool stored = rel != nullptr && !rel->Shared && rel->RecordCount >= 0 && !EditLocked &&
                      RecNo == deleted && AccessMode == 0 && !OnMonitor &&
                      ReadLocksHoldNothing(Bit(TableNo)) && CacheHolds(TableNo, RecNo);
  FollowDeletion(deleted, moved, stored);
}

void TBrowser::FollowDeletion(int32_t deleted, int32_t moved, bool stored) {
  bool reread = false;
  if (EditLocked && (RecNo == deleted || RecNo == moved)) {
    // An open edit keeps its buffers: a record that moved is posted where it
    // now is; one that is gone ends the edit at its post, unwritten.
    if (RecNo == deleted) {
      EditRecordGone = true;
    } else {
      RecNo = deleted;
      if (CursorKey.RecNo == moved) CursorKey.RecNo = deleted;
    }
  } else if (RecNo == deleted) {
    ReReadPending = true;
    reread = true;
    if (AccessMode == 1 && !(moved != deleted && Marks.Contains(moved))) {
      int32_t r = 0;
      if (Marks.Next(deleted, r)) {
        RecNo = r;
      } else {
        int32_t last = 0;
        RecNo = Marks.Last(last) && Marks.Prev(last, r) ? r : 0;
      }
    }
  } else if (RecNo == moved) {
    ReReadPending = true;
    reread = true;
    RecNo = deleted;
  }
  if (reread && !OnMonitor && !stored) ReadDirectly();
  for (MarkList* l : {&Marks, &SearchMarks, &SavedMarks}) {
    if (l->Empty()) continue;
    l->Remove(deleted);
    if (moved != deleted) l->Replace(moved, deleted);
  }
}

void KeepCursorOnFailure(TCursor& c, bool marks) {
  // The record and position stay in the give-back itself (a call that
  // succeeds then takes nothing from the heap for them); the marks, the
  // filter and the access paths beside them when asked.
  struct Position {
    CallScope::KeptBytes RecBuf;
    Index CursorKey;
    int32_t RecNo;
    bool ReReadPending;
  };
  struct Marked {
    MarkList Marks, SearchMarks, SavedMarks;
    std::string FilterText;
    bool FilterActive = false;
    uint8_t AccessMode = 0, SavedAccessMode = 0;
  };
  std::unique_ptr<Marked> kept;
  if (marks) {
    kept = std::make_unique<Marked>();
    CopyMarkList(c.Marks, kept->Marks);
    CopyMarkList(c.SearchMarks, kept->SearchMarks);
    CopyMarkList(c.SavedMarks, kept->SavedMarks);
    kept->FilterText = c.FilterText;
    kept->FilterActive = c.FilterActive;
    kept->AccessMode = c.AccessMode;
    kept->SavedAccessMode = c.SavedAccessMode;
  }
  // A table cursor is a TBrowser (its role says so, without a look at its type).
  auto* b = c.IsTableCursor() ? static_cast<TBrowser*>(&c) : nullptr;
  // Made where the give-back stands: the position (a record and its key)
  // is copied once, as nearly every change of a cursor keeps it.
  CallScope::OnFailureMadeBy([&] {
    return [kept = std::move(kept), cursor = &c, handle = c.Handle, b,
            pos = Position{CallScope::KeptBytes(c.RecBuf), c.CursorKey,
                           b != nullptr ? b->RecNo : 0, c.ReReadPending}]() mutable {
      if (CursorInSlot(handle) != cursor) return;
      if (kept) {
        cursor->Marks = std::move(kept->Marks);
        cursor->SearchMarks = std::move(kept->SearchMarks);
        cursor->SavedMarks = std::move(kept->SavedMarks);
        cursor->FilterText = std::move(kept->FilterText);
        cursor->FilterActive = kept->FilterActive;
        cursor->AccessMode = kept->AccessMode;
        cursor->SavedAccessMode = kept->SavedAccessMode;
      }
      if (pos.RecBuf.Bytes().size() == cursor->RecBuf.size()) pos.RecBuf.CopyTo(cursor->RecBuf);
      cursor->CursorKey = pos.CursorKey;
      cursor->ReReadPending = pos.ReReadPending;
      if (b != nullptr) b->RecNo = pos.RecNo;
    };
  });
}

void KeepTableCursorsOnFailure(FNr t) {
  for (int i = 1; i <= kMaxCursors; ++i)
    if (TCursor* c = Browsers[i].get(); c != nullptr && c->TableNo == t && !c->IsDetached())
      KeepCursorOnFailure(*c);
}

void TBrowser::RelationEmptied(FNr fileNo) {
  if (fileNo != TableNo) return;
  Marks.Clear();
  SearchMarks.Clear();
  RecNo = 0;
  std::fill(RecBuf.begin(), RecBuf.end(), 0);
}

// ---------------------------------------------------------------------------
// Columns.

int16_t TBrowser::GetMBRec(const std::string& columnName, uint16_t type, FNr& tableNo,
                           int32_t& linkValue, uint16_t& colNo) {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return -7;
  std::string name = columnName.substr(0, kShortStringMax);
  if (!name.empty() && name.back() == '-' && name.find('_') != std::string::npos) {
    name.pop_back();
    std::replace(name.begin(), name.end(), '_', '.');
  }
  ScopedCurrentTable current(TableNo);
  TableSet files = 0;
  std::string code = name;
  // A name of one of the cursor's columns is that column, even where the
  // language would read it as a built-in (a memo column labelled Note).
  if (const uint16_t own = RecNr(TableNo, name); own != 0) {
    code = {static_cast<char>(kTokColumn), static_cast<char>(TableNo),
            static_cast<char>(own & 0xFF), static_cast<char>(own >> 8)};
  } else if (name.empty() || TransForm(code, files) != 0) {
    return -7;
  }
  uint8_t res[kValueBufferSize] = {};
  uint16_t resType = 0;
  {
    ScopedValue<uint8_t*> cursorRecord(rel->RecordBuffer, RecBuf.data());
    LastMBRec = TLastMBRec{};
    uint16_t dep = 0, pos = 1;
    Berechne(code, pos, kModeFull, res, resType, dep);
  }
  if (resType != type) return -23;
  // A plain column reference names its table and column itself; a column
  // reached through links is the one the evaluation noted.
  if (code.size() == 4 && static_cast<uint8_t>(code[0]) == kTokColumn) {
    tableNo = static_cast<uint8_t>(code[1]);
    colNo = static_cast<uint16_t>(static_cast<uint8_t>(code[2]) |
                                  (static_cast<uint8_t>(code[3]) << 8));
  } else {
    tableNo = LastMBRec.Table;
    colNo = LastMBRec.Column;
  }
  std::memcpy(&linkValue, res, sizeof linkValue);
  if (const TVdbRelation* linked = OpenTable(tableNo);
      linked != nullptr && colNo >= 1 && colNo <= linked->Columns.size() &&
      LabString(linked->Columns[colNo - 1].Name) == "RAMTEXT")
    linkValue = 2147483647;
  return 0;
}

int16_t TBrowser::GetColumnNo(int32_t fieldNo) const {
  const TCursorColumn* c = Column(fieldNo);
  return c != nullptr && c->Kind == ckTable ? c->ColumnNo : 0;
}

int16_t TBrowser::GetDataType(int16_t fieldNo) {
  const TCursorColumn* c = Column(fieldNo);
  if (c == nullptr) return -10;
  TVdbRelation* rel = c->Kind == ckTable ? OpenTable(c->TableNo) : nullptr;
  if (rel == nullptr) return c->Definition.DataType;
  return static_cast<int16_t>(
      rel->GetDataType(VRecNr(c->TableNo, static_cast<uint16_t>(c->ColumnNo))));
}

void TBrowser::PlanCopy(const TVdbRelation& rel) {
  copyTable_ = &rel;
  copyColumns_ = rel.Columns.data();
  copyColumnCount_ = rel.Columns.size();
  copyRecordSize_ = rel.RecordSize;
  copyBufferSize_ = RecBuf.size();
  copyRuns_.clear();
  copyDirect_ = false;
  copyFits_ = true;
  const int64_t recordSize = GetRecordSize();
  for (const TCursorColumn& c : Columns) {
    if (c.Definition.Width == 0 || c.Definition.DataType == kColRelation) continue;
    if (c.Kind != ckTable || c.TableNo != TableNo || c.ColumnNo < 1 ||
        static_cast<size_t>(c.ColumnNo) > rel.Columns.size())
      return;
    const uint32_t from = ColumnOffset(rel.Columns, static_cast<uint16_t>(c.ColumnNo));
    const uint32_t n = rel.Columns[c.ColumnNo - 1].Size + 1u;
    // A column that does not fit RecBuf is not copied (as column by column).
    if (from + n > RecBuf.size()) continue;
    const auto to = static_cast<uint32_t>(c.Position);
    if (static_cast<int64_t>(c.Position) + n > recordSize) copyFits_ = false;
    if (!copyRuns_.empty()) {
      CopyRun& last = copyRuns_.back();
      if (last.From + last.Length == from && last.To + last.Length == to) {
        last.Length += n;
        continue;
      }
    }
    copyRuns_.push_back(CopyRun{from, to, n});
  }
  copyDirect_ = true;
}

bool TBrowser::DirectCopy(const TVdbRelation& rel) {
  if (copyTable_ != &rel || copyColumns_ != rel.Columns.data() ||
      copyColumnCount_ != rel.Columns.size() || copyRecordSize_ != rel.RecordSize ||
      copyBufferSize_ != RecBuf.size())
    PlanCopy(rel);
  return copyDirect_;
}

void TBrowser::GetRecord(uint8_t* dest) {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr || dest == nullptr) return;
  if (DirectCopy(*rel)) {
    for (const CopyRun& run : copyRuns_)
      std::memcpy(dest + run.To, RecBuf.data() + run.From, run.Length);
    return;
  }
  // The table column copied last: a column that follows it in its table
  // lies right after it (or where it lies, when it has no width).
  FNr lastTable = 0;
  TVdbRelation* last = nullptr;
  int32_t lastColumn = 0;
  uint32_t lastFrom = 0;
  for (const TCursorColumn& c : Columns) {
    if (c.Definition.Width == 0 || c.Definition.DataType == kColRelation) continue;
    if (c.Kind == ckTable) {
      TVdbRelation* t = c.TableNo == lastTable ? last : OpenTable(c.TableNo);
      if (t == nullptr || c.ColumnNo < 1) continue;
      uint32_t from;
      if (t == last && c.ColumnNo == lastColumn + 1 &&
          static_cast<size_t>(c.ColumnNo) <= t->Columns.size()) {
        const TColumnDefinition& before = t->Columns[lastColumn - 1];
        from = lastFrom + (before.Width != 0 ? before.Size + 1u : 0u);
      } else {
        from = ColumnOffset(t->Columns, static_cast<uint16_t>(c.ColumnNo));
      }
      lastTable = c.TableNo;
      last = t;
      lastColumn = c.ColumnNo;
      lastFrom = from;
      const uint32_t n = t->Columns[c.ColumnNo - 1].Size + 1u;
      if (from + n <= RecBuf.size()) std::memcpy(dest + c.Position, RecBuf.data() + from, n);
      continue;
    }
    uint8_t res[kValueBufferSize] = {};
    {
      ScopedValue<uint8_t*> cursorRecord(rel->RecordBuffer, RecBuf.data());
      uint16_t type = 0, dep = 0, pos = 1;
      Berechne(c.Code, pos, kModeFull, res, type, dep);
    }
    std::memcpy(dest + c.Position, res, std::min<size_t>(c.Definition.Size + 1u, sizeof res));
  }
}

const TColumnDefinition* TBrowser::ShownColumn(const TVdbRelation& t, const TCursorColumn& c) {
  const uint16_t colNo = static_cast<uint16_t>(c.ColumnNo);
  const TColumnDefinition* def =
      colNo >= 1 && colNo <= t.Columns.size() ? &t.Columns[colNo - 1] : nullptr;
  return def != nullptr && ShowLabel(*def) ? def : nullptr;
}

void TBrowser::ReadTableColumn(const TVdbRelation& t, const TCursorColumn& c, const uint8_t* field,
                               int16_t kind, void* dest, int32_t destSize, int32_t& hasValue) {
  const uint16_t colNo = static_cast<uint16_t>(c.ColumnNo);
  if (const TColumnDefinition* def = ShownColumn(t, c))
    t.ReadField(field, *def, def->DataType == kColEnum ? VRecNr(c.TableNo, colNo) : 0,
                static_cast<uint16_t>(kind), dest, destSize, hasValue);
  else
    t.ReadField(field, VRecNr(c.TableNo, colNo), static_cast<uint16_t>(kind), dest, destSize,
                hasValue);
}

TPlainField TBrowser::PlainField(int32_t fieldNo) const {
  const TCursorColumn* c = Column(fieldNo);
  if (c == nullptr || c->Kind != ckTable || c->ColumnNo < 1) return {};
  const TVdbRelation* t = OpenTable(c->TableNo);
  if (t == nullptr || t->Level < 2 || static_cast<size_t>(c->ColumnNo) > t->Columns.size())
    return {};
  // ReadTableColumn reads a shown column by its own definition; the plain
  // forms are those FieldToGeneric copies without converting.
  const TColumnDefinition& def = t->Columns[c->ColumnNo - 1];
  if (!ShowLabel(def) || def.Width == 0) return {};
  TPlainField plain;
  switch (def.DataType) {
    case kColString:
      plain.Form = kPlainText;
      break;
    case kColByte:
    case kColBoolean:
      plain.Form = kPlainUnsigned8;
      break;
    case kColSmallInt:
    case kColTime:
      plain.Form = kPlainSigned16;
      break;
    case kColAutoInc:
    case kColLink:
    case kColLongInt:
      plain.Form = kPlainSigned32;
      break;
    case kColMemo:
    case kColBlob:
      plain.Form = kPlainBlock32;
      break;
    case kColFloat:
      plain.Form = kPlainDouble;
      break;
    default:
      return {};
  }
  const bool nullable = HasUndefFlag(def);
  const uint32_t bytes = def.Size + 1u - (nullable ? 1u : 0u);
  if (bytes > kValueBufferSize) return {};
  plain.Bytes = static_cast<uint16_t>(bytes);
  plain.Offset = static_cast<uint32_t>(c->Position);
  if (nullable) plain.NullAt = static_cast<int32_t>(c->Position + bytes);
  return plain;
}

int16_t TBrowser::GetRecordField(const uint8_t* rec, int32_t fieldNo, int16_t kind, void* dest,
                                 int32_t destSize, int32_t& hasValue) {
  const TCursorColumn* c = Column(fieldNo);
  if (c == nullptr) return -10;
  if (rec == nullptr) return -5;
  const uint8_t* field = rec + c->Position;
  if (c->Kind == ckTable) {
    TVdbRelation* t = OpenTable(c->TableNo);
    if (t == nullptr) return -10;
    ReadTableColumn(*t, *c, field, kind, dest, destSize, hasValue);
    return 0;
  }
  bool isNull = false;
  FieldToGeneric(field, c->Definition, 999, dest, destSize, isNull, static_cast<uint16_t>(kind));
  hasValue = isNull ? 0 : 1;
  return 0;
}

int16_t TBrowser::GetCurrentField(int32_t fieldNo, int16_t kind, void* dest, int32_t destSize,
                                  int32_t& hasValue) {
  const TCursorColumn* c = Column(fieldNo);
  if (c == nullptr) return -10;
  // The bytes GetRecord would copy for this column, read where they lie.
  if (c->Kind == ckTable && c->Definition.Width != 0 && c->Definition.DataType != kColRelation &&
      c->ColumnNo >= 1 && OpenTable(TableNo) != nullptr) {
    TVdbRelation* t = OpenTable(c->TableNo);
    if (t == nullptr) return -10;
    const uint32_t from = ColumnOffset(t->Columns, static_cast<uint16_t>(c->ColumnNo));
    const uint32_t n = t->Columns[c->ColumnNo - 1].Size + 1u;
    if (from + n <= RecBuf.size()) {
      ReadTableColumn(*t, *c, RecBuf.data() + from, kind, dest, destSize, hasValue);
      return 0;
    }
  }
  fieldScratch_.assign(static_cast<size_t>(std::max<int32_t>(GetRecordSize(), 1)), 0);
  GetRecord(fieldScratch_.data());
  return GetRecordField(fieldScratch_.data(), fieldNo, kind, dest, destSize, hasValue);
}

int16_t TBrowser::GetFieldAsString(const uint8_t* rec, const std::string& name, char* buf,
                                   int32_t bufLen) {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return -7;
  std::string text;
  const uint16_t col = RecNr(TableNo, name);
  if (col != 0) {
    CopyRecToString(TableNo, col, rec != nullptr ? rec : RecBuf.data(), text, rel->Columns);
  } else {
    // The name is compiled with the cursor's table as the current one, so
    // that "$n" and unqualified names mean the cursor's own columns whatever
    // table another cursor left current; a reference to the own table reads
    // the cursor's record, not the record the table's buffer happens to hold.
    std::string code = name.substr(0, kShortStringMax);
    TableSet files = 0;
    int16_t err = 0;
    {
      ScopedCurrentTable current(TableNo);
      err = TransForm(code, files);
    }
    if (err != 0 || code.size() != 4 || static_cast<uint8_t>(code[0]) != kTokColumn) return -7;
    const FNr t = static_cast<uint8_t>(code[1]);
    const uint16_t c = static_cast<uint16_t>(static_cast<uint8_t>(code[2]) |
                                             (static_cast<uint8_t>(code[3]) << 8));
    TVdbRelation* other = OpenTable(t);
    if (other == nullptr || c < 1 || c > other->Columns.size()) return -7;
    if (t == TableNo) {
      CopyRecToString(t, c, rec != nullptr ? rec : RecBuf.data(), text, other->Columns);
    } else {
      NewDat(t);
      CopyRecToString(t, c, other->RecordBuffer, text, other->Columns);
    }
  }
  if (buf != nullptr && bufLen >= 0) {
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(bufLen));
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
  }
  return 0;
}

void TBrowser::InitRecord(uint8_t* buf) {
  TVdbRelation* rel = OpenTable(TableNo);
  if (rel == nullptr) return;
  ScopedValue<uint8_t*> cursorRecord(rel->RecordBuffer, RecBuf.data());
  std::fill(RecBuf.begin(), RecBuf.end(), 0);
  BerechneFormeln01(TableNo, false);
  GetRecord(buf);
}

}  // namespace vdb
