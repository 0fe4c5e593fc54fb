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
// The marker's layout is described in doc/file-formats.md.
#pragma once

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

// Completes a committed swap of the table at `path` when its marker exists.
// True when no swap is pending afterwards; false when a marker is left (it
// could not be read, or a step failed).
bool FinishTableSwap(const std::string& path);

}  // namespace vdb
