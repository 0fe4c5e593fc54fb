// Fuzz target: a damaged control file. The input is the control file of the
// sample table T, shared (the scratch directory is a shared location), as a
// station that ended without logging out could have left it, or worse. The
// station then opens the table, reads it, appends and edits a record and
// closes it: every step ends, in success or an error, and nothing hangs.
#include <cstring>

#include "engine/api/VdbEng.h"
#include "tests/fuzz/FuzzReadBack.h"
#include "tests/fuzz/FuzzScratch.h"
#include "tests/fuzz/FuzzTarget.h"

namespace vdb::fuzz {

namespace {

// Makes the scratch directory a shared location, once.
void ShareScratch(const Scratch& scratch) {
  static bool shared = false;
  if (shared) return;
  TVdbNetParams net;
  VdbGetDefaultNetParams(net);
  std::strncpy(net.SharedDirs, scratch.Dir().c_str(), sizeof net.SharedDirs - 1);
  std::strncpy(net.PrivateDir, scratch.File("private").c_str(), sizeof net.PrivateDir - 1);
  VdbSetNetParams(net);
  shared = true;
}

}  // namespace

int FuzzOne(const uint8_t* data, size_t size) {
  Scratch& scratch = Scratch::Get();
  ShareScratch(scratch);
  scratch.Reset();
  scratch.Put("T.net", data, size);
  scratch.Put("T.mov", nullptr, 0);
  const int16_t rltn = VdbRltnOpen(scratch.File("T.dat").c_str(), "", 0, 0x10F);
  if (rltn <= 0) return 0;
  const int8_t cursor = VdbTableCreate(static_cast<int8_t>(rltn));
  if (cursor > 0) {
    ReadEverything(cursor, 10);
    if (VdbTableAppend(cursor) == 0) {
      VdbTableSetStr(cursor, "Name", "Fuzz");
      VdbTableSetStr(cursor, "Note", "memo");
      if (VdbTableAppendConfirm(cursor) != 0) VdbTableAppendCancel(cursor);
    }
    if (VdbTableFirst(cursor) >= 0 && VdbTableEdit(cursor) == 0) {
      VdbTableSetStr(cursor, "Num", "5");
      if (VdbTableEditConfirm(cursor) != 0) VdbTableEditCancel(cursor);
    }
    VdbTableDelete(cursor);
  }
  VdbRltnClose(static_cast<int8_t>(rltn));
  return 0;
}

std::vector<std::string> FuzzTokens() {
  return {std::string(1, '\0'), std::string(1, '\x01'), std::string(1, '\x7F'),
          std::string(1, '\xFF'), std::string(4, '\0'), std::string(28, '\0'),
          std::string("\x01\x00\x00\x00", 4), std::string("\xFF\xFF\xFF\xFF", 4)};
}

}  // namespace vdb::fuzz
