// Table built-ins of the language as programs use them, beyond navigation
// and records: transactions, building and rebuilding indexes, index
// definitions, sorting and striking out marks, column texts and types,
// the primary table, record assignment between tables, key bounds, the
// dBase export, blob file conversion, and locks that wait (with the user
// break).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/api/VdbEngHooks.h"
#include "engine/language/Vdb02.h"
#include "engine/query/VdbDbfConvert.h"
#include "engine/storage/DeklaratSettings.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/VdbBlobs.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/engine/language/LanguageTablesFixture.h"

namespace vdb::test {
namespace {

class TableBuiltinPathsTest : public LanguageTablesTest {
 protected:
  // The names of Cust's records in the order the table's access path
  // walks them (FirstRec / NextRec).
  std::vector<std::string> Walk() {
    std::vector<std::string> out;
    for (int32_t n = static_cast<int32_t>(Num("FirstRec(Cust)")); n > 0;
         n = static_cast<int32_t>(Num("NextRec(Cust)"))) {
      Goto(cust, n);
      out.push_back(GetString(cust));
      if (out.size() > 10) break;
    }
    return out;
  }
  std::vector<int32_t> MarksOf(FNr t) {
    std::vector<int32_t> out;
    for (const int32_t n : DF[t]->Marks) out.push_back(n);
    return out;
  }
};

TEST_F(TableBuiltinPathsTest, TransactionsCommitOrRollBackTheWrites) {
  // Rolled back: the changed record is as before.
  EXPECT_EQ(Num("TransOn(Cust)"), 0);
  EXPECT_EQ(Num("ReadRec(Cust, 2)"), 2);
  ASSERT_EQ(Run("SetField(Cust, 2, 'Bobby')").err, 0);
  EXPECT_EQ(Num("WriteRec(Cust, 2)"), 2);
  EXPECT_EQ(Names(cust), (std::vector<std::string>{"Anna", "Bobby", "Carl"}));
  EXPECT_EQ(Num("RollBack(Cust)"), 0);
  EXPECT_EQ(Num("TransOff(Cust)"), 0);
  EXPECT_EQ(Names(cust), (std::vector<std::string>{"Anna", "Bob", "Carl"}));
  // Committed: the change stays.
  EXPECT_EQ(Num("TransOn(Cust)"), 0);
  ASSERT_EQ(Run("SetField(Cust, 2, 'Bert')").err, 0);
  EXPECT_EQ(Num("WriteRec(Cust, 2)"), 2);
  EXPECT_EQ(Num("TransOff(Cust)"), 0);
  EXPECT_EQ(Names(cust), (std::vector<std::string>{"Anna", "Bert", "Carl"}));
  EXPECT_EQ(DF[cust]->WriteLocks, 0);
  // Without side effects nothing starts.
  EXPECT_EQ(Num("TransOn(Cust)", false), 0);
  EXPECT_EQ(DF[cust]->WriteLocks, 0);
}

TEST_F(TableBuiltinPathsTest, GeneratedAndRebuiltIndexesOrderTheRecords) {
  // A descending index over the names, made by the program.
  const int32_t n = static_cast<int32_t>(Num("GenIndex(Cust, 'Desc', '-Name')"));
  ASSERT_GT(n, 0) << LastErrorMsg;
  const std::string name = Str("IndName(Cust, " + std::to_string(n) + ")");
  EXPECT_EQ(Num("Access(Cust, '" + name + "')"), n);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"Carl", "Bob", "Anna"}));
  EXPECT_EQ(Num("FindRec(Cust, 'Bob')"), 2);
  // Rebuilt, one index or all: the same order, with records written since.
  AppendRow(cust, "Bea", {});
  EXPECT_EQ(Num("RegenInd(Cust, " + std::to_string(n) + ")"), 0);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"Carl", "Bob", "Bea", "Anna"}));
  EXPECT_EQ(Run("RegenAll(Cust)").err, 0);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"Carl", "Bob", "Bea", "Anna"}));
  EXPECT_EQ(Num("RegenInd(Cust, 40)"), 0);  // no such index: nothing
  // A definition that names no column creates nothing.
  EXPECT_EQ(Num("GenIndex(Cust, 'Bad', 'Nothing')"), 0);
  // Without side effects nothing is created.
  EXPECT_EQ(Num("GenIndex(Cust, 'Other', 'City')", false), 0);
  EXPECT_FALSE(FileExists(dir().File("Other.ind")));
}

TEST_F(TableBuiltinPathsTest, IndexDefinitionTexts) {
  const int32_t n = static_cast<int32_t>(Num("GenIndex(Cust, 'Two', 'City, -Name')"));
  ASSERT_GT(n, 0) << LastErrorMsg;
  const std::string i = std::to_string(n);
  struct Case {
    int flags;
    const char* text;
  } cases[] = {{0, "City:4, -Name:20"}, {1, "City, -Name"}, {2, "$3:4, -$2:20"}, {3, "$3, -$2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(Str("IndDef(Cust, " + i + ", " + std::to_string(c.flags) + ")"), c.text);
  }
}

TEST_F(TableBuiltinPathsTest, SortMarkOrdersTheMarksByAnOrderList) {
  ScopedValue<TSortMarkListProc> hook(SortMarkList, DoSortMarkList);
  markiere(cust, 3);
  markiere(cust, 1);
  markiere(cust, 2);
  EXPECT_EQ(Num("SortMark(Cust, 'Name')"), 1);
  EXPECT_EQ(MarksOf(cust), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Num("SortMark(Cust, '-Name')"), 1);
  EXPECT_EQ(MarksOf(cust), (std::vector<int32_t>{3, 2, 1}));
  // An order that names no column: 0 and error 98, marks unchanged.
  const Result r = Run("SortMark(Cust, 'Nothing')");
  EXPECT_EQ(r.err, 98);
  EXPECT_EQ(MarksOf(cust), (std::vector<int32_t>{3, 2, 1}));
}

TEST_F(TableBuiltinPathsTest, NotMarksMarksWhatTheArrayNamesAndWasNotMarked) {
  Declare("a: REAL[5]");
  ASSERT_EQ(Run("a[0] := 1").err, 0);
  ASSERT_EQ(Run("a[1] := 2").err, 0);
  ASSERT_EQ(Run("a[2] := 0").err, 0);
  ASSERT_EQ(Run("a[3] := 3").err, 0);  // after the first 0: not read
  markiere(cust, 2);
  markiere(cust, 3);
  EXPECT_EQ(Num("NotMarks(Cust, a)"), 0);
  EXPECT_EQ(MarksOf(cust), (std::vector<int32_t>{1}));
  EXPECT_EQ(Num("a[1]"), -1);  // struck out: it was marked
  EXPECT_EQ(Num("a[0]"), 1);
  Declare("s: STRING[3]");
  EXPECT_EQ(Num("NotMarks(Cust, s)"), 44);  // not a number array: nothing
  EXPECT_EQ(MarksOf(cust), (std::vector<int32_t>{1}));
}

TEST_F(TableBuiltinPathsTest, ColumnTextsTypesAndCounters) {
  Goto(cust, 2);
  struct Case {
    const char* expression;
    const char* text;
  } cases[] = {
      {"Label(Cust, 3)", "City"},
      {"Label(Cust, 3, 1)", "City: (Town)"},  // a link column's stored name
      {"Label(Cust, 3, 0)", "City"},
      {"GetType(Cust, 2)", "S 20"},  // a string column with its size
      {"GetType(Cust, 2, 6)", "S 20  "},
      {"FileMode(Cust)", ""},  // open tables carry no permission letters
  };
  for (const Case& c : cases) EXPECT_EQ(Str(c.expression), c.text) << c.expression;
  // IncField adds one to a number column of the record buffer.
  const int32_t city = GetInt(cust, kCity);
  ASSERT_EQ(Run("IncField(Cust, 3)").err, 0);
  ASSERT_EQ(Run("IncField(Cust, 3)").err, 0);
  EXPECT_EQ(GetInt(cust, kCity), city + 2);
  ASSERT_EQ(Run("IncField(Cust, 2)").err, 0);  // a text column stays
  EXPECT_EQ(GetString(cust), "Bob");
  ASSERT_EQ(Run("IncField(Cust, 3)", false).err, 0);
  EXPECT_EQ(GetInt(cust, kCity), city + 2);
}

TEST_F(TableBuiltinPathsTest, PrimFileMakesTheTablePrimary) {
  ASSERT_EQ(FileNo, cust);
  EXPECT_EQ(Num("PrimFile(Town)"), town);
  EXPECT_EQ(FileNo, town);
  EXPECT_EQ(Num("PrimFile(Cust)"), cust);
  EXPECT_EQ(FileNo, cust);
  EXPECT_EQ(Num("PrimFile(Town)", false), 0);
  EXPECT_EQ(FileNo, cust);
}

TEST_F(TableBuiltinPathsTest, SetRecordAssignsByColumnLabels) {
  ScopedValue<TSetRecordProc> hook(SetRecord, DoSetRecord);
  Goto(town, 3);  // Lyon, in France
  Goto(land, 1);
  ASSERT_EQ(Run("SetRecord(Town, " + std::to_string(land) + ")").err, 0);
  EXPECT_EQ(GetString(land), "Lyon");
  EXPECT_EQ(GetString(town), "Lyon");  // the source is not touched
  EXPECT_EQ(Run("SetRecord(Town, " + std::to_string(town) + ")").err, 58);
  EXPECT_EQ(Run("SetRecord(Town, 40)").err, 58);
}

TEST_F(TableBuiltinPathsTest, SetFilterBoundsTheIndexWalk) {
  const std::string name = Str("IndName(Cust, 1)");
  ASSERT_EQ(Num("Access(Cust, '" + name + "')"), 1);
  AppendRow(cust, "Bea", {});
  struct Case {
    const char* args;
    std::vector<std::string> walk;
  } cases[] = {
      {"'B', 'Bz'", {"Bea", "Bob"}},
      {"'Bob', 'Carl'", {"Bob", "Carl"}},
      {"''", {"Anna", "Bea", "Bob", "Carl"}},  // bounds cleared
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Num(std::string("SetFilter(Cust, ") + c.args + ")"), 0);
    EXPECT_EQ(Walk(), c.walk);
  }
  // In record-number order there are no bounds to set.
  ASSERT_EQ(Num("Access(Cust, 'Nummer')"), -1);
  EXPECT_EQ(Num("SetFilter(Cust, 'B', 'Bz')"), 0);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"Anna", "Bob", "Carl", "Bea"}));
}

// Through the export the engine installs: the table, which the language
// names by its file name alone, is found where it is open, not in the
// directory the process runs in.
TEST_F(TableBuiltinPathsTest, DatToDbfWritesTheTableAsADbaseFile) {
  ScopedValue<TDat2DbfProc> hook(Dat2Dbf02, DoDat2Dbf);
  const std::string dbf = dir().File("land.DBF");  // the extension the export gives
  ASSERT_EQ(Run("DatToDbf(Land, '" + dir().File("land") + "')").err, 0) << LastErrorMsg;
  ASSERT_TRUE(FileExists(dbf));
  // Back into a new table: the same names.
  const std::string back = dir().File("Back.dat");
  ASSERT_EQ(Dbf2Dat(dbf, back, nullptr, 0), 0) << LastErrorMsg;
  ASSERT_EQ(OeffneDatei(6, 0x10F, back, "", 0, false), 0) << LastErrorMsg;
  FilesOffen = 6;
  EXPECT_EQ(Names(6), (std::vector<std::string>{"Germany", "France"}));
  // Without side effects nothing is written.
  ASSERT_EQ(Run("DatToDbf(Land, '" + dir().File("other") + "')", false).err, 0);
  EXPECT_FALSE(FileExists(dir().File("other.DBF")));
}

// A conversion that fails leaves no dBase file: each write of the new file
// failing in turn, the built-in answers the failure and the directory holds
// neither the file nor its memo file.
TEST_F(TableBuiltinPathsTest, DatToDbfThatFailsLeavesNoFile) {
  ScopedValue<TDat2DbfProc> hook(Dat2Dbf02, DoDat2Dbf);
  const std::string dbf = dir().File("land.DBF");
  const std::string program = "DatToDbf(Land, '" + dir().File("land") + "')";
  std::vector<int> points;
  {
    FaultyFileIo io;
    ScopedDefaultIo device(&io);
    ASSERT_EQ(Run(program).err, 0) << LastErrorMsg;
    for (size_t w = 0; w < io.Written().size(); ++w)
      if (io.Written()[w].ends_with("land.DBF")) points.push_back(static_cast<int>(w) + 1);
  }
  ASSERT_FALSE(points.empty());
  for (const int k : points) {
    SCOPED_TRACE("write " + std::to_string(k));
    std::remove(dbf.c_str());
    FaultyFileIo io;
    io.FailWrite(k);
    {
      ScopedDefaultIo device(&io);
      EXPECT_NE(Run(program).err, 0);
    }
    EXPECT_FALSE(FileExists(dbf));
    EXPECT_FALSE(FileExists(dir().File("land.dbt")));
  }
}

TEST_F(TableBuiltinPathsTest, LocksThatWaitAndTheUserBreak) {
  // Waiting locks on a free table are taken at once.
  EXPECT_EQ(Num("Lock(Cust, 1)"), 1);
  EXPECT_EQ(Num("Unlock(Cust, 1)"), 1);
  EXPECT_EQ(Num("Lock(Cust)"), 1);
  EXPECT_EQ(Num("Unlock(Cust)"), 1);
  // Mode 2 fails on a pending user break and leaves the break set as the
  // API's switch says (VdbEnableBreak).
  struct Case {
    bool enabled;
    bool pending;
    double result;
  } cases[] = {{true, true, 0}, {true, false, 1}, {false, true, 0}, {false, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.enabled) + " " + std::to_string(c.pending));
    VdbEnableBreak(c.enabled);
    CTRLU = c.pending;
    EXPECT_EQ(Num("Lock(Cust, 1, 2)"), c.result);
    EXPECT_EQ(CTRLU, c.enabled);
    EXPECT_EQ(Num("Unlock(Cust, 1)"), 1);
  }
  CTRLU = false;
  VdbEnableBreak(true);
  EXPECT_EQ(DF[cust]->ReadLocks + DF[cust]->WriteLocks, 0);
}

// A table with a blob column: ConvBlob copies the blob file into a new one
// of another block size, every blob kept.
TEST_F(TableBuiltinPathsTest, ConvBlobCopiesTheBlobsWithANewBlockSize) {
  const std::string path = Create("Pics", {LinkCol("Id: ", kColAutoInc, 3, 5),
                                           LinkCol("Name: ", kColString, 20, 20),
                                           LinkCol("Pic: ", kColBlob, 3, 4)});
  ASSERT_EQ(OeffneDatei(6, 0x10F, path, "", 0, false), 0) << LastErrorMsg;
  FilesOffen = 6;
  const std::string data(3000, 'q');
  TVdbRelation& rel = *DF[6];
  std::memset(rel.RecordBuffer, 0, rel.RecordSize);
  ASSERT_EQ(SetBlobData(6, 3, rel.RecordBuffer, data.data(), static_cast<int32_t>(data.size())), 0);
  SetAutoNum(6);
  ASSERT_EQ(AppendRec(6, true, 0), 0);
  EXPECT_EQ(Num("ConvBlob(6, 1024)"), 0);
  const std::string copy = dir().File("NEWBLOB.BLB");
  ASSERT_TRUE(FileExists(copy));
  // The copy read in place of the table's blob file gives the same blob.
  SchliesseDatei(6);
  FilesOffen = 5;
  ASSERT_EQ(RenameFile(copy, dir().File("Pics.blb"), true), 0);
  ASSERT_EQ(OeffneDatei(6, 0x10F, path, "", 0, false), 0) << LastErrorMsg;
  FilesOffen = 6;
  Goto(6, 1);
  std::string back;
  EXPECT_EQ(GetBlobData(6, 3, back), 0);
  EXPECT_EQ(back, data);
  TBlobFileView v;
  v.File = DF[6]->BlobFile;
  int32_t next = 0, used = 0, blockSize = 0;
  ASSERT_TRUE(ReadBlobHeader(v, next, used, blockSize));
  EXPECT_EQ(blockSize, 1024);
}

}  // namespace
}  // namespace vdb::test
