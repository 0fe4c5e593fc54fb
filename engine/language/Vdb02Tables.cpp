#include "engine/language/Vdb02Tables.h"

#include "engine/language/Vdb02.h"
#include "engine/storage/Coding.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/StackLib.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

namespace {

bool IsOpen(int32_t t) { return t >= 1 && t <= FilesOffen && t <= kMaxTables && DF[t] != nullptr; }

// Saves a table's navigation state and restores it on every way out.
class FileStateGuard {
 public:
  explicit FileStateGuard(FNr t) : t_(t) { PushFile(t_); }
  ~FileStateGuard() { PopFile(t_); }
  FileStateGuard(const FileStateGuard&) = delete;
  FileStateGuard& operator=(const FileStateGuard&) = delete;

 private:
  FNr t_;
};

}  // namespace

int16_t ClearDat(int8_t fileNo) {
  if (!IsOpen(fileNo)) return 103;
  const FNr t = static_cast<FNr>(fileNo);
  if (!Check1Write(t)) return 103;
  TVdbRelation& rel = *DF[t];
  rel.RecordCount = 0;
  FlushFile(t, true);
  RegenIndex(t, ProgressDefault);
  rel.LastAutoInc = 1;
  if (rel.HasMemo) {
    CloseMemoFile(t);
    NewMemoFile(t);
    OpenMemoFile(t);
  }
  if (rel.HasBlob) {
    CloseBlobFile(t);
    NewBlobFile(t);
    OpenBlobFile(t);
  }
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
  EndWrite(t);
  SetDirtyBrowsers(fileNo, 0);
  return 0;
}

int16_t xRelIndex(int16_t fileNo, int16_t kind, uint16_t flags) {
  if (kind != 1 && kind != 2) return 58;
  if (!IsOpen(fileNo)) return 58;
  ErzeugeIndexFile(static_cast<FNr>(fileNo), static_cast<uint8_t>(kind), false, ProgressDefault,
                   static_cast<uint16_t>(3 - kind), flags);
  return IndexError;
}

int32_t SetRelBits(int8_t fileNo, int8_t relFileNo, uint16_t /*mode*/, uint16_t mask,
                   const TBitArray& bits) {
  if (!IsOpen(fileNo) || !IsOpen(relFileNo)) return 0;
  TVdbRelation& src = *DF[fileNo];
  TVdbRelation& rel = *DF[relFileNo];
  // A table without a record id has no identity to look up.
  if (!src.HasAutoInc || src.AutoIncColumn == 0 || src.RecordBuffer == nullptr) return 0;
  if (rel.Columns.size() < 2) return 0;
  const int32_t identity = DecodeInt32(src.RecordBuffer + ColumnOffset(src.Columns, src.AutoIncColumn));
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
  if (!CheckIndexOpen(r, index, true)) return 0;
  const uint8_t* def = rel.Indexes[index]->Def();
  {
    FileStateGuard state(r);
    if (!IsOpen(target) || PartType(def, 2) != kPartLink) throw ENoRelIndex();
    const bool hasFlags = PartColumn(def, 3) != 0;
    rel.CurrentKey = Index{};
    EncodeInt32(rel.CurrentKey.Key.data(), identity);
    suche_Index(r, index);
    const uint8_t* k = rel.CurrentKey.Key.data();
    if (IndexResult != 0 || DecodeInt32(k) != identity || rel.CurrentKey.RecNo == 0) return 0;
    while (IndexResult == 0 && DecodeInt32(k) == identity) {
      const auto flags = hasFlags ? static_cast<uint16_t>(k[8] | (k[9] << 8)) : uint16_t{0};
      if (mask == 0 || (flags & mask) != 0) SetBit(bits, DecodeInt32(k + 4));
      naechster_Index(r, index);
    }
  }
  return 0;
}

}  // namespace vdb
