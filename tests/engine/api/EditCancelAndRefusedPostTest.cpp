// Cancels and refused posts of a table handle on a shared table with memos,
// through the engine API alone, the other station being a real process
// (tests/helpers/vdb_api_helper). A cancel without an open edit changes
// nothing (nor does the cancel of an append with none open); a post refused
// while another station writes frees no chain and leaves the edit open, so
// that the post made once the lock is free writes it; a post is refused as
// edited by another user only when the stored record differs from the one
// the edit started from. Afterwards no memo block is both in a record's
// chain and free, or in two chains.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/ScopedGuards.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Stations.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/query/CursorFixture.h"
#include "tests/engine/storage/TableCheck.h"

namespace vdb {
namespace {

constexpr int kRows = 6;

// The memo column is the fourth (test::kMemoColumn), as the table checks
// read it.
class EditCancelTest : public test::CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    SetTimeScale(0.01);
    test::UseStation(dir_.Path() + "/priv1", 11);
    std::vector<TFieldSpec> specs = {test::Spec("Id", kColAutoInc, 1, 0, "Name"),
                                     test::Spec("Name", kColString, 20),
                                     test::Spec("Num", kColSmallInt, 0),
                                     test::Spec("Notes", kColMemo, 0)};
    path_ = dir_.File("people.dat");
    ASSERT_EQ(VdbRltnCreate(path_.c_str(), "", "", 0, 3, 4, test::FromSpecs, &specs, 0), 0)
        << LastErrorMsg;
    const int16_t r = VdbRltnOpen(path_.c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0);
    ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), "BYNUM", "Num", false, nullptr), 0);
    // Every record has a memo of a few blocks.
    for (int i = 1; i <= kRows; ++i)
      ASSERT_EQ(test::AddRow(static_cast<FNr>(r), {"", "n" + std::to_string(i), std::to_string(i),
                                                   std::string(300, 'a' + i)}),
                0);
    h_ = VdbTableCreate(static_cast<int8_t>(r));
    ASSERT_GT(h_, 0);
  }
  void TearDown() override {
    other_.reset();
    VdbRltnCloseAll();
    SetTimeScale(1.0);
    CursorTest::TearDown();
  }

  // The other station, with its own handle on the table.
  test::ChildProcess& Other() {
    if (other_ == nullptr) {
      other_ = std::make_unique<test::ChildProcess>(
          std::string(VDB_TEST_HELPER_DIR) + "/vdb_api_helper", std::vector<std::string>{},
          std::chrono::seconds(60), test::ChildProcess::OnClose::KillIfStuck);
      EXPECT_EQ(other_->Ask("open " + path_ + " " + dir_.Path() + "/priv2 22"), "ok");
    }
    return *other_;
  }

  // Writes text as the memo of the record being edited or appended.
  void PutMemo(const std::string& text) {
    ASSERT_EQ(VdbTableInitPutMemo(h_, "Notes"), 0);
    VdbTablePutMemoBlock(text.data(), static_cast<int16_t>(text.size()));
    ASSERT_EQ(VdbTableDonePutMemo(h_, "Notes"), 0);
  }
  int16_t Append(const std::string& name, const std::string& memo) {
    EXPECT_EQ(VdbTableAppend(h_), 0);
    EXPECT_EQ(VdbTableSetStr(h_, "Name", name.c_str()), 0);
    EXPECT_EQ(VdbTableSetStr(h_, "Num", "50"), 0);
    PutMemo(memo);
    return VdbTableAppendConfirm(h_);
  }
  std::string Str(const char* column) {
    char buf[64] = "";
    EXPECT_GE(VdbTableGetStr(h_, column, buf, sizeof buf - 1), 0);
    std::string s(buf);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::string MemoFileBytes() {
    std::ifstream f(MemoFileName(static_cast<FNr>(VdbTableGetRltnHdl(h_))), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  // Closes everything, opens the table again and checks it: "" and its
  // records with their memos in state when sound, else what is wrong.
  std::string CloseAndCheck(std::string* state = nullptr) {
    other_.reset();
    VdbRltnCloseAll();
    return test::CheckTableFile(path_, state);
  }

  std::string path_;
  int8_t h_ = 0;
  std::unique_ptr<test::ChildProcess> other_;
};

// A cancel with no edit open (none started, or its Edit refused because
// another cursor or station edits the record) changes nothing: the record's
// memo chain stays its own, and the next memo written takes no block of it.
TEST_F(EditCancelTest, ACancelWithoutAnOpenEditChangesNothing) {
  struct Case {
    const char* what;
    int who;  // who edits record 5 before: 0 nobody, 1 another cursor, 2 the other station
    bool append = false;  // the cancel of an append, with none open
  } cases[] = {{"no edit started", 0},
               {"edit refused, another cursor edits", 1},
               {"edit refused, another station edits", 2},
               {"an append's cancel with no append open", 0, true}};
  std::string before;
  {
    ASSERT_EQ(CloseAndCheck(&before), "");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h_ = VdbTableCreate(static_cast<int8_t>(VdbRltnOpen(path_.c_str(), "", 0, 0x0F)));
    ASSERT_GT(h_, 0);
    // An edit posted on another record first leaves the cursor's copy of
    // that record behind.
    ASSERT_EQ(VdbTableSetRecNo(h_, 2), 2);
    ASSERT_EQ(VdbTableEdit(h_), 0);
    ASSERT_EQ(VdbTableEditConfirm(h_), 1);
    int8_t second = 0;
    if (c.who == 1) {
      second = VdbTableCreate(VdbTableGetRltnHdl(h_));
      ASSERT_EQ(VdbTableSetRecNo(second, 5), 5);
      ASSERT_EQ(VdbTableEdit(second), 0);
    } else if (c.who == 2) {
      ASSERT_EQ(Other().Ask("goto 5"), "ok 5");
      ASSERT_EQ(Other().Ask("edit"), "ok 0 0");
    }
    ASSERT_EQ(VdbTableSetRecNo(h_, 5), 5);
    if (c.who != 0) {
      EXPECT_EQ(VdbTableEdit(h_), -31);
    }
    const std::string memoFile = MemoFileBytes();
    EXPECT_EQ(c.append ? VdbTableAppendCancel(h_) : VdbTableEditCancel(h_), 0);
    EXPECT_EQ(MemoFileBytes(), memoFile);
    EXPECT_EQ(Str("Name"), "n5");
    if (c.who == 1) {
      EXPECT_EQ(VdbTableEditCancel(second), 0);
    }
    if (c.who == 2) {
      ASSERT_EQ(Other().Ask("cancel"), "ok 0");
    }
    std::string now;
    ASSERT_EQ(CloseAndCheck(&now), "");
    EXPECT_EQ(now, before);
    // A memo written now takes no block of record 5's.
    h_ = VdbTableCreate(static_cast<int8_t>(VdbRltnOpen(path_.c_str(), "", 0, 0x0F)));
    ASSERT_EQ(Append("x", std::string(600, 'x')), 0);
    ASSERT_EQ(CloseAndCheck(&now), "");
    EXPECT_NE(now.find(std::string(300, 'a' + 5) + ";"), std::string::npos) << now;
    // Back to the table as it was for the next case.
    h_ = VdbTableCreate(static_cast<int8_t>(VdbRltnOpen(path_.c_str(), "", 0, 0x0F)));
    ASSERT_EQ(VdbTableSetRecNo(h_, kRows + 1), kRows + 1);
    ASSERT_EQ(VdbTableDeleteRecord(h_), 1);
    ASSERT_EQ(CloseAndCheck(), "");
  }
}

// While the other station holds the write lock, the post of an edit with a
// new memo is refused (-31) and frees nothing; an append with a memo is
// kept pending. Once the station unlocks (or dies), the post writes the
// edit, and every record keeps its own memo.
TEST_F(EditCancelTest, ARefusedPostFreesNothingAndTheLaterPostWritesTheEdit) {
  for (bool dies : {false, true}) {
    SCOPED_TRACE(dies ? "the locking station dies" : "the locking station unlocks");
    // A read waits while the other station writes: the cursor stands on
    // the record before.
    ASSERT_EQ(VdbTableSetRecNo(h_, 2), 2);
    ASSERT_EQ(Other().Ask("wlock"), "ok 0");
    ASSERT_EQ(VdbTableEdit(h_), 0);
    ASSERT_EQ(VdbTableSetStr(h_, "Num", "20"), 0);
    PutMemo("edited " + std::string(400, 'e'));
    const std::string memoFile = MemoFileBytes();
    EXPECT_EQ(VdbTableEditConfirm(h_), -31);
    EXPECT_EQ(MemoFileBytes(), memoFile) << "a refused post changed the memo file";
    ASSERT_EQ(Append("X1", "first " + std::string(500, '1')), 0);  // pending
    if (dies)
      other_->Kill();
    else
      ASSERT_EQ(Other().Ask("unlock"), "ok 0");
    other_.reset();
    EXPECT_EQ(VdbTableEditConfirm(h_), 0);
    EXPECT_EQ(VdbTableEditConfirm(h_), 1);  // nothing left to write
    EXPECT_EQ(Str("Num"), "20");
    ASSERT_EQ(Append("X2", "second " + std::string(700, '2')), 0);
    std::string state;
    ASSERT_EQ(CloseAndCheck(&state), "");
    for (const std::string& memo :
         {"edited " + std::string(400, 'e'), "first " + std::string(500, '1'),
          "second " + std::string(700, '2'), std::string(300, 'a' + 3)})
      EXPECT_NE(state.find(";" + memo + ";"), std::string::npos) << memo << " in " << state;
    EXPECT_EQ(state.find(std::string(300, 'a' + 2)), std::string::npos) << "old memo kept";
    EXPECT_NE(state.find(",n2,20;"), std::string::npos) << state;
    // The next round starts from a fresh copy of the handle.
    h_ = VdbTableCreate(static_cast<int8_t>(VdbRltnOpen(path_.c_str(), "", 0, 0x0F)));
    ASSERT_GT(h_, 0);
  }
}

// The post is refused as edited by another user (-25) only when the stored
// record changed since the copy the edit started from: the other station's
// change stays, with its own memo, and the refused edit's memo is gone.
TEST_F(EditCancelTest, APostIsRefusedAsEditedByAnotherUserOnlyWhenTheRecordChanged) {
  ASSERT_EQ(VdbTableSetRecNo(h_, 2), 2);
  // The other station changes the record under its write lock after this
  // cursor read it; this cursor's edit starts from its copy meanwhile.
  ASSERT_EQ(Other().Ask("wlock"), "ok 0");
  ASSERT_EQ(Other().Ask("goto 2"), "ok 2");
  ASSERT_EQ(Other().Ask("edit"), "ok 0 0");
  ASSERT_EQ(Other().Ask("set Num 33"), "ok 0");
  ASSERT_EQ(Other().Ask("memo Notes theirs"), "ok 0");
  ASSERT_EQ(Other().Ask("confirm"), "ok 0");
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Num", "20"), 0);
  PutMemo("mine " + std::string(400, 'm'));
  EXPECT_EQ(VdbTableEditConfirm(h_), -31);
  ASSERT_EQ(Other().Ask("unlock"), "ok 0");
  EXPECT_EQ(VdbTableEditConfirm(h_), -25);
  EXPECT_EQ(Str("Num"), "33");  // the cursor shows the record as it is now
  EXPECT_EQ(VdbTableEditConfirm(h_), 1);
  EXPECT_EQ(VdbTableEditCancel(h_), 0);
  std::string state;
  ASSERT_EQ(CloseAndCheck(&state), "");
  EXPECT_NE(state.find(";theirs;"), std::string::npos) << state;
  EXPECT_EQ(state.find("mine"), std::string::npos) << state;
  EXPECT_NE(state.find(",n2,33;"), std::string::npos) << state;
}

}  // namespace
}  // namespace vdb
