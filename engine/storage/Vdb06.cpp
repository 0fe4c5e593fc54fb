#include "engine/storage/Vdb06.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "engine/storage/BulkCall.h"
#include "engine/storage/DatHeader.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/TableSwap.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

constexpr size_t kMaxRelFields = 10;
std::vector<std::pair<uint16_t, std::string>> relFields;

// Header bytes go out in pieces the file layer takes in one call.
constexpr size_t kWritePiece = 32768;

// Puts d into table slot 1 for the index, memo and blob units, which work by
// table number, and puts the previous occupant back when it ends.
class SlotOne {
 public:
  explicit SlotOne(TVdbRelation& d) : saved_(DF[1]) { DF[1] = &d; }
  ~SlotOne() { DF[1] = saved_; }
  SlotOne(const SlotOne&) = delete;
  SlotOne& operator=(const SlotOne&) = delete;

 private:
  TVdbRelation* saved_;
};

// Engine error for a structure the table cannot have.
constexpr int16_t kErrInvalidStructure = 117;

// One creation of a table with everything it brings along (its relation
// tables included). exclusive: no file of the table may exist beforehand,
// and the data file is created with O_EXCL | O_NOFOLLOW. made: the files
// created or begun so far, for removing them when the creation fails.
struct TCreateRun {
  bool exclusive = false;
  std::vector<std::string> made;
};

// Writes every file of the table d at name. Result: 0, or the error, which
// is also made the last error with the name at fault; the public entries
// store it where their callers read a creation's outcome.
int16_t WriteTable(TVdbRelation& d, const std::string& name, const std::string& password,
                   int32_t key, int8_t fileNo, TRelFieldsMode mode, TCreateRun& run);

// A table name the automatic label takes ("=" is not allowed in it).
bool LabelableName(const std::string& table) { return table.find('=') == std::string::npos; }

// The table a relation table pairs first with: first itself for "@", a
// plain name in dir, else label as given.
std::string RelatedTableName(const std::string& first, const std::string& label,
                             const std::string& dir) {
  if (label == "@") return first;
  return label.find('/') == std::string::npos && !label.empty() ? dir + label : label;
}

// The name of a relation table's link column: the automatic label of the
// table, cut at its first character that is no name character, "(", the
// table's file name without directory and extension, "): ", at most 40.
std::string RelColumnName(const std::string& table) {
  uint16_t err = 0;
  std::string label = AutoLabel(false, table, err);
  size_t k = 0;
  while (k < label.size() && Letter(label[k])) ++k;
  label.resize(k);
  std::string dir, base, ext;
  FSplit(table, dir, base, ext);
  std::string name = label + "(" + base + "): ";
  if (name.size() > kColumnNameMax) name.resize(kColumnNameMax);
  return name;
}

// The relation table at path, pairing the records of first with those of
// the table label names ("@": first itself).
int16_t CreateRelTable(const std::string& path, const std::string& first,
                       const std::string& label, int16_t level, const std::string& dir,
                       TCreateRun& run) {
  GFName = path;
  if (Existiert(path) || (run.exclusive && NameTaken(path))) return kIoFileExists;
  TVdbRelation r;
  r.Level = level;
  r.RecordSize = 8;
  r.ColumnCount = 2;
  const std::string second = RelatedTableName(first, label, dir);
  for (uint8_t c = 1; c <= 2; ++c) {
    TColumnDefinition cd;
    cd.FormX = 1;
    cd.FormLine = c;
    cd.DataType = kColLink;
    cd.ColumnFlags = 0;
    cd.Size = 3;
    cd.Width = 1;
    cd.Name = RelColumnName(c == 1 ? first : second);
    r.Columns.push_back(cd);
  }
  return WriteTable(r, path, std::string(), 0, 0, rfmAll, run);
}

// Deletes the index descriptors d holds.
void FreeIndexDescriptors(TVdbRelation& d) {
  for (IndexDescriptor*& x : d.Indexes) {
    delete x;
    x = nullptr;
  }
}

// The table the relation tables of a new table pair with the related
// tables: the open table fileNo, or the new table at name.
std::string FirstRelatedTable(const std::string& name, int8_t fileNo) {
  const TVdbRelation* d = fileNo > 0 ? OpenTable(static_cast<FNr>(fileNo)) : nullptr;
  return d != nullptr ? d->Directory + d->FileName : name;
}

// Checks what the files of d would be before any is made: names the
// automatic label cannot take give 117 (the structure is invalid); with
// run.exclusive, a name of one of the table's own files that is taken by
// anything (a file, a directory, a symbolic link, even a dangling one)
// gives 72. GFName := the name at fault. 0: nothing stands in the way.
int16_t CheckNewTableFiles(TVdbRelation& d, const std::string& name, const std::string& dir,
                           int8_t fileNo, TRelFieldsMode mode, const TCreateRun& run) {
  std::vector<std::string> names;
  names.push_back(name);
  {
    SlotOne slot(d);
    for (unsigned i = d.HasAutoInc ? 0 : 1; i <= d.LastIndex && i < kMaxIndexes; ++i) {
      if (d.Indexes[i] == nullptr) continue;
      std::string path;
      uint8_t indexMode = 0;
      GetIndPath(1, static_cast<uint8_t>(i), path, indexMode);
      if (!path.empty()) names.push_back(path);
    }
    if (d.HasMemo) names.push_back(MemoFileName(1));
    if (d.HasBlob) names.push_back(BlobFileName(1));
  }
  if (mode != rfmNone) {
    const std::string first = FirstRelatedTable(name, fileNo);
    // A related table named without a directory lies beside the first
    // table; a restructure writes the new table elsewhere (its staging
    // directory), so D's directory would not find it.
    std::string firstDir, firstBase, firstExt;
    FSplit(first, firstDir, firstBase, firstExt);
    for (uint16_t c = 1; c <= d.Columns.size(); ++c) {
      const TColumnDefinition& cd = d.Columns[c - 1];
      if (cd.DataType != kColRelation || cd.Width != 0) continue;
      const std::string relName = d.CalcRelTableName(LabString(cd.Name));
      if (fileNo > 0 && HasRelTable(static_cast<FNr>(fileNo), relName)) continue;
      const std::string second = RelatedTableName(first, RelFieldLabel(c), firstDir);
      if (!LabelableName(first) || !LabelableName(second)) {
        GFName = LabelableName(first) ? second : first;
        return kErrInvalidStructure;
      }
      names.push_back(dir + relName);
    }
  }
  if (run.exclusive) {
    for (const std::string& n : names) {
      if (NameTaken(n)) {
        GFName = n;
        return kIoFileExists;
      }
    }
  }
  return 0;
}

int16_t WriteTable(TVdbRelation& d, const std::string& name, const std::string& password,
                   int32_t key, int8_t fileNo, TRelFieldsMode mode, TCreateRun& run) {
  // A rename to this name or a deletion of it, cut off past its marker,
  // is finished first: finished later, it would move its files over the
  // new table's or delete them.
  {
    std::string full;
    FExpand(name, full);
    if (const int16_t e = FinishPendingChanges(full); e != 0) return e;
  }
  // 1. The names.
  d.DataFile = new LowFile;
  std::string dir, base, ext;
  FSplit(name, dir, base, ext);
  d.Directory = dir;
  d.FileName = base + ext;
  d.FileMode = kModeReadWrite;
  d.HeaderSize = 0;
  d.Shared = false;
  d.RecordCount = 0;
  const std::string gfName = name;
  GFName = name;
  // Index descriptors the caller's descriptor may carry are not ours to
  // touch; the automatic ones are made afresh below.
  d.Indexes.fill(nullptr);
  d.LastIndex = 0;
  int16_t err = 0;

  {
    // 2. Password and key.
    d.Password = password.substr(0, kPasswordMax);
    d.CipherKey = key;
    // 3. The columns.
    for (uint16_t c = 1; c <= d.Columns.size(); ++c) {
      TColumnDefinition& cd = d.Columns[c - 1];
      switch (cd.DataType) {
        case kColAutoInc:
          if (cd.Width != 0) {
            d.HasAutoInc = true;
            d.AutoIncColumn = c;
          }
          break;
        case kColLink:
          if (cd.Width != 0) cd.Width &= 0x0F;
          break;
        case kColRelation:
          if (cd.Width == 0) {
            cd.Size = 0;
            if (mode == rfmNone) cd.DataType = kColChar;
          }
          break;
        case kColMemo:
          // A memo column needs its file, or the table would not open.
          if (!cd.Name.empty()) d.HasMemo = true;
          if (cd.Size == 3) {
            d.LongMemoLinks = true;
            d.MemoLinkSize = 4;
          }
          break;
        case kColBlob:
          if (cd.Size <= 10) d.HasBlob = true;
          break;
        default:
          break;
      }
    }
    d.ColumnCount = static_cast<uint16_t>(d.Columns.size());
    // 4. The automatic indexes.
    NormIndFiles(d);

    // 5. Nothing in the way; then the data file.
    err = CheckNewTableFiles(d, name, dir, fileNo, mode, run);
    if (err == 0) {
      err = (run.exclusive ? CreateExclusive : CreateTruncated)(*d.DataFile, name, kModeReadWrite,
                                                                 kTableFileRights)
                .Code();
      if (err == 0) run.made.push_back(name);
    }
  }
  if (err != 0) {
    FreeIndexDescriptors(d);
  } else {

    // 6. The header.
    TDatHeader h;
    h.Level = d.Level;
    h.LangDriver = d.LangDriver;
    h.RecordCount = 0;
    h.RecordSize = d.RecordSize;
    h.IndexNames.assign(DatIndexBlockSize(d.Level), 0);
    h.Columns = d.Columns;
    h.Password = d.Password;
    h.Enums = d.EnumList;
    h.Formulas = d.FormulaList;
    h.Ranges = d.RangeList;
    h.AutoIncIndication = d.AutoIncIndication;
    h.AutoIncCounter = d.LastAutoInc;
    std::vector<uint8_t> bytes;
    try {
      bytes = WriteDatHeader(h);
    } catch (...) {
      // An inconsistent descriptor: nothing of the table is written.
      (void)CloseFile(*d.DataFile);
      delete d.DataFile;
      d.DataFile = nullptr;
      FreeIndexDescriptors(d);
      throw;
    }
    for (size_t pos = 0; pos < bytes.size() && err == 0; pos += kWritePiece) {
      const size_t len = std::min(kWritePiece, bytes.size() - pos);
      err = WriteAt(*d.DataFile, static_cast<int64_t>(pos), static_cast<uint16_t>(len),
                    bytes.data() + pos, 0)
                .Code();
    }
    d.HeaderSize = static_cast<uint32_t>(bytes.size());

    SlotOne slot(d);
    if (err == 0) {
      WriteIndNames(1);
      err = IndexError;
    }
    if (err != 0) {
      // The header could not be written: the index descriptors made above
      // go with the failed table.
      EntladeIndex(1, true);
    } else {
      // 7. The index files.
      for (unsigned i = d.HasAutoInc ? 0 : 1; i <= d.LastIndex && i < kMaxIndexes; ++i) {
        IndexDescriptor* x = d.Indexes[i];
        if (x == nullptr) continue;
        uint16_t size = 0;
        CalcIndSize(x->Def(), size);
        x->SetKeySize(size);
        x->Unique = i == 1 && d.IdIndexUnique;
        // The name counts as made before the creation: a creation that
        // fails half way leaves a file that goes with the table.
        std::string path;
        uint8_t indexMode = 0;
        GetIndPath(1, static_cast<uint8_t>(i), path, indexMode);
        run.made.push_back(path);
        Erzeuge_Index(1, static_cast<uint8_t>(i));
        if (TreeError != 0 || x->Tree == nullptr) {
          SetLastError(4, x->FileName);
          if (run.exclusive) err = kIoWriteError;
        } else {
          Schliesse_Index(1, static_cast<uint8_t>(i), true);
        }
      }
      EntladeIndex(1, true);
      GFName = gfName;
      // 8. Memo and blob files.
      if (d.HasMemo && err == 0) {
        run.made.push_back(MemoFileName(1));
        NewMemoFile(1);
        if (MemoError != 0) err = MemoError;
      }
      if (d.HasBlob && err == 0) {
        run.made.push_back(BlobFileName(1));
        NewBlobFile(1);
        if (BlobError != 0) err = BlobError;
      }
    }
    // 9. Close the data file.
    const IoStatus closed = CloseFile(*d.DataFile);
    if (err == 0) err = closed.Code();
  }

  // 10. The relation tables.
  if (err == 0 && mode != rfmNone) {
    const std::string first = FirstRelatedTable(name, fileNo);
    // A related table named without a directory lies beside the first
    // table; a restructure writes the new table elsewhere (its staging
    // directory), so D's directory would not find it.
    std::string firstDir, firstBase, firstExt;
    FSplit(first, firstDir, firstBase, firstExt);
    for (uint16_t c = 1; c <= d.Columns.size() && err == 0; ++c) {
      const TColumnDefinition& cd = d.Columns[c - 1];
      if (cd.DataType != kColRelation) continue;
      const std::string relName = d.CalcRelTableName(LabString(cd.Name));
      if (fileNo > 0 && HasRelTable(static_cast<FNr>(fileNo), relName)) continue;
      err = CreateRelTable(dir + relName, first, RelFieldLabel(c), d.Level, firstDir, run);
    }
  }

  // 11. Free the data file; report.
  delete d.DataFile;
  d.DataFile = nullptr;
  if (err != 0) SetLastError(static_cast<uint16_t>(err), GFName);
  return err;
}

}  // namespace

void NeueDatei(TVdbRelation& d, const std::string& name, const std::string& password, int32_t key,
               int8_t fileNo, TRelFieldsMode mode) {
  TCreateRun run;
  IO_Error = WriteTable(d, name, password, key, fileNo, mode, run);
}

void CreateNewTable(TVdbRelation& d, const std::string& name, const std::string& password,
                    int32_t key, int8_t fileNo, TRelFieldsMode mode) {
  TCreateRun run;
  run.exclusive = true;
  const int16_t err = WriteTable(d, name, password, key, fileNo, mode, run);
  IO_Error = err;
  if (err == 0) return;
  // Everything this run made goes again, newest first; the error stays the
  // creation's.
  for (auto it = run.made.rbegin(); it != run.made.rend(); ++it) DelFile(*it);
}

void ClrRelLabels() { relFields.clear(); }

bool AddNewRelField(uint16_t colNo, const std::string& label) {
  if (relFields.size() >= kMaxRelFields) return false;
  relFields.emplace_back(colNo, label.substr(0, kShortStringMax));
  return true;
}

bool HasRelFields() { return !relFields.empty(); }

std::string RelFieldLabel(uint16_t colNo) {
  for (const auto& [c, label] : relFields)
    if (c == colNo) return label;
  return std::string();
}

int16_t CloseFiles(TableSet tables) {
  bool closing = false;
  for (FNr t = 1; t <= FilesOffen && t <= kMaxTables; ++t) {
    if (DF[t] == nullptr || !InSet(tables, static_cast<int8_t>(t))) continue;
    if (HostHoldsTable(t)) return kErrBulkCallRuns;
    closing = true;
  }
  // Link and relation columns hold the numbers of the tables they resolve
  // to; the resolution is undone before tables close and made again for the
  // tables left, so that no column keeps the number of a closed table, which
  // the next table opened may take.
  if (closing) UncheckFiles(1);
  for (FNr t = 1; t <= FilesOffen && t <= kMaxTables; ++t) {
    if (DF[t] == nullptr || !InSet(tables, static_cast<int8_t>(t))) continue;
    SchliesseDatei(t);
    Exclude(LegalFiles, static_cast<int8_t>(t));
  }
  FNr top = kMaxTables;
  while (top > 0 && DF[top] == nullptr) --top;
  FilesOffen = top;
  // Virtual tables close with their base table and leave the set as well.
  for (FNr t = 1; t <= kMaxTables; ++t)
    if (DF[t] == nullptr) Exclude(LegalFiles, static_cast<int8_t>(t));
  TestRelRec();
  if (FilesOffen == 0) {
    FileNo = 0;
    LegalFiles = 0;
    ClearStatLinks();
  } else {
    // Static links that name a closed table go before the graph is rebuilt.
    TestLinks();
    if (closing) CheckFiles(1);
    // A primary table that closed is replaced by the highest open one.
    if (FileNo > FilesOffen || (FileNo != 0 && DF[FileNo] == nullptr)) ChangeFile(FilesOffen);
  }
  return 0;
}

bool TestFiles(TableSet tables) { return (tables & ~LegalFiles) == 0; }

std::string AutoLabel(bool checkIndex, const std::string& tableName, uint16_t& error) {
  if (tableName.find('=') != std::string::npos)
    throw EAssertionFailed("Unexpected filename in function AutoLabel");
  std::string s = tableName;
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  std::string dir, base, ext;
  FSplit(s, dir, base, ext);
  error = Existiert(dir + base + DatExt) ? 0 : 1;
  if (error == 0 && (!checkIndex || Existiert(dir + base + InrExt))) {
    std::string label = "R-" + base;
    if (label.size() > kColumnNameMax) label.resize(kColumnNameMax);
    return label;
  }
  return std::string();
}

std::unique_ptr<TVdbRelation> NewTableLike(const TVdbRelation& source, int16_t level) {
  std::unique_ptr<TVdbRelation> copy = TVdbRelation::CreateCopy(source, level);
  TVdbRelation& d = *copy;
  // The copy must share nothing with the open source.
  d.DataFile = nullptr;
  d.MemoFile = nullptr;
  d.BlobFile = nullptr;
  d.RecordBuffer = nullptr;
  d.CacheBuffer = nullptr;
  d.CacheReady = false;
  d.ControlFile = nullptr;
  d.MoveLog = nullptr;
  d.Shared = false;
  d.Indexes.fill(nullptr);
  d.LastIndex = 0;
  d.Marks.Clear();
  d.Journaling = false;
  d.ReadLocks = 0;
  d.WriteLocks = 0;
  d.EditDepth = 0;
  d.MemoDepth = 0;
  d.AutoDepth = 0;
  d.RangeLow.reset();
  d.RangeHigh.reset();
  d.Password.clear();
  d.CipherKey = 0;
  d.RecordCount = 0;
  d.CurrentRecord = 0;
  d.Owner = 0;
  d.AccessMode = NummerZgr;
  if (d.HasAutoInc) d.LastAutoInc = 1;
  return copy;
}

void StartVdb06() {
  FileNo = 0;
  ClrRelLabels();
}

}  // namespace vdb
