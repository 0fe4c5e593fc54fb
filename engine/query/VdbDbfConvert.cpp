#include "engine/query/VdbDbfConvert.h"

#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "engine/query/VdbDBase.h"
#include "engine/query/VdbExtTable.h"
#include "engine/query/VdbExtVdb.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/CallScope.h"
#include "engine/storage/ColumnNumbers.h"
#include "engine/storage/Coding.h"
#include "engine/storage/DatHeader.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/TableSwap.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbDate.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

constexpr int16_t kErrOpenTable = 1;
constexpr int16_t kErrRead = 2;
constexpr int16_t kErrWrite = 3;
constexpr int16_t kErrTableExists = 72;
constexpr int16_t kErrTooManyTables = 94;
constexpr int16_t kErrCanceled = 114;
constexpr int16_t kErrUnknownDbf = 129;

// The first free table number, or 0 when all are taken.
FNr FreeTableNo() {
  const FNr t = FirstFreeTable();
  return t <= kMaxTables ? t : 0;
}

// Opens name as table t and counts it among the open tables.
int16_t OpenAsTable(FNr t, const std::string& name, uint16_t mode) {
  const int16_t e = OeffneDatei(static_cast<int8_t>(t), mode, name, "", 0, false);
  if (e == 0) CountOpenedTable(t);
  return e;
}

// Closes table t and gives back the table numbers above the open ones.
void CloseTable(FNr t) {
  SchliesseDatei(t);
  DropFreeTopTables();
}

// The number of the open table whose data file is path; 0 when none.
FNr OpenTableOf(const std::string& path) {
  std::string full;
  FExpand(path, full);
  for (FNr t = 1; t <= FilesOffen; ++t) {
    const TVdbRelation* rel = OpenTable(t);
    if (rel == nullptr || rel->Owner != 0) continue;
    std::string open;
    FExpand(rel->Directory + rel->FileName, open);
    if (open == full) return t;
  }
  return 0;
}

// Calls progress for the counter-th of total records when it is due; true
// when the caller cancels.
bool Canceled(TDbfProgress progress, int32_t counter, int32_t total) {
  if (progress == nullptr) return false;
  const int32_t step = std::max(1, total / 20);
  return counter % step == 0 && CallProgress(progress, counter, total) == 1;
}

// ---------------------------------------------------------------------------
// Table to dBase.

// Converts the table's record buffer into the dBase record buffer.
int16_t RecordToDbf(FNr t, TDBaseFile& dbf, int32_t count) {
  TVdbRelation& rel = TableAt(t);
  const std::span<const TColumnDefinition> cols(rel.Columns);
  if (count <= 0 || count > static_cast<int32_t>(cols.size()))
    count = static_cast<int32_t>(cols.size());
  DbfNewRecord(dbf);
  size_t fieldNo = 0;
  std::string s;
  for (int32_t c = 1; c <= count; ++c) {
    const TColumnDefinition& col = cols[c - 1];
    if (col.Width == 0) continue;
    const TDbfField& f = dbf.Fields[fieldNo++];
    uint8_t* field = dbf.Record.data() + f.Offset;
    auto put = [&](std::string_view v, bool right) {
      const size_t n = std::min<size_t>(v.size(), f.Length);
      const size_t pad = f.Length - n;
      std::memset(field, ' ', f.Length);
      if (n > 0) std::memcpy(field + (right ? pad : 0), v.data(), n);
    };
    const uint8_t* value = rel.RecordBuffer + ColumnOffset(cols, static_cast<uint16_t>(c));
    switch (col.DataType) {
      case kColFloat: {
        double d = 0;
        bool isNull = false;
        FieldToGeneric(value, col, rel.Level, &d, sizeof d, isNull, kKindDouble);
        put(isNull ? std::string() : DbfFormatNumber(d, f.Length, f.Decimals), true);
        break;
      }
      case kColMemo: {
        std::string text;
        GetMemoStr(t, static_cast<uint16_t>(c), text, -1, false);
        int32_t block = 0;
        const int16_t err = DbfWriteMemo(dbf, text, block);
        if (err != 0) return err;
        put(std::to_string(block), true);
        break;
      }
      default: {
        CopyRecToString(t, static_cast<uint16_t>(c), rel.RecordBuffer, s, cols);
        if (DbfOemConversion) ConvertToOemL(s);
        switch (col.DataType) {
          case kColSmallInt:
          case kColByte:
          case kColAutoInc:
          case kColLink:
          case kColLongInt:
            VdbTrimRightL(s, ' ');
            put(s.size() > f.Length ? std::string(f.Length, '*') : s, true);
            break;
          case kColBoolean:
            put(s.empty() || s[0] != 'N' ? "T" : "F", false);
            break;
          case kColDate: {
            std::string d;
            if (s.size() >= 10) d = s.substr(6, 4) + s.substr(3, 2) + s.substr(0, 2);
            put(d, false);
            break;
          }
          default:
            put(s, false);
        }
      }
    }
  }
  return 0;
}

// The plain name of a path.
std::string PlainNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of a file the conversion would place that cannot take it (a
// directory stands there); empty when every one can.
std::string BlockedName(const std::string& dst, bool memo) {
  const std::string names[] = {dst, WithExt(dst, ".dbt")};
  for (const std::string& name : std::span(names, memo ? 2 : 1)) {
    std::vector<std::string> files, others;
    if (NameTaken(name) && ListOwnDirectory(name, files, others) != ENOTDIR) return name;
  }
  return "";
}

}  // namespace

// The files of a conversion change as a table's files do in a
// restructuring (TableSwap.h): the dBase file and its memo file are
// written whole into the staging directory of the dBase file's name and
// replace the pair of the name in one committed change, so that a dBase
// file of the name (another program's, or an earlier conversion's) stays
// with its own memo file until then, and a conversion killed past its
// commit is finished by the next conversion of the name, one killed
// before leaves a staging directory that the next conversion removes.
// Readers of the name (DbfOpenTable) wait for a living conversion and
// refuse a dead one's committed change, naming its marker.
int16_t Dat2Dbf(const std::string& source, const std::string& dest, TDbfProgress progress,
                uint16_t count) {
  const std::string src = WithExt(source, DatExt);
  std::string dst;
  FExpand(WithExt(dest, ".DBF"), dst);
  FNr t = OpenTableOf(src);
  const bool openedHere = t == 0;
  if (openedHere) {
    t = FreeTableNo();
    if (t == 0 || OpenAsTable(t, src, 0) != 0) return kErrWrite;
  }
  struct Closer {
    FNr t;
    bool active;
    ~Closer() {
      if (active) CloseTable(t);
    }
  } closer{t, openedHere};
  // The progress routine does not tear the table down.
  const TableUse use(t);

  TVdbRelation& rel = TableAt(t);
  DbfOemConversion = rel.Level < 2;
  // One read lock for the whole run: every record comes from the same
  // state of the table, and the reads need no lock of their own.
  LockGuard readLock = ReadLock(t);
  TDBaseFile dbf;
  int16_t result = DbfCopyVdbStructure(dbf, t, count);
  if (result != 0) {
    SetLastError(kDbfCannotHold, src);
    return result;
  }
  // A conversion of the name cut off past its commit is finished first;
  // then this one holds the name's change lock and builds in a staging
  // directory of its own (an unfinished build's removed). A refusal names
  // what stands in the way.
  if (FinishPendingChanges(dst) != 0) return kErrWrite;
  // A dBase file was never forced to the disk: the change is whole after
  // its process dies at any step, and costs no sync.
  TableChange change(dst, false);
  if (change.Begin() != 0 || !MakeStaging(dst)) return kErrWrite;
  // Every way out but the committed conversion (a failure, a cancel, an
  // exception of the progress routine) takes the staging directory away.
  ScopedExit discard([&dbf, &dst] {
    DbfCloseTable(dbf);
    (void)RemoveStaging(dst);
  });
  const std::string staged = StagingDir(dst) + PlainNameOf(dst);
  if (const int16_t created = DbfCreateTable(staged, dbf); created != 0) {
    SetLastErrorNaming(kErrWrite, staged);
    return kErrWrite;
  }
  const int32_t total = rel.RecordCount < 0 ? 0 : rel.RecordCount;
  int32_t counter = 0;
  int16_t err = 0;
  int32_t prefetched = 0;
  int32_t recNo = ErsteRecNr(t, true, err);
  while (err == 0 && recNo > 0) {
    ++counter;
    if (Canceled(progress, counter, total)) {
      SetLastError(kErrCanceled, "");
      return kErrCanceled;
    }
    rel.CurrentRecord = recNo;
    if (rel.AccessMode == NummerZgr && recNo > prefetched) prefetched = PrefetchRecords(t, recNo);
    if (const int16_t read = ReadDat(t); read != 0) {
      SetLastErrorNaming(kErrRead, src);
      result = read;
      break;
    }
    int16_t written = RecordToDbf(t, dbf, count);
    if (written == 0) written = DbfWriteRecord(dbf, counter);
    if (written != 0) {
      SetLastErrorNaming(kErrWrite, dst);
      result = written;
      break;
    }
    recNo = NaechsteRecNr(t, true, err);
  }
  if (result != 0) return result;
  CallProgress(progress, total, total);
  const bool memo = dbf.MemoFile.IsOpen;
  const int16_t closed = DbfCloseTable(dbf);
  if (closed != 0) {
    SetLastErrorNaming(kErrWrite, dst);
    return closed;
  }
  // The source is let go (its read lock, and the table when the conversion
  // opened it) before the change is committed, and a transfer that failed
  // on the way fails the conversion before it counts.
  readLock.Release();
  if (closer.active) {
    closer.active = false;
    CloseTable(t);
  }
  if (CallTransferFailed()) {
    SetLastErrorNaming(kErrWrite, dst);
    return kErrWrite;
  }
  if (const std::string blocked = BlockedName(dst, memo); !blocked.empty()) {
    SetLastErrorNaming(kErrWrite, blocked);
    return kErrWrite;
  }
  if (change.CommitSwap({}) != 0) return kErrWrite;
  discard.Dismiss();
  // Committed: a step that fails now is finished by the next conversion.
  if (change.Complete() != 0) return kErrWrite;
  return 0;
}

// ---------------------------------------------------------------------------
// dBase to table.

namespace {

// Engine column definitions for the dBase fields; false for fields no table
// can take: a type without a column, a length of 0 (a column without room
// in the record), no field at all, more fields than a table has columns, or
// a record larger than a table's.
bool FieldsToColumns(const TDBaseFile& dbf, std::vector<TColumnDefinition>& cols) {
  if (dbf.Fields.empty() || dbf.Fields.size() > kMaxColumnCount) return false;
  uint8_t row = 0;
  uint8_t group = 0;
  for (const TDbfField& f : dbf.Fields) {
    if (f.Length == 0) return false;
    TColumnDefinition c;
    c.Name = f.Name + ": ";
    switch (f.Type) {
      case 'C':
        if (f.Length == 1) {
          c.DataType = kColChar;
          c.Size = 0;
          c.Width = 1;
        } else {
          c.DataType = kColString;
          c.Size = f.Length;
          c.Width = std::min<uint16_t>(f.Length, 64);
        }
        break;
      case 'L':
        c.DataType = kColBoolean;
        c.Size = 0;
        c.Width = 4;
        break;
      case 'D':
        c.DataType = kColDate;
        c.Size = 3;
        c.Width = 10;
        break;
      case 'N':
      case 'F':
        if (f.Decimals == 0 && f.Length >= 1 && f.Length <= 2) {
          c.DataType = kColByte;
          c.Size = 0;
          c.Width = f.Length;
        } else if (f.Decimals == 0 && f.Length >= 3 && f.Length <= 4) {
          c.DataType = kColSmallInt;
          c.Size = 1;
          c.Width = f.Length;
        } else if (f.Decimals == 0 && f.Length >= 5 && f.Length <= 8) {
          c.DataType = kColLongInt;
          c.Size = 3;
          c.Width = f.Length;
        } else {
          // The length part of the second word holds at most 15.
          c.DataType = kColFloat;
          c.Size = 7;
          c.Width = static_cast<uint16_t>(std::min<int>(f.Length, 15) * 16 + (f.Decimals & 0x0F));
        }
        break;
      case 'M':
        c.DataType = kColMemo;
        c.Size = 1;
        c.Width = 4;
        break;
      default:
        return false;
    }
    // Layout on the default form: rows 1..17 in groups 0..7; a wide string
    // takes one more row per full 64 characters.
    ++row;
    if (row > 17) {
      row = 1;
      if (group < 7) ++group;
    }
    c.FormX = 1;
    c.FormLine = static_cast<uint8_t>((row & 0x1F) | ((group & 4) << 3) | ((group & 3) << 6));
    if (c.DataType == kColString) row = static_cast<uint8_t>(row + f.Length / 64);
    cols.push_back(std::move(c));
  }
  return RecordLayoutSize(cols) <= kMaxRecordSize;
}

// yyyymmdd to the packed date; blanks or a bad text give 0.
PackedDate DbfDate(std::string_view raw) {
  int y = 0;
  int m = 0;
  int d = 0;
  if (raw.size() < 8) return 0;
  for (int i = 0; i < 8; ++i) {
    const char c = raw[i];
    if (c < '0' || c > '9') return 0;
    int& part = i < 4 ? y : i < 6 ? m : d;
    part = part * 10 + (c - '0');
  }
  return y * 512 + m * 32 + d;
}

// Converts the dBase record buffer into the table's record buffer.
int16_t RecordFromDbf(FNr t, TDBaseFile& dbf) {
  TVdbRelation& rel = TableAt(t);
  const std::span<const TColumnDefinition> cols(rel.Columns);
  std::memset(rel.RecordBuffer, 0, rel.RecordSize);
  for (size_t i = 0; i < dbf.Fields.size(); ++i) {
    const TColumnDefinition& col = cols[i];
    const TDbfField& f = dbf.Fields[i];
    uint8_t* out = rel.RecordBuffer + ColumnOffset(cols, static_cast<uint16_t>(i + 1));
    const std::string_view raw(reinterpret_cast<const char*>(dbf.Record.data()) + f.Offset,
                               f.Length);
    switch (col.DataType) {
      case kColChar:
        out[0] = raw.empty() ? 0 : static_cast<uint8_t>(raw[0]);
        break;
      case kColString: {
        size_t n = raw.size();
        while (n > 0 && raw[n - 1] == ' ') --n;
        std::string s(raw.substr(0, std::min<size_t>(n, col.Size)));
        if (DbfOemConversion) ConvertToAnsiL(s);
        out[0] = static_cast<uint8_t>(s.size());
        if (!s.empty()) std::memcpy(out + 1, s.data(), s.size());
        break;
      }
      case kColBoolean: {
        const char c = raw.empty() ? ' ' : raw[0];
        out[0] = c == 'N' || c == 'F' || c == 'n' || c == 'f' || c == ' ' ? 0 : 1;
        break;
      }
      case kColByte:
      case kColSmallInt:
      case kColLongInt: {
        // A number its column cannot hold (a negative one in a short field
        // made a byte column) is refused, not stored as another.
        const double x = DbfParseNumber(raw);
        if (!IntegerColumnHolds(x, col.DataType))
          return static_cast<int16_t>(RefuseOutOfRange(col));
        const int32_t v = ColumnInteger(x);
        if (col.DataType == kColByte)
          out[0] = static_cast<uint8_t>(v);
        else if (col.DataType == kColSmallInt)
          EncodeInt16(out, v);
        else
          EncodeInt32(out, v);
        break;
      }
      case kColFloat:
        EncodeDouble(out, ColumnFloat(DbfParseNumber(raw)));
        break;
      case kColDate:
        EncodeInt32(out, DbfDate(raw));
        break;
      case kColMemo: {
        std::string n(raw);
        NoBlanks(n);
        int32_t block = 0;
        for (char c : n) block = c >= '0' && c <= '9' && block < 100000000 ? block * 10 + (c - '0') : block;
        std::string text;
        if (const int16_t read = DbfReadMemo(dbf, block, text); read != 0) return read;
        if (DbfOemConversion) ConvertToAnsiL(text);
        if (!text.empty()) {
          const int16_t err = SetMemoStr(t, static_cast<uint16_t>(i + 1), rel.RecordBuffer, text);
          if (err != 0) return err;
        }
        break;
      }
      default:
        break;
    }
  }
  return 0;
}

// The dBase file for a source name: ".DBF", or ".dbf" when only that exists.
std::string DbfSourceName(const std::string& source) {
  const std::string upper = WithExt(source, ".DBF");
  if (Existiert(upper)) return upper;
  const std::string lower = WithExt(source, ".dbf");
  return Existiert(lower) ? lower : upper;
}

}  // namespace

int16_t Dbf2Dat(const std::string& source, const std::string& dest, TDbfProgress progress,
                bool oem) {
  DbfOemConversion = oem;
  const std::string src = DbfSourceName(source);
  std::string dst;
  FExpand(WithExt(dest, DatExt), dst);
  // A change of the name cut off past its marker is finished first.
  if (const int16_t pending = FinishPendingChanges(dst); pending != 0) return pending;
  if (Existiert(dst)) {
    SetLastError(kErrTableExists, dst);
    return -1;
  }
  TDBaseFile dbf;
  const int16_t open = DbfOpenTable(src, dbf);
  if (open != 0) {
    if (open != kDbfChangePending)
      SetLastError(open == kDbfUnknownVersion ? kErrUnknownDbf : kErrOpenTable, src);
    return 1;
  }
  struct DbfCloser {
    TDBaseFile& d;
    ~DbfCloser() { DbfCloseTable(d); }
  } dbfCloser{dbf};

  std::vector<TColumnDefinition> cols;
  if (!FieldsToColumns(dbf, cols)) {
    SetLastError(kErrOpenTable, src);
    return 1;
  }
  // The table is made whole in its staging directory and appears under its
  // name in one committed step: a conversion killed or stopped before
  // leaves nothing under the name, and the next one removes its staging.
  TableChange change(dst);
  if (change.Begin() != 0 || !MakeStaging(dst)) return kErrWrite;
  ScopedExit dropStaging([&] { RemoveStaging(dst); });
  const std::string staged = StagingDir(dst) + dst.substr(dst.rfind('/') + 1);
  {
    TVdbRelation d;
    d.Level = 3;
    d.Columns = cols;
    d.ColumnCount = static_cast<uint16_t>(cols.size());
    d.RecordSize = static_cast<uint16_t>(RecordLayoutSize(cols));
    d.LastAutoInc = 1;
    IO_Error = 0;
    LastErrorCode = 0;
    CreateNewTable(d, staged, "", 0, 0, rfmNone);
    if (IO_Error != 0 || LastErrorCode != 0) {
      SetLastError(kErrWrite, dst);
      return kErrWrite;
    }
  }
  const FNr t = FreeTableNo();
  if (t == 0) {
    SetLastError(kErrTooManyTables, dst);
    return kErrTooManyTables;
  }
  const int16_t opened = OpenAsTable(t, staged, 0xFFFF);
  if (opened != 0) return opened;
  NewDat(t);
  const int32_t total = dbf.RecordCount;
  int16_t result = 0;
  bool canceled = false;
  {
    // The table being built is the call's like any table it changes: the
    // progress routine neither tears it down nor changes its records.
    const BulkCall build(t, TBulkUnit::kNone);
    for (int32_t n = 1; n <= total; ++n) {
      if (Canceled(progress, n, total)) {
        canceled = true;
        break;
      }
      if (const int16_t read = DbfReadRecord(dbf, n); read != 0) {
        SetLastError(kErrRead, src);
        result = read;
        break;
      }
      const int16_t conv = RecordFromDbf(t, dbf);
      if (conv != 0 || AppendRec(t, false, -1) != 0) {
        // A value refused names its column (recorded).
        if (conv != static_cast<int16_t>(kErrRangeOverflow)) SetLastError(kErrWrite, dst);
        result = conv != 0 ? conv : kErrWrite;
        break;
      }
    }
    if (result == 0 && !canceled) CallProgress(progress, total, total);
  }
  if (canceled) {
    CloseTable(t);
    SetLastError(kErrCanceled, "");
    return kErrCanceled;
  }
  FlushFile(t, true);
  const int16_t flush = IO_Error;
  CloseTable(t);
  if (result == 0 && flush == 0) {
    if (change.CommitCreation() != 0) return kErrWrite;
    dropStaging.Dismiss();
    // Committed: a step that fails now is finished by the next opening.
    if (change.Complete() == EEXIST) return kErrTableExists;
  }
  return result != 0 ? result : flush;
}

}  // namespace vdb
