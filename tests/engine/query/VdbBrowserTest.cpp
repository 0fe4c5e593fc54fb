#include "engine/query/VdbBrowser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/VdbBlobs.h"
#include "engine/storage/VdbMemos.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

using test::CursorTest;

class BrowserTest : public CursorTest {
 protected:
  // Five records A..E with numbers 10..50.
  FNr Five() { return Person({{"A", 10}, {"B", 20}, {"C", 30}, {"D", 40}, {"E", 50}}); }

  // The names met walking with MoveBy(step) from First (or Last) until the
  // end of the access path.
  std::vector<std::string> Walk(int8_t h, bool fromFirst = true) {
    std::vector<std::string> out;
    int16_t r = fromFirst ? B(h).First() : B(h).Last();
    while (r >= 0) {
      out.push_back(NameIn(h));
      r = B(h).MoveBy(fromFirst ? 1 : -1);
    }
    return out;
  }

  std::unique_ptr<Index> NameKey(FNr t, uint8_t idx, const std::string& text, int32_t recNo) {
    auto k = std::make_unique<Index>();
    StringToIndex(t, idx, text, recNo, *k);
    return k;
  }
};

TEST_F(BrowserTest, EmptyTableHasNoFirstOrLast) {
  FNr t = Person({});
  int8_t h = NewCursor(t);
  EXPECT_EQ(B(h).First(), -11);
  EXPECT_EQ(B(h).RecNo, 0);
  EXPECT_EQ(B(h).Last(), -11);
  EXPECT_EQ(B(h).RecNo, 0);
  EXPECT_EQ(B(h).MoveBy(1), -11);
}

TEST_F(BrowserTest, RecordNumberOrderMovesAndReads) {
  FNr t = Five();
  int8_t h = NewCursor(t);
  EXPECT_EQ(B(h).First(), 1);
  EXPECT_EQ(B(h).RecNo, 1);
  EXPECT_EQ(NameIn(h), "A");
  EXPECT_EQ(B(h).MoveBy(2), 1);
  EXPECT_EQ(NameIn(h), "C");
  EXPECT_EQ(B(h).MoveBy(-1), 1);
  EXPECT_EQ(NameIn(h), "B");
  EXPECT_EQ(B(h).MoveBy(0), 1);
  EXPECT_EQ(NameIn(h), "B");
  EXPECT_EQ(B(h).Last(), 1);
  EXPECT_EQ(NameIn(h), "E");
  EXPECT_EQ(Walk(h, false), (std::vector<std::string>{"E", "D", "C", "B", "A"}));
}

TEST_F(BrowserTest, MovePastTheEndStopsOnTheLastRecordWithoutReadingIt) {
  FNr t = Five();
  int8_t h = NewCursor(t);
  ASSERT_EQ(B(h).SetRecordNo(2), 2);
  EXPECT_EQ(B(h).MoveBy(5), -11);
  EXPECT_EQ(B(h).RecNo, 5);
  EXPECT_EQ(NameIn(h), "B");  // the buffer still holds where the move started
  EXPECT_EQ(B(h).MoveBy(-9), -11);
  EXPECT_EQ(B(h).RecNo, 1);
}

TEST_F(BrowserTest, RecordNumberBounds) {
  FNr t = Five();
  int8_t h = NewCursor(t);
  B(h).UpperBound = std::make_unique<Index>();
  B(h).UpperBound->RecNo = 3;
  EXPECT_EQ(Walk(h), (std::vector<std::string>{"A", "B", "C"}));
  // Backward the lower bound is not applied; First starts at it.
  B(h).LowerBound = std::make_unique<Index>();
  B(h).LowerBound->RecNo = 2;
  EXPECT_EQ(B(h).First(), 1);
  EXPECT_EQ(NameIn(h), "B");
  EXPECT_EQ(B(h).MoveBy(-1), 1);
  EXPECT_EQ(NameIn(h), "A");
  // The descriptor keeps no bounds after the cursor's operations.
  EXPECT_EQ(DF[t]->RangeLow, nullptr);
  EXPECT_EQ(DF[t]->RangeHigh, nullptr);
}

TEST_F(BrowserTest, IndexOrderWithAndWithoutBounds) {
  FNr t = Person({{"Dora", 1}, {"Anna", 2}, {"Emil", 3}, {"Bert", 4}, {"Carl", 5}});
  uint8_t idx = IndexByName(t);
  int8_t h = NewCursor(t);
  ASSERT_EQ(B(h).SetAccess("byname.IND", false), 0);
  EXPECT_EQ(B(h).AccessMode, 2);
  EXPECT_EQ(Walk(h), (std::vector<std::string>{"Anna", "Bert", "Carl", "Dora", "Emil"}));
  EXPECT_EQ(Walk(h, false), (std::vector<std::string>{"Emil", "Dora", "Carl", "Bert", "Anna"}));

  B(h).LowerBound = NameKey(t, idx, "Bert", 1);
  B(h).UpperBound = NameKey(t, idx, "Dora", 2147483647);
  EXPECT_EQ(Walk(h), (std::vector<std::string>{"Bert", "Carl", "Dora"}));
  EXPECT_EQ(Walk(h, false), (std::vector<std::string>{"Dora", "Carl", "Bert"}));
  // An upper bound between keys ends on the key below it.
  B(h).UpperBound = NameKey(t, idx, "Cz", 2147483647);
  EXPECT_EQ(Walk(h, false), (std::vector<std::string>{"Carl", "Bert"}));
  // A range that holds no key.
  B(h).LowerBound = NameKey(t, idx, "Cb", 1);
  B(h).UpperBound = NameKey(t, idx, "Cc", 2147483647);
  EXPECT_EQ(B(h).First(), -11);
  EXPECT_EQ(B(h).Last(), -11);
  // The table's own key is left as it was.
  EXPECT_EQ(DF[t]->RangeLow, nullptr);
}

TEST_F(BrowserTest, SetAccessByName) {
  FNr t = Five();
  IndexByName(t);
  int8_t h = NewCursor(t);
  B(h).SearchMarks.Append(4);
  B(h).SearchMarks.Append(2);
  struct Case {
    const char* name;
    bool takeMarks;
    int16_t result;
  };
  for (const Case& c : {Case{"NoSuchIndex", true, -15}, Case{"markierung", false, -15}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(B(h).SetAccess(c.name, c.takeMarks), c.result);
  }
  // The found records become the access path, in the order found.
  ASSERT_EQ(B(h).SetAccess("MARKIERUNG", true), 0);
  EXPECT_EQ(B(h).AccessMode, 1);
  EXPECT_EQ(B(h).SearchMarks.Count(), 0);
  EXPECT_EQ(B(h).RecNo, 4);
  EXPECT_EQ(NameIn(h), "D");
  EXPECT_EQ(Walk(h), (std::vector<std::string>{"D", "B"}));
  // Back to record-number order: the marks return to the found records.
  ASSERT_EQ(B(h).SetAccess("nummer", true), 0);
  EXPECT_EQ(B(h).AccessMode, 0);
  EXPECT_EQ(B(h).SearchMarks.Count(), 2);
  EXPECT_EQ(B(h).Marks.Count(), 0);
  ASSERT_EQ(B(h).SetAccess("", false), 0);
  EXPECT_EQ(B(h).AccessMode, 0);
}

TEST_F(BrowserTest, SetRecordNo) {
  FNr t = Five();
  int8_t h = NewCursor(t);
  struct Case {
    int32_t asked;
    int32_t result;
    int32_t recNo;
  };
  for (const Case& c : {Case{3, 3, 3}, Case{99, 5, 5}, Case{0, -11, 0}, Case{-4, -11, 0}}) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(B(h).SetRecordNo(c.asked), c.result);
    EXPECT_EQ(B(h).RecNo, c.recNo);
  }
  EXPECT_EQ(B(h).SetRecordNo(5), 5);
  EXPECT_EQ(NameIn(h), "E");
  // In marked-records access only marked records can be reached.
  B(h).Marks.Append(2);
  B(h).AccessMode = 1;
  EXPECT_EQ(B(h).SetRecordNo(3), -11);
  EXPECT_EQ(B(h).SetRecordNo(2), 2);
  EXPECT_EQ(NameIn(h), "B");
}

TEST_F(BrowserTest, SetRecordNoInIndexOrderRebuildsTheKey) {
  FNr t = Person({{"Dora", 1}, {"Anna", 2}, {"Emil", 3}});
  IndexByName(t);
  int8_t h = NewCursor(t);
  ASSERT_EQ(B(h).SetAccess("BYNAME.ind", false), 0);
  ASSERT_EQ(B(h).SetRecordNo(1), 1);  // Dora
  EXPECT_EQ(B(h).MoveBy(1), 1);
  EXPECT_EQ(NameIn(h), "Emil");
  EXPECT_EQ(B(h).MoveBy(-2), 1);
  EXPECT_EQ(NameIn(h), "Anna");
}

// The storage engine deletes record `deleted` by moving the last record into
// its place; the API then tells every cursor.
void DeleteRecord(FNr t, int32_t recNo) {
  const int32_t last = DF[t]->RecordCount;
  ASSERT_EQ(ReadRec(t, recNo), 0);
  DF[t]->CurrentRecord = recNo;
  ASSERT_EQ(DelRec(t, true, true, -1), 0) << LastErrorMsg;
  CursorsRecordDeleted(static_cast<int8_t>(t), recNo, last);
}

TEST_F(BrowserTest, DeleteUnderTheCursorKeepsTheNumberAndRereads) {
  FNr t = Five();
  int8_t on = NewCursor(t);
  int8_t onLast = NewCursor(t);
  ASSERT_EQ(B(on).SetRecordNo(2), 2);
  ASSERT_EQ(B(onLast).SetRecordNo(5), 5);
  DeleteRecord(t, 2);
  EXPECT_TRUE(B(on).ReReadPending);
  EXPECT_EQ(B(on).RecNo, 2);
  EXPECT_EQ(NameIn(on), "E");  // the former last record now holds number 2
  // The cursor on the moved record follows it.
  EXPECT_TRUE(B(onLast).ReReadPending);
  EXPECT_EQ(B(onLast).RecNo, 2);
  EXPECT_EQ(NameIn(onLast), "E");
  // The next move clears the pending re-read.
  EXPECT_EQ(B(on).MoveBy(1), 1);
  EXPECT_FALSE(B(on).ReReadPending);
  EXPECT_EQ(NameIn(on), "C");
}

TEST_F(BrowserTest, DeletingTheLastRecordUnderTheCursorLeavesItPastTheEnd) {
  FNr t = Five();
  int8_t h = NewCursor(t);
  ASSERT_EQ(B(h).SetRecordNo(5), 5);
  DeleteRecord(t, 5);
  EXPECT_EQ(B(h).RecNo, 5);
  EXPECT_TRUE(B(h).ReReadPending);
  // The pending re-read of a record that is gone fails the move.
  EXPECT_EQ(B(h).MoveBy(-1), -11);
  EXPECT_EQ(B(h).RecNo, 5);
  EXPECT_EQ(B(h).SetRecordNo(5), 4);
  EXPECT_EQ(NameIn(h), "D");
}

TEST_F(BrowserTest, DeleteRenumbersTheMarks) {
  FNr t = Five();
  int8_t h = NewCursor(t);
  for (int32_t n : {1, 2, 5}) B(h).Marks.Append(n);
  for (int32_t n : {2, 3}) B(h).SearchMarks.Append(n);
  B(h).AccessMode = 1;
  ASSERT_EQ(B(h).SetRecordNo(2), 2);
  DeleteRecord(t, 2);
  // Record 5 took number 2 and is marked: the cursor stays on number 2.
  EXPECT_EQ(ListOf(B(h).Marks), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(ListOf(B(h).SearchMarks), (std::vector<int32_t>{3}));
  EXPECT_EQ(B(h).RecNo, 2);
  EXPECT_EQ(NameIn(h), "E");
}

// Each of the cursor's mark lists follows a deletion also when it is the
// only one holding marks.
TEST_F(BrowserTest, EachMarkListAloneFollowsADeletion) {
  FNr t = Person({{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}, {"E", 5}, {"F", 6}, {"G", 7}});
  int8_t h = NewCursor(t);
  ASSERT_EQ(B(h).SetRecordNo(1), 1);
  MarkList* lists[] = {&B(h).Marks, &B(h).SearchMarks, &B(h).SavedMarks};
  const char* names[] = {"Marks", "SearchMarks", "SavedMarks"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const int32_t last = DF[t]->RecordCount;
    lists[i]->Append(3);
    lists[i]->Append(last);
    DeleteRecord(t, 3);  // the last record takes number 3
    EXPECT_EQ(ListOf(*lists[i]), (std::vector<int32_t>{3}));
    lists[i]->Clear();
  }
}

TEST_F(BrowserTest, DeletedMarkedRecordMovesToTheNextMark) {
  FNr t = Five();
  int8_t h = NewCursor(t);
  for (int32_t n : {3, 1, 4}) B(h).Marks.Append(n);
  B(h).AccessMode = 1;
  ASSERT_EQ(B(h).SetRecordNo(1), 1);
  DeleteRecord(t, 1);  // record 5 (unmarked) moves to number 1
  EXPECT_EQ(B(h).RecNo, 4);
  EXPECT_EQ(NameIn(h), "D");
}

// The cursor's own deletion: in marked-records order the record layer
// moves on along the cursor's marks, never along marks the table still
// holds from elsewhere; in record order it moves on as without marks. The
// table holds no marks afterwards either way.
TEST_F(BrowserTest, OwnDeletionMovesOnAlongTheCursorsMarksOnly) {
  struct Case {
    const char* name;
    std::vector<int32_t> cursorMarks;  // empty: record-number order
    std::vector<int32_t> tableMarks;   // left in the table before the call
    int32_t deleteAt;
    int32_t recNo;     // the cursor's record after the deletion
    const char* shown;
  };
  const Case cases[] = {
      // E moves into number 1, the first mark.
      {"marked order", {1, 4}, {}, 1, 1, "E"},
      {"marked order, other marks in the table", {1, 4}, {2, 3}, 1, 1, "E"},
      {"marked order, from the middle", {1, 3, 4}, {}, 3, 4, "D"},
      {"marked order, from the middle, other marks", {1, 3, 4}, {2, 5}, 3, 4, "D"},
      {"record order", {}, {}, 2, 2, "E"},
      {"record order, marks in the table", {}, {1, 3}, 2, 2, "E"},
  };
  int tableNo = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FNr t = Person({{"A", 10}, {"B", 20}, {"C", 30}, {"D", 40}, {"E", 50}},
                   "Person" + std::to_string(++tableNo));
    int8_t h = NewCursor(t);
    for (int32_t n : c.cursorMarks) B(h).Marks.Append(n);
    if (!c.cursorMarks.empty()) B(h).AccessMode = 1;
    ASSERT_EQ(B(h).SetRecordNo(c.deleteAt), c.deleteAt);
    for (int32_t n : c.tableMarks) DF[t]->Marks.Append(n);
    ASSERT_GE(B(h).DeleteRecord(), 0) << LastErrorMsg;
    EXPECT_EQ(DF[t]->Marks.Count(), 0);
    EXPECT_EQ(DF[t]->RecordCount, 4);
    EXPECT_EQ(B(h).RecNo, c.recNo);
    EXPECT_EQ(NameIn(h), c.shown);
  }
}

TEST_F(BrowserTest, OtherTablesDeletesAndEmptiedTablesConcernOnlyTheirCursors) {
  FNr t = Five();
  FNr other = Person({{"X", 1}, {"Y", 2}}, "Other");
  int8_t h = NewCursor(t);
  ASSERT_EQ(B(h).SetRecordNo(2), 2);
  B(h).Marks.Append(2);
  DeleteRecord(other, 1);
  EXPECT_FALSE(B(h).ReReadPending);
  EXPECT_EQ(B(h).Marks.Count(), 1);
  B(h).RelationEmptied(other);
  EXPECT_EQ(B(h).RecNo, 2);
  B(h).RelationEmptied(t);
  EXPECT_EQ(B(h).RecNo, 0);
  EXPECT_EQ(B(h).Marks.Count(), 0);
  EXPECT_EQ(NameIn(h), "");
}

TEST_F(BrowserTest, CloseGivesTheTableBackItsColumnBytesAndFormulas) {
  FNr t = Five();
  int8_t h = NewCursor(t);
  DF[t]->Columns[1].ColumnFlags = kFlagFormula;
  DF[t]->FormulaList.push_back(ForRec{"", 2, "Num * 2"});
  B(h).Close();
  EXPECT_EQ(DF[t]->Columns[1].ColumnFlags, 0);
  EXPECT_TRUE(DF[t]->FormulaList.empty());
  EXPECT_TRUE(B(h).RecBuf.empty());
}

TEST_F(BrowserTest, UpdateRereadsOnlyWhenPending) {
  FNr t = Person({{"Dora", 1}, {"Anna", 2}, {"Emil", 3}});
  IndexByName(t);
  int8_t h = NewCursor(t);
  ASSERT_EQ(B(h).SetAccess("BYNAME.ind", false), 0);
  ASSERT_EQ(B(h).SetRecordNo(3), 3);  // Emil
  // Deleting Anna moves Emil to number 2; while a bulk operation runs the
  // cursor does not re-read.
  OnMonitor = true;
  ASSERT_EQ(ReadRec(t, 2), 0);
  DF[t]->CurrentRecord = 2;
  ASSERT_EQ(DelRec(t, true, false, -1), 0);
  CursorsRecordDeleted(static_cast<int8_t>(t), 2, 3);
  OnMonitor = false;
  EXPECT_EQ(B(h).RecNo, 2);
  B(h).RecBuf[1] = 'X';  // stands for a stale buffer
  B(h).ReReadPending = false;
  B(h).Update();
  EXPECT_EQ(NameIn(h), "Xmil");
  B(h).ReReadPending = true;
  B(h).Update();
  EXPECT_EQ(NameIn(h), "Emil");
  EXPECT_EQ(B(h).RecNo, 2);
  EXPECT_TRUE(B(h).ReReadPending);  // the next move clears it
  EXPECT_EQ(B(h).MoveBy(-1), 1);
  EXPECT_EQ(NameIn(h), "Dora");
}

TEST_F(BrowserTest, CloseLeavesATableThatTookTheNumberAlone) {
  FNr t = Five();
  int8_t h = NewCursor(t);
  SchliesseDatei(t);
  FilesOffen = 0;
  FNr again = Person({{"X", 1}}, "Again");
  ASSERT_EQ(again, t);
  DF[t]->Columns[1].ColumnFlags = kFlagFormula;
  B(h).Close();
  EXPECT_EQ(DF[t]->Columns[1].ColumnFlags, kFlagFormula);
}

TEST_F(BrowserTest, ReadingColumns) {
  FNr t = Five();
  int8_t h = NewCursor(t, "Name\nNum * 2", "Who");
  ASSERT_EQ(B(h).GetCountFields(), 2);
  EXPECT_EQ(B(h).GetFieldName(1), "Who");
  EXPECT_EQ(B(h).GetFieldName(2), "Column2");
  ASSERT_EQ(B(h).SetRecordNo(3), 3);
  std::vector<uint8_t> rec(static_cast<size_t>(B(h).GetRecordSize()));
  B(h).GetRecord(rec.data());
  char text[64] = {};
  int32_t has = 0;
  ASSERT_EQ(B(h).GetRecordField(rec.data(), 1, kKindText, text, sizeof text, has), 0);
  EXPECT_STREQ(text, "C");
  EXPECT_EQ(has, 1);
  double twice = 0;
  ASSERT_EQ(B(h).GetRecordField(rec.data(), 2, kKindDouble, &twice, sizeof twice, has), 0);
  EXPECT_DOUBLE_EQ(twice, 60.0);
  EXPECT_EQ(B(h).GetRecordField(rec.data(), 3, kKindText, text, sizeof text, has), -10);
  EXPECT_EQ(B(h).GetColumnNo(1), 1);
  EXPECT_EQ(B(h).GetDataType(1), kColString);

  char buf[8] = {};
  EXPECT_EQ(B(h).GetFieldAsString(nullptr, "Num", buf, 7), 0);
  EXPECT_STREQ(buf, "30");
  EXPECT_EQ(B(h).GetFieldAsString(nullptr, "1", buf, 7), 0);
  EXPECT_STREQ(buf, "C");
  EXPECT_EQ(B(h).GetFieldAsString(nullptr, "Nonsense +", buf, 7), -7);
}

// A record taken whole from the caller lands in the table's columns
// whatever the cursor's column list: reordered, a part of the table's, or
// with an expression (whose value is not the table's).
TEST_F(BrowserTest, SetRecordWritesEachCursorColumnToItsTableColumn) {
  struct Case {
    const char* columns;
    const char* name;  // the Name the post leaves
    int num;           // the Num the post leaves
  };
  const Case cases[] = {
      {"", "Zed", 77},            // every column, in table order
      {"Num\nName", "Zed", 77},  // reversed
      {"Num", "C", 77},           // Name not in the cursor: kept
      {"Name", "Zed", 30},        // Num not in the cursor: kept
      {"Name\nNum * 2", "Zed", 30},
  };
  int round = 0;
  for (const Case& c : cases) {
    FNr t = Person({{"A", 10}, {"B", 20}, {"C", 30}, {"D", 40}, {"E", 50}},
                   "Person" + std::to_string(++round));
    int8_t h = NewCursor(t, c.columns);
    ASSERT_EQ(B(h).SetRecordNo(3), 3) << c.columns;
    ASSERT_EQ(B(h).Edit(), 0) << c.columns;
    std::vector<uint8_t> rec(static_cast<size_t>(B(h).GetRecordSize()));
    B(h).GetRecord(rec.data());
    for (int32_t f = 1; f <= B(h).GetCountFields(); ++f) {
      const int32_t seventySeven = 77;
      if (B(h).GetFieldName(f) == "Name") {
        ASSERT_EQ(B(h).SetRecordField(rec.data(), f, kKindText, "Zed", false), 0);
      } else if (B(h).GetFieldName(f) == "Num") {
        ASSERT_EQ(B(h).SetRecordField(rec.data(), f, kKindInteger, &seventySeven, false), 0);
      }
    }
    B(h).SetRecord(rec.data());
    ASSERT_EQ(B(h).EditConfirm(), 0) << c.columns << ": " << LastErrorMsg;

    int8_t all = NewCursor(t);
    ASSERT_EQ(B(all).SetRecordNo(3), 3);
    EXPECT_EQ(NameIn(all), c.name) << c.columns;
    char num[8] = {};
    EXPECT_EQ(B(all).GetFieldAsString(nullptr, "Num", num, 7), 0);
    EXPECT_EQ(std::string(num), std::to_string(c.num)) << c.columns;
    ASSERT_EQ(B(all).SetRecordNo(2), 2);
    EXPECT_EQ(NameIn(all), "B") << c.columns;
    Browsers.Clear(all);
    Browsers.Clear(h);
    SchliesseDatei(t);
    FilesOffen = 0;
  }
}

TEST_F(BrowserTest, ReadingMemoAndBlobColumns) {
  FNr t = Open(Create("Media", {test::CursorCol("Name: ", kColString, 10, 10),
                                test::CursorCol("Notes: ", kColMemo, 3, 4),
                                test::CursorCol("Pic: ", kColBlob, 3, 4)}));
  TVdbRelation& rel = *DF[t];
  NewDat(t);
  std::memset(rel.RecordBuffer, 0, rel.RecordSize);
  ASSERT_EQ(SetMemoStr(t, 2, rel.RecordBuffer, "first line"), 0);
  const std::string bytes("\x01\x02\x00\x03", 4);
  ASSERT_EQ(SetBlobData(t, 3, rel.RecordBuffer, bytes.data(), 4), 0);
  ASSERT_EQ(AppendRec(t, true, -1), 0) << LastErrorMsg;
  int8_t h = NewCursor(t);
  ASSERT_EQ(B(h).SetRecordNo(1), 1);

  ASSERT_GE(B(h).InitGetMemo("Notes"), 0);
  char text[64] = {};
  const int16_t n = GetNBytes(63, text);
  ExitMemoGet();
  EXPECT_EQ(std::string(text, static_cast<size_t>(n)), "first line");

  ASSERT_GE(B(h).InitGetBlob("Pic"), 0);
  EXPECT_EQ(GetBlob, t);
  char raw[16] = {};
  const int16_t m = GetNBytesFromBlob(16, raw);
  ExitBlobGet();
  SetFlag(t, F_Memo, false, false);
  GetBlob = 0;
  ASSERT_GE(m, 4);
  EXPECT_EQ(std::string(raw + m - 4, 4), bytes);

  EXPECT_EQ(B(h).InitGetMemo("Name"), -23);
  EXPECT_EQ(B(h).InitGetMemo("Nothing"), -7);
  EXPECT_EQ(B(h).InitGetBlob("Notes"), -201);
}

}  // namespace
}  // namespace vdb
