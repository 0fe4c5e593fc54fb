// A conversion to dBase over an existing pair (dBase file and memo file)
// killed just before one of its file changes after another (a sample by
// default, every one with VDB_CRASH_ALL_CUTS=1): what a reader of the name
// gets is the old pair or the new one, whole, or a refusal naming the
// marker of the conversion the dead process committed (which it leaves); a
// next conversion of the name stopped at once leaves the old pair or the
// dead one's, whole, and one that runs through gives the new pair, leaving
// nothing the engine staged; the tables of the folder stay sound and as
// they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/engine/api/ChangeKillSweep.h"

namespace vdb::test {
namespace {

int16_t StopAtOnce(int32_t, int32_t) { return 1; }

class DbaseConversionKillTest : public ChangeKillSweep {
 protected:
  // What a reader of the dBase pair d in folder gets: the records with
  // their memos of the table it converts into, or "refused: " and the
  // last error.
  static std::string ReadPair(const std::string& folder) {
    const std::string back = folder + "/back.dat";
    if (VdbConvertFromDBase((folder + "/d").c_str(), back.c_str(), nullptr) != 0)
      return "refused: " + LastErrorMsg;
    std::string state;
    const std::string problem = CheckTableFile(back, &state);
    EXPECT_EQ(VdbDeleteDatFile(back.c_str(), "", 0), 0) << LastErrorMsg;
    return problem.empty() ? state : "damaged: " + problem;
  }
};

TEST_F(DbaseConversionKillTest, AKilledConversionLeavesOnePairWholeAndTheNameFree) {
  const TChangeCase c{"conversion to dBase", "todbase", {"x.dat", "d"}, "", ""};
  const std::string tables = View(Fresh("tables"));
  const std::string before = ReadPair(Fresh("before"));
  ASSERT_EQ(before.find("refused"), std::string::npos) << before;
  const std::string counted = Fresh("count");
  const std::string clean = RunCut(0, Command(c, counted));
  ASSERT_EQ(clean.rfind("ok 0 ", 0), 0u) << clean;
  const long changes = std::atol(clean.c_str() + 5);
  const std::string after = ReadPair(counted);
  ASSERT_NE(before, after);
  ASSERT_EQ(after.find("refused"), std::string::npos) << after;
  bool sawBefore = false, sawAfter = false, sawRefused = false;
  for (long n : ChangePoints(changes, 15)) {
    SCOPED_TRACE("killed before file change " + std::to_string(n) + " of " +
                 std::to_string(changes));
    const std::string folder = Fresh("cut" + std::to_string(n));
    const std::string answer = RunCut(n, Command(c, folder));
    if (answer != "eof") {
      EXPECT_EQ(answer.rfind("ok 0 ", 0), 0u) << answer;
    }
    // A reader finds one pair whole, or refuses naming the marker that
    // stands for the dead conversion's change (which it leaves).
    const std::string read = ReadPair(folder);
    if (read.rfind("refused: ", 0) == 0) {
      sawRefused = true;
      EXPECT_NE(read.find("~d.DBF.swp"), std::string::npos) << read;
    } else {
      EXPECT_TRUE(read == before || read == after) << read;
    }
    // The next conversion of the name finishes or drops what the dead one
    // left before it begins: stopped at once, the name holds one pair.
    EXPECT_EQ(VdbConvertToDBase((folder + "/x.dat").c_str(), (folder + "/d").c_str(), StopAtOnce),
              -114);
    const std::string settled = ReadPair(folder);
    EXPECT_TRUE(settled == before || settled == after) << settled;
    (settled == before ? sawBefore : sawAfter) = true;
    if (read == before || read == after) {
      EXPECT_EQ(settled, read);
    } else {
      EXPECT_EQ(settled, after) << "a committed conversion is finished";
    }
    // One that runs through gives the new pair and leaves nothing staged.
    EXPECT_EQ(VdbConvertToDBase((folder + "/x.dat").c_str(), (folder + "/d").c_str(), nullptr), 0)
        << LastErrorMsg;
    EXPECT_EQ(ReadPair(folder), after);
    EXPECT_EQ(FilesOf(folder, "~"), std::vector<std::string>{});
    EXPECT_EQ(View(folder), tables);
  }
  EXPECT_TRUE(sawBefore);
  EXPECT_TRUE(sawAfter);
  EXPECT_TRUE(sawRefused);
}

}  // namespace
}  // namespace vdb::test
