// Record-set constructs over the linked tables: Sel, Exists, Link,
// LinkCount and LinkSum from a customer (its tags through the relation
// table) and from a town (its customers through their link column, and
// their tags).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/language/RecordSetLoops.h"
#include "engine/language/Vdb02.h"
#include "engine/storage/Vdb01.h"
#include "tests/engine/language/LanguageTablesFixture.h"

namespace vdb::test {
namespace {

class RecordSetLoopsTest : public LanguageTablesTest {
 protected:
  // Makes record n of t current (read) and t the current table.
  void At(FNr t, int32_t n) {
    ChangeFile(t);
    Goto(t, n);
  }
};

TEST_F(RecordSetLoopsTest, CountsAndExistsOverTheRelationTable) {
  struct Case {
    int32_t cust;
    double redCount, anyCount, blueExists;
  } cases[] = {
      {1, 1, 2, 1},  // Anna: red, blue
      {2, 0, 1, 1},  // Bob: blue
      {3, 0, 0, 0},  // Carl: no tag at all (the tag table is missing)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cust);
    At(cust, c.cust);
    EXPECT_EQ(Num("LinkCount(Tag.Name = 'red')"), c.redCount);
    EXPECT_EQ(Num("LinkCount(Tag.Name > '')"), c.anyCount);
    EXPECT_EQ(Num("Exists(Tag.Name = 'blue')"), c.blueExists);
    EXPECT_EQ(Num("Exists(Tag.Name = 'green')"), 0);
  }
}

TEST_F(RecordSetLoopsTest, CombinationsOfSeveralTablesAreAllVisited) {
  // Dora lives in Berlin with Anna and has the red tag.
  AppendRow(cust, "Dora", {{kCity, 1}});
  AppendPair(4, 1);
  At(town, 1);
  // Anna x {red, blue} and Dora x {red}: three combinations.
  EXPECT_EQ(Num("LinkCount(Tag.Name > '')"), 3);
  EXPECT_EQ(Num("LinkCount(Tag.Name = 'red')"), 2);
  // Sums of the customers' ids over every combination: 1 + 1 + 4.
  EXPECT_EQ(Num("LinkSum(Cust.Id + 0 * Tag.Id)"), 6);
  EXPECT_EQ(Num("LinkSum(Cust.Id)"), 5);
  At(town, 2);  // Paris: nobody
  EXPECT_EQ(Num("LinkCount(Cust.Name > '')"), 0);
  EXPECT_EQ(Num("LinkSum(Cust.Id)"), 0);
}

TEST_F(RecordSetLoopsTest, LoopsLeavePositionsAndReadStateAsTheyWere) {
  At(cust, 1);
  Goto(tag, 2);
  EXPECT_EQ(Num("LinkCount(Tag.Name > '') + Exists(Tag.Name = 'red')"), 3);
  EXPECT_EQ(DF[tag]->CurrentRecord, 2);
  EXPECT_EQ(GetString(tag), "blue");
  EXPECT_EQ(DF[cust]->CurrentRecord, 1);
  EXPECT_EQ(FileNo, cust);
  EXPECT_FALSE(RelRec.Active);
  EXPECT_FALSE(InRecordSet);
  EXPECT_FALSE(IndexAutomatik);
  EXPECT_EQ(DF[tag]->ReadLocks, 0);
  EXPECT_EQ(DF[rel]->ReadLocks, 0);
}

TEST_F(RecordSetLoopsTest, SelTestsTheCurrentRecordsOnly) {
  At(cust, 2);
  Goto(tag, 1);
  // The current tag record is red, whatever Bob's tags are.
  EXPECT_EQ(Num("Sel(Tag.Name = 'red')"), 1);
  EXPECT_EQ(Num("Sel(Cust.Name = 'Bob')"), 1);
  EXPECT_EQ(Num("Sel(Cust.Name = 'Anna')"), 0);
  EXPECT_EQ(DF[tag]->CurrentRecord, 1);
}

TEST_F(RecordSetLoopsTest, LinkRunsTheActionForEveryHit) {
  At(cust, 1);
  const uint16_t n = Declare("n: REAL");
  ASSERT_EQ(Run("n := 0").err, 0);
  EXPECT_EQ(Num("Link(n := n + 1 + 0 * Tag.Id)"), 1);
  // The action ran for both tags.
  double x = 0;
  uint8_t buf[kValueBufferSize] = {};
  uint16_t type = 0, dep = 0;
  ASSERT_EQ(GetVar(n, kModeFull, buf, type, dep), 0);
  std::memcpy(&x, buf, sizeof x);
  EXPECT_EQ(x, 2);
  At(cust, 3);  // Carl has no tag: the action never runs
  EXPECT_EQ(Num("Link(n := n + 1 + 0 * Tag.Id)"), 0);
  ASSERT_EQ(GetVar(n, kModeFull, buf, type, dep), 0);
  std::memcpy(&x, buf, sizeof x);
  EXPECT_EQ(x, 2);
  // An action that reads no other table runs over the current table.
  EXPECT_EQ(Num("Link(n := n + 1)"), 1);
  ASSERT_EQ(GetVar(n, kModeFull, buf, type, dep), 0);
  std::memcpy(&x, buf, sizeof x);
  EXPECT_EQ(x, 2 + 3);
}

TEST_F(RecordSetLoopsTest, OutsideFullEvaluationNothingIsRead) {
  At(cust, 1);
  const std::string code = Compiled("LinkCount(Tag.Name > '')");
  const Result r = RunCode(code, false, 0);
  EXPECT_EQ(r.err, NotConstant);
  EXPECT_EQ(r.Number(), 0);
}

TEST_F(RecordSetLoopsTest, LinkSumOfTextIsRefused) {
  At(cust, 1);
  const Result r = Run("LinkSum(Tag.Name)");
  EXPECT_EQ(r.err, 44);
  EXPECT_FALSE(RelRec.Active);
  EXPECT_EQ(DF[rel]->ReadLocks, 0);
}

TEST_F(RecordSetLoopsTest, LoopsNest) {
  AppendRow(cust, "Dora", {{kCity, 1}});
  AppendPair(4, 1);
  At(town, 1);
  // An inner loop between the steps of the outer one leaves the outer
  // walk where it was: Anna (1) and Dora (4) are both summed once.
  EXPECT_EQ(Num("LinkSum(Cust.Id + 0 * LinkCount(Tag.Name > ''))"), 5);
  EXPECT_EQ(Num("LinkSum(Cust.Id * Exists(Land.Name = 'Germany'))"), 5);
  EXPECT_FALSE(InRecordSet);
  EXPECT_FALSE(RelRec.Active);
}

}  // namespace
}  // namespace vdb::test
