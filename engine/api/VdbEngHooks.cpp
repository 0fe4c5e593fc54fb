#include "engine/api/VdbEngHooks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/api/VdbEngInternal.h"
#include "engine/language/MakeIV.h"
#include "engine/language/Vdb02.h"
#include "engine/query/VdbCursor.h"
#include "engine/query/VdbDbfConvert.h"
#include "engine/storage/BTrees.h"
#include "engine/storage/BlockChains.h"
#include "engine/storage/Coding.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Sort.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01Fields.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

// Blocks in which EmbedBlob moves a file into the blob, bytes.
constexpr int32_t kEmbedBlock = 32767;
// Largest file EmbedBlob takes, bytes: the limit of outside files read into
// blobs.
constexpr int64_t kMaxEmbedFileSize = kMaxLinkedFileSize;
static_assert(kMaxEmbedFileSize <= INT32_MAX - 2, "the blob's size with its type word is 32-bit");
// Engine errors recorded by EmbedBlob.
constexpr int16_t kErrFileNotFound = 37;  // "File not found or access denied"
constexpr int16_t kErrRead = 2;           // "Error while reading from file"

// The cursor whose search marks the star functions use; null for none.
TCursor* StarCursor(uint16_t selector) {
  int32_t h = GetTableHdl(selector);
  if (h == 0) h = PrimaryTable;
  if (InvalidTableHdl(h)) return nullptr;
  return Browsers[h].get();
}

// Closes a descriptor on every path.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  ~FdCloser() { ::close(fd_); }

 private:
  int fd_;
};

// Reads up to n bytes; fewer only at the end of the file. -1 on an error.
ssize_t ReadFull(int fd, uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, buf + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

// ---------------------------------------------------------------------------
// Marks of a table.

int16_t DoSortMarkList(int8_t fileNo, const std::string& order, MarkList& marks) {
  IndexDefinition def{};
  bool valid = false;
  {
    // An invalid order list is answered with 98 alone: the description
    // check's own error is not left as the last error.
    ScopedValue<int16_t> keepCode(LastErrorCode);
    ScopedValue<std::string> keepMsg(LastErrorMsg);
    valid = ValidRltnHdl(fileNo) && CheckIV(static_cast<FNr>(fileNo), order, def);
  }
  if (!valid) {
    Missed = order.substr(0, kShortStringMax);
    return 98;
  }
  const FNr t = static_cast<FNr>(fileNo);
  TVdbRelation& rel = TableAt(t);
  uint16_t keySize = 0;
  CalcIndSize(def.data(), keySize);
  ReleaseTrees();
  if (static_cast<int64_t>(keySize + 8) * marks.Count() > int64_t{INT32_MAX} - 20000) {
    SetLastError(99, "");
    return 99;
  }

  // Reading the marked records moves the table's current record; the
  // language's record stays where it was.
  NewDat(t);
  const std::vector<uint8_t> savedRecord(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize);
  const int32_t savedCurrent = rel.CurrentRecord;
  const Index savedKey = rel.CurrentKey;
  int16_t err = 0;
  {
    ScopedSortRun sort;
    ScopedReadLock lock(t);
    InitSortVar(def.data());
    uint8_t bytes[kKeyRecordSize];
    Index key;
    for (int32_t recNo : marks) {
      err = ReadRec(t, recNo);
      if (err != 0) break;
      MachIndex(t, 0x8000, rel.RecordBuffer, def.data(), recNo, key);
      KeyToBytes(key, bytes);
      ToSort(bytes, keySize);
    }
    if (err == 0) {
      SortStart(IndexLess, &rel.StringCompare);
      marks.Clear();
      while (!SortEmpty()) {
        std::memset(bytes, 0, sizeof bytes);
        FromSort(bytes, sizeof bytes);
        const int32_t recNo = DecodeInt32(bytes);
        marks.Append(recNo);
      }
    }
  }
  TVdbRelation* still = OpenTable(t);
  if (still != nullptr && still->RecordBuffer != nullptr &&
      still->RecordSize == savedRecord.size()) {
    std::memcpy(still->RecordBuffer, savedRecord.data(), savedRecord.size());
    still->CurrentRecord = savedCurrent;
    still->CurrentKey = savedKey;
  }
  return err;
}

void DoDeleteAllMarks(int8_t fileNo) {
  if (fileNo < 1) return;
  for (int h = 1; h <= kMaxCursors; ++h) {
    if (Browsers[h] != nullptr) Browsers[h]->RelationEmptied(static_cast<FNr>(fileNo));
  }
}

int32_t DoTableMarkCount(uint8_t fileNo) {
  if (!ValidRltnHdl(fileNo)) return -1;
  for (int h = kMaxCursors; h >= 1; --h) {
    if (Browsers[h] != nullptr && Browsers[h]->TableNo == fileNo) return Browsers[h]->Marks.Count();
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Table handles for the language.

int8_t DoNewTableHdl(uint8_t fileNo) {
  if (!ValidRltnHdl(fileNo)) return VDB_INVALID_RELATION_HANDLE;
  const int8_t h = VdbTableCreate(static_cast<int8_t>(fileNo));
  if (h < 1) return h;
  const TVdbRelation& rel = TableAt(fileNo);
  TCursor& c = *Browsers[h];
  if (rel.RecordBuffer != nullptr) {
    const size_t n = std::min<size_t>(rel.RecordSize, c.RecBuf.size());
    std::memcpy(c.RecBuf.data(), rel.RecordBuffer, n);
  }
  return h;
}

int16_t DoDeleteTableHdl(int8_t handle) { return VdbTableDelete(handle); }

bool DoCheckLocalEdit(int8_t skipHandle, int8_t fileNo, int32_t recNo) {
  if (!OtherCursorsOpen(skipHandle) || !ValidRltnHdl(fileNo)) return false;
  if (recNo == 0) recNo = TableAt(fileNo).CurrentRecord;
  for (int h = 1; h <= kMaxCursors; ++h) {
    if (h == skipHandle || Browsers[h] == nullptr) continue;
    if (Browsers[h]->IsEditingRecord(static_cast<FNr>(fileNo), recNo)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Record assignment.

void DoSetRecord(int8_t source, int8_t dest) {
  if (!ValidRltnHdl(source) || !ValidRltnHdl(dest) || source == dest) return;
  const FNr s = static_cast<FNr>(source);
  const FNr d = static_cast<FNr>(dest);
  NewDat(s);
  NewDat(d);
  const TFieldMap map = FieldMapByLabels(s, d, true);
  TVdbRelation& destRel = TableAt(d);
  std::memset(destRel.RecordBuffer, 0, destRel.RecordSize);
  for (int pass = 1; pass <= 3; ++pass)
    if (CopyRecordPass(s, d, map, pass) != 0) break;
}

// ---------------------------------------------------------------------------
// Stars.

int32_t DoPutStars(uint16_t selector, double* values, uint16_t count) {
  TCursor* c = StarCursor(selector);
  if (c == nullptr) return 0;
  c->SearchMarks.Clear();
  if (values == nullptr) return 0;
  for (uint16_t i = 0; i < count; ++i) {
    const double v = values[i];
    if (v == 0.0) break;
    // Only whole record numbers 1..INT32_MAX can be marks; other values
    // (negative, too large, not a number) are passed over.
    if (!std::isfinite(v)) continue;
    const double r = std::round(v);
    if (r < 1 || r > INT32_MAX) continue;
    const int32_t recNo = static_cast<int32_t>(r);
    if (!c->SearchMarks.Contains(recNo)) c->SearchMarks.Append(recNo);
  }
  return 0;
}

int32_t DoGetStars(uint16_t selector, double* values, uint16_t count) {
  TCursor* c = StarCursor(selector);
  if (c == nullptr || values == nullptr) return 0;
  std::fill(values, values + count, 0.0);
  uint16_t i = 0;
  for (int32_t recNo : c->SearchMarks) {
    if (i >= count) break;
    values[i++] = recNo;
  }
  return 0;
}

int32_t DoGetStarNum(uint16_t selector) {
  TCursor* c = StarCursor(selector);
  return c == nullptr ? -1 : c->SearchMarks.Count();
}

bool DoIsStar(uint16_t selector, int32_t recNo) {
  TCursor* c = StarCursor(selector);
  if (c == nullptr) return false;
  if (recNo == 0) recNo = c->GetRecordNo();
  return c->SearchMarks.Contains(recNo);
}

// ---------------------------------------------------------------------------
// The test search.

int32_t DoTestEngin() {
  static const char kRelationTables[] = "INDEX.REL\0SMALLIND.REL\0";
  TFullTextSearch search{};
  search.KeywordTable = "INDEX.DAT";
  search.RelationTables = kRelationTables;
  search.Condition = "Behindert*";
  search.ExtraChars = "";
  search.Operators = "";
  search.Mask = 0;
  return VdbTableMarkFullText(PrimaryTable, search);
}

// ---------------------------------------------------------------------------
// Blob embedding.

uint16_t EmbedBlobTypeWord(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  const size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
  std::string ext = fileName.substr(dot);
  for (char& ch : ext) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  struct TKind {
    const char* Ext;
    uint16_t Word;
  };
  static constexpr TKind kKinds[] = {{".BMP", 2}, {".DIB", 2},  {".PCX", 4},  {".WAV", 6},
                                     {".WMF", 8}, {".GIF", 10}, {".JPG", 12}, {".JPEG", 12}};
  for (const TKind& k : kKinds) {
    if (ext == k.Ext) return k.Word;
  }
  return 0;
}

int32_t DoEmbedBlob(uint8_t fileNo, uint16_t colNo, const std::string& fileName) {
  const uint16_t typeWord = EmbedBlobTypeWord(fileName);
  if (typeWord == 0) return 0;
  if (!ValidRltnHdl(fileNo)) return 0;
  const FNr t = fileNo;
  TVdbRelation& rel = TableAt(t);
  if (colNo < 1 || colNo > rel.Columns.size() || rel.Columns[colNo - 1].DataType != kColBlob ||
      rel.Columns[colNo - 1].Width == 0)
    return 0;

  // Only a regular file is read: a device or a pipe could block or never
  // end. O_NONBLOCK keeps the open itself from waiting on a FIFO.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    SetLastError(kErrFileNotFound, fileName);
    return 0;
  }
  FdCloser closer(fd);
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastError(kErrFileNotFound, fileName);
    return 0;
  }
  // A blob is read back whole into memory: files beyond the engine's limit
  // for outside files are not taken in.
  if (st.st_size > kMaxEmbedFileSize) return 0;
  const int32_t size = static_cast<int32_t>(st.st_size);

  NewDat(t);
  const int32_t oldLink = GetBlobLink(t, colNo, rel.RecordBuffer);
  // Other stations keep out of the blob file while the blob is written; the
  // old blob is freed only once the new one stands complete.
  MemoFlagGuard blobFileFlag(t);
  if (!blobFileFlag.Held()) {
    blobFileFlag.Refusal();
    return 0;
  }
  if (InitBlobPut(t, 0, size + 2) != 0) return 0;
  const uint8_t word[2] = {static_cast<uint8_t>(typeWord & 0xFF),
                           static_cast<uint8_t>(typeWord >> 8)};
  bool ok = PutNBytesToBlob(2, word) == 2;
  std::vector<uint8_t> block(kEmbedBlock);
  int32_t written = 0;
  while (ok) {
    // Never more than the announced size, even when the file grows.
    const size_t want = static_cast<size_t>(std::min(kEmbedBlock, size - written));
    const ssize_t n = ReadFull(fd, block.data(), want);
    if (n < 0) {
      SetLastError(kErrRead, fileName);
      ok = false;
      break;
    }
    if (PutNBytesToBlob(static_cast<int16_t>(n), block.data()) != n) {
      ok = false;
      break;
    }
    written += static_cast<int32_t>(n);
    if (n < kEmbedBlock) break;
  }
  const int32_t link = ExitBlobPut();
  if (!ok || BlobError != 0 || link <= 0) {
    if (link > 0) KillBlob(t, link);
    return 0;
  }
  PutBlobLink(t, colNo, rel.RecordBuffer, link);
  if (oldLink > 0 && oldLink != link) KillBlob(t, oldLink);
  return written;
}

int16_t DoDat2Dbf(const std::string& tableFile, const std::string& dbfName,
                  TDbfProgress progress, uint16_t count) {
  std::string source = tableFile;
  if (source.find('/') == std::string::npos) {
    if (const TVdbRelation* d = OpenTable(FileNumber(source)))
      source = d->Directory + d->FileName;
  }
  return Dat2Dbf(source, dbfName, progress, count);
}

// ---------------------------------------------------------------------------

void InstallLanguageHooks() {
  SortMarkList = DoSortMarkList;
  NewTableHdl = DoNewTableHdl;
  DeleteTableHdl = DoDeleteTableHdl;
  DeleteAllMarks = DoDeleteAllMarks;
  CheckLocalEdit = DoCheckLocalEdit;
  SetRecord = DoSetRecord;
  TableMarkCount = DoTableMarkCount;
  PutStars = DoPutStars;
  GetStars = DoGetStars;
  GetStarNum = DoGetStarNum;
  IsStar = DoIsStar;
  TestEngin = DoTestEngin;
  EmbedBlob = DoEmbedBlob;
  Dat2Dbf02 = DoDat2Dbf;
  Dbf2Dat02 = Dbf2Dat;
}

}  // namespace vdb
