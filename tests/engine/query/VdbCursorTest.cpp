/*
 * Tests the cursor registry and how cursors build their columns. Cursors live in the Browsers
 * slots and are reached through the fixture's NewCursor and B. Several tests check how a cursor
 * hands its record number, marks and bounds to the table descriptor in DF and takes them back.
 * Others check which cursors DoSetDirtyBrowsers and the record writers mark dirty. The column
 * tests cover positions, renamed duplicates, FindField lookups, aggregate types and error
 * reporting. Because Browsers, DF, FileNo, AktivFiles and LastErrorCode are shared globals, each
 * test sets the ones it checks.
 */
#include "engine/query/VdbCursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/language/VdbUtils.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

using test::CursorCol;
using test::CursorTest;
using test::OtherCursor;

class CursorRegistryTest : public CursorTest {};

// Only a handle whose slot holds a table cursor counts. Zero, negative and out-of-range numbers,
// the empty slot after h, and slot 7 (taken by an OtherCursor) all fail ValidTableHdl, and
// InvalidTableHdl must give the opposite answer in every case.
TEST_F(CursorRegistryTest, TableAndRelationHandles) {
  FNr t = Person({{"A", 1}});
  int8_t h = NewCursor(t);
  Browsers.Put(7, std::make_unique<OtherCursor>(7));
  struct Case {
    int32_t handle;
    bool table;
  };
  for (const Case& c : {Case{h, true}, Case{0, false}, Case{-1, false}, Case{51, false},
                        Case{300, false}, Case{h + 1, false}, Case{7, false}}) {
    SCOPED_TRACE(c.handle);
    EXPECT_EQ(ValidTableHdl(c.handle), c.table);
    EXPECT_EQ(InvalidTableHdl(c.handle), !c.table);
  }
  // ValidRltnHdl accepts the opened table number t and rejects 0, the unopened t + 1 and a
  // negative number.
  EXPECT_TRUE(ValidRltnHdl(t));
  EXPECT_FALSE(ValidRltnHdl(0));
  EXPECT_FALSE(ValidRltnHdl(t + 1));
  EXPECT_FALSE(ValidRltnHdl(-3));
}

TEST_F(CursorRegistryTest, DirtyMarking) {
  FNr t = Person({{"A", 1}, {"B", 2}});
  FNr other = Person({{"X", 1}}, "Other");
  int8_t a = NewCursor(t);
  int8_t b = NewCursor(t);
  int8_t c = NewCursor(other);
  // Reads the three flags and then clears them, so each step below sees only what its own call
  // marked.
  auto dirty = [&] {
    std::vector<bool> d{B(a).Dirty, B(b).Dirty, B(c).Dirty};
    B(a).Dirty = B(b).Dirty = B(c).Dirty = false;
    return d;
  };
  // Traced here, an except of -1 marks no cursor, 0 marks every cursor on t, and a cursor's handle
  // marks every cursor on t but that one. Cursor c reads other and stays clean in all three calls.
  DoSetDirtyBrowsers(static_cast<int8_t>(t), -1);
  EXPECT_EQ(dirty(), (std::vector<bool>{false, false, false}));
  DoSetDirtyBrowsers(static_cast<int8_t>(t), 0);
  EXPECT_EQ(dirty(), (std::vector<bool>{true, true, false}));
  DoSetDirtyBrowsers(static_cast<int8_t>(t), a);
  EXPECT_EQ(dirty(), (std::vector<bool>{false, true, false}));
  // A table the cursor reads with its own counts too.
  B(c).RelationSet = 0;
  Include(B(c).FormulaSet, static_cast<int8_t>(t));
  DoSetDirtyBrowsers(static_cast<int8_t>(t), a);
  EXPECT_EQ(dirty(), (std::vector<bool>{false, true, true}));
  // The record layer's writers reach the marking through their hook.
  Append(t, "C", 3);  // hint -1: nobody
  EXPECT_EQ(dirty(), (std::vector<bool>{false, false, false}));
  ASSERT_EQ(ReadRec(t, 1), 0);
  // AppendRec with hint b marks every cursor reading t except b, c included through its
  // FormulaSet.
  ASSERT_EQ(AppendRec(t, true, b), 0);
  EXPECT_EQ(dirty(), (std::vector<bool>{true, false, true}));
}

// Wherever the cursors lie among the slots (gaps, the last slot, the
// writer's own among them), each one that reads the table is marked and
// no other.
TEST_F(CursorRegistryTest, DirtyMarkingReachesCursorsInEverySlot) {
  FNr t = Person({{"A", 1}});
  FNr other = Person({{"X", 1}}, "Other");
  struct Case {
    std::vector<int> onT, onOther;  // slots of cursors on t and on other
    int16_t except;
  };
  const std::vector<Case> cases = {
      {{1, 2}, {3}, 0},        {{50}, {}, 0},          {{3, 50}, {49}, 3},
      {{17}, {2, 5, 9}, 0},    {{1, 50}, {25}, 50},    {{10, 20, 30}, {}, 20},
      {{2}, {1}, 1},           {{48, 49, 50}, {47}, 49},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "except " << k.except);
    // Fill every slot, then close all but the case's.
    auto kept = [&](int slot, const std::vector<int>& in) {
      return std::find(in.begin(), in.end(), slot) != in.end();
    };
    // Cursors on t go into the case's onT slots and cursors on other fill every other slot, so the
    // registry is full before any gaps are made.
    for (int i = 1; i <= kMaxCursors; ++i) NewCursor(kept(i, k.onT) ? t : other);
    for (int i = 1; i <= kMaxCursors; ++i) {
      if (kept(i, k.onT) || kept(i, k.onOther)) {
        // Creating the cursors may already have set Dirty, so kept cursors start clean and only
        // DoSetDirtyBrowsers can mark them.
        B(static_cast<int8_t>(i)).Dirty = false;
      } else {
        Browsers[i]->Close();
        Browsers.Clear(i);
      }
    }
    DoSetDirtyBrowsers(static_cast<int8_t>(t), k.except);
    for (int i = 1; i <= kMaxCursors; ++i) {
      if (Browsers[i] == nullptr) continue;
      // Each remaining cursor is closed and its slot cleared, so the next case starts again from
      // an empty registry.
      EXPECT_EQ(B(static_cast<int8_t>(i)).Dirty, kept(i, k.onT) && i != k.except) << "slot " << i;
      Browsers[i]->Close();
      Browsers.Clear(i);
    }
  }
}

TEST_F(CursorRegistryTest, DetailOfAMasterWithoutRecordOrInEditStaysClean) {
  FNr t = Person({{"A", 1}, {"B", 2}});
  int8_t master = NewCursor(t);
  int8_t detail = NewCursor(t);
  // Detail marking depends on the master: it is skipped while the master has no record, and also
  // while the master's EditCount is nonzero.
  B(detail).IsDetail = true;
  B(detail).MasterHandle = master;
  DoSetDirtyBrowsers(static_cast<int8_t>(t), 0);
  EXPECT_FALSE(B(detail).Dirty);  // the master stands on no record
  ASSERT_EQ(B(master).SetRecordNo(1), 1);
  B(master).EditCount = 1;
  DoSetDirtyBrowsers(static_cast<int8_t>(t), 0);
  EXPECT_FALSE(B(detail).Dirty);
  B(master).EditCount = 0;
  DoSetDirtyBrowsers(static_cast<int8_t>(t), 0);
  EXPECT_TRUE(B(detail).Dirty);
  // A master that was deleted first is not reached through its empty slot.
  B(detail).Dirty = false;
  Browsers[master]->Close();
  Browsers.Clear(master);
  // After the master's slot is cleared, the detail is marked like any other cursor on t.
  DoSetDirtyBrowsers(static_cast<int8_t>(t), 0);
  EXPECT_TRUE(B(detail).Dirty);
}

TEST_F(CursorRegistryTest, RestoreBracketSharesTheMarksWithTheLanguage) {
  FNr t = Person({{"A", 1}, {"B", 2}, {"C", 3}});
  int8_t h = NewCursor(t);
  ASSERT_EQ(B(h).SetRecordNo(3), 3);
  B(h).Marks.Append(2);
  markiere(t, 1);  // the table's own marks
  DF[t]->CurrentRecord = 1;
  const size_t depth = StackDepth();

  // The cursor's record 3 and marks {2} replace the descriptor's. The table's own record 1 and
  // marks {1} are pushed and come back at Unrestore1.
  VdbTableRestore1(h);
  EXPECT_EQ(DF[t]->CurrentRecord, 3);
  EXPECT_EQ(ListOf(DF[t]->Marks), (std::vector<int32_t>{2}));
  markiere(t, 3);  // the language marks a record of the cursor's table
  // The marks the language set while the bracket was open are copied back to the cursor, giving
  // {2, 3}, and the descriptor gets its own {1} again.
  VdbTableUnrestore1();

  EXPECT_EQ(StackDepth(), depth);
  EXPECT_EQ(ListOf(B(h).Marks), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(ListOf(DF[t]->Marks), (std::vector<int32_t>{1}));
  EXPECT_EQ(DF[t]->CurrentRecord, 1);

  // An invalid handle keeps the bracket balanced.
  VdbTableRestore1(42);
  VdbTableUnrestore1();
  EXPECT_EQ(StackDepth(), depth);
}

TEST_F(CursorRegistryTest, PushAndPopBrowserRoundTrip) {
  FNr t = Person({{"A", 1}, {"B", 2}, {"C", 3}});
  IndexByName(t);
  int8_t h = NewCursor(t);
  ASSERT_EQ(B(h).SetAccess("BYNAME.IND", false), 0);
  ASSERT_EQ(B(h).SetRecordNo(2), 2);
  const Index key = B(h).CursorKey;
  // Saves the record number, the access mode and the key of the BYNAME.IND access. The access
  // change and move that follow must all be undone by PopBrowser.
  PushBrowser(h);
  ASSERT_EQ(B(h).SetAccess("Nummer", false), 0);
  ASSERT_EQ(B(h).SetRecordNo(3), 3);
  PopBrowser(h);
  EXPECT_EQ(B(h).RecNo, 2);
  // 2 is the AccessMode the BYNAME.IND access had before the push.
  EXPECT_EQ(B(h).AccessMode, 2);
  EXPECT_EQ(NameIn(h), "B");
  EXPECT_EQ(B(h).CursorKey.RecNo, key.RecNo);
  EXPECT_EQ(B(h).CursorKey.Key, key.Key);
}

TEST_F(CursorRegistryTest, AttachAndRestoreTableCopyTheState) {
  FNr t = Person({{"A", 1}, {"B", 2}});
  int8_t h = NewCursor(t);
  ASSERT_EQ(B(h).SetRecordNo(2), 2);
  B(h).Marks.Append(1);
  B(h).UpperBound = std::make_unique<Index>();
  B(h).UpperBound->RecNo = 2;
  // Copies the cursor's record, marks and upper bound into DF[t] as CurrentRecord, Marks and
  // RangeHigh.
  RestoreTable(h);
  EXPECT_EQ(DF[t]->CurrentRecord, 2);
  EXPECT_EQ(ListOf(DF[t]->Marks), (std::vector<int32_t>{1}));
  ASSERT_NE(DF[t]->RangeHigh, nullptr);
  EXPECT_EQ(DF[t]->RangeHigh->RecNo, 2);
  // The copies are the descriptor's own.
  B(h).Marks.Append(2);
  B(h).UpperBound.reset();
  EXPECT_EQ(DF[t]->Marks.Count(), 1);
  DF[t]->CurrentRecord = 1;
  markiere(t, 2);
  // Copies the descriptor's record and marks back into the cursor and makes t the current FileNo.
  // The cursor's bound is rebuilt from RangeHigh, which is why it is non-null again.
  AttachTable(h);
  EXPECT_EQ(FileNo, t);
  EXPECT_EQ(B(h).RecNo, 1);
  EXPECT_EQ(ListOf(B(h).Marks), (std::vector<int32_t>{1, 2}));
  ASSERT_NE(B(h).UpperBound, nullptr);
  // Drops the copied range so the descriptor holds no bound after the test.
  DF[t]->RangeHigh.reset();
}

TEST_F(CursorRegistryTest, RestoreFilesIncludesTheLinkedCursors) {
  FNr t = Person({{"A", 1}, {"B", 2}});
  FNr other = Person({{"X", 1}, {"Y", 2}, {"Z", 3}}, "Other");
  int8_t a = NewCursor(t);
  int8_t linked = NewCursor(other);
  int8_t unrelated = NewCursor(other);
  ASSERT_EQ(B(a).SetRecordNo(2), 2);
  ASSERT_EQ(B(linked).SetRecordNo(3), 3);
  ASSERT_EQ(B(unrelated).SetRecordNo(1), 1);
  B(linked).LinkOwner = a;
  DF[t]->CurrentRecord = 0;
  DF[other]->CurrentRecord = 0;
  // Restores a's table and also the table of every cursor whose LinkOwner is a. DF[other] ends on
  // record 3 from the linked cursor, not record 1 from the unrelated one.
  VdbTableRestoreFiles(a);
  EXPECT_EQ(DF[t]->CurrentRecord, 2);
  EXPECT_EQ(DF[other]->CurrentRecord, 3);
  VdbTableRestoreFiles(42);  // an invalid handle does nothing
}

TEST_F(CursorRegistryTest, ReplaceMarksHookReachesEveryCursor) {
  FNr t = Person({{"A", 1}, {"B", 2}, {"C", 3}});
  int8_t h = NewCursor(t);
  ASSERT_EQ(B(h).SetRecordNo(3), 3);
  // Moves the cursor from record 3 to record 1 and leaves a re-read pending instead of reading at
  // once.
  ReplaceMarks(static_cast<int8_t>(t), 1, 3);
  EXPECT_EQ(B(h).RecNo, 1);
  EXPECT_TRUE(B(h).ReReadPending);
}

TEST_F(CursorRegistryTest, PendingAppendsAreWrittenInOrder) {
  FNr t = Person({{"A", 1}});
  int8_t writer = NewCursor(t);
  int8_t reader = NewCursor(t);
  ASSERT_EQ(B(writer).SetRecordNo(1), 1);
  std::vector<uint8_t> rec = B(writer).RecBuf;
  for (const char* name : {"B", "C"}) {
    // Each buffered record copies the writer's record 1 with its first two bytes changed, so its
    // Name reads as B, then C.
    rec[0] = 1;
    rec[1] = static_cast<uint8_t>(name[0]);
    AppendToBuffer(B(writer).PendingAppends, rec.data(), rec.size());
  }
  // ClrList writes the buffered records in the order they were added, so B becomes record 2 and C
  // record 3, and marks the cursors on t.
  ClrList(writer);
  EXPECT_TRUE(B(writer).PendingAppends.empty());
  EXPECT_EQ(DF[t]->RecordCount, 3);
  EXPECT_TRUE(B(writer).Dirty);  // every cursor on the table, the writer too
  EXPECT_TRUE(B(reader).Dirty);
  ASSERT_EQ(B(reader).SetRecordNo(3), 3);
  EXPECT_EQ(NameIn(reader), "C");

  // Closing the cursor writes what is still pending.
  rec[1] = 'D';
  AppendToBuffer(B(writer).PendingAppends, rec.data(), rec.size());
  B(writer).Close();
  EXPECT_EQ(DF[t]->RecordCount, 4);
}

// ---------------------------------------------------------------------------
// Columns.

class CursorColumnsTest : public CursorTest {};

TEST_F(CursorColumnsTest, AllColumnsWithNamesMadeUnique) {
  FNr t = Person({{"A", 1}});
  // Both requested columns map to the table's Name column. The second is renamed with a 1, and its
  // definition name keeps the " :" ending.
  int8_t h = NewCursor(t, "", "Name,name");
  ASSERT_EQ(B(h).GetCountFields(), 2);
  EXPECT_EQ(B(h).GetColumnDefinition(1)->Name, "Name");
  EXPECT_EQ(B(h).GetColumnDefinition(2)->Name, "name1 :");
  EXPECT_EQ(B(h).GetFieldName(2), "name1");
  // A string of size 20 takes 21 bytes, so the second column starts at 21. The record is 21 + 2 =
  // 23 bytes.
  EXPECT_EQ(B(h).GetFieldPos(2), 21);
  EXPECT_EQ(B(h).GetRecordSize(), 23);
  EXPECT_EQ(B(h).GetFieldSize(1), 21);
}

TEST_F(CursorColumnsTest, RelationColumnTakesNoRoom) {
  FNr t = Open(Create("Rel", {CursorCol("A: ", kColString, 5, 5),
                              CursorCol("Links: ", kColRelation, 0, 0),
                              CursorCol("B: ", kColSmallInt, 1, 6)}));
  int8_t h = NewCursor(t);
  ASSERT_EQ(B(h).GetCountFields(), 3);
  // The relation column takes no bytes. Column 3 therefore starts right after the 6 bytes of the
  // size-5 string, and the record is 6 + 0 + 2 = 8 bytes.
  EXPECT_EQ(B(h).GetFieldSize(2), 0);
  EXPECT_EQ(B(h).GetFieldPos(3), 6);
  EXPECT_EQ(B(h).GetRecordSize(), 8);
}

TEST_F(CursorColumnsTest, FindField) {
  FNr t = Person({{"A", 1}});
  FNr other = Person({{"X", 1}}, "Other");
  int8_t h = 1;
  auto b = std::make_unique<TBrowser>(h);
  b->TableNo = t;
  // The cursor is built by hand so its columns can span two tables. It is then registered in slot
  // 1, where B can find it.
  ASSERT_EQ(b->CalcColumns("", "", {t, other}), 0);
  Browsers.Put(h, std::move(b));
  // Columns: 1 Person.Name, 2 Person.Num, 3 Other.Name1, 4 Other.Num1 (the
  // later duplicates renamed).
  struct Case {
    const char* name;
    int16_t field;
  };
  // A number, with or without $, selects a column from 1 to 4, and anything else gives -10. A bare
  // name matches the first column of that name. A qualified name ignores case but must use the
  // renamed spelling.
  for (const Case& c : {Case{"$3", 3}, Case{"3", 3}, Case{"4", 4}, Case{"0", -10},
                        Case{"-1", -10}, Case{"5", -10}, Case{"", -10}, Case{"num", 2},
                        Case{"OTHER.NAME1", 3}, Case{"OTHER.NAME", -10},
                        Case{"person.name", 1}, Case{"Third.Name", -10},
                        Case{"Nothing", -10}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(B(h).FindField(c.name), c.field);
  }
  // An expression column matches whatever table is named.
  ASSERT_EQ(B(h).CalcColumns("Num + 1", "NAME", {t}), 0);
  EXPECT_EQ(B(h).FindField("Third.NAME"), 1);
}

TEST_F(CursorColumnsTest, ColumnListErrorsGiveInvalidQuery) {
  FNr t = Person({{"A", 1}});
  int8_t h = NewCursor(t);
  const TableSet active = AktivFiles;
  LastErrorCode = 0;
  // The second line is malformed, so CalcColumns returns -46 and sets a negative LastErrorCode and
  // a message. The Name column built from the first line is kept, and AktivFiles is left as it
  // was.
  EXPECT_EQ(B(h).CalcColumns("Name\nNum +* (", "", {t}), -46);
  EXPECT_LT(LastErrorCode, 0);
  EXPECT_FALSE(LastErrorMsg.empty());
  EXPECT_EQ(B(h).GetCountFields(), 1);  // the columns built so far stay
  EXPECT_EQ(AktivFiles, active);
}

TEST_F(CursorColumnsTest, AggregateColumns) {
  FNr t = Person({{"A", 1}});
  FileNo = t;
  int8_t h = NewCursor(t);
  ASSERT_EQ(B(h).CalcColumns("Sum(Num)\nMax(Num)\nCount(Name)\nNum * 2", "", {t}), 0)
      << LastErrorMsg;
  struct Expect {
    uint8_t kind, type, flags;
    uint16_t size;
  };
  // Sum and Count give 8-byte floats, while Max keeps Num's 2-byte small int. The aggregates carry
  // kFlagByType on top of kFlagFormula, and the plain expression Num * 2 is a 7-byte float. Every
  // computed column is named Column plus its position.
  const Expect expected[] = {{ckAggregate, kColFloat, kFlagFormula | kFlagByType, 8},
                             {ckAggregate, kColSmallInt, kFlagFormula | kFlagByType, 2},
                             {ckAggregate, kColFloat, kFlagFormula | kFlagByType, 8},
                             {ckExpression, kColFloat, kFlagFormula, 7}};
  ASSERT_EQ(B(h).GetCountFields(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TCursorColumn& c = B(h).Columns[i];
    EXPECT_EQ(c.Kind, expected[i].kind);
    EXPECT_EQ(c.Definition.DataType, expected[i].type);
    EXPECT_EQ(c.Definition.ColumnFlags, expected[i].flags);
    EXPECT_EQ(c.Definition.Size, expected[i].size);
    EXPECT_EQ(c.Definition.Name, "Column" + std::to_string(i + 1));
  }
  LastErrorCode = 0;
  // Summing a string column is refused with -46, and -139 is left in LastErrorCode.
  EXPECT_EQ(B(h).CalcColumns("Sum(Name)", "", {t}), -46);
  EXPECT_EQ(LastErrorCode, -139);
}

TEST_F(CursorColumnsTest, FieldSpecAndEnumValues) {
  FNr t = Person({{"A", 1}});
  // The second argument lists the column expressions, and the third names the first column Who.
  int8_t h = NewCursor(t, "Name\nNum * 1.5", "Who");
  TFieldSpec spec{};
  ASSERT_EQ(B(h).GetFieldSpec(1, spec), 0);
  EXPECT_STREQ(spec.Name, "Who");
  EXPECT_EQ(spec.DataType, kColString);
  EXPECT_EQ(spec.Size, 20);
  ASSERT_EQ(B(h).GetFieldSpec(2, spec), 0);
  EXPECT_EQ(spec.DataType, kColFloat);
  // Field numbers outside 1 to the column count return -10.
  EXPECT_EQ(B(h).GetFieldSpec(0, spec), -10);
  EXPECT_EQ(B(h).GetFieldSpec(3, spec), -10);
  EXPECT_EQ(B(h).GetEnumValue(2, "x"), -10);  // no table column
}

}  // namespace
}  // namespace vdb
