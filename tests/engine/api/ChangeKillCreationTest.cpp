// A structure copy, a dBase conversion into a new table, and an index's
// creation and deletion, each killed at one of its file changes after
// another (ChangeKillSweep.h).
#include <gtest/gtest.h>

#include "tests/engine/api/ChangeKillSweep.h"

namespace vdb::test {
namespace {

class ChangeKillCreationTest : public ChangeKillSweep {};

TEST_F(ChangeKillCreationTest, AKilledCreationLeavesTheFolderAsBeforeOrAfterIt) {
  SweepKills(CreationCases());
}

}  // namespace
}  // namespace vdb::test
