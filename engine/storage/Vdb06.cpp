#include "engine/storage/Vdb06.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "engine/storage/DatHeader.h"
#include "engine/storage/LinkFile.h"
#include "engine/storage/LowFiles.h"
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

void CreateRelTable(const std::string& path, const std::string& first, const std::string& label,
                    int16_t level, const std::string& dir) {
  GFName = path;
  if (Existiert(path)) {
    IO_Error = kIoFileExists;
    return;
  }
  TVdbRelation r;
  r.Level = level;
  r.RecordSize = 8;
  r.ColumnCount = 2;
  std::string second = label == "@" ? first : (label.find('/') == std::string::npos && !label.empty()
                                                   ? dir + label
                                                   : label);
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
  NeueDatei(r, path, std::string(), 0, 0, rfmAll);
}

}  // namespace

void NeueDatei(TVdbRelation& d, const std::string& name, const std::string& password, int32_t key,
               int8_t fileNo, TRelFieldsMode mode) {
  // 1. The data file and the names.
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

  // 2. Create the data file.
  RewriteLowFile(*d.DataFile, name, kModeReadWrite, kTableFileRights);
  err = IO_Error;

  if (err == 0) {
    // 3. Password and key.
    d.Password = password.substr(0, kPasswordMax);
    d.CipherKey = key;
    // 4. The columns.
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
    // 5. The automatic indexes.
    NormIndFiles(d);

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
      CloseLowFile(*d.DataFile);
      delete d.DataFile;
      d.DataFile = nullptr;
      for (IndexDescriptor*& x : d.Indexes) {
        delete x;
        x = nullptr;
      }
      throw;
    }
    for (size_t pos = 0; pos < bytes.size() && err == 0; pos += kWritePiece) {
      const size_t len = std::min(kWritePiece, bytes.size() - pos);
      WriteNBytes(*d.DataFile, static_cast<int64_t>(pos), static_cast<uint16_t>(len),
                  bytes.data() + pos, 0);
      err = IO_Error;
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
        Erzeuge_Index(1, static_cast<uint8_t>(i));
        if (TreeError != 0 || x->Tree == nullptr) SetLastError(4, x->FileName);
        else Schliesse_Index(1, static_cast<uint8_t>(i), true);
      }
      EntladeIndex(1, true);
      GFName = gfName;
      // 8. Memo and blob files.
      if (d.HasMemo) {
        NewMemoFile(1);
        if (MemoError != 0) err = MemoError;
      }
      if (d.HasBlob && err == 0) {
        NewBlobFile(1);
        if (BlobError != 0) err = BlobError;
      }
    }
    // 9. Close the data file.
    CloseLowFile(*d.DataFile);
    if (err == 0) err = IO_Error;
  }

  // 10. The relation tables.
  if (err == 0 && mode != rfmNone) {
    const std::string first = fileNo > 0 && fileNo <= kMaxTables && DF[fileNo] != nullptr
                                  ? DF[fileNo]->Directory + DF[fileNo]->FileName
                                  : name;
    for (uint16_t c = 1; c <= d.Columns.size() && err == 0; ++c) {
      const TColumnDefinition& cd = d.Columns[c - 1];
      if (cd.DataType != kColRelation) continue;
      const std::string relName = d.CalcRelTableName(LabString(cd.Name));
      if (fileNo > 0 && HasRelTable(static_cast<FNr>(fileNo), relName)) continue;
      IO_Error = 0;
      CreateRelTable(dir + relName, first, RelFieldLabel(c), d.Level, dir);
      err = IO_Error;
    }
  }

  // 11. Free the data file; report.
  delete d.DataFile;
  d.DataFile = nullptr;
  if (err != 0) {
    IO_Error = err;
    SetLastError(static_cast<uint16_t>(err), GFName);
  }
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

void CloseFiles(TableSet tables) {
  bool closing = false;
  for (FNr t = 1; t <= FilesOffen && t <= kMaxTables; ++t)
    if (DF[t] != nullptr && InSet(tables, static_cast<int8_t>(t))) closing = true;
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
