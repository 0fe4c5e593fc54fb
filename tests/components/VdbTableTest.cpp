// The table component on real tables: opening, index selection, index
// definitions, key searches, both kinds of master/detail, table locks and
// maintenance, with a second process where another station matters.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ArrayDataSet.h"
#include "Failures.h"
#include "VdbTables.h"
#include "components/DataSource.h"
#include "components/Exceptions.h"
#include "components/Field.h"
#include "components/VdbTable.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/FaultyFileIo.h"

namespace vdb::test {
namespace {

class VdbTableTest : public TableComponentTest {
 protected:
  std::unique_ptr<ChildProcess> Helper(const std::string& program) {
    return std::make_unique<ChildProcess>(std::string(VDB_TEST_HELPER_DIR) + "/" + program,
                                          std::vector<std::string>{}, std::chrono::seconds(60),
                                          ChildProcess::OnClose::KillIfStuck);
  }
};

// Opens for writing of the files whose names end in `suffix` are refused
// for lack of rights; the rest go to the system.
class WriteRefusingIo : public LowFileIo {
 public:
  explicit WriteRefusingIo(std::string suffix) : suffix_(std::move(suffix)) {}
  int Open(LowFile& f, int flags) override {
    const std::string& name = f.F.Name;
    const bool ours = name.size() >= suffix_.size() &&
                      name.compare(name.size() - suffix_.size(), std::string::npos, suffix_) == 0;
    if (ours && (flags & O_ACCMODE) != O_RDONLY) {
      errno = EACCES;
      return -1;
    }
    return SystemOpen(name.c_str(), flags);
  }
  ssize_t Read(LowFile&, int fd, uint8_t* buf, size_t n, int64_t pos) override {
    return SystemRead(fd, buf, n, pos);
  }
  ssize_t Write(LowFile&, int fd, const uint8_t* buf, size_t n, int64_t pos) override {
    return SystemWrite(fd, buf, n, pos);
  }

 private:
  std::string suffix_;
};

// An opening refused because a file this process may read cannot be opened
// for writing (the control file another user's station left) says that the
// writing was refused, naming the file, not its reading.
TEST_F(VdbTableTest, AnOpeningRefusedForWritingSaysSo) {
  const std::string path = CreateTable("People.dat", PeopleSpecs());
  AddRows(path, {"Name", "Num"}, {{"Ann", "1"}, {"Bob", "2"}});
  WriteAll(dir.File("People.net"), std::vector<uint8_t>(15, 0));
  {
    WriteRefusingIo io(".net");
    ScopedDefaultIo seam(&io);
    auto refused = Table("People");
    EXPECT_EQ(MessageOf([&] { refused->Open(); }),
              "Opening VireoDB table " + path + ": Cannot open table. No write access to file " +
                  dir.File("People.net") + " (Permission denied).");
    EXPECT_FALSE(refused->Active());
  }
  auto t = Table("People");
  t->Open();
  EXPECT_EQ(Names(*t), "Ann,Bob,");
}

TEST_F(VdbTableTest, IndexSelection) {
  Shuffled();
  auto t = Table("People");
  t->Open();
  EXPECT_EQ(Names(*t), "Cid,Ann,Bob,Dan,");  // record-number order
  struct Case {
    const char* set;
    const char* stored;
    const char* order;
  } cases[] = {
      {"ByName", "ByName.ind", "Ann,Bob,Cid,Dan,"},
      {"ByNumDesc.ind", "ByNumDesc.ind", "Dan,Cid,Ann,Bob,"},
      {"People.inr", "People.inr", "Cid,Ann,Bob,Dan,"},  // the record-id index
      {"", "", "Cid,Ann,Bob,Dan,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    t->SetIndexName(c.set);
    EXPECT_EQ(t->IndexName(), c.stored);
    EXPECT_EQ(t->IndexFieldNames(), "");
    EXPECT_EQ(Names(*t), c.order);
  }
  // By fields: the index whose fields they are; the name then reads empty.
  t->SetIndexFieldNames("Name");
  EXPECT_EQ(t->IndexName(), "");
  EXPECT_EQ(t->IndexFieldNames(), "Name");
  EXPECT_EQ(Names(*t), "Ann,Bob,Cid,Dan,");
  EXPECT_THROW(t->SetIndexFieldNames("Note"), DatabaseError);
}

// A new order chosen while a record is edited ends the edit first, as
// moving to another record does: the changed record is posted and shows in
// the new order; the edit is not dropped (nor left on a record it was not
// begun on).
TEST_F(VdbTableTest, AnOrderChosenDuringAnEditPostsTheEditFirst) {
  const struct {
    const char* name;
    void (*choose)(TVdbTable&);
    const char* order;
  } cases[] = {
      {"Abe", [](TVdbTable& t) { t.SetIndexName("ByName"); }, "Abe,Ann,Bob,Cid,"},
      {"Zed", [](TVdbTable& t) { t.SetIndexFieldNames("Name"); }, "Ann,Bob,Cid,Zed,"},
  };
  Shuffled();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = Table("People");
    t->Open();
    t->Last();  // record 4
    t->Edit();
    t->FieldByName("Name")->SetAsString(c.name);
    c.choose(*t);
    EXPECT_EQ(t->State(), DataSetState::Browse);
    EXPECT_EQ(Names(*t), c.order);
  }
}

TEST_F(VdbTableTest, IndexDefinitionsFollowTheFile) {
  Shuffled();
  auto t = Table("People");
  t->Open();
  IndexDefs& defs = t->GetIndexDefs();
  defs.Update();
  ASSERT_NE(defs.Find("ByNumDesc.ind"), nullptr);
  EXPECT_EQ(defs.Find("ByNumDesc.ind")->DescFields(), "Num");
  t->AddIndex("ByExpr", "Upper(Name)", kIndexExpression);
  defs.Update();
  ASSERT_NE(defs.Find("ByExpr.ind"), nullptr);
  EXPECT_EQ(defs.Find("ByExpr.ind")->Expression(), "Upper(Name)");
  EXPECT_EQ(defs.Find("ByExpr.ind")->Options(), kIndexExpression);
  t->DeleteIndex("ByExpr");
  defs.Update();
  EXPECT_EQ(defs.Find("ByExpr.ind"), nullptr);
  // An index the cursor orders by cannot go.
  t->SetIndexName("ByName");
  EXPECT_EQ(FailureOf([&] { t->DeleteIndex("ByName"); }).rfind("engine -27: Deleting index ByName.ind: ", 0),
            0u);
}

TEST_F(VdbTableTest, KeySearches) {
  Shuffled();
  auto t = Table("People");
  t->Open();
  t->SetIndexName("ByName");
  EXPECT_TRUE(t->FindKey({Variant("Cid")}));
  EXPECT_EQ(t->FieldByName("Num")->AsInteger(), 3);
  // A key that is not there: false, and the record stays.
  t->SetKey();
  t->FieldByName("Name")->SetAsString("Bz");
  EXPECT_EQ(t->State(), DataSetState::SetKey);
  EXPECT_FALSE(t->GotoKey());
  EXPECT_EQ(t->State(), DataSetState::Browse);
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Cid");
  // The nearest key moves there.
  t->EditKey();
  t->GotoNearest();
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Cid");
  t->FindNearest({Variant("B")});
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Bob");
  t->Next();
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Cid");
  EXPECT_EQ(t->GetIndexField(0)->FieldName(), "Name");
  EXPECT_THROW(t->GetIndexField(1), DatabaseError);

  t->SetIndexName("");
  EXPECT_EQ(FailureOf([&] { t->GotoKey(); }), "GotoKey needs an active index.");
}

// A post whose formula column's value the column cannot hold is refused
// with the engine's range error, appended or edited: the data set stays in
// its state for a cancel, and the table keeps what it held.
TEST_F(VdbTableTest, APostWhoseFormulaItsColumnCannotHoldIsRefused) {
  TFieldSpec formula = Spec("Small", kColSmallInt);
  formula.ColumnFlags = kFlagFormula;
  std::strcpy(formula.Expression, "Real");
  const std::string path =
      CreateTable("Pf.dat", {Spec("Id", kColLongInt), Spec("Real", kColFloat, 2), formula});
  AddRows(path, {"Id", "Real"}, {{"1", "7"}});
  auto t = Table("Pf");
  t->Open();
  for (const double x : {32768.0, 50000.0, -40000.0}) {
    SCOPED_TRACE(x);
    t->Append();
    t->FieldByName("Id")->SetAsInteger(2);
    t->FieldByName("Real")->SetAsFloat(x);
    try {
      t->Post();
      ADD_FAILURE() << "appended";
    } catch (const EVireoDBError& e) {
      EXPECT_EQ(e.ErrorCode(), VDB_COULD_NOT_WRITE_RECORD);
      EXPECT_EQ(e.EngineErrorCode(), -81) << e.what();
    }
    EXPECT_EQ(t->State(), DataSetState::Insert);
    t->Cancel();

    t->First();
    t->Edit();
    t->FieldByName("Real")->SetAsFloat(x);
    try {
      t->Post();
      ADD_FAILURE() << "edited";
    } catch (const EVireoDBError& e) {
      EXPECT_EQ(e.ErrorCode(), VDB_COULD_NOT_WRITE_RECORD);
      EXPECT_EQ(e.EngineErrorCode(), -81) << e.what();
    }
    EXPECT_EQ(t->State(), DataSetState::Edit);
    t->Cancel();
  }
  t->Append();
  t->FieldByName("Id")->SetAsInteger(2);
  t->FieldByName("Real")->SetAsFloat(300);
  t->Post();
  EXPECT_EQ(Column(*t, "Id"), "1,2,");
  EXPECT_EQ(Column(*t, "Small"), "7,300,");
}

TEST_F(VdbTableTest, DetailOfATableMaster) {
  const std::string cust = CreateTable("Cust.dat", {Spec("Id", kColAutoInc, 1, "CustNo"),
                                                    Spec("CustNo", kColSmallInt),
                                                    Spec("Name", kColString, 20)});
  AddRows(cust, {"CustNo", "Name"}, {{"1", "Ann"}, {"2", "Bob"}});
  const std::string orders = CreateTable("Orders.dat", {Spec("Id", kColAutoInc, 1, "Item"),
                                                        Spec("CustNo", kColSmallInt),
                                                        Spec("Item", kColString, 20)});
  AddRows(orders, {"CustNo", "Item"}, {{"2", "b1"}, {"1", "a1"}, {"2", "b2"}});
  auto master = Table("Cust");
  auto detail = Table("Orders");
  detail->AddIndex("ByCust", "CustNo", 0);
  DataSource source;
  source.SetDataSet(master.get());
  master->Open();
  detail->SetIndexName("ByCust");
  detail->SetMasterFields("CustNo");
  detail->SetMasterSource(&source);
  detail->Open();
  auto items = [&] {
    std::string out;
    for (detail->First(); !detail->Eof(); detail->Next())
      out += detail->FieldByName("Item")->AsString() + ",";
    return out;
  };
  EXPECT_EQ(items(), "a1,");
  master->Next();
  EXPECT_EQ(items(), "b1,b2,");
  EXPECT_EQ(detail->MasterFields(), "CustNo");
}

TEST_F(VdbTableTest, DetailOfAnotherMasterMarksTheMatchingRecords) {
  const std::string path = CreateTable("People.dat", PeopleSpecs());
  AddRows(path, {"Name", "Num"},
          {{"Ann", "1"}, {"Bob", "1"}, {"Ann", "2"}, {"Say \"hi\"", "3"}, {"Ann", "1"}});
  ArrayDataSet master({{"Who", FieldType::String, 20}, {"N", FieldType::SmallInt}});
  master.AddRow({"Ann", Variant::SmallInt(1)});
  master.AddRow({"Say \"hi\"", Variant::SmallInt(3)});
  master.Open();
  DataSource source;
  source.SetDataSet(&master);
  auto detail = Table("People");
  detail->SetMasterSource(&source);
  EXPECT_EQ(FailureOf([&] { detail->Open(); }), "You need to define a value for MasterFields.");
  detail->SetMasterFields("Who;N");
  detail->SetDetailFields("Name;Num");
  detail->Open();
  EXPECT_EQ(detail->RecordCount(), 2);
  EXPECT_EQ(Names(*detail), "Ann,Ann,");
  // A value with double quotes stays one text.
  master.Next();
  EXPECT_EQ(Names(*detail), "Say \"hi\",");
}

TEST_F(VdbTableTest, ReadWriteOpenRetriesReadOnly) {
  const std::string path = People(2);
  auto other = Helper("vdb_table_helper");
  ASSERT_EQ(other->Ask("init 22 0.01 " + dir.Path() + "/priv2 -"), "ok");
  ASSERT_EQ(other->Ask("open " + path + " 0"), "ok 0");  // read-only
  auto t = Table("People");
  t->SetExclusive(true);
  t->Open();  // exclusive writing is refused: opened read-only instead
  EXPECT_FALSE(t->CanModify());
  EXPECT_EQ(t->RecordCount(), 2);
  EXPECT_THROW(t->SetExclusive(false), DatabaseError);
}

TEST_F(VdbTableTest, LockHeldByAnotherStationIsRefused) {
  const std::string path = People(2);
  auto other = Helper("vdb_api_helper");
  ASSERT_EQ(other->Ask("open " + path + " " + dir.Path() + "/priv2 22"), "ok");
  auto t = Table("People");
  t->Open();
  ASSERT_EQ(other->Ask("wlock"), "ok 0");
  for (TVdbLockType type : {TVdbLockType::tltWriteLock, TVdbLockType::tltTotalLock}) {
    EXPECT_EQ(FailureOf([&] { t->LockTable(type); }).rfind("engine -47: Locking table People: ", 0),
              0u);
  }
  EXPECT_NE(t->GetUsage(), "");
  ASSERT_EQ(other->Ask("unlock"), "ok 0");
  t->LockTable(TVdbLockType::tltTotalLock);
  EXPECT_EQ(other->Ask("wlock"), "ok -47");
  t->UnlockTable(TVdbLockType::tltTotalLock);
  EXPECT_EQ(other->Ask("wlock"), "ok 0");
}

// One process alters the table only after the other has closed it; the
// other cannot open it while the restructuring runs; no record is lost.
TEST_F(VdbTableTest, AlterTableWaitsForTheOtherProcess) {
  const std::string path = People(3);
  static ChildProcess* other;
  auto helper = Helper("vdb_table_helper");
  other = helper.get();
  ASSERT_EQ(other->Ask("init 22 0.01 " + dir.Path() + "/priv2 -"), "ok");
  static std::string openCmd;
  openCmd = "open " + path;
  ASSERT_EQ(other->Ask(openCmd), "ok 0");

  // While the other process has the table open, this one gets it read-only
  // at most, and cannot alter it.
  auto t = Table("People");
  t->SetExclusive(true);
  t->Open();
  EXPECT_FALSE(t->CanModify());
  EXPECT_EQ(FailureOf([&] { t->AlterTable(); })
                .rfind("engine -21: Altering table " + path + ": Restructuring relation failed.", 0),
            0u);
  t->Close();
  ASSERT_EQ(other->Ask("close"), "ok");
  t->Open();
  ASSERT_TRUE(t->CanModify());
  static std::string openedDuring;
  openedDuring.clear();
  t->OnProgress = [](Component*, uint8_t, bool&) {
    if (openedDuring.empty()) openedDuring = other->Ask(openCmd);
  };
  t->FieldDefsVdb().Add("Extra", TVdbDataType::dtBoolean);
  t->FieldDefsVdb().Items(2)->SetName("Count");
  t->AlterTable();
  EXPECT_EQ(openedDuring, "ok 130");
  EXPECT_TRUE(t->Active());
  ASSERT_NE(t->FindField("Extra"), nullptr);
  std::string rows;
  for (t->First(); !t->Eof(); t->Next())
    rows += t->FieldByName("Name")->AsString() + "=" + t->FieldByName("Count")->AsString() + ",";
  EXPECT_EQ(rows, "P1=1,P2=2,P3=3,");
  t->Close();
  ASSERT_EQ(other->Ask(openCmd), "ok 0");
  EXPECT_NE(other->Ask("dump").find("P3"), std::string::npos);
  other = nullptr;
}

// A second table component on the table that the first one alters keeps
// the engine's handle to the old layout: each use of it that reaches the
// engine fails (and changes nothing), closing it works, and opened again it
// follows the new columns with every record.
TEST_F(VdbTableTest, AnotherComponentOnAnAlteredTableFailsUntilOpenedAgain) {
  Shuffled();
  auto t = Table("People");
  t->Open();
  struct Case {
    const char* what;
    std::function<void(TVdbTable&)> action;
    std::string failure;
  };
  // Moves fail as the data set reports a failed read; the engine's
  // refusal of a table handle whose table was restructured shows where
  // the data set raises the engine's error, and nothing can be changed.
  const std::string refused =
      "The table handle is invalid. Table \"People.dat\" was restructured: create its table "
      "handles again.";
  const Case cases[] = {
      {"next", [](TVdbTable& o) { o.Next(); }, "GetRecord returns -101."},
      {"last", [](TVdbTable& o) { o.Last(); }, "GetRecord returns -101."},
      // A refresh reads again without raising; the move after it fails.
      {"refresh", [](TVdbTable& o) {
         o.Refresh();
         o.Next();
       }, "GetRecord returns -101."},
      {"bookmark", [](TVdbTable& o) {
         const Bookmark b = o.GetBookmark();
         o.First();
         o.GotoBookmark(b);
       }, "GetRecord returns -101."},
      {"edit", [](TVdbTable& o) {
         o.Edit();
         o.FieldByName("Num")->SetAsString("9");
         o.Post();
       }, "Cannot modify a read-only dataset"},
      {"append", [](TVdbTable& o) {
         o.Append();
         o.FieldByName("Name")->SetAsString("Eve");
         o.Post();
       }, "Cannot modify a read-only dataset"},
      {"delete", [](TVdbTable& o) { o.Delete(); }, "engine -101: Deleting record: " + refused},
      {"key", [](TVdbTable& o) { o.FindKey({Variant(std::string("Bob"))}); },
       "engine -101: Searching record by key: " + refused},
  };
  for (const bool grow : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(grow ? "grown " : "shrunk ") + c.what);
      auto other = Table("People");
      other->SetIndexName("ByName");
      other->Open();
      other->Next();
      ASSERT_EQ(other->FieldByName("Name")->AsString(), "Bob");
      if (grow) {
        t->FieldDefsVdb().Add("Extra" + std::string(1, static_cast<char>('A' + (&c - cases))),
                              TVdbDataType::dtString, 200);
      } else {
        t->FieldDefsVdb().Items(1)->SetSize(t->FieldDefsVdb().Items(1)->Size() - 1);
      }
      t->AlterTable();
      EXPECT_EQ(FailureOf([&] { c.action(*other); }), c.failure);
      other->Close();
      other->Open();
      EXPECT_EQ(Names(*other), "Ann,Bob,Cid,Dan,");
      EXPECT_EQ(Column(*other, "Num"), "2,1,3,4,");
      EXPECT_EQ(other->FieldCount(), t->FieldCount());
    }
  }
}

TEST_F(VdbTableTest, CreateRenameEmptyAndDelete) {
  auto t = Table("Made");
  t->FieldDefsVdb().Add("Name", TVdbDataType::dtString, 20);
  t->FieldDefsVdb().Add("Num", TVdbDataType::dtInteger);
  t->GetIndexDefs().Add("ByName", "Name", 0);
  t->GetIndexDefs().Add("Made.inr", "Num", 0);
  t->CreateTable();
  EXPECT_FALSE(t->Active());
  EXPECT_TRUE(t->Exists());
  EXPECT_TRUE(FileExists(dir.File("ByName.ind")));
  EXPECT_FALSE(FileExists(dir.File("Made.inr")));
  AddRows(dir.File("Made.dat"), {"Name", "Num"}, {{"Ann", "1"}});

  EXPECT_EQ(FailureOf([&] { t->RenameTable("sub/Other"); }),
            "Renaming a table cannot move it. Omit directory.");
  t->RenameTable("Other");
  EXPECT_EQ(t->TableName(), "Other");
  EXPECT_TRUE(FileExists(dir.File("Other.dat")));
  EXPECT_FALSE(FileExists(dir.File("Made.dat")));

  t->EmptyTable();  // opens the table and leaves it open
  EXPECT_TRUE(t->Active());
  EXPECT_TRUE(t->IsEmpty());
  EXPECT_EQ(FailureOf([&] { t->UpdateFulltextIndex("Name", "Words", "", 0); }),
            "FullTextTable must be assigned and open to create full-text index.");
  EXPECT_THROW(t->DeleteTable(), DatabaseError);  // open
  t->Close();
  t->DeleteTable();
  EXPECT_FALSE(t->Exists());
}

}  // namespace
}  // namespace vdb::test
