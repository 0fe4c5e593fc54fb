// A structure copy, a dBase conversion into a new table, and an index's
// creation and deletion, each killed at one of its file changes after
// another (ChangeKillSweep.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/engine/api/ChangeKillSweep.h"

namespace vdb::test {
namespace {

class ChangeKillCreationTest : public ChangeKillSweep {};

TEST_F(ChangeKillCreationTest, AKilledCreationLeavesTheFolderAsBeforeOrAfterIt) {
  SweepKills(CreationCases());
}

// An index creation or deletion killed while the index file lies under its
// staging name, then the table deleted: nothing of the table is left, that
// file included.
TEST_F(ChangeKillCreationTest, ADeletedTableTakesTheStagedFileOfAKilledIndexChange) {
  for (const TChangeCase& c : CreationCases()) {
    if (c.Call != "index" && c.Call != "delindex") continue;
    SCOPED_TRACE(c.What);
    const std::string clean = RunCut(0, Command(c, Fresh("count-" + c.Call)));
    ASSERT_EQ(clean.rfind("ok 0 ", 0), 0u) << clean;
    const long changes = std::atol(clean.c_str() + 5);
    bool staged = false;
    for (long n : ChangePoints(changes, 15)) {
      SCOPED_TRACE("killed before file change " + std::to_string(n));
      const std::string folder = Fresh(c.Call + std::to_string(n));
      RunCut(n, Command(c, folder));
      const std::vector<std::string> left = FilesOf(folder, "~t.dat.");
      if (std::none_of(left.begin(), left.end(),
                       [](const std::string& f) { return f.ends_with(".ind"); }))
        continue;
      staged = true;
      EXPECT_EQ(VdbDeleteDatFile((folder + "/t.dat").c_str(), "", 0), 0) << LastErrorMsg;
      EXPECT_FALSE(FileExists(folder + "/t.dat"));
      EXPECT_EQ(FilesOf(folder, "~t.dat"), std::vector<std::string>{});
    }
    EXPECT_TRUE(staged);
  }
}

}  // namespace
}  // namespace vdb::test
