// Further table-handle routines of the engine API: relation-table entries
// changed directly, records whose index key repeats marked, embedded
// relation tables registered with a cursor, the protected bracket that
// saves and restores the state of every open table, and the dirty-record
// test of an edit.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/VdbEngEntrance.h"
#include "engine/api/VdbEngInternal.h"
#include "engine/language/VdbUtils.h"
#include "engine/query/VdbBrowser.h"
#include "engine/query/VdbCursor.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/Coding.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01Fields.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/LinkFile.h"

namespace vdb {

namespace {

// The newest entry of a protected bracket on the save stack: it names the
// bracket, the tables whose state lies below it and the stack depth under
// it, so that the closing half can refuse a stack it did not make.
struct ProtectedMark {
  char Tag[8];
  TableSet Tables;
  uint64_t DepthInside;  // stack depth under the mark
};
constexpr char kProtectedTag[8] = {'P', 'r', 'o', 't', 'e', 'c', 't', '\0'};

// Entries (id, other id) of a relation table: the first two 32-bit fields.
int32_t FirstId(const TVdbRelation& rel) { return DecodeInt32(rel.RecordBuffer); }
int32_t SecondId(const TVdbRelation& rel) { return DecodeInt32(rel.RecordBuffer + 4); }
void PutIds(TVdbRelation& rel, int32_t first, int32_t second) {
  EncodeInt32(rel.RecordBuffer, first);
  EncodeInt32(rel.RecordBuffer + 4, second);
}

}  // namespace

// ---------------------------------------------------------------------------
// Relation-table entries.

namespace {

// The answer of the relation-entry routine for a record layer's result: a
// write refused while a bulk call of this process runs on the table (host
// code it called writes) as a busy write lock, else minus the error.
int16_t EntryResult(int16_t err) {
  return err == kErrBulkCallRuns ? VDB_RECORD_LOCKED : static_cast<int16_t>(-err);
}

}  // namespace

namespace calls {

int16_t VdbTableChangeRelEntry(int8_t table, int32_t recordId, int32_t oldId, int32_t newId) {
  if (InvalidTableHdl(table)) return VDB_INVALID_TABLE_HANDLE;
  const FNr t = Browsers[table]->TableNo;
  if (!ValidRltnHdl(t)) return VDB_INVALID_RELATION_HANDLE;
  TVdbRelation& rel = TableAt(t);
  if (rel.RecordSize < 8 || rel.LastIndex < 1 || rel.Indexes[1] == nullptr)
    return VDB_INVALID_RELATION_HANDLE;
  if (oldId >= 1 && oldId == newId) return VDB_OK;
  NewDat(t);
  if (oldId < 1) {
    std::memset(rel.RecordBuffer, 0, rel.RecordSize);
    PutIds(rel, recordId, newId);
    return EntryResult(AppendRec(t, true, table));
  }
  // Find the entry: the keys of recordId in index 1, record by record.
  std::vector<uint8_t> probe(rel.RecordSize, 0);
  EncodeInt32(probe.data(), recordId);
  MachIndex(t, 1, probe.data(), rel.Indexes[1]->Def(), 0, rel.CurrentKey);
  bool found = false;
  {
    ScopedReadLock lock(t);
    suche_Index(t, 1);
    while (IndexResult == 0 && IndexError == 0 && rel.CurrentKey.RecNo >= 1) {
      rel.CurrentRecord = rel.CurrentKey.RecNo;
      if (ReadDat(t) != 0 || FirstId(rel) != recordId) break;
      if (SecondId(rel) == oldId) {
        found = true;
        break;
      }
      naechster_Index(t, 1);
    }
  }
  if (!found) return VDB_RECORD_DOESNT_EXIST;
  if (newId >= 1) {
    const std::vector<uint8_t> old(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize);
    PutIds(rel, recordId, newId);
    bool keysChanged = false;
    return EntryResult(ReplaceRecord(t, old.data(), keysChanged, true, true, false, table));
  }
  const int16_t err = DelRec(t, true, true, table);
  DoSetDirtyBrowsers(static_cast<int8_t>(t), table);
  return EntryResult(err);
}

// ---------------------------------------------------------------------------
// Repeated keys.

int32_t VdbTableMarkDoubles(int8_t table, TVdbProgress progress) {
  if (InvalidTableHdl(table)) return VDB_INVALID_TABLE_HANDLE;
  TCursor& c = *Browsers[table];
  const FNr t = c.TableNo;
  if (!ValidRltnHdl(t) || c.AccessMode != 2 || c.IndexNo < 0 || c.IndexNo >= kMaxIndexes)
    return 0;
  const uint8_t idx = static_cast<uint8_t>(c.IndexNo);
  if (!CheckIndexOpen(t, idx, false)) return 0;
  TVdbRelation& rel = TableAt(t);
  IndexDescriptor* d = rel.Indexes[idx];
  // A unique index holds no repeated key.
  if (d == nullptr || d->Distinct() != 0) return 0;
  // A marking answered as failed leaves the marks as they were.
  KeepCursorOnFailure(c);
  c.SearchMarks.Clear();
  ScopedFile state(t);
  // The progress routine leaves the table in place.
  const TableUse use(t);
  Index key;
  IndexOutcome moved = MoveInIndex(t, idx, TIndexMove::First, key);
  const int32_t total = rel.RecordCount;
  const int32_t step = lMin(total);
  CallProgress(progress, 0, total);
  int16_t markErr = 0;
  {
    ScopedReadLock lock(t);
    Index previous;
    int32_t count = 0;
    for (;;) {
      if (markErr != 0 || moved.Result != 0) {
        CallProgress(progress, total, total);
        break;
      }
      ++count;
      if (count % step == 0 && CallProgress(progress, count, total) == 1) break;
      if (count > 1 && Gleicher_Index(key, previous, d->Def(), rel.StringCompare))
        markErr = SetMark(c.SearchMarks, key.RecNo);
      previous = key;
      moved = MoveInIndex(t, idx, TIndexMove::Next, key);
    }
  }
  if (markErr != 0) return -markErr;
  return c.SearchMarks.Count();
}

// ---------------------------------------------------------------------------
// Embedded relation tables.

void VdbTableRegisterEmbeddedRltn(int8_t table, int8_t rltn) {
  if (!ValidTableHdl(table) || !ValidRltnHdl(rltn)) return;
  TCursor& c = *Browsers[table];
  if (!ValidRltnHdl(c.TableNo)) return;
  ScopedCurrentTable current(c.TableNo);
  // Up the link graph from the relation table to the cursor's table; the
  // bound keeps a damaged graph from looping.
  FNr t = static_cast<FNr>(rltn);
  for (int steps = 0; t != 0 && t != c.TableNo && steps < kMaxTables; ++steps) {
    Include(c.EmbeddedSet, static_cast<int8_t>(t));
    t = ValidRltnHdl(t) ? TableAt(t).LinkParent : 0;
  }
}

// ---------------------------------------------------------------------------
// Protected brackets.

int16_t VdbTableStartProtected(int8_t table) {
  if (InvalidTableHdl(table)) return VDB_INVALID_TABLE_HANDLE;
  ProtectedMark mark{};
  std::memcpy(mark.Tag, kProtectedTag, sizeof mark.Tag);
  mark.Tables = GetCurrentRltnSet();
  PushValue(FileNo);
  PushRelRec();
  for (FNr t = 1; t <= FilesOffen && t <= kMaxTables; ++t) PushFile(t);
  mark.DepthInside = StackDepth();
  PushValue(mark);
  return VDB_OK;
}

int16_t VdbTableEndProtected(int8_t table) {
  if (InvalidTableHdl(table)) return VDB_INVALID_TABLE_HANDLE;
  // Only the newest entry may close the bracket, and only while the same
  // tables are open: anything else would pop other owners' entries.
  if (StackDepth() == 0 || StackGetTopSize() != sizeof(ProtectedMark)) return VDB_INTERNAL_ERROR;
  ProtectedMark mark{};
  PopValue(mark);
  if (std::memcmp(mark.Tag, kProtectedTag, sizeof mark.Tag) != 0 ||
      mark.Tables != GetCurrentRltnSet() || mark.DepthInside != StackDepth()) {
    PushValue(mark);
    return VDB_INTERNAL_ERROR;
  }
  for (FNr t = FilesOffen; t >= 1; --t) PopFile(t);
  PopRelRec();
  PopValue(FileNo);
  return VDB_OK;
}

// ---------------------------------------------------------------------------
// Edits.

int16_t VdbTableIsDirtyRecord(int8_t table) {
  if (InvalidTableHdl(table)) return VDB_INVALID_TABLE_HANDLE;
  const TCursor& c = *Browsers[table];
  if (c.EditCount == 0) return 1;
  const size_t n = std::min<size_t>({c.RecSize, c.RecBuf.size(), c.OldRecBuf.size()});
  return std::memcmp(c.RecBuf.data(), c.OldRecBuf.data(), n) != 0 ? 1 : 0;
}

}  // namespace calls

// ---------------------------------------------------------------------------
// Entrances.

int16_t VdbTableChangeRelEntry(int8_t table, int32_t recordId, int32_t oldId, int32_t newId) {
  return Entered(calls::VdbTableChangeRelEntry, table, recordId, oldId, newId);
}
int32_t VdbTableMarkDoubles(int8_t table, TVdbProgress progress) {
  return Entered(calls::VdbTableMarkDoubles, table, progress);
}
void VdbTableRegisterEmbeddedRltn(int8_t table, int8_t rltn) {
  return Entered(calls::VdbTableRegisterEmbeddedRltn, table, rltn);
}
int16_t VdbTableStartProtected(int8_t table) {
  return Entered(calls::VdbTableStartProtected, table);
}
int16_t VdbTableEndProtected(int8_t table) { return Entered(calls::VdbTableEndProtected, table); }
int16_t VdbTableIsDirtyRecord(int8_t table) { return Entered(calls::VdbTableIsDirtyRecord, table); }

}  // namespace vdb
