// The data set over a real table: database and paths, opening, navigation,
// bookmarks, record numbers and counts, filters.
#include <gtest/gtest.h>

#include <vector>

#include "components/Field.h"
#include "components/VdbDataSet.h"
#include "tests/components/VdbTables.h"

namespace vdb::test {
namespace {

class VdbDataSetTest : public VdbTablesTest {
 protected:
  // The record numbers from the current record to the end.
  static std::vector<int> Walk(TVdbDataSet& ds) {
    std::vector<int> out;
    for (; !ds.Eof(); ds.Next()) out.push_back(ds.RecNo());
    return out;
  }
};

TEST_F(VdbDataSetTest, PathsFromDatabaseNames) {
  auto db = Database();
  TableDataSet ds;
  ds.SetDatabaseName("main/");  // one trailing '/' goes
  EXPECT_EQ(ds.DatabaseName(), "main");
  // The directory is found ignoring case...
  EXPECT_EQ(ds.GetDirectory(), dir.Path());
  EXPECT_EQ(ds.GetTablePath("People"), dir.Path() + "/People.dat");
  EXPECT_EQ(ds.GetTablePath("People.tab"), dir.Path() + "/People.tab");
  EXPECT_EQ(ds.GetTablePath("/abs/People"), "/abs/People.dat");
  // ...but the database is not: "main" connects the default database.
  People(1);
  ds.tableName = "People";
  ds.Open();
  EXPECT_EQ(ds.Database(), DefaultDatabase());
  EXPECT_TRUE(DefaultDatabase()->Connected());
  ds.Close();
  // Closing the last data set disconnects.
  EXPECT_FALSE(DefaultDatabase()->Connected());

  TableDataSet direct("People");
  direct.SetDatabaseName(dir.Path() + "/");  // a directory instead of a database
  EXPECT_EQ(direct.GetTablePath("People"), dir.Path() + "/People.dat");
  direct.SetDatabaseName("Main");
  direct.Open();
  EXPECT_EQ(direct.Database(), db.get());
  EXPECT_TRUE(db->Connected());
  EXPECT_EQ(direct.Version(), "3.5.55/5.3.0");
}

TEST_F(VdbDataSetTest, EmptyTable) {
  auto db = Database();
  People(0);
  TableDataSet ds("People");
  ds.SetDatabaseName("Main");
  ds.Open();
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.IsEmpty());
  ds.First();
  EXPECT_TRUE(ds.Eof());
  ds.Last();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.RecordCount(), 0);
  // The fields come from the table's columns.
  ASSERT_EQ(ds.FieldCount(), 4);
  EXPECT_EQ(ds.Fields(1)->FieldName(), "Name");
  EXPECT_EQ(ds.FieldDefsVdb().Items(0)->DataTypeVdb(), TVdbDataType::dtAutoInc);
}

TEST_F(VdbDataSetTest, NavigationAndBookmarks) {
  auto db = Database();
  People(5);
  TableDataSet ds("People");
  ds.SetDatabaseName("Main");
  ds.Open();
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_EQ(Walk(ds), (std::vector<int>{1, 2, 3, 4, 5}));
  ds.Last();
  EXPECT_EQ(ds.RecNo(), 5);  // the last record, not the one before
  ds.Prior();
  EXPECT_EQ(ds.RecNo(), 4);
  ds.MoveBy(-10);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_EQ(ds.MoveBy(2), 2);
  EXPECT_EQ(ds.RecNo(), 3);

  const Bookmark three = ds.GetBookmark();
  ds.Last();
  const Bookmark five = ds.GetBookmark();
  ds.GotoBookmark(three);
  EXPECT_EQ(ds.RecNo(), 3);
  EXPECT_EQ(ds.CompareBookmarks(three.data(), five.data()), 2);
  EXPECT_EQ(ds.CompareBookmarks(five.data(), three.data()), -2);

  ds.SetRecNo(4);
  EXPECT_EQ(ds.RecNo(), 4);
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "P4");
  // The engine answers with another record number.
  EXPECT_EQ(MessageOf([&] { ds.SetRecNo(9); }), "Record 9 not found");
  EXPECT_EQ(ds.RecNo(), 4);
  EXPECT_EQ(ds.RecordCount(), 5);
  EXPECT_TRUE(ds.IsSequenced());
  EXPECT_TRUE(ds.CanModify());
}

TEST_F(VdbDataSetTest, RecordCountWithAFilterEvent) {
  auto db = Database();
  People(6);
  TableDataSet ds("People");
  ds.SetDatabaseName("Main");
  ds.SetOnFilterRecord([](DataSet& d, bool& accept) { accept = d.FieldByName("Num")->AsInteger() % 2 == 0; });
  ds.SetFiltered(true);
  ds.Open();
  EXPECT_EQ(Walk(ds), (std::vector<int>{2, 4, 6}));
  ds.First();
  ds.Next();
  EXPECT_EQ(ds.RecNo(), 4);
  EXPECT_EQ(ds.RecordCount(), 3);  // counted from the first record
  EXPECT_EQ(ds.RecNo(), 4);        // and the position is kept
  ds.Next();
  EXPECT_EQ(ds.RecNo(), 6);
  ds.Prior();
  ds.Prior();
  EXPECT_EQ(ds.RecNo(), 2);
}

TEST_F(VdbDataSetTest, EngineFilters) {
  auto db = Database();
  People(6);
  TableDataSet ds("People");
  ds.SetDatabaseName("Main");
  ds.Open();
  // A filter text changes nothing until the filter is switched on.
  ds.SetFilter("Num > 4");
  EXPECT_EQ(ds.RecordCount(), 6);
  ds.SetFiltered(true);
  EXPECT_EQ(Walk(ds), (std::vector<int>{5, 6}));
  EXPECT_EQ(ds.RecordCount(), 2);
  // A new text applies at once while filtered.
  ds.SetFilter("Num < 3");
  EXPECT_EQ(Walk(ds), (std::vector<int>{1, 2}));
  // No record passes: at the end.
  ds.SetFilter("Num > 100");
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.IsEmpty());
  ds.SetFilter("");
  EXPECT_EQ(Walk(ds).size(), 6u);
  ds.SetFiltered(false);
  ds.SetFilter("Name = 'p2'");
  ds.SetFiltered(true);
  EXPECT_TRUE(ds.IsEmpty());  // case-sensitive by default
  ds.SetFilterOptions(kFilterCaseInsensitive);
  EXPECT_EQ(Walk(ds), (std::vector<int>{2}));
  ds.SetFiltered(false);
  EXPECT_EQ(Walk(ds).size(), 6u);

  // Opened with a filter on.
  TableDataSet filtered("People");
  filtered.SetDatabaseName("Main");
  filtered.SetFilter("Num >= 3");
  filtered.SetFiltered(true);
  filtered.Open();
  EXPECT_EQ(Walk(filtered), (std::vector<int>{3, 4, 5, 6}));
}

TEST_F(VdbDataSetTest, DefinitionsCreateATableThroughTheCallback) {
  auto db = Database();
  People(1);
  TableDataSet source("People");
  source.SetDatabaseName("Main");
  source.Open();
  const std::string copy = dir.File("Copy.dat");
  ASSERT_EQ(VdbRltnCreate(copy.c_str(), "", "", 0, 3,
                          static_cast<uint16_t>(source.FieldDefsVdb().Count()),
                          TVdbDataSet::FieldSpecCallback, &source, 0),
            0);
  TableDataSet created("Copy");
  created.SetDatabaseName("Main");
  created.Open();
  ASSERT_EQ(created.FieldCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(created.FieldDefsVdb().Items(i)->Name(), source.FieldDefsVdb().Items(i)->Name());
    EXPECT_EQ(created.FieldDefsVdb().Items(i)->DataTypeVdb(),
              source.FieldDefsVdb().Items(i)->DataTypeVdb());
  }
  EXPECT_EQ(created.FieldDefsVdb().Items(1)->Size(), 20);
}

TEST_F(VdbDataSetTest, FailedOpeningLeavesItClosed) {
  auto db = Database();
  TableDataSet ds("Missing");
  ds.SetDatabaseName("Main");
  EXPECT_THROW(ds.Open(), EVireoDBError);
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.TableHandle(), 0);
}

TEST_F(VdbDataSetTest, DestroyedDatabaseLeavesTheDefault) {
  auto db = Database();
  People(2);
  TableDataSet ds("People");
  ds.SetDatabaseName("Main");
  ds.Open();
  EXPECT_EQ(ds.Database(), db.get());
  db.reset();  // closes the data set
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.Database(), nullptr);
  ds.SetDatabaseName(dir.Path());
  ds.Open();
  EXPECT_EQ(ds.Database(), DefaultDatabase());
}

TEST_F(VdbDataSetTest, ProgressCallbackReportsPercentages) {
  TableDataSet ds;
  std::vector<int> seen;
  ds.OnProgress = [&](Component*, uint8_t percent, bool& stop) {
    seen.push_back(percent);
    stop = percent >= 50;
  };
  EXPECT_EQ(TVdbDataSet::ProgressCallback(1, 4), 0);  // no target yet
  {
    TVdbDataSet::ProgressScope scope(ds);
    EXPECT_EQ(TVdbDataSet::ProgressCallback(1, 4), 0);
    EXPECT_EQ(TVdbDataSet::ProgressCallback(2, 4), 1);
    EXPECT_EQ(TVdbDataSet::ProgressCallback(0, 0), 1);
  }
  EXPECT_EQ(TVdbDataSet::ProgressCallback(3, 4), 0);
  EXPECT_EQ(seen, (std::vector<int>{25, 50, 100}));
}

}  // namespace
}  // namespace vdb::test
