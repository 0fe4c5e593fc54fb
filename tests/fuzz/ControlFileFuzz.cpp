// Fuzz target: a damaged control file. The input is the control file of the
// sample table T, shared (the scratch directory is a shared location), as a
// station that ended without logging out could have left it, or worse. The
// station then opens the table and reads it; then the input is written over
// the control file once more while the table is open (this station's slot
// among the ones it overwrites), its first four bytes over the record count
// in the data file's header, and the change is announced by a raised change
// counter, as another station's change would be. The station takes the
// change in, reads again, appends and edits a record, rebuilds the indexes
// and closes the table: every step ends, in success or an error, and nothing
// hangs.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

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

// Writes size bytes at offset 0 of the file at path in place (the file
// keeps its length where it is longer), as another process writes into a
// file this one has open.
void WriteInPlace(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// The input written while T is open: over the control file, with a change
// counter one above the file's, and its first four bytes over the record
// count of T's (level-3) header, at byte 10.
void DamageWhileOpen(const Scratch& scratch, const uint8_t* data, size_t size) {
  constexpr size_t kChangeCounter = 6, kDatRecordCount = 10;
  std::vector<uint8_t> control(data, data + size);
  if (control.size() >= kChangeCounter + 4) {
    uint8_t now[4] = {};
    const int fd = ::open(scratch.File("T.net").c_str(), O_RDONLY);
    if (fd >= 0) {
      if (::pread(fd, now, 4, kChangeCounter) != 4) std::memset(now, 0, 4);
      ::close(fd);
    }
    uint32_t counter = static_cast<uint32_t>(now[0]) | static_cast<uint32_t>(now[1]) << 8 |
                       static_cast<uint32_t>(now[2]) << 16 | static_cast<uint32_t>(now[3]) << 24;
    ++counter;
    for (size_t i = 0; i < 4; ++i) control[kChangeCounter + i] = static_cast<uint8_t>(counter >> (8 * i));
  }
  WriteInPlace(scratch.File("T.net"), control.data(), control.size());
  if (size >= 4) {
    const int fd = ::open(scratch.File("T.dat").c_str(), O_WRONLY);
    if (fd >= 0) {
      // A failed write leaves the header as it was: nothing more to take in.
      const bool written = ::pwrite(fd, data, 4, kDatRecordCount) == 4;
      (void)written;
      ::close(fd);
    }
  }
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
    DamageWhileOpen(scratch, data, size);
    VdbRegisterModifications();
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
  VdbRltnRefreshIndex(static_cast<int8_t>(rltn), nullptr, nullptr);
  VdbRltnClose(static_cast<int8_t>(rltn));
  return 0;
}

std::vector<std::string> FuzzTokens() {
  return {std::string(1, '\0'), std::string(1, '\x01'), std::string(1, '\x7F'),
          std::string(1, '\xFF'), std::string(4, '\0'), std::string(28, '\0'),
          std::string("\x01\x00\x00\x00", 4), std::string("\xFF\xFF\xFF\xFF", 4)};
}

}  // namespace vdb::fuzz
