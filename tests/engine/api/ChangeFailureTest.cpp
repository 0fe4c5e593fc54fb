// Every call that changes several files of a table, made while the device
// fails one of its file changes (a write or a change of names), and a
// rename and a deletion while it fails one of their openings of an existing
// file, one after another (a sample of them by
// default, every one with VDB_CRASH_ALL_CUTS=1): a call that answers
// success has made its change, one that answers a failure has changed
// nothing, and goes through once the device works; what a change that
// counted could not clean up (a marker, a deleted table's control file) is
// gone once the names are opened again; the call made again and a new
// table under every name it left free leave nothing the engine staged.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "engine/storage/LowFiles.h"
#include "tests/engine/api/ChangeFixture.h"

namespace vdb::test {
namespace {

// Counts the file changes (writes and changes of names) and the openings
// of existing files the engine makes, and fails number FailAt of the kind
// asked for with EIO (0: none).
class FailOne : public LowFileIo {
 public:
  bool Opens = false;  // fail an opening, else a change
  long Changes = 0, Openings = 0, FailAt = 0;

  ssize_t Read(LowFile&, int fd, uint8_t* buf, size_t n, int64_t pos) override {
    return SystemRead(fd, buf, n, pos);
  }
  ssize_t Write(LowFile&, int fd, const uint8_t* buf, size_t n, int64_t pos) override {
    if (Fails(false)) return -1;
    return SystemWrite(fd, buf, n, pos);
  }
  int ChangeName(NameChange op, const char* from, const char* to) override {
    if (Fails(false)) return -1;
    return SystemChangeName(op, from, to);
  }
  int Open(LowFile& f, int flags) override {
    if (Fails(true)) return -1;
    return SystemOpen(f.F.Name.c_str(), flags);
  }

 private:
  bool Fails(bool opening) {
    if (++(opening ? Openings : Changes) != FailAt || opening != Opens) return false;
    errno = EIO;
    return true;
  }
};

class ChangeFailureTest : public ChangeTest {};

TEST_F(ChangeFailureTest, AnAnswerOfSuccessMeansTheChangeIsMadeAndAFailureThatNothingIs) {
  const std::string before = View(Fresh("before"));
  for (const TChangeCase& c : ChangeCases()) {
    SCOPED_TRACE(c.What);
    FailOne io;
    const std::string counted = Fresh("count-" + c.Call);
    SetDefaultLowFileIo(&io);
    const int16_t clean = RunHere(c, counted);
    SetDefaultLowFileIo(nullptr);
    ASSERT_EQ(clean, 0) << LastErrorMsg;
    const std::string after = View(counted);
    const std::string twice = Twice(c);
    for (const bool opens : {false, true}) {
      // The openings of a rename and a deletion (their own reopens and the
      // markers'); the other calls open what they read and build.
      if (opens && c.Call != "rename" && c.Call != "delete") continue;
      const long total = opens ? io.Openings : io.Changes;
      for (long n : ChangePoints(total, 12)) {
        SCOPED_TRACE(std::string("failing ") + (opens ? "opening " : "change ") +
                     std::to_string(n) + " of " + std::to_string(total));
        const std::string folder = Fresh(c.Call + (opens ? "-o" : "-c") + std::to_string(n));
        FailOne fail;
        fail.Opens = opens;
        fail.FailAt = n;
        SetDefaultLowFileIo(&fail);
        const int16_t r = RunHere(c, folder);
        SetDefaultLowFileIo(nullptr);
        const std::string why = LastErrorMsg;
        const std::string view = View(folder, n % 2 == 1);
        // A restructuring that made its change but could not open the new
        // table again answers that the handle no longer names an open table.
        const bool made = r == 0 || (c.Call == "restructure" && r == VDB_INVALID_RELATION_HANDLE);
        if (made) {
          EXPECT_EQ(view, after) << "answered success";
        } else {
          EXPECT_EQ(view, before) << "answered " << r << ": " << why;
        }
        EXPECT_EQ(Markers(folder), "");
        // The same call goes on: made again, or through once the device works.
        int16_t again = 0;
        EXPECT_EQ(GoOn(c, folder, &again), made ? twice : after);
        if (!made) {
          EXPECT_EQ(again, 0) << LastErrorMsg;
        }
        // A table that is gone leaves none of its files, its lock layer's
        // included.
        if (after.find("t: -\n") != std::string::npos) {
          EXPECT_EQ(FilesOf(folder, "t."), std::vector<std::string>{});
        }
      }
    }
  }
}

}  // namespace
}  // namespace vdb::test
