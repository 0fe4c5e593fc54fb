// The table-handle routines of the engine API: creating and deleting
// cursors, moving them and reading their records. Records are put in with
// the storage engine's writer until the API's own editing routines exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/VdbEngInternal.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

class ApiCursorsTest : public test::CursorTest {};

TEST_F(ApiCursorsTest, CreateUpToFiftyAndReuseSlots) {
  FNr t = Person({{"A", 1}});
  for (int i = 1; i <= 50; ++i) ASSERT_EQ(VdbTableCreate(static_cast<int8_t>(t)), i);
  EXPECT_EQ(VdbTableCreate(static_cast<int8_t>(t)), -2);
  EXPECT_EQ(VdbRltnGetCountTables(static_cast<int8_t>(t)), 50);
  EXPECT_EQ(VdbTableDelete(3), 0);
  EXPECT_EQ(VdbTableDelete(3), -101);
  EXPECT_EQ(VdbTableCreate(static_cast<int8_t>(t)), 3);
  EXPECT_EQ(VdbRltnCloseAll(), 0);
  EXPECT_EQ(VdbGetNumRelations(), 0);
  EXPECT_EQ(VdbTableFirst(1), -101);
}

// The registry answers "is another cursor open" from a count it keeps: after
// every way a slot is filled, refilled or emptied, the answer for each
// handle (and for 0 and handles out of range) is what a look at the slots
// gives.
TEST_F(ApiCursorsTest, OtherCursorsOpenFollowsEverySlotChange) {
  FNr t = Person({{"A", 1}, {"B", 2}});
  const auto rltn = static_cast<int8_t>(t);
  const auto check = [](const std::string& step) {
    SCOPED_TRACE(step);
    int filled = 0;
    for (int h = 1; h <= kMaxCursors; ++h) filled += Browsers[h] != nullptr ? 1 : 0;
    for (int32_t h : {-1, 0, 1, 2, 3, 7, 26, 49, 50, 51, 200}) {
      const bool own = h >= 1 && h <= kMaxCursors && Browsers[h] != nullptr;
      EXPECT_EQ(OtherCursorsOpen(h), filled - (own ? 1 : 0) > 0) << "handle " << h;
    }
  };
  check("none");
  const int8_t a = VdbTableCreate(rltn);
  ASSERT_EQ(a, 1);
  check("one table cursor");
  const int8_t b = VdbTableCreate(rltn);
  ASSERT_EQ(b, 2);
  check("two table cursors");
  Browsers.Put(50, std::make_unique<test::OtherCursor>(50));
  check("a result set in the last slot");
  // A filled slot that takes another cursor keeps one cursor.
  Browsers.Put(50, std::make_unique<test::OtherCursor>(50));
  check("the last slot refilled");
  Browsers.Put(b, std::make_unique<test::OtherCursor>(b));
  check("a table cursor's slot refilled");
  Browsers.Clear(50);
  check("the last slot emptied");
  Browsers.Clear(50);
  check("an empty slot emptied");
  Browsers.Put(7, nullptr);
  check("an empty slot given nothing");
  EXPECT_EQ(VdbTableDelete(b), 0);
  check("a handle deleted");
  EXPECT_EQ(VdbTableDelete(b), -101);
  check("a deleted handle deleted again");
  // Alone again: a deletion through the handle moves it onto the record
  // that took the gap.
  ASSERT_EQ(VdbTableSetRecNo(a, 1), 1);
  EXPECT_GE(VdbTableDeleteRecord(a), 0);
  EXPECT_EQ(VdbTableGetRecNo(a), 1);
  check("after a deletion");
  for (int i = 0; i < 3; ++i) ASSERT_GT(VdbTableCreate(rltn), 0);
  check("three more");
  EXPECT_EQ(VdbRltnCloseAll(), 0);
  check("all closed");
  FNr u = Person({{"C", 3}});
  ASSERT_GT(VdbTableCreate(static_cast<int8_t>(u)), 0);
  Browsers.Put(30, std::make_unique<test::OtherCursor>(30));
  check("opened after closing all");
  Browsers.ClearAll();
  check("every slot cleared");
}

TEST_F(ApiCursorsTest, QueryResultHandles) {
  Browsers.Put(4, std::make_unique<test::OtherCursor>(4));
  EXPECT_EQ(VdbTableFirst(4), -11);  // the cursor's own answer
  EXPECT_EQ(VdbTableGetDataType(4, 1), 999);
  EXPECT_EQ(VdbTableSetSequenceNo(4, 1), -101);
  EXPECT_EQ(VdbTableGetRltnHdl(4), -101);
  EXPECT_EQ(VdbTableCreateRelTable(4, nullptr, "x"), 0);
  EXPECT_EQ(VdbTableGetAutoNo(4), 0);
  EXPECT_EQ(VdbTableDelete(4), 0);
  EXPECT_EQ(Browsers[4], nullptr);
}

TEST_F(ApiCursorsTest, NavigationAndReading) {
  FNr t = Person({{"Anna", 10}, {"Bert", 20}, {"Carl", 30}});
  int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_GT(h, 0);
  EXPECT_EQ(VdbTableRecordCount(h), 3);
  EXPECT_EQ(VdbRltnRecordCount(static_cast<int8_t>(t)), 3);
  EXPECT_EQ(VdbTableGetNumFields(h), 2);
  EXPECT_EQ(VdbTableGetRecordSize(h), 23);
  EXPECT_EQ(VdbTableIsSequenced(h), 1);
  EXPECT_EQ(VdbTableCanModify(h), 1);
  EXPECT_EQ(VdbTableGetRltnVersion(h), 3);
  EXPECT_EQ(VdbTableGetRltnHdl(h), t);
  EXPECT_EQ(VdbTableFirst(h), 1);
  EXPECT_EQ(VdbTableMoveBy(h, 1), 1);
  EXPECT_EQ(VdbTableGetRecNo(h), 2);
  char buf[32];
  ASSERT_EQ(VdbTableGetStr(h, "Name", buf, 31), 0);
  EXPECT_STREQ(buf, "Bert");
  EXPECT_EQ(VdbTableLast(h), 1);
  EXPECT_EQ(VdbTableMoveBy(h, 1), -11);
  EXPECT_EQ(VdbTableSetRecNo(h, 1), 1);
  std::vector<uint8_t> rec(23);
  // A buffer one byte short of the record is refused and left untouched.
  std::vector<uint8_t> shortRec(22, 0xAB);
  EXPECT_EQ(VdbTableGetRecord(h, shortRec.data(), static_cast<int32_t>(shortRec.size())), -53);
  EXPECT_EQ(shortRec, std::vector<uint8_t>(22, 0xAB));
  ASSERT_EQ(VdbTableGetRecord(h, rec.data(), static_cast<int32_t>(rec.size())), 0);
  int32_t has = 0;
  int32_t num = 0;
  ASSERT_EQ(VdbTableGetRecordField(h, rec.data(), 2, kKindInteger, &num, sizeof num, has), 0);
  EXPECT_EQ(num, 10);
  ASSERT_EQ(VdbTableGetRecordField(h, nullptr, 1, kKindText, buf, sizeof buf, has), 0);
  EXPECT_STREQ(buf, "Anna");
  EXPECT_EQ(VdbTableGetDataType(h, 2), kColSmallInt);
  EXPECT_EQ(VdbTableGetSequenceNo(h), -1);
}

TEST_F(ApiCursorsTest, HandleChecks) {
  FNr t = Person({{"A", 1}});
  int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  char buf[16] = "x";
  double v = 0;
  for (int8_t bad : {int8_t{0}, int8_t{51}, int8_t{-1}, static_cast<int8_t>(h + 1)}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(VdbTableFirst(bad), -101);
    EXPECT_EQ(VdbTableMoveBy(bad, 1), -101);
    EXPECT_EQ(VdbTableRecordCount(bad), -101);
    EXPECT_EQ(VdbTableGetReal(bad, "Num", v), -101);
    EXPECT_EQ(VdbTableIsDirty(bad), -101);
    EXPECT_EQ(VdbTableDelete(bad), -101);
  }
  // Handle 0 reads through the primary table, when there is one.
  EXPECT_EQ(VdbTableGetStr(0, "Name", buf, 15), -101);
  ASSERT_EQ(VdbTableFirst(h), 1);
  ASSERT_EQ(VdbSetPrimaryTable(h), 0);
  ASSERT_EQ(VdbTableGetStr(0, "Name", buf, 15), 0);
  EXPECT_STREQ(buf, "A");
  // A name with a point gives 0 before any check.
  EXPECT_EQ(VdbTableGetFieldNo(42, "Person.Name"), 0);
  EXPECT_EQ(VdbTableGetFieldNo(42, "Name"), -101);
  EXPECT_EQ(VdbTableGetFieldNo(h, "Num"), 2);
  EXPECT_EQ(VdbTableGetFieldNo(h, "Nothing"), 0);
}

TEST_F(ApiCursorsTest, CursorOnAClosedTable) {
  FNr t = Person({{"A", 1}});
  int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_EQ(VdbTableFirst(h), 1);
  const std::string name = DF[t]->FileName;
  ASSERT_EQ(VdbRltnClose(static_cast<int8_t>(t)), 0);  // the cursor stays, detached
  char buf[16];
  double v = 0;
  // Every call is refused as one on a handle that names no table, the last
  // error saying why; only the deletion succeeds.
  for (const int32_t r : {VdbTableFirst(h), VdbTableMoveBy(h, 1),
                          static_cast<int32_t>(VdbTableGetReal(h, "Num", v)),
                          static_cast<int32_t>(VdbTableGetFieldNo(h, "Num")),
                          static_cast<int32_t>(VdbTableGetLinkInfo(h, "Num", buf, 15)),
                          static_cast<int32_t>(VdbTableGetIdInfo(h, buf, 15)),
                          static_cast<int32_t>(VdbTableGetRltnVersion(h)),
                          static_cast<int32_t>(VdbTableStartContinousRead(h)),
                          static_cast<int32_t>(VdbTableGetStr(h, "Name", buf, 15))})
    EXPECT_EQ(r, -101);
  EXPECT_EQ(LastErrorMsg, "Table \"" + name + "\" was closed");
  EXPECT_EQ(VdbTableDelete(h), 0);
}

TEST_F(ApiCursorsTest, FieldNumberCountsShownColumnsOnly) {
  FNr t = Open(Create("Hidden", {test::CursorCol("A: ", kColString, 5, 5),
                                 test::CursorCol("", kColSmallInt, 1, 6),
                                 test::CursorCol("B: ", kColSmallInt, 1, 6)}));
  int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  EXPECT_EQ(VdbTableGetFieldNo(h, "B"), 2);
}

TEST_F(ApiCursorsTest, GetReal) {
  FNr t = Open(Create("Real", {test::CursorCol("Name: ", kColString, 5, 5),
                               test::CursorCol("Price: ", kColFloat, 7, 0xF2)}));
  uint8_t value[kValueBufferSize] = {};
  const double price = 12.5;
  std::memcpy(value, &price, sizeof price);
  NewDat(t);
  CopyTempRec(2, DF[t]->RecordBuffer, value, false, DF[t]->Columns, 3);
  ASSERT_EQ(AppendRec(t, true, -1), 0);
  int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_EQ(VdbTableFirst(h), 1);
  double v = -1;
  EXPECT_EQ(VdbTableGetReal(h, "Price", v), 0);
  EXPECT_DOUBLE_EQ(v, 12.5);
  v = -1;
  EXPECT_EQ(VdbTableGetReal(h, "Name", v), -23);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(VdbTableGetReal(h, "-Price", v), -7);
  EXPECT_EQ(VdbTableGetReal(h, "Nothing", v), -7);
}

TEST_F(ApiCursorsTest, DirtyIsReportedOnce) {
  FNr t = Person({{"A", 1}});
  int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  EXPECT_EQ(VdbTableIsDirty(h), 0);
  UpdateFileAndCursors(t, DF[t]->LastChange + 1, 1, DF[t]->LastIndex);
  EXPECT_EQ(VdbTableIsDirty(h), 1);
  EXPECT_EQ(VdbTableIsDirty(h), 0);
  // Not while an edit is open, nor inside a continuous read.
  UpdateFileAndCursors(t, DF[t]->LastChange + 1, 1, DF[t]->LastIndex);
  B(h).EditCount = 1;
  EXPECT_EQ(VdbTableIsDirty(h), 0);
  B(h).EditCount = 0;
  ASSERT_EQ(VdbTableStartContinousRead(h), 0);
  EXPECT_EQ(VdbTableIsDirty(h), 0);
  ASSERT_EQ(VdbTableEndContinousRead(h), 0);
  EXPECT_EQ(VdbTableIsDirty(h), 0);  // the start cleared it
}

TEST_F(ApiCursorsTest, ContinuousReadRestoresPositionAndCurrentTable) {
  FNr t = Person({{"A", 1}, {"B", 2}});
  FNr other = Person({{"X", 1}}, "Other");
  int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_EQ(VdbTableSetRecNo(h, 2), 2);
  FileNo = other;
  const size_t depth = StackDepth();
  ASSERT_EQ(VdbTableStartContinousRead(h), 0);
  EXPECT_EQ(FileNo, t);
  EXPECT_TRUE(OnMonitor);
  ASSERT_EQ(VdbTableFirst(h), 1);
  ASSERT_EQ(VdbTableEndContinousRead(h), 0);
  EXPECT_EQ(StackDepth(), depth);
  EXPECT_FALSE(OnMonitor);
  EXPECT_EQ(FileNo, other);
  EXPECT_EQ(VdbTableGetRecNo(h), 2);
}

// Cursors on shared tables, whose read locks are counted.
class SharedApiCursorsTest : public ApiCursorsTest {
 protected:
  void SetUp() override {
    ApiCursorsTest::SetUp();
    SetTimeScale(0.01);
    InitNet(NewStationNumber(), "tester", "AUTO", "", dir_.Path() + "/priv");
  }
  void TearDown() override {
    ApiCursorsTest::TearDown();
    SetTimeScale(1.0);
  }
};

// The closing half of a continuous read finds its own saved state on top of
// the save stack, or raises and changes nothing; closing a cursor inside a
// continuous read gives its read locks and saved state back.
TEST_F(SharedApiCursorsTest, ContinuousReadEndsOnlyItsOwnBracket) {
  FNr t = Person({{"A", 1}, {"B", 2}});
  int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_EQ(VdbTableSetRecNo(h, 2), 2);
  const size_t depth = StackDepth();
  const int32_t locks = DF[t]->ReadLocks;

  EXPECT_THROW(VdbTableEndContinousRead(h), EAssertionFailed);
  EXPECT_EQ(StackDepth(), depth);

  ASSERT_EQ(VdbTableStartContinousRead(h), 0);
  const int32_t held = DF[t]->ReadLocks;
  EXPECT_GT(held, locks);
  // Another user of the save stack, not yet done, pushed a table number.
  PushValue(FNr{7});
  EXPECT_THROW(VdbTableEndContinousRead(h), EAssertionFailed);
  EXPECT_EQ(FileNo, t);
  EXPECT_TRUE(OnMonitor);
  EXPECT_EQ(DF[t]->ReadLocks, held);
  FNr seven = 0;
  PopValue(seven);
  EXPECT_EQ(seven, 7);
  ASSERT_EQ(VdbTableFirst(h), 1);
  ASSERT_EQ(VdbTableEndContinousRead(h), 0);
  EXPECT_EQ(StackDepth(), depth);
  EXPECT_EQ(DF[t]->ReadLocks, locks);
  EXPECT_EQ(VdbTableGetRecNo(h), 2);
  EXPECT_THROW(VdbTableEndContinousRead(h), EAssertionFailed);  // ended once only

  ASSERT_EQ(VdbTableStartContinousRead(h), 0);
  ASSERT_EQ(VdbTableDelete(h), 0);
  EXPECT_EQ(StackDepth(), depth);
  EXPECT_EQ(DF[t]->ReadLocks, locks);
  EXPECT_FALSE(OnMonitor);
}

TEST_F(ApiCursorsTest, RegisterModificationsWithoutChanges) {
  FNr t = Person({{"A", 1}});
  VdbTableCreate(static_cast<int8_t>(t));
  EXPECT_EQ(VdbRegisterModifications(), 0);
}

TEST_F(ApiCursorsTest, ScrambleString) {
  char text[32] = "secret";
  VdbScrambleString(text);
  EXPECT_STRNE(text, "secret");
  VdbScrambleString(text);  // its own inverse
  EXPECT_STREQ(text, "secret");
  VdbScrambleString(nullptr);
}

TEST_F(ApiCursorsTest, MovesInEveryAccessPath) {
  FNr t = Person({{"D", 40}, {"A", 10}, {"E", 50}, {"B", 20}, {"C", 30}});
  const uint8_t idx = IndexByName(t);
  auto key = [&](const std::string& text, int32_t recNo) {
    auto k = std::make_unique<Index>();
    StringToIndex(t, idx, text, recNo, *k);
    return k;
  };
  struct Case {
    const char* path;
    std::string forward;  // names met from First with MoveBy(1)
  };
  const Case cases[] = {
      {"record numbers", "DAEBC"},
      {"marks", "BDE"},  // the order in which they were marked
      {"index", "ABCDE"},
      {"index within bounds", "BCD"},
  };
  char buf[32];
  auto name = [&](int8_t h) {
    EXPECT_EQ(VdbTableGetStr(h, "Name", buf, 31), 0);
    return std::string(buf);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const int8_t h = VdbTableCreate(static_cast<int8_t>(t));
    ASSERT_GT(h, 0);
    const std::string path = c.path;
    if (path == "marks") {
      for (int32_t n : {4, 1, 3}) B(h).Marks.Append(n);
      B(h).AccessMode = 1;
    } else if (path != "record numbers") {
      ASSERT_EQ(B(h).SetAccess("BYNAME.ind", false), 0);
      if (path == "index within bounds") {
        B(h).LowerBound = key("B", 1);
        B(h).UpperBound = key("D", 2147483647);
      }
    }
    std::string seen;
    for (int32_t rc = VdbTableFirst(h); rc != -11; rc = VdbTableMoveBy(h, 1)) {
      ASSERT_EQ(rc, 1);
      seen += name(h);
    }
    EXPECT_EQ(seen, c.forward);
    std::string back;
    for (int32_t rc = VdbTableLast(h); rc != -11; rc = VdbTableMoveBy(h, -1)) {
      ASSERT_EQ(rc, 1);
      back.insert(0, name(h));
    }
    EXPECT_EQ(back, c.forward);
    // Two steps at once, and past either end.
    ASSERT_EQ(VdbTableFirst(h), 1);
    EXPECT_EQ(VdbTableMoveBy(h, 2), 1);
    EXPECT_EQ(name(h), c.forward.substr(2, 1));
    EXPECT_EQ(VdbTableMoveBy(h, 10), -11);
    EXPECT_EQ(VdbTableMoveBy(h, -10), -11);
    // SetRecNo goes to a record of the path by its number.
    const int32_t recNo = 1 + static_cast<int32_t>(std::string("DAEBC").find(c.forward[1]));
    EXPECT_EQ(VdbTableSetRecNo(h, recNo), recNo);
    EXPECT_EQ(VdbTableGetRecNo(h), recNo);
    EXPECT_EQ(name(h), c.forward.substr(1, 1));
    EXPECT_EQ(VdbTableMoveBy(h, 1), c.forward.size() > 2 ? 1 : -11);
    EXPECT_EQ(name(h), c.forward.substr(2, 1));
  }
}

// Two cursors on one table, one in index order and one in record order,
// take turns moving, jumping and editing. Each keeps its own position and
// sees every edit, and after each of its moves the table's descriptor holds
// that cursor's record, record number and key, whatever the other cursor
// installed there before.
TEST_F(ApiCursorsTest, TwoCursorsTakingTurnsAgreeWithAModel) {
  FNr t = Person({{"D", 40}, {"A", 10}, {"E", 50}, {"B", 20}, {"C", 30}});
  IndexByName(t);
  std::vector<std::string> names = {"", "D", "A", "E", "B", "C"};  // by record number
  const int8_t byIndex = VdbTableCreate(static_cast<int8_t>(t));
  const int8_t byNumber = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_GT(byIndex, 0);
  ASSERT_GT(byNumber, 0);
  ASSERT_EQ(B(byIndex).SetAccess("BYNAME.ind", false), 0);
  // The index order of the model: record numbers sorted by name, then number.
  auto indexOrder = [&] {
    std::vector<int32_t> order = {1, 2, 3, 4, 5};
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return names[a] < names[b]; });
    return order;
  };
  enum Op { kFirst, kLast, kMove, kJump, kRename };
  struct Step {
    int8_t h;
    Op op;
    int32_t arg;
    const char* text;
  };
  const Step steps[] = {
      {byIndex, kFirst, 0, ""},      {byNumber, kFirst, 0, ""},   {byIndex, kMove, 1, ""},
      {byNumber, kMove, 2, ""},      {byIndex, kMove, 1, ""},     {byNumber, kRename, 0, "AA"},
      {byIndex, kMove, 1, ""},       {byNumber, kMove, -1, ""},   {byIndex, kMove, -2, ""},
      {byNumber, kJump, 5, ""},      {byIndex, kRename, 0, "Z"},  {byNumber, kMove, -3, ""},
      {byIndex, kFirst, 0, ""},      {byIndex, kMove, 3, ""},     {byNumber, kLast, 0, ""},
      {byIndex, kMove, 1, ""},       {byNumber, kRename, 0, "0"}, {byIndex, kFirst, 0, ""},
      {byNumber, kMove, -4, ""},     {byIndex, kLast, 0, ""},     {byNumber, kMove, 1, ""},
  };
  int32_t at[2] = {0, 0};  // the model's record number of each cursor
  auto slot = [&](int8_t h) { return h == byIndex ? 0 : 1; };
  char buf[32];
  int stepNo = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(stepNo++));
    const bool inIndex = s.h == byIndex;
    int32_t& recNo = at[slot(s.h)];
    std::vector<int32_t> order = inIndex ? indexOrder() : std::vector<int32_t>{1, 2, 3, 4, 5};
    const auto pos = std::find(order.begin(), order.end(), recNo) - order.begin();
    switch (s.op) {
      case kFirst:
        ASSERT_EQ(VdbTableFirst(s.h), 1);
        recNo = order.front();
        break;
      case kLast:
        ASSERT_EQ(VdbTableLast(s.h), 1);
        recNo = order.back();
        break;
      case kMove:
        ASSERT_EQ(VdbTableMoveBy(s.h, s.arg), 1);
        recNo = order[static_cast<size_t>(pos + s.arg)];
        break;
      case kJump:
        ASSERT_EQ(VdbTableSetRecNo(s.h, s.arg), s.arg);
        recNo = s.arg;
        break;
      case kRename:
        ASSERT_EQ(VdbTableEdit(s.h), 0);
        ASSERT_EQ(VdbTableSetStr(s.h, "Name", s.text), 0);
        ASSERT_EQ(VdbTableEditConfirm(s.h), 0);
        names[static_cast<size_t>(recNo)] = s.text;
        break;
    }
    if (s.op != kRename) {
      // The descriptor holds what the cursor just read.
      const TVdbRelation& rel = TableAt(t);
      EXPECT_EQ(rel.CurrentRecord, recNo);
      EXPECT_EQ(rel.CurrentKey.RecNo, B(s.h).CursorKey.RecNo);
      EXPECT_EQ(rel.CurrentKey.Key, B(s.h).CursorKey.Key);
      EXPECT_EQ(0, std::memcmp(rel.RecordBuffer, B(s.h).RecBuf.data(), rel.RecordSize));
    }
    for (int8_t h : {byIndex, byNumber}) {
      SCOPED_TRACE(h == byIndex ? "index order" : "record order");
      const int32_t mine = at[slot(h)];
      if (mine == 0) continue;
      EXPECT_EQ(VdbTableGetRecNo(h), mine);
      ASSERT_EQ(VdbTableMoveBy(h, 0), 1);  // re-reads the record where it stands
      ASSERT_EQ(VdbTableGetStr(h, "Name", buf, 31), 0);
      EXPECT_EQ(buf, names[static_cast<size_t>(mine)]);
    }
  }
}

TEST_F(ApiCursorsTest, ReadFailureOfAMove) {
  Person({{"A", 1}, {"B", 2}, {"C", 3}});
  ASSERT_EQ(VdbRltnCloseAll(), 0);  // opened again: no record is cached
  const std::string path = dir_.File("Person.dat");
  const int16_t t = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
  ASSERT_GT(t, 0);
  const int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_EQ(VdbTableFirst(h), 1);
  // The data file loses its last record behind the engine's back.
  std::vector<uint8_t> bytes = test::ReadAll(path);
  bytes.resize(bytes.size() - 23);
  test::WriteAll(path, bytes);
  // A move that reached the record but could not read it gives -201;
  // SetRecNo answers any failure with -11.
  EXPECT_EQ(VdbTableLast(h), -201);
  EXPECT_EQ(VdbTableSetRecNo(h, 2), 2);  // the rest still reads
  EXPECT_EQ(VdbTableMoveBy(h, 1), -201);
  EXPECT_EQ(VdbTableSetRecNo(h, 3), -11);
}

TEST_F(ApiCursorsTest, GetStrByNumberNameAndTable) {
  FNr t = Person({{"Anna", 10}, {"Bert", 20}});
  FNr other = Person({{"Xaver", 7}}, "Other");
  // Three cursors: h on record 2; a second cursor on the same table and one
  // on another table move after it, leaving their records in the tables'
  // buffers and Other as the current table.
  const int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_EQ(VdbTableSetRecNo(h, 2), 2);
  const int8_t same = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_EQ(VdbTableFirst(same), 1);
  const int8_t o = VdbTableCreate(static_cast<int8_t>(other));
  ASSERT_EQ(VdbTableFirst(o), 1);
  const FNr current = FileNo;
  struct Case {
    const char* column;
    int16_t result;
    const char* text;
  } cases[] = {
      {"Name", 0, "Bert"},        {"Num", 0, "20"},           {"2", 0, "20"},
      {"$1", 0, "Bert"},          {"$2", 0, "20"},            {"Person.Name", 0, "Bert"},
      {"Other.Name", 0, "Xaver"}, {"Nothing", -7, ""},        {"$3", -7, ""},
      {"3", -7, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    char buf[32] = "";
    EXPECT_EQ(VdbTableGetStr(h, c.column, buf, 31), c.result);
    if (c.result == 0) {
      EXPECT_STREQ(buf, c.text);
    }
  }
  EXPECT_EQ(FileNo, current);  // the current table is left as it was
  char small[8];
  ASSERT_EQ(VdbTableGetStr(h, "Name", small, 2), 0);
  EXPECT_STREQ(small, "Be");
}

// A record whose stored time of day lies past midnight (a damaged record,
// or a column whose type byte was damaged) cannot be shown as text: the
// routine reports it instead of throwing.
TEST_F(ApiCursorsTest, DamagedStoredValueIsReportedNotThrown) {
  const FNr t = Open(Create("Stamp", {test::CursorCol("Name: ", kColString, 20, 20),
                                      test::CursorCol("When: ", kColDateTime, 8, 19)}));
  TVdbRelation& rel = *DF[t];
  NewDat(t);
  std::memset(rel.RecordBuffer, 0, rel.RecordSize);
  uint8_t temp[kValueBufferSize] = {1, 'x'};
  CopyTempRec(1, rel.RecordBuffer, temp, false, rel.Columns, rel.Level);
  const uint32_t date = 20261212, ms = 90000000;  // 25 hours
  for (int i = 0; i < 4; ++i) {
    temp[i] = static_cast<uint8_t>(date >> (8 * i));
    temp[4 + i] = static_cast<uint8_t>(ms >> (8 * i));
  }
  CopyTempRec(2, rel.RecordBuffer, temp, false, rel.Columns, rel.Level);
  ASSERT_EQ(AppendRec(t, true, -1), 0) << LastErrorMsg;
  const int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_EQ(VdbTableFirst(h), 1);
  char buf[64] = "untouched";
  EXPECT_EQ(VdbTableGetStr(h, "When", buf, 63), VDB_INVALID_RECORD);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(VdbTableGetStr(h, "Name", buf, 63), 0);
  EXPECT_STREQ(buf, "x");
}

}  // namespace
}  // namespace vdb
