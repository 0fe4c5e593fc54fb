// Copying records between two open tables along a field map: building the
// map by column labels, copying one record in three passes, and the record
// transfer that restructuring runs over a whole table.
#include <algorithm>
#include <cstring>

#include "engine/api/VdbEngInternal.h"
#include "engine/language/Formeln.h"
#include "engine/language/Vdb02Conditions.h"
#include "engine/query/VdbCursor.h"
#include "engine/storage/BlockChains.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/Coding.h"
#include "engine/storage/ColumnNumbers.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01Fields.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

namespace {

// Sets DelHash for a scope.
class DelHashScope {
 public:
  DelHashScope() : saved_(DelHash) { DelHash = true; }
  DelHashScope(const DelHashScope&) = delete;
  DelHashScope& operator=(const DelHashScope&) = delete;
  ~DelHashScope() { DelHash = saved_; }

 private:
  bool saved_;
};

bool IsLinkOrRelation(uint8_t type) { return type == kColLink || type == kColRelation; }

// A link or relation column fed from a string column: the text names the
// linked record and is resolved in the last pass.
bool ResolvedLater(uint8_t srcType, uint8_t dstType) {
  return IsLinkOrRelation(dstType) && srcType < A_Norm.size() && A_Norm[srcType] == 1;
}

// Copies one pair: 0, kIoReadError when a memo or blob could not be copied
// (read from s or written into d), kErrRangeOverflow (recorded) for a value
// the destination column cannot hold.
int16_t CopyPair(FNr s, FNr d, const TFieldPair& p) {
  TVdbRelation& S = TableAt(s);
  TVdbRelation& D = TableAt(d);
  const uint8_t st = S.Columns[p.Src - 1].DataType;
  const uint8_t dt = D.Columns[p.Dst - 1].DataType;
  uint8_t temp[kValueBufferSize];
  std::string text;
  if (ResolvedLater(st, dt)) {
    CopyRecToString(s, p.Src, S.RecordBuffer, text, S.Columns);
    std::memset(temp, 0, sizeof temp);
    const size_t n = std::min<size_t>(text.size(), kShortStringMax);
    temp[0] = static_cast<uint8_t>(n);
    std::memcpy(temp + 1, text.data(), n);
    PutField(d, p.Dst, temp, kFieldText);
  } else if (st == kColFloat && dt == kColFloat) {
    bool isNull = false;
    std::memset(temp, 0, sizeof temp);
    CopyRecTemp(p.Src, S.RecordBuffer, temp, isNull, S.Columns, S.Level);
    CopyTempRec(p.Dst, D.RecordBuffer, temp, isNull, D.Columns, D.Level);
  } else if (A_Norm[dt] == 7) {
    if (st == kColMemo) {
      const int32_t link = GetMemoLink(s, p.Src, S.RecordBuffer);
      if (link > 0) {
        const int32_t copy = CopyMemoNew(s, d, link);
        if (MemoError != 0) return kIoReadError;
        PutMemoLink(d, p.Dst, D.RecordBuffer, copy);
      }
    } else {
      CopyRecToString(s, p.Src, S.RecordBuffer, text, S.Columns);
      if (!text.empty() && SetMemoStr(d, p.Dst, D.RecordBuffer, text) != 0) return kIoReadError;
    }
  } else if (A_Norm[dt] == 11) {
    const int32_t link = GetBlobLink(s, p.Src, S.RecordBuffer);
    if (link >= 1) {
      MemoFlagGuard srcFlag(s);  // both blob files kept from other stations
      MemoFlagGuard dstFlag(d);
      const int32_t copy = CopyBlob(s, d, link);
      if (BlobError != 0) return kIoReadError;
      PutBlobLink(d, p.Dst, D.RecordBuffer, copy);
    }
  } else if (dt == kColRelation || st == kColRelation) {
    // Relation columns keep their pairs in the relation table, not in the
    // record; there is nothing to copy.
  } else {
    CopyRecToString(s, p.Src, S.RecordBuffer, text, S.Columns);
    if (CopyStringToRec(d, p.Dst, D.RecordBuffer, text, D.Columns) == kErrRangeOverflow)
      return static_cast<int16_t>(RefuseOutOfRange(D.Columns[p.Dst - 1]));
  }
  return 0;
}

// The record id counter: the last four bytes of the data file's header.
bool CopyRecordIdCounter(FNr s, FNr d) {
  TVdbRelation& S = TableAt(s);
  TVdbRelation& D = TableAt(d);
  if (S.DataFile == nullptr || D.DataFile == nullptr) return false;
  ScopedTableFlag sourceFlag(s, F_Auto);
  if (!sourceFlag.Held()) return false;
  ScopedTableFlag targetFlag(d, F_Auto);
  if (!targetFlag.Held()) return false;
  uint8_t b[4];
  (void)WriteAutoIncCounter(s);  // the header takes what memory holds
  ReadNBytes(*S.DataFile, static_cast<int64_t>(S.HeaderSize) - 4, 4, b, 0);
  bool ok = IO_Error == 0;
  if (ok) {
    WriteNBytes(*D.DataFile, static_cast<int64_t>(D.HeaderSize) - 4, 4, b, 0);
    ok = IO_Error == 0;
    if (ok) D.LastAutoInc = DecodeInt32(b);
  }
  return ok;
}

}  // namespace

bool ClassesFit(uint8_t srcType, uint8_t dstType) {
  if (srcType >= A_Norm.size() || dstType >= A_Norm.size()) return false;
  const uint8_t cs = A_Norm[srcType];
  const uint8_t cd = A_Norm[dstType];
  if (cs == cd) return true;
  if (IsLinkOrRelation(dstType) && cs == 1) return true;
  if (cd == 7 && cs == 1) return true;
  return (cs == 1 && cd == 3) || (cs == 3 && cd == 1);
}

TFieldMap FieldMapByLabels(FNr s, FNr d, bool includeAutoInc) {
  TVdbRelation& S = TableAt(s);
  TVdbRelation& D = TableAt(d);
  TFieldMap map;
  DelHashScope consume;  // a label of S pairs with one column of D only
  try {
    for (size_t i = 0; i < D.Columns.size() && map.size() < kMaxFieldPairs; ++i) {
      const TColumnDefinition& dd = D.Columns[i];
      if (!ShowLabel(dd)) continue;
      if (!includeAutoInc && dd.DataType == kColAutoInc) continue;
      const uint16_t sc = L_Nr(s, LabString(dd.Name));
      if (sc == 0 || sc > S.Columns.size()) continue;
      if (ClassesFit(S.Columns[sc - 1].DataType, dd.DataType))
        map.push_back({sc, static_cast<uint16_t>(i + 1)});
    }
  } catch (...) {
    ExitTable(s);
    InitTable(s);
    throw;
  }
  ExitTable(s);
  InitTable(s);
  return map;
}

int16_t CopyRecordPass(FNr s, FNr d, const TFieldMap& map, int pass) {
  const TVdbRelation& S = TableAt(s);
  const TVdbRelation& D = TableAt(d);
  for (const TFieldPair& p : map) {
    const uint8_t st = S.Columns[p.Src - 1].DataType;
    const TColumnDefinition& dc = D.Columns[p.Dst - 1];
    const bool later = ResolvedLater(st, dc.DataType);
    // A memo or blob is copied once: a second copy would leave the first
    // one's blocks behind.
    const bool formula = (dc.ColumnFlags & kFlagFormula) != 0 && dc.DataType < A_Norm.size() &&
                         A_Norm[dc.DataType] != 7 && A_Norm[dc.DataType] != 11;
    bool copy = false;
    switch (pass) {
      case 1:
        copy = !later;
        break;
      case 2:
        copy = formula && !later;
        break;
      default:
        copy = formula || later;
        break;
    }
    if (copy)
      if (const int16_t r = CopyPair(s, d, p); r != 0) return r;
  }
  return 0;
}

int32_t TransferRecords(FNr s, FNr d, const TFieldMap* ready, TVdbProgress progress,
                        int16_t& error, const std::string& condition, bool useTransaction,
                        bool keepAccess) {
  error = 0;
  TVdbRelation& S = TableAt(s);
  TVdbRelation& D = TableAt(d);
  const ZugriffsArt savedAccess = S.AccessMode;
  const uint8_t savedIndex = S.CurrentIndex;
  const FNr savedCurrent = FileNo;
  // The source's access path and the current table come back on every way
  // out.
  ScopedExit restore([&S, savedAccess, savedIndex, savedCurrent] {
    S.AccessMode = savedAccess;
    S.CurrentIndex = savedIndex;
    if (savedCurrent != 0 && ValidRltnHdl(savedCurrent)) ChangeFile(savedCurrent);
  });
  const int32_t total = RelationRecordCount(s);
  ChangeFile(d);
  bool keepIds = S.HasAutoInc && D.HasAutoInc && RelationRecordCount(d) == 0 &&
                 S.AutoIncColumn >= 1 && D.AutoIncColumn >= 1 &&
                 LabString(S.Columns[S.AutoIncColumn - 1].Name) ==
                     LabString(D.Columns[D.AutoIncColumn - 1].Name);
  const TFieldMap map = ready != nullptr ? *ready : FieldMapByLabels(s, d, keepIds);
  // A map that does not copy the record ids leaves them to be drawn: the
  // records would otherwise all come without one.
  if (keepIds && std::none_of(map.begin(), map.end(), [&D](const TFieldPair& p) {
        return p.Dst == D.AutoIncColumn;
      }))
    keepIds = false;
  if (!keepAccess) S.AccessMode = NummerZgr;

  int32_t count = 0;
  bool stop = false;
  {
    ScopedReadLock readLock(s);
    ScopedWriteLock writeLock(d);
    // The source stays in place while host code runs.
    const TableUse source(s);
    // The run is one journaled unit (BulkCall) that keeps what it appended,
    // unless the transaction was asked for (a process killed inside it
    // leaves none of it); an exception that leaves the call rolls it back.
    BulkCall call(d, TBulkUnit::kJournaled);
    error = call.StartError();
    DoGetFileSize(d);
    if (error == 0 && keepIds && !CopyRecordIdCounter(s, d)) error = 3;
    const int32_t step = std::max<int32_t>(1, total / 100);
    CallProgress(progress, 0, total);
    std::string cond = condition;
    int16_t moveErr = 0;
    S.CurrentRecord = ErsteRecNr(s, true, moveErr);
    int32_t seen = 0;
    while (moveErr == 0 && error == 0 && !stop && S.CurrentRecord > 0) {
      error = ReadDat(s);
      if (error == 0) {
        NewDat(d);
        std::memset(D.RecordBuffer, 0, D.RecordSize);
        int16_t copyError = CopyRecordPass(s, d, map, 1);
        if (!keepIds) SetAutoNum(d);
        // A formula whose value its column cannot hold stops the run
        // (recorded), as a value copied into a column does.
        const int16_t formulaError = BerechneFormeln(d, false);
        if (copyError == 0 && formulaError == static_cast<int16_t>(kErrRangeOverflow))
          copyError = formulaError;
        if (copyError == 0) LastErrorCode = 0;
        if (copyError == 0) copyError = CopyRecordPass(s, d, map, 2);
        if (copyError == 0) copyError = CopyRecordPass(s, d, map, 3);
        int16_t condErr = 0;
        uint16_t position = 0;
        if (copyError != 0) {
          // A memo or blob of the record could not be copied, or a value
          // does not fit its new column (recorded).
          error = copyError;
        } else if (cond.empty() || X_Passt(cond, 3, condErr, position)) {
          error = AppendRec(d, false, -1);
          if (error == 0) ++count;
        }
      }
      if (error != 0) stop = true;
      ++seen;
      if (seen % step == 0 && CallProgress(progress, seen, total) == 1) stop = true;
      if (!stop) S.CurrentRecord = NaechsteRecNr(s, true, moveErr);
    }
    if (FlushFile(d, true) != 0 && error == 0) {
      error = kIoWriteError;
      stop = true;
    }
    DoSetDirtyBrowsers(static_cast<int8_t>(d), 0);
    if (!stop) CallProgress(progress, total, total);
    if (useTransaction && stop) {
      call.Fail();
      (void)call.End();
      count = 0;
    } else if (const int16_t ended = call.End(); ended != 0) {
      // The commit failed and rolled the run back: nothing was written.
      if (error == 0) error = ended;
      count = 0;
    }
  }
  return count;
}

}  // namespace vdb
