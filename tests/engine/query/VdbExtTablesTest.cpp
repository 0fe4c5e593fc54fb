// dBase files and native tables as external tables: naming, structure,
// reading to the last whole record, and rows moved through the interface
// between formats the way bulk import and export drive them.
#include <gtest/gtest.h>

#include "engine/query/VdbDBaseTable.h"
#include "engine/query/VdbDbfConvert.h"
#include "engine/query/VdbExtVdb.h"
#include "engine/query/VdbTextTable.h"
#include "tests/engine/query/ExchangeFixture.h"

namespace vdb::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class ExtTablesTest : public ExchangeTest {
 protected:
  // Person-like source: Name, Num, Note (memo), Id (record id).
  FNr Source() {
    const FNr t = Open(Create("src", {CursorCol("Name: ", kColString, 20, 20),
                                      CursorCol("Num: ", kColSmallInt, 1, 6),
                                      CursorCol("Note: ", kColMemo, 3, 4)}));
    AppendTexts(t, {"Anna", "1", "two\nlines"});
    AppendTexts(t, {"B\xE4r", "-2", ""});
    return t;
  }
};

TEST_F(ExtTablesTest, DbaseNames) {
  TDBaseTable a;
  a.SetTableName(dir_.File("plain"));
  EXPECT_EQ(a.TableName, dir_.File("plain.dbf"));
  a.SetTableName(dir_.File("UPPER.DBF"));
  EXPECT_EQ(a.TableName, dir_.File("UPPER.DBF"));
}

TEST_F(ExtTablesTest, DbaseExportAndImport) {
  FNr src = Source();
  FlushFile(src, true);
  SchliesseDatei(src);
  TExtVdbTable in;
  in.SetTableName(dir_.File("src"));
  in.Open();
  const Rows rows = ReadRows(in);
  in.Close();
  EXPECT_EQ(rows, (Rows{{"Anna", "1", "two\rlines"}, {"B\xE4r", "-2", ""}}));
  src = Open(dir_.File("src.dat"));

  TDBaseTable out;
  out.SetTableName(dir_.File("out"));
  out.CopyVdbStructure(src);
  out.Writing = true;
  out.Open();
  WriteRows(out, rows);
  out.Close();

  TDBaseTable back;
  back.SetTableName(dir_.File("out.dbf"));
  back.Open();
  ASSERT_EQ(back.GetColumnCount(), 3);
  EXPECT_EQ(back.GetColumnName(0), "NAME");  // without the NUL padding
  // Memo line ends come back as line ends.
  EXPECT_EQ(ReadRows(back), (Rows{{"Anna", "1", "two\nlines"}, {"B\xE4r", "-2", ""}}));
  EXPECT_EQ(back.GetPosition(), back.GetSize());
  back.Close();
}

TEST_F(ExtTablesTest, DbaseWriteFailureIsReported) {
  const FNr src = Source();
  TDBaseTable out;
  out.SetTableName(dir_.File("full"));
  out.CopyVdbStructure(src);
  out.Writing = true;
  out.Open();
  WriteRows(out, {{"Anna", "1", ""}, {"Bert", "2", ""}});
  TLowFileFaults plan;
  plan.DiskFullAfter = 0;
  SetLowFileFaults(plan);
  EXPECT_THROW(out.Close(), ETable);  // the records still pending cannot be written
  ClearLowFileFaults();

  // The whole-table conversion reports the failure as well.
  SetLowFileFaults(plan);
  EXPECT_NE(Dat2Dbf(dir_.File("src"), dir_.File("full2"), nullptr, 0), 0);
  ClearLowFileFaults();
  EXPECT_EQ(LastErrorCode, -3);
}

TEST_F(ExtTablesTest, DbaseReadsEveryWholeRecordWhateverTheHeaderCounts) {
  std::vector<uint8_t> b(65, 0);
  b[0] = 0x03;
  PutLe(b, 4, 1);  // counts one record, holds two and a half
  PutLe(b, 8, 65, 2);
  PutLe(b, 10, 4, 2);
  b[32] = 'A';
  b[43] = 'C';
  b[48] = 3;
  b[64] = 0x0D;
  for (const char* r : {" abc", " def", " g"}) b.insert(b.end(), r, r + std::strlen(r));
  WriteAll(dir_.File("n.dbf"), b);
  TDBaseTable x;
  x.SetTableName(dir_.File("n.dbf"));
  x.Open();
  EXPECT_EQ(ReadRows(x), (Rows{{"abc"}, {"def"}}));
  x.Close();
  TDBaseTable missing;
  missing.SetTableName(dir_.File("none"));
  EXPECT_THROW(missing.Open(), ETable);
}

TEST_F(ExtTablesTest, DbaseRefusesStructureWithoutDbaseType) {
  const FNr t = Open(Create("stamp", {CursorCol("At: ", kColDateTime, 7, 23)}));
  TDBaseTable x;
  x.SetTableName(dir_.File("stamp"));
  EXPECT_THROW(x.CopyVdbStructure(t), ETable);
}

TEST_F(ExtTablesTest, NativeExportCreatesTableLikeTheSource) {
  const FNr src = Source();
  IndexByName(src);
  TExtVdbTable out;
  out.SetTableName(dir_.File("copy"));  // ".dat" is added
  out.CopyVdbStructure(src);
  out.Writing = true;
  out.Open();
  EXPECT_EQ(out.TableName, dir_.File("copy.dat"));
  EXPECT_EQ(DF[out.TableNo()]->LastIndex, 0);  // no indexes
  WriteRows(out, {{"Bert", "5", "memo"}, {"Carl", "6", ""}});
  out.Close();

  TExtVdbTable in;
  in.SetTableName(dir_.File("copy.dat"));
  in.Open();
  ASSERT_EQ(in.GetColumnCount(), 3);
  EXPECT_EQ(in.GetColumnName(1), "Num");
  EXPECT_EQ(in.GetColumnType(1), kColSmallInt);
  EXPECT_EQ(in.GetColumnType(2), kColMemo);
  EXPECT_EQ(ReadRows(in), (Rows{{"Bert", "5", "memo"}, {"Carl", "6", ""}}));
  in.Close();
}

TEST_F(ExtTablesTest, NativeTargetNumbersItsOwnRecordIds) {
  TVdbRelation d;
  DescribeTable(d, {CursorCol("Id: ", kColAutoInc, 3, 10), CursorCol("Name: ", kColString, 20, 20)});
  SetPart(d.AutoIncIndication.data(), 1, 2, 21, kColString);
  NeueDatei(d, dir_.File("ids.dat"), "", 0, 0, rfmAll);
  const FNr src = Open(dir_.File("ids.dat"));
  for (const char* name : {"a", "b", "c"}) AppendTexts(src, {"", name});
  TExtVdbTable out;
  out.SetTableName(dir_.File("idcopy"));
  out.CopyVdbStructure(src);
  out.Writing = true;
  out.Open();
  WriteRows(out, {{"77", "Bert"}, {"77", "Carl"}});  // the given ids are ignored
  out.Close();
  TExtVdbTable in;
  in.SetTableName(dir_.File("idcopy"));
  in.Open();
  EXPECT_EQ(ReadRows(in), (Rows{{"1", "Bert"}, {"2", "Carl"}}));
  in.Close();
}

TEST_F(ExtTablesTest, NativeReadingOfManyCipheredRecords) {
  // More records than one read-ahead takes, in a ciphered table.
  TVdbRelation d;
  DescribeTable(d, {CursorCol("Name: ", kColString, 20, 20), CursorCol("Num: ", kColLongInt, 3, 8)});
  const int32_t key = 4711;
  NeueDatei(d, dir_.File("secret.dat"), "", key, 0, rfmAll);
  FNr t = 1;
  ASSERT_EQ(OeffneDatei(t, 0x10F, dir_.File("secret.dat"), "", key, false), 0);
  FilesOffen = 1;
  const int32_t n = 2500;
  for (int32_t i = 1; i <= n; ++i) AppendTexts(t, {"row" + std::to_string(i), std::to_string(i)});
  FlushFile(t, true);
  SchliesseDatei(t);
  FilesOffen = 0;

  TExtVdbTable in;
  in.SetTableName(dir_.File("secret"));
  in.SetCode(key);
  in.Open();
  const Rows rows = ReadRows(in);
  in.Close();
  ASSERT_EQ(rows.size(), static_cast<size_t>(n));
  for (int32_t i = 1; i <= n; ++i)
    ASSERT_EQ(rows[i - 1], (std::vector<std::string>{"row" + std::to_string(i), std::to_string(i)}));
}

// Visiting records in record order: each wanted record once, in order; a
// block is read where several uncached ones lie close, and only the wanted
// records of it are kept in the record cache.
TEST_F(ExtTablesTest, VisitingRecordsInOrderKeepsOnlyTheWantedOnes) {
  TVdbRelation d;
  // Records of some 200 bytes: a block holds about 160 of them.
  DescribeTable(d, {CursorCol("Name: ", kColString, 200, 20)});
  NeueDatei(d, dir_.File("visit.dat"), "", 0, 0, rfmAll);
  FNr t = 1;
  ASSERT_EQ(OeffneDatei(t, 0x10F, dir_.File("visit.dat"), "", 0, false), 0);
  FilesOffen = 1;
  for (int32_t i = 1; i <= 2000; ++i) AppendTexts(t, {"row" + std::to_string(i)});
  FlushFile(t, true);
  ClrCache(t);
  const std::vector<int32_t> wanted = {10, 12, 14, 16, 18, 900, 1500, 1501, 1502, 1503};
  std::vector<int32_t> visited;
  VisitRecordsInOrder(t, wanted, [&](int32_t r) {
    visited.push_back(r);
    return true;
  });
  EXPECT_EQ(visited, wanted);
  for (const int32_t r : {10, 12, 14, 16, 18, 1500, 1503}) EXPECT_TRUE(CacheHolds(t, r)) << r;
  // Neither the records between the wanted ones nor a scattered one (left
  // to the visit's own read, which this visit does not make).
  for (const int32_t r : {11, 13, 17, 19, 900, 1499, 1504}) EXPECT_FALSE(CacheHolds(t, r)) << r;
  // Stopping early.
  visited.clear();
  VisitRecordsInOrder(t, wanted, [&](int32_t r) {
    visited.push_back(r);
    return r < 14;
  });
  EXPECT_EQ(visited, (std::vector<int32_t>{10, 12, 14}));
  SchliesseDatei(t);
  FilesOffen = 0;
}

TEST_F(ExtTablesTest, TextToNativeAndBack) {
  const FNr src = Source();
  WriteText(dir_.File("in.txt"), "Name;Num;Note\nCarl;3;\"a\nb\"\n;;\n");
  TPlainTextTable text;
  text.SetTableName(dir_.File("in.txt"));
  text.Separator = ';';
  text.HasColumnNames = true;
  text.Open();
  const Rows rows = ReadRows(text);
  text.Close();

  TExtVdbTable out;
  out.SetTableName(dir_.File("fromtext"));
  out.CopyVdbStructure(src);
  out.Writing = true;
  out.Open();
  WriteRows(out, rows);
  out.Close();
  const FNr t = Open(dir_.File("fromtext.dat"));
  EXPECT_EQ(Text(t, 1, 1), "Carl");
  EXPECT_EQ(Text(t, 1, 2), "3");
  EXPECT_EQ(Text(t, 1, 3), "a\rb");  // memo lines end in CR
  EXPECT_EQ(Text(t, 2, 2), "0");      // a column without null stores 0 for nothing
}

TEST_F(ExtTablesTest, NativeTableMisuse) {
  TExtVdbTable x;
  x.SetTableName(dir_.File("none"));
  EXPECT_THROW(x.Open(), ETable);
  EXPECT_THROW(x.First(), ETable);
  x.Writing = true;
  EXPECT_THROW(x.Open(), EAssertionFailed);  // no structure prepared
  EXPECT_THROW(x.AddColumn("a", kColString, 3), EAssertionFailed);
}

}  // namespace
}  // namespace vdb::test
