// Replacing every file of a table by a new set in one step that a crash
// cannot cut in half.
//
// The caller writes the new table completely into the table's staging
// directory (StagingDir) under the final file names, closes it there and
// calls CommitTableSwap with the names of the old table's files that the new
// set does not replace. The commit first writes the swap marker (written
// aside and renamed into place, so it exists whole or not at all): from that
// moment the new set counts. Whoever then finds the marker - the commit
// itself, or any later opening of the table (FinishTableSwap, called by
// OeffneDatei) - moves each staged file over the old one of the same name,
// deletes the listed files, removes the staging directory and removes the
// marker last. Every step may run again after a crash, so a crash at any
// point leaves either the old table (no marker yet) or, at the next opening,
// the new one.
//
// A staging directory without a marker is an unfinished build; only the next
// builder of the same table, holding the table alone, removes it
// (RemoveStaging): an opener cannot tell it from a build in progress.
//
// A deletion is such a swap without a staged set: its marker lists every
// file of the table, the data file last (CommitTableRemoval). Once the
// marker stands the table is gone: the deletion, cut off, is finished by
// the next opening, which then finds no table.
//
// A rename moves each file of the table to its new name (CommitTableRename).
// Its marker, listing the moves, is written twice: first beside the old
// data file (the intent), then beside the new one (the commit); from the
// commit on the table counts under the new name. Opening either name
// finishes a committed rename first (the old name through its intent); an
// intent without its commit is a rename that never happened. A rename
// failing part way moves its files back and removes its markers.
//
// The markers' layouts are described in doc/file-formats.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vdb {

// Steps of a swap and of the work leading to it, reported to the test seam
// below: 1 the marker is in place, 2 the first staged file was moved, 3 all
// were moved, 4 the listed files were deleted (the marker still exists).
// Callers building the staged set report their own steps from 100 on; a
// rename reports 110 when it holds the table alone, closed, before its
// first file is renamed.
using TTableSwapStep = void (*)(int step);
// Test seam: called at each step; default: nothing.
extern TTableSwapStep TableSwapStep;

// The staging directory of the table at `path` (full path of its data
// file): the table's directory, "~", the data file name, ".new/".
std::string StagingDir(const std::string& path);
// The swap marker of the table at `path`: the table's directory, "~", the
// data file name, ".swp".
std::string SwapMarker(const std::string& path);

// Deletes the files of an unfinished staging directory and the directory;
// true when nothing of it is left.
bool RemoveStaging(const std::string& path);

// Commits the staged set of the table at `path` and completes the swap.
// obsolete: plain file names in the table's directory to delete once the
// staged files are in place. 0, or the system error of the step that failed
// before the marker was written (the old table is then untouched). A
// failure after that point leaves the marker, and the swap is completed at
// the next opening.
int16_t CommitTableSwap(const std::string& path, const std::vector<std::string>& obsolete);

// Commits the deletion of the table at `path` (full path of its data file)
// and deletes its files. files: plain names in the table's directory, the
// data file's among them. 0, or the system error of the step that failed:
// before the marker stands nothing is deleted; after it the deletion is
// finished by the next opening (or deletion) of the table.
int16_t CommitTableRemoval(const std::string& path, const std::vector<std::string>& files);

// One file of a rename: its full path now and after the rename.
struct TFileMove {
  std::string From;
  std::string To;
  bool operator==(const TFileMove&) const = default;
};

// The rename marker of the table whose data file is `path`: the table's
// directory, "~", the data file name, ".ren".
std::string RenameMarker(const std::string& path);

// Renames a table (closed, held alone by the caller) by the moves, its data
// file's last; none of the new names may exist. 0 when every file carries
// its new name; else the system error of the step that failed, with every
// file under its old name again (where a move back fails as well, the
// markers stay and the next opening finishes the rename).
int16_t CommitTableRename(const std::vector<TFileMove>& moves);

// Finishes a committed rename from or to the table at `path`. True when none
// is pending for it afterwards. dropStale: the caller holds the table's
// lock, so no rename of it runs: an intent without its commit goes.
bool FinishTableRename(const std::string& path, bool dropStale = false);

// Whether a rename marker, or what a kill left of a marker written aside,
// stands beside the table at `path`.
bool MarkersLeft(const std::string& path);
// For a caller holding the table's lock (so that no rename, deletion or
// restructuring of it runs): finishes a committed rename and removes an
// intent without its commit and the markers' unfinished asides. True when
// none is left.
bool DropStaleMarkers(const std::string& path);

// FinishTableSwap and FinishTableRename: what opening or creating a table
// does first. True when nothing is pending afterwards.
bool FinishPendingChanges(const std::string& path);

// Completes a committed swap of the table at `path` when its marker exists.
// True when no swap is pending afterwards; false when a marker is left (it
// could not be read, or a step failed).
bool FinishTableSwap(const std::string& path);

}  // namespace vdb
