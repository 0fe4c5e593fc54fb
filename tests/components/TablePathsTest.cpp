// The table component where a filter meets an index, where a detail
// follows its master through a link column, where an index is rebuilt,
// and where the database closes every data set it serves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Failures.h"
#include "VdbTables.h"
#include "components/DataSource.h"
#include "components/Field.h"
#include "components/VdbTable.h"

namespace vdb::test {
namespace {

using TablePathsTest = TableComponentTest;

TEST_F(TablePathsTest, AFilteredTableWalksItsRecordsInIndexOrder) {
  Shuffled();
  auto t = Table("People");
  t->SetIndexName("ByName");
  t->SetFilter("Num > 1");
  t->SetFiltered(true);
  t->Open();
  struct Case {
    const char* index;
    bool filtered;
    const char* names;
  } cases[] = {
      {"ByName", true, "Ann,Cid,Dan,"},
      {"ByNumDesc", true, "Dan,Cid,Ann,"},
      {"ByNumDesc", false, "Dan,Cid,Ann,Bob,"},
      {"ByName", true, "Ann,Cid,Dan,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + (c.filtered ? " filtered" : ""));
    t->SetIndexName(c.index);
    t->SetFiltered(c.filtered);
    EXPECT_EQ(Names(*t), c.names);
  }
}

// A filter switched on again after the index was cleared walks its records
// as a filter that never met an index does, not in the order of the index
// it had before.
TEST_F(TablePathsTest, AFilterAfterTheIndexWasClearedKeepsNoStaleOrder) {
  Shuffled();
  std::string plain;
  {
    auto fresh = Table("People");
    fresh->SetFilter("Num > 1");
    fresh->SetFiltered(true);
    fresh->Open();
    plain = Names(*fresh);
  }
  ASSERT_EQ(plain.size(), std::string("Ann,Cid,Dan,").size());
  auto t = Table("People");
  t->SetFilter("Num > 1");
  t->Open();
  struct Case {
    const char* index;
    bool filtered;
    std::string names;
  } cases[] = {
      {"ByName", false, "Ann,Bob,Cid,Dan,"},
      {"ByNumDesc", true, "Dan,Cid,Ann,"},
      {"ByNumDesc", false, "Dan,Cid,Ann,Bob,"},
      {"", false, "Cid,Ann,Bob,Dan,"},
      {"", true, plain},
      {"ByNumDesc", true, "Dan,Cid,Ann,"},
      {"", true, plain},
      {"", false, "Cid,Ann,Bob,Dan,"},
      {"ByName", true, "Ann,Cid,Dan,"},
      {"ByName", false, "Ann,Bob,Cid,Dan,"},
      {"", true, plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + (c.filtered ? " filtered" : ""));
    t->SetIndexName(c.index);
    t->SetFiltered(c.filtered);
    EXPECT_EQ(Names(*t), c.names);
  }
}

// Orders link to their customer through a link column: a detail on Orders
// whose master is the Cust table needs no master fields.
TEST_F(TablePathsTest, DetailFollowsItsMasterThroughALinkColumn) {
  const std::string cust =
      CreateTable("Cust.dat", {Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20)});
  AddRows(cust, {"Name"}, {{"Ann"}, {"Bob"}, {"Cid"}});
  const std::string orders =
      CreateTable("Orders.dat", {Spec("Id", kColAutoInc, 1, "Item"), Spec("Item", kColString, 20),
                                 Spec("Cust", kColLink, 0, "Cust")});
  // The link column holds the customer's record id: Ann 1, Bob 2, Cid 3.
  AddRows(orders, {"Item", "Cust"}, {{"b1", "2"}, {"a1", "1"}, {"b2", "2"}});
  auto master = Table("Cust");
  auto detail = Table("Orders");
  detail->AddIndex("ByItem", "Item", 0);
  DataSource source;
  source.SetDataSet(master.get());
  master->Open();
  detail->SetIndexName("ByItem");
  detail->SetMasterSource(&source);
  detail->Open();
  EXPECT_EQ(detail->MasterFields(), "");  // linked through the column
  struct Case {
    const char* customer;
    const char* items;
  } cases[] = {{"Ann", "a1,"}, {"Bob", "b1,b2,"}, {"Cid", ""}, {"Ann", "a1,"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.customer);
    ASSERT_TRUE(master->Locate("Name", Variant(c.customer), {}));
    EXPECT_EQ(Column(*detail, "Item"), c.items);
  }
  // Without its master the detail shows every order again.
  detail->SetMasterSource(nullptr);
  detail->Close();
  detail->Open();
  EXPECT_EQ(Column(*detail, "Item"), "a1,b1,b2,");
}

TEST_F(TablePathsTest, UpdateIndexRebuildsItAndReportsProgress) {
  Shuffled();
  auto t = Table("People");
  EXPECT_THROW(t->UpdateIndex("ByName.ind"), DatabaseError);  // the table must be open
  t->Open();
  std::vector<int> percents;
  t->OnProgress = [&](Component*, uint8_t percent, bool&) { percents.push_back(percent); };
  t->UpdateIndex("ByName.ind");
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  t->SetIndexName("ByName");
  EXPECT_EQ(Names(*t), "Ann,Bob,Cid,Dan,");
  t->OnProgress = nullptr;
  const std::string failure = FailureOf([&] { t->UpdateIndex("Nothing.ind"); });
  EXPECT_EQ(failure.rfind("engine -16: Updating index Nothing.ind", 0), 0u) << failure;
}

TEST_F(TablePathsTest, CloseDataSetsClosesEveryDataSetAndTable) {
  Shuffled();
  const std::string cust =
      CreateTable("Cust.dat", {Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20)});
  AddRows(cust, {"Name"}, {{"Ann"}});
  TVdbDatabase* db = DefaultDatabase();
  auto people = Table("People");
  auto people2 = Table("People");
  auto customers = Table("Cust");
  for (TVdbTable* t : {people.get(), people2.get(), customers.get()}) t->Open();
  ASSERT_EQ(db->DataSetCount(), 3);
  ASSERT_GT(VdbGetNumRelations(), 0);
  db->CloseDataSets();
  for (TVdbTable* t : {people.get(), people2.get(), customers.get()}) EXPECT_FALSE(t->Active());
  EXPECT_EQ(VdbGetNumRelations(), 0);
  // The data sets open again on the same database.
  people->Open();
  EXPECT_EQ(people->RecordCount(), 4);
}

}  // namespace
}  // namespace vdb::test
