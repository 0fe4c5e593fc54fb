// Two processes on one table: a data set here, the engine API in the helper
// program tests/helpers/vdb_api_helper. The data set takes in the other
// process's appends when its database refreshes, editing a record the
// other process edits fails with the engine's lock error in the component's
// exception, and a row the other process changes between two row reads of
// a scan shows at the next read.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "components/Field.h"
#include "components/VdbDataSet.h"
#include "tests/common/ChildProcess.h"
#include "tests/components/VdbTables.h"

namespace vdb::test {
namespace {

class VdbDataSetSharedTest : public VdbTablesTest {
 protected:
  void TearDown() override {
    ds.Close();
    db.reset();
    VdbTablesTest::TearDown();
  }
  // The people table with `rows` rows, open in ds on a database of its own
  // private directory; the table's path.
  std::string OpenPeople(int rows) {
    const std::string path = People(rows);
    db = Database();
    db->SetPrivateDir(dir.File("private"));
    ds.SetDatabaseName("Main");
    ds.Open();
    return path;
  }
  // The other process, which must open the table at `path` itself.
  static ChildProcess OtherProcess() {
    return ChildProcess(std::string(VDB_TEST_HELPER_DIR) + "/vdb_api_helper", {},
                        std::chrono::seconds(20), ChildProcess::OnClose::KillIfStuck);
  }
  std::string OpenCommand(const std::string& path) {
    return "open " + path + " " + dir.File("other") + " 4242";
  }

  std::unique_ptr<TVdbDatabase> db;
  TableDataSet ds{"People"};
};

TEST_F(VdbDataSetSharedTest, AppendsAfterARefreshAndTheRecordLock) {
  const std::string path = OpenPeople(2);
  ASSERT_EQ(ds.RecordCount(), 2);

  ChildProcess other = OtherProcess();
  ASSERT_EQ(other.Ask(OpenCommand(path)), "ok");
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

TEST_F(VdbDataSetSharedTest, ARowChangedByTheOtherProcessShowsAtTheNextRowRead) {
  const std::string path = OpenPeople(3);
  ds.First();
  ASSERT_EQ(ds.FieldByName("Name")->AsString(), "P1");

  ChildProcess other = OtherProcess();
  ASSERT_EQ(other.Ask(OpenCommand(path)), "ok");
  ASSERT_EQ(other.Ask("goto 2"), "ok 2");
  ASSERT_EQ(other.Ask("edit"), "ok 0 0");
  ASSERT_EQ(other.Ask("set Name Changed"), "ok 0");
  ASSERT_EQ(other.Ask("set Num 42"), "ok 0");
  ASSERT_EQ(other.Ask("confirm"), "ok 0");

  ds.Next();
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Changed");
  EXPECT_EQ(ds.FieldByName("Num")->AsInteger(), 42);
  other.Send("exit");
}

}  // namespace
}  // namespace vdb::test
