// A rename, a deletion and a restructuring of a table, each killed at one
// of its file changes after another (ChangeKillSweep.h).
#include <gtest/gtest.h>

#include "tests/engine/api/ChangeKillSweep.h"

namespace vdb::test {
namespace {

class ChangeKillTest : public ChangeKillSweep {};

TEST_F(ChangeKillTest, AKilledChangeLeavesTheFolderAsBeforeOrAfterIt) {
  SweepKills(WholeTableCases());
}

}  // namespace
}  // namespace vdb::test
