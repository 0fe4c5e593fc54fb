#include "engine/storage/TableSwap.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/storage/DeklaratSettings.h"
#include "engine/storage/LowFiles.h"

namespace vdb {

namespace {

void NoSwapStep(int) {}

// The marker's first line; each further line is one obsolete file name.
constexpr char kMarkerTag[] = "VDBSWAP1";
// A marker longer than this is damaged (a table has far fewer files).
constexpr int64_t kMarkerMax = 16384;

void Step(int step) { TableSwapStep(step); }

std::string DirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name read from a marker must stay inside the table's directory.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Writes text as the marker file `marker`: into the file `aside` first,
// then renamed into place, so that the marker exists whole or not at all. 0
// or the system error (nothing of the marker is left then).
int16_t WriteMarker(const std::string& marker, const std::string& text,
                    const std::string& aside) {
  if (static_cast<int64_t>(text.size()) > kMarkerMax) return EINVAL;
  LowFile f;
  if (const IoStatus created = CreateTruncated(f, aside, kModeReadWrite, kTableFileRights);
      !created.Ok())
    return created.Code();
  int16_t err = WriteAt(f, 0, static_cast<uint16_t>(text.size()), text.data(), 0).Code();
  (void)CloseFile(f);  // the sync below reports what did not reach the disk
  if (err == 0) err = SyncPath(aside);
  if (err == 0) err = RenameFile(aside, marker, true);
  if (err != 0) {
    DelFile(aside);
    return err;
  }
  return SyncPath(DirOf(marker));
}

// The marker that makes the change count is in place.
void Committed() {
  NoteChangeCommitted();
  Step(1);
}

int16_t WriteSwapMarker(const std::string& marker, const std::vector<std::string>& obsolete) {
  std::string text = std::string(kMarkerTag) + "\n";
  for (const std::string& n : obsolete) text += n + "\n";
  return WriteMarker(marker, text, marker + ".tmp");
}

// The whole text of a marker file; false when it cannot be read, is empty,
// too long or does not end with a line end.
bool ReadMarkerText(const std::string& marker, std::string& text) {
  text.clear();
  LowFile f;
  if (!OpenExisting(f, marker, kModeReadOnly).Ok()) return false;
  int64_t size = 0;
  (void)SizeOfFile(f, size);  // 0 when unknown: no marker
  const bool fits = size > 0 && size <= kMarkerMax;
  text.assign(static_cast<size_t>(fits ? size : 0), '\0');
  bool ok = fits && ReadAt(f, 0, static_cast<uint16_t>(text.size()), text.data(), 0).Ok();
  (void)CloseFile(f);
  return ok && text.back() == '\n';
}

// The lines of a marker after its first, which must be tag; false when it
// cannot be read or its first line is another.
bool ReadMarkerLines(const std::string& marker, const char* tag, std::vector<std::string>& lines) {
  lines.clear();
  std::string text;
  if (!ReadMarkerText(marker, text)) return false;
  const size_t first = text.find('\n');
  if (text.compare(0, first, tag) != 0 || std::strlen(tag) != first) return false;
  for (size_t pos = first + 1; pos < text.size();) {
    const size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return true;
}

// The obsolete names of a marker; false when it cannot be read or is
// damaged.
bool ReadMarker(const std::string& marker, std::vector<std::string>& obsolete) {
  if (!ReadMarkerLines(marker, kMarkerTag, obsolete)) return false;
  for (const std::string& line : obsolete)
    if (!PlainName(line)) return false;
  return true;
}

// Moves the staged files over the old ones, deletes the obsolete ones,
// removes the staging directory and the marker. Every step may run again.
bool CompleteSwap(const std::string& path, const std::vector<std::string>& obsolete) {
  const std::string dir = DirOf(path);
  const std::string staging = StagingDir(path);
  std::vector<std::string> staged;
  bool ok = true;
  if (ListFiles(staging, staged)) {
    // The data file goes last: a table whose data file shows under the
    // final name has all its other files in place.
    std::stable_partition(staged.begin(), staged.end(),
                          [&path](const std::string& n) { return n != NameOf(path); });
    bool first = true;
    for (const std::string& n : staged) {
      const int16_t e = RenameFile(staging + n, dir + n, true);
      // Another opener finishing the same swap may have moved it already.
      if (e != 0 && e != ENOENT) ok = false;
      if (first) Step(2);
      first = false;
    }
  }
  if (!ok) return false;
  SyncPath(dir);
  Step(3);
  for (const std::string& n : obsolete) {
    const int16_t e = DelFile(dir + n);
    if (e != 0 && e != ENOENT) ok = false;
  }
  if (!ok) return false;
  Step(4);
  const int16_t e = RemoveDirectory(staging);
  if (e != 0 && e != ENOENT) return false;
  const int16_t m = DelFile(SwapMarker(path));
  if (m != 0 && m != ENOENT) return false;
  SyncPath(dir);
  return true;
}

// A rename marker's first line; each further line is one move, the old
// full path and the new one separated by a tab, the data file's last.
constexpr char kRenameTag[] = "VDBMOVE1";

bool PathInLine(const std::string& p) {
  return !p.empty() && p.find_first_of(std::string("\t\n\0", 3)) == std::string::npos;
}

// A move a rename marker can hold: two full paths, each on one line.
bool MarkerMove(const TFileMove& m) {
  return PathInLine(m.From) && PathInLine(m.To) && m.From.front() == '/' && m.To.front() == '/';
}

std::string RenameText(const std::vector<TFileMove>& moves) {
  std::string text = std::string(kRenameTag) + "\n";
  for (const TFileMove& m : moves) text += m.From + "\t" + m.To + "\n";
  return text;
}

// The moves of a rename marker; false when it cannot be read or is damaged.
bool ReadRenameMarker(const std::string& marker, std::vector<TFileMove>& moves) {
  moves.clear();
  std::vector<std::string> lines;
  if (!ReadMarkerLines(marker, kRenameTag, lines)) return false;
  for (const std::string& line : lines) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) return false;
    TFileMove m{line.substr(0, tab), line.substr(tab + 1)};
    if (!MarkerMove(m)) return false;
    moves.push_back(std::move(m));
  }
  return !moves.empty();
}

// The markers of a rename: the intent beside the old data file, the commit
// beside the new one.
std::string IntentOf(const std::vector<TFileMove>& moves) { return RenameMarker(moves.back().From); }
std::string CommitOf(const std::vector<TFileMove>& moves) { return RenameMarker(moves.back().To); }

// Removes the markers of a rename, the intent first: an intent without its
// commit means nothing. False when one is left.
bool DropRenameMarkers(const std::vector<TFileMove>& moves) {
  const int16_t i = DelFile(IntentOf(moves));
  if (i != 0 && i != ENOENT) return false;
  const int16_t c = DelFile(CommitOf(moves));
  if (c != 0 && c != ENOENT) return false;
  SyncPath(DirOf(moves.back().From));
  if (DirOf(moves.back().To) != DirOf(moves.back().From)) SyncPath(DirOf(moves.back().To));
  return true;
}

// Moves every file of a committed rename still under its old name and
// removes the markers. Every step may run again, also in another process
// finishing the same rename. False when a step failed (the markers stay).
bool CompleteRename(const std::vector<TFileMove>& moves) {
  bool first = true;
  for (const TFileMove& m : moves) {
    const int16_t e = RenameFile(m.From, m.To, true);
    // Moved already (by an earlier run, or another opener).
    if (e != 0 && !(e == ENOENT && Existiert(m.To))) return false;
    if (first) Step(2);
    first = false;
  }
  SyncPath(DirOf(moves.back().To));
  Step(3);
  return DropRenameMarkers(moves);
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
  std::vector<std::string> names;
  if (!ListFiles(staging, names)) return true;
  for (const std::string& n : names) DelFile(staging + n);
  const int16_t e = RemoveDirectory(staging);
  return e == 0 || e == ENOENT;
}

int16_t CommitTableSwap(const std::string& path, const std::vector<std::string>& obsolete) {
  for (const std::string& n : obsolete)
    if (!PlainName(n)) return EINVAL;
  const std::string staging = StagingDir(path);
  std::vector<std::string> staged;
  if (!ListFiles(staging, staged)) return ENOENT;
  // Everything staged reaches the disk before the marker makes it count.
  for (const std::string& n : staged)
    if (const int16_t e = SyncPath(staging + n); e != 0) return e;
  if (const int16_t e = SyncPath(staging); e != 0) return e;
  if (const int16_t e = WriteSwapMarker(SwapMarker(path), obsolete); e != 0) return e;
  Committed();
  CompleteSwap(path, obsolete);
  return 0;
}

bool FinishTableSwap(const std::string& path) {
  const std::string marker = SwapMarker(path);
  if (!Existiert(marker)) return true;
  std::vector<std::string> obsolete;
  if (!ReadMarker(marker, obsolete)) return false;
  return CompleteSwap(path, obsolete);
}

std::string RenameMarker(const std::string& path) {
  return DirOf(path) + "~" + NameOf(path) + ".ren";
}

int16_t CommitTableRemoval(const std::string& path, const std::vector<std::string>& files) {
  for (const std::string& n : files)
    if (!PlainName(n)) return EINVAL;
  std::vector<std::string> obsolete = files;
  // The data file goes last: while it exists, opening the table finds the
  // marker and finishes the deletion.
  std::stable_partition(obsolete.begin(), obsolete.end(),
                        [&path](const std::string& n) { return n != NameOf(path); });
  if (const int16_t e = WriteSwapMarker(SwapMarker(path), obsolete); e != 0) return e;
  Committed();
  return CompleteSwap(path, obsolete) ? 0 : EIO;
}

int16_t CommitTableRename(const std::vector<TFileMove>& moves) {
  if (moves.empty()) return 0;
  for (const TFileMove& m : moves)
    if (!MarkerMove(m)) return EINVAL;
  const std::string text = RenameText(moves);
  // Both are written aside beside the old data file, where the next
  // opening of the old name removes what a kill left of them.
  const std::string aside = IntentOf(moves) + ".tmp";
  if (const int16_t e = WriteMarker(IntentOf(moves), text, aside); e != 0) return e;
  if (const int16_t e = WriteMarker(CommitOf(moves), text, aside); e != 0) {
    DelFile(IntentOf(moves));
    return e;
  }
  Committed();
  for (size_t i = 0; i < moves.size(); ++i) {
    const int16_t e = RenameFile(moves[i].From, moves[i].To, true);
    if (e == 0) {
      if (i == 0) Step(2);
      continue;
    }
    // Taken back: what was moved goes back, then the markers. What cannot
    // be taken back is finished by the next opening, under the new name.
    bool back = true;
    for (size_t j = i; j-- > 0;)
      if (RenameFile(moves[j].To, moves[j].From, true) != 0) back = false;
    if (back) {
      SyncPath(DirOf(moves.back().From));
      // The commit goes first here: without it the intent means nothing.
      if (DelFile(CommitOf(moves)) == 0) DelFile(IntentOf(moves));
    }
    return e;
  }
  SyncPath(DirOf(moves.back().To));
  Step(3);
  DropRenameMarkers(moves);  // a marker left is dropped by the next opening
  return 0;
}

bool FinishTableRename(const std::string& path, bool dropStale) {
  const std::string own = RenameMarker(path);
  if (!Existiert(own)) return true;
  std::vector<TFileMove> moves;
  if (!ReadRenameMarker(own, moves)) return false;
  if (moves.back().To == path) return CompleteRename(moves);
  // An intent: the rename counts only once its commit stands beside the new
  // data file, naming the same moves.
  std::vector<TFileMove> committed;
  if (moves.back().From == path && Existiert(CommitOf(moves)) &&
      ReadRenameMarker(CommitOf(moves), committed) && committed == moves)
    return CompleteRename(moves);
  if (!dropStale) return true;
  const int16_t e = DelFile(own);
  return e == 0 || e == ENOENT;
}

bool MarkersLeft(const std::string& path) {
  return Existiert(RenameMarker(path)) || Existiert(RenameMarker(path) + ".tmp") ||
         Existiert(SwapMarker(path) + ".tmp");
}

bool DropStaleMarkers(const std::string& path) {
  bool ok = FinishTableRename(path, true);
  for (const std::string& aside : {RenameMarker(path) + ".tmp", SwapMarker(path) + ".tmp"}) {
    const int16_t e = DelFile(aside);
    if (e != 0 && e != ENOENT) ok = false;
  }
  return ok;
}

bool FinishPendingChanges(const std::string& path) {
  const bool swapped = FinishTableSwap(path);
  return FinishTableRename(path) && swapped;
}

}  // namespace vdb
