// The engine API's whole-table file routines: restructuring an open table
// to a new column list, renaming, copying the structure of and deleting a
// table with all its files, and removing a table's control files.
//
// Restructuring builds the new table completely in the table's staging
// directory (TableSwap.h) under the final file names, then swaps the staged
// files in as one committed step: a crash at any moment leaves either the
// old table or the new one whole.
#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/api/VdbEngEntrance.h"
#include "engine/api/VdbEngInternal.h"
#include "engine/language/MakeIV.h"
#include "engine/language/Vdb02.h"
#include "engine/query/VdbCursor.h"
#include "engine/query/VdbDetachedCursor.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/DeklaratSettings.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/TableSwap.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/Vdb01Fields.h"
#include "engine/storage/Vdb01State.h"
#include "engine/storage/Vdb06.h"
#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

// Engine errors recorded here.
constexpr uint16_t kErrCannotOpen = 1;        // "Cannot open table"
constexpr uint16_t kErrIllegalOperation = 34;  // "Illegal operation"
constexpr uint16_t kErrWrongKey = 38;          // "Wrong key"
constexpr uint16_t kErrTooManyTables = 94;
constexpr uint16_t kErrTableInUse = 103;
constexpr uint16_t kErrFileInUse = 130;  // "The file is in use by another user"
constexpr uint16_t kErrOdbc = 120;
constexpr uint16_t kErrFileExists = 22;

// Open-mode rights a restructuring needs: append, edit, index.
constexpr uint16_t kRestructureRights = 0x0001 | 0x0002 | 0x0008;

// The plain password of an open table (it is stored scrambled, and the
// scrambling is its own inverse).
std::string PlainPassword(const TVdbRelation& rel) {
  std::string pw = rel.Password;
  ScramblePassWord(pw);
  return pw;
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The description of an index of table `from` with every column named as
// in table `to` along map (old record column -> new record column); empty
// when a part names a column the map leaves out. A computed key keeps its
// text and is compiled again against the new table.
std::string TranslatedIndexDescription(FNr from, uint8_t indexNo, FNr to, const TFieldMap& map) {
  const uint8_t* def = TableAt(from).Indexes[indexNo]->Def();
  if (PartColumn(def, 1) == kPartComputed) return "(" + ComputedKeyText(def) + ")";
  std::string text;
  for (int i = 1; i <= kKeyParts; ++i) {
    const int16_t col = PartColumn(def, i);
    if (col == 0) break;
    const uint16_t c = static_cast<uint16_t>(col) & 0x3FFF;
    auto it = std::find_if(map.begin(), map.end(), [c](const TFieldPair& p) { return p.Src == c; });
    if (it == map.end()) return std::string();
    if (!text.empty()) text += ", ";
    if ((static_cast<uint16_t>(col) & kPartDescending) != 0) text += "-";
    text += LabelString(to, it->Dst, false);
    if (PartType(def, i) == kColString)
      text += ":" + std::to_string(std::max<int>(PartLength(def, i) - 1, 0));
  }
  return text;
}

// The files of an open table in its directory: data, index-name file,
// every index, memo and blob; plain names.
std::vector<std::string> TableFiles(FNr t) {
  TVdbRelation& rel = TableAt(t);
  std::vector<std::string> paths = {rel.Directory + rel.FileName};
  std::string cin;
  MakeFileName(rel.Directory, rel.FileName, CinExt, cin);
  paths.push_back(cin);
  for (unsigned i = 0; i <= rel.LastIndex && i < kMaxIndexes; ++i) {
    if (rel.Indexes[i] == nullptr) continue;
    std::string path;
    uint8_t mode = 0;
    GetIndPath(t, static_cast<uint8_t>(i), path, mode);
    if (!path.empty()) paths.push_back(path);
  }
  if (rel.HasMemo) paths.push_back(MemoFileName(t));
  if (rel.HasBlob) paths.push_back(BlobFileName(t));
  std::vector<std::string> names;
  for (const std::string& p : paths)
    if (DirOf(p) == rel.Directory) names.push_back(FileNameOf(p));
  return names;
}

// A relation column of the old table kept in the new one: its relation
// table under the old and the new column label.
struct TKeptRelation {
  uint16_t OldColumn = 0;
  std::string OldName;
  std::string NewName;
};

// Why the handles of a restructured table are refused from then on.
std::string RestructuredReason(const TVdbRelation& rel) {
  return "Table \"" + rel.FileName + "\" was restructured: create its table handles again";
}

// Closes the table file `path` when this process has it open: its files
// are about to be renamed or deleted, which an open table would keep from
// happening (or survive as a table without files). Its handles are
// detached first, with `reason`.
void CloseIfOpen(const std::string& path, const std::string& reason) {
  const uint8_t n = FileNumber(FileNameOf(path));
  if (const TVdbRelation* d = OpenTable(n); d != nullptr && d->Directory == DirOf(path)) {
    DetachCursorsOf(n, VDB_INVALID_TABLE_HANDLE, reason);
    VdbRltnClose(static_cast<int8_t>(n));
  }
}

// Opens `path` into slot t again (after a restructuring or its failure).
bool Reopen(FNr t, uint16_t mode, const std::string& path, const std::string& password,
            int32_t key) {
  if (OeffneDatei(static_cast<int8_t>(t), mode, path, password.substr(0, kPasswordScrambleLen), key,
                  true) != 0)
    return false;
  CountOpenedTable(t);
  CheckFiles(1);
  return true;
}

int16_t DeleteTable(const std::string& name, const std::string& password, int32_t key,
                    uint8_t mode, const std::vector<uint16_t>& keep) {
  int16_t err = 0;
  if (LoescheDatei(name.substr(0, kShortStringMax), password.substr(0, kPasswordScrambleLen), key,
                   mode, keep, err))
    return VDB_OK;
  if (err == kErrBulkCallRuns) return VDB_RECORD_LOCKED;
  return err == kErrWrongKey ? VDB_INVALID_PASSWORD : VDB_COULD_NOT_DELETE_RELATION;
}

}  // namespace

// ---------------------------------------------------------------------------
// Restructuring.

namespace calls {

int16_t VdbRltnRestructure(int8_t rltn, const char* langDriver, const char* password, int32_t key,
                           uint16_t tableLevel, uint16_t fieldCount, TFieldSpecCallback callback,
                           void* userData, TVdbProgress progress) {
  if (!ValidRltnHdl(rltn)) {
    SetLastError(kErrCannotOpen, "");
    return VDB_INVALID_RELATION_HANDLE;
  }
  const FNr t = static_cast<FNr>(rltn);
  if (HostHoldsTable(t)) return VDB_RECORD_LOCKED;
  // The field callback and the progress routine leave the table in place.
  const TableUse use(t);
  TVdbRelation& old = TableAt(t);
  if ((old.OpenMode & kRestructureRights) != kRestructureRights) {
    SetLastError(kErrIllegalOperation, old.FileName);
    return VDB_RESTRUCTURING_FAILED;
  }
  if (FilesOffen + 2 > kMaxTables) {
    SetLastError(kErrTooManyTables, "");
    return VDB_RESTRUCTURING_FAILED;
  }
  SoleUse lock(t);
  if (!lock.Take()) return VDB_RESTRUCTURING_FAILED;
  // The change lock, from the staging directory's removal to the swap.
  TableChange change(old.Directory + old.FileName);
  if (change.Begin() != 0) return VDB_RESTRUCTURING_FAILED;
  // Appends a cursor keeps pending are records of the table: they are
  // copied with it, not held in a layout it gives up.
  if (!FlushPendingAppendsOf(t)) return VDB_RESTRUCTURING_FAILED;
  const TableSet before = GetCurrentRltnSet();
  const std::string oldPath = old.Directory + old.FileName;
  const uint16_t oldMode = old.OpenMode;
  const std::string newPassword = ApiText(password);

  const std::string staging = StagingDir(oldPath);
  if (!MakeStaging(oldPath)) return VDB_RESTRUCTURING_FAILED;
  const std::string newPath = staging + old.FileName;
  // A read or write that fails while the new table is built fails the
  // restructuring, whatever the step that met it made of it (an index of
  // the old table that could not be opened would otherwise be left out).
  const FailedIoWatch io;
  int16_t r = VdbRltnCreate(newPath.c_str(), langDriver, password, key, tableLevel, fieldCount,
                            callback, userData, rltn);
  if (r != 0) {
    RemoveStaging(oldPath);
    return r == VDB_INVALID_INDEX_DEFINITION ? r : VDB_RESTRUCTURING_FAILED;
  }
  TableSwapStep(100);
  if (CalcRelationCount() == 1) TheLanguageDriver = "*";

  int16_t nh = 0;
  {
    ScopedValue<bool> noRelationTables(DoOpenRelFiles, false);
    nh = VdbRltnOpen(newPath.c_str(), password, key, oldMode);
  }
  // Leaves the old table as it was: the staged table closed and removed.
  auto leave = [&] {
    if (nh > 0 && ValidRltnHdl(nh)) VdbRltnClose(static_cast<int8_t>(nh));
    CloseFiles(GetCurrentRltnSet() & ~before);
    RemoveStaging(oldPath);
  };
  auto abandon = [&](int16_t result) {
    leave();
    return result;
  };
  // So does an exception (the field callback's, the progress routine's)
  // before the staged table is complete.
  const int uncaught = std::uncaught_exceptions();
  ScopedExit abandonOnException([&] {
    if (std::uncaught_exceptions() > uncaught) leave();
  });
  if (nh <= 0) return abandon(VDB_RESTRUCTURING_FAILED);
  const FNr n = static_cast<FNr>(nh);

  // The column map: new column k receives old visible column FieldNo.
  TFieldMap map;
  std::vector<TKeptRelation> kept;
  const TVdbRelation& fresh = TableAt(n);
  for (uint16_t k = 1; k <= fieldCount && k <= fresh.Columns.size(); ++k) {
    TFieldSpec spec{};
    {
      // The staged table is the call's: the callback changes none of it.
      const BulkCall building(n, TBulkUnit::kNone);
      CallHostCode([&] { callback(k, spec, userData); });
    }
    const int16_t from = static_cast<int16_t>(spec.FieldNo);
    if (from <= 0) continue;
    const uint16_t oc = RRecNr(t, from);
    if (oc == 0 || oc > old.Columns.size()) continue;
    const uint8_t ot = old.Columns[oc - 1].DataType;
    if (!ClassesFit(ot, fresh.Columns[k - 1].DataType)) continue;
    map.push_back({oc, k});
    if (ot == kColRelation && kept.size() < 10)
      kept.push_back({oc, old.CalcRelTableName(LabString(old.Columns[oc - 1].Name)),
                      fresh.CalcRelTableName(LabString(fresh.Columns[k - 1].Name))});
  }

  // The records, then the indexes whose columns all survive.
  int16_t error = 0;
  int32_t copied = 0;
  {
    ScopedValue<FNr> keepCurrent(FileNo);
    // A change of the old table during the copy would stay behind at the
    // swap: the copy counts as a bulk call on it.
    BulkCall run(t, TBulkUnit::kNone);
    copied = TransferRecords(t, n, &map, progress, error, std::string(), false, false);
  }
  if (error != 0 || copied != RelationRecordCount(t)) return abandon(VDB_RESTRUCTURING_FAILED);
  TableSwapStep(101);
  for (unsigned i = old.LastAutoIndex + 1u; i <= old.LastIndex && i < kMaxIndexes; ++i) {
    const IndexDescriptor* d = old.Indexes[i];
    if (d == nullptr || !TestExt(d->FileName, IndExt) ||
        !CheckIndexOpen(t, static_cast<uint8_t>(i), false))
      continue;
    const std::string desc = TranslatedIndexDescription(t, static_cast<uint8_t>(i), n, map);
    if (desc.empty()) continue;  // a column of the key is gone: the index goes too
    const int16_t made = VdbRltnCreateIndex(static_cast<int8_t>(n), d->FileName.c_str(),
                                            desc.c_str(), d->Unique, nullptr);
    if (made < 0) return abandon(VDB_RESTRUCTURING_FAILED);
    if (made == 1) {
      // The changed columns made keys of a unique index equal (a narrowed
      // text): the index would lose its rule. The old table stays.
      SetLastError(30, d->FileName);
      LastErrorMsg += ": " + d->FileName;
      LastError.Text = LastErrorMsg;
      return abandon(VDB_RESTRUCTURING_FAILED);
    }
  }
  TableSwapStep(102);
  if (VdbRltnClose(static_cast<int8_t>(n)) != 0) {
    nh = 0;
    return abandon(VDB_RESTRUCTURING_FAILED);
  }
  nh = 0;
  if (io.Failed()) {
    SetLastError(kIoReadError, old.FileName);
    return abandon(VDB_RESTRUCTURING_FAILED);
  }
  CloseFiles(GetCurrentRltnSet() & ~before);

  // What the staged set does not replace goes with the old table.
  std::vector<std::string> staged, obsolete;
  ListFiles(staging, staged);
  for (const std::string& f : TableFiles(t))
    if (std::find(staged.begin(), staged.end(), f) == staged.end()) obsolete.push_back(f);
  std::vector<std::string> dropped;
  for (uint16_t c = 1; c <= old.Columns.size(); ++c) {
    if (old.Columns[c - 1].DataType != kColRelation) continue;
    if (std::none_of(kept.begin(), kept.end(), [c](const TKeptRelation& k) { return k.OldColumn == c; }))
      dropped.push_back(old.Directory + old.CalcRelTableName(LabString(old.Columns[c - 1].Name)));
  }
  const std::string dir = old.Directory;
  const std::string reason = RestructuredReason(old);

  // The swap is committed while the old table is still open and held
  // alone here: a station that opens it once it is closed finds the
  // marker. One that cannot be committed leaves the old table as it was.
  TableSwapStep(103);
  if (change.CommitSwap(obsolete) != 0) {
    change.End();
    return abandon(VDB_COULD_NOT_DELETE_RELATION);
  }
  abandonOnException.Dismiss();

  // Every cursor of this process on the table (or with columns or compiled
  // conditions of it) holds buffers, column positions, keys and p-code laid
  // out for the old files: it is closed while they are still the table's
  // (its edit lock and its waiter count are the old table's), and its
  // handle refuses every call but its deletion from now on. Reopened on the
  // new layout instead, it would hand its owner records of another size and
  // other columns than the owner sized its buffers and fields for at the
  // handle's creation, and its marks, bounds, filter and open edit would
  // have to be translated by guesswork.
  DetachCursorsOf(t, VDB_INVALID_TABLE_HANDLE, reason);

  // The old table closes with its write lock kept, so that no other station
  // opens the old files between the closing and the swap.
  lock.KeepPastClose();
  UncheckFiles(1);
  SchliesseDatei(t);
  // Committed: a step that fails now is finished by the opening below.
  (void)change.Complete();
  change.End();
  lock.End();

  // Relation tables: those of dropped columns go; a renamed column takes
  // its relation table along.
  for (const std::string& rel : dropped) {
    CloseIfOpen(rel, reason);
    DeleteTable(rel, "", 0, rfmNone, {});
  }
  for (const TKeptRelation& k : kept) {
    std::string a = k.OldName, b = k.NewName;
    ToUpperL(a);
    ToUpperL(b);
    if (a == b) continue;
    CloseIfOpen(dir + k.OldName, reason);
    if (Existiert(dir + k.NewName)) {
      CloseIfOpen(dir + k.NewName, reason);
      DeleteTable(dir + k.NewName, "", 0, rfmAll, {});
    }
    VdbRenameDatFile((dir + k.OldName).c_str(), (dir + k.NewName).c_str(), "", 0);
  }
  if (!Reopen(t, oldMode, oldPath, newPassword, key)) return VDB_INVALID_RELATION_HANDLE;
  OpenRelationTables();
  return VDB_OK;
}

// ---------------------------------------------------------------------------
// Renaming, copying the structure, deleting.

int16_t VdbRenameDatFile(const char* oldName, const char* newName, const char* password,
                         int32_t key) {
  std::string oldPath, newPath;
  FExpand(ApiText(oldName), oldPath);
  std::string newText = ApiText(newName);
  // A new name without a directory stays in the old name's directory.
  if (newText.find('/') == std::string::npos) newText = DirOf(oldPath) + newText;
  FExpand(newText, newPath);
  // Host code is kept from the table (HostHoldsFile): it is not renamed.
  if (HostHoldsFile(oldPath)) return VDB_RECORD_LOCKED;

  // A change of the new name cut off past its marker is finished first:
  // its files are then the new name's.
  if (FinishPendingChanges(newPath) != 0) return VDB_COULD_NOT_DELETE_RELATION;
  const TableSet before = GetCurrentRltnSet();
  int16_t h = 0;
  {
    ScopedValue<bool> noRelationTables(DoOpenRelFiles, false);
    h = VdbRltnOpen(oldPath.c_str(), password, key, 0xFFFF);
  }
  if (h <= 0) {
    // Another process holding the table open excludes the rename.
    if (LastErrorCode == -kErrFileInUse) SetLastError(kErrTableInUse, oldPath);
    return h;
  }
  const FNr t = static_cast<FNr>(h);
  TVdbRelation& rel = TableAt(t);
  // Another station's handle would go on writing under the old names: the
  // table is renamed only while no other station has it open, and other
  // stations stay out until its files carry the new names.
  SoleUse sole(t);
  auto closeAll = [&] {
    sole.End();
    CloseFiles(GetCurrentRltnSet() & ~before);
  };
  if (!sole.Take()) {
    closeAll();
    return VDB_COULD_NOT_DELETE_RELATION;
  }

  // Each file of the table with its name under the new table name.
  auto sideFiles = [&rel, t] {
    std::vector<std::string> paths = {rel.Directory + rel.FileName};
    for (unsigned i = 0; i <= rel.LastAutoIndex && i < kMaxIndexes; ++i) {
      if (rel.Indexes[i] == nullptr) continue;
      std::string path;
      uint8_t mode = 0;
      GetIndPath(t, static_cast<uint8_t>(i), path, mode);
      paths.push_back(path);
    }
    std::string cin;
    MakeFileName(rel.Directory, rel.FileName, CinExt, cin);
    paths.push_back(cin);
    if (rel.HasMemo) paths.push_back(MemoFileName(t));
    if (rel.HasBlob) paths.push_back(BlobFileName(t));
    return paths;
  };
  const std::vector<std::string> from = sideFiles();
  const std::string oldDir = rel.Directory, oldFile = rel.FileName;
  // The descriptor under the old name again, its index-name block too.
  auto nameBack = [&] {
    rel.Directory = oldDir;
    rel.FileName = oldFile;
    NormIndFiles(rel);
  };
  rel.Directory = DirOf(newPath);
  rel.FileName = FileNameOf(newPath);
  NormIndFiles(rel);
  const std::vector<std::string> to = sideFiles();
  std::vector<TFileMove> moves;
  for (size_t i = 0; i < from.size() && i < to.size(); ++i) {
    if (from[i] == to[i] || !Existiert(from[i])) continue;
    if (NameTaken(to[i])) {
      nameBack();
      closeAll();
      SetLastError(kErrFileExists, to[i]);
      return VDB_COULD_NOT_DELETE_RELATION;
    }
    moves.push_back({from[i], to[i]});
  }
  // The data file moves last (sideFiles names it first): a table whose
  // data file shows under the new name has all its files there.
  if (!moves.empty() && moves.front().From == from.front())
    std::rotate(moves.begin(), moves.begin() + 1, moves.end());
  // The index-name block names the automatic index files after the table.
  // Both names' openings name those files after the table they open, so
  // the block may change before the files move.
  WriteIndNames(t);
  if (IndexError != 0) {
    SetLastError(static_cast<uint16_t>(IndexError), oldPath);
    nameBack();
    closeAll();
    return VDB_COULD_NOT_DELETE_RELATION;
  }
  if (moves.empty()) {
    closeAll();
    return VDB_OK;
  }
  // The rename is committed while the table is still open and held alone
  // here: a station that opens either name once it is closed finds the
  // markers, and waits while this process moves the files.
  TableSwapStep(110);
  TableChange change(oldPath);
  if (change.Begin() != 0 || change.CommitRename(moves) != 0) {
    change.End();
    nameBack();
    WriteIndNames(t);
    closeAll();
    return VDB_COULD_NOT_DELETE_RELATION;
  }
  sole.KeepPastClose();
  CloseFiles(GetCurrentRltnSet() & ~before);
  if (change.CompleteRename() != 0) {
    // Every file is under its old name again: so is the block. The
    // failure is reported, never success.
    const std::string why = LastErrorMsg;
    const int16_t code = LastErrorCode;
    change.End();
    sole.End();
    ScopedValue<bool> noRelationTables(DoOpenRelFiles, false);
    const int16_t back = VdbRltnOpen(oldPath.c_str(), password, key, 0xFFFF);
    if (back > 0) {
      WriteIndNames(static_cast<FNr>(back));
      CloseFiles(GetCurrentRltnSet() & ~before);
    }
    LastErrorCode = code;
    LastErrorMsg = why;
    return VDB_COULD_NOT_DELETE_RELATION;
  }
  change.End();
  sole.End();
  return VDB_OK;
}

int16_t VdbCopyStructure(const char* source, const char* dest, const char* password, int32_t key) {
  std::string src, dst;
  FExpand(ApiText(source), src);
  FExpand(ApiText(dest), dst);
  const TableSet before = GetCurrentRltnSet();
  FNr s = FileNumber(src);
  if (s == 0) {
    if (CalcRelationCount() >= kMaxTables) return VDB_INVALID_RELATION_HANDLE;
    ScopedValue<bool> noRelationTables(DoOpenRelFiles, false);
    const int16_t h = VdbRltnOpen(src.c_str(), ApiText(password, 40).substr(0, 10).c_str(), key, 0);
    if (h <= 0) return VDB_CANNOT_OPEN_TABLE;
    s = static_cast<FNr>(h);
  }
  const TVdbRelation& S = TableAt(s);
  // The new table is made whole in its staging directory and appears under
  // its name in one committed step; a change of that name cut off past its
  // marker is finished first, a copy killed before its commit is removed by
  // the next one.
  auto failed = [&] {
    CloseFiles(GetCurrentRltnSet() & ~before);
    return LastErrorCode < 0 ? LastErrorCode : static_cast<int16_t>(-kIoWriteError);
  };
  if (FinishPendingChanges(dst) != 0) return failed();
  TableChange change(dst);
  if (change.Begin() != 0 || !MakeStaging(dst)) return failed();
  const std::string staged = StagingDir(dst) + FileNameOf(dst);
  TVdbRelation d;
  d.Level = S.Level;
  d.LangDriver = S.LangDriver;
  d.Columns = S.Columns;
  d.ColumnCount = S.ColumnCount;
  d.RecordSize = S.RecordSize;
  d.FormulaList = S.FormulaList;
  d.RangeList = S.RangeList;
  d.EnumList = S.EnumList;
  d.HasAutoInc = S.HasAutoInc;
  d.AutoIncColumn = S.AutoIncColumn;
  d.IdIndexUnique = S.IdIndexUnique;
  d.AutoIncIndication = S.AutoIncIndication;
  d.LastAutoInc = 1;
  IO_Error = 0;
  LastErrorCode = 0;
  NeueDatei(d, staged, S.Password, S.CipherKey, static_cast<int8_t>(s), rfmList);
  int16_t result =
      IO_Error == 0 ? 0 : LastErrorCode < 0 ? LastErrorCode : static_cast<int16_t>(-IO_Error);
  if (result == 0) {
    // The user indexes, each under its own file name in the new table's
    // directory (one that exists there already is left out).
    std::vector<std::pair<std::string, std::pair<std::string, bool>>> indexes;
    for (unsigned i = S.LastAutoIndex + 1u; i <= S.LastIndex && i < kMaxIndexes; ++i) {
      const IndexDescriptor* x = S.Indexes[i];
      if (x == nullptr || !TestExt(x->FileName, IndExt)) continue;
      const std::string text = IndDefStr(s, static_cast<uint8_t>(i), true, false);
      if (!text.empty() && !Existiert(DirOf(dst) + x->FileName))
        indexes.push_back({x->FileName, {text, x->Unique}});
    }
    if (!indexes.empty()) {
      ScopedValue<bool> noRelationTables(DoOpenRelFiles, false);
      // An index that cannot be made fails the copy: the new table would
      // list an index its file does not hold.
      const int16_t h = VdbRltnOpen(staged.c_str(), PlainPassword(S).c_str(), S.CipherKey, 0x10F);
      if (h <= 0) result = h < 0 ? h : VDB_CANNOT_OPEN_TABLE;
      for (auto x = indexes.begin(); result == 0 && x != indexes.end(); ++x) {
        const int16_t made = VdbRltnCreateIndex(static_cast<int8_t>(h), x->first.c_str(),
                                                x->second.first.c_str(), x->second.second, nullptr);
        if (made < 0) result = made;
      }
    }
  }
  CloseFiles(GetCurrentRltnSet() & ~before);
  if (result == 0 && (change.CommitCreation() != 0 || change.Complete() == EEXIST))
    result = LastErrorCode < 0 ? LastErrorCode : static_cast<int16_t>(-kIoWriteError);
  // Committed: a step that failed is finished by the next opening.
  if (result != 0) RemoveStaging(dst);
  return result;
}

int16_t VdbDeleteDatFile(const char* fileName, const char* password, int32_t key) {
  return DeleteTable(ApiText(fileName, kShortStringMax), ApiText(password, 40), key, rfmAll, {});
}

void VdbRltnDeleteNetFiles(int8_t rltn) {
  if (!ValidRltnHdl(rltn)) return;
  const FNr t = static_cast<FNr>(rltn);
  if (HostHoldsTable(t)) return;
  const TVdbRelation& rel = TableAt(t);
  std::vector<std::string> files;
  for (const std::string* ext :
       {&NetExt, &MovExt, &UnitMovesExt, &RNetExt, &RMovExt, &RUnitMovesExt}) {
    std::string path;
    MakeFileName(rel.Directory, rel.FileName, *ext, path);
    files.push_back(path);
  }
  // Another station that has the table open locks through these files: a
  // station that opened the table after their deletion would lock through
  // new ones beside them, and both could write at once. They stay then.
  const bool othersIn = NetUsers(t) > 1;
  const std::string name = rel.FileName;
  LogOut(t);
  VdbRltnClose(rltn);
  if (othersIn) {
    SetLastError(kErrTableInUse, name);
    return;
  }
  for (const std::string& f : files) DelFile(f);
}

int16_t VdbRltnImportFromOdbc(int8_t, const char*, const char*, const char*, const char*,
                              const char*, const int16_t*, bool, TVdbProgress) {
  SetLastError(kErrOdbc, "");
  return VDB_ODBC_NOT_SUPPORTED;
}

}  // namespace calls

// ---------------------------------------------------------------------------
// Entrances.

int16_t VdbRltnRestructure(int8_t rltn, const char* langDriver, const char* password, int32_t key,
                           uint16_t tableLevel, uint16_t fieldCount, TFieldSpecCallback callback,
                           void* userData, TVdbProgress progress) {
  return Entered(calls::VdbRltnRestructure, rltn, langDriver, password, key, tableLevel, fieldCount,
                 callback, userData, progress);
}
int16_t VdbRenameDatFile(const char* oldName, const char* newName, const char* password,
                         int32_t key) {
  return Entered(calls::VdbRenameDatFile, oldName, newName, password, key);
}
int16_t VdbCopyStructure(const char* source, const char* dest, const char* password, int32_t key) {
  return Entered(calls::VdbCopyStructure, source, dest, password, key);
}
int16_t VdbDeleteDatFile(const char* fileName, const char* password, int32_t key) {
  return Entered(calls::VdbDeleteDatFile, fileName, password, key);
}
void VdbRltnDeleteNetFiles(int8_t rltn) { return Entered(calls::VdbRltnDeleteNetFiles, rltn); }
int16_t VdbRltnImportFromOdbc(int8_t p1, const char* p2, const char* p3, const char* p4,
                              const char* p5, const char* p6, const int16_t* p7, bool p8,
                              TVdbProgress p9) {
  return Entered(calls::VdbRltnImportFromOdbc, p1, p2, p3, p4, p5, p6, p7, p8, p9);
}

}  // namespace vdb
