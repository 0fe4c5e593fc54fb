#include "engine/language/Vdb02Tables.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/language/Vdb02.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/Coding.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

int16_t ClearDat(int8_t fileNo, bool wholeCall) {
  TVdbRelation* open = OpenTable(fileNo);
  if (open == nullptr) return 103;
  const FNr t = static_cast<FNr>(fileNo);
  if (HostHoldsTable(t)) return kErrBulkCallRuns;
  LockGuard lock = TrySoleWriteLock(t);
  if (!lock) return 103;
  TVdbRelation& rel = *open;
  // The count and the indexes go empty as one journaled unit: a failure
  // before its commit (a control file, an index that could not be built)
  // rolls it back, and the table keeps every record, its count and its
  // indexes. Only a committed emptying gives its memos, blobs, record ids
  // and marks up.
  {
    // Where the emptying is one step of a larger call, its commit is no
    // commit of that call: a later failure of the call stays its answer.
    const bool committedBefore = CallCommitted();
    ScopedExit step([&] {
      if (!wholeCall) RestoreCallCommitted(committedBefore);
    });
    BulkCall call(t, TBulkUnit::kJournaled);
    if (const int16_t e = call.StartError(); e != 0) return e == kErrBulkCallRuns ? e : 3;
    rel.RecordCount = 0;
    FlushFile(t, true);
    RegenIndex(t, ProgressDefault);
    const int16_t built = IndexError;
    const bool failed = built != 0 || CallTransferFailed();
    if (failed) call.Fail();
    const int16_t ended = call.End();
    if (failed || ended != 0) {
      ClrCache(t);
      lock.Release();
      SetDirtyBrowsers(fileNo, 0);
      return built != 0 ? built : ended != 0 ? ended : 2;
    }
  }
  rel.LastAutoInc = 1;
  // The memos and blobs of the records are given up in place: a file that
  // cannot be written keeps its chains and stays sound.
  if (rel.HasMemo) (void)EmptyMemoFile(t);
  if (rel.HasBlob) (void)EmptyBlobFile(t);
  DeleteAllMarks(fileNo);
  ForgetIDInfos(t);
  if (rel.HasAutoInc && rel.DataFile != nullptr) {
    uint8_t b[4];
    EncodeInt32(b, rel.LastAutoInc);
    WriteNBytes(*rel.DataFile, static_cast<int64_t>(rel.HeaderSize) - 4, 4, b, 0);
  }
  FlushFile(t, true);
  if (rel.DataFile != nullptr) Cut(*rel.DataFile, rel.HeaderSize);
  ClrCache(t);
  lock.Release();
  SetDirtyBrowsers(fileNo, 0);
  return 0;
}

int16_t xRelIndex(int16_t fileNo, int16_t kind, uint16_t flags) {
  if (kind != 1 && kind != 2) return 58;
  if (OpenTable(fileNo) == nullptr) return 58;
  ErzeugeIndexFile(static_cast<FNr>(fileNo), static_cast<uint8_t>(kind), false, ProgressDefault,
                   static_cast<uint16_t>(3 - kind), flags);
  return IndexError;
}

namespace {

// The walk shared by SetRelBits and MarkRel: finds the relation index of
// relFileNo that starts from table fileNo and, with the relation table's
// navigation state saved, calls prepare(target) once and then visit(n) for
// the record number n (in the target table) of every pair of the current
// record of fileNo whose flags value has a bit in common with mask (every
// pair for mask 0). False, with nothing called, when fileNo has no record
// id or the relation index cannot be opened.
template <typename Prepare, typename Visit>
bool WalkRelation(int8_t fileNo, int8_t relFileNo, uint16_t mask, Prepare prepare, Visit visit) {
  TVdbRelation* srcOpen = OpenTable(fileNo);
  TVdbRelation* relOpen = OpenTable(relFileNo);
  if (srcOpen == nullptr || relOpen == nullptr) return false;
  TVdbRelation& src = *srcOpen;
  TVdbRelation& rel = *relOpen;
  // A table without a record id has no identity to look up.
  if (!src.HasAutoInc || src.AutoIncColumn == 0 || src.RecordBuffer == nullptr) return false;
  if (rel.Columns.size() < 2) return false;
  const int32_t identity =
      DecodeInt32(src.RecordBuffer + ColumnOffset(src.Columns, src.AutoIncColumn));
  FNr target;
  uint8_t index;
  if (rel.Columns[0].LinkTable == fileNo) {
    target = rel.Columns[1].LinkTable;
    index = 1;
  } else {
    target = rel.Columns[0].LinkTable;
    index = 2;
  }
  const FNr r = static_cast<FNr>(relFileNo);
  if (!CheckIndexOpen(r, index, true)) return false;
  const uint8_t* def = rel.Indexes[index]->Def();
  ScopedFile state(r);
  if (OpenTable(target) == nullptr || PartType(def, 2) != kPartLink) throw ENoRelIndex();
  prepare(target);
  const bool hasFlags = PartColumn(def, 3) != 0;
  Index key;
  EncodeInt32(key.Key.data(), identity);
  IndexOutcome moved = MoveInIndex(r, index, TIndexMove::Find, key);
  const uint8_t* k = key.Key.data();
  if (moved.Result != 0 || DecodeInt32(k) != identity || key.RecNo == 0) return true;
  while (moved.Result == 0 && DecodeInt32(k) == identity) {
    const auto flags = hasFlags ? static_cast<uint16_t>(k[8] | (k[9] << 8)) : uint16_t{0};
    if (mask == 0 || (flags & mask) != 0) visit(target, DecodeInt32(k + 4));
    moved = MoveInIndex(r, index, TIndexMove::Next, key);
  }
  return true;
}

}  // namespace

int32_t SetRelBits(int8_t fileNo, int8_t relFileNo, uint16_t /*mode*/, uint16_t mask,
                   const TBitArray& bits) {
  WalkRelation(
      fileNo, relFileNo, mask, [](FNr) {}, [&bits](FNr, int32_t n) { SetBit(bits, n); });
  return 0;
}

int32_t MarkRel(int8_t fileNo, int8_t relFileNo, uint16_t mode, uint16_t mask) {
  int32_t count = 0;
  // The first kMarkRelSaved marks held before, sorted for the look-ups.
  std::vector<int32_t> saved;
  auto prepare = [&](FNr target) {
    if (mode == 0) return;
    for (const int32_t n : TableAt(target).Marks) {
      if (saved.size() >= kMarkRelSaved) break;
      saved.push_back(n);
    }
    std::sort(saved.begin(), saved.end());
    if (mode == 1) killmark(target);
  };
  auto wasMarked = [&saved](int32_t n) {
    return n != 0 && std::binary_search(saved.begin(), saved.end(), n);
  };
  auto visit = [&](FNr target, int32_t n) {
    switch (mode) {
      case 0:
        if (!IsMark(target, n)) {
          ++count;
          markiere(target, n);
        }
        break;
      case 1:
        // A record related twice counts twice, as the walk visits it twice;
        // it is marked once.
        if (wasMarked(n)) {
          ++count;
          if (!IsMark(target, n)) markiere(target, n);
        }
        break;
      case 2:
        if (wasMarked(n)) loeschmark(target, n);
        break;
      default:
        break;
    }
  };
  WalkRelation(fileNo, relFileNo, mask, prepare, visit);
  return count;
}

int16_t NewTable(int8_t fileNo, const std::string& name, int32_t autoIncStart, int16_t level) {
  const TVdbRelation* open = OpenTable(fileNo);
  if (open == nullptr) return 58;
  const TVdbRelation& source = *open;
  if (level < 1 || level > 3) level = source.Level;
  std::unique_ptr<TVdbRelation> d = NewTableLike(source, level);
  d->LastAutoInc = autoIncStart;
  IO_Error = 0;
  NeueDatei(*d, name, std::string(), 0, 0, rfmAll);
  return IO_Error;
}

int32_t SetAutoCounter(bool exec, int8_t fileNo, int32_t value) {
  TVdbRelation* open = exec ? OpenTable(fileNo) : nullptr;
  if (open == nullptr) return 0;
  const FNr t = static_cast<FNr>(fileNo);
  TVdbRelation& rel = *open;
  if (!rel.HasAutoInc || rel.DataFile == nullptr || rel.HeaderSize < 4) return 0;
  ScopedTableFlag flag(t, F_Auto);
  if (!flag.Held()) return 0;
  if (WriteAutoIncCounter(t) != 0) return 0;  // the header takes what memory holds
  const int64_t at = static_cast<int64_t>(rel.HeaderSize) - 4;
  uint8_t b[4] = {};
  if (!ReadAt(*rel.DataFile, at, 4, b, 0).Ok()) return 0;
  rel.LastAutoInc = DecodeInt32(b);
  if (value != 0) {
    EncodeInt32(b, value);
    if (!WriteAt(*rel.DataFile, at, 4, b, 0).Ok()) return 0;
    rel.LastAutoInc = value;
  }
  return rel.LastAutoInc;
}

int16_t ExportDbf(int8_t fileNo, const std::string& dbfName, uint16_t a, uint16_t /*b*/) {
  const TVdbRelation* open = OpenTable(fileNo);
  if (open == nullptr) return 58;
  return Dat2Dbf02(open->FileName, dbfName, ProgressDefault, a);
}

int16_t ImportDbf(const std::string& source, const std::string& dest) {
  return Dbf2Dat02(source, dest, ProgressDefault, true);
}

}  // namespace vdb
