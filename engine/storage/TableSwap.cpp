#include "engine/storage/TableSwap.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/storage/BlockChains.h"
#include "engine/storage/DatHeader.h"
#include "engine/storage/DeklaratScan.h"
#include "engine/storage/DeklaratErrors.h"
#include "engine/storage/DeklaratSettings.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

void NoSwapStep(int) {}

// The first line of a marker names its kind; every further line is one
// name (a swap, a deletion) or one move (a rename).
constexpr char kSwapTag[] = "VDBSWAP1";  // a restructuring's swap, or a deletion
constexpr char kMakeTag[] = "VDBMAKE1";  // a creation from the staging directory
constexpr char kMoveTag[] = "VDBMOVE1";  // a rename
// A marker longer than this is damaged (a table has far fewer files).
constexpr int64_t kMarkerMax = 16384;
// Openings of a marker that another opener removed meanwhile, before the
// open gives up (each round found a marker and waited for its change).
constexpr int kFinishRounds = 64;

void Step(int step) { TableSwapStep(step); }

std::string DirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string AsideOf(const std::string& path) { return SwapMarker(path) + ".tmp"; }

// A name read from a marker must stay inside the table's directory.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\n\t\0", 4)) == std::string::npos;
}

// ---------------------------------------------------------------------------
// The files of a table.

// The extensions of the files named after a table's data file.
const std::vector<std::string>& SideExtensions() {
  static const std::vector<std::string> exts = [] {
    std::vector<std::string> e = {MmoExt, BlbExt,  InrExt, IdExt,   CinExt,       TraExt,
                                  NetExt, RNetExt, MovExt, RMovExt, UnitMovesExt, RUnitMovesExt};
    // The automatic indexes of link columns and the temporary indexes.
    for (int k = 0; k <= 15; ++k) {
      e.push_back(std::string(".in") + static_cast<char>(48 + k));
      e.push_back(TmpIndExt + static_cast<char>(48 + k));
    }
    e.push_back(TmpExt);
    return e;
  }();
  return exts;
}

// The ways the engine names a side file after the data file `file` in dir:
// the general rule, the level-1 index rule, the memo and blob rule (the
// base up to the last '.'), and the index descriptors' two rules.
using TNamer = std::string (*)(const std::string& dir, const std::string& file,
                               const std::string& ext);
std::string ByFileName(const std::string& dir, const std::string& file, const std::string& ext) {
  std::string r;
  MakeFileName(dir, file, ext, r);
  return r;
}
std::string ByOldIndexName(const std::string& dir, const std::string& file,
                           const std::string& ext) {
  std::string r;
  MakeOldIndexFileName(dir, file, ext, r);
  return r;
}
std::string ByChainName(const std::string& dir, const std::string& file, const std::string& ext) {
  return ChainFileName(dir, file, ext);
}
std::string IndexBase(const std::string& file) { return file.substr(0, file.find('.')); }
std::string ByIndexName(const std::string& dir, const std::string& file, const std::string& ext) {
  return dir + IndexBase(file).substr(0, 40) + ext;
}
std::string ByLevel1IndexName(const std::string& dir, const std::string& file,
                              const std::string& ext) {
  return dir + IndexBase(file).substr(0, 8) + ext.substr(0, 4);
}
constexpr TNamer kNamers[] = {ByFileName, ByOldIndexName, ByChainName, ByIndexName,
                              ByLevel1IndexName};

// Whether name (plain) is the memo file of the dBase file `dataName` as a
// conversion to dBase writes it (a conversion stages the pair).
bool DbaseMemoName(const std::string& dataName, const std::string& name) {
  return TestExt(dataName, ".DBF") && name == dataName.substr(0, dataName.size() - 4) + ".dbt";
}

// Whether name (plain) is the data file `dataName` or a side file named
// after it.
bool SideName(const std::string& dataName, const std::string& name) {
  if (name == dataName || DbaseMemoName(dataName, name)) return true;
  for (const std::string& ext : SideExtensions())
    for (TNamer namer : kNamers)
      if (namer(std::string(), dataName, ext) == name) return true;
  return false;
}

// Whether name (plain) is a user index file's name.
bool UserIndexName(const std::string& name) {
  return IsUsableIndexFileName(name) && TestExt(name, IndExt);
}

// Whether name (plain) is a user index file of the data file `dataName`
// under its staging name (StagedIndexPath).
bool StagedIndexName(const std::string& dataName, const std::string& name) {
  const std::string prefix = StagedIndexPrefix(dataName);
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         UserIndexName(name.substr(prefix.size()));
}

// Whether a move of a rename is one file of the table under its old data
// file `from` and its new one `to`, named by the same rule.
bool SideMove(const TFileMove& m, const std::string& from, const std::string& to) {
  for (const std::string& ext : SideExtensions())
    for (TNamer namer : kNamers)
      if (namer(DirOf(from), NameOf(from), ext) == m.From &&
          namer(DirOf(to), NameOf(to), ext) == m.To)
        return true;
  return false;
}

// The names of a table (data file `dataPath`) that a marker may list: its
// side files by their names, its user index files under their staging
// names, the user indexes its data file lists, and the relation tables of
// its relation columns with their side files (a new table's are made with
// it). What the data file holds is read only when a name is not a side
// file's.
class OwnNames {
 public:
  explicit OwnNames(std::string dataPath) : dataPath_(std::move(dataPath)) {}
  bool Holds(const std::string& name) {
    if (!PlainName(name)) return false;
    if (SideName(NameOf(dataPath_), name) || StagedIndexName(NameOf(dataPath_), name)) return true;
    if (!read_) Read();
    if (std::find(listed_.begin(), listed_.end(), name) != listed_.end()) return true;
    for (const std::string& rel : relations_)
      if (SideName(rel, name)) return true;
    return false;
  }

 private:
  void Read() {
    read_ = true;
    (void)ListedIndexFiles(dataPath_, listed_);  // none when it cannot be read
    LowFile f;
    TDatHeader h;
    if (!OpenExisting(f, dataPath_, kModeReadOnly).Ok() || ReadDatHeader(f, h) != 0) return;
    for (const TColumnDefinition& c : h.Columns) {
      if (c.DataType != kColRelation) continue;
      std::string rel = LabString(c.Name);
      if (h.Level < 2) rel = rel.substr(0, 8);
      rel += RelExt;
      ToUpperL(rel);
      relations_.push_back(rel);
    }
  }

  std::string dataPath_;
  bool read_ = false;
  std::vector<std::string> listed_;
  std::vector<std::string> relations_;
};

// ---------------------------------------------------------------------------
// Marker texts.

struct TMarker {
  std::string Tag;
  std::vector<std::string> Lines;
};

// The text of a marker: the tag, then each line, every line ended by LF.
std::string MarkerText(const std::string& tag, const std::vector<std::string>& lines) {
  std::string text = tag + "\n";
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// Splits a marker's text; false when it is empty, too long, does not end
// with a line end or names no known kind.
bool ParseMarker(const std::string& text, TMarker& m) {
  m = TMarker{};
  if (text.empty() || static_cast<int64_t>(text.size()) > kMarkerMax || text.back() != '\n' ||
      text.find('\0') != std::string::npos)
    return false;
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = text.find('\n', pos);
    (m.Tag.empty() && pos == 0 ? m.Tag : m.Lines.emplace_back()) = text.substr(pos, end - pos);
    pos = end + 1;
  }
  return m.Tag == kSwapTag || m.Tag == kMakeTag || m.Tag == kMoveTag;
}

// The whole text of the open marker f; false when it cannot be read or is
// longer than a marker can be.
bool ReadMarkerText(LowFile& f, std::string& text) {
  text.clear();
  int64_t size = 0;
  if (!SizeOfFile(f, size).Ok() || size <= 0 || size > kMarkerMax) return false;
  text.assign(static_cast<size_t>(size), '\0');
  return ReadAt(f, 0, static_cast<uint16_t>(size), text.data(), 0).Ok();
}

// The text of the marker at name; empty when there is none or it cannot be
// read.
std::string MarkerTextAt(const std::string& name) {
  LowFile f;
  std::string text;
  if (!OpenExisting(f, name, kModeReadOnly).Ok() || !ReadMarkerText(f, text)) text.clear();
  (void)CloseFile(f);
  return text;
}

// The moves of a rename marker, checked: two full paths each, the data
// file's move last, every other move a side file of the table named by one
// rule under both names, no name twice. False: damaged.
bool RenameMoves(const std::vector<std::string>& lines, std::vector<TFileMove>& moves) {
  moves.clear();
  for (const std::string& line : lines) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) return false;
    moves.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  if (moves.empty()) return false;
  const TFileMove& data = moves.back();
  for (const TFileMove& m : moves) {
    for (const std::string* p : {&m.From, &m.To})
      if (p->empty() || p->front() != '/' || p->find('\t') != std::string::npos ||
          !PlainName(NameOf(*p)))
        return false;
    if (m.From == m.To) return false;
    if (&m != &data && !SideMove(m, data.From, data.To)) return false;
    const auto same = [&m](const TFileMove& o) { return o.From == m.From || o.To == m.To; };
    if (std::count_if(moves.begin(), moves.end(), same) != 1) return false;
  }
  return true;
}

std::vector<std::string> RenameLines(const std::vector<TFileMove>& moves) {
  std::vector<std::string> lines;
  for (const TFileMove& m : moves) lines.push_back(m.From + "\t" + m.To);
  return lines;
}

// The markers of a rename: the intent beside the old data file, the commit
// beside the new one.
std::string IntentOf(const std::vector<TFileMove>& moves) { return SwapMarker(moves.back().From); }
std::string CommitOf(const std::vector<TFileMove>& moves) { return SwapMarker(moves.back().To); }

// The files staged for the table at path: 0; ENOENT when it has no
// staging directory; EINVAL when its staging name is not a directory of
// its own (a symbolic link, a file) or the directory holds anything but
// plain files; else the system error of the listing.
int16_t StagedFiles(const std::string& path, std::vector<std::string>& staged) {
  std::vector<std::string> others;
  const int16_t e = ListOwnDirectory(StagingDir(path), staged, others);
  if (e == ENOTDIR || (e == 0 && !others.empty())) {
    staged.clear();
    return EINVAL;
  }
  return e;
}

// Deletes the lock layer's files that opening a staged table left in the
// staging directory of the table at path (they belong to no table's set)
// and takes them out of staged, the directory's names (StagedFiles); one
// that could not be deleted stays among them.
void DropStagedLockFiles(const std::string& path, std::vector<std::string>& staged) {
  const std::string staging = StagingDir(path);
  std::erase_if(staged, [&staging](const std::string& n) {
    for (const std::string* ext :
         {&NetExt, &RNetExt, &MovExt, &RMovExt, &UnitMovesExt, &RUnitMovesExt, &TraExt})
      if (TestExt(n, *ext)) {
        const int16_t e = DelFile(staging + n);
        return e == 0 || e == ENOENT;
      }
    return false;
  });
}

// ---------------------------------------------------------------------------
// Carrying changes out. Every step may run again, after a crash or in
// another process that finishes what a dead one left.

// Whether two names lead to one file (a move cut off between its link and
// its unlink leaves it under both).
bool SameFile(const std::string& a, const std::string& b) { return IdentityOf(a) == IdentityOf(b); }

// Moves the file from to the name to, never over another file: a file
// already under both names loses the old one. 0 or the error.
int16_t MoveAside(const std::string& from, const std::string& to) {
  if (NameTaken(to) && SameFile(from, to)) return DelFile(from);
  return RenameFile(from, to, false);
}

// A swap's, deletion's or creation's names, checked against the table at
// path: each staged name and (while the old data file is still in place)
// each listed name must be the table's own; a listed user index file that
// the data file (replaced or deleted by then) no longer lists has nothing
// left to do when it is gone. False: damaged.
bool SwapNamesOwn(const std::string& path, const std::vector<std::string>& staged,
                  const std::vector<std::string>& obsolete, bool dataStaged) {
  const std::string staging = StagingDir(path);
  OwnNames newNames(dataStaged ? staging + NameOf(path) : path);
  for (const std::string& n : staged)
    if (!newNames.Holds(n)) return false;
  if (!staged.empty() && !dataStaged) return true;  // the old files are gone already
  OwnNames oldNames(path);
  for (const std::string& n : obsolete)
    if (!PlainName(n) ||
        (!oldNames.Holds(n) && (!UserIndexName(n) || NameTaken(DirOf(path) + n))))
      return false;
  return true;
}

// Moves the staged set into place (a creation never over an existing
// name; a swap over the old files, its obsolete files deleted before its
// data file moves), then removes the staging directory. listed: the staged
// names as the commit that holds the change lock since found them (null:
// read here). 0; EEXIST for a creation whose name is taken (nothing moved
// then); EINVAL for names that are not the table's, or a staging name that
// is not a directory of its own; else the error of the step that failed.
int16_t CarryOutSwap(const std::string& path, const std::vector<std::string>& obsolete,
                     bool creation, bool durable = true,
                     const std::vector<std::string>* listed = nullptr) {
  const std::string dir = DirOf(path);
  const std::string staging = StagingDir(path);
  const std::string dataName = NameOf(path);
  std::vector<std::string> staged;
  // None left: moved already (or a deletion).
  if (listed != nullptr)
    staged = *listed;
  else if (const int16_t e = StagedFiles(path, staged); e != 0 && e != ENOENT)
    return e;
  const auto data = std::find(staged.begin(), staged.end(), dataName);
  const bool dataStaged = data != staged.end();
  if (!SwapNamesOwn(path, staged, obsolete, dataStaged)) return EINVAL;
  if (dataStaged) std::rotate(data, data + 1, staged.end());  // the data file goes last
  if (creation)
    for (const std::string& n : staged)
      if (NameTaken(dir + n) && !SameFile(staging + n, dir + n)) return EEXIST;
  const auto move = [&](const std::string& n) {
    const int16_t e = creation ? MoveAside(staging + n, dir + n)
                               : RenameFile(staging + n, dir + n, true);
    // Another opener finishing the same change may have moved it already.
    return e == ENOENT ? int16_t{0} : e;
  };
  bool first = true;
  for (const std::string& n : staged) {
    if (n == dataName) break;
    if (const int16_t e = move(n); e != 0) return e;
    if (first) Step(2);
    first = false;
  }
  if (dataStaged || staged.empty()) {
    for (const std::string& n : obsolete) {
      const int16_t e = DelFile(dir + n);
      if (e != 0 && e != ENOENT) return e;
    }
    Step(4);
  }
  if (dataStaged) {
    if (const int16_t e = move(dataName); e != 0) return e;
  }
  if (durable) SyncPath(dir);
  Step(3);
  const int16_t e = RemoveDirectory(staging);
  return e == ENOENT ? 0 : e;
}

// Moves every file of a committed rename still under its old name, never
// over a file of another: a file found under both names is the same file
// (a move cut off between its link and its unlink). 0; EINVAL when a new
// name holds another file (nothing moved then); else the error of the move
// that failed.
int16_t MoveForward(const std::vector<TFileMove>& moves) {
  for (const TFileMove& m : moves)
    if (NameTaken(m.From) && NameTaken(m.To) && !SameFile(m.From, m.To)) return EINVAL;
  bool first = true;
  for (const TFileMove& m : moves) {
    // Not there: moved already, or never there.
    const int16_t e = NameTaken(m.From) ? MoveAside(m.From, m.To) : 0;
    if (e != 0 && e != ENOENT) return e;
    if (first) Step(2);
    first = false;
  }
  SyncPath(DirOf(moves.back().To));
  Step(3);
  return 0;
}

// Removes a rename's markers, the commit first: an intent left alone is a
// rename that never happened. 0 or the first error.
int16_t DropRenameMarkers(const std::vector<TFileMove>& moves) {
  const int16_t c = DelFile(CommitOf(moves));
  const int16_t i = DelFile(IntentOf(moves));
  SyncPath(DirOf(moves.back().From));
  if (DirOf(moves.back().To) != DirOf(moves.back().From)) SyncPath(DirOf(moves.back().To));
  if (c != 0 && c != ENOENT) return c;
  return i == ENOENT ? 0 : i;
}

// Removes the aside of the table at p when it is a second name of its
// marker (a commit cut off between the link and the aside's removal).
void DropStrayAside(const std::string& p) {
  const std::string aside = AsideOf(p);
  if (NameTaken(aside) && SameFile(aside, SwapMarker(p))) DelFile(aside);
}

// Finishes or drops the marker of the table at path, read as text, whose
// lock the caller holds. 0 when it is gone; EINVAL damaged; else the error
// of the step that failed. removed: a deletion of the table was finished.
int16_t FinishMarker(const std::string& path, const std::string& text, bool& removed) {
  TMarker m;
  if (!ParseMarker(text, m)) return EINVAL;
  const std::string marker = SwapMarker(path);
  if (m.Tag == kMoveTag) {
    std::vector<TFileMove> moves;
    if (!RenameMoves(m.Lines, moves)) return EINVAL;
    const bool intent = moves.back().From == path;
    if (!intent && moves.back().To != path) return EINVAL;
    // The rename counts when both markers stand with the same moves; one
    // alone has nothing to do. The aside goes only with a marker dropped
    // or carried out.
    if (MarkerTextAt(intent ? CommitOf(moves) : IntentOf(moves)) != text) {
      DropStrayAside(moves.back().From);
      const int16_t e = DelFile(marker);
      return e == ENOENT ? 0 : e;
    }
    if (const int16_t e = MoveForward(moves); e != 0) return e;
    DropStrayAside(moves.back().From);
    return DropRenameMarkers(moves);
  }
  if (m.Tag == kMakeTag && !m.Lines.empty()) return EINVAL;
  std::vector<std::string> staged;
  removed = m.Tag == kSwapTag && !m.Lines.empty() && m.Lines.back() == NameOf(path) &&
            StagedFiles(path, staged) == ENOENT;
  int16_t e = CarryOutSwap(path, m.Lines, m.Tag == kMakeTag);
  if (e == EEXIST) {
    // A creation whose name another took: it never appears.
    e = RemoveStaging(path) ? 0 : EIO;
  }
  if (e != 0) return e;
  // Only a marker carried out loses its second name: a damaged one keeps
  // every name it has.
  DropStrayAside(path);
  e = DelFile(marker);
  SyncPath(DirOf(path));
  return e == ENOENT ? 0 : e;
}

// Records the failure of a change's step on the file name: the name is
// taken (72), another process makes a change (103), else a write error (3).
void NoteFailure(int16_t err, const std::string& name) {
  SetLastErrorNaming(err == EEXIST ? 72 : err == EBUSY ? 103 : kIoWriteError, name);
}

}  // namespace

TTableSwapStep TableSwapStep = NoSwapStep;

std::string StagingDir(const std::string& path) {
  return DirOf(path) + "~" + NameOf(path) + ".new/";
}

std::string SwapMarker(const std::string& path) {
  return DirOf(path) + "~" + NameOf(path) + ".swp";
}

bool RemoveStaging(const std::string& path) {
  const std::string staging = StagingDir(path);
  std::vector<std::string> files, others;
  const int16_t listed = ListOwnDirectory(staging, files, others);
  if (listed == ENOENT) return true;
  // What no build of the table makes is not this process's to delete: with
  // any of it there, nothing goes.
  std::string left = listed != 0 ? staging : others.empty() ? "" : staging + others.front();
  // A build stages the user indexes of the table it replaces under their
  // names: one cut off before its staged data file lists them leaves them
  // there all the same.
  OwnNames own(staging + NameOf(path));
  OwnNames replaced(path);
  for (auto n = files.begin(); left.empty() && n != files.end(); ++n)
    if (!own.Holds(*n) && !replaced.Holds(*n)) left = staging + *n;
  for (auto n = files.begin(); left.empty() && n != files.end(); ++n)
    if (const int16_t e = DelFile(staging + *n); e != 0 && e != ENOENT) left = staging + *n;
  if (left.empty()) {
    const int16_t e = RemoveDirectory(staging);
    if (e != 0 && e != ENOENT) left = staging;
  }
  if (left.empty()) return true;
  SetLastError(static_cast<uint16_t>(kErrChangeMarker), left);
  return false;
}

bool MakeStaging(const std::string& path) {
  if (!RemoveStaging(path)) return false;
  const std::string staging = StagingDir(path);
  if (const int16_t e = MakeDirectory(staging); e != 0) {
    NoteFailure(e, staging);
    return false;
  }
  return true;
}

std::vector<std::string> StagedIndexFiles(const std::string& path) {
  std::vector<std::string> names, staged;
  (void)ListFiles(DirOf(path), names);
  for (const std::string& n : names)
    if (StagedIndexName(NameOf(path), n)) staged.push_back(n);
  return staged;
}

// ---------------------------------------------------------------------------
// TableChange.

TableChange::TableChange(std::string path, bool durable)
    : path_(std::move(path)), durable_(durable) {}

TableChange::~TableChange() { End(); }

void TableChange::End() {
  switch (stage_) {
    case Stage::Idle:
      return;
    case Stage::Locked:
      Abandon();
      return;
    case Stage::Committed:
      break;  // the marker stays for the next opener
    case Stage::Done:
      if (tag_ == kMoveTag) {
        DropRenameMarkers(moves_);
      } else {
        DelFile(SwapMarker(path_));
        if (durable_) SyncPath(DirOf(path_));
      }
      break;
  }
  // The aside's removal at the commit failed: it is a second name of the
  // marker, or of nothing by now.
  if (asideLeft_) DelFile(AsideOf(path_));
  asideLeft_ = false;
  staged_.reset();
  (void)CloseFile(lock_);
  stage_ = Stage::Idle;
}

void TableChange::Abandon() {
  DelFile(AsideOf(path_));
  (void)CloseFile(lock_);
  stage_ = Stage::Idle;
}

int16_t TableChange::Begin() {
  const std::string aside = AsideOf(path_);
  for (int attempt = 0; attempt < 4; ++attempt) {
    IoStatus opened = OpenExisting(lock_, aside, kModeReadWrite);
    const bool found = opened.Ok();
    if (!opened.Ok() && opened.Code() != kIoOpenDenied)
      opened = CreateExclusive(lock_, aside, kModeReadWrite, kTableFileRights);
    if (opened.Code() == kIoFileExists) continue;
    if (!opened.Ok()) {
      NoteFailure(opened.Code(), aside);
      return opened.Code();
    }
    if (const int err = LockOwnFile(lock_, false); err != 0) {
      (void)CloseFile(lock_);
      const int16_t e = err == EAGAIN ? EBUSY : static_cast<int16_t>(err);
      NoteFailure(e, path_);
      return e;
    }
    // A name that a removal took away meanwhile, or that is a second name
    // of a marker (a commit cut off before it removed the aside), is not
    // this change's.
    if (!StillAtPath(lock_, true)) {
      if (StillAtPath(lock_)) DelFile(aside);
      (void)CloseFile(lock_);
      continue;
    }
    // An aside found holds what a change cut off at its commit wrote (the
    // marker's text, whole or not): this change writes its own. One made
    // here is empty, and stays untouched: a file cut to nothing has its
    // next text forced to the disk when it is closed, which costs this
    // change a write of the marker it is about to delete.
    if (const IoStatus cut = found ? TruncateFile(lock_, 0) : IoStatus{}; !cut.Ok()) {
      Abandon();
      NoteFailure(cut.Code(), aside);
      return cut.Code();
    }
    stage_ = Stage::Locked;
    return 0;
  }
  NoteFailure(EBUSY, path_);
  return EBUSY;
}

int16_t TableChange::CommitText(const std::string& text, const std::vector<std::string>& markers) {
  const std::string aside = AsideOf(path_);
  int16_t e = static_cast<int64_t>(text.size()) > kMarkerMax ? EINVAL : 0;
  // A transfer of the running call that failed before the commit (a read
  // or an opening the change went past) is the call's answer: the change
  // does not count.
  if (e == 0 && CallTransferFailed()) [[unlikely]]
    e = EIO;
  if (e == 0) e = WriteAt(lock_, 0, static_cast<uint16_t>(text.size()), text.data(), 0).Code();
  if (e == 0 && durable_) e = SyncPath(aside);
  size_t linked = 0;
  for (; e == 0 && linked < markers.size(); ++linked) e = LinkFile(aside, markers[linked]);
  if (e != 0) {
    const std::string& at = linked > 0 && linked <= markers.size() ? markers[linked - 1] : aside;
    NoteFailure(e, at);
    // Not committed: the names made so far go, the latest first.
    while (linked-- > 1) DelFile(markers[linked - 1]);
    return e;
  }
  NoteChangeCommitted();
  asideLeft_ = DelFile(aside) != 0;
  if (durable_) {
    SyncPath(DirOf(markers.front()));
    if (DirOf(markers.back()) != DirOf(markers.front())) SyncPath(DirOf(markers.back()));
  }
  stage_ = Stage::Committed;
  Step(1);
  return 0;
}

int16_t TableChange::CommitStaged(const char* tag, const std::vector<std::string>& obsolete) {
  const std::string staging = StagingDir(path_);
  if (stage_ != Stage::Locked) return ENOENT;
  std::vector<std::string> staged;
  const int16_t listed = StagedFiles(path_, staged);
  if (listed == ENOENT) return ENOENT;
  if (listed == 0) DropStagedLockFiles(path_, staged);
  if (listed != 0 || !SwapNamesOwn(path_, staged, obsolete, true)) {
    NoteFailure(EINVAL, staging);
    return EINVAL;
  }
  const bool creation = std::strcmp(tag, kMakeTag) == 0;
  // Everything staged reaches the disk before the marker makes it count; a
  // new table's names must be free.
  for (const std::string& n : staged) {
    const int16_t e = creation && NameTaken(DirOf(path_) + n) ? EEXIST
                      : durable_                              ? SyncPath(staging + n)
                                                              : 0;
    if (e != 0) {
      NoteFailure(e, (e == EEXIST ? DirOf(path_) : staging) + n);
      return e;
    }
  }
  if (const int16_t e = durable_ ? SyncPath(staging) : 0; e != 0) {
    NoteFailure(e, staging);
    return e;
  }
  tag_ = tag;
  obsolete_ = obsolete;
  // Nobody changes the staging directory while this change holds the lock:
  // the completion moves what is listed now.
  staged_ = std::move(staged);
  return CommitText(MarkerText(tag, obsolete), {SwapMarker(path_)});
}

int16_t TableChange::CommitSwap(const std::vector<std::string>& obsolete) {
  return CommitStaged(kSwapTag, obsolete);
}

int16_t TableChange::CommitCreation() { return CommitStaged(kMakeTag, {}); }

int16_t TableChange::CommitRemoval(std::vector<std::string> files) {
  if (stage_ != Stage::Locked) return ENOENT;
  // The data file goes last: while it exists, opening the table finds the
  // marker and finishes the deletion.
  std::stable_partition(files.begin(), files.end(),
                        [this](const std::string& n) { return n != NameOf(path_); });
  if (!SwapNamesOwn(path_, {}, files, true)) {
    NoteFailure(EINVAL, path_);
    return EINVAL;
  }
  tag_ = kSwapTag;
  obsolete_ = files;
  return CommitText(MarkerText(kSwapTag, files), {SwapMarker(path_)});
}

int16_t TableChange::CommitRename(const std::vector<TFileMove>& moves) {
  if (stage_ != Stage::Locked) return ENOENT;
  std::vector<TFileMove> checked;
  if (moves.empty() || moves.back().From != path_ || !RenameMoves(RenameLines(moves), checked)) {
    NoteFailure(EINVAL, path_);
    return EINVAL;
  }
  tag_ = kMoveTag;
  moves_ = moves;
  return CommitText(MarkerText(kMoveTag, RenameLines(moves)), {IntentOf(moves), CommitOf(moves)});
}

int16_t TableChange::Complete() {
  if (stage_ != Stage::Committed || tag_ == kMoveTag) return EINVAL;
  // The commit's listing serves the first try only: one cut off moved part
  // of it.
  const std::optional<std::vector<std::string>> listed = std::exchange(staged_, std::nullopt);
  const int16_t e = CarryOutSwap(path_, obsolete_, tag_ == kMakeTag, durable_,
                                 listed ? &*listed : nullptr);
  if (e == EEXIST) {
    // Another took a name of the new table: it never appears.
    RemoveStaging(path_);
    stage_ = Stage::Done;
    NoteFailure(EEXIST, path_);
    return EEXIST;
  }
  if (e != 0) {
    NoteFailure(e, path_);
    return e;
  }
  stage_ = Stage::Done;
  return 0;
}

int16_t TableChange::CompleteRename() {
  if (stage_ != Stage::Committed || tag_ != kMoveTag) return EINVAL;
  for (size_t i = 0; i < moves_.size(); ++i) {
    const int16_t e = RenameFile(moves_[i].From, moves_[i].To, false);
    if (e == 0) {
      if (i == 0) Step(2);
      continue;
    }
    NoteFailure(e, moves_[i].From);
    // Taken back: what was moved goes back, then the markers. What cannot
    // be taken back stays committed: the next opening finishes the rename.
    bool back = true;
    for (size_t j = i; j-- > 0;)
      if (RenameFile(moves_[j].To, moves_[j].From, false) != 0) back = false;
    if (!back) return 0;
    SyncPath(DirOf(moves_.back().From));
    // Taken back only once the commit is gone: while it stands beside the
    // intent, the next opening finishes the rename, which then counts.
    if (const int16_t c = DelFile(CommitOf(moves_)); c != 0 && c != ENOENT) return 0;
    SyncPath(DirOf(moves_.back().To));
    stage_ = Stage::Done;
    return e;
  }
  SyncPath(DirOf(moves_.back().To));
  Step(3);
  stage_ = Stage::Done;
  return 0;
}

// ---------------------------------------------------------------------------
// Openers.

int16_t FinishPendingChanges(const std::string& path, bool* removed, bool mayFinish) {
  const std::string marker = SwapMarker(path);
  bool removedHere = false;
  auto fail = [&marker] {
    SetLastError(static_cast<uint16_t>(kErrChangeMarker), marker);
    return kErrChangeMarker;
  };
  if (removed != nullptr) *removed = false;
  for (int round = 0; round < kFinishRounds; ++round) {
    if (!NameTaken(marker)) return 0;
    LowFile f;
    if (!OpenExisting(f, marker, kModeReadWrite).Ok()) {
      if (!NameTaken(marker)) continue;  // finished by another meanwhile
      return fail();
    }
    // A living change holds the lock: wait for its end.
    if (LockOwnFile(f, true) != 0) return fail();
    if (!StillAtPath(f)) continue;  // finished and removed while we waited
    // An opening without write rights leaves a change that no process
    // makes any more as it is: the opening fails naming its marker.
    if (!mayFinish) return fail();
    std::string text;
    if (!ReadMarkerText(f, text) || FinishMarker(path, text, removedHere) != 0) return fail();
    if (removed != nullptr && removedHere) *removed = true;
  }
  return fail();
}

}  // namespace vdb
