// Editing a shared table from two processes through the engine API alone:
// record edit locks between stations, appends that wait in the cursor while
// the other station holds the write lock, table locks, and edits started
// while another station's deletion moves records. The other process is
// tests/helpers/vdb_api_helper, driven over two pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/engine/api/SharedEditFixture.h"

namespace vdb {
namespace {

using SharedEditTest = test::SharedTableTest;

TEST_F(SharedEditTest, SecondStationCannotEditTheRecord) {
  ASSERT_EQ(VdbTableSetRecNo(h_, 1), 1);
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(helper_->Ask("goto 1"), "ok 1");
  EXPECT_EQ(helper_->Ask("edit"), "ok -31 -105");
  // Another record is free for the other station.
  ASSERT_EQ(helper_->Ask("goto 2"), "ok 2");
  EXPECT_EQ(helper_->Ask("edit"), "ok 0 0");
  EXPECT_EQ(helper_->Ask("cancel"), "ok 0");
  // Released by the cancel, the record can be edited over there; then not
  // here.
  EXPECT_EQ(VdbTableEditCancel(h_), 0);
  ASSERT_EQ(helper_->Ask("goto 1"), "ok 1");
  EXPECT_EQ(helper_->Ask("edit"), "ok 0 0");
  EXPECT_EQ(VdbTableEdit(h_), -31);
  char msg[256];
  EXPECT_EQ(VdbGetLastError(msg, 255), -105);
  EXPECT_EQ(helper_->Ask("set Name Z"), "ok 0");
  EXPECT_EQ(helper_->Ask("confirm"), "ok 0");
  EXPECT_EQ(VdbTableEdit(h_), 0);
  EXPECT_EQ(VdbTableEditCancel(h_), 0);
  EXPECT_EQ(helper_->Ask("names"), "ok Z,B");
}

// A bulk replace stops at a record under an edit lock it does not hold, and
// keeps what it changed before: one another station holds, or one this
// station holds on another record (through another handle) once the other
// station has gone.
TEST_F(SharedEditTest, ReplaceStopsAtARecordUnderAnEditLock) {
  ASSERT_EQ(Add("C"), 0);
  ASSERT_EQ(VdbSetPrimaryTable(h_), 0);
  ASSERT_EQ(helper_->Ask("goto 2"), "ok 2");
  ASSERT_EQ(helper_->Ask("edit"), "ok 0 0");
  EXPECT_EQ(VdbTableReplace(h_, "Num < 5", "Num := Num + 5", nullptr, false), 1);
  ASSERT_EQ(helper_->Ask("cancel"), "ok 0");
  EXPECT_EQ(VdbTableReplace(h_, "Num < 5", "Num := Num + 5", nullptr, false), 2);
  ASSERT_EQ(helper_->Ask("close"), "ok 0");

  const int8_t other = VdbTableCreate(VdbGetRltnHdl(path_.c_str()));
  ASSERT_GT(other, 0);
  ASSERT_EQ(VdbTableSetRecNo(other, 3), 3);
  ASSERT_EQ(VdbTableEdit(other), 0);
  ASSERT_EQ(VdbSetPrimaryTable(h_), 0);
  EXPECT_EQ(VdbTableReplace(h_, "Num < 10", "Num := Num + 5", nullptr, false), 0);
  EXPECT_EQ(VdbTableEditCancel(other), 0);
  EXPECT_EQ(VdbTableReplace(h_, "Num < 10", "Num := Num + 5", nullptr, false), 3);
  for (int32_t n = 1; n <= 3; ++n) {
    char num[16] = "";
    ASSERT_EQ(VdbTableSetRecNo(h_, n), n);
    ASSERT_EQ(VdbTableGetStr(h_, "Num", num, sizeof num - 1), 0);
    EXPECT_STREQ(num, "10") << "record " << n;
  }
  EXPECT_EQ(VdbTableDelete(other), 0);
}

TEST_F(SharedEditTest, AppendsWaitWhileTheOtherStationWrites) {
  ASSERT_EQ(VdbTableSetRecNo(h_, 1), 1);
  ASSERT_EQ(helper_->Ask("wlock"), "ok 0");
  EXPECT_EQ(VdbTableLock(h_, 2, 0), -47);
  // Edits are refused, deletes too; appends are kept and count as done.
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Num", "5"), 0);
  EXPECT_EQ(VdbTableEditConfirm(h_), -31);
  EXPECT_EQ(VdbTableEditCancel(h_), 0);
  EXPECT_EQ(VdbTableDeleteRecord(h_), -31);
  EXPECT_EQ(Add("C"), 0);
  EXPECT_EQ(VdbTableGetRecNo(h_), 1);  // back on the record it stood on
  EXPECT_EQ(VdbRltnRecordCount(VdbTableGetRltnHdl(h_)), 2);
  EXPECT_EQ(helper_->Ask("names"), "ok A,B");
  ASSERT_EQ(helper_->Ask("unlock"), "ok 0");
  // Registering the modifications writes it.
  VdbRegisterModifications();
  EXPECT_EQ(helper_->Ask("names"), "ok A,B,C");

  // The next append that gets the lock writes the waiting ones first.
  ASSERT_EQ(helper_->Ask("wlock"), "ok 0");
  EXPECT_EQ(Add("D"), 0);
  EXPECT_EQ(Add("E"), 0);
  ASSERT_EQ(helper_->Ask("unlock"), "ok 0");
  EXPECT_EQ(helper_->Ask("names"), "ok A,B,C");
  EXPECT_EQ(Add("F"), 0);
  EXPECT_EQ(helper_->Ask("names"), "ok A,B,C,D,E,F");

  // Closing the handle writes what still waits.
  ASSERT_EQ(helper_->Ask("wlock"), "ok 0");
  EXPECT_EQ(Add("G"), 0);
  ASSERT_EQ(helper_->Ask("unlock"), "ok 0");
  EXPECT_EQ(VdbTableDelete(h_), 0);
  EXPECT_EQ(helper_->Ask("names"), "ok A,B,C,D,E,F,G");

  // With the lock free, this station locks and the other is refused.
  h_ = VdbTableCreate(VdbGetRltnHdl(path_.c_str()));
  ASSERT_GT(h_, 0);
  EXPECT_EQ(VdbTableLock(h_, 2, 0), 0);
  EXPECT_EQ(helper_->Ask("wlock"), "ok -47");
  EXPECT_EQ(VdbTableUnlock(h_, 2), 0);
  EXPECT_EQ(helper_->Ask("wlock"), "ok 0");
  EXPECT_EQ(helper_->Ask("unlock"), "ok 0");
}

// An edit of a record that another station has deleted since the cursor
// read it (the deletion committed): the edit's lock takes the deletion in,
// and the cursor stands on the record moved into the deleted one's place.
// The edit locks that record, not the one after it in record order (which
// the table's position moves on to), and its post is written there instead
// of being refused as another user's edit.
TEST_F(SharedEditTest, AnEditAfterAnotherStationsDeletionLocksTheRecordTheCursorShows) {
  for (const char* name : {"C", "D"}) ASSERT_EQ(Add(name), 0);
  ASSERT_EQ(VdbTableSetRecNo(h_, 2), 2);
  ASSERT_EQ(helper_->Ask("goto 2"), "ok 2");
  ASSERT_EQ(helper_->Ask("delete"), "ok 0");  // D moves to record 2
  ASSERT_EQ(VdbTableEdit(h_), 0) << LastErrorMsg;
  char name[32] = "";
  ASSERT_EQ(VdbTableGetStr(h_, "Name", name, sizeof name - 1), 0);
  EXPECT_STREQ(name, "D");
  // The record after it is free, the record itself is not.
  ASSERT_EQ(helper_->Ask("goto 3"), "ok 3");
  EXPECT_EQ(helper_->Ask("edit"), "ok 0 0");
  EXPECT_EQ(helper_->Ask("cancel"), "ok 0");
  ASSERT_EQ(helper_->Ask("goto 2"), "ok 2");
  EXPECT_EQ(helper_->Ask("edit"), "ok -31 -105");
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "X"), 0);
  EXPECT_EQ(VdbTableEditConfirm(h_), 0) << LastErrorMsg;
  EXPECT_EQ(VdbTableGetRecNo(h_), 2);
  EXPECT_EQ(helper_->Ask("names"), "ok A,X,C");
}

// An edit that starts while another station deletes a record (its write
// lock still held, the deletion done) takes its edit lock on the record
// where that deletion put it: the last record, moved into the deleted one's
// place, is posted there (not refused as edited by another user), and the
// deleted record is refused as gone. Nobody else edits either record.
struct DeletionDuringEdit {
  const char* what;
  int32_t from;     // the record this cursor edits
  int16_t post;     // the post's result once the other station unlocks
  int16_t error;    // the last error after it
  const char* nums;  // Num of the records in record order afterwards
};

void PrintTo(const DeletionDuringEdit& c, std::ostream* out) { *out << c.what; }

class EditDuringDeletionTest : public test::SharedTableTest,
                               public ::testing::WithParamInterface<DeletionDuringEdit> {};

TEST_P(EditDuringDeletionTest, ThePostGoesWhereTheRecordIsNow) {
  const DeletionDuringEdit& c = GetParam();
  for (const char* name : {"C", "D", "E", "F"}) ASSERT_EQ(Add(name), 0);
  ASSERT_EQ(VdbTableSetRecNo(h_, c.from), c.from);
  ASSERT_EQ(helper_->Ask("wlock"), "ok 0");
  ASSERT_EQ(helper_->Ask("goto 2"), "ok 2");
  ASSERT_EQ(helper_->Ask("delete"), "ok 0");  // F moves to record 2
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Num", "60"), 0);
  EXPECT_EQ(VdbTableEditConfirm(h_), -31);
  ASSERT_EQ(helper_->Ask("unlock"), "ok 0");
  char msg[256] = "";
  EXPECT_EQ(VdbTableEditConfirm(h_), c.post);
  EXPECT_EQ(VdbGetLastError(msg, 255), c.error) << msg;
  EXPECT_EQ(VdbTableGetRecNo(h_), 2);
  EXPECT_EQ(VdbTableEditCancel(h_), 0);
  EXPECT_EQ(helper_->Ask("names"), "ok A,F,C,D,E");
  std::string nums;
  for (int32_t n = 1; n <= 5; ++n) {
    char num[16] = "";
    ASSERT_EQ(VdbTableSetRecNo(h_, n), n);
    ASSERT_EQ(VdbTableGetStr(h_, "Num", num, sizeof num - 1), 0);
    nums += std::string(n > 1 ? "," : "") + num;
  }
  EXPECT_EQ(nums, c.nums);
}

// The same edit is refused when a third station edits the moved record: its
// edit lock followed the record to its new number.
TEST_F(SharedEditTest, AnEditStartedDuringADeletionIsRefusedWhereAnotherStationEditsTheMovedRecord) {
  for (const char* name : {"C", "D", "E", "F"}) ASSERT_EQ(Add(name), 0);
  test::ChildProcess third(std::string(VDB_TEST_HELPER_DIR) + "/vdb_api_helper", {},
                           std::chrono::seconds(60), test::ChildProcess::OnClose::KillIfStuck);
  ASSERT_EQ(third.Ask("open " + path_ + " " + dir_.Path() + "/priv3 33"), "ok");
  ASSERT_EQ(VdbTableSetRecNo(h_, 6), 6);
  ASSERT_EQ(third.Ask("goto 6"), "ok 6");
  ASSERT_EQ(third.Ask("edit"), "ok 0 0");
  ASSERT_EQ(helper_->Ask("wlock"), "ok 0");
  ASSERT_EQ(helper_->Ask("goto 2"), "ok 2");
  ASSERT_EQ(helper_->Ask("delete"), "ok 0");  // F moves to record 2, its edit lock too
  EXPECT_EQ(VdbTableEdit(h_), -31);
  char msg[256] = "";
  EXPECT_EQ(VdbGetLastError(msg, 255), -105) << msg;
  ASSERT_EQ(helper_->Ask("unlock"), "ok 0");
  ASSERT_EQ(third.Ask("set Num 70"), "ok 0");
  EXPECT_EQ(third.Ask("confirm"), "ok 0");
  EXPECT_EQ(VdbTableEdit(h_), 0);
  EXPECT_EQ(VdbTableGetRecNo(h_), 2);
  char num[16] = "";
  ASSERT_EQ(VdbTableGetStr(h_, "Num", num, sizeof num - 1), 0);
  EXPECT_STREQ(num, "70");
  EXPECT_EQ(VdbTableEditCancel(h_), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditDuringDeletionTest,
    ::testing::Values(DeletionDuringEdit{"Moved", 6, 0, 0, "0,60,0,0,0"},
                      DeletionDuringEdit{"Deleted", 2, VDB_RECORD_DOESNT_EXIST, -19, "0,0,0,0,0"}),
    [](const ::testing::TestParamInfo<DeletionDuringEdit>& info) {
      return std::string(info.param.what);
    });

}  // namespace
}  // namespace vdb
