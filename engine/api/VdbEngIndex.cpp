// The engine API's index routines: listing, describing, creating, deleting
// and rebuilding the user indexes of an open table, and checking an index
// description. The index files and their descriptors belong to the index
// layer (Vdb00.h); descriptions are compiled by the language (MakeIV.h).
#include <cstring>

#include "engine/api/VdbEngEntrance.h"
#include "engine/api/VdbEngInternal.h"
#include "engine/language/MakeIV.h"
#include "engine/language/Vdb02.h"
#include "engine/query/VdbCursor.h"
#include "engine/storage/BTrees.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

namespace {

// The first index number that IndexNoByName searches.
int FirstNamedIndex(const TVdbRelation& rel) { return rel.HasAutoInc ? 0 : 1; }

// A progress routine for the index layer: the caller's, or the silent one
// when the caller gave none (a build without a progress routine never stops).
TProgress ProgressOrSilent(TVdbProgress progress) {
  return progress != nullptr ? progress : SilentProgress;
}

// The index error after a build: the layer's IndexError, or the tree's error
// when the build failed without setting it (a failed rebuild must not be
// reported as success).
int16_t BuildError() {
  if (IndexError != 0) return IndexError;
  return static_cast<int16_t>(TreeError);
}

}  // namespace

namespace calls {

int16_t VdbRltnGetIndexNames(int8_t rltn, char* buffer, uint16_t bufLen) {
  if (!ValidRltnHdl(rltn)) return VDB_INVALID_RELATION_HANDLE;
  const TVdbRelation& rel = TableAt(rltn);
  // An opening without write rights lists no index that it cannot use (one
  // missing, out of step or still under its staging name): for it that
  // index is absent.
  const bool readOnly = (rel.FileMode & kModeAccessMask) == kModeReadOnly;
  std::string names;
  for (int i = FirstNamedIndex(rel); i <= rel.LastIndex && i < kMaxIndexes; ++i) {
    const IndexDescriptor* d = rel.Indexes[i];
    if (d == nullptr) continue;
    if (readOnly && !CheckIndexOpen(static_cast<FNr>(rltn), static_cast<uint8_t>(i), true))
      continue;
    if (!names.empty()) names += ',';
    names += d->FileName;
  }
  CopyToBuffer(names, buffer, bufLen);
  return VDB_OK;
}

int16_t VdbRltnGetIndexDesc(int8_t rltn, const char* indexName, char* buffer, uint16_t bufLen,
                            bool withLengths) {
  if (!ValidRltnHdl(rltn)) {
    CopyToBuffer(std::string(), buffer, bufLen);
    return VDB_INVALID_RELATION_HANDLE;
  }
  const int16_t i = IndexNoByName(static_cast<FNr>(rltn), ApiText(indexName));
  if (i < 0) return VDB_INDEX_DOES_NOT_EXIST;
  const uint8_t idx = static_cast<uint8_t>(i);
  if (!CheckIndexOpen(static_cast<FNr>(rltn), idx, true) || TableAt(rltn).Indexes[idx] == nullptr)
    return VDB_INDEX_NOT_AVAILABLE;
  CopyToBuffer(IndDefStr(static_cast<FNr>(rltn), idx, withLengths, false), buffer, bufLen);
  return TableAt(rltn).Indexes[idx]->Unique ? 1 : 0;
}

int16_t VdbRltnCreateIndex(int8_t rltn, const char* indexName, const char* description,
                           bool unique, TVdbProgress progress) {
  if (!ValidRltnHdl(rltn)) return VDB_INVALID_RELATION_HANDLE;
  const FNr t = static_cast<FNr>(rltn);
  const std::string name = ApiText(indexName);
  int16_t n = 0;
  {
    // A change through a cursor from the progress routine would put keys
    // into the tree being loaded: the build counts as a bulk call.
    BulkCall run(t, TBulkUnit::kNone);
    if (run.StartError() != 0) return VDB_INVALID_INDEX_DEFINITION;
    n = GenInd(true, t, ApiText(description), name, unique, ProgressOrSilent(progress));
  }
  if (n < 1) return VDB_INVALID_INDEX_DEFINITION;
  const uint8_t idx = static_cast<uint8_t>(n);
  if (!CheckIndexOpen(t, idx, false) || TableAt(t).Indexes[idx] == nullptr)
    return VDB_INDEX_NOT_AVAILABLE;
  IndexDescriptor& d = *TableAt(t).Indexes[idx];
  if (!unique || d.Distinct() != 0) return VDB_OK;

  // Two records share a key: the index stays, but as a non-unique one. The
  // unique mark lives in part 10 of the key definition, so the whole
  // description is written back (from byte 0); writing only the counters
  // would let the index turn unique again when it is next opened.
  SetLastError(30, d.FileName);
  d.Unique = false;
  uint8_t* def = d.Def();
  if (PartColumn(def, kKeyParts) == 0 && PartType(def, kKeyParts) == kUniqueMarkType)
    SetPart(def, kKeyParts, 0, 0, 0);
  const std::string keepMsg = LastErrorMsg;
  const int16_t keepCode = LastErrorCode;
  {
    ScopedWriteLock lock(t);
    FlushIV(t, idx);
  }
  if (TreeError == 0) {
    // The duplicate report is the error the caller reads, not the flush's.
    LastErrorCode = keepCode;
    LastErrorMsg = keepMsg;
  }
  return 1;
}

int16_t VdbRltnDeleteIndex(int8_t rltn, const char* indexName) {
  if (!ValidRltnHdl(rltn)) return VDB_INVALID_RELATION_HANDLE;
  const FNr t = static_cast<FNr>(rltn);
  const int16_t i = IndexNoByName(t, ApiText(indexName));
  if (i < 0) return VDB_INDEX_DOES_NOT_EXIST;
  for (int h = 1; h <= kMaxCursors; ++h) {
    const TCursor* c = Browsers[h].get();
    if (c != nullptr && c->TableNo == t && c->AccessMode == 2 && c->IndexNo == i) {
      SetLastError(116, TableAt(t).Indexes[i] != nullptr ? TableAt(t).Indexes[i]->FileName : std::string());
      return VDB_INDEX_IN_USE;
    }
  }
  const std::string name = TableAt(t).Indexes[i]->FileName;
  const int16_t e = DelInd(t, static_cast<uint8_t>(i));
  // A deletion that could not be taken back stands, answered as failed.
  if (e == 0 || IndexNoByName(t, name) < 0) {
    // The later indexes moved down by one number; so do the cursors' paths.
    for (int h = 1; h <= kMaxCursors; ++h) {
      TCursor* c = Browsers[h].get();
      if (c != nullptr && c->TableNo == t && c->IndexNo > i) --c->IndexNo;
    }
  }
  if (e != 0) return e == kErrBulkCallRuns ? VDB_RECORD_LOCKED : VDB_CANNOT_DELETE_INDEX;
  return VDB_OK;
}

int16_t VdbRltnRefreshIndex(int8_t rltn, const char* indexName, TVdbProgress progress) {
  if (!ValidRltnHdl(rltn)) return VDB_INVALID_RELATION_HANDLE;
  const FNr t = static_cast<FNr>(rltn);
  const TProgress p = ProgressOrSilent(progress);
  IndexError = 0;
  TreeError = 0;
  // As for a build (VdbRltnCreateIndex): no cursor's change meanwhile.
  BulkCall run(t, TBulkUnit::kNone);
  if (run.StartError() != 0) return static_cast<int16_t>(-run.StartError());
  if (indexName == nullptr) {
    RegenIndex(t, p);
    if (BuildError() != 0) return static_cast<int16_t>(-BuildError());
    // The relation tables of the table's relation columns, when open.
    const std::vector<TColumnDefinition> columns = TableAt(t).Columns;
    const std::string dir = TableAt(t).Directory;
    for (const TColumnDefinition& c : columns) {
      if (c.DataType != kColRelation) continue;
      const FNr r = FileNumber(dir + TableAt(t).CalcRelTableName(LabString(c.Name)));
      if (r == 0 || !ValidRltnHdl(r)) continue;
      BulkCall relationRun(r, TBulkUnit::kNone);
      if (relationRun.StartError() != 0) return static_cast<int16_t>(-relationRun.StartError());
      RegenIndex(r, p);
      if (BuildError() != 0) break;
    }
    return static_cast<int16_t>(-BuildError());
  }
  const int16_t i = IndexNoByName(t, ApiText(indexName));
  if (i < 0) return VDB_INDEX_DOES_NOT_EXIST;
  RebuildIndex(t, static_cast<uint8_t>(i), p);
  return static_cast<int16_t>(-BuildError());
}

void VdbIndexGetInfo(int8_t rltn, const char* indexName, TIndexInfoBlock& info) {
  if (!ValidRltnHdl(rltn)) return;
  std::memset(&info, 0, sizeof info);
  const FNr t = static_cast<FNr>(rltn);
  const int16_t i = IndexNoByName(t, ApiText(indexName));
  if (i < 0) return;
  const uint8_t idx = static_cast<uint8_t>(i);
  if (!CheckIndexOpen(t, idx, false)) return;
  const IndexDescriptor* d = TableAt(t).Indexes[idx];
  if (d == nullptr || d->Tree == nullptr) return;
  const TTreeHeader& h = d->Tree->Header;
  CopyToBuffer(d->FileName, info.IndexName, sizeof info.IndexName - 1);
  info.KeySize = static_cast<uint16_t>(h.KeyLength >= 4 ? h.KeyLength - 4 : 0);
  info.MinEntries = h.MinEntries;
  info.Height = h.Height;
  info.Capacity = static_cast<int32_t>(h.MinEntries) * 65534;
  info.PageSize = h.PageSize;
}

int16_t VdbCheckIndexDescription(int8_t rltn, const char* description) {
  if (!ValidRltnHdl(rltn)) return VDB_INVALID_RELATION_HANDLE;
  ErrorPos = 0;
  IndDefError = 0;
  IndexDefinition def{};
  if (CheckIV(static_cast<FNr>(rltn), ApiText(description), def)) return VDB_OK;
  if (ErrorPos > 0) return static_cast<int16_t>(ErrorPos);
  return IndDefError != 0 ? static_cast<int16_t>(-IndDefError) : VDB_INVALID_INDEX_DEFINITION;
}

}  // namespace calls

// ---------------------------------------------------------------------------
// Entrances.

int16_t VdbRltnGetIndexNames(int8_t rltn, char* buffer, uint16_t bufLen) {
  return Entered(calls::VdbRltnGetIndexNames, rltn, buffer, bufLen);
}
int16_t VdbRltnGetIndexDesc(int8_t rltn, const char* indexName, char* buffer, uint16_t bufLen,
                            bool withLengths) {
  return Entered(calls::VdbRltnGetIndexDesc, rltn, indexName, buffer, bufLen, withLengths);
}
int16_t VdbRltnCreateIndex(int8_t rltn, const char* indexName, const char* description, bool unique,
                           TVdbProgress progress) {
  return Entered(calls::VdbRltnCreateIndex, rltn, indexName, description, unique, progress);
}
int16_t VdbRltnDeleteIndex(int8_t rltn, const char* indexName) {
  return Entered(calls::VdbRltnDeleteIndex, rltn, indexName);
}
int16_t VdbRltnRefreshIndex(int8_t rltn, const char* indexName, TVdbProgress progress) {
  return Entered(calls::VdbRltnRefreshIndex, rltn, indexName, progress);
}
void VdbIndexGetInfo(int8_t rltn, const char* indexName, TIndexInfoBlock& info) {
  return Entered(calls::VdbIndexGetInfo, rltn, indexName, info);
}
int16_t VdbCheckIndexDescription(int8_t rltn, const char* description) {
  return Entered(calls::VdbCheckIndexDescription, rltn, description);
}

}  // namespace vdb
