// Navigation over the record-buffer ring, with rings of one and of ten
// buffers (a data link asks for ten).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "ArrayDataSet.h"
#include "components/DataLink.h"
#include "components/DataSource.h"
#include "components/Exceptions.h"

namespace vdb::test {
namespace {

using Ringed = LinkedNumbers<>;

// In the MakeNumbers fixture, N holds the record's one-based position, so this tells which record
// is current.
int N(DataSet& ds) { return ds.FieldByName("N")->AsInteger(); }

// The parameter is the number of buffers in the ring, instantiated below with 1 and 10.
class RingTest : public ::testing::TestWithParam<int> {};

TEST_P(RingTest, ForwardAndBackwardVisitEveryRecordOnce) {
  Ringed r(25, GetParam());
  ArrayDataSet& ds = *r.ds;
  EXPECT_EQ(ds.BufferCount(), GetParam());
  std::vector<int> seen;
  // The loops end on the Eof and Bof flags, which are set by a move that fails at an end.
  for (ds.First(); !ds.Eof(); ds.Next()) seen.push_back(N(ds));
  ASSERT_EQ(seen.size(), 25u);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i + 1);
  EXPECT_EQ(N(ds), 25);  // Next at the end stays on the last record

  seen.clear();
  for (ds.Last(); !ds.Bof(); ds.Prior()) seen.push_back(N(ds));
  ASSERT_EQ(seen.size(), 25u);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], 25 - i);
  EXPECT_EQ(N(ds), 1);
}

// With 25 records and a ring of 10, the first ten records already in the ring are not read again,
// so only 15 reads happen plus one failed read past the end, giving 16; with a ring of 1 the count
// is 25.
TEST_P(RingTest, EachRecordIsReadOnceWhileMovingForward) {
  Ringed r(25, GetParam());
  ArrayDataSet& ds = *r.ds;
  ds.First();
  int before = ds.getRecordCalls;
  while (!ds.Eof()) ds.Next();
  // Records already in the ring are not read again; one failed read at the end.
  int buffered = std::min(GetParam(), 25);
  EXPECT_EQ(ds.getRecordCalls - before, 25 - buffered + 1);
}

TEST_P(RingTest, MoveByReportsTheDistanceMovedAndStopsAtTheEnds) {
  Ringed r(25, GetParam());
  ArrayDataSet& ds = *r.ds;
  ds.First();
  // MoveBy returns the distance actually moved: from record 25, -100 stops at record 1 after 24
  // steps, and from record 5, +100 stops at record 25 after 20 steps, setting Eof.
  EXPECT_EQ(ds.MoveBy(7), 7);
  EXPECT_EQ(N(ds), 8);
  EXPECT_EQ(ds.MoveBy(-3), -3);
  EXPECT_EQ(N(ds), 5);
  EXPECT_EQ(ds.MoveBy(100), 20);
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(N(ds), 25);
  EXPECT_EQ(ds.MoveBy(-100), -24);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(N(ds), 1);
}

// Prior after Last must read record 4 even when the ring holds only the last record.
TEST_P(RingTest, LastThenPriorReadsTheRecordBeforeTheLast) {
  Ringed r(5, GetParam());
  r.ds->Last();
  EXPECT_EQ(N(*r.ds), 5);
  r.ds->Prior();
  EXPECT_EQ(N(*r.ds), 4);
  EXPECT_FALSE(r.ds->Bof());
}

TEST_P(RingTest, BookmarkBringsBackTheRecordAndCentresIt) {
  Ringed r(40, GetParam());
  ArrayDataSet& ds = *r.ds;
  ds.First();
  ds.MoveBy(17);
  Bookmark mark = ds.GetBookmark();
  // The fixture's bookmarks are four bytes long.
  ASSERT_EQ(mark.size(), 4u);
  ds.Last();
  ds.GotoBookmark(mark);
  EXPECT_EQ(N(ds), 18);
  // The restored record is put in the middle slot: (10-1)/2 = 4 for a ring of 10, or 0 for a ring
  // of 1; it is capped at 17 because record 18 has only 17 records before it.
  EXPECT_EQ(ds.ActiveRecord(), std::min((GetParam() - 1) / 2, 17));
  ds.Next();
  EXPECT_EQ(N(ds), 19);
  ds.Prior();
  ds.Prior();
  EXPECT_EQ(N(ds), 17);
}

TEST_P(RingTest, LinkWindowFollowsTheActiveRecord) {
  Ringed r(25, GetParam());
  ArrayDataSet& ds = *r.ds;
  ds.First();
  EXPECT_EQ(r.link.RecordCount(), GetParam());
  EXPECT_EQ(r.link.ActiveRecord(), 0);
  // Moving past the window's end pushes the active record to the last slot and holds it there,
  // including after Last.
  ds.MoveBy(GetParam() + 2);
  EXPECT_EQ(r.link.ActiveRecord(), GetParam() - 1);
  ds.Last();
  EXPECT_EQ(r.link.ActiveRecord(), GetParam() - 1);
  EXPECT_EQ(r.link.RecordCount(), GetParam());
  // Reading row by row through the link's window shows consecutive records.
  int active = r.link.ActiveRecord();
  std::vector<int> rows;
  for (int i = 0; i < r.link.RecordCount(); ++i) {
    r.link.SetActiveRecord(i);
    rows.push_back(N(ds));
  }
  r.link.SetActiveRecord(active);
  // For a ring of 10, the slots hold records 16 to 25 in order.
  for (int i = 0; i < GetParam(); ++i) EXPECT_EQ(rows[static_cast<size_t>(i)], 25 - GetParam() + 1 + i);
  EXPECT_EQ(N(ds), 25);
}

INSTANTIATE_TEST_SUITE_P(RingSizes, RingTest, ::testing::Values(1, 10));

// An empty data set is at both ends at once, moves leave it there, its fields read as null, its
// bookmark is empty and Delete raises.
TEST(DataSetNavigation, EmptyDataSetIsAtBothEnds) {
  auto ds = MakeNumbers(0);
  ds->Open();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  ds->Next();
  ds->Last();
  EXPECT_TRUE(ds->Eof());
  EXPECT_TRUE(ds->FieldByName("N")->IsNull());
  EXPECT_TRUE(ds->GetBookmark().empty());
  EXPECT_THROW(ds->Delete(), DatabaseError);
}

TEST(DataSetNavigation, ClosedDataSetRefusesToMove) {
  auto ds = MakeNumbers(3);
  EXPECT_THROW(ds->First(), DatabaseError);
  ds->SetName("Numbers");
  try {
    ds->Next();
    FAIL();
  } catch (const DatabaseError& e) {
    // The message is prefixed with the data set's name and a colon.
    EXPECT_STREQ(e.what(), "Numbers: Cannot perform this operation on a closed dataset");
  }
}

// Opening without defined fields creates default fields (two here) and Close removes them; the log
// shows the cursor opened once and closed once.
TEST(DataSetNavigation, OpenAndCloseCallTheCursorOnceAndManageDefaultFields) {
  auto ds = MakeNumbers(3);
  ds->Open();
  EXPECT_EQ(ds->FieldCount(), 2);
  EXPECT_EQ(N(*ds), 1);
  EXPECT_TRUE(ds->DefaultFields());
  ds->Close();
  EXPECT_EQ(ds->FieldCount(), 0);
  EXPECT_EQ(std::count(ds->log.begin(), ds->log.end(), "InternalOpen"), 1);
  EXPECT_EQ(std::count(ds->log.begin(), ds->log.end(), "InternalClose"), 1);
}

TEST(DataSetNavigation, ResyncKeepsTheRecordAndRefreshRereadsAroundIt) {
  Ringed r(12, 5);
  ArrayDataSet& ds = *r.ds;
  ds.First();
  ds.MoveBy(6);
  ds.Refresh();
  EXPECT_EQ(N(ds), 7);
  EXPECT_EQ(ds.log.back(), "InternalRefresh");
  // Resync reads around the cursor's record: put the cursor on the active one.
  ds.UpdateCursorPos();
  ds.Resync(kResyncExact | kResyncCenter);
  EXPECT_EQ(N(ds), 7);
  EXPECT_EQ(ds.ActiveRecord(), 2);
}

TEST(DataSetNavigation, LocateMovesAndLookupDoesNot) {
  auto ds = MakeNumbers(9);
  ds->Open();
  EXPECT_TRUE(ds->Locate("Name", Variant("R7"), kLocateCaseInsensitive));
  EXPECT_EQ(N(*ds), 7);
  // The stored name is "r7", as the Lookup below shows, so a case-sensitive search fails; both
  // this failed Locate and the Lookup leave record 7 current.
  EXPECT_FALSE(ds->Locate("Name", Variant("R7"), 0));
  EXPECT_EQ(ds->Lookup("N", Variant(3), "Name").AsString(), "r3");
  EXPECT_EQ(N(*ds), 7);
}

TEST(DataSetNavigation, LayerDoesNotRelyOnTheSignOfBookmarkComparison) {
  // The fixture compares bookmarks the "wrong" way round; navigation by
  // bookmarks still works (GotoBookmark, Locate and Resync never compare).
  auto ds = MakeNumbers(6);
  ds->Open();
  ds->MoveBy(4);
  Bookmark five = ds->GetBookmark();
  ds->First();
  Bookmark one = ds->GetBookmark();
  // A positive result for the earlier bookmark shows the fixture's reversed order.
  EXPECT_GT(ds->CompareBookmarks(one.data(), five.data()), 0);
  ds->GotoBookmark(five);
  EXPECT_EQ(N(*ds), 5);
  ds->GotoBookmark(one);
  EXPECT_EQ(N(*ds), 1);
}

}  // namespace
}  // namespace vdb::test

namespace vdb::test {
namespace {

TEST(DataSetNavigation, RingGrowsAndShrinksWithItsLinksAndKeepsTheRecord) {
  auto ds = MakeNumbers(30);
  DataSource source;
  source.SetDataSet(ds.get());
  ds->Open();
  ds->MoveBy(14);
  // With a source and no links, the ring holds one buffer.
  EXPECT_EQ(ds->BufferCount(), 1);
  {
    // The link lives in its own scope, so its destruction detaches it from the source and shrinks
    // the ring back to one buffer.
    DataLink link;
    link.SetBufferCount(10);
    link.SetDataSource(&source);
    EXPECT_EQ(ds->BufferCount(), 10);
    // Growing the ring to ten buffers fills it with ten records and keeps record 15 current.
    EXPECT_EQ(N(*ds), 15);
    EXPECT_EQ(ds->BufferedRecords(), 10);
    ds->Prior();
    EXPECT_EQ(N(*ds), 14);
    ds->MoveBy(5);
    EXPECT_EQ(N(*ds), 19);
  }
  EXPECT_EQ(ds->BufferCount(), 1);
  EXPECT_EQ(ds->BufferedRecords(), 1);
  // Shrinking the ring keeps record 19 current, and moves still step one record at a time
  // afterwards.
  EXPECT_EQ(N(*ds), 19);
  ds->Next();
  EXPECT_EQ(N(*ds), 20);
  ds->Prior();
  EXPECT_EQ(N(*ds), 19);
}

}  // namespace
}  // namespace vdb::test
