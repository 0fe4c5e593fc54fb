// The further table-handle routines: relation entries changed directly,
// repeated keys marked in index order, embedded relation tables, the
// protected bracket with its pairing checks, and the dirty-record test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/VdbEngInternal.h"
#include "engine/storage/Coding.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

class ApiFurtherTest : public test::CursorTest {
 protected:
  // A relation table: (owner id, related id), index 1 on the owner id.
  FNr Relation() {
    const FNr t = Open(Create("Links", {test::CursorCol("Owner: ", kColLongInt, 3, 10),
                                        test::CursorCol("Other: ", kColLongInt, 3, 10)}));
    TVdbRelation& rel = *DF[t];
    int16_t err = 0;
    NewInd(rel, 1, "BYOWNER", ".ind", err);
    EXPECT_EQ(err, 0);
    SetPart(rel.Indexes[1]->Def(), 1, 1, 4, kColLongInt);
    rel.LastIndex = 1;
    ErzeugeIndexFile(t, 1, false, ProgressDefault, 0, 0);
    EXPECT_EQ(TreeError, 0);
    WriteIndNames(t);
    return t;
  }
  // The entries of table t in record order.
  std::vector<std::pair<int32_t, int32_t>> Entries(FNr t) {
    std::vector<std::pair<int32_t, int32_t>> out;
    TVdbRelation& rel = *DF[t];
    for (int32_t r = 1; r <= rel.RecordCount; ++r) {
      EXPECT_EQ(ReadRec(t, r), 0);
      out.emplace_back(DecodeInt32(rel.RecordBuffer), DecodeInt32(rel.RecordBuffer + 4));
    }
    return out;
  }
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
};

TEST_F(ApiFurtherTest, RelationEntries) {
  const FNr t = Relation();
  const int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_GT(h, 0);
  ASSERT_EQ(DF[t]->RecordSize, 8);
  EXPECT_EQ(VdbTableChangeRelEntry(h, 7, 0, 70), 0);
  EXPECT_EQ(VdbTableChangeRelEntry(h, 7, 0, 71), 0);
  EXPECT_EQ(VdbTableChangeRelEntry(h, 8, 0, 80), 0);
  EXPECT_EQ(Entries(t), (Pairs{{7, 70}, {7, 71}, {8, 80}}));
  EXPECT_EQ(VdbTableChangeRelEntry(h, 7, 71, 71), 0);
  EXPECT_EQ(VdbTableChangeRelEntry(h, 7, 71, 72), 0);
  EXPECT_EQ(Entries(t), (Pairs{{7, 70}, {7, 72}, {8, 80}}));
  EXPECT_EQ(VdbTableChangeRelEntry(h, 7, 80, 81), -11);  // 80 belongs to 8
  EXPECT_EQ(VdbTableChangeRelEntry(h, 9, 1, 2), -11);
  EXPECT_EQ(VdbTableChangeRelEntry(h, 7, 70, 0), 0);
  EXPECT_EQ(Entries(t), (Pairs{{8, 80}, {7, 72}}));
  EXPECT_EQ(VdbTableChangeRelEntry(51, 7, 0, 70), -101);
}

TEST_F(ApiFurtherTest, RepeatedKeysInIndexOrder) {
  const FNr t = Person({{"C", 1}, {"A", 2}, {"B", 3}, {"A", 4}, {"C", 5}, {"A", 6}});
  IndexByName(t);
  const int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_EQ(VdbTableMark(h, "$Num = 1", 1, nullptr), 1);
  // Record-number order: nothing happens, the marks stay.
  EXPECT_EQ(VdbTableMarkDoubles(h, nullptr), 0);
  EXPECT_EQ(VdbTableGetNumMarks(h), 1);
  ASSERT_EQ(VdbTableSetAccess(h, "BYNAME.ind", false), 0);
  // A, A, A, B, C, C: the second and third A and the second C.
  EXPECT_EQ(VdbTableMarkDoubles(h, nullptr), 3);
  EXPECT_EQ(VdbTableGetNumMarks(h), 3);
  EXPECT_FALSE(VdbTableIsMarked(h, 3));
  EXPECT_EQ(VdbTableMarkDoubles(51, nullptr), -101);
}

TEST_F(ApiFurtherTest, ProtectedBracketsNestAndCheckTheirPairing) {
  const FNr t = Person({{"A", 1}, {"B", 2}});
  const int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  const size_t depth = StackDepth();
  EXPECT_EQ(VdbTableEndProtected(h), -102);  // no start
  EXPECT_EQ(StackDepth(), depth);

  DF[t]->CurrentRecord = 1;
  ASSERT_EQ(VdbTableStartProtected(h), 0);
  DF[t]->CurrentRecord = 2;
  ASSERT_EQ(VdbTableStartProtected(h), 0);
  DF[t]->CurrentRecord = 0;
  EXPECT_EQ(VdbTableEndProtected(h), 0);
  EXPECT_EQ(DF[t]->CurrentRecord, 2);
  // An entry left inside the bracket: refused, nothing popped.
  ASSERT_EQ(VdbPushState(), 0);
  EXPECT_EQ(VdbTableEndProtected(h), -102);
  ASSERT_EQ(VdbPopState(), 0);
  // A table opened inside the bracket: refused too.
  const FNr other = Person({}, "Other");
  EXPECT_EQ(VdbTableEndProtected(h), -102);
  ASSERT_EQ(VdbRltnClose(static_cast<int8_t>(other)), 0);
  EXPECT_EQ(VdbTableEndProtected(h), 0);
  EXPECT_EQ(DF[t]->CurrentRecord, 1);
  EXPECT_EQ(StackDepth(), depth);
  EXPECT_EQ(VdbTableStartProtected(51), -101);
  EXPECT_EQ(VdbTableEndProtected(51), -101);
}

TEST_F(ApiFurtherTest, DirtyRecordAndEmbeddedTables) {
  const FNr t = Person({{"A", 1}});
  const int8_t h = VdbTableCreate(static_cast<int8_t>(t));
  ASSERT_EQ(VdbTableFirst(h), 1);
  EXPECT_EQ(VdbTableIsDirtyRecord(h), 1);  // no edit
  TBrowser& b = B(h);
  b.OldRecBuf = b.RecBuf;
  b.EditCount = 1;
  EXPECT_EQ(VdbTableIsDirtyRecord(h), 0);
  b.RecBuf[1] = 'Z';
  EXPECT_EQ(VdbTableIsDirtyRecord(h), 1);
  b.EditCount = 0;
  EXPECT_EQ(VdbTableIsDirtyRecord(51), -101);

  const FNr rel = Relation();
  VdbTableRegisterEmbeddedRltn(h, 60);  // no such relation: nothing
  EXPECT_EQ(b.EmbeddedSet, 0u);
  VdbTableRegisterEmbeddedRltn(h, static_cast<int8_t>(rel));
  EXPECT_TRUE(InSet(b.EmbeddedSet, static_cast<int8_t>(rel)));
  EXPECT_FALSE(InSet(b.EmbeddedSet, static_cast<int8_t>(t)));
}

}  // namespace
}  // namespace vdb
