// Marks, searches, filters and access paths of table handles: every search
// action with its compare flags, the progress sequence, searching by
// condition and by key with continuation, filters that give the previous
// access path back, and sorting the found records.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/api/VdbEngInternal.h"
#include "engine/language/Vdb02Conditions.h"
#include "engine/query/VdbCursor.h"
#include "engine/storage/Vdb01.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

using Calls = std::vector<std::pair<int32_t, int32_t>>;

class ApiMarksTest : public test::CursorTest {
 protected:
  // Anna 10, Bert 20, Carl 30, Dora 40, Emil 50 as records 1..5.
  int8_t Five(FNr* table = nullptr) {
    const FNr t = Person({{"Anna", 10}, {"Bert", 20}, {"Carl", 30}, {"Dora", 40}, {"Emil", 50}});
    if (table != nullptr) *table = t;
    const int8_t h = VdbTableCreate(static_cast<int8_t>(t));
    EXPECT_GT(h, 0);
    return h;
  }
  std::vector<int32_t> Found(int8_t h) { return ListOf(B(h).SearchMarks); }

  static Calls& Recorded() {
    static Calls calls;
    return calls;
  }
  static int16_t Record(int32_t done, int32_t total) {
    Recorded().emplace_back(done, total);
    return 0;
  }
  // Stops at the first call inside the walk.
  static int16_t StopInside(int32_t done, int32_t total) {
    Recorded().emplace_back(done, total);
    return done > 0 ? 1 : 0;
  }
};

TEST_F(ApiMarksTest, EveryActionOnTheFoundRecords) {
  const int8_t h = Five();
  ASSERT_EQ(VdbTableFirst(h), 1);
  EXPECT_EQ(VdbTableMark(h, "$Num > 20", 1, nullptr), 3);
  EXPECT_EQ(Found(h), (std::vector<int32_t>{3, 4, 5}));
  // Marking again adds no duplicates; the cursor has not moved.
  EXPECT_EQ(VdbTableMark(h, "$Num >= 20", 1, nullptr), 4);
  EXPECT_EQ(Found(h), (std::vector<int32_t>{3, 4, 5, 2}));
  EXPECT_EQ(VdbTableGetRecNo(h), 1);
  // Flipping twice gives the same set back (flipped marks go to the end).
  EXPECT_EQ(VdbTableMark(h, "$Num < 35", 2, nullptr), 3);
  EXPECT_EQ(Found(h), (std::vector<int32_t>{4, 5, 1}));
  EXPECT_EQ(VdbTableMark(h, "$Num < 35", 2, nullptr), 3);
  EXPECT_EQ(Found(h), (std::vector<int32_t>{4, 5, 2, 3}));
  EXPECT_EQ(VdbTableMark(h, "$Num > 40", 3, nullptr), 1);
  EXPECT_EQ(Found(h), (std::vector<int32_t>{4, 2, 3}));
  EXPECT_EQ(VdbTableGetNumMarks(h), 3);
  EXPECT_TRUE(VdbTableIsMarked(h, 4));
  EXPECT_FALSE(VdbTableIsMarked(h, 5));
  EXPECT_FALSE(VdbTableIsMarked(h, 0));  // the current record, 1
  EXPECT_FALSE(VdbTableIsMarked(51, 4));
  EXPECT_EQ(VdbTableToggleMark(h), 0);
  EXPECT_TRUE(VdbTableIsMarked(h, 0));
  EXPECT_EQ(VdbTableToggleMark(h), 0);
  EXPECT_FALSE(VdbTableIsMarked(h, 1));
  EXPECT_EQ(VdbTableUnmark(h), 0);
  EXPECT_EQ(VdbTableGetNumMarks(h), 0);

  // Find stops at the first match without reading it; find-and-read reads.
  EXPECT_EQ(VdbTableMark(h, "$Num > 25", 4, nullptr), 1);
  EXPECT_EQ(VdbTableGetRecNo(h), 3);
  EXPECT_EQ(NameIn(h), "Anna");
  EXPECT_EQ(VdbTableMark(h, "$Num > 35", 5, nullptr), 1);
  EXPECT_EQ(VdbTableGetRecNo(h), 4);
  EXPECT_EQ(NameIn(h), "Dora");
  EXPECT_EQ(VdbTableGetNumMarks(h), 0);
}

// A search in record-number order reads the table a block of records at a
// time: matches in every block, at the ends of the walk and in a record
// changed since the previous search are all found.
TEST_F(ApiMarksTest, SearchOverManyBlocksOfRecords) {
  std::vector<std::pair<std::string, int16_t>> rows;
  for (int i = 0; i < 4000; ++i)
    rows.emplace_back("P" + std::to_string(i), static_cast<int16_t>(i % 1999));
  const FNr t = Person(rows);
  ASSERT_GT(static_cast<int32_t>(rows.size()), 2 * RecordsPerBlock(*DF[t]));
  const int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_GT(h, 0);
  EXPECT_EQ(VdbTableMark(h, "$Num = 0", 1, nullptr), 3);
  EXPECT_EQ(Found(h), (std::vector<int32_t>{1, 2000, 3999}));
  EXPECT_EQ(VdbTableMark(h, "$Num = 2", 1, nullptr), 2);
  EXPECT_EQ(Found(h), (std::vector<int32_t>{1, 2000, 3999, 3, 2002}));
  // Find and read stops at the first match; the last record is found too.
  EXPECT_EQ(VdbTableMark(h, "$Num = 3", 5, nullptr), 1);
  EXPECT_EQ(VdbTableGetRecNo(h), 4);
  EXPECT_EQ(VdbTableMark(h, "$Num = 2", 5, nullptr), 1);
  EXPECT_EQ(VdbTableGetRecNo(h), 3);
  EXPECT_EQ(VdbTableUnmark(h), 0);
  EXPECT_EQ(VdbTableMark(h, "$Name = \"P3999\"", 5, nullptr), 1);
  EXPECT_EQ(VdbTableGetRecNo(h), 4000);
  EXPECT_EQ(NameIn(h), "P3999");
  // Changed through another handle: the next search sees the new value.
  const int8_t other = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_GT(other, 0);
  ASSERT_EQ(VdbTableSetRecNo(other, 2500), 2500);
  ASSERT_EQ(VdbTableEdit(other), 0);
  ASSERT_EQ(VdbTableSetStr(other, "Num", "1998"), 0);
  ASSERT_EQ(VdbTableEditConfirm(other), 0);
  EXPECT_EQ(VdbTableMark(h, "$Num = 1998", 1, nullptr), 3);
  EXPECT_EQ(Found(h), (std::vector<int32_t>{1999, 2500, 3998}));
}

// A search through the condition's plan tests each record where it lies
// and reads only the matches; the same condition written so that only the
// general evaluation runs it reads every record. Both find the same
// records and leave the cursor, its record buffer and the table's reading
// state alike, over many blocks, with a record changed since the table was
// read, and with a find that meets nothing.
TEST_F(ApiMarksTest, SearchInPlaceGivesWhatReadingEveryRecordGives) {
  std::vector<std::pair<std::string, int16_t>> rows;
  for (int i = 0; i < 3000; ++i)
    rows.emplace_back("P" + std::to_string(i), static_cast<int16_t>(i % 997));
  const FNr t = Person(rows);
  const int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_GT(h, 0);
  const int8_t other = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_GT(other, 0);
  ASSERT_EQ(VdbTableSetRecNo(other, 2500), 2500);
  ASSERT_EQ(VdbTableEdit(other), 0);
  ASSERT_EQ(VdbTableSetStr(other, "Num", "5"), 0);
  ASSERT_EQ(VdbTableSetStr(other, "Name", "Q2499"), 0);
  ASSERT_EQ(VdbTableEditConfirm(other), 0);

  struct Outcome {
    int32_t count;
    std::vector<int32_t> marks;
    int32_t recNo;
    std::string name;
    std::vector<uint8_t> tableRecord;
    int32_t tableCurrent;
    TableSet missing;
    uint8_t relCount;
    bool operator==(const Outcome&) const = default;
  };
  const auto run = [&](const std::string& condition, uint16_t mode) {
    EXPECT_EQ(VdbTableUnmark(h), 0);
    EXPECT_EQ(VdbTableSetRecNo(h, 7), 7);
    Outcome o;
    o.count = VdbTableMark(h, condition.c_str(), static_cast<int16_t>(mode), nullptr);
    o.marks = Found(h);
    o.recNo = VdbTableGetRecNo(h);
    o.name = NameIn(h);
    o.tableRecord.assign(DF[t]->RecordBuffer, DF[t]->RecordBuffer + DF[t]->RecordSize);
    o.tableCurrent = DF[t]->CurrentRecord;
    o.missing = Missing;
    o.relCount = RelRec.Count;
    return o;
  };
  const auto planned = [&](const std::string& condition) {
    std::string code;
    EXPECT_EQ(CompileSelection(t, condition, code), 0) << condition;
    return HasConditionPlan(code);
  };
  // Each condition with its twin that no plan runs.
  const std::pair<std::string, std::string> conditions[] = {
      {"$Num = 5", "$Num + 0 = 5"},
      {"$Name = \"P2999\"", "$Name + \"\" = \"P2999\""},
      {"$Name = \"Q2499\"", "$Name + \"\" = \"Q2499\""},
      {"$Name = \"P2499\"", "$Name + \"\" = \"P2499\""},
      {"$Name = \"nobody\"", "$Name + \"\" = \"nobody\""},
      {"$Num > 990 AND $Name < \"P2\"", "$Num + 0 > 990 AND $Name + \"\" < \"P2\""},
      {"$Num von 3 bis 4 OR $Name = \"P1\"", "$Num + 0 von 3 bis 4 OR $Name + \"\" = \"P1\""},
  };
  for (const auto& [fast, slow] : conditions) {
    // A chain of AND or OR has its plan once its first evaluation has
    // inserted its skip markers, which the search does at its first record.
    if (fast.find(" AND ") == std::string::npos && fast.find(" OR ") == std::string::npos) {
      ASSERT_TRUE(planned(fast)) << fast;
    }
    ASSERT_FALSE(planned(slow)) << slow;
    for (const uint16_t mode : {1, 4, 5, 0x11, 0x15}) {
      const Outcome a = run(fast, mode);
      const Outcome b = run(slow, mode);
      EXPECT_TRUE(a == b) << fast << " mode " << mode << ": " << a.count << "/" << b.count
                          << " at " << a.recNo << "/" << b.recNo;
    }
  }
}

TEST_F(ApiMarksTest, CompareFlagsOfTheMode) {
  const int8_t h = Five();
  struct Case {
    const char* condition;
    int16_t mode;
    int32_t matches;
  };
  const Case cases[] = {
      {"$Name = \"anna\"", 1, 0},     // case-sensitive
      {"$Name = \"anna\"", 0x11, 1},  // case ignored
      {"$Name = \"An*\"", 0x11, 0},   // whole strings
      {"$Name = \"an*\"", 0x31, 1},   // partial, case ignored
      {"$Name = \"an*\"", 0x21, 0},   // partial, case-sensitive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition + std::string(" mode ") + std::to_string(c.mode));
    VdbTableUnmark(h);
    EXPECT_EQ(VdbTableMark(h, c.condition, c.mode, nullptr), c.matches);
  }
}

TEST_F(ApiMarksTest, RefusedConditionsAndModes) {
  const int8_t h = Five();
  EXPECT_EQ(VdbTableMark(h, "$Nothing > 1", 1, nullptr), -7);
  EXPECT_EQ(VdbTableMark(h, "$Num >", 1, nullptr), -7);
  EXPECT_EQ(VdbTableMark(h, "$Num > 1", 0, nullptr), -46);
  EXPECT_EQ(VdbTableMark(h, "$Num > 1", 6, nullptr), -46);
  // A condition longer than 255 characters is refused, not cut: cut after
  // "$Num > 1", it would mark every record.
  const std::string longCondition = "$Num > 1" + std::string(250, ' ') + "and $Num > 45";
  EXPECT_EQ(VdbTableMark(h, longCondition.c_str(), 1, nullptr), -7);
  EXPECT_EQ(VdbTableSearch(h, longCondition.c_str(), nullptr), -7);
  EXPECT_EQ(VdbTableSetFilter(h, longCondition.c_str(), 1), -44);
  EXPECT_EQ(VdbTableGetNumMarks(h), 0);
  EXPECT_EQ(VdbTableMark(51, "$Num > 1", 1, nullptr), -101);
}

// A condition that cannot be evaluated on a record (Carl's 30 divides by
// zero) is the call's error with the evaluation's last error, whatever the
// action: no search answers with the records before the failing one, and
// the marks are as before the call.
TEST_F(ApiMarksTest, AConditionThatFailsOnARecordIsTheCallsError) {
  const int8_t h = Five();
  const char* failing = "100 / ($Num - 30) > 0";
  ASSERT_EQ(VdbTableMark(h, "$Num = 50", 1, nullptr), 1);
  char text[256] = {};
  for (int16_t action = 1; action <= 5; ++action) {
    SCOPED_TRACE(action);
    ASSERT_EQ(VdbTableFirst(h), 1);
    EXPECT_EQ(VdbTableMark(h, failing, action, nullptr), -7);
    EXPECT_EQ(VdbGetLastError(text, 255), -43);
    EXPECT_STREQ(text, "Real overflow");
    EXPECT_EQ(Found(h), (std::vector<int32_t>{5}));
    EXPECT_EQ(VdbTableGetRecNo(h), 1);
  }
  EXPECT_EQ(VdbTableSetFilter(h, failing, 1), -7);
  EXPECT_EQ(VdbGetLastError(text, 255), -43);
  // A filter answered as failed leaves the marks as before the call too.
  EXPECT_EQ(Found(h), (std::vector<int32_t>{5}));
  // Records that evaluate are searched as ever.
  EXPECT_EQ(VdbTableSetFilter(h, "100 / ($Num - 35) > 0", 1), 2);
}

TEST_F(ApiMarksTest, ProgressSequence) {
  const FNr empty = Person({}, "Empty");
  const int8_t e = VdbTableCreate(static_cast<int8_t>(empty));
  Recorded().clear();
  EXPECT_EQ(VdbTableMark(e, "$Num > 1", 1, Record), 0);
  EXPECT_EQ(Recorded(), (Calls{{0, 0}, {0, 0}}));

  const int8_t h = Five();
  Recorded().clear();
  EXPECT_EQ(VdbTableMark(h, "$Num > 1", 1, Record), 5);
  EXPECT_EQ(Recorded(), (Calls{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {5, 5}}));
  // Stopped at the first call inside the walk: nothing marked, no final call.
  VdbTableUnmark(h);
  Recorded().clear();
  EXPECT_EQ(VdbTableMark(h, "$Num > 1", 1, StopInside), 0);
  EXPECT_EQ(Recorded(), (Calls{{0, 5}, {1, 5}}));
  EXPECT_EQ(VdbTableGetNumMarks(h), 0);
}

TEST_F(ApiMarksTest, SearchOverTheMarkedRecordsOnly) {
  const int8_t h = Five();
  ASSERT_EQ(VdbTableMark(h, "$Num <= 30", 1, nullptr), 3);
  ASSERT_EQ(VdbTableSetAccess(h, "Markierung", true), 0);
  EXPECT_EQ(VdbTableGetAccessIndex(h), -2);
  Recorded().clear();
  EXPECT_EQ(VdbTableMark(h, "$Num > 15", 1, Record), 2);
  EXPECT_EQ(Found(h), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Recorded().front(), (std::pair<int32_t, int32_t>{0, 3}));
}

TEST_F(ApiMarksTest, GotoMarkFollowsTheAccessPath) {
  const int8_t h = Five();
  EXPECT_EQ(VdbTableGotoMark(h, 1, true), -11);
  ASSERT_EQ(VdbTableMark(h, "$Num = 20 or $Num = 40", 1, nullptr), 2);
  ASSERT_EQ(VdbTableFirst(h), 1);
  EXPECT_EQ(VdbTableGotoMark(h, 1, false), 1);
  EXPECT_EQ(VdbTableGetRecNo(h), 2);
  EXPECT_EQ(VdbTableGotoMark(h, 1, false), 1);
  EXPECT_EQ(VdbTableGetRecNo(h), 4);
  EXPECT_EQ(VdbTableGotoMark(h, 1, false), -11);
  EXPECT_EQ(VdbTableGetRecNo(h), 4);
  EXPECT_EQ(VdbTableGotoMark(h, -1, true), 1);
  EXPECT_EQ(VdbTableGetRecNo(h), 4);
  EXPECT_EQ(VdbTableGotoMark(h, -1, false), 1);
  EXPECT_EQ(VdbTableGetRecNo(h), 2);
  char buf[32];
  ASSERT_EQ(VdbTableGetStr(h, "Name", buf, 31), 0);
  EXPECT_STREQ(buf, "Bert");
}

TEST_F(ApiMarksTest, FiltersBecomeTheAccessPathAndGiveItBack) {
  FNr t = 0;
  const int8_t h = Five(&t);
  IndexByName(t);
  ASSERT_EQ(VdbTableSetAccess(h, "byname.ind", false), 0);
  EXPECT_EQ(VdbTableGetAccessIndex(h), 1);
  char name[16];
  ASSERT_EQ(VdbTableGetAccess(h, name, 15), 0);
  EXPECT_STREQ(name, "BYNAME.ind");

  EXPECT_EQ(VdbTableActivateFilter(h, false), -15);
  EXPECT_EQ(VdbTableSetFilter(h, "$Num >", 1), -44);
  EXPECT_EQ(VdbTableSetFilter(h, "", 1), 0);
  EXPECT_EQ(VdbTableGetNumMarks(h), 0);
  // An empty filter: the cursor stays, 1.
  ASSERT_EQ(VdbTableFirst(h), 1);
  EXPECT_EQ(VdbTableActivateFilter(h, true), 1);
  EXPECT_EQ(VdbTableActivateFilter(h, false), 0);

  EXPECT_EQ(VdbTableSetFilter(h, "$Num = 20 or $Num = 40", 1), 2);
  // Standing outside the filter: to the last filtered record.
  ASSERT_EQ(VdbTableSetRecNo(h, 1), 1);
  EXPECT_EQ(VdbTableActivateFilter(h, true), 0);
  EXPECT_EQ(VdbTableGetRecNo(h), 4);
  ASSERT_EQ(VdbTableGetAccess(h, name, 15), 0);
  EXPECT_STREQ(name, "Markierung");
  EXPECT_EQ(VdbTableRecordCount(h), 2);
  ASSERT_EQ(VdbTableFirst(h), 1);
  EXPECT_EQ(VdbTableGetRecNo(h), 2);
  // Activating again keeps the saved path.
  EXPECT_EQ(VdbTableActivateFilter(h, true), 0);
  EXPECT_EQ(VdbTableGetRecNo(h), 2);
  EXPECT_EQ(VdbTableActivateFilter(h, false), 0);
  EXPECT_EQ(VdbTableGetAccessIndex(h), 1);
  EXPECT_EQ(VdbTableGetNumMarks(h), 2);
  // Index order goes on from the record the filter left: Bert, then Carl.
  EXPECT_EQ(VdbTableGetRecNo(h), 2);
  ASSERT_GE(VdbTableMoveBy(h, 1), 0);
  char buf[32];
  ASSERT_EQ(VdbTableGetStr(h, "Name", buf, 31), 0);
  EXPECT_STREQ(buf, "Carl");
  EXPECT_EQ(VdbTableActivateFilter(h, false), -15);
}

// A filter's records come in the order of the cursor's access path: in
// record order the order of the record numbers, whatever index the search
// walked to find them (a condition on Name walks the name index); in index
// order that index's.
TEST_F(ApiMarksTest, FilteredRecordsKeepTheOrderOfTheAccessPath) {
  const FNr t = Person({{"Emil", 50}, {"Anna", 10}, {"Dora", 40}, {"Bert", 20}, {"Carl", 30}});
  IndexByName(t);
  const int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_GT(h, 0);
  auto order = [h] {
    std::vector<int32_t> recNos;
    for (int32_t r = VdbTableFirst(h); r >= 0 && recNos.size() < 10; r = VdbTableMoveBy(h, 1))
      recNos.push_back(VdbTableGetRecNo(h));
    return recNos;
  };
  struct Case {
    const char* access;  // empty: record order
    std::vector<int32_t> all, filtered;
  } cases[] = {
      {"", {1, 2, 3, 4, 5}, {1, 3, 4, 5}},
      {"byname.ind", {2, 4, 5, 3, 1}, {4, 5, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.access);
    ASSERT_EQ(VdbTableSetAccess(h, c.access, false), 0);
    EXPECT_EQ(order(), c.all);
    ASSERT_EQ(VdbTableSetFilter(h, "$Name > \"B\"", 1), 4);
    ASSERT_EQ(VdbTableActivateFilter(h, true), 0);
    EXPECT_EQ(order(), c.filtered);
    ASSERT_EQ(VdbTableActivateFilter(h, false), 0);
    EXPECT_EQ(order(), c.all);
  }
}

TEST_F(ApiMarksTest, SearchAndContinue) {
  const int8_t h = Five();
  EXPECT_EQ(VdbTableSearchContinue(h, nullptr), -19);
  ASSERT_EQ(VdbTableFirst(h), 1);
  EXPECT_EQ(VdbTableSearch(h, "$Num > 60", nullptr), 0);
  EXPECT_EQ(VdbTableGetRecNo(h), 1);
  EXPECT_EQ(VdbTableSearch(h, "$Num >", nullptr), -7);
  EXPECT_EQ(VdbTableSearchContinue(h, nullptr), -19);

  EXPECT_EQ(VdbTableSearch(h, "$Num > 25", nullptr), 3);
  EXPECT_EQ(VdbTableGetRecNo(h), 3);
  char buf[32];
  ASSERT_EQ(VdbTableGetStr(h, "Name", buf, 31), 0);
  EXPECT_STREQ(buf, "Carl");
  EXPECT_EQ(VdbTableSearchContinue(h, nullptr), 4);
  EXPECT_EQ(VdbTableSearchContinue(h, nullptr), 5);
  EXPECT_EQ(VdbTableSearchContinue(h, nullptr), -11);
  EXPECT_EQ(VdbTableGetRecNo(h), 5);

  // A progress answer of 1 takes the record reached as found.
  ASSERT_EQ(VdbTableFirst(h), 1);
  Recorded().clear();
  EXPECT_EQ(VdbTableSearch(h, "$Num > 60", StopInside), 1);
  EXPECT_EQ(Recorded(), (Calls{{0, 5}, {1, 5}}));
}

TEST_F(ApiMarksTest, FindByKeyDoesNotMoveTheCursor) {
  FNr t = 0;
  const int8_t h = Five(&t);
  IndexByName(t);
  ASSERT_EQ(VdbTableFirst(h), 1);
  bool exact = false;
  EXPECT_EQ(VdbTableFindRec(h, "ByName.IND", "Carl", exact), 3);
  EXPECT_TRUE(exact);
  EXPECT_EQ(VdbTableGetRecNo(h), 1);
  EXPECT_EQ(VdbTableFindRec(h, "BYNAME.ind", "Cb", exact), 4);
  EXPECT_FALSE(exact);
  EXPECT_EQ(VdbTableFindRec(h, "BYNAME.ind", "Zz", exact), -11);
  EXPECT_EQ(VdbTableFindRec(h, "NONE.ind", "A", exact), -16);
  EXPECT_EQ(VdbTableSearchContinue(h, nullptr), -19);

  // Continuing a key search takes the next key, whatever it holds.
  ASSERT_EQ(VdbTableFindRec(h, "BYNAME.ind", "Bert", exact), 2);
  ASSERT_EQ(VdbTableSetRecNo(h, 2), 2);
  EXPECT_EQ(VdbTableSearchContinue(h, nullptr), 3);
  EXPECT_EQ(VdbTableGetRecNo(h), 3);

  // The key from a record buffer: the buffer must hold a whole record.
  ASSERT_EQ(VdbTableSetRecNo(h, 5), 5);
  const std::vector<uint8_t> rec = B(h).RecBuf;
  EXPECT_EQ(VdbTableFindRec2(h, "BYNAME.ind", rec.data(), static_cast<int32_t>(rec.size()), exact),
            5);
  EXPECT_TRUE(exact);
  EXPECT_EQ(VdbTableFindRec2(h, "BYNAME.ind", rec.data(), 3, exact), -53);
}

TEST_F(ApiMarksTest, SortingTheFoundRecords) {
  FNr t = 0;
  const int8_t h = Five(&t);
  ASSERT_EQ(VdbTableMark(h, "$Num > 0", 1, nullptr), 5);
  ASSERT_EQ(VdbTableMark(h, "$Num < 35", 2, nullptr), 3);
  ASSERT_EQ(VdbTableMark(h, "$Num < 35", 1, nullptr), 3);
  ASSERT_EQ(Found(h), (std::vector<int32_t>{4, 5, 1, 2, 3}));
  LastErrorCode = 0;
  EXPECT_EQ(VdbTableSortMarkedRecs(h, "Nothing"), 98);
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_EQ(VdbTableSortMarkedRecs(h, "-Num"), 0);
  EXPECT_EQ(Found(h), (std::vector<int32_t>{5, 4, 3, 2, 1}));
  ASSERT_EQ(VdbTableSetAccess(h, "Markierung", true), 0);
  ASSERT_EQ(VdbTableFirst(h), 1);
  EXPECT_EQ(VdbTableGetRecNo(h), 5);
}

}  // namespace
}  // namespace vdb
