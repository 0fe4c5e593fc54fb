// Changes that make, move or remove several files of one table in one step
// that a crash cannot cut in half: a restructuring's swap of every file for
// a staged set, a deletion, a rename, and a creation built aside (a copy of
// a structure, a dBase conversion into a new table). Owns the change's
// marker, its lock, its staging directory and the rules by which a later
// opener finishes or drops what a dead process left.
//
// Every table at DIR/NAME.EXT has one marker name, DIR/~NAME.EXT.swp, so
// that an opener learns by one look-up whether any change of the table
// stands. A change (TableChange) runs in four stages:
//   Begin     takes the change lock: the marker's aside DIR/~NAME.EXT.swp.tmp,
//             created and locked (an open-file-description lock) for the
//             change's whole life. A second live change of the table is
//             refused. The lock moves with the file when the aside becomes
//             the marker, so an opener can always test whether a living
//             process makes the change.
//   Commit    writes the marker's text into the aside, syncs it and links it
//             to the marker name (never over an existing marker): from then
//             on the change counts. A rename links it twice, first beside
//             the old data file (the intent), then beside the new one (the
//             commit).
//   Complete  carries the change out; every step may run again.
//   the end   removes the marker(s) (a rename: the commit before the
//             intent) and gives the lock up.
//
// An opener (FinishPendingChanges) that finds a marker waits while its lock
// is held, then takes it itself: a committed change is finished, a leftover
// that has nothing to do (an intent without its commit, a commit without
// its intent) is dropped. A marker names only its own table's files: the
// data file, the side files named after it with the documented extensions,
// and the user index files the data file lists, in its own directory (a
// rename: the same files under the old and the new name). A marker naming
// anything else, or that cannot be read, is damaged: nothing is moved or
// deleted, it stays, and the opening fails naming it. No move replaces a
// file that the change did not make: a rename or a creation never moves
// over an existing name.
//
// A staging directory (DIR/~NAME.EXT.new/) without a marker is an
// unfinished build; the next builder of the table's name removes it
// (RemoveStaging), holding the change lock. A staging name is outside
// input like a marker: it is used only when it is a directory of its own
// (never a symbolic link, never followed) holding plain files, and only
// the files of the table's own names in it are moved or deleted; anything
// else there changes nothing and is named (a marker whose staging name is
// not such a directory is damaged).
//
// The layouts are described in doc/file-formats.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/LowFiles.h"

namespace vdb {

// Steps of a change reported to the test seam below: 1 the marker is in
// place, 2 the first file was moved, 3 every file was moved, 4 the listed
// files were deleted (a swap deletes them before its data file moves; the
// marker still exists).
// Callers building a staged set report their own steps from 100 on; a
// rename reports 110 when it holds the table alone, before its markers.
using TTableSwapStep = void (*)(int step);
// Test seam: called at each step; default: nothing.
extern TTableSwapStep TableSwapStep;

// The staging directory of the table at `path` (full path of its data
// file): the table's directory, "~", the data file name, ".new/".
std::string StagingDir(const std::string& path);
// The marker of the table at `path`: the table's directory, "~", the data
// file name, ".swp".
std::string SwapMarker(const std::string& path);

// Deletes an unfinished build's staging directory: the files in it that a
// build of the table makes (the table's own names, OwnNames below), then
// the directory. True when nothing of it is left (or there was none); else
// the last error is engine error kErrChangeMarker naming what stays: an
// entry that no build makes (another name, a directory, a symbolic link),
// a file that could not be deleted, or the staging name itself when it is
// not a directory of its own (a symbolic link is never followed). For the
// holder of the change lock.
bool RemoveStaging(const std::string& path);
// A builder's start, holding the change lock: an unfinished build's
// staging directory removed (RemoveStaging), and the staging directory
// made anew, empty. False with the last error naming what is in the way
// (kErrChangeMarker), or the directory that could not be made.
bool MakeStaging(const std::string& path);
// The plain names of the files in the table's directory that are user
// index files of the table at `path` under their staging names (a
// creation or deletion of the index cut off there); a deletion of the
// table takes them with it.
std::vector<std::string> StagedIndexFiles(const std::string& path);

// One file of a rename: its full path now and after the rename.
struct TFileMove {
  std::string From;
  std::string To;
  bool operator==(const TFileMove&) const = default;
};

// One change of the table whose data file is `path` (a rename: the old
// data file), from Begin to the end of the object. Results are 0 or the
// system error of the step that failed. A change that is not durable
// forces nothing to the disk (its staged files, its marker, the
// directory): it is whole after its process dies at any step, not after
// the machine loses power; it serves files that were never forced to the
// disk either (a dBase file a conversion writes).
class TableChange {
 public:
  explicit TableChange(std::string path, bool durable = true);
  // End.
  ~TableChange();
  TableChange(const TableChange&) = delete;
  TableChange& operator=(const TableChange&) = delete;

  // Takes the change lock; EBUSY while another process makes a change of
  // the table.
  int16_t Begin();
  // A restructuring: the staged set in StagingDir replaces the table's
  // files; obsolete: plain names of its files that the set does not
  // replace. Everything staged is synced first.
  int16_t CommitSwap(const std::vector<std::string>& obsolete);
  // A deletion of the files (plain names in the table's directory, the
  // data file's among them; it goes last).
  int16_t CommitRemoval(std::vector<std::string> files);
  // A new table, built whole in StagingDir, appears under the names of its
  // staged files; none of them may exist.
  int16_t CommitCreation();
  // A rename by the moves (the data file's last; none of the new names may
  // exist), while the caller holds the table alone.
  int16_t CommitRename(const std::vector<TFileMove>& moves);

  // Carries a committed swap, deletion or creation out. 0 when it is
  // complete; EEXIST for a creation one of whose names another process
  // took meanwhile (nothing of it is left); any other failure leaves the
  // change committed, for the next opening to finish.
  int16_t Complete();
  // Carries a committed rename out. 0 when the table is under its new name,
  // or committed to it for the next opening (a move back, or the removal of
  // the commit marker, failed as well); else the system error of the move
  // that failed, with every file under its old name again and the commit
  // marker gone (an intent left alone is dropped by the next opener).
  int16_t CompleteRename();
  // Removes the marker of a completed change, or the aside of one never
  // committed, and gives the lock up; a committed change that did not
  // complete keeps its marker for the next opener. A process opens the
  // table only after the end of its own change of it.
  void End();

 private:
  enum class Stage { Idle, Locked, Committed, Done };
  // Drops the aside and gives the lock up (a change never committed).
  void Abandon();
  int16_t CommitText(const std::string& text, const std::vector<std::string>& markers);
  // A swap's or creation's commit of the staged set.
  int16_t CommitStaged(const char* tag, const std::vector<std::string>& obsolete);

  std::string path_;
  bool durable_;  // its files and marker are forced to the disk
  LowFile lock_;  // the aside, then the marker, holding the change lock
  Stage stage_ = Stage::Idle;
  std::vector<TFileMove> moves_;        // a rename's moves
  std::vector<std::string> obsolete_;   // a swap's or deletion's names
  // The staged names a swap's or creation's commit found, for its completion.
  std::optional<std::vector<std::string>> staged_;
  std::string tag_;                     // the committed marker's kind
  bool asideLeft_ = false;              // the commit could not remove the aside
};

// The engine error of an opening that meets a marker it cannot finish
// ("Cannot open file %s", naming the marker).
constexpr int16_t kErrChangeMarker = 131;

// What opening, creating or deleting the table at `path` does first: waits
// for a change that a living process makes, finishes a committed one that
// no process makes any more, and drops a leftover. 0 when no change of the
// table stands afterwards; else kErrChangeMarker with the last error naming
// the marker (a damaged marker, or a step that failed: the marker stays).
// removed (when given) tells whether a deletion of the table was finished.
// Without mayFinish (an opening without write rights) nothing is finished
// or dropped: a change that no living process makes is kErrChangeMarker.
int16_t FinishPendingChanges(const std::string& path, bool* removed = nullptr,
                             bool mayFinish = true);

}  // namespace vdb
