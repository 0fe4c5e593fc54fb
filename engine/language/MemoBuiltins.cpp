/*
 * Runs the language's memo, file and blob built-ins against the current record of an open table.
 * ColumnOfType checks the column's type and ColumnLink reads the 4-byte link out of the record
 * buffer. TextList frees the line lists that the memo and file readers build. The record-changing
 * routines take the edit lock first and then write the record back through PostRecord. The Exec
 * routines hand their text to whatever runner ExecText holds.
 */
#include "engine/language/MemoBuiltins.h"

#include <cstring>

#include "engine/language/DataBuiltins.h"
#include "engine/language/Vdb02Tables.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

// Default runner, so ExecText can be called before the host installs its own.
int16_t NoExecText(const TTextZeile*) { return 0; }
TExecTextProc ExecText = NoExecText;

namespace {

// A text line list freed at the end of the scope.
class TextList {
 public:
  TextList() = default;
  ~TextList() { LoescheText(list_); }
  TextList(const TextList&) = delete;
  TextList& operator=(const TextList&) = delete;
  // Gives a reference so reader functions can fill the list in place, and so a caller can take the
  // list over by setting it to nullptr.
  PTextZeile& Ref() { return list_; }
  const TTextZeile* Get() const { return list_; }

 private:
  PTextZeile list_ = nullptr;
};

// Whether column of the open table t has the data type.
bool ColumnOfType(int32_t t, uint16_t column, uint8_t type) {
  // Columns are numbered from 1, so column 0 or one past the end fails here instead of indexing
  // out of range.
  const TVdbRelation* rel = OpenTable(t);
  return rel != nullptr && column >= 1 && column <= rel->Columns.size() &&
         rel->Columns[column - 1].DataType == type && rel->RecordBuffer != nullptr;
}

// The 4-byte link held by a memo or blob column of the record buffer.
int32_t ColumnLink(FNr t, uint16_t column) {
  TVdbRelation& rel = TableAt(t);
  uint8_t temp[kValueBufferSize] = {};
  bool isNull = false;
  // The link is the first 4 bytes of the column value. A link of 0 is treated by the callers as an
  // empty memo or blob.
  CopyRecTemp(column, rel.RecordBuffer, temp, isNull, rel.Columns, rel.Level);
  int32_t link = 0;
  std::memcpy(&link, temp, sizeof link);
  return link;
}

}  // namespace

int16_t ReadMemoFile(int8_t fileNo, uint16_t column, const std::string& fileName, uint16_t replace,
                     uint16_t ansi) {
  if (!ColumnOfType(fileNo, column, kColMemo)) return 1;
  const FNr t = static_cast<FNr>(fileNo);
  TVdbRelation& rel = TableAt(t);
  if (rel.CurrentRecord == 0) return 1;
  // Without the edit lock, another station holds the record. The lock is taken before the dirty
  // guard, so the cursors are marked only when the lock was won.
  LockGuard edit = TryEditLock(t);
  if (!edit) return 105;
  // The cursors re-read the table whatever the outcome.
  struct Dirty {
    int8_t t;
    // Runs on every exit after the lock, including error returns, and before the lock is released.
    ~Dirty() { SetDirtyBrowsers(t, 0); }
  } dirty{fileNo};
  TextList file;
  if (!fileName.empty()) {
    const int16_t e = ReadTextLong(fileName, file.Ref(), ansi != 0, 200);
    if (e != 0) return e;
  }
  int32_t link = ColumnLink(t, column);
  TextList memo;
  // With replace set, the old memo is not read, so only the file's lines are stored.
  if (link != 0 && replace == 0) Memo2TL(t, link, memo.Ref(), false);
  // The file's lines go after the memo's.
  PTextZeile& lines = memo.Ref();
  if (lines == nullptr) {
    lines = file.Ref();
    // The list moves to memo and file gives up its pointer, so each line is freed once.
    file.Ref() = nullptr;
  } else {
    PTextZeile tail = lines;
    while (tail->Next != nullptr) tail = tail->Next;
    // Example: a memo with lines A and B plus a file with line C gives A, B, C.
    tail->Next = file.Ref();
    file.Ref() = nullptr;
  }
  // The old link is passed along so the memo store can reuse it.
  const int16_t e = TL2MemoNew(t, column, link, lines);
  if (e != 0) return e;
  return PostRecord(fileNo, 0);
}

int16_t WriteMemoFile(int8_t fileNo, uint16_t column, const std::string& fileName, bool ansi) {
  if (!ColumnOfType(fileNo, column, kColMemo)) return 1;
  const FNr t = static_cast<FNr>(fileNo);
  TextList memo;
  const int32_t link = ColumnLink(t, column);
  if (link != 0) Memo2TL(t, link, memo.Ref(), false);
  WriteText(fileName, memo.Get(), ansi);
  return 0;
}

int16_t ExecMemo(int8_t fileNo, uint16_t column) {
  // Unlike WriteMemoFile, a missing table or a non-memo column answers 0 here, not 1.
  if (!ColumnOfType(fileNo, column, kColMemo)) return 0;
  const FNr t = static_cast<FNr>(fileNo);
  const int32_t link = ColumnLink(t, column);
  if (link == 0) return 0;
  TextList memo;
  Memo2TL(t, link, memo.Ref(), false);
  if (memo.Get() == nullptr) return 0;
  return ExecText(memo.Get());
}

int16_t ExecArray(uint16_t varNo) {
  TextList program;
  // The list is taken before the type check, and TextList frees it on the 44 return as well.
  program.Ref() = GetStringArrayAsTextList(varNo);
  if (!VarIsArray(varNo) || GetVarType(varNo) != kVarTypeString) return 44;
  // The runner's error is not passed on; the answer is 0 after running.
  ExecText(program.Get());
  return 0;
}

int16_t ExecFile(const std::string& fileName, uint16_t n) {
  TextList program;
  const int16_t e = ReadTextNew(fileName, program.Ref(), n == 0, 256);
  if (e != 0) return e;
  return ExecText(program.Get());
}

int16_t LinkBlobFile(int8_t fileNo, uint16_t column, const std::string& fileName, uint16_t kind,
                     int16_t& err) {
  if (!ColumnOfType(fileNo, column, kColBlob)) return 105;
  const FNr t = static_cast<FNr>(fileNo);
  TVdbRelation& rel = TableAt(t);
  if (rel.CurrentRecord == 0) return 105;
  LockGuard edit = TryEditLock(t);
  if (!edit) return 105;
  ScopedTableFlag memoFlag(t, F_Memo);
  // The memo flag guards the blob store while the link is appended.
  if (!memoFlag.Held()) return NoteNetFailure(t);
  const int32_t link = AppendNewLink(t, ColumnLink(t, column), fileName, kind);
  // A result of 0 or below is the blob layer's error, negated. For example, -4 returns 4.
  if (link <= 0) return static_cast<int16_t>(-link);
  uint8_t temp[kValueBufferSize] = {};
  std::memcpy(temp, &link, sizeof link);
  CopyTempRec(column, rel.RecordBuffer, temp, false, rel.Columns, rel.Level);
  // The write's error goes to err, while the routine itself still answers 0.
  err = PostRecord(fileNo, 0);
  return 0;
}

}  // namespace vdb
