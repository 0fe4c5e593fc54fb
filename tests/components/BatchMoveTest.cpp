// The batch move component on real tables: file import and export in every
// format through the engine, the column map of imports, progress and its
// stop, transfers from a data set in every mode, and the component's
// messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ArrayDataSet.h"
#include "VdbTables.h"
#include "components/Exceptions.h"
#include "components/Field.h"
#include "components/IndexDefs.h"
#include "components/VdbBatchMove.h"
#include "components/VdbErrors.h"
#include "components/VdbTable.h"
#include "engine/api/VdbEng.h"
#include "engine/api/VdbAssertion.h"

namespace vdb::test {
namespace {

// A memo longer than 255 characters with no blank for 300 characters: a
// text-list round trip would add blanks to it.
const std::string kLongMemo = std::string(300, 'm') + " second line";

class BatchMoveTest : public VdbTablesTest {
 protected:
  void SetUp() override {
    VdbTablesTest::SetUp();
    DefaultDatabase()->Open();
  }
  // A table component on `name` in the test directory (not opened).
  std::unique_ptr<TVdbTable> Table(const std::string& name) {
    auto t = std::make_unique<TVdbTable>();
    t->SetName(name + "Table");
    t->SetDatabaseName(dir.Path());
    t->SetTableName(name);
    return t;
  }
  // People with three rows, the second with a long memo.
  void Source() {
    const std::string path = CreateTable("People.dat", PeopleSpecs());
    AddRows(path, {"Name", "Num"}, {{"Ann", "1"}, {"Bob", "2"}, {"Cid", "3"}});
    auto t = Table("People");
    t->Open();
    for (const char* note : {"short", kLongMemo.c_str()}) {
      t->Edit();
      t->FieldByName("Note")->SetAsString(note);
      t->Post();
      t->Next();
    }
  }
  // Each record as "Id|Name|Num|Note;" in record-number order.
  static std::string Rows(TVdbTable& t) {
    std::string out;
    for (t.First(); !t.Eof(); t.Next()) {
      for (const char* name : {"Id", "Name", "Num", "Note"})
        out += t.FieldByName(name)->AsString() + (std::string(name) == "Note" ? ";" : "|");
    }
    return out;
  }
  std::unique_ptr<TVdbBatchMove> Move(TVdbTable& table, TTableFormat type,
                                      TBatchMoveDirection direction, const std::string& file) {
    auto m = std::make_unique<TVdbBatchMove>();
    m->SetName("Move");
    m->SetVdbTable(&table);
    m->FileType = type;
    m->Direction = direction;
    m->FileName = dir.File(file);
    m->Separator = ';';
    m->Quote = '"';
    return m;
  }
};

TEST_F(BatchMoveTest, FileRoundTripsInEveryFormat) {
  Source();
  auto source = Table("People");
  source->Open();
  const std::string expected = "1|Ann|1|short;2|Bob|2|" + kLongMemo + ";3|Cid|3|;";
  ASSERT_EQ(Rows(*source), expected);
  struct Case {
    TTableFormat type;
    const char* file;
  } cases[] = {{tffSDF, "people.txt"}, {tffDBase, "people.dbf"}, {tffVdb, "copy.dat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto out = Move(*source, c.type, bmdExport, c.file);
    out->Execute();
    EXPECT_EQ(out->MovedCount(), 3);
    ASSERT_TRUE(FileExists(dir.File(c.file)));

    CreateTable("Target.dat", PeopleSpecs());
    auto target = Table("Target");
    target->Open();
    auto in = Move(*target, c.type, bmdImport, c.file);
    in->Execute();
    EXPECT_EQ(in->MovedCount(), 3);
    // Memos unchanged; the record ids are the target's own.
    EXPECT_EQ(Rows(*target), expected);
    target->Close();
    target->DeleteTable();
  }
}

TEST_F(BatchMoveTest, XmlPacketIsExportOnly) {
  Source();
  auto table = Table("People");
  table->Open();
  table->SetFilter("Num > 1");
  auto out = Move(*table, tffMyBase, bmdExport, "people.xml");
  out->Filter = "Num > 1";
  out->Execute();
  EXPECT_EQ(out->MovedCount(), 2);
  const std::vector<uint8_t> bytes = ReadAll(dir.File("people.xml"));
  const std::string xml(bytes.begin(), bytes.end());
  EXPECT_NE(xml.find("Bob"), std::string::npos);
  EXPECT_EQ(xml.find("Ann"), std::string::npos);

  auto in = Move(*table, tffMyBase, bmdImport, "people.xml");
  EXPECT_EQ(MessageOf([&] { in->Execute(); }), "Cannot import from this table format.");
}

TEST_F(BatchMoveTest, ImportMapsTargetColumnsToFileColumnsByNumber) {
  CreateTable("People.dat", PeopleSpecs());
  WriteAll(dir.File("in.txt"), {'7', ';', '"', 'Z', 'o', 'e', '"', '\n',
                                '8', ';', '"', 'Y', 'v', 'o', '"', '\n'});
  auto table = Table("People");
  table->Open();
  auto in = Move(*table, tffSDF, bmdImport, "in.txt");
  in->Mappings().Add(" Num = $1");
  in->Mappings().Add("Name=$2");
  in->Filter = "Num = 8";
  in->Execute();
  EXPECT_EQ(in->MovedCount(), 1);
  EXPECT_EQ(Rows(*table), "1|Yvo|8|;");

  // Without mapping lines the record id is left to the engine: file column
  // 1 would otherwise go into Id.
  in->Mappings().Clear();
  in->Filter.clear();
  WriteAll(dir.File("in.txt"), {'9', ';', 'A', 'l', ';', '5', '\n'});
  in->Execute();
  EXPECT_EQ(Rows(*table), "1|Yvo|8|;2|Al|5|;");
}

TEST_F(BatchMoveTest, BadMappingLinesAreRefused) {
  CreateTable("People.dat", PeopleSpecs());
  WriteAll(dir.File("in.txt"), {'1', ';', 'A', '\n'});
  auto table = Table("People");
  table->Open();
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {" Bogus =$1", "Wrong target column name ' Bogus '"},
      {"Name= 2", "Wrong source column name '2'"},
      {"Name", "Wrong source column name ''"},
      {"=$1", "Wrong target column name ''"},
      {"Num=Name", "Wrong source column name 'Name'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto in = Move(*table, tffSDF, bmdImport, "in.txt");
    in->Mappings().Add(c.line);
    EXPECT_EQ(MessageOf([&] { in->Execute(); }), c.message);
  }
  auto in = Move(*table, tffSDF, bmdImport, "in.txt");
  in->Mappings().Add("Num=$x");
  EXPECT_THROW(in->Execute(), ConvertError);
  EXPECT_EQ(Rows(*table), "");
}

TEST_F(BatchMoveTest, TextMoveWithoutSeparatorIsRefused) {
  Source();
  auto table = Table("People");
  table->Open();
  for (TBatchMoveDirection direction : {bmdExport, bmdImport}) {
    auto m = Move(*table, tffSDF, direction, "people.txt");
    m->Separator = '\0';
    EXPECT_EQ(MessageOf([&] { m->Execute(); }),
              "Move: No separator character set for the text file " + dir.File("people.txt") +
                  ".");
  }
  EXPECT_FALSE(FileExists(dir.File("people.txt")));
  EXPECT_EQ(Rows(*table).substr(0, 6), "1|Ann|");
}

TEST_F(BatchMoveTest, ComponentAndEngineFailures) {
  Source();
  auto table = Table("People");
  TVdbBatchMove m;
  m.SetName("Move");
  EXPECT_EQ(MessageOf([&] { m.Execute(); }), "No table defined for batch move Move.");
  m.SetVdbTable(table.get());
  EXPECT_EQ(MessageOf([&] { m.Execute(); }),
            "Move: Either FileName or DataSet must be set for batch move.");

  // The table closed: an export names it, an import fails in the engine.
  m.FileName = dir.File("out.dbf");
  m.Direction = bmdExport;
  EXPECT_EQ(MessageOf([&] { m.Execute(); }),
            "Move: Table People must be open and must not be a detail table.");
  m.Direction = bmdImport;
  m.FileName = dir.File("missing.dbf");
  table->Open();
  try {
    m.Execute();
    ADD_FAILURE() << "imported a missing file";
  } catch (const EVireoDBError& e) {
    EXPECT_EQ(e.ErrorCode(), -205);
    const std::string prefix =
        "Importing from file " + dir.File("missing.dbf") + " into table People: ";
    EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix);
  }
  // A condition that does not compile.
  m.Direction = bmdExport;
  m.FileName = dir.File("out.dbf");
  m.Filter = "Bogus = 1";
  try {
    m.Execute();
    ADD_FAILURE() << "exported with a bad condition";
  } catch (const EVireoDBError& e) {
    EXPECT_EQ(e.ErrorCode(), -204);
  }
  // The table's own file is never the target of its export.
  m.Filter.clear();
  m.FileType = tffVdb;
  m.FileName = table->TableFileName();
  EXPECT_THROW(m.Execute(), EVireoDBError);
  EXPECT_EQ(Rows(*table).substr(0, 6), "1|Ann|");
  // The table destroyed: the reference is cleared.
  table.reset();
  EXPECT_EQ(m.VdbTable(), nullptr);
}

TEST_F(BatchMoveTest, ProgressReportsPercentagesAndStops) {
  struct Case {
    int32_t done, total;
    int percent;
  } cases[] = {{0, 0, 0}, {7, 0, 100}, {1, 3, 33}, {2, 3, 67}, {5, 5, 100}, {0, 9, 0}};
  TVdbBatchMove m;
  // 0: the engine's first report, which runs the table of cases through
  // the engine's progress routine; 1: a case running; 2: stop.
  int phase = 0;
  std::vector<int> seen;
  m.OnProgress = [&](Component* sender, uint8_t percent, bool& stop) {
    EXPECT_EQ(sender, &m);
    if (phase == 1) {
      seen.push_back(percent);
      stop = percent == 100;
    } else if (phase == 0) {
      phase = 1;
      for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + "/" + std::to_string(c.total));
        seen.clear();
        EXPECT_EQ(TVdbBatchMove::ProgressCallback(c.done, c.total), c.percent == 100 ? 1 : 0);
        EXPECT_EQ(seen, std::vector<int>{c.percent});
      }
      phase = 2;
    } else {
      stop = true;
    }
  };
  // Without a batch move executing nobody hears the engine.
  EXPECT_EQ(TVdbBatchMove::ProgressCallback(1, 1), 0);

  Source();
  auto table = Table("People");
  table->Open();
  m.SetVdbTable(table.get());
  m.FileType = tffDBase;
  m.Direction = bmdExport;
  m.FileName = dir.File("out.dbf");
  m.Execute();
  EXPECT_EQ(phase, 2);
  // Stopped after the first record: no error, the count so far.
  EXPECT_GE(m.MovedCount(), 1);
  EXPECT_LT(m.MovedCount(), 3);
}

// ---------------------------------------------------------------------------
// Transfers from a data set.

class BatchTransferTest : public BatchMoveTest {
 protected:
  // The target: People with Ann 1 and Bob 2, with the index ByName unless
  // it is to be recreated.
  std::unique_ptr<TVdbTable> Target(const std::string& name = "Target", bool indexed = true) {
    const std::string path = CreateTable(name + ".dat", PeopleSpecs());
    AddRows(path, {"Name", "Num"}, {{"Ann", "1"}, {"Bob", "2"}});
    auto t = Table(name);
    if (indexed) t->AddIndex(name + "ByName", "Name", 0);
    return t;
  }
  // The source: Bob 20, Cid 30, Dan 40 in memory.
  static std::unique_ptr<ArrayDataSet> Rows3() {
    auto ds = std::make_unique<ArrayDataSet>(std::vector<ArrayColumn>{
        {"Name", FieldType::String, 20}, {"Num", FieldType::SmallInt}});
    ds->SetName("Src");
    ds->AddRow({Variant("Bob"), Variant(20)});
    ds->AddRow({Variant("Cid"), Variant(30)});
    ds->AddRow({Variant("Dan"), Variant(40)});
    return ds;
  }
  // Each record as "Name Num," in record-number order.
  static std::string NameNums(TVdbTable& t) {
    t.SetIndexName("");
    std::string out;
    for (t.First(); !t.Eof(); t.Next())
      out += t.FieldByName("Name")->AsString() + " " + t.FieldByName("Num")->AsString() + ",";
    return out;
  }
  std::unique_ptr<TVdbBatchMove> Transfer(TVdbTable& table, DataSet& source,
                                          TVdbBatchMode mode) {
    auto m = std::make_unique<TVdbBatchMove>();
    m->SetName("Move");
    m->SetVdbTable(&table);
    m->SetDataSet(&source);
    m->Mode = mode;
    return m;
  }
};

TEST_F(BatchTransferTest, EveryModeWithAndWithoutFilter) {
  struct Case {
    TVdbBatchMode mode;
    const char* filter;
    const char* rows;
    int moved;
  } cases[] = {
      {tbmAppend, "", "Ann 1,Bob 2,Bob 20,Cid 30,Dan 40,", 3},
      {tbmAppend, "Num > 25", "Ann 1,Bob 2,Cid 30,Dan 40,", 2},
      // Update appends what finds no key, like append-update.
      {tbmUpdate, "", "Ann 1,Bob 20,Cid 30,Dan 40,", 3},
      {tbmAppendUpdate, "", "Ann 1,Bob 20,Cid 30,Dan 40,", 3},
      // The filter sees the edited record: Bob 20 fails and stays Bob 2.
      {tbmUpdate, "Num > 25", "Ann 1,Bob 2,Cid 30,Dan 40,", 2},
      {tbmAppendUpdate, "Num < 25", "Ann 1,Bob 20,", 1},
      // Deleting counts nothing; sources without a match change nothing.
      {tbmDelete, "", "Ann 1,", 0},
      {tbmCopy, "", "Bob 20,Cid 30,Dan 40,", 3},
      {tbmCopy, "Num <> 30", "Bob 20,Dan 40,", 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.filter);
    const std::string name = "T" + std::to_string(++n);
    auto table = Target(name, c.mode != tbmCopy);
    auto source = Rows3();
    if (c.mode != tbmCopy) {
      table->Open();
      table->SetIndexName(name + "ByName");
    }
    auto m = Transfer(*table, *source, c.mode);
    m->Mappings().Add("Name=Name");
    m->Mappings().Add("Num=Num");
    m->Filter = c.filter;
    m->Execute();
    EXPECT_EQ(m->MovedCount(), c.moved);
    EXPECT_EQ(NameNums(*table), c.rows);
    EXPECT_EQ(table->State(), DataSetState::Browse);
  }
}

TEST_F(BatchTransferTest, CopyRecreatesTheTarget) {
  // Without mapping lines: the source's definitions, one for one.
  auto numbers = MakeNumbers(3);
  auto copy = Table("Numbers");
  EXPECT_EQ(copy->BatchMove(numbers.get(), tbmCopy), 3);
  ASSERT_EQ(copy->FieldCount(), 2);
  EXPECT_EQ(copy->Fields(0)->FieldName(), "N");
  EXPECT_EQ(copy->Fields(0)->DataType(), FieldType::Integer);
  EXPECT_EQ(copy->Fields(1)->FieldName(), "Name");
  EXPECT_EQ(copy->Fields(1)->Size(), 10);
  std::string rows;
  for (copy->First(); !copy->Eof(); copy->Next())
    rows += copy->Fields(0)->AsString() + copy->Fields(1)->AsString() + ",";
  EXPECT_EQ(rows, "1r1,2r2,3r3,");

  // With mapping lines: only the mapped columns, with the source's type,
  // size and required flag; an empty source part names the target's name.
  Source();
  auto people = Table("People");
  auto target = Target("Target", false);
  target->Open();
  auto m = Transfer(*target, *people, tbmCopy);
  m->Mappings().Add("Who=Name");
  m->Mappings().Add("Note");
  m->Execute();
  EXPECT_EQ(m->MovedCount(), 3);
  ASSERT_EQ(target->FieldCount(), 2);
  EXPECT_EQ(target->Fields(0)->FieldName(), "Who");
  EXPECT_EQ(target->Fields(0)->Size(), 20);
  EXPECT_EQ(target->Fields(1)->DataType(), FieldType::Memo);
  rows.clear();
  for (target->First(); !target->Eof(); target->Next())
    rows += target->Fields(0)->AsString() + "=" + target->Fields(1)->AsString() + ",";
  EXPECT_EQ(rows, "Ann=short,Bob=" + kLongMemo + ",Cid=,");
}

TEST_F(BatchTransferTest, CopyOntoAnIndexedTableRebuildsItsIndex) {
  // The target has a user index with keys of Ann and Bob: copying replaces
  // its records, and the index must hold the new keys only.
  auto table = Target("Indexed", true);
  table->Open();
  table->SetIndexName("IndexedByName");
  auto source = Rows3();
  auto m = Transfer(*table, *source, tbmCopy);
  m->Execute();
  EXPECT_EQ(m->MovedCount(), 3);
  EXPECT_EQ(NameNums(*table), "Bob 20,Cid 30,Dan 40,");
  table->SetIndexName("IndexedByName");
  std::string ordered;
  for (table->First(); !table->Eof(); table->Next())
    ordered += table->FieldByName("Name")->AsString() + ",";
  EXPECT_EQ(ordered, "Bob,Cid,Dan,");
}

TEST_F(BatchTransferTest, UnmappedTransferSkipsTheRecordId) {
  // Source columns in the target's order: the source's first column would
  // go into Id, which the table numbers itself.
  auto source = std::make_unique<ArrayDataSet>(std::vector<ArrayColumn>{
      {"Id", FieldType::Integer}, {"Name", FieldType::String, 20}, {"Num", FieldType::SmallInt}});
  source->AddRow({Variant(77), Variant("Eve"), Variant(5)});
  auto table = Target();
  table->Open();
  EXPECT_EQ(table->BatchMove(source.get(), tbmAppend), 1);
  table->Last();
  EXPECT_EQ(table->FieldByName("Id")->AsInteger(), 3);
  EXPECT_EQ(table->FieldByName("Name")->AsString(), "Eve");
  EXPECT_EQ(table->FieldByName("Num")->AsInteger(), 5);
}

TEST_F(BatchTransferTest, Failures) {
  auto table = Target();
  auto source = Rows3();
  auto m = Transfer(*table, *source, tbmAppend);
  struct Case {
    TBatchMoveDirection direction;
    const char* line;
    const char* filter;
    const char* message;
  } cases[] = {
      {bmdExport, "", "", "Export is available to files only."},
      {bmdImport, "Bogus=Name", "", "Wrong destination column name \"Bogus\"."},
      {bmdImport, "Name=Bogus", "", "Wrong source column name \"Bogus\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    m->Direction = c.direction;
    m->Mappings().Clear();
    if (*c.line) m->Mappings().Add(c.line);
    m->Filter = c.filter;
    EXPECT_EQ(MessageOf([&] { m->Execute(); }), c.message);
  }
  m->Direction = bmdImport;
  m->Mappings().Clear();
  m->Filter = "Bogus = 1";
  try {
    m->Execute();
    ADD_FAILURE() << "moved with a bad filter";
  } catch (const EVireoDBError& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 25), "Import filter 'Bogus = 1'");
  }
  // A copy with a bad mapping line keeps the target's records.
  m->Mode = tbmCopy;
  m->Filter.clear();
  m->Mappings().Add("Name=Bogus");
  EXPECT_EQ(MessageOf([&] { m->Execute(); }), "Wrong source column name \"Bogus\".");
  EXPECT_EQ(NameNums(*table), "Ann 1,Bob 2,");

  // A post that fails ends the move; what was posted stays.
  table->Close();
  table->AddIndex("Unique", "Name", kIndexUnique);
  table->Open();
  table->SetIndexName("Unique");
  m->Mode = tbmAppend;
  m->Mappings().Clear();
  m->Mappings().Add("Name=Name");
  m->Mappings().Add("Num=Num");
  EXPECT_THROW(m->Execute(), DatabaseError);  // Bob is there already
  table->Cancel();
  EXPECT_EQ(NameNums(*table), "Ann 1,Bob 2,");
  // A refused record after others: those before it stay, in the records
  // and in every index, also for the next open of the table.
  ArrayDataSet later({{"Name", FieldType::String, 20}, {"Num", FieldType::SmallInt}});
  later.AddRow({Variant("Eve"), Variant(50)});
  later.AddRow({Variant("Bob"), Variant(20)});
  later.AddRow({Variant("Fay"), Variant(60)});
  m->SetDataSet(&later);
  EXPECT_THROW(m->Execute(), DatabaseError);
  table->Cancel();
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "after the move" : "opened again");
    EXPECT_EQ(NameNums(*table), "Ann 1,Bob 2,Eve 50,");
    table->SetIndexName("Unique");
    EXPECT_TRUE(table->FindKey({Variant("Eve")}));
    EXPECT_FALSE(table->FindKey({Variant("Fay")}));
    table->Close();
    table->Open();
  }
  m->SetDataSet(source.get());
  EXPECT_FALSE(source->ControlsDisabled());
  EXPECT_FALSE(table->ControlsDisabled());
}

// A filter that cannot be evaluated on a record (Cid's 30 divides by zero)
// ends the move there, naming the failure: the records before it stay, the
// one it failed on is not written, and the target is in browse state.
TEST_F(BatchTransferTest, AFilterThatFailsOnARecordEndsTheMove) {
  auto table = Target();
  auto source = Rows3();
  auto m = Transfer(*table, *source, tbmAppend);
  m->Mappings().Add("Name=Name");
  m->Mappings().Add("Num=Num");
  m->Filter = "100 / (30 - Num) > 0";
  try {
    m->Execute();
    ADD_FAILURE() << "moved with a filter that fails on a record";
  } catch (const EVireoDBError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Import filter '100 / (30 - Num) > 0': Invalid expression. Real overflow.");
    EXPECT_EQ(e.ErrorCode(), VDB_INVALID_EXPRESSION);
  }
  EXPECT_EQ(m->MovedCount(), 1);
  EXPECT_EQ(table->State(), DataSetState::Browse);
  EXPECT_EQ(NameNums(*table), "Ann 1,Bob 2,Bob 20,");
}

// Every value a transfer writes is the one the target field gets from
// target.SetValue(source.Value()): from a table and from an in-memory data
// set, with values and nulls of each plain kind, into a table whose text
// column is narrower than the source's.
// A value the target's byte column cannot hold ends the move with the
// field's refusal naming the column; the records before it stay, and the
// refused one is not written (nor a byte of it in place of the value).
TEST_F(BatchTransferTest, AByteColumnRefusesWhatAByteCannotHold) {
  for (const int32_t refused : {300, -1, 256}) {
    SCOPED_TRACE(refused);
    const std::string name = "Bytes" + std::to_string(refused < 0 ? 0 : refused);
    CreateTable(name + ".dat",
                {Spec("Name", kColString, 20), Spec("B", kColByte, 0, "", kColNullable)});
    auto table = Table(name);
    ArrayDataSet source({{"Name", FieldType::String, 20}, {"B", FieldType::SmallInt}});
    source.AddRow({Variant("Ann"), Variant(255)});
    source.AddRow({Variant("Bob"), Variant(refused)});
    source.AddRow({Variant("Cid"), Variant(0)});
    auto m = Transfer(*table, source, tbmAppend);
    m->Mappings().Add("Name=Name");
    m->Mappings().Add("B=B");
    EXPECT_EQ(MessageOf([&] { m->Execute(); }),
              std::to_string(refused) +
                  " is not a valid value for field 'B'. The allowed range is 0 to 255");
    table->Cancel();
    std::string rows;
    for (table->First(); !table->Eof(); table->Next())
      rows += table->FieldByName("Name")->AsString() + " " +
              table->FieldByName("B")->AsString() + ",";
    EXPECT_EQ(rows, "Ann 255,");
  }
}

TEST_F(BatchTransferTest, TransferWritesWhatSettingTheValueWrites) {
  auto specs = [](uint16_t textSize) {
    return std::vector<TFieldSpec>{Spec("N", kColLongInt, 0, "", kColNullable),
                                   Spec("F", kColFloat, 2, "", kColNullable),
                                   Spec("S", kColString, textSize), Spec("D", kColDate)};
  };
  const std::vector<std::string> names = {"N", "F", "S", "D"};
  const std::string tablePath = CreateTable("Src.dat", specs(20));
  AddRows(tablePath, names,
          {{"7", "12.345", "a fairly long text", "29.02.2000"},
           {"", "", "", ""},
           {"-2147483648", "-0.5", "exactly8", "01.01.1900"}});
  auto table = Table("Src");
  auto memory = std::make_unique<ArrayDataSet>(std::vector<ArrayColumn>{
      {"N", FieldType::Integer}, {"F", FieldType::Float}, {"S", FieldType::String, 20},
      {"D", FieldType::Date}});
  memory->SetName("Memory");
  memory->AddRow({Variant(7), Variant(1.0 / 3), Variant("twelve chars"), Variant(730120)});
  memory->AddRow({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
  memory->AddRow({Variant(0), Variant(-0.0), Variant(""), Variant(693596)});

  // Each field of each record: null, or its text and, for F, the double's bits.
  auto values = [&](TVdbTable& t) {
    std::string out;
    for (t.First(); !t.Eof(); t.Next()) {
      for (const std::string& name : names) {
        Field* f = t.FieldByName(name);
        out += f->IsNull() ? std::string("null") : f->AsString();
        if (name == "F" && !f->IsNull()) {
          const double d = f->AsFloat();
          uint64_t bits = 0;
          std::memcpy(&bits, &d, sizeof bits);
          out += "#" + std::to_string(bits);
        }
        out += "|";
      }
      out += ";";
    }
    return out;
  };
  int n = 0;
  for (DataSet* source : {static_cast<DataSet*>(table.get()), static_cast<DataSet*>(memory.get())}) {
    SCOPED_TRACE(source->Name());
    const std::string tag = std::to_string(++n);
    CreateTable("Ref" + tag + ".dat", specs(8));
    CreateTable("Moved" + tag + ".dat", specs(8));
    auto ref = Table("Ref" + tag);
    auto moved = Table("Moved" + tag);
    ref->Open();
    source->Open();
    for (source->First(); !source->Eof(); source->Next()) {
      ref->Append();
      for (const std::string& name : names)
        ref->FieldByName(name)->SetValue(source->FieldByName(name)->Value());
      ref->Post();
    }
    moved->Open();
    auto m = Transfer(*moved, *source, tbmAppend);
    for (const std::string& name : names) m->Mappings().Add(name + "=" + name);
    m->Execute();
    EXPECT_EQ(m->MovedCount(), 3);
    const std::string expected = values(*ref);
    EXPECT_EQ(values(*moved), expected);
    // The cases hold what they are meant to: a cut text and nulls.
    EXPECT_NE(expected.find("null|null|null|null|"), std::string::npos) << expected;
    EXPECT_NE(expected.find(n == 1 ? "|a fairly|" : "|twelve c|"), std::string::npos) << expected;
  }
}

TEST_F(BatchTransferTest, ProgressAndStop) {
  auto table = Target();
  table->Open();
  auto source = Rows3();
  auto m = Transfer(*table, *source, tbmAppend);
  m->Mappings().Add("Name=Name");
  std::vector<int> seen;
  int stopAt = -1;
  m->OnProgress = [&](Component* sender, uint8_t percent, bool& stop) {
    EXPECT_EQ(sender, m.get());
    seen.push_back(percent);
    stop = static_cast<int>(seen.size()) == stopAt;
  };
  m->Execute();
  EXPECT_EQ(seen, (std::vector<int>{25, 50, 75, 100}));
  EXPECT_EQ(m->MovedCount(), 3);
  // Stopped at the report after the first record: that one is moved.
  seen.clear();
  stopAt = 2;
  m->Execute();
  EXPECT_EQ(m->MovedCount(), 1);
  // Both FileName and DataSet: the data set is the source.
  seen.clear();
  stopAt = 1;
  m->FileName = dir.File("missing.dbf");
  m->Execute();
  EXPECT_EQ(m->MovedCount(), 0);
  EXPECT_EQ(seen, std::vector<int>{25});
  EXPECT_EQ(table->RecordCount(), 6);
}

// A progress handler that throws at its first, second, ... call of a
// transfer (in append and in update mode): the exception passes out of
// Execute, the target is as before the move (records and index) and
// nothing counts as moved; the target takes a record afterwards, which
// stays. A record appended through another table on the target from the
// handler is refused meanwhile and can be made after the move.
TEST_F(BatchTransferTest, AProgressHandlerThatThrowsLeavesTheTargetAsBefore) {
  struct Thrown : std::runtime_error {
    Thrown() : std::runtime_error("thrown by the progress handler") {}
  };
  for (const TVdbBatchMode mode : {tbmAppend, tbmUpdate}) {
    for (int throwAt = 1; throwAt <= 4; ++throwAt) {
      SCOPED_TRACE(std::string(mode == tbmAppend ? "append" : "update") + ", thrown at call " +
                   std::to_string(throwAt));
      const std::string name = "Target" + std::to_string(mode) + std::to_string(throwAt);
      auto table = Target(name);
      table->Open();
      table->SetIndexName(name + "ByName");
      auto other = Table(name);
      other->Open();
      auto source = Rows3();
      auto m = Transfer(*table, *source, mode);
      m->Mappings().Add("Name=Name");
      m->Mappings().Add("Num=Num");
      int calls = 0;
      bool refused = false;
      m->OnProgress = [&](Component*, uint8_t, bool&) {
        ++calls;
        if (calls == 2) {
          // The run has begun: a change of the target from here is no
          // part of it.
          try {
            other->Append();
            other->FieldByName("Name")->SetAsString("Fay");
            other->Post();
          } catch (const DatabaseError&) {
            refused = true;
            other->Cancel();
          }
        }
        if (calls == throwAt) throw Thrown();
      };
      EXPECT_THROW(m->Execute(), Thrown);
      EXPECT_EQ(m->MovedCount(), 0);
      if (throwAt >= 2) {
        EXPECT_TRUE(refused) << "a change from the handler went into the run";
      }
      EXPECT_EQ(NameNums(*table), "Ann 1,Bob 2,");
      table->Append();
      table->FieldByName("Name")->SetAsString("Eve");
      table->Post();
      if (refused) {
        other->Append();
        other->FieldByName("Name")->SetAsString("Fay");
        other->Post();
      }
      other->Close();
      table->Close();
      table->Open();
      EXPECT_EQ(NameNums(*table), std::string("Ann 1,Bob 2,Eve 0,") + (refused ? "Fay 0," : ""));
      table->SetIndexName(name + "ByName");
      EXPECT_TRUE(table->FindKey({Variant("Eve")}));
      EXPECT_FALSE(table->FindKey({Variant("Cid")}));
    }
  }
}

// A progress handler of a transfer (in append and in update mode) that
// reads the target through another table, closes the target through the
// engine or through a macro of the language, or leaves a state of the
// engine saved: the read moves nothing of the move, which moves what it
// moves alone; each close is refused (last error -110); the saved state
// makes Execute raise, the target as before the move.
TEST_F(BatchTransferTest, AProgressHandlerNeitherClosesNorMovesTheTarget) {
  enum class Then { kMoves, kRaises };
  struct Case {
    const char* what;
    Then then;
    int16_t (*run)(TVdbTable& table, TVdbTable& other);
  } cases[] = {
      {"reading through another table", Then::kMoves,
       [](TVdbTable&, TVdbTable& other) -> int16_t {
         other.Last();
         return other.FieldByName("Name")->AsString().empty() ? -1 : 0;
       }},
      {"closing the target through the engine", Then::kMoves,
       [](TVdbTable& table, TVdbTable&) { return VdbRltnClose(table.RelationHandle()); }},
      {"closing the target through a macro", Then::kMoves,
       [](TVdbTable& table, TVdbTable& other) -> int16_t {
         uint8_t code[256] = {};
         const std::string text = "CloseDb(" + std::to_string(table.RelationHandle()) + ")";
         if (VdbTokenize(other.TableHandle(), code, 255, text.c_str()) != 0) return -1000;
         char value[256] = "";
         return VdbExecMacro(other.TableHandle(), value, code, 255, 0);
       }},
      {"a state saved and not restored", Then::kRaises,
       [](TVdbTable&, TVdbTable&) { return VdbPushState(); }},
  };
  int n = 0;
  for (const TVdbBatchMode mode : {tbmAppend, tbmUpdate}) {
    const std::string alone = mode == tbmAppend ? "Ann 1,Bob 2,Bob 20,Cid 30,Dan 40,"
                                                : "Ann 1,Bob 20,Cid 30,Dan 40,";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode == tbmAppend ? "append, " : "update, ") + c.what);
      const std::string name = "Held" + std::to_string(++n);
      auto table = Target(name);
      table->Open();
      table->SetIndexName(name + "ByName");
      auto other = Table(name);
      other->Open();
      other->SetIndexName(name + "ByName");
      auto source = Rows3();
      auto m = Transfer(*table, *source, mode);
      m->Mappings().Add("Name=Name");
      m->Mappings().Add("Num=Num");
      int calls = 0;
      int16_t result = 0, lastError = 0;
      m->OnProgress = [&](Component*, uint8_t, bool&) {
        if (++calls != 2) return;
        result = c.run(*table, *other);
        char text[256] = "";
        lastError = VdbGetLastError(text, 255);
      };
      if (c.then == Then::kRaises) {
        EXPECT_THROW(m->Execute(), EAssertionFailed);
        EXPECT_EQ(m->MovedCount(), 0);
        EXPECT_EQ(NameNums(*table), "Ann 1,Bob 2,");
      } else {
        m->Execute();
        EXPECT_EQ(m->MovedCount(), 3);
        EXPECT_EQ(NameNums(*table), alone);
        if (c.run != cases[0].run) {
          EXPECT_LT(result, 0);
          EXPECT_EQ(lastError, -110);
        } else {
          EXPECT_EQ(result, 0);
        }
      }
      ASSERT_GE(calls, 2);
      other->Close();
      table->Close();
    }
  }
}

// A progress handler that is set while a transfer runs (by the target's
// AfterPost at the first record moved) is guarded from its first call as
// one set before the move: its append through another table on the
// target is refused and can be made after the move, which moves what it
// moves alone.
TEST_F(BatchTransferTest, AProgressHandlerSetDuringTheMoveIsGuardedFromItsFirstCall) {
  auto table = Target();
  table->Open();
  auto other = Table("Target");
  other->Open();
  auto source = Rows3();
  auto m = Transfer(*table, *source, tbmAppend);
  m->Mappings().Add("Name=Name");
  m->Mappings().Add("Num=Num");
  int calls = 0;
  bool refused = false;
  table->AfterPost = [&](DataSet&) {
    if (m->OnProgress) return;
    m->OnProgress = [&](Component*, uint8_t, bool&) {
      if (++calls != 1) return;
      try {
        other->Append();
        other->FieldByName("Name")->SetAsString("Fay");
        other->Post();
      } catch (const DatabaseError&) {
        refused = true;
        other->Cancel();
      }
    };
  };
  m->Execute();
  table->AfterPost = nullptr;
  EXPECT_EQ(m->MovedCount(), 3);
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(refused) << "a change from the handler went into the run";
  EXPECT_EQ(NameNums(*table), "Ann 1,Bob 2,Bob 20,Cid 30,Dan 40,");
  other->Append();
  other->FieldByName("Name")->SetAsString("Fay");
  other->Post();
  EXPECT_EQ(NameNums(*table), "Ann 1,Bob 2,Bob 20,Cid 30,Dan 40,Fay 0,");
}

}  // namespace
}  // namespace vdb::test
