#include "engine/storage/Vdb01State.h"

#include <bit>
#include <cstring>
#include <vector>

#include "engine/storage/Coding.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

static_assert(sizeof(TRelRec) == 128, "RelRec is saved as its 128 bytes");

namespace {

bool Occupied(unsigned t) { return OpenTable(t) != nullptr; }

// Highest position of RelRec that the state stacks visit. Positions beyond
// the count hold table 0, which PushFile and PopFile pass over.
unsigned LastPosition() { return RelRec.Count < kMaxTables ? RelRec.Count : kMaxTables; }

// The saved access state of one table, in push order.
void PushAccess(TVdbRelation& rel) {
  PushValue(rel.CurrentRecord);
  PushValue(rel.CurrentKey);
  PushValue(rel.LinkSearchIndex);
  PushValue(rel.LinkKey);
  PushValue(rel.LinkParent);
  PushValue(rel.LinkByEquality);
}

void PopAccess(TVdbRelation& rel) {
  PopValue(rel.LinkByEquality);
  PopValue(rel.LinkParent);
  PopValue(rel.LinkKey);
  PopValue(rel.LinkSearchIndex);
  PopValue(rel.CurrentKey);
  PopValue(rel.CurrentRecord);
}

// The table named in parentheses in a link column's stored name; "@" is
// the table itself. 0 when no open table has that name.
FNr NamedTable(FNr self, const std::string& columnName) {
  const std::string name = NameExtrakt(columnName);
  if (name.empty()) return 0;
  if (name == "@") return self;
  return FileNumber(name);
}

// The first index of table t whose first key part is column c and whose
// second part is absent or a link part (type 25); 0 when none.
uint8_t LinkIndexOf(FNr t, uint16_t c) {
  TVdbRelation& rel = *DF[t];
  for (unsigned i = 0; i <= rel.LastIndex && i < kMaxIndexes; ++i) {
    IndexDescriptor* d = rel.Indexes[i];
    if (d == nullptr || d->Failed) continue;
    // A stored index whose definition is not known yet is opened to learn it.
    if (PartColumn(d->Def(), 1) == 0 && !d->Open &&
        !CheckIndexOpen(t, static_cast<uint8_t>(i), false))
      continue;
    const uint8_t* def = d->Def();
    if (PartColumn(def, 1) != static_cast<int16_t>(c)) continue;
    if (PartColumn(def, 2) == 0 || PartType(def, 2) == kPartLink) return static_cast<uint8_t>(i);
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// State stacks.

void PushRelRec() { PushValue(RelRec); }
void PopRelRec() { PopValue(RelRec); }

void PushFileState() {
  PushFile(FileNo);
  PushValue(FileNo);
  if (RelRec.Active)
    for (unsigned p = 1; p <= LastPosition(); ++p) PushFile(RelRec.Positions[p].Table);
  PushRelRec();
}

void PopFileState() {
  PopRelRec();
  if (RelRec.Active)
    for (unsigned p = LastPosition(); p >= 1; --p) PopFile(RelRec.Positions[p].Table);
  PopValue(FileNo);
  PopFile(FileNo);
}

TableSet FileStateTables() {
  TableSet tables = 0;
  auto add = [&tables](FNr t) {
    if (OpenTable(t) != nullptr) Include(tables, static_cast<int8_t>(t));
  };
  add(FileNo);
  if (RelRec.Active)
    for (unsigned p = 1; p <= LastPosition(); ++p) add(RelRec.Positions[p].Table);
  return tables;
}

KeptTables::Room::Room() = default;
KeptTables::Room::~Room() = default;

void KeptTables::Empty(Room& room) {
  room.kept_.clear();
  room.serving_ = false;
}

KeptTables::KeptTables(TableSet tables, Room* lent) {
  // Nothing is kept when no table is: the current table is none of them.
  if (tables == 0) return;
  if (lent != nullptr && !lent->Serving()) lent_ = lent;
  Room& r = room();
  r.serving_ = true;
  // A keeping that fails leaves the room empty for the next.
  ScopedExit failed([&r] { Empty(r); });
  std::vector<Kept>& kept = r.kept_;
  size_t bytes = 0;
  for (TableSet rest = tables; rest != 0; rest &= rest - 1) {
    const auto t = static_cast<FNr>(std::countr_zero(rest));
    const TVdbRelation* rel = OpenTable(t);
    if (rel == nullptr) continue;
    kept.emplace_back().Table = t;
    bytes += rel->RecordSize;
  }
  if (kept.empty()) {
    failed.Dismiss();
    return;
  }
  fileNo_ = FileNo;
  relRec_ = RelRec;
  std::vector<uint8_t>& records = r.records_;
  records.resize(bytes);
  size_t at = 0;
  for (Kept& k : kept) {
    TVdbRelation& rel = TableAt(k.Table);
    NewDat(k.Table);
    k.Descriptor = &rel;
    k.CurrentRecord = rel.CurrentRecord;
    k.AccessMode = rel.AccessMode;
    k.CurrentIndex = rel.CurrentIndex;
    k.LinkSearchIndex = rel.LinkSearchIndex;
    k.LinkParent = rel.LinkParent;
    k.LinkByEquality = rel.LinkByEquality;
    k.CurrentKey = rel.CurrentKey;
    k.LinkKey = rel.LinkKey;
    if (rel.RangeLow) k.RangeLow = *rel.RangeLow;
    if (rel.RangeHigh) k.RangeHigh = *rel.RangeHigh;
    k.RecordSize = rel.RecordSize;
    k.RecordAt = at;
    std::memcpy(records.data() + at, rel.RecordBuffer, rel.RecordSize);
    at += rel.RecordSize;
  }
  failed.Dismiss();
  // Last, as it cannot fail: the walk by marks finds its marks again.
  for (Kept& k : kept) {
    TVdbRelation& rel = TableAt(k.Table);
    if (rel.AccessMode != MarkZgr) continue;
    k.Marks = std::move(rel.Marks);
    k.MarksKept = true;
  }
}

namespace {

// Gives a kept key range bound back to the table's: in the place the table
// has for it, so that giving back what is unchanged allocates nothing.
void GiveBackBound(std::unique_ptr<Index>& bound, const std::optional<Index>& kept) {
  if (!kept)
    bound.reset();
  else if (bound)
    *bound = *kept;
  else
    bound = std::make_unique<Index>(*kept);
}

}  // namespace

KeptTables::~KeptTables() {
  Room& r = room();
  // The room is emptied for the next keeping on every way out; what it
  // grew to stays.
  ScopedExit emptied([&r] { Empty(r); });
  if (r.kept_.empty()) return;
  for (Kept& k : r.kept_) {
    TVdbRelation* rel = TableInSlot(k.Table);
    if (rel != k.Descriptor || rel->RecordSize != k.RecordSize) continue;
    if (rel->RecordBuffer != nullptr)
      std::memcpy(rel->RecordBuffer, r.records_.data() + k.RecordAt, k.RecordSize);
    rel->CurrentRecord = k.CurrentRecord;
    rel->AccessMode = k.AccessMode;
    rel->CurrentIndex = k.CurrentIndex;
    rel->LinkSearchIndex = k.LinkSearchIndex;
    rel->LinkParent = k.LinkParent;
    rel->LinkByEquality = k.LinkByEquality;
    rel->CurrentKey = k.CurrentKey;
    rel->LinkKey = k.LinkKey;
    GiveBackBound(rel->RangeLow, k.RangeLow);
    GiveBackBound(rel->RangeHigh, k.RangeHigh);
    if (k.MarksKept) rel->Marks = std::move(k.Marks);
  }
  if (OpenTable(fileNo_) == nullptr && fileNo_ != 0) return;
  FileNo = fileNo_;
  const TRelRec& relRec = *relRec_;
  if (relRec.Active)
    for (unsigned p = 0; p <= relRec.Count && p <= kMaxTables; ++p)
      if (OpenTable(relRec.Positions[p].Table) == nullptr) return;
  RelRec = relRec;
}

void PushFiles(TableSet tables) {
  PushRelRec();
  for (unsigned t = 1; t <= FilesOffen && t <= kMaxTables; ++t)
    if (InSet(tables, static_cast<int8_t>(t))) PushFile(static_cast<FNr>(t));
}

void PopFiles(TableSet tables) {
  for (unsigned t = FilesOffen < kMaxTables ? FilesOffen : kMaxTables; t >= 1; --t)
    if (InSet(tables, static_cast<int8_t>(t))) PopFile(static_cast<FNr>(t));
  PopRelRec();
}

void SaveAccess(FNr fileNo) {
  PushValue(FileNo);
  PushRelRec();
  for (unsigned t = 1; t <= FilesOffen && t <= kMaxTables; ++t)
    if (t != fileNo && Occupied(t)) PushAccess(*DF[t]);
}

void RestoreAccess(FNr fileNo) {
  for (unsigned t = FilesOffen < kMaxTables ? FilesOffen : kMaxTables; t >= 1; --t)
    if (t != fileNo && Occupied(t)) PopAccess(*DF[t]);
  PopRelRec();
  PopValue(FileNo);
}

void SetPrimFile(FNr fileNo) {
  if (fileNo != 0) FileNo = fileNo;
}

void SwapDat(FNr) {}

// ---------------------------------------------------------------------------
// Link resolution.

void CheckFiles(uint16_t first) {
  const FNr primary = FileNo;
  for (unsigned t = first < 1 ? 1 : first; t <= FilesOffen && t <= kMaxTables; ++t) {
    if (!Occupied(t)) continue;
    const FNr self = static_cast<FNr>(t);
    TVdbRelation& rel = *DF[t];
    for (uint16_t c = 1; c <= rel.Columns.size(); ++c) {
      TColumnDefinition& cd = rel.Columns[c - 1];
      if (cd.DataType == kColRelation && cd.Width == 0 && cd.Size == 0) {
        const FNr r = FileNumber(rel.CalcRelTableName(LabString(cd.Name)));
        cd.LinkTable = r;
        cd.RelatedTable = 0;
        if (r != 0 && DF[r] != nullptr && DF[r]->Columns.size() >= 2)
          cd.RelatedTable = NamedTable(r, DF[r]->Columns[1].Name);
        cd.LinkIndex = 1;
        cd.LinkWord = 0;
        cd.Size = 1;
        if (r != 0) rel.HasLinks = true;
      } else if (cd.DataType == kColLink && cd.Width != 0 && !cd.Name.empty()) {
        cd.LinkTable = NamedTable(self, cd.Name);
        cd.LinkIndex = LinkIndexOf(self, c);
        cd.RelatedTable = 0;
        cd.LinkWord = 0;
        rel.HasLinks = true;
        Include(rel.LinkedTables, static_cast<int8_t>(cd.LinkTable));
      }
    }
  }
  SetPrimFile(primary);
}

void UncheckFiles(uint16_t first) {
  for (unsigned t = first < 1 ? 1 : first; t <= FilesOffen && t <= kMaxTables; ++t) {
    if (!Occupied(t)) continue;
    TVdbRelation& rel = *DF[t];
    for (TColumnDefinition& cd : rel.Columns) {
      if (cd.DataType != kColLink && cd.DataType != kColRelation) continue;
      cd.LinkTable = 0;
      cd.RelatedTable = 0;
      if (cd.DataType == kColRelation) cd.Size = 0;
    }
    rel.HasLinks = false;
    rel.LinkedTables = 0;
  }
}

// ---------------------------------------------------------------------------
// Memo file check.

int32_t CheckMemos(FNr fileNo) {
  if (!Occupied(fileNo)) return 0;
  TVdbRelation& rel = *DF[fileNo];
  if (!rel.HasMemo || rel.MemoFile == nullptr) return 0;
  const bool four = rel.LongMemoLinks || rel.MemoLinkSize == 4;
  const int64_t size = LowFileSize(*rel.MemoFile);
  const int64_t blocks = size / kMemoBlockSize - 1;
  if (blocks < 0) return -1;
  const int32_t n = static_cast<int32_t>(blocks > kMaxMemoBlock ? kMaxMemoBlock : blocks);

  // 1. Every block's link and end mark.
  std::vector<int32_t> link(static_cast<size_t>(n) + 2, 0);
  std::vector<uint8_t> last(static_cast<size_t>(n) + 2, 0);
  enum : uint8_t { kUnowned = 0, kFree = 1, kOwned = 2 };
  std::vector<uint8_t> state(static_cast<size_t>(n) + 2, kUnowned);
  TMemoBlock block{};
  for (int32_t b = 1; b <= n; ++b) {
    block.fill(0);
    ReadMemoBlock(fileNo, rel.CipherKey, b, block);
    link[b] = DecodeLink(block.data(), four ? 4 : 2);
    last[b] = IsLastMemoBlock(block, four) ? 1 : 0;
  }

  // 2. The header.
  int32_t head = 0;
  int32_t used = 0;
  UpdateMemoFile(fileNo, head, used);
  if (head > n + 1 || used > n) return -1;

  // 3. The free list; it ends at UsedBlocks + 1.
  for (int32_t cur = head; cur <= n && cur != used + 1;) {
    if (cur < 1) return -3;
    if (state[cur] == kFree) return -2;
    state[cur] = kFree;
    cur = link[cur];
  }

  // 4. The chains of the records, under the read lock.
  int32_t result = 0;
  LockGuard readLock = ReadLock(fileNo);
  std::vector<uint8_t> rec(rel.RecordSize);
  Index dummy;
  for (int32_t r = 1; r <= rel.RecordCount && result == 0; ++r) {
    if (ReadDirect(fileNo, r, rec.data(), 0, 0, dummy) != 0) continue;
    for (uint16_t c = 1; c <= rel.Columns.size() && result == 0; ++c) {
      const TColumnDefinition& cd = rel.Columns[c - 1];
      if (cd.DataType != kColMemo || cd.Width == 0) continue;
      for (int32_t cur = GetMemoLink(fileNo, c, rec.data()); cur != 0 && cur != n + 1;) {
        if (cur < 0 || cur > n + 1) { result = -3; break; }
        if (state[cur] == kFree) { result = -4; break; }
        if (state[cur] == kOwned) { result = -5; break; }
        state[cur] = kOwned;
        if (last[cur] != 0) break;
        cur = link[cur];
      }
    }
  }
  readLock.Release();
  if (result != 0) return result;

  // 5. Blocks nobody accounts for.
  for (int32_t b = 1; b <= n; ++b)
    if (state[b] == kUnowned) return 1;
  return 0;
}

}  // namespace vdb
