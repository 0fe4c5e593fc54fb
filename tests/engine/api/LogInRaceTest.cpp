// Log-ins to a shared table that fail, beside one that waits for them: a
// station whose log-in waits for another's that fails logs in (making the
// control files anew when the failing one took back the ones it made); a
// log-in that fails at any transfer of its control files names the file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <fstream>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/engine/api/NotedPeopleFixture.h"

namespace vdb::test {
namespace {

class LogInRaceTest : public NotedPeopleTest {
 protected:
  // Whether a lock request on the file at path waits (the kernel's lock
  // table lists it as blocked).
  static bool LockWaitsOn(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
      if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos)
        return true;
    return false;
  }
};

// Station A's log-in stops before one of its control-file writes; B's
// opening comes meanwhile; then A's write fails: A answers the failure,
// and B logs in and reads the table, whatever point A stopped at.
TEST_F(LogInRaceTest, ALogInWaitingForAFailingOneLogsIn) {
  // The two stations race for the header lock once A's write failed: a few
  // rounds of each point.
  for (int k = 2; k <= 3 * 14 - 1; ++k) {
    if (k % 14 < 2) continue;
    const int n = k % 14 / 2;
    const bool on = k % 2 == 1;
    SCOPED_TRACE("station A's control-file write " + std::to_string(n) + " fails" +
                 (on ? ", and every write after it" : ""));
    const std::string path = Fresh("race" + std::to_string(k));
    const std::string ctl = path.substr(0, path.size() - 4) + ".net";
    CrashStation a;
    ASSERT_EQ(a.Ask("stallfail .net " + std::to_string(n) + (on ? " on" : "")), "ok");
    a.Send("open " + path + " " + dir_.Path() + "/privA 11");
    const std::string stalled = a.Recv();
    if (stalled != "stalled") {
      // A's log-in made fewer writes: nothing left to fail.
      EXPECT_EQ(stalled, "ok");
      continue;
    }
    CrashStation b;
    b.Send("open " + path + " " + dir_.Path() + "/privB 12");
    // B either waits for A's header lock or gets through while A stops
    // outside it.
    ASSERT_TRUE(Eventually([&] { return LockWaitsOn(ctl) || b.Ready(0); }));
    a.Send("go on");
    const std::string answerA = a.Recv();
    EXPECT_TRUE(answerA.rfind("err ", 0) == 0 || answerA == "ok") << answerA;
    EXPECT_EQ(b.Recv(), "ok");
    EXPECT_EQ(b.Ask("nums").rfind("ok ", 0), 0u);
    a.CloseInput();
    b.CloseInput();
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
    std::string state;
    EXPECT_EQ(CheckTableFile(path, &state), "");
  }
}

// A log-in (the opening of a shared table whose control files are not
// there yet) whose k-th open, read or write of its control files fails: the
// opening fails naming a file of the table's, takes back the control files it made, and the
// table opens afterwards and reads as before.
TEST_F(LogInRaceTest, AFailedLogInNamesItsFile) {
  const std::string counted = Fresh("counted");
  FaultyFileIo count;
  SetDefaultLowFileIo(&count);
  const int16_t clean = VdbRltnOpen(counted.c_str(), "", 0, 0x0F);
  SetDefaultLowFileIo(nullptr);
  ASSERT_GT(clean, 0) << LastErrorMsg;
  VdbRltnCloseAll();
  std::string before;
  ASSERT_EQ(CheckTableFile(counted, &before), "");
  enum Kind { kOpen, kRead, kWrite };
  const struct {
    Kind kind;
    const char* name;
    const std::vector<std::string>& files;
  } kinds[] = {{kOpen, "open", count.Opened()},
               {kRead, "read", count.ReadNames()},
               {kWrite, "write", count.Written()}};
  int failures = 0;
  for (const auto& kind : kinds) {
    for (size_t k = 1; k <= kind.files.size(); ++k) {
      // The log-in's transfers: those of the control file and the movement
      // log.
      const std::string& file = kind.files[k - 1];
      if (!file.ends_with(".net") && !file.ends_with(".mov")) continue;
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(k) + " (" + file + ") fails");
      const std::string path = Fresh("fail");
      const std::string dir = path.substr(0, path.rfind('/') + 1);
      FaultyFileIo io;
      if (kind.kind == kOpen) io.FailOpens(static_cast<int>(k));
      if (kind.kind == kRead) io.FailRead(static_cast<int>(k));
      if (kind.kind == kWrite) io.FailWrite(static_cast<int>(k));
      SetDefaultLowFileIo(&io);
      const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
      SetDefaultLowFileIo(nullptr);
      char msg[512] = "";
      VdbGetLastError(msg, sizeof msg - 1);
      VdbRltnCloseAll();
      if (r > 0) continue;
      ++failures;
      EXPECT_NE(std::string(msg).find(dir), std::string::npos) << r << ": " << msg;
      for (const char* ext : {".net", ".mov"})
        EXPECT_FALSE(FileExists(dir + "people" + ext)) << ext;
      std::string state;
      EXPECT_EQ(CheckTableFile(path, &state), "");
      EXPECT_EQ(state, before);
    }
  }
  EXPECT_GT(failures, 0);
}

// An opening without write rights beside an empty journal (no change of a
// dead writer's waits) logs out as the last station and takes the control
// files with it; the journal stays as it is.
TEST_F(LogInRaceTest, AReadOnlyOpeningBesideAnEmptyJournalLeavesNoControlFiles) {
  const std::string path = Fresh("empty-journal");
  const std::string base = path.substr(0, path.size() - 4);
  std::ofstream{base + ".tra"};
  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0);
  ASSERT_GT(r, 0) << LastErrorMsg;
  VdbRltnCloseAll();
  for (const char* ext : {".net", ".mov"}) EXPECT_FALSE(FileExists(base + ext)) << ext;
  ASSERT_TRUE(FileExists(base + ".tra"));
  EXPECT_EQ(std::filesystem::file_size(base + ".tra"), 0u);
}

// An opening that finds a FIFO in place of the control file fails naming
// it, leaves it, and takes back the movement log it made.
TEST_F(LogInRaceTest, AControlFileThatIsNoFileFailsTheOpeningAndKeepsNothingMade) {
  const std::string path = Fresh("fifo");
  const std::string base = path.substr(0, path.size() - 4);
  ASSERT_EQ(::mkfifo((base + ".net").c_str(), 0600), 0);
  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  char msg[512] = "";
  VdbGetLastError(msg, sizeof msg - 1);
  VdbRltnCloseAll();
  EXPECT_LT(r, 0);
  EXPECT_NE(std::string(msg).find(base + ".net"), std::string::npos) << msg;
  EXPECT_FALSE(FileExists(base + ".mov"));
  struct stat st {};
  ASSERT_EQ(::stat((base + ".net").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace vdb::test
