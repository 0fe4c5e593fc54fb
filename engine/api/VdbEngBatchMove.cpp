// The engine API's bulk moves: export of a cursor's records into an
// external table (separated text, dBase, XML data packet, a new native
// table), import from an external table under the five batch modes, and
// the batch move from any cursor into a table.
//
// Every run makes its table current, saves the table's state, keeps the
// lock layer's change handling off and holds the table's lock for its whole
// length; all of it is given back on every way out (scoped guards).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/VdbEngEntrance.h"
#include "engine/api/VdbEngInternal.h"
#include "engine/api/VdbFileServices.h"
#include "engine/language/Vdb02.h"
#include "engine/language/Vdb02Conditions.h"
#include "engine/language/Vdb02Tables.h"
#include "engine/language/VdbVars.h"
#include "engine/language/Formeln.h"
#include "engine/query/VdbBrowser.h"
#include "engine/query/VdbCursor.h"
#include "engine/query/VdbDBaseTable.h"
#include "engine/query/VdbExtFile.h"
#include "engine/query/VdbExtTable.h"
#include "engine/query/VdbExtVdb.h"
#include "engine/query/VdbTextTable.h"
#include "engine/query/VdbXmlTable.h"
#include "engine/storage/BTrees.h"
#include "engine/storage/BlockChains.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/CallScope.h"
#include "engine/storage/Coding.h"
#include "engine/storage/ColumnNumbers.h"
#include "engine/storage/DeklaratSettings.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"
#include "engine/storage/VdbText.h"

namespace vdb {

namespace {

// What a result set's GetDataType answers for a computed column.
constexpr int16_t kComputedColumnType = 999;

// Whether a column of this type holds a number (the language reads it as
// one): every type but the texts, memos, blobs, links, relations and
// enumerations, whose values go over as their texts.
bool HoldsNumber(int type) {
  switch (type) {
    case kColSmallInt:
    case kColFloat:
    case kColByte:
    case kColBoolean:
    case kColDate:
    case kColAutoInc:
    case kColTime:
    case kColLongInt:
    case kColDateTime:
      return true;
    default:
      return false;
  }
}

// Engine errors recorded here.
constexpr uint16_t kErrRead = 2;              // "Error while reading from file"
constexpr uint16_t kErrWrite = 3;             // "Error while writing to file"
constexpr uint16_t kErrOutputFormat = 9;      // "Error in output format"
constexpr uint16_t kErrMemoWrite = 33;       // "Error while writing to memo file"
constexpr uint16_t kErrIllegalOperation = 34;  // "Illegal operation"
constexpr uint16_t kErrNotFound = 37;         // "File not found or access denied"
constexpr uint16_t kErrNoMemory = 99;         // "Not enough memory"
constexpr uint16_t kErrCanceled = 114;        // "Operation canceled"

// The batch modes.
constexpr uint8_t kModeAppend = 0;
constexpr uint8_t kModeUpdate = 1;
constexpr uint8_t kModeAppendUpdate = 2;
constexpr uint8_t kModeCopy = 3;
constexpr uint8_t kModeDelete = 4;

// The run state every bulk routine keeps for its duration: the current
// table, the table's navigation state, the lock layer's change handling off
// and the stop request cleared at the end; the table stays in place while
// host code runs (TableUse).
class BulkRun {
 public:
  explicit BulkRun(FNr t) : use_(t), current_(FileNo), update_(DoUpdate, false) {
    ChangeFile(t);
    state_ = std::make_unique<ScopedFile>(t);
    HeapError = false;
    CTRLU = false;
  }
  BulkRun(const BulkRun&) = delete;
  BulkRun& operator=(const BulkRun&) = delete;
  // A disturbed save stack raises from the state's restore (noexcept(false)
  // lets it pass back to the caller); the rest is given back all the same.
  ~BulkRun() noexcept(false) {
    ScopedExit rest([this] {
      CTRLU = false;
      if (current_ != 0 && ValidRltnHdl(current_)) ChangeFile(current_);
    });
    state_.reset();
  }

 private:
  TableUse use_;
  FNr current_;
  ScopedValue<bool> update_;
  std::unique_ptr<ScopedFile> state_;
};

// The table cursor of a handle, or null.
TCursor* TableCursor(int8_t handle) {
  return ValidTableHdl(handle) ? Browsers[handle].get() : nullptr;
}

bool IsRegularOrMissing(const std::string& path, bool& exists) {
  struct stat st {};
  exists = ::stat(path.c_str(), &st) == 0;
  return !exists || S_ISREG(st.st_mode);
}

// The same file (device and inode) as one of the table's own files.
bool IsTableFile(FNr t, const std::string& path) {
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) return false;
  TVdbRelation& rel = TableAt(t);
  std::vector<std::string> own = {rel.Directory + rel.FileName};
  if (rel.HasMemo) own.push_back(MemoFileName(t));
  if (rel.HasBlob) own.push_back(BlobFileName(t));
  for (const std::string& p : own) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
      return true;
  }
  return false;
}

// Closes an external table after its run failed; the first failure is the
// one reported, so a second one while closing is dropped.
void CloseAfterFailure(TExternalTable& x) {
  try {
    x.Close();
  } catch (const std::exception&) {
  }
}

// Whether path lies beside target and shares its base name (a dBase file's
// memo file, a table's indexes and lock files, the target itself).
bool OfTargetBase(const std::string& target, const std::string& path) {
  std::string t, p;
  FExpand(target, t);
  FExpand(path, p);
  const size_t slash = t.rfind('/');
  const size_t dot = t.rfind('.');
  const std::string stem =
      (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? t.substr(0, dot)
                                                                               : t) + ".";
  return p.starts_with(stem) && p.find('/', stem.size()) == std::string::npos;
}

// The kinds of export target, as far as the values handed over differ.
enum class ExportTarget {
  kNative,  // a table of this engine
  kText,    // separated text
  kXml,     // an XML data packet
  kOther,
};

// The column's value as an export hands it over; error := the memo
// layer's error when a memo could not be read whole.
std::string ExportText(FNr t, uint16_t c, ExportTarget target, int16_t& error) {
  TVdbRelation& rel = TableAt(t);
  const TColumnDefinition& cd = rel.Columns[c - 1];
  std::string s;
  if (cd.Width == 0 || LabView(cd.Name).empty() || cd.DataType == kColBlob) return s;
  if (cd.DataType == kColMemo) {
    // A damaged memo file (1) is no end of the walk either.
    if (const int16_t e = GetMemoStr(t, c, s, -1, false); e != 0) error = e == 1 ? kErrRead : e;
    // The memo gives a line end as CR; in a text file or an XML data packet
    // it goes out as the line break CR LF it came in as (dBase files write
    // theirs so as well).
    if ((target == ExportTarget::kText || target == ExportTarget::kXml) &&
        s.find('\r') != std::string::npos) {
      std::string text;
      text.reserve(s.size() + s.size() / 16);
      for (char ch : s) {
        text.push_back(ch);
        if (ch == '\r') text.push_back('\n');
      }
      s.swap(text);
    }
    return s;
  }
  CopyRecToString(t, c, rel.RecordBuffer, s, rel.Columns);
  switch (cd.DataType) {
    case kColSmallInt:
    case kColFloat:
    case kColByte:
    case kColLongInt:
      SkipCharL(s, ' ');
      break;
    case kColBoolean:
      // The record layer reads only "True" as true: a native target gets
      // the value in that form, not as its display text.
      if (target == ExportTarget::kNative && !s.empty()) s = s == "Ja" ? "True" : "False";
      break;
    default:
      break;
  }
  return s;
}

// Exports the records of the cursor's table that satisfy condition into x.
int32_t Export(int8_t table, TExternalTable& x, const std::string& conditionText,
               TVdbProgress progress, ExportTarget kind) {
  TCursor* c = TableCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  const FNr t = c->TableNo;
  std::string target = x.TableName;
  bool exists = false;
  if (!IsRegularOrMissing(target, exists) || (exists && IsTableFile(t, target))) {
    SetLastError(kErrIllegalOperation, target);
    return VDB_EXPORT_FAILED;
  }
  // The run walks the table in the cursor's order, over its marks.
  const RestoredCursor cursorState(table);
  BulkRun run(t);
  // An export answered as failed leaves no file it made: its target and
  // what it made beside it under the target's base name, each named as the
  // file layer created it and deleted only while its name still leads to
  // it. A file that another program (or host code the export calls) puts
  // under such a name stays, whenever it came.
  auto made = std::make_shared<std::vector<TCreatedFile>>();
  CallScope::OnFailure([target, made] {
    for (const TCreatedFile& f : *made)
      if (OfTargetBase(target, f.Name) && IdentityOf(f.Name) == f.Id) (void)DelFile(f.Name);
  });
  const CreationWatch watch(*made);
  // A condition that does not compile, or that its test run finds invalid,
  // fails the export; its error is the last error.
  std::string cond;
  TableSet files = 0;
  if (CompileSelection(t, conditionText, cond, &files) != 0) return VDB_EXPORT_FAILED;
  // Host code the condition calls finds its tables in place.
  const TableUse condition(t, files);

  TVdbRelation& rel = TableAt(t);
  int8_t savedIndex = 0;
  ZugriffsArt savedAccess = rel.AccessMode;
  CheckIndexAutomatik(cond, savedIndex, savedAccess);
  int16_t error = 0;
  // The error of a record the condition could not be evaluated on: it ends
  // the run, and the last error is the one the evaluation recorded.
  int16_t condErr = 0;
  int32_t count = 0;
  bool stop = false;
  std::string failedFile = x.TableName;  // the file an error names
  {
    ScopedReadLock lock(t);
    DoGetFileSize(t);
    const int32_t total =
        rel.AccessMode == MarkZgr ? rel.Marks.Count() : RelationRecordCount(t);
    const int32_t step = std::max<int32_t>(1, total / 100);
    CallProgress(progress, 0, total);
    const uint16_t columns = static_cast<uint16_t>(rel.Columns.size());
    // A failure of the target file ends the run as a write error; an
    // exception of host code (the progress routine) passes on.
    const uint32_t hostExceptions = HostExceptions();
    try {
      x.Writing = true;
      x.Open();
      rel.CurrentRecord = ErsteRecNr(t, true, error);
      int32_t seen = 0, prefetched = 0;
      while (error == 0 && !stop) {
        // In record-number order the records are read ahead in blocks.
        if (rel.AccessMode == NummerZgr && rel.CurrentRecord > prefetched)
          prefetched = std::max(PrefetchRecords(t, rel.CurrentRecord), rel.CurrentRecord);
        error = ReadDat(t);
        if (error != 0) break;
        uint16_t position = 0;
        if (cond.empty() || X_Passt(cond, 3, condErr, position)) {
          x.Append();
          ++count;
          for (uint16_t i = 1; i <= columns && error == 0; ++i)
            x.SetFieldString(i - 1, ExportText(t, i, kind, error));
          // A record whose memo could not be read is not exported short.
          if (error != 0) {
            failedFile = MemoFileName(t);
            break;
          }
          x.Post();
        }
        if (condErr != 0) break;
        if (++seen % step == 0 && CallProgress(progress, seen, total) == 1) stop = true;
        rel.CurrentRecord = NaechsteRecNr(t, true, error);
      }
      x.Close();
    } catch (const std::exception&) {
      CloseAfterFailure(x);
      if (HostExceptions() != hostExceptions) throw;
      error = kErrWrite;
    }
    CallProgress(progress, count, total);
  }
  ClearIndexAutomatik(savedIndex, savedAccess);
  if (stop) {
    SetLastError(kErrCanceled, "");
    return count;
  }
  if (HeapError) {
    SetLastError(kErrNoMemory, "");
    return VDB_EXPORT_FAILED;
  }
  if ((error == 1 || error == 0) && condErr == 0) return count;
  if (condErr == 0) SetLastError(static_cast<uint16_t>(error), failedFile);
  LastError.Text = "Erfolgreich exportiert: " + std::to_string(count);
  return VDB_EXPORT_FAILED;
}

// One column of the export's text and XML targets per column of the cursor.
void AddCursorColumns(int8_t table, TExternalTable& x) {
  const int16_t n = VdbTableGetNumFields(table);
  for (int16_t i = 1; i <= n; ++i) {
    TFieldSpec spec{};
    VdbTableGetFieldSpec(table, i, spec);
    x.AddColumn(ApiText(spec.Name, kColumnNameMax), spec.DataType, spec.Size);
  }
}

// The record of table t whose key in its current index equals the key of
// the record buffer; 0 when none.
int32_t FindByCurrentIndex(FNr t) {
  TVdbRelation& rel = TableAt(t);
  if (rel.AccessMode != IndexZgr) return 0;
  const uint8_t i = rel.CurrentIndex;
  if (!CheckIndexOpen(t, i, false) || rel.Indexes[i] == nullptr) return 0;
  IndexDescriptor& d = *rel.Indexes[i];
  Index key;
  MachIndex(t, i, rel.RecordBuffer, d.Def(), 0, key);
  const Index saved = rel.CurrentKey;
  rel.CurrentKey = key;
  rel.CurrentKey.RecNo = 0;
  suche_Index(t, i);
  int32_t found = 0;
  if (IndexResult == 0 && Gleicher_Index(key, rel.CurrentKey, d.Def(), rel.StringCompare))
    found = rel.CurrentKey.RecNo;
  rel.CurrentKey = saved;
  return found;
}

// Why the modes that find records by key (update, append or update, delete)
// cannot work over table t's current index with fieldMap: the first key
// column the import leaves empty, a record id (never imported) or a column
// without a source, named with the index; empty when every key column is
// filled, the key is computed (its columns are not known) or the table is
// not read in index order.
std::string UnfilledKey(FNr t, const int16_t* fieldMap) {
  TVdbRelation& rel = TableAt(t);
  if (rel.AccessMode != IndexZgr || rel.CurrentIndex >= kMaxIndexes) return {};
  const IndexDescriptor* d = rel.Indexes[rel.CurrentIndex];
  if (d == nullptr) return {};
  const uint8_t* def = d->Def();
  for (int i = 1; i <= kKeyParts; ++i) {
    const int16_t part = PartColumn(def, i);
    if (part == 0) break;
    if (part == kPartComputed || (part & kPartVariable) != 0) return {};
    const uint16_t c = static_cast<uint16_t>(part) & 0x3FFF;
    if (c < 1 || c > rel.Columns.size()) return {};
    const TColumnDefinition& cd = rel.Columns[c - 1];
    const bool recordId = cd.DataType == kColAutoInc;
    if (!recordId && fieldMap != nullptr && fieldMap[c - 1] > 0) continue;
    return "index " + d->FileName + " cannot find the records to match: its key column \"" +
           LabString(cd.Name) + "\" " +
           (recordId ? "holds record ids, which an import never fills"
                     : "has no source column");
  }
  return {};
}

// The error number of a failed write when it is one a write gives (a full
// device, a quota, a file too large, a device error, a read-only file
// system); 0 for any other, which names no write failure.
int32_t WriteFailureErrno(int e) {
  switch (e) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
    case EROFS:
      return e;
    default:
      return 0;
  }
}

// True for the columns whose empty value reads as 0 (numbers, Boolean).
bool ZeroWhenEmpty(uint8_t type) {
  return type == kColSmallInt || type == kColFloat || type == kColByte || type == kColLongInt ||
         type == kColLink || type == kColBoolean;
}

// Counts a source value of row `row` that column c of table t's record
// buffer does not hold as given (it did not convert, or was not read after
// one that did not), by what the column holds instead: 0 where a number
// or Boolean column holds a value, nothing otherwise (a column that may be
// empty is left so).
void NoteChangedValue(TVdbImportReport& notes, FNr t, uint16_t c, int64_t row) {
  TVdbRelation& rel = TableAt(t);
  const TColumnDefinition& cd = rel.Columns[c - 1];
  std::string held;
  if (ZeroWhenEmpty(cd.DataType)) CopyRecToString(t, c, rel.RecordBuffer, held, rel.Columns);
  if (held.find_first_not_of(' ') != std::string::npos) {
    if (notes.ZeroedCount++ == 0) notes.FirstZeroedRow = row;
  } else if (notes.EmptiedCount++ == 0) {
    notes.FirstEmptiedRow = row;
  }
}

// Adds what one row that went into the table met to the run's notes.
void AddRowNotes(TVdbImportReport& notes, const TVdbImportReport& row) {
  auto add = [](int32_t& count, int64_t& first, int32_t rowCount, int64_t rowFirst) {
    if (rowCount == 0) return;
    if (count == 0) first = rowFirst;
    count += rowCount;
  };
  add(notes.BadCount, notes.FirstBadRow, row.BadCount, row.FirstBadRow);
  add(notes.ZeroedCount, notes.FirstZeroedRow, row.ZeroedCount, row.FirstZeroedRow);
  add(notes.EmptiedCount, notes.FirstEmptiedRow, row.EmptiedCount, row.FirstEmptiedRow);
  add(notes.CutCount, notes.FirstCutRow, row.CutCount, row.FirstCutRow);
}

// True when enumeration column c of table t's record buffer holds no value
// for `text`, which names one: a name that is not in the column's list is
// stored empty.
bool EnumerationLeftEmpty(FNr t, uint16_t c, const std::string& text) {
  if (text.find_first_not_of(' ') == std::string::npos) return false;
  TVdbRelation& rel = TableAt(t);
  std::string held;
  CopyRecToString(t, c, rel.RecordBuffer, held, rel.Columns);
  return held.find_first_not_of(' ') == std::string::npos;
}

// True when column `cd` keeps only part of `text`, more than blanks lost.
bool CutByColumn(const TColumnDefinition& cd, const std::string& text) {
  size_t width = 0;
  if (cd.DataType == kColString)
    width = std::min<size_t>(cd.Size, kShortStringMax);
  else if (cd.DataType == kColChar)
    width = 1;
  else
    return false;
  return text.size() > width && text.find_first_not_of(' ', width) != std::string::npos;
}

// Imports the rows of x into the cursor's table.
int32_t Import(int8_t table, TExternalTable& x, uint8_t mode, const int16_t* fieldMap,
               const std::string& conditionText, bool useTransaction, TVdbProgress progress,
               int32_t& badCount, TVdbImportReport* told) {
  badCount = 0;
  TVdbImportReport notes;
  // Hands what the run met to the caller on every way out.
  struct ReportOnExit {
    TVdbImportReport& notes;
    TVdbImportReport* report;
    ~ReportOnExit() {
      if (report != nullptr) *report = notes;
    }
  } reportOnExit{notes, told};
  TCursor* c = TableCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  const FNr t = c->TableNo;
  TVdbRelation& rel = TableAt(t);
  if (!c->CanModify()) {
    SetLastError(kErrIllegalOperation, rel.FileName);
    return VDB_RELATION_READ_ONLY;
  }
  bool exists = false;
  if (!IsRegularOrMissing(x.TableName, exists) || !exists) {
    SetLastError(kErrNotFound, x.TableName);
    return VDB_IMPORT_FAILED;
  }
  BulkRun run(t);
  c->SetToRelations(false);
  // The modes that find records by key need a key the rows fill: over any
  // other every row would miss (update and delete change nothing, append or
  // update appends every row again).
  if (mode == kModeUpdate || mode == kModeAppendUpdate || mode == kModeDelete) {
    if (const std::string why = UnfilledKey(t, fieldMap); !why.empty()) {
      SetLastError(kErrIllegalOperation, "");
      LastErrorMsg += ": " + why;
      LastError.Text = LastErrorMsg;
      return VDB_IMPORT_FAILED;
    }
  }
  // A condition that does not compile, or that its test run finds invalid,
  // fails the import; its error is the last error.
  std::string cond;
  TableSet files = 0;
  if (CompileSelection(t, conditionText, cond, &files) != 0) return VDB_IMPORT_FAILED;
  // Host code the condition calls finds its tables in place.
  const TableUse condition(t, files);
  try {
    x.Writing = false;
    x.Open();
  } catch (const std::exception&) {
    SetLastError(kErrNotFound, x.TableName);
    return VDB_IMPORT_FAILED;
  }

  int32_t count = 0;
  int16_t error = 0;
  // The error of a row the condition could not be evaluated on: it ends the
  // run, and the last error is the one the evaluation recorded.
  int16_t condErr = 0;
  bool stop = false;
  std::string lastField;
  const int64_t total = x.GetSize();
  auto report = [&](int64_t done) {
    CallProgress(progress, static_cast<int32_t>(std::min<int64_t>(done, INT32_MAX)),
                 static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX)));
  };
  report(0);
  ScopedWriteLock lock(t);
  DoGetFileSize(t);
  // The record ids the run drew: a run rolled back as a whole gives them
  // back.
  int32_t firstId = 0, idsDrawn = 0;
  // Emptying the table cannot be undone by a transaction's journal: it
  // comes first, the transaction covers the rows that follow.
  if (mode == kModeCopy) error = ClearDat(static_cast<int8_t>(t));
  // The rows are one journaled unit (BulkCall) that keeps what was
  // appended, also after a failure, unless the transaction was asked for
  // (a process killed inside it leaves none of them); an exception that
  // leaves the call rolls it back.
  BulkCall call(t, TBulkUnit::kJournaled);
  if (error == 0) error = call.StartError();
  DoGetFileSize(t);
  const uint16_t columns = static_cast<uint16_t>(rel.Columns.size());
  const int32_t sourceColumns = x.GetColumnCount();
  // A failure of the source file ends the run as a read error; an
  // exception of host code (the progress routine, a host callback of the
  // condition) passes on.
  const uint32_t hostExceptions = HostExceptions();
  try {
    if (error == 0) x.First();
    int64_t rowNo = 0;  // the row's place among the rows read
    while (error == 0 && !stop && !x.Eof()) {
      ++rowNo;
      const int64_t row = x.RowLine() > 0 ? x.RowLine() : rowNo;
      if (x.RowJoinedLines() > 0 && notes.JoinedCount++ == 0) notes.FirstJoinedRow = row;
      NewDat(t);
      std::memset(rel.RecordBuffer, 0, rel.RecordSize);
      // The reason of a write that fails in this row is its own.
      errno = 0;
      // What the row's values met: counted in the run's notes once the row
      // is in the table (a row refused or left out changed nothing there).
      TVdbImportReport rowNotes;
      bool stored = false;
      // After a value that did not convert the rest of the row stays
      // empty: its values are only counted.
      bool rowBad = false;
      for (uint16_t i = 1; i <= columns; ++i) {
        const int16_t m = fieldMap != nullptr ? fieldMap[i - 1] : 0;
        if (m <= 0 || m - 1 >= sourceColumns) continue;
        const TColumnDefinition& cd = rel.Columns[i - 1];
        if (cd.DataType == kColAutoInc) continue;
        if (rowBad) {
          if (x.GetFieldString(m - 1).find_first_not_of(' ') != std::string::npos)
            NoteChangedValue(rowNotes, t, i, row);
          continue;
        }
        lastField = x.GetFieldString(m - 1);
        if (cd.DataType == kColMemo) {
          if (lastField.empty()) continue;
          // A memo that could not be written fails its row: the record is
          // not kept without it.
          if (SetMemoText(t, i, rel.RecordBuffer, lastField) != 0) {
            error = kErrMemoWrite;
            break;
          }
          continue;
        }
        std::string text = lastField;
        if (CopyStringToRec(t, i, rel.RecordBuffer, text, rel.Columns) != 0) {
          ++badCount;
          if (rowNotes.BadCount++ == 0) rowNotes.FirstBadRow = row;
          NoteChangedValue(rowNotes, t, i, row);
          rowBad = true;
          continue;
        }
        if (CutByColumn(cd, lastField) && rowNotes.CutCount++ == 0) rowNotes.FirstCutRow = row;
        if (cd.DataType == kColEnum && EnumerationLeftEmpty(t, i, lastField))
          NoteChangedValue(rowNotes, t, i, row);
      }
      rel.CurrentRecord = 0;
      HeapError = false;
      uint16_t position = 0;
      if (error == 0 && (cond.empty() || X_Passt(cond, 3, condErr, position))) {
        LastErrorCode = 0;
        const int32_t found =
            mode == kModeUpdate || mode == kModeAppendUpdate || mode == kModeDelete
                ? FindByCurrentIndex(t)
                : 0;
        if (mode == kModeAppend || mode == kModeCopy || (mode == kModeAppendUpdate && found == 0)) {
          if ((error = SetAutoNum(t)) == 0) {
            const int32_t id = rel.HasAutoInc ? AutoNr(t) : 0;
            // A formula whose value its column cannot hold leaves the
            // field empty and counts the row bad, as a value that does not
            // convert does.
            if (BerechneFormeln(t, false) == static_cast<int16_t>(kErrRangeOverflow) && !rowBad) {
              ++badCount;
              if (rowNotes.BadCount++ == 0) rowNotes.FirstBadRow = row;
            }
            error = AppendRec(t, false, -1);
            // A record that was not written gives its id back.
            if (error != 0)
              DecAutoNum(t);
            else if (rel.HasAutoInc && idsDrawn++ == 0)
              firstId = id;
          }
          if (error == 0) {
            ++count;
            stored = true;
          }
        } else if ((mode == kModeUpdate || mode == kModeAppendUpdate) && found != 0) {
          std::vector<uint8_t> fresh(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize);
          if ((error = ReadRec(t, found)) == 0) {
            std::vector<uint8_t> old(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize);
            // The record keeps the record id of the one it replaces.
            if (rel.HasAutoInc && rel.AutoIncColumn >= 1) {
              const uint32_t off = ColumnOffset(rel.Columns, rel.AutoIncColumn);
              std::memcpy(fresh.data() + off, old.data() + off, 4);
            }
            std::memcpy(rel.RecordBuffer, fresh.data(), rel.RecordSize);
            rel.CurrentRecord = found;
            bool keysChanged = false;
            // A formula whose value its column cannot hold counts the row
            // bad, as an appended row's does.
            if (BerechneFormeln(t, true) == static_cast<int16_t>(kErrRangeOverflow) && !rowBad) {
              ++badCount;
              if (rowNotes.BadCount++ == 0) rowNotes.FirstBadRow = row;
            }
            error = ReplaceRecord(t, old.data(), keysChanged, false, false, false, -1);
            if (error == 0) {
              ++count;
              stored = true;
            }
          }
        } else if (mode == kModeDelete && found != 0) {
          rel.CurrentRecord = found;
          if ((error = ReadRec(t, found)) == 0 && (error = DelRec(t, true, true, -1)) == 0) ++count;
        }
      }
      if (stored) AddRowNotes(notes, rowNotes);
      if (condErr != 0) error = condErr;
      // The system's reason is read before the progress routine runs: host
      // code there may set errno.
      if (error != 0) {
        notes.StopRow = row;
        notes.StopSystemError = WriteFailureErrno(errno);
      }
      if (progress != nullptr) report(x.GetPosition());
      x.Next();
    }
    x.Close();
  } catch (const std::exception&) {
    CloseAfterFailure(x);
    if (HostExceptions() != hostExceptions) {
      // The cursors read the table as the roll-back leaves it.
      DoSetDirtyBrowsers(static_cast<int8_t>(t), 0);
      throw;
    }
    error = kErrRead;
  }
  FlushFile(t, true);
  const bool failed = error != 0 || stop || HeapError;
  if (!failed && count > 0) DoSetDirtyBrowsers(static_cast<int8_t>(t), 0);
  if (failed) {
    DoSetDirtyBrowsers(static_cast<int8_t>(t), 0);
    if (useTransaction) {
      call.Fail();
      count = 0;
    } else {
      // The rows before the failure stay: the count and the last error
      // answer what failed.
      AnswerFailedTransfers();
    }
    errno = 0;
    const int16_t ended = call.End();
    if (ended != 0) {
      count = 0;
      if (notes.StopSystemError == 0 && ended != kErrBulkCallRuns)
        notes.StopSystemError = WriteFailureErrno(errno);
    }
    if (count == 0) GiveBackAutoNums(t, firstId, idsDrawn);
    // Host code that passed a refusal on failed the run: the refusal is the
    // reason, whatever the condition made of it.
    notes.StopError = ended == kErrBulkCallRuns ? kErrBulkCallRuns
                      : stop                    ? kErrCanceled
                      : HeapError               ? kErrNoMemory
                                                : error;
    if (condErr == 0 || notes.StopError != condErr)
      SetLastError(static_cast<uint16_t>(notes.StopError), x.TableName);
    LastError.Text = "Erfolgreich importiert: " + std::to_string(count) + ", Feld: " + lastField;
    // A run that failed before anything of it stayed is the call's failure.
    return count == 0 && !stop ? VDB_IMPORT_FAILED : count;
  }
  CallProgress(progress, 100, 100);
  // A commit that fails rolled the run back: nothing was imported.
  errno = 0;
  if (const int16_t ended = call.End(); ended != 0) {
    GiveBackAutoNums(t, firstId, idsDrawn);
    // Host code that passed a refusal on failed the run (the refusal is
    // the reason); else the commit failed.
    notes.StopError = ended == kErrBulkCallRuns ? kErrBulkCallRuns : kErrWrite;
    notes.StopSystemError = ended == kErrBulkCallRuns ? 0 : WriteFailureErrno(errno);
    SetLastError(notes.StopError, rel.FileName);
    return VDB_IMPORT_FAILED;
  }
  return count;
}

// Names a separated-text file (".txt" when the name has no extension) and
// sets its quoting, separator, heading line and character set.
void SetUpTextFile(TPlainTextTable& x, const char* fileName, char quote, char separator,
                   bool columnNames, uint8_t charSet) {
  x.SetTableName(WithDefaultExt(ApiText(fileName, 0xFFFF), ".txt"));
  x.QuoteChar = quote;
  x.Separator = separator;
  x.HasColumnNames = columnNames;
  x.CharSet = charSet;
}

}  // namespace

// ---------------------------------------------------------------------------
// Export.

namespace calls {

int32_t VdbTableExportToVdb(int8_t table, const char* fileName, const char* condition,
                            TVdbProgress progress) {
  TCursor* c = TableCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  TExtVdbTable x;
  x.SetTableName(ApiText(fileName, 0xFFFF));
  x.TableName = WithDefaultExt(x.TableName, ".dat");
  x.CopyVdbStructure(c->TableNo);
  return Export(table, x, ApiText(condition), progress, ExportTarget::kNative);
}

int32_t VdbTableExportToSdf(int8_t table, const char* fileName, char quote, char separator,
                            bool columnNames, uint8_t charSet, const char* condition,
                            TVdbProgress progress) {
  if (TableCursor(table) == nullptr) return VDB_INVALID_TABLE_HANDLE;
  TPlainTextTable x;
  SetUpTextFile(x, fileName, quote, separator, columnNames, charSet);
  AddCursorColumns(table, x);
  return Export(table, x, ApiText(condition), progress, ExportTarget::kText);
}

int32_t VdbTableExportToDBase(int8_t table, const char* fileName, uint8_t charSet,
                              const char* condition, TVdbProgress progress) {
  TCursor* c = TableCursor(table);
  if (c == nullptr) return VDB_INVALID_TABLE_HANDLE;
  TDBaseTable x;
  x.SetTableName(ApiText(fileName, 0xFFFF));
  x.CharSet = charSet;
  // A table the format cannot hold is refused before any file is made,
  // naming the column that has no dBase field type.
  try {
    x.CopyVdbStructure(c->TableNo);
  } catch (const EDbfStructure& e) {
    SetLastError(kDbfCannotHold, "");
    LastErrorMsg += ": column \"" + e.Column + "\"";
    LastError.Text = LastErrorMsg;
    return VDB_EXPORT_FAILED;
  } catch (const std::exception&) {
    SetLastError(kErrWrite, x.TableName);
    return VDB_EXPORT_FAILED;
  }
  return Export(table, x, ApiText(condition), progress, ExportTarget::kOther);
}

int32_t VdbTableExportToMyBase(int8_t table, const char* fileName, const char* condition,
                               TVdbProgress progress) {
  if (TableCursor(table) == nullptr) return VDB_INVALID_TABLE_HANDLE;
  TXmlTable x;
  x.SetTableName(ApiText(fileName, 0xFFFF));
  AddCursorColumns(table, x);
  const int32_t result = Export(table, x, ApiText(condition), progress, ExportTarget::kXml);
  if (result >= 0 && x.LeftOutCharacters() > 0) {
    // The export succeeded, but not every character went into the packet:
    // the last error says how many were left out.
    SetLastError(kErrOutputFormat, "");
    LastErrorMsg += ": " + std::to_string(x.LeftOutCharacters()) +
                    " control characters left out (XML 1.0 cannot hold them)";
    LastError.Text = LastErrorMsg;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Import.

int32_t VdbTableImportFromVdb(int8_t table, const char* fileName, const char* password,
                              int32_t key, uint8_t mode, const int16_t* fieldMap,
                              const char* condition, bool useTransaction, TVdbProgress progress,
                              int32_t& badCount, TVdbImportReport* report) {
  TExtVdbTable x;
  x.SetTableName(WithDefaultExt(ApiText(fileName, 0xFFFF), ".dat"));
  x.SetPassword(ApiText(password, 40).substr(0, kPasswordScrambleLen));
  x.SetCode(key);
  return Import(table, x, mode, fieldMap, ApiText(condition), useTransaction, progress, badCount,
                report);
}

int32_t VdbTableImportFromSdf(int8_t table, const char* fileName, uint8_t mode, char quote,
                              char separator, bool columnNames, uint8_t charSet,
                              const int16_t* fieldMap, const char* condition, bool useTransaction,
                              TVdbProgress progress, int32_t& badCount,
                              TVdbImportReport* report) {
  TPlainTextTable x;
  SetUpTextFile(x, fileName, quote, separator, columnNames, charSet);
  return Import(table, x, mode, fieldMap, ApiText(condition), useTransaction, progress, badCount,
                report);
}

int32_t VdbTableImportFromDBase(int8_t table, const char* fileName, uint8_t mode, uint8_t charSet,
                                const int16_t* fieldMap, const char* condition,
                                bool useTransaction, TVdbProgress progress, int32_t& badCount,
                                TVdbImportReport* report) {
  TDBaseTable x;
  x.SetTableName(ApiText(fileName, 0xFFFF));
  x.TableName = WithDefaultExt(x.TableName, ".dbf");
  x.CharSet = charSet;
  return Import(table, x, mode, fieldMap, ApiText(condition), useTransaction, progress, badCount,
                report);
}

// ---------------------------------------------------------------------------
// Batch move.

int32_t VdbTableBatchMove(int8_t dest, int8_t source, const char* /*text*/,
                          const int16_t* fieldMap, int32_t mode, bool useTransaction,
                          TVdbProgress progress) {
  int32_t moved = 0;
  return BatchMoveCounted(dest, source, fieldMap, mode, useTransaction, progress, moved,
                          MoveKeeps::kRowsBeforeAnyFailure);
}

}  // namespace calls

int32_t BatchMoveCounted(int8_t dest, int8_t source, const int16_t* fieldMap, int32_t mode,
                         bool useTransaction, TVdbProgress progress, int32_t& appended,
                         MoveKeeps keeps) {
  appended = 0;
  const FailedIoWatch transfers;
  TCursor* d = TableCursor(dest);
  if (d == nullptr || !ValidCursorHdl(source)) return VDB_INVALID_TABLE_HANDLE;
  TCursor& src = *Browsers[source];
  const FNr t = d->TableNo;
  TVdbRelation& rel = TableAt(t);
  // A move answered as failed leaves the source where it stood.
  KeepCursorOnFailure(src, false);
  BulkRun run(t);
  // The source stays in place while host code runs.
  const TableUse from(src.TableNo);
  if (progress != nullptr) CallProgress(progress, 0, src.GetRecordCount());
  int16_t error = 0;
  int32_t count = 0;
  // The record ids the appended rows drew: first .. first + drawn - 1.
  int32_t firstId = 0, idsDrawn = 0;
  // A row's record id could not be drawn (the counter unreadable): the run
  // is rolled back, as a failed write of it is, also without a transaction.
  bool drawFailed = false;
  ScopedWriteLock lock(t);
  // The rows are one journaled unit (BulkCall) that keeps what was
  // appended before a failure, unless the transaction was asked for (a
  // process killed inside it leaves none of them); an exception that leaves
  // the call rolls it back.
  BulkCall call(t, TBulkUnit::kJournaled);
  if (const int16_t e = call.StartError(); e != 0) {
    // This is host code inside another bulk call on the table (recorded),
    // or the journal could not be started.
    if (e != kErrBulkCallRuns) SetLastError(3, rel.FileName);
    error = VDB_COULD_NOT_WRITE_RECORD;
  }
  DoGetFileSize(t);
  const uint16_t columns = static_cast<uint16_t>(rel.Columns.size());
  const int16_t srcFields = src.GetCountFields();
  std::vector<uint8_t> srcRec(src.RecBuf.size());
  int16_t moved = src.First();
  while (moved >= 0 && error == 0) {
    if (mode != 1) Check(false, "Unknown mode in VdbBatchMoveFromDataSet");
    NewDat(t);
    std::memset(rel.RecordBuffer, 0, rel.RecordSize);
    src.GetRecord(srcRec.data());
    for (uint16_t v = 1; v <= columns && error == 0; ++v) {
      const int16_t m = fieldMap != nullptr ? fieldMap[v - 1] : 0;
      const TColumnDefinition& cd = rel.Columns[v - 1];
      if (m <= 0 || m > srcFields || cd.DataType == kColAutoInc) continue;
      if (cd.DataType == kColLink || cd.DataType == kColRelation) continue;
      const int16_t srcType = src.GetDataType(m);
      if (cd.DataType == kColMemo || cd.DataType == kColBlob) {
        if (srcType != cd.DataType) continue;
        FNr from = 0;
        int32_t link = 0;
        uint16_t col = 0;
        const TCursorColumn& sc = src.Columns[m - 1];
        if (sc.Kind == ckTable && sc.TableNo == src.TableNo && ValidRltnHdl(sc.TableNo)) {
          // A column of the cursor's own table: its link is in the record.
          from = sc.TableNo;
          col = static_cast<uint16_t>(sc.ColumnNo);
          link = cd.DataType == kColMemo ? GetMemoLink(from, col, srcRec.data())
                                         : GetBlobLink(from, col, srcRec.data());
        } else if (const int16_t r = src.GetMBRec(LabString(sc.Definition.Name), cd.DataType, from,
                                                  link, col);
                   r < 0) {
          error = r;
          break;
        }
        if (link <= 0) continue;
        // A memo or blob that could not be copied whole fails the row: the
        // record is not moved without it.
        if (cd.DataType == kColMemo) {
          const int32_t copy = CopyMemoNew(from, t, link);
          if (MemoError != 0) {
            error = VDB_COULD_NOT_WRITE_RECORD;
            break;
          }
          PutMemoLink(t, v, rel.RecordBuffer, copy);
        } else {
          MemoFlagGuard srcFlag(from);
          MemoFlagGuard dstFlag(t);
          const int32_t copy = CopyBlob(from, t, link);
          if (BlobError != 0) {
            error = VDB_COULD_NOT_WRITE_RECORD;
            break;
          }
          PutBlobLink(t, v, rel.RecordBuffer, copy);
        }
        continue;
      }
      const int32_t fieldNo = VRecNr(t, v);
      if (fieldNo <= 0) continue;
      // A computed column of a result set (an expression, an aggregate) is
      // read by the type of its value.
      const int16_t valueType =
          srcType == kComputedColumnType ? src.Columns[m - 1].Definition.DataType : srcType;
      if (HoldsNumber(valueType) && HoldsNumber(cd.DataType)) {
        // A number goes over as the number it is, as an assignment stores
        // it (a float rounded into an integer, a time stamp's day into a
        // date); one the column cannot hold fails the row.
        uint8_t raw[kValueBufferSize] = {};
        int32_t hasValue = 0;
        if (const int16_t r = src.GetRecordField(srcRec.data(), m, kKindNative, raw, sizeof raw,
                                                 hasValue);
            r < 0) {
          error = r;
          break;
        }
        if (hasValue != 0) {
          const double x = ValueNumber(raw, static_cast<uint8_t>(valueType));
          if (!ColumnHoldsNumber(x, cd.DataType)) {
            RefuseOutOfRange(cd);
            error = VDB_INVALID_QUERY;
            break;
          }
          uint8_t number[kValueBufferSize] = {};
          EncodeDouble(number, x);
          const ScopedValue<bool> defined(UnDef, false);
          PutData(v, rel.RecordBuffer, rel.Columns, number, rel.Level);
          continue;
        }
      }
      char value[256] = {};
      int32_t hasValue = 0;
      src.GetRecordField(srcRec.data(), m, kKindText, value, sizeof value, hasValue);
      if (cd.DataType == kColChar || cd.DataType == kColString || cd.DataType == kColEnum) {
        rel.SetRecordField(rel.RecordBuffer, fieldNo, kKindText, value, hasValue == 0);
        continue;
      }
      // A text goes into any other column as a statement stores it, or
      // fails the row as a statement is refused (recorded): a number the
      // column cannot hold, a text that is no date or time.
      if (StoreColumnText(t, v, rel.RecordBuffer, hasValue == 0 ? std::string() : value,
                          rel.Columns) != 0) {
        error = VDB_INVALID_QUERY;
        break;
      }
    }
    if (error != 0) break;
    const int16_t drawn = SetAutoNum(t);
    const int32_t id = rel.HasAutoInc ? AutoNr(t) : 0;
    // A formula whose value its column cannot hold refuses the row
    // (recorded), as a value moved into a column is refused.
    if (BerechneFormeln(t, false) == static_cast<int16_t>(kErrRangeOverflow)) {
      DecAutoNum(t);
      error = VDB_INVALID_QUERY;
      break;
    }
    LastErrorCode = 0;
    if (AppendRec(t, false, -1) != 0) {
      // The row that was not written gives its record id back.
      DecAutoNum(t);
      drawFailed = drawn == 2 || drawn == 3;
      error = VDB_COULD_NOT_WRITE_RECORD;
      break;
    }
    if (rel.HasAutoInc && idsDrawn++ == 0) firstId = id;
    ++count;
    moved = src.MoveBy(1);
  }
  // Only the end of the source ends the run: a row that could not be read
  // is the run's failure.
  if (error == 0 && moved < 0 && moved != VDB_RECORD_DOESNT_EXIST) error = moved;
  FlushFile(t, true);
  if (error != 0 || HeapError) {
    DoSetDirtyBrowsers(static_cast<int8_t>(t), 0);
    // A run ended by a transfer that failed under it (a key page of the
    // destination that could not be read) tells that failure.
    if (LastErrorCode == 0 && CallTransferFailed()) RecordFailedTransfer();
    // The rows before the failure stay, answered by the error (and the
    // count appended); with a transaction the run is rolled back, and so is
    // a statement's run that a failed read or write ended.
    const bool rollBack = useTransaction || drawFailed ||
                          (keeps == MoveKeeps::kRowsBeforeARefusal && transfers.Failed());
    if (rollBack)
      call.Fail();
    else
      AnswerFailedTransfers();
    // The rows before the failure stay, unless the run was rolled back:
    // then so do the record ids they drew.
    if (call.End() == 0 && !rollBack)
      appended = count;
    else
      GiveBackAutoNums(t, firstId, idsDrawn);
    if (HeapError) SetLastError(kErrNoMemory, "");
    return error != 0 ? error : VDB_OUT_OF_MEMORY;
  }
  if (count > 0) DoSetDirtyBrowsers(static_cast<int8_t>(t), 0);
  CallProgress(progress, 100, 100);
  // A commit that fails rolled the run back: no record was moved.
  const int16_t ended = call.End();
  if (ended != 0) {
    GiveBackAutoNums(t, firstId, idsDrawn);
    SetLastError(3, rel.FileName);
    return VDB_COULD_NOT_WRITE_RECORD;
  }
  appended = count;
  return count;
}

// ---------------------------------------------------------------------------
// Entrances.

int32_t VdbTableExportToVdb(int8_t table, const char* fileName, const char* condition,
                            TVdbProgress progress) {
  return Entered(calls::VdbTableExportToVdb, table, fileName, condition, progress);
}
int32_t VdbTableExportToSdf(int8_t table, const char* fileName, char quote, char separator,
                            bool columnNames, uint8_t charSet, const char* condition,
                            TVdbProgress progress) {
  return Entered(calls::VdbTableExportToSdf, table, fileName, quote, separator, columnNames,
                 charSet, condition, progress);
}
int32_t VdbTableExportToDBase(int8_t table, const char* fileName, uint8_t charSet,
                              const char* condition, TVdbProgress progress) {
  return Entered(calls::VdbTableExportToDBase, table, fileName, charSet, condition, progress);
}
int32_t VdbTableExportToMyBase(int8_t table, const char* fileName, const char* condition,
                               TVdbProgress progress) {
  return Entered(calls::VdbTableExportToMyBase, table, fileName, condition, progress);
}
int32_t VdbTableImportFromVdb(int8_t table, const char* fileName, const char* password, int32_t key,
                              uint8_t mode, const int16_t* fieldMap, const char* condition,
                              bool useTransaction, TVdbProgress progress, int32_t& badCount,
                              TVdbImportReport* report) {
  return Entered(calls::VdbTableImportFromVdb, table, fileName, password, key, mode, fieldMap,
                 condition, useTransaction, progress, badCount, report);
}
int32_t VdbTableImportFromSdf(int8_t table, const char* fileName, uint8_t mode, char quote,
                              char separator, bool columnNames, uint8_t charSet,
                              const int16_t* fieldMap, const char* condition, bool useTransaction,
                              TVdbProgress progress, int32_t& badCount, TVdbImportReport* report) {
  return Entered(calls::VdbTableImportFromSdf, table, fileName, mode, quote, separator, columnNames,
                 charSet, fieldMap, condition, useTransaction, progress, badCount, report);
}
int32_t VdbTableImportFromDBase(int8_t table, const char* fileName, uint8_t mode, uint8_t charSet,
                                const int16_t* fieldMap, const char* condition, bool useTransaction,
                                TVdbProgress progress, int32_t& badCount,
                                TVdbImportReport* report) {
  return Entered(calls::VdbTableImportFromDBase, table, fileName, mode, charSet, fieldMap,
                 condition, useTransaction, progress, badCount, report);
}
int32_t VdbTableBatchMove(int8_t dest, int8_t source, const char* p3, const int16_t* fieldMap,
                          int32_t mode, bool useTransaction, TVdbProgress progress) {
  return Entered(calls::VdbTableBatchMove, dest, source, p3, fieldMap, mode, useTransaction,
                 progress);
}

}  // namespace vdb
