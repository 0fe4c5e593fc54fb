// A shared table edited from two processes through the engine API alone:
// "shared.dat" (Id, Name, Num) with the records A and B, one handle h_ of
// this process (station 11), and tests/helpers/vdb_api_helper as the other
// station (22) with its own handle on the table, driven over two pipes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Stations.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb::test {

class SharedTableTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    SetTimeScale(0.01);
    std::vector<TFieldSpec> specs = {Spec("Id", kColAutoInc, 1, 0, "Name"),
                                     Spec("Name", kColString, 20), Spec("Num", kColSmallInt, 0)};
    path_ = dir_.File("shared.dat");
    ASSERT_EQ(VdbRltnCreate(path_.c_str(), "", "", 0, 3, 3, FromSpecs, &specs, 0), 0)
        << LastErrorMsg;
    UseStation(dir_.Path() + "/priv1", 11);
    const int16_t r = VdbRltnOpen(path_.c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0) << LastErrorMsg;
    h_ = VdbTableCreate(static_cast<int8_t>(r));
    ASSERT_GT(h_, 0);
    for (const char* name : {"A", "B"}) ASSERT_EQ(Add(name), 0);

    helper_ = std::make_unique<ChildProcess>(
        std::string(VDB_TEST_HELPER_DIR) + "/vdb_api_helper", std::vector<std::string>{},
        std::chrono::seconds(60), ChildProcess::OnClose::KillIfStuck);
    ASSERT_EQ(helper_->Ask("open " + path_ + " " + dir_.Path() + "/priv2 22"), "ok");
  }
  void TearDown() override {
    helper_.reset();
    SetTimeScale(1.0);
    VdbRltnCloseAll();
    CursorTest::TearDown();
  }

  // Appends a record named name through h_; AppendConfirm's result.
  int16_t Add(const char* name) {
    EXPECT_EQ(VdbTableAppend(h_), 0);
    EXPECT_EQ(VdbTableSetStr(h_, "Name", name), 0);
    return VdbTableAppendConfirm(h_);
  }

  std::string path_;
  int8_t h_ = 0;
  std::unique_ptr<ChildProcess> helper_;
};

}  // namespace vdb::test
