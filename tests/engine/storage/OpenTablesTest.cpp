/*
 * Checks the open-table registry made of the slot array DF, the count FilesOffen and FileNo. The
 * fixture owns every descriptor it puts in a slot, and TearDown empties DF and zeroes both
 * counters before those descriptors are freed. The cases expect a number to name an open table
 * only when its slot is filled and it lies within FilesOffen, freed numbers to be handed out
 * again, and ScopedSoleTable to restore the previous tables even when an exception leaves its
 * scope.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/storage/OpenTables.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {
namespace {

// Fills slots of the registry with descriptors the fixture owns and empties
// the registry afterwards.
class OpenTablesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DF.fill(nullptr);
    FilesOffen = 0;
    FileNo = 0;
  }

  // Leaves FilesOffen alone, so each test counts the table itself, either by assigning the count
  // or by calling CountOpenedTable.
  TVdbRelation* Fill(FNr t) {
    owned_.push_back(std::make_unique<TVdbRelation>());
    DF[t] = owned_.back().get();
    return DF[t];
  }

 private:
  std::vector<std::unique_ptr<TVdbRelation>> owned_;
};

TEST_F(OpenTablesTest, OnlyACountedFilledSlotIsAnOpenTable) {
  TVdbRelation* one = Fill(1);
  Fill(2);
  TVdbRelation* four = Fill(4);
  TVdbRelation* six = Fill(6);  // being opened: not counted yet
  FilesOffen = 4;
  struct Case {
    int64_t t;
    TVdbRelation* open;
    TVdbRelation* inSlot;
  };
  // Slot 6 is filled but lies above the count, so only TableInSlot sees it. 257 and -255 both
  // equal 1 modulo 256, so these cases show the whole number is range-checked.
  const Case cases[] = {
      {1, one, one},         {4, four, four},       {3, nullptr, nullptr},  // a free slot
      {6, nullptr, six},     {0, nullptr, nullptr}, {-1, nullptr, nullptr},
      {5, nullptr, nullptr}, {63, nullptr, nullptr},
      {257, nullptr, nullptr},  // would be table 1 if cut to a byte
      {-255, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenTable(c.t), c.open) << c.t;
    EXPECT_EQ(TableInSlot(c.t), c.inSlot) << c.t;
    if (c.open != nullptr) {
      EXPECT_EQ(&TableAt(c.t), c.open) << c.t;
    } else {
      EXPECT_THROW(TableAt(c.t), EAssertionFailed) << c.t;
    }
  }
}

TEST_F(OpenTablesTest, NumbersAreReusedAndTheCountFollowsOpenAndClose) {
  EXPECT_EQ(FirstFreeTable(), 1);
  for (FNr t = 1; t <= 3; ++t) {
    Fill(t);
    CountOpenedTable(t);
  }
  EXPECT_EQ(FilesOffen, 3);
  DF[2] = nullptr;  // the second table closes
  // Slot 2 is free but slot 3 above it is not, so the count stays 3. Once slot 3 frees too, slots
  // 3 and 2 both drop and the count falls to 1.
  DropFreeTopTables();
  EXPECT_EQ(FilesOffen, 3);
  EXPECT_EQ(FirstFreeTable(), 2);
  CountOpenedTable(2);  // a number below the count leaves it
  EXPECT_EQ(FilesOffen, 3);
  DF[3] = nullptr;
  DropFreeTopTables();
  EXPECT_EQ(FilesOffen, 1);
  DF[1] = nullptr;
  DropFreeTopTables();
  EXPECT_EQ(FilesOffen, 0);
}

TEST_F(OpenTablesTest, NoNumberIsFreeWhenEverySlotIsTaken) {
  for (FNr t = 1; t <= kMaxTables; ++t) {
    Fill(t);
    CountOpenedTable(t);
  }
  EXPECT_EQ(FirstFreeTable(), kMaxTables + 1);
}

TEST_F(OpenTablesTest, ASoleTableStandsAloneAndTheOpenTablesComeBackOnEveryPath) {
  TVdbRelation* one = Fill(1);
  TVdbRelation* three = Fill(3);
  FilesOffen = 3;
  FileNo = 3;
  TVdbRelation created;
  try {
    ScopedSoleTable sole(created);
    EXPECT_EQ(OpenTable(1), &created);
    EXPECT_EQ(OpenTable(3), nullptr);
    EXPECT_EQ(FilesOffen, 1);
    EXPECT_EQ(FileNo, 1);
    throw std::runtime_error("check failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(OpenTable(1), one);
  EXPECT_EQ(OpenTable(3), three);
  EXPECT_EQ(FilesOffen, 3);
  EXPECT_EQ(FileNo, 3);
}

}  // namespace
}  // namespace vdb
