// The query component over real tables: opening a SELECT, running
// statements without result with ExecSQL, parameters of every type, a master
// data source that fills the parameters, SQL changes and the stored form of
// the parameters.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Failures.h"
#include "VdbTables.h"
#include "components/DataSource.h"
#include "components/Exceptions.h"
#include "components/Field.h"
#include "components/Stream.h"
#include "components/VdbErrors.h"
#include "components/VdbQuery.h"
#include "components/VdbTable.h"

namespace vdb::test {
namespace {

class VdbQueryTest : public VdbTablesTest {
 protected:
  void SetUp() override {
    DefaultDatabase()->Open();
    const std::string path =
        CreateTable("People.dat", {Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20),
                                   Spec("Num", kColSmallInt), Spec("Born", kColDate),
                                   Spec("Paid", kColBoolean), Spec("Score", kColFloat, 2)});
    AddRows(path, {"Name", "Num", "Born", "Paid", "Score"},
            {{"Ann", "1", "01.01.2001", "T", "1.5"},
             {"Bob", "2", "02.02.2002", "F", "2.25"},
             {"Cid", "3", "01.01.2001", "F", "3"}});
  }
  std::unique_ptr<TVdbQuery> Query(const std::string& sql) {
    auto q = std::make_unique<TVdbQuery>();
    q->SetDatabaseName(dir.Path());
    q->SetSQLText(sql);
    return q;
  }
  static std::string Names(DataSet& d) {
    std::string out;
    for (d.First(); !d.Eof(); d.Next()) out += d.FieldByName("Name")->AsString() + ",";
    return out;
  }
};

TEST_F(VdbQueryTest, OpenAndExecSQL) {
  auto q = Query("");
  EXPECT_EQ(FailureOf([&] { q->Open(); }), "No SQL statement available");
  q->SetSQLText("SELECT * FROM People WHERE Num >= 2");
  q->Open();
  EXPECT_EQ(Names(*q), "Bob,Cid,");
  EXPECT_FALSE(q->Prepared());  // prepared for the opening only

  // Changing the statement closes the query.
  q->SetSQLText("UPDATE People SET Num = 9 WHERE Name = 'Ann'");
  EXPECT_FALSE(q->Active());
  EXPECT_THROW(q->Open(), ENoResultSet);
  EXPECT_EQ(FailureOf([&] { q->Open(); }), "UPDATE People SET Num = 9 WHERE Name = 'Ann'\n");
  q->ExecSQL();
  q->SetSQLText("SELECT * FROM People WHERE Num = 9");
  q->Open();
  EXPECT_EQ(Names(*q), "Ann,");
  // ExecSQL of a SELECT runs it and keeps no cursor.
  q->Close();
  for (int i = 0; i < 60; ++i) q->ExecSQL();

  q->SetSQLText("SELECT * FROM Nowhere");
  EXPECT_EQ(FailureOf([&] { q->Prepare(); }).rfind("engine ", 0), 0u);
  EXPECT_FALSE(q->Prepared());
}

// A statement without result set that ran, by Open or by ExecSQL, tells
// how many records it changed; a query that opened or failed tells 0.
TEST_F(VdbQueryTest, RowsAffectedTellsWhatAStatementWithoutResultChanged) {
  auto q = Query("UPDATE People SET Num = Num + 10 WHERE Num >= 2");
  EXPECT_THROW(q->Open(), ENoResultSet);
  EXPECT_EQ(q->RowsAffected(), 2);
  q->SetSQLText("DELETE FROM People WHERE Num > 10");
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 2);
  q->SetSQLText("SELECT * FROM People");
  q->Open();
  EXPECT_EQ(q->RowsAffected(), 0);
  EXPECT_EQ(Names(*q), "Ann,");
  q->SetSQLText("UPDATE People SET Num = 5");
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 1);
  q->SetSQLText("UPDATE People SET Nowhere = 5");
  EXPECT_THROW(q->ExecSQL(), EVireoDBError);
  EXPECT_EQ(q->RowsAffected(), 0);
}

TEST_F(VdbQueryTest, ParametersByType) {
  auto q = Query("SELECT * FROM People WHERE Born = :Born AND Paid = :Paid");
  ASSERT_EQ(q->GetParams().Count(), 2);
  q->ParamByName("Born")->SetAsDateTime(EncodeDate(2001, 1, 1));
  q->ParamByName("Paid")->SetAsBoolean(false);
  q->Open();
  EXPECT_EQ(Names(*q), "Cid,");
  q->Close();
  q->ParamByName("Paid")->SetAsBoolean(true);
  q->Open();
  EXPECT_EQ(Names(*q), "Ann,");

  // Changing the text keeps the values of the parameters that stay.
  q->SetSQLText("SELECT * FROM People WHERE Paid = :Paid AND Score > :Score AND Name <> :Name");
  ASSERT_EQ(q->GetParams().Count(), 3);
  EXPECT_TRUE(q->ParamByName("Paid")->AsBoolean());
  q->ParamByName("Paid")->SetAsBoolean(false);
  q->ParamByName("Score")->SetAsFloat(2.5);
  q->ParamByName("Name")->SetAsString("Bob");
  q->Open();
  EXPECT_EQ(Names(*q), "Cid,");
  q->Close();
  q->ParamByName("Score")->Clear();
  q->ParamByName("Score")->SetValue(Variant());
  EXPECT_EQ(FailureOf([&] { q->Open(); }), "Unknown SQL parameter type.");
  EXPECT_FALSE(q->Active());
  EXPECT_THROW(q->ParamByName("Nope"), DatabaseError);
}

TEST_F(VdbQueryTest, ParametersFromAMasterDataSource) {
  auto master = std::make_unique<TVdbTable>();
  master->SetDatabaseName(dir.Path());
  master->SetTableName("People");
  master->Open();
  DataSource source;
  source.SetDataSet(master.get());
  auto q = Query("SELECT * FROM People WHERE Num > :Num");
  q->SetDataSource(&source);
  q->Open();
  EXPECT_EQ(Names(*q), "Bob,Cid,");  // Num of Ann, the master's first record
  master->Next();
  EXPECT_EQ(Names(*q), "Cid,");
  // A source over the query itself is refused.
  DataSource own;
  own.SetDataSet(q.get());
  q->SetName("Q1");
  EXPECT_EQ(FailureOf([&] { q->SetDataSource(&own); }),
            "DataSource property of query Q1 refers to a data source that is itself linked to Q1");
}

TEST_F(VdbQueryTest, ParamsAreStoredAndReadBack) {
  auto q = Query("SELECT * FROM People WHERE Name = :Name AND Num = :Num");
  q->ParamByName("Name")->SetAsString("Bob");
  q->ParamByName("Num")->SetAsInteger(2);
  ASSERT_TRUE(q->StoresParamData());
  MemoryStream stream;
  q->WriteParamData(stream);
  auto back = Query("SELECT * FROM People");
  stream.Seek(0, SeekOrigin::Begin);
  back->ReadParamData(stream);
  EXPECT_TRUE(back->GetParams().IsEqual(q->GetParams()));
  EXPECT_FALSE(Query("SELECT * FROM People")->StoresParamData());
}

}  // namespace
}  // namespace vdb::test
