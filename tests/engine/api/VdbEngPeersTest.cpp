// Another station's work and another station's death seen through the
// engine API: an edit started from an older copy of the record, an edit
// whose record another station's delete moved or removed, the edit and
// write locks of a station that was killed, and control files whose counts
// and flags no live station holds. The other stations are
// tests/helpers/vdb_api_helper processes driven over two pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Stations.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

using test::Spec;

std::vector<TFieldSpec> PeerSpecs() {
  return {Spec("Id", kColAutoInc, 1, 0, "Name"), Spec("Name", kColString, 20),
          Spec("Num", kColSmallInt, 0), Spec("Notes", kColMemo, 0)};
}

// The other station's answer to "delete": 0, or 1 when its cursor moved
// back to the record before.
bool Deleted(const std::string& answer) { return answer == "ok 0" || answer == "ok 1"; }

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class PeersTest : public test::CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    SetTimeScale(0.01);
    path_ = dir_.File("peers.dat");
    std::vector<TFieldSpec> specs = PeerSpecs();
    ASSERT_EQ(VdbRltnCreate(path_.c_str(), "", "", 0, 3, 4, test::FromSpecs, &specs, 0), 0)
        << LastErrorMsg;
  }
  void TearDown() override {
    helper_.reset();
    SetTimeScale(1.0);
    VdbRltnCloseAll();
    CursorTest::TearDown();
  }

  // Opens the table shared as station 11 with a handle on it, with the
  // index BYNUM on Num and the rows given (Name, Num, Note).
  void OpenHere(const std::vector<std::vector<std::string>>& rows) {
    test::UseStation(dir_.Path() + "/priv1", 11);
    const int16_t r = VdbRltnOpen(path_.c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0) << LastErrorMsg;
    ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), "BYNUM", "Num", false, nullptr), 0)
        << LastErrorMsg;
    h_ = VdbTableCreate(static_cast<int8_t>(r));
    ASSERT_GT(h_, 0);
    for (const auto& row : rows) {
      ASSERT_EQ(VdbTableAppend(h_), 0);
      ASSERT_EQ(VdbTableSetStr(h_, "Name", row[0].c_str()), 0);
      ASSERT_EQ(VdbTableSetStr(h_, "Num", row[1].c_str()), 0);
      ASSERT_EQ(PutMemo(row[2]), 0);
      ASSERT_EQ(VdbTableAppendConfirm(h_), 0);
    }
  }

  // Starts the other station (station 22) on the table.
  void StartHelper() {
    helper_ = std::make_unique<test::ChildProcess>(
        std::string(VDB_TEST_HELPER_DIR) + "/vdb_api_helper", std::vector<std::string>{},
        std::chrono::seconds(20), test::ChildProcess::OnClose::KillIfStuck);
    ASSERT_EQ(helper_->Ask("open " + path_ + " " + dir_.Path() + "/priv2 22"), "ok");
  }

  int16_t PutMemo(const std::string& text) {
    if (VdbTableInitPutMemo(h_, "Notes") != 0) return -1;
    VdbTablePutMemoBlock(text.c_str(), static_cast<int16_t>(text.size()));
    return VdbTableDonePutMemo(h_, "Notes");
  }
  std::string Memo() {
    const int32_t n = VdbTableInitGetMemo(h_, "Notes");
    if (n < 0) return "error";
    std::string text(static_cast<size_t>(n), '\0');
    const int16_t got = VdbTableGetMemoBlock(text.data(), static_cast<int16_t>(n));
    VdbTableDoneGetMemo();
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
  }
  std::string Str(const char* column) {
    char buf[64] = {};
    VdbTableGetStr(h_, column, buf, 63);
    return Trimmed(buf);
  }

  // "Name/Num/Note;" for every record in the order given: record numbers
  // (empty index name) or the index.
  std::string Rows(const char* index) {
    EXPECT_EQ(VdbTableSetAccess(h_, index, false), 0);
    std::string out;
    for (int32_t rc = VdbTableFirst(h_); rc >= 0; rc = VdbTableMoveBy(h_, 1))
      out += Str("Name") + "/" + Str("Num") + "/" + Memo() + ";";
    return out;
  }

  std::string path_;
  int8_t h_ = 0;
  std::unique_ptr<test::ChildProcess> helper_;
};

// The other station changes Num and the memo of record 1 after this one
// read it; this one then edits only Name. Its post keeps the other
// station's Num and memo, the index BYNUM holds each record once under its
// Num, and the memo chain stays the record's (a later memo does not take
// its blocks).
TEST_F(PeersTest, AnEditStartsFromTheRecordAsItIsStored) {
  OpenHere({{"Anna", "1", "first"}, {"Bert", "2", "second"}});
  StartHelper();
  ASSERT_EQ(VdbTableSetRecNo(h_, 1), 1);
  EXPECT_EQ(Str("Num"), "1");

  ASSERT_EQ(helper_->Ask("goto 1"), "ok 1");
  ASSERT_EQ(helper_->Ask("edit"), "ok 0 0");
  ASSERT_EQ(helper_->Ask("set Num 50"), "ok 0");
  ASSERT_EQ(helper_->Ask("memo Notes changed"), "ok 0");
  ASSERT_EQ(helper_->Ask("confirm"), "ok 0");

  ASSERT_EQ(VdbTableEdit(h_), 0);
  EXPECT_EQ(Str("Num"), "50");
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Zora"), 0);
  ASSERT_EQ(VdbTableEditConfirm(h_), 0);

  ASSERT_EQ(VdbTableAppend(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Cleo"), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Num", "3"), 0);
  ASSERT_EQ(PutMemo("third"), 0);
  ASSERT_EQ(VdbTableAppendConfirm(h_), 0);

  EXPECT_EQ(Rows(""), "Zora/50/changed;Bert/2/second;Cleo/3/third;");
  EXPECT_EQ(Rows("BYNUM.ind"), "Bert/2/second;Cleo/3/third;Zora/50/changed;");
  EXPECT_EQ(helper_->Ask("names"), "ok Zora,Bert,Cleo");
}

// An edit whose record the other station's delete moved (the last record
// takes the deleted one's place) is posted where the record now is.
TEST_F(PeersTest, AnEditFollowsItsRecordMovedByAnotherStationsDelete) {
  OpenHere({{"Anna", "1", "a"}, {"Bert", "2", "b"}, {"Cleo", "3", "c"}, {"Dora", "4", "d"}});
  StartHelper();

  // Record 4 moves to 1.
  ASSERT_EQ(VdbTableSetRecNo(h_, 4), 4);
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Zora"), 0);
  ASSERT_EQ(helper_->Ask("goto 1"), "ok 1");
  ASSERT_TRUE(Deleted(helper_->Ask("delete")));
  EXPECT_EQ(VdbTableEditConfirm(h_), 0);
  EXPECT_EQ(VdbTableGetRecNo(h_), 1);
  EXPECT_EQ(helper_->Ask("names"), "ok Zora,Bert,Cleo");

  // The record under the edit stays: the other station cannot delete it.
  ASSERT_EQ(VdbTableSetRecNo(h_, 2), 2);
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Yves"), 0);
  ASSERT_EQ(helper_->Ask("goto 2"), "ok 2");
  EXPECT_FALSE(Deleted(helper_->Ask("delete")));
  EXPECT_EQ(VdbTableEditConfirm(h_), 0);
  EXPECT_EQ(helper_->Ask("names"), "ok Zora,Yves,Cleo");
  EXPECT_EQ(Rows("BYNUM.ind"), "Yves/2/b;Cleo/3/c;Zora/4/d;");
}

// The other station's deletion of record 1 moves record 4 there, but the
// run it belongs to is rolled back (its progress stops the transaction after
// that deletion): record 4 stays where it was, so this station's edit of it
// posts there, and the other station's next deletion moves it as usual.
TEST_F(PeersTest, ADeletionRolledBackMovesNoEdit) {
  OpenHere({{"Anna", "1", "a"}, {"Bert", "2", "b"}, {"Cleo", "3", "c"}, {"Dora", "4", "d"}});
  StartHelper();
  ASSERT_EQ(VdbTableSetRecNo(h_, 4), 4);
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Zora"), 0);
  for (const char* rec : {"1", "2"}) {
    ASSERT_EQ(helper_->Ask(std::string("goto ") + rec), std::string("ok ") + rec);
    ASSERT_EQ(helper_->Ask("mark"), std::string("ok ") + rec);
  }
  ASSERT_EQ(helper_->Ask("delmarked 2"), "ok 0");
  ASSERT_EQ(helper_->Ask("names"), "ok Anna,Bert,Cleo,Dora");
  EXPECT_EQ(VdbTableEditConfirm(h_), 0) << LastErrorMsg;
  EXPECT_EQ(VdbTableGetRecNo(h_), 4);
  EXPECT_EQ(Str("Name"), "Zora");
  EXPECT_EQ(Rows(""), "Anna/1/a;Bert/2/b;Cleo/3/c;Zora/4/d;");

  // The log goes on from where the roll-back cut it.
  ASSERT_EQ(VdbTableSetRecNo(h_, 4), 4);
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Yves"), 0);
  ASSERT_EQ(helper_->Ask("goto 2"), "ok 2");
  ASSERT_TRUE(Deleted(helper_->Ask("delete")));
  EXPECT_EQ(VdbTableEditConfirm(h_), 0) << LastErrorMsg;
  EXPECT_EQ(VdbTableGetRecNo(h_), 2);
  EXPECT_EQ(helper_->Ask("names"), "ok Anna,Yves,Cleo");
}

// The other station is killed inside an edit: its edit lock goes with it.
TEST_F(PeersTest, AKilledStationsEditLockIsReleased) {
  OpenHere({{"Anna", "1", "a"}});
  StartHelper();
  ASSERT_EQ(helper_->Ask("goto 1"), "ok 1");
  ASSERT_EQ(helper_->Ask("edit"), "ok 0 0");
  ASSERT_EQ(VdbTableSetRecNo(h_, 1), 1);
  EXPECT_EQ(VdbTableEdit(h_), -31);
  helper_->Kill();
  EXPECT_TRUE(test::Eventually([&] { return VdbTableEdit(h_) == 0; }));
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Zora"), 0);
  EXPECT_EQ(VdbTableEditConfirm(h_), 0);
  EXPECT_EQ(Rows(""), "Zora/1/a;");
}

// The other station is killed holding the write lock: posting and deleting
// here clear it at once instead of refusing.
TEST_F(PeersTest, AKilledWriteLockHolderIsPurgedBeforeAPostIsRefused) {
  OpenHere({{"Anna", "1", "a"}, {"Bert", "2", "b"}});
  StartHelper();
  ASSERT_EQ(VdbTableSetRecNo(h_, 1), 1);
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Zora"), 0);
  ASSERT_EQ(helper_->Ask("wlock"), "ok 0");
  EXPECT_EQ(VdbTableEditConfirm(h_), -31);
  helper_->Kill();
  EXPECT_EQ(VdbTableEditConfirm(h_), 0);

  ASSERT_EQ(VdbTableSetRecNo(h_, 2), 2);
  StartHelper();
  ASSERT_EQ(helper_->Ask("wlock"), "ok 0");
  EXPECT_EQ(VdbTableDeleteRecord(h_), -31);
  helper_->Kill();
  EXPECT_GE(VdbTableDeleteRecord(h_), 0);
  EXPECT_EQ(Rows(""), "Zora/1/a;");
}

// Control files left in states that no live station accounts for, written
// byte by byte next to a table nobody has open. A new station opens the
// table, appends (with a memo) and closes it; none of it may wait for ever.
struct DamagedControlFile {
  const char* name;
  int8_t lockState;
  int8_t waitingWriters;
  uint8_t users;
  uint8_t autoHeld, memoHeld;
  // Slot 0 is free; slot 1 belongs to a station that is gone.
  uint8_t goneActive, goneFlag;
  int8_t goneLockCount;
  bool journal;  // the gone station left a transaction journal
};

TEST_F(PeersTest, ControlFileCountsNoLiveStationHoldsDoNotBlock) {
  const DamagedControlFile cases[] = {
      // A cleared slot still claims the record-id flag.
      {"auto flag of an unused slot", 0, 0, 0, 1, 0, 0, 1, 0, false},
      // A cleared slot still claims the memo flag.
      {"memo flag of an unused slot", 0, 0, 0, 0, 1, 0, 2, 0, false},
      // The writer died inside a transaction; the header's counts are off.
      {"lock state 127 after a dead writer", 127, 127, 1, 0, 0, 1, 0, -1, true},
  };
  const std::string ctl = dir_.File("peers.net");
  for (const DamagedControlFile& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b(15 + 2 * 28, 0);
    test::PutLe(b, 0, 0);                        // RecordCount
    b[4] = 0;                                    // IndexCount
    b[5] = static_cast<uint8_t>(c.lockState);    // LockState
    test::PutLe(b, 6, 7);                        // ChangeCounter
    b[10] = c.users;                             // Users
    b[11] = c.users;                             // Waiters
    b[12] = static_cast<uint8_t>(c.waitingWriters);
    b[13] = c.autoHeld;
    b[14] = c.memoHeld;
    const size_t gone = 15 + 28;
    test::PutLe(b, gone + 0, 99);                // StationId
    b[gone + 4] = 4;                             // user name "gone"
    std::memcpy(b.data() + gone + 5, "gone", 4);
    b[gone + 17] = c.goneActive;
    b[gone + 18] = c.goneFlag;
    b[gone + 19] = static_cast<uint8_t>(c.goneLockCount);
    test::PutLe(b, gone + 20, 10);               // AliveCountdown
    test::WriteAll(ctl, b);
    if (c.journal) test::WriteAll(dir_.File("peers.tra"), {0, 0, 0, 0});

    StartHelper();
    std::string answers;
    for (const char* cmd : {"new", "set Name Anna", "memo Notes note", "post", "names", "goto 1",
                            "delete", "close"}) {
      const std::string answer = helper_->Ask(cmd);
      answers += answer + ";";
      if (answer == "timeout") break;  // stuck: the other steps would wait too
    }
    EXPECT_EQ(answers, "ok 0;ok 0;ok 0;ok 0;ok Anna;ok 1;ok 1;ok 0;");
    helper_.reset();
    EXPECT_FALSE(test::FileExists(ctl));
    EXPECT_FALSE(test::FileExists(dir_.File("peers.tra")));
  }
}

}  // namespace
}  // namespace vdb
