// The kill sweep of the calls that change several files of a table: each
// call made by a child process that is killed just before one of its file
// changes after another (a sample of them by default, every one with
// VDB_CRASH_ALL_CUTS=1). The folder then holds what it held before the call
// or what the call makes, whole, once its tables are opened, with no marker
// left and nothing else touched; and the call made again goes through (or
// answers as made a second time), every name of it that holds no table
// takes a new one, and nothing the engine staged is left.
// The calls are swept by two suites (ChangeKillTest, ChangeKillCreationTest)
// so that each stays short.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/engine/api/ChangeFixture.h"

namespace vdb::test {

class ChangeKillSweep : public ChangeTest {
 protected:
  // The cut command run by a helper killed there: its last answer.
  std::string RunCut(long n, const std::string& command) {
    auto helper = Helper("priv1");
    const std::string answer = helper->Ask("cut " + std::to_string(n) + " " + command);
    helper->Kill();
    return answer;
  }

  void SweepKills(const std::vector<TChangeCase>& cases) {
    for (const TChangeCase& c : cases) {
      SCOPED_TRACE(c.What);
      const std::string before = View(Fresh("before"));
      const std::string counted = Fresh("count-" + c.Call);
      const std::string clean = RunCut(0, Command(c, counted));
      ASSERT_EQ(clean.rfind("ok 0 ", 0), 0u) << clean;
      const long changes = std::atol(clean.c_str() + 5);
      const std::string after = View(counted);
      ASSERT_NE(before, after);
      ASSERT_GT(changes, 3);
      const std::string twice = Twice(c);
      bool sawBefore = false, sawAfter = false;
      for (long n : ChangePoints(changes, 15)) {
        SCOPED_TRACE("killed before file change " + std::to_string(n) + " of " +
                     std::to_string(changes));
        const std::string folder = Fresh(c.Call + std::to_string(n));
        // Killed; or done, when this run made fewer changes than the counted
        // one (the lock layer's writes depend on timing).
        const std::string answer = RunCut(n, Command(c, folder));
        if (answer != "eof") {
          EXPECT_EQ(answer.rfind("ok 0 ", 0), 0u) << answer;
          EXPECT_LT(std::atol(answer.c_str() + 5), n) << answer;
        }
        const std::string view = View(folder, n % 2 == 1);
        if (view == before) {
          sawBefore = true;
          EXPECT_EQ(Markers(folder, true), "");
          // The same call goes through now, and leaves no build behind.
          int16_t again = 0;
          EXPECT_EQ(GoOn(c, folder, &again), after);
          EXPECT_EQ(again, 0) << LastErrorMsg;
        } else {
          sawAfter = true;
          EXPECT_EQ(view, after);
          EXPECT_EQ(Markers(folder), "");
          EXPECT_EQ(GoOn(c, folder), twice);
        }
      }
      EXPECT_TRUE(sawBefore);
      EXPECT_TRUE(sawAfter);
    }
  }
};

}  // namespace vdb::test
