// Appending through table handles over linked tables (linked to a master
// cursor, through the cursor over a record's relation table, preset with
// an identification text), the cursor's whole-memo and whole-blob
// routines, a key search in marked-records order, browse-column texts, the
// error-check switch, and taking the write lock for a commit while another
// process holds it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/VdbEngInternal.h"
#include "engine/language/VdbVars.h"
#include "engine/query/VdbBrowser.h"
#include "engine/query/VdbCursor.h"
#include "tests/engine/api/ItemsFixture.h"
#include "tests/engine/api/LinkedApiFixture.h"
#include "tests/engine/api/SharedEditFixture.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

using test::Trimmed;

using LinkedAppendTest = test::LinkedApiTest;

TEST_F(LinkedAppendTest, AppendLinkedWritesTheRecordWithTheMastersLink) {
  const int8_t towns = CursorOn(town, 3);  // Lyon
  const int8_t d = VdbTableCreateLinkedTable(towns, static_cast<int8_t>(cust),
                                             "$Town[Id] = $Cust[City]", "Name");
  ASSERT_GT(d, 0) << LastErrorMsg;
  ASSERT_EQ(VdbTableAppendLinked(d, towns), 0) << LastErrorMsg;
  char town[32] = {};
  ASSERT_EQ(VdbTableGetLinkInfo(d, "City", town, 31), 0);
  EXPECT_STREQ(town, "Lyon");  // taken over before any column is set
  ASSERT_EQ(VdbTableSetStr(d, "Name", "Dora"), 0);
  ASSERT_EQ(VdbTableAppendConfirm(d), 0) << LastErrorMsg;
  ASSERT_EQ(DF[cust]->RecordCount, 4);
  EXPECT_EQ(Stored(cust, 4, kCity), (std::pair<std::string, int32_t>{"Dora", 3}));
  EXPECT_EQ(Stored(cust, 4, kId).second, 4);  // a record id of its own

  // Another master record: the next append links to it.
  ASSERT_EQ(VdbTableSetRecNo(towns, 2), 2);  // Paris
  ASSERT_EQ(VdbTableAppendLinked(d, towns), 0);
  ASSERT_EQ(VdbTableSetStr(d, "Name", "Emil"), 0);
  ASSERT_EQ(VdbTableAppendConfirm(d), 0);
  EXPECT_EQ(Stored(cust, 5, kCity), (std::pair<std::string, int32_t>{"Emil", 2}));
}

TEST_F(LinkedAppendTest, AppendLinkedRefusesAMasterThatIsNoDirectMaster) {
  const int8_t towns = CursorOn(town, 3);
  const int8_t d = VdbTableCreateLinkedTable(towns, static_cast<int8_t>(cust),
                                             "$Town[Id] = $Cust[City]", "Name");
  ASSERT_GT(d, 0) << LastErrorMsg;
  // Land reaches Cust only through Town.
  const int8_t lands = CursorOn(land, 2);
  const FNr primary = FileNo;
  EXPECT_EQ(VdbTableAppendLinked(d, lands), VDB_INVALID_EQUATE_JOIN);
  char msg[128] = {};
  VdbGetLastError(msg, 127);
  EXPECT_STREQ(msg, "Cannot append into indirectly linked table.");
  EXPECT_EQ(FileNo, primary);
  EXPECT_EQ(Browsers[d]->AppendCount, 0);  // no append left open
  EXPECT_EQ(VdbTableAppendLinked(d, 99), VDB_INVALID_TABLE_HANDLE);
  // Nothing was written.
  EXPECT_EQ(DF[cust]->RecordCount, 3);
}

TEST_F(LinkedAppendTest, AppendThroughTheRelationTableCursorPairsWithItsRecord) {
  const int8_t h = CursorOn(cust, 3);  // Carl: no tags yet
  const int8_t r = VdbTableCreateRelTable(h, nullptr, "Tags");
  ASSERT_GT(r, 0) << LastErrorMsg;
  EXPECT_LT(VdbTableFirst(r), 0);  // no pair
  ASSERT_EQ(VdbTableAppend(r), 0) << LastErrorMsg;
  const int32_t red = 1;
  ASSERT_EQ(VdbTableSetRecordField(r, Browsers[r]->RecBuf.data(), 2, kKindInteger, &red, false), 0);
  ASSERT_EQ(VdbTableAppendConfirm(r), 0) << LastErrorMsg;
  EXPECT_EQ(Pairs(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 2}, {2, 2}, {3, 1}}));
  // The cursor over Carl's pairs now finds the new one.
  ASSERT_GE(VdbTableFirst(r), 0);
  int32_t v = 0, has = 0;
  ASSERT_EQ(VdbTableGetRecordField(r, nullptr, 2, kKindInteger, &v, sizeof v, has), 0);
  EXPECT_EQ(v, red);
  EXPECT_LT(VdbTableMoveBy(r, 1), 0);
}

TEST_F(LinkedAppendTest, AppendWithIdInfoPresetsTheIdentifyingColumns) {
  const int8_t towns = CursorOn(town, 1);
  ASSERT_EQ(VdbTableAppendWithIDInfo(towns, "Rome"), 0) << LastErrorMsg;
  EXPECT_EQ(Str(towns, "Name"), "Rome");
  ASSERT_EQ(VdbTableAppendConfirm(towns), 0) << LastErrorMsg;
  EXPECT_EQ(Names(town), (std::vector<std::string>{"Berlin", "Paris", "Lyon", "Rome"}));
  EXPECT_EQ(VdbRltnGetAutoNo(static_cast<int8_t>(town), "Rome"), 4);
  // A text longer than a short string is refused, not cut.
  EXPECT_EQ(VdbTableAppendWithIDInfo(towns, std::string(300, 'x').c_str()),
            VDB_INVALID_EXPRESSION);
  EXPECT_EQ(Browsers[towns]->AppendCount, 0);
}

// The text of a browse column compiled from an expression for a cursor's
// own record: each cursor shows its record, not the table's current one.
TEST_F(LinkedAppendTest, BrowseColumnsShowTheCursorsRecord) {
  const int8_t anna = CursorOn(cust, 1);
  const int8_t bob = CursorOn(cust, 2);
  struct Case {
    const char* expression;
    int8_t cursor;
    const char* text;
  } cases[] = {
      {"$Name", anna, "Anna"},
      {"$Name", bob, "Bob"},
      {"$City", bob, "Lyon"},  // a link column shows its linked record's text
      {"$City", anna, "Berlin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    uint8_t code[256] = {};
    ASSERT_EQ(VdbTokenize(c.cursor, code, 255, c.expression), 0);
    char buf[32];
    std::memset(buf, 'x', sizeof buf);
    ASSERT_EQ(VdbTableGetBrowserCol(c.cursor, code, buf, 31), 0);
    EXPECT_EQ(Trimmed(buf), c.text);
  }
  uint8_t code[256] = {};
  ASSERT_EQ(VdbTokenize(anna, code, 255, "$Name"), 0);
  char buf[4] = "abc";
  EXPECT_EQ(VdbTableGetBrowserCol(anna, code, buf, 3), 0);
  EXPECT_STREQ(buf, "An");  // cut to the buffer, terminated
  EXPECT_EQ(VdbTableGetBrowserCol(99, code, buf, 3), VDB_INVALID_TABLE_HANDLE);
}

// ---------------------------------------------------------------------------
// The items table: a memo and a blob column.

class CursorMemoBlobTest : public test::ItemsTableTest {
 protected:
  void SetUp() override {
    ItemsTableTest::SetUp();
    notes_ = B(h_).FindField("Notes");
    pic_ = B(h_).FindField("Pic");
    name_ = B(h_).FindField("Name");
    ASSERT_GT(notes_, 0);
    ASSERT_GT(pic_, 0);
  }

  int16_t notes_ = 0, pic_ = 0, name_ = 0;
};

TEST_F(CursorMemoBlobTest, WholeMemoAndBlobAreWrittenWithTheRecordAndReadBack) {
  const std::string memo = std::string(600, 'm') + " end";  // several memo blocks
  std::string blob(70000, '\0');
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 7);
  ASSERT_EQ(VdbTableAppend(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "first"), 0);
  ASSERT_EQ(B(h_).SetMemo(notes_, memo), 0);
  ASSERT_EQ(B(h_).SetBlob(pic_, blob), 0);
  ASSERT_EQ(VdbTableAppendConfirm(h_), 0) << LastErrorMsg;

  // Another cursor reads the stored record.
  const int8_t other = VdbTableCreate(rltn_);
  ASSERT_EQ(VdbTableFirst(other), 1);
  std::string text, data;
  EXPECT_EQ(B(other).GetMemo(notes_, text), static_cast<int32_t>(memo.size()));
  EXPECT_EQ(text, memo);
  EXPECT_EQ(B(other).GetBlob(pic_, data), 0);
  EXPECT_EQ(data, blob);

  // Replacing both during an edit frees the old chains once the record is
  // written: the next replacement reuses their blocks, the files stop
  // growing.
  ASSERT_EQ(VdbTableSetRecNo(h_, 1), 1);
  std::pair<int32_t, int32_t> grown;
  for (char c : {'n', 'p', 'q'}) {
    SCOPED_TRACE(c);
    ASSERT_EQ(VdbTableEdit(h_), 0);
    ASSERT_EQ(B(h_).SetMemo(notes_, std::string(memo.size(), c)), 0);
    ASSERT_EQ(B(h_).SetBlob(pic_, std::string(blob.size(), c)), 0);
    ASSERT_EQ(VdbTableEditConfirm(h_), 0) << LastErrorMsg;
    if (c == 'n') grown = UsedBlocks();
    EXPECT_EQ(UsedBlocks(), grown);
    ASSERT_EQ(VdbTableSetRecNo(other, 1), 1);
    EXPECT_EQ(B(other).GetMemo(notes_, text), static_cast<int32_t>(memo.size()));
    EXPECT_EQ(text, std::string(memo.size(), c));
    EXPECT_EQ(B(other).GetBlob(pic_, data), 0);
    EXPECT_EQ(data, std::string(blob.size(), c));
  }
  // An emptied memo and blob read back empty.
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(B(h_).SetMemo(notes_, ""), 0);
  ASSERT_EQ(B(h_).SetBlob(pic_, ""), 0);
  ASSERT_EQ(VdbTableEditConfirm(h_), 0);
  ASSERT_EQ(VdbTableSetRecNo(other, 1), 1);
  EXPECT_EQ(B(other).GetMemo(notes_, text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(B(other).GetBlob(pic_, data), 0);
  EXPECT_EQ(data, "");
  EXPECT_EQ(UsedBlocks(), grown);
}

// What a cancelled append or edit wrote is freed: the same contents
// written again take no new blocks.
TEST_F(CursorMemoBlobTest, MemoAndBlobOfACancelledAppendOrEditAreFreed) {
  ASSERT_EQ(VdbTableAppend(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "kept"), 0);
  ASSERT_EQ(B(h_).SetMemo(notes_, "stored memo"), 0);
  ASSERT_EQ(B(h_).SetBlob(pic_, "stored blob"), 0);
  ASSERT_EQ(VdbTableAppendConfirm(h_), 0);

  ASSERT_EQ(VdbTableAppend(h_), 0);
  ASSERT_EQ(B(h_).SetMemo(notes_, std::string(1000, 'a')), 0);
  ASSERT_EQ(B(h_).SetBlob(pic_, std::string(5000, 'b')), 0);
  const auto written = UsedBlocks();
  ASSERT_EQ(VdbTableAppendCancel(h_), 0);
  ASSERT_EQ(VdbTableAppend(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "second"), 0);
  ASSERT_EQ(B(h_).SetMemo(notes_, std::string(1000, 'a')), 0);
  ASSERT_EQ(B(h_).SetBlob(pic_, std::string(5000, 'b')), 0);
  ASSERT_EQ(VdbTableAppendConfirm(h_), 0);
  EXPECT_EQ(UsedBlocks(), written);

  ASSERT_EQ(VdbTableSetRecNo(h_, 1), 1);
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(B(h_).SetMemo(notes_, std::string(1000, 'r')), 0);
  ASSERT_EQ(B(h_).SetBlob(pic_, std::string(5000, 'r')), 0);
  const auto edited = UsedBlocks();
  ASSERT_EQ(VdbTableEditCancel(h_), 0);
  std::string text, data;
  EXPECT_EQ(B(h_).GetMemo(notes_, text), 11);
  EXPECT_EQ(text, "stored memo");
  EXPECT_EQ(B(h_).GetBlob(pic_, data), 0);
  EXPECT_EQ(data, "stored blob");
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(B(h_).SetMemo(notes_, std::string(1000, 's')), 0);
  ASSERT_EQ(B(h_).SetBlob(pic_, std::string(5000, 's')), 0);
  EXPECT_EQ(UsedBlocks(), edited);
  ASSERT_EQ(VdbTableEditConfirm(h_), 0);
}

TEST_F(CursorMemoBlobTest, FieldsOfAnotherTypeAreRefused) {
  ASSERT_EQ(VdbTableAppend(h_), 0);
  std::string out;
  struct Case {
    int16_t field;
    int32_t getMemo, setMemo, getBlob, setBlob;
  } cases[] = {
      {name_, -1, -25, -1, -1},   // a string column
      {pic_, -1, -25, 0, 0},      // the blob column: no memo
      {notes_, 0, 0, -1, -1},     // the memo column: no blob
      {0, -1, -25, -1, -1},       // no field
      {99, -1, -25, -1, -1},      // above the field count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(B(h_).GetMemo(c.field, out), c.getMemo);
    EXPECT_EQ(B(h_).SetMemo(c.field, "x"), c.setMemo);
    EXPECT_EQ(B(h_).GetBlob(c.field, out), c.getBlob);
    EXPECT_EQ(B(h_).SetBlob(c.field, "x"), c.setBlob);
  }
  ASSERT_EQ(VdbTableAppendCancel(h_), 0);
}

// ---------------------------------------------------------------------------
// Searches, switches.

class CursorSearchTest : public test::CursorTest {};

TEST_F(CursorSearchTest, KeySearchInMarkedOrderStepsOverUnmarkedRecords) {
  const FNr t = Person({{"Anna", 10}, {"Bert", 20}, {"Carl", 30}, {"Dora", 40}, {"Emil", 50}});
  IndexByName(t);
  const int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_EQ(VdbTableMark(h, "$Num = 10 OR $Num = 30 OR $Num = 50", 1, nullptr), 3);
  ASSERT_EQ(VdbTableSetAccess(h, "Markierung", true), 0);
  struct Case {
    const char* key;
    int32_t found;
    bool exact;
  } cases[] = {
      {"Anna", 1, true},  {"Bert", 3, false},  // Bert is not marked: Carl
      {"Carl", 3, true},  {"D", 5, false},     // nor is Dora: Emil
      {"Emil", 5, true},  {"F", -11, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    bool exact = !c.exact;
    EXPECT_EQ(VdbTableFindRec(h, "BYNAME.ind", c.key, exact), c.found);
    if (c.found > 0) {
      EXPECT_EQ(exact, c.exact);
    }
  }
  // Continuing the key search moves to the next marked key.
  bool exact = false;
  ASSERT_EQ(VdbTableFindRec(h, "BYNAME.ind", "Anna", exact), 1);
  ASSERT_EQ(VdbTableSetRecNo(h, 1), 1);
  EXPECT_EQ(VdbTableSearchContinue(h, nullptr), 3);
  EXPECT_EQ(VdbTableSearchContinue(h, nullptr), 5);
  EXPECT_EQ(VdbTableSearchContinue(h, nullptr), -11);
}

TEST_F(CursorSearchTest, ErrorCheckIsTheLanguagesSwitch) {
  EXPECT_FALSE(VdbGetErrorCheck());
  VarCheck = true;
  EXPECT_TRUE(VdbGetErrorCheck());
  VarCheck = false;
}

// ---------------------------------------------------------------------------
// Two processes.

class CommitWhileLockedTest : public test::SharedTableTest {
 protected:
  int16_t Waiters() {
    int16_t users = 0, waiters = 0, lockState = 0;
    char buf[256];
    EXPECT_EQ(VdbGetNetMonitorInfo(static_cast<int8_t>(VdbTableGetRltnHdl(h_)), users, waiters,
                                   lockState, buf, 255),
              0);
    return waiters;
  }
};

TEST_F(CommitWhileLockedTest, StartCommitWaitsInLineAndThenHoldsTheLockForTheConfirm) {
  ASSERT_EQ(VdbTableSetRecNo(h_, 1), 1);
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "Z"), 0);
  ASSERT_EQ(helper_->Ask("wlock"), "ok 0");
  // Busy: refused, the edit stays open and this station waits in line.
  EXPECT_EQ(VdbTableStartCommit(h_), VDB_RECORD_LOCKED);
  EXPECT_EQ(VdbTableStartCommit(h_), VDB_RECORD_LOCKED);
  EXPECT_EQ(Waiters(), 1);  // counted once
  EXPECT_EQ(helper_->Ask("names"), "ok A,B");
  ASSERT_EQ(helper_->Ask("unlock"), "ok 0");
  // Free: the lock is taken and held until the confirm; the other station
  // cannot take it in between.
  EXPECT_EQ(VdbTableStartCommit(h_), 0);
  EXPECT_EQ(Waiters(), 0);
  EXPECT_EQ(helper_->Ask("wlock"), "ok -47");
  EXPECT_EQ(VdbTableEditConfirm(h_), 0) << LastErrorMsg;
  EXPECT_EQ(helper_->Ask("names"), "ok Z,B");
  EXPECT_EQ(helper_->Ask("wlock"), "ok 0");
  EXPECT_EQ(helper_->Ask("unlock"), "ok 0");

  // A cancelled edit gives up its place in line.
  ASSERT_EQ(VdbTableEdit(h_), 0);
  ASSERT_EQ(VdbTableSetStr(h_, "Name", "C"), 0);
  ASSERT_EQ(helper_->Ask("wlock"), "ok 0");
  EXPECT_EQ(VdbTableStartCommit(h_), VDB_RECORD_LOCKED);
  EXPECT_EQ(Waiters(), 1);
  EXPECT_EQ(VdbTableEditCancel(h_), 0);
  EXPECT_EQ(Waiters(), 0);
  ASSERT_EQ(helper_->Ask("unlock"), "ok 0");
  EXPECT_EQ(helper_->Ask("names"), "ok Z,B");
}

}  // namespace
}  // namespace vdb
