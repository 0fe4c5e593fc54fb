// Two processes on one table: a data set here, the engine API in the helper
// program tests/helpers/vdb_api_helper. The data set takes in the other
// process's appends when its database refreshes, and editing a record the
// other process edits fails with the engine's lock error in the component's
// exception.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "components/Field.h"
#include "components/VdbDataSet.h"
#include "tests/common/ChildProcess.h"
#include "tests/components/VdbTables.h"

namespace vdb::test {
namespace {

class VdbDataSetSharedTest : public VdbTablesTest {};

TEST_F(VdbDataSetSharedTest, AppendsAfterARefreshAndTheRecordLock) {
  const std::string path = People(2);
  auto db = Database();
  db->SetPrivateDir(dir.File("private"));
  TableDataSet ds("People");
  ds.SetDatabaseName("Main");
  ds.Open();
  ASSERT_EQ(ds.RecordCount(), 2);

  ChildProcess other(std::string(VDB_TEST_HELPER_DIR) + "/vdb_api_helper", {},
                     std::chrono::seconds(20), ChildProcess::OnClose::KillIfStuck);
  ASSERT_EQ(other.Ask("open " + path + " " + dir.File("other") + " 4242"), "ok");
  ASSERT_EQ(other.Ask("append Carl 3"), "ok 0");
  ASSERT_EQ(other.Ask("register").rfind("ok", 0), 0u);  // writes the pending append

  db->RefreshDataSets();
  EXPECT_EQ(ds.RecordCount(), 3);
  ds.Last();
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Carl");

  // The other process edits record 1: editing it here fails at once.
  ASSERT_EQ(other.Ask("goto 1"), "ok 1");
  ASSERT_EQ(other.Ask("edit"), "ok 0 0");
  ds.First();
  ExpectRecordLockError([&] { ds.Edit(); });
  EXPECT_EQ(ds.State(), DataSetState::Browse);

  // Once the other process lets go, the edit goes through and it sees it.
  ASSERT_EQ(other.Ask("cancel"), "ok 0");
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("Anna");
  ds.Post();
  ASSERT_EQ(other.Ask("register").rfind("ok", 0), 0u);
  EXPECT_EQ(other.Ask("names"), "ok Anna,P2,Carl");
  other.Send("exit");
}

}  // namespace
}  // namespace vdb::test
