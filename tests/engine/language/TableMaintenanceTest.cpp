// Whole-table routines: relation indexes and relation marks in every mode,
// the dBase transfer hooks, and closing every table at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/language/Vdb02.h"
#include "engine/language/Vdb02Tables.h"
#include "engine/language/VdbUtils.h"
#include "engine/storage/Vdb00.h"
#include "tests/engine/language/LanguageTablesFixture.h"

namespace vdb::test {
namespace {

class TableMaintenanceTest : public LanguageTablesTest {
 protected:
  // The marks of the tag table in list order.
  std::vector<int32_t> TagMarks() {
    std::vector<int32_t> out;
    for (const int32_t n : DF[tag]->Marks) out.push_back(n);
    return out;
  }
  int32_t Mark(uint16_t mode, uint16_t mask = 0) {
    return MarkRel(static_cast<int8_t>(cust), static_cast<int8_t>(rel), mode, mask);
  }
};

TEST_F(TableMaintenanceTest, RelIndexKinds) {
  EXPECT_EQ(xRelIndex(rel, 0, 0), 58);
  EXPECT_EQ(xRelIndex(rel, 3, 0), 58);
  EXPECT_EQ(xRelIndex(rel, 1, 0), 0);
  EXPECT_EQ(xRelIndex(rel, 2, 0), 0);
}

TEST_F(TableMaintenanceTest, MarkRelModes) {
  // Without a relation index the walk refuses.
  Goto(cust, 1);  // Anna: red (1) and blue (2)
  EXPECT_THROW(Mark(0), ENoRelIndex);
  ASSERT_EQ(xRelIndex(rel, 1, 0), 0);
  Goto(rel, 2);
  // Mode 0 adds the related records once.
  EXPECT_EQ(Mark(0), 2);
  EXPECT_EQ(TagMarks(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Mark(0), 0);
  EXPECT_EQ(TagMarks(), (std::vector<int32_t>{1, 2}));
  // Mode 1 keeps the related records among the marks held before.
  killmark(tag);
  markiere(tag, 2);
  Goto(cust, 2);  // Bob: blue
  EXPECT_EQ(Mark(1), 1);
  EXPECT_EQ(TagMarks(), (std::vector<int32_t>{2}));
  killmark(tag);
  EXPECT_EQ(Mark(1), 0);
  EXPECT_TRUE(TagMarks().empty());
  // Mode 2 removes them and counts nothing.
  markiere(tag, 1);
  markiere(tag, 2);
  EXPECT_EQ(Mark(2), 0);
  EXPECT_EQ(TagMarks(), (std::vector<int32_t>{1}));
  // Another mode changes nothing.
  EXPECT_EQ(Mark(7), 0);
  EXPECT_EQ(TagMarks(), (std::vector<int32_t>{1}));
  // Carl has no tag.
  Goto(cust, 3);
  EXPECT_EQ(Mark(0), 0);
  EXPECT_EQ(TagMarks(), (std::vector<int32_t>{1}));
  // The relation table's position is kept.
  EXPECT_EQ(DF[rel]->CurrentRecord, 2);
}

TEST_F(TableMaintenanceTest, MarkRelOfAClosedTargetRaisesAfterRestoringTheState) {
  Goto(cust, 1);
  ASSERT_EQ(xRelIndex(rel, 1, 0), 0);
  Goto(rel, 2);
  SchliesseDatei(tag);
  EXPECT_THROW(Mark(0), ENoRelIndex);
  EXPECT_EQ(DF[rel]->CurrentRecord, 2);
}

TEST_F(TableMaintenanceTest, DbaseHooksGetTheTableFileAndNames) {
  static std::string table, dbf;
  Dat2Dbf02 = [](const std::string& t, const std::string& d, TDbfProgress, uint16_t mode) {
    table = t;
    dbf = d;
    return static_cast<int16_t>(mode);
  };
  EXPECT_EQ(ExportDbf(static_cast<int8_t>(cust), "out.dbf", 7, 9), 7);
  EXPECT_EQ(table, "Cust.dat");
  EXPECT_EQ(dbf, "out.dbf");
  Dat2Dbf02 = NoDat2Dbf;
  const TDbf2DatProc saved = Dbf2Dat02;
  Dbf2Dat02 = [](const std::string& d, const std::string& t, TDbfProgress, bool) {
    dbf = d;
    table = t;
    return int16_t{5};
  };
  EXPECT_EQ(ImportDbf("in.dbf", "new.dat"), 5);
  EXPECT_EQ(dbf, "in.dbf");
  EXPECT_EQ(table, "new.dat");
  Dbf2Dat02 = saved;
}

TEST_F(TableMaintenanceTest, CloseDbOfANegativeNumberClosesEveryTable) {
  int16_t err = 0;
  EXPECT_EQ(CloseDB(-1, err), 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(FilesOffen, 0);
  EXPECT_EQ(FileNo, 0);
  EXPECT_EQ(LegalFiles, 0u);
  for (FNr t = 1; t <= kMaxTables; ++t) EXPECT_EQ(DF[t], nullptr) << int{t};
  // The next open takes the first slot.
  const int16_t n = OpenDB(dir().File("Land.dat"), "", 0, 0x10F, err);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(err, 0);
}

}  // namespace
}  // namespace vdb::test
