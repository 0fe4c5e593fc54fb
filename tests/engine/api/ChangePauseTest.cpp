// Every call that changes several files of a table, made by a child process
// that pauses just before one of its file changes after another (a sample
// of them by default, every one with VDB_CRASH_ALL_CUTS=1) while a second
// process opens the table the call works on: the second process finds the
// table as it was before the call or as the call leaves it, whole, or no
// table where there is none then; it waits while the change runs on. The
// call goes through (or is refused, changing nothing, while the second
// process has the table open), and the folder ends as the call leaves it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "engine/storage/NetWare.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/api/ChangeFixture.h"

namespace vdb::test {
namespace {

// The inodes of the files in folder on which some process waits for an
// open-file-description lock (the lines of /proc/locks marked "->").
bool SomeoneWaitsForALockIn(const std::string& folder) {
  std::set<unsigned long long> inodes;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    struct stat st {};
    if (::stat(e.path().c_str(), &st) == 0) inodes.insert(st.st_ino);
  }
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    if (line.find("->") == std::string::npos) continue;
    // "... MAJ:MIN:INODE START END": the inode follows the second ':'.
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      const size_t second = word.find(':', word.find(':') + 1);
      if (word.find(':') == std::string::npos || second == std::string::npos) continue;
      if (inodes.count(std::strtoull(word.c_str() + second + 1, nullptr, 10)) > 0) return true;
    }
  }
  return false;
}

// The stations logged in to the control file ctl, read without a lock.
int StationsIn(const std::string& ctl) {
  if (!FileExists(ctl)) return 0;
  const std::vector<uint8_t> bytes = ReadAll(ctl);
  if (bytes.size() < static_cast<size_t>(kNetHeaderSize)) return 0;
  return DecodeNetHeader(bytes.data()).Users;
}

class ChangePauseTest : public ChangeTest {};

TEST_F(ChangePauseTest, ASecondProcessOpeningMeanwhileFindsTheTableBeforeOrAfterTheChange) {
  auto changer = Helper("priv1");
  auto opener = Helper("priv2");
  for (const TChangeCase& c : ChangeCases()) {
    SCOPED_TRACE(c.What);
    const std::string before = View(Fresh("before"));
    const std::string counted = Fresh("count-" + c.Call);
    const std::string clean = changer->Ask("cut 0 " + Command(c, counted));
    ASSERT_EQ(clean.rfind("ok 0 ", 0), 0u) << clean;
    const long changes = std::atol(clean.c_str() + 5);
    const std::string after = View(counted);
    ASSERT_NE(before, after);
    // What an opener may find: the record and column counts of the table
    // before and after the call, or none.
    std::set<std::string> found;
    for (const std::string& folder : {Fresh("peek-before"), counted}) {
      opener->Send("peek " + folder + "/" + c.Peek);
      ASSERT_EQ(opener->Recv(), "trying");
      found.insert(opener->Recv());
    }
    for (long n : ChangePoints(changes, 12)) {
      SCOPED_TRACE("paused before file change " + std::to_string(n) + " of " +
                   std::to_string(changes));
      const std::string folder = Fresh(c.Call + std::to_string(n));
      const std::string peeked = folder + "/" + c.Peek;
      changer->Send("pause " + std::to_string(n) + " " + Command(c, folder));
      std::string answer = changer->Recv();
      std::string seen = "none";
      if (answer == "paused") {
        opener->Send("peek " + peeked);
        ASSERT_EQ(opener->Recv(), "trying");
        // The opener is done, or waits for a lock of the change (in the
        // lock layer, or the change's own), before the change goes on.
        const std::string ctl = peeked.substr(0, peeked.size() - 4) + ".net";
        EXPECT_TRUE(Eventually([&] {
          return opener->Ready(0) || SomeoneWaitsForALockIn(folder) || StationsIn(ctl) >= 2;
        }));
        changer->Send("go on");
        answer = changer->Recv();
        seen = opener->Recv();
        EXPECT_EQ(found.count(seen), 1u) << seen;
      }
      ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
      const int16_t result = static_cast<int16_t>(std::atoi(answer.c_str() + 3));
      const std::string view = View(folder, n % 2 == 1);
      if (result != 0) {
        // Refused while the opener had the table open: nothing changed.
        EXPECT_EQ(view, before) << "result " << result << ", opener " << seen;
        EXPECT_EQ(RunHere(c, folder), 0) << LastErrorMsg;
        EXPECT_EQ(View(folder), after);
      } else {
        EXPECT_EQ(view, after);
      }
      EXPECT_EQ(Markers(folder), "");
    }
  }
}

}  // namespace
}  // namespace vdb::test
