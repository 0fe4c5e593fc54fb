// Editing a shared table from two processes through the engine API alone:
// record edit locks between stations, appends that wait in the cursor while
// the other station holds the write lock, and table locks. The other
// process is tests/helpers/vdb_api_helper, driven over two pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/ChildProcess.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

using test::Spec;

class SharedEditTest : public test::CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    SetTimeScale(0.01);
    std::vector<TFieldSpec> specs = {Spec("Id", kColAutoInc, 1, 0, "Name"),
                                     Spec("Name", kColString, 20), Spec("Num", kColSmallInt, 0)};
    path_ = dir_.File("shared.dat");
    ASSERT_EQ(VdbRltnCreate(path_.c_str(), "", "", 0, 3, 3, test::FromSpecs, &specs, 0), 0)
        << LastErrorMsg;
    TVdbNetParams net;
    VdbGetDefaultNetParams(net);
    const std::string priv = dir_.Path() + "/priv1";
    std::strcpy(net.PrivateDir, priv.c_str());
    net.StationId = 11;
    VdbSetNetParams(net);
    const int16_t r = VdbRltnOpen(path_.c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0) << LastErrorMsg;
    h_ = VdbTableCreate(static_cast<int8_t>(r));
    ASSERT_GT(h_, 0);
    for (const char* name : {"A", "B"}) ASSERT_EQ(Add(name), 0);

    helper_ = std::make_unique<test::ChildProcess>(
        std::string(VDB_TEST_HELPER_DIR) + "/vdb_api_helper", std::vector<std::string>{},
        std::chrono::seconds(60), test::ChildProcess::OnClose::KillIfStuck);
    ASSERT_EQ(helper_->Ask("open " + path_ + " " + dir_.Path() + "/priv2 22"), "ok");
  }
  void TearDown() override {
    helper_.reset();
    SetTimeScale(1.0);
    VdbRltnCloseAll();
    CursorTest::TearDown();
  }

  int16_t Add(const char* name) {
    EXPECT_EQ(VdbTableAppend(h_), 0);
    EXPECT_EQ(VdbTableSetStr(h_, "Name", name), 0);
    return VdbTableAppendConfirm(h_);
  }

  std::string path_;
  int8_t h_ = 0;
  std::unique_ptr<test::ChildProcess> helper_;
};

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

}  // namespace
}  // namespace vdb
