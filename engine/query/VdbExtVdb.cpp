#include "engine/query/VdbExtVdb.h"

#include <algorithm>

#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/RecordBlocks.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbMemos.h"

namespace vdb {

TExtVdbTable::~TExtVdbTable() {
  if (table_ != 0) {
    try {
      Close();
    } catch (...) {
      // A destructor reports nothing; the table is closed either way.
    }
  }
}

TVdbRelation& TExtVdbTable::Rel() {
  TVdbRelation* rel = OpenTable(table_);
  if (rel == nullptr) TableError("Table " + TableName + " is not open.");
  return *rel;
}

void TExtVdbTable::CopyVdbStructure(FNr tableNo) {
  const TVdbRelation& source = TableAt(tableNo);
  prepared_ = NewTableLike(source, 3);
}

void TExtVdbTable::Open() {
  TableName = WithDefaultExt(TableName, DatExt);
  if (Writing) {
    Check(prepared_ != nullptr, "Assertion failure: no structure for the new table");
    IO_Error = 0;
    NeueDatei(*prepared_, TableName, "", 0, 0, rfmNone);
    prepared_.reset();
    if (IO_Error != 0) TableError("Could not create file \"" + TableName + "\".");
  }
  const FNr t = FirstFreeTable();
  const std::string password = Writing ? std::string() : password_;
  const int32_t key = Writing ? 0 : key_;
  if (t > kMaxTables || OeffneDatei(static_cast<int8_t>(t), 0xFFFF, TableName, password, key,
                                    false) != 0)
    TableError("Could not open file \"" + TableName + "\".");
  CountOpenedTable(t);
  table_ = t;
  use_ = std::make_unique<TableUse>(t);
  NewDat(t);
  TableAt(t).CurrentRecord = 0;
}

void TExtVdbTable::Close() {
  if (table_ == 0) return;
  const FNr t = table_;
  table_ = 0;
  use_.reset();
  if (Writing) FlushFile(t, true);
  SchliesseDatei(t);
  DropFreeTopTables();
}

void TExtVdbTable::First() {
  Rel().CurrentRecord = 0;
  prefetchedTo_ = 0;
  Next();
}

namespace {

// Reads count records of table t from record first on in one transfer, under
// one read lock as each single read would take it, and puts those for which
// keep(record number) holds into the record cache. The records read.
template <typename Keep>
int32_t ReadBlockIntoCache(FNr t, int32_t first, int32_t count, Keep keep) {
  TVdbRelation& rel = TableAt(t);
  uint8_t block[kRecordBlockBytes];
  LockGuard readLock = ReadLock(t);
  const int32_t got = ReadRecordBlock(rel, first, count, block);
  for (int32_t i = 0; i < got; ++i)
    if (keep(first + i)) CacheStore(t, first + i, block + static_cast<size_t>(i) * rel.RecordSize);
  return got;
}

}  // namespace

int32_t PrefetchRecords(FNr t, int32_t first) {
  TVdbRelation& rel = TableAt(t);
  if (rel.DataFile == nullptr || rel.CacheSlots == 0 || rel.RecordCount < 0 || first < 1)
    return 0;
  const int32_t count = std::min({static_cast<int32_t>(rel.CacheSlots), RecordsPerBlock(rel),
                                  rel.RecordCount - first + 1});
  if (count <= 1) return 0;
  const int32_t got = ReadBlockIntoCache(t, first, count, [](int32_t) { return true; });
  return got > 0 ? first + got - 1 : 0;
}

void VisitRecordsInOrder(FNr t, const std::vector<int32_t>& sorted,
                         const std::function<bool(int32_t)>& visit) {
  // A block read pays where at least this many of the records lie in it and
  // are not in the record cache yet.
  constexpr ptrdiff_t kDense = 4;
  TVdbRelation& rel = TableAt(t);
  const int32_t window = rel.DataFile == nullptr || rel.RecordCount < 0
                             ? 0
                             : std::min<int32_t>(rel.CacheSlots, RecordsPerBlock(rel));
  int32_t looked = 0;  // the records up to here were looked at for a block read
  for (auto it = sorted.begin(); it != sorted.end(); ++it) {
    const int32_t r = *it;
    if (r > looked && window > 1) {
      const auto stop = std::lower_bound(it, sorted.end(), r + window);
      looked = *(stop - 1);
      if (stop - it >= kDense &&
          std::count_if(it, stop, [t](int32_t n) { return !CacheHolds(t, n); }) >= kDense) {
        // Only the records wanted are kept: the others would push records
        // still to be visited, or wanted again, out of the cache.
        auto want = it;
        ReadBlockIntoCache(t, r, looked - r + 1, [&](int32_t n) {
          while (want != stop && *want < n) ++want;
          return want != stop && *want == n;
        });
      }
    }
    if (!visit(r)) return;
  }
}

void TExtVdbTable::Next() {
  TVdbRelation& rel = Rel();
  if (rel.CurrentRecord < rel.RecordCount) {
    ++rel.CurrentRecord;
    // Records are read in order: fetch the following ones together.
    if (rel.CurrentRecord > prefetchedTo_) prefetchedTo_ = PrefetchRecords(table_, rel.CurrentRecord);
    if (ReadRec(table_, rel.CurrentRecord) != 0) rel.CurrentRecord = 0;
  } else {
    rel.CurrentRecord = 0;
  }
}

bool TExtVdbTable::Eof() { return table_ == 0 || Rel().CurrentRecord == 0; }

int64_t TExtVdbTable::GetPosition() { return Rel().CurrentRecord - 1; }
int64_t TExtVdbTable::GetSize() { return Rel().RecordCount; }

int32_t TExtVdbTable::GetColumnCount() { return Rel().GetFieldCount(); }

std::string TExtVdbTable::GetColumnName(int32_t index) {
  CheckListIndex(index, GetColumnCount());
  return Rel().GetFieldName(index + 1);
}

int32_t TExtVdbTable::GetColumnType(int32_t index) {
  CheckListIndex(index, GetColumnCount());
  return Rel().GetDataType(index + 1);
}

int32_t TExtVdbTable::GetColumnWidth(int32_t index) {
  CheckListIndex(index, GetColumnCount());
  return Rel().GetFieldSize(index + 1);
}

std::string TExtVdbTable::GetFieldString(int32_t index) {
  CheckListIndex(index, GetColumnCount());
  TVdbRelation& rel = Rel();
  const uint16_t col = rel.GetFieldIndex(index + 1);
  const uint8_t type = rel.Columns[col - 1].DataType;
  if (type == kColBlob) return {};
  if (type == kColMemo) {
    std::string s;
    GetMemoStr(table_, col, s, -1, false);
    return s;
  }
  char buf[256];
  int32_t present = 0;
  rel.GetRecordField(nullptr, index + 1, kKindShortString, buf, sizeof buf, present);
  return std::string(buf + 1, static_cast<uint8_t>(buf[0]));
}

void TExtVdbTable::SetFieldString(int32_t index, const std::string& value) {
  CheckListIndex(index, GetColumnCount());
  TVdbRelation& rel = Rel();
  const uint16_t col = rel.GetFieldIndex(index + 1);
  const uint8_t type = rel.Columns[col - 1].DataType;
  if (type == kColBlob || type == kColAutoInc) return;
  if (type == kColMemo) {
    if (SetMemoText(table_, col, rel.RecordBuffer, value) != 0)
      TableError("Could not store a memo in \"" + TableName + "\".");
    return;
  }
  char buf[256];
  const size_t n = std::min<size_t>(value.size(), 255);
  buf[0] = static_cast<char>(n);
  value.copy(buf + 1, n);
  rel.SetRecordField(nullptr, index + 1, kKindShortString, buf, value.empty());
}

void TExtVdbTable::Append() {
  TVdbRelation& rel = Rel();
  NewDat(table_);
  std::fill(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize, 0);
}

void TExtVdbTable::Post() {
  Rel();
  // The record id is the table's own next number, whatever was given.
  SetAutoNum(table_);
  const int16_t err = AppendRec(table_, false, -1);
  if (err != 0) {
    DecAutoNum(table_);
    TableError("Could not append to \"" + TableName + "\".");
  }
}

void TExtVdbTable::AddColumn(const std::string&, int32_t, int32_t) {
  throw EAssertionFailed("Assertion failure: AddColumn is not supported by native tables");
}

}  // namespace vdb
