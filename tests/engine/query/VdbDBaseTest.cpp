// dBase files: headers, descriptors, field values and memos read and
// written, the whole-table conversions both ways, and files exchanged with
// the field's own tools (python3-dbfread, python3-dbf, shapelib) when they
// are installed.
#include <gtest/gtest.h>

#include "engine/query/VdbDBase.h"
#include "engine/query/VdbDbfConvert.h"
#include "tests/common/DbfFile.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/engine/query/ExchangeFixture.h"
#include "tests/engine/storage/TableCheck.h"

namespace vdb::test {
namespace {

using FieldSpec = DbfFieldSpec;

class DBaseTest : public ExchangeTest {
 protected:
  void TearDown() override {
    // DbfOemConversion is a global, so it is cleared after each test to keep a test that sets it
    // from changing the next.
    DbfOemConversion = false;
    ExchangeTest::TearDown();
  }

  // A table of every type a dBase file can hold, with two records.
  std::string SampleTable() {
    // The Price width 8 * 16 + 2 becomes a dBase N field of length 8 with 2 decimals, as
    // TableToDbfLayout checks. The long int becomes N(11).
    const std::string path = Create(
        "sample", {CursorCol("Name: ", kColString, 20, 20),
                   CursorCol("Gr\xF6\xDF" "e_der_Tabelle: ", kColSmallInt, 1, 6),
                   CursorCol("Price: ", kColFloat, 7, 8 * 16 + 2),
                   CursorCol("Flag: ", kColBoolean, 0, 4), CursorCol("Day: ", kColDate, 3, 10),
                   CursorCol("Note: ", kColMemo, 3, 4), CursorCol("Big: ", kColLongInt, 3, 11)});
    const FNr t = Open(path);
    // Values are given in the engine's own text form, such as the decimal comma in 1234,5 and
    // Ja/Nein for booleans.
    AppendTexts(t, {"Anna", "-12", "1234,5", "Ja", "31.12.1999",
                    "line one\nline two", "-2000000000"});
    AppendTexts(t, {"B\xE4r", "7", "0,25", "Nein", "", "", "42"});
    // The table is flushed and closed, so callers pass only the path and the conversions open the
    // file themselves.
    FlushFile(t, true);
    SchliesseDatei(t);
    FilesOffen = 0;
    return path;
  }
};

TEST_F(DBaseTest, VersionsThatOpen) {
  // Each version byte is paired with what DbfOpenTable returns for it: 0 for the four that open,
  // kDbfUnknownVersion for 0x30 and 200 for 0x04.
  const std::vector<std::pair<uint8_t, int16_t>> cases = {
      {0x03, 0}, {0x83, 0}, {0x8B, 0}, {0xF5, 0}, {0x30, kDbfUnknownVersion}, {0x04, 200}};
  for (const auto& [version, result] : cases) {
    // Every record string starts with the one-byte deletion flag, here a blank.
    WriteAll(dir_.File("v.dbf"), MakeDbf(version, {{"A", 'C', 3}}, {" abc"}));
    TDBaseFile dbf;
    EXPECT_EQ(DbfOpenTable(dir_.File("v.dbf"), dbf), result) << int(version);
    DbfCloseTable(dbf);
  }
}

TEST_F(DBaseTest, FieldsEndAtTheTerminatorDespiteExtraHeaderBytes) {
  // The header size of 263 leaves extra bytes after the two descriptors. Fields must stop at the
  // 0x0D terminator instead of reading those bytes as more descriptors.
  WriteAll(dir_.File("x.dbf"),
           MakeDbf(0x03, {{"NAME", 'C', 4}, {"N", 'N', 3}}, {" abc 12", "*de    "}, 263));
  TDBaseFile dbf;
  ASSERT_EQ(DbfOpenTable(dir_.File("x.dbf"), dbf), 0);
  ASSERT_EQ(dbf.Fields.size(), 2u);
  EXPECT_EQ(dbf.Fields[0].Name, "NAME");
  // The leading * marks record 2 as deleted. Its value is still read, and the padding is trimmed,
  // so "de" comes back.
  ASSERT_EQ(DbfReadRecord(dbf, 2), 0);  // marked deleted, read all the same
  EXPECT_EQ(DbfGetString(dbf, 1), "de");
  // Only two records exist, so reading record 3 fails.
  EXPECT_NE(DbfReadRecord(dbf, 3), 0);
  DbfCloseTable(dbf);
}

TEST_F(DBaseTest, DamagedHeaderIsRefused) {
  // Fields longer than the record.
  std::vector<uint8_t> b = MakeDbf(0x03, {{"A", 'C', 10}}, {});
  // Writes a record size of 5 as a little-endian 16-bit value at header offset 10. The 10-byte
  // field then no longer fits in the record.
  PutLe(b, 10, 5, 2);
  WriteAll(dir_.File("d.dbf"), b);
  TDBaseFile dbf;
  EXPECT_NE(DbfOpenTable(dir_.File("d.dbf"), dbf), 0);
  EXPECT_NE(DbfOpenTable(dir_.Path(), dbf), 0);  // a directory is no dBase file
}

TEST_F(DBaseTest, FieldValuesAsText) {
  struct Case {
    FieldSpec field;
    std::string raw;
    std::string text;
  };
  // Strings are trimmed and numbers keep their decimals. t, J and Y read as True, and other
  // letters or a blank read as False. A YYYYMMDD date is shown as DD.MM.YYYY, and a blank date or
  // memo reads as empty.
  const std::vector<Case> cases = {
      {{"C", 'C', 6}, "  ab  ", "ab"},
      {{"N", 'N', 8, 2}, "   12.50", "12.50"},
      {{"F", 'F', 6, 1}, "  -1.5", "-1.5"},
      {{"L", 'L', 1}, "t", "True"},
      {{"L", 'L', 1}, "J", "True"},
      {{"L", 'L', 1}, "Y", "True"},
      {{"L", 'L', 1}, "?", "False"},
      {{"L", 'L', 1}, " ", "False"},
      {{"D", 'D', 8}, "19991231", "31.12.1999"},
      {{"D", 'D', 8}, "        ", ""},
      {{"M", 'M', 10}, "          ", ""},
  };
  for (const Case& c : cases) {
    WriteAll(dir_.File("f.dbf"), MakeDbf(0x03, {c.field}, {" " + c.raw}));
    TDBaseFile dbf;
    ASSERT_EQ(DbfOpenTable(dir_.File("f.dbf"), dbf), 0);
    ASSERT_EQ(DbfReadRecord(dbf, 1), 0);
    EXPECT_EQ(DbfGetString(dbf, 1), c.text) << c.field.type << " '" << c.raw << "'";
    DbfCloseTable(dbf);
  }
}

TEST_F(DBaseTest, FieldValuesStored) {
  struct Case {
    FieldSpec field;
    std::string value;
    std::string raw;
  };
  // Strings are cut or padded to the field length. Numbers are right-aligned and rounded to the
  // field's decimals, so -12.7 in N(5) gives -13. A value too long for the field is stored as
  // asterisks, and an empty value as blanks.
  const std::vector<Case> cases = {
      {{"C", 'C', 4}, "abcdef", "abcd"},
      {{"C", 'C', 4}, "ab", "ab  "},
      {{"N", 'N', 8, 2}, "12.5", "   12.50"},
      {{"N", 'N', 8, 2}, "12,5", "   12.50"},  // the engine's decimal comma
      {{"N", 'N', 5}, "-12.7", "  -13"},
      {{"N", 'N', 3}, "12345", "***"},  // does not fit
      {{"N", 'N', 4}, "", "    "},
      {{"L", 'L', 1}, "Ja", "T"},
      {{"L", 'L', 1}, "true", "T"},
      {{"L", 'L', 1}, "Nein", "F"},
      {{"L", 'L', 1}, "", "F"},
      {{"D", 'D', 8}, "31.12.1999", "19991231"},
      {{"D", 'D', 8}, "", "        "},
  };
  for (const Case& c : cases) {
    WriteAll(dir_.File("s.dbf"), MakeDbf(0x03, {c.field}, {" "}));
    TDBaseFile dbf;
    ASSERT_EQ(DbfOpenTable(dir_.File("s.dbf"), dbf), 0);
    EXPECT_EQ(DbfSetString(dbf, 1, c.value), 0);
    EXPECT_EQ(std::string(dbf.Record.begin() + 1, dbf.Record.end()), c.raw)
        << c.field.type << " '" << c.value << "'";
    DbfCloseTable(dbf);
  }
  WriteAll(dir_.File("s.dbf"), MakeDbf(0x03, {{"F", 'F', 4}}, {" "}));
  TDBaseFile dbf;
  ASSERT_EQ(DbfOpenTable(dir_.File("s.dbf"), dbf), 0);
  // On this 4-byte F field, DbfSetString throws EAssertionFailed instead of returning a code.
  EXPECT_THROW(DbfSetString(dbf, 1, "1"), EAssertionFailed);
}

TEST_F(DBaseTest, MemosWrittenInWholeBlocksAndReadBack) {
  TDBaseFile dbf;
  // One memo field makes RecordSize 1 + 10 = 11 and HeaderSize 32 + 32 + 1 = 65. Version 0x83 is
  // used with a memo file, which DbfCreateTable creates as m.dbt.
  dbf.Fields = {{"NOTE", 'M', 10, 0, 1}};
  dbf.Version = 0x83;
  dbf.RecordSize = 11;
  dbf.HeaderSize = 65;
  ASSERT_EQ(DbfCreateTable(dir_.File("m.dbf"), dbf), 0);
  std::string long1;
  for (int i = 0; i < 130; ++i) long1 += "word " + std::to_string(i) + (i % 10 == 9 ? "\n" : " ");
  const std::vector<std::pair<std::string, int32_t>> memos = {
      {long1, 0}, {"", 1}, {std::string(510, 'x'), 1}, {std::string(511, 'y'), 2}, {"a\nb", 1}};
  std::vector<int32_t> blocks;
  for (const auto& [text, expectBlocks] : memos) {
    const int32_t before = dbf.NextMemoBlock;
    ASSERT_EQ(DbfSetString(dbf, 1, text), 0);
    // Record -1 appends, and NextMemoBlock before the write is the first block of this memo.
    ASSERT_EQ(DbfWriteRecord(dbf, -1), 0);
    blocks.push_back(before);
    if (expectBlocks > 0) {
      EXPECT_EQ(dbf.NextMemoBlock - before, expectBlocks) << text.size();
    }
  }
  DbfCloseTable(dbf);

  const std::vector<uint8_t> dbt = ReadAll(dir_.File("m.dbt"));
  // The first four bytes of the .dbt hold the next free block. Since the file ends on a block
  // boundary, that equals its size divided by 512.
  EXPECT_EQ(Le(dbt, 0), static_cast<int32_t>(dbt.size() / 512));  // next free block
  EXPECT_EQ(dbt.size() % 512, 0u);
  // The empty memo is one block of 0x1A.
  EXPECT_EQ(std::vector<uint8_t>(dbt.begin() + blocks[1] * 512, dbt.begin() + blocks[1] * 512 + 512),
            std::vector<uint8_t>(512, 0x1A));
  // Line ends are stored as CR LF.
  EXPECT_EQ(std::string(dbt.begin() + blocks[4] * 512, dbt.begin() + blocks[4] * 512 + 6),
            "a\r\nb\x1A\x1A");

  ASSERT_EQ(DbfOpenTable(dir_.File("m.dbf"), dbf), 0);
  for (size_t i = 0; i < memos.size(); ++i) {
    ASSERT_EQ(DbfReadRecord(dbf, static_cast<int32_t>(i + 1)), 0);
    // Reading turns CR LF back into LF, so every memo returns exactly as it was set.
    EXPECT_EQ(DbfGetString(dbf, 1), memos[i].first) << i;
  }
  DbfCloseTable(dbf);
}

TEST_F(DBaseTest, MemoFilesOfOtherWritersAreRead) {
  // DBT of dBase III with LF-only line ends, found under a lower-case name.
  std::vector<uint8_t> dbt(1024, 0);
  // The text mixes LF and CR LF line ends and ends with two 0x1A bytes. Both kinds of line end
  // read back as LF, and the 0x1A bytes are dropped.
  const std::string text = "one\ntwo\r\nthree\x1A\x1A";
  std::copy(text.begin(), text.end(), dbt.begin() + 512);
  WriteAll(dir_.File("a.dbt"), dbt);
  // The record's 10-character memo field holds block number 1, the second 512-byte block of a.dbt.
  WriteAll(dir_.File("a.dbf"), MakeDbf(0x83, {{"M", 'M', 10}}, {"          1"}));
  TDBaseFile dbf;
  ASSERT_EQ(DbfOpenTable(dir_.File("a.dbf"), dbf), 0);
  ASSERT_EQ(DbfReadRecord(dbf, 1), 0);
  EXPECT_EQ(DbfGetString(dbf, 1), "one\ntwo\nthree");
  DbfCloseTable(dbf);

  // FPT with 64-byte blocks and a 32-bit big-endian length: exactly that
  // many bytes are taken.
  std::vector<uint8_t> fpt(256, 0);
  // Bytes 6 and 7 of the FPT header give the block size 64 as a big-endian number, so block 1
  // starts at byte 64.
  fpt[6] = 0;
  fpt[7] = 64;
  const std::string memo(70, 'z');  // longer than one block
  // Block 1 begins with a big-endian type of 1 and a big-endian length of 69. The text starts 8
  // bytes in, at 72.
  fpt[64 + 3] = 1;                   // text memo
  fpt[64 + 6] = 0;
  fpt[64 + 7] = static_cast<uint8_t>(memo.size() - 1);
  std::copy(memo.begin(), memo.end(), fpt.begin() + 72);
  WriteAll(dir_.File("b.fpt"), fpt);
  WriteAll(dir_.File("b.dbf"), MakeDbf(0xF5, {{"M", 'M', 10}}, {"          1"}));
  ASSERT_EQ(DbfOpenTable(dir_.File("b.dbf"), dbf), 0);
  ASSERT_EQ(DbfReadRecord(dbf, 1), 0);
  // Only the 69 bytes named by the length are taken, not the 70 written.
  EXPECT_EQ(DbfGetString(dbf, 1), std::string(69, 'z'));
  DbfCloseTable(dbf);
}

TEST_F(DBaseTest, TableToDbfLayout) {
  SampleTable();
  // The target's extension is replaced, giving out.DBF, with the memos in out.dbt.
  ASSERT_EQ(Dat2Dbf(dir_.File("sample"), dir_.File("out.xyz"), nullptr, 0), 0) << LastErrorMsg;
  const std::vector<uint8_t> b = ReadAll(dir_.File("out.DBF"));
  ASSERT_GT(b.size(), 300u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4),
            (std::vector<uint8_t>{0x83, 0x5A, 0x06, 0x1A}));
  // Bytes 4 to 7 hold the record count of 2.
  EXPECT_EQ(Le(b, 4), 2);
  // The header is 32 bytes, plus 32 for each of the 7 descriptors, plus the terminator byte. The
  // record is the deletion flag plus the seven field lengths.
  EXPECT_EQ(Le(b, 8, 2), 32 * 8 + 1);
  EXPECT_EQ(Le(b, 10, 2), 1 + 20 + 6 + 8 + 1 + 8 + 10 + 11);
  // The umlaut is spelled out, the name cut to ten characters.
  EXPECT_EQ(std::string(b.begin() + 64, b.begin() + 75), std::string("GROESSE_DE\0", 11));
  // Descriptor i starts at 32 + 32 * i. The type sits at offset 11, the length at 16 and the
  // decimals at 17, so 64 is the small-int column and 96 is Price.
  EXPECT_EQ(b[64 + 11], 'N');
  EXPECT_EQ(b[96 + 11], 'N');
  EXPECT_EQ(b[96 + 16], 8);  // float: length 8, 2 decimals
  EXPECT_EQ(b[96 + 17], 2);
  EXPECT_EQ(b[32 * 7 + 16], 11);  // long integer: N(11)
  EXPECT_EQ(b[32 * 8], 0x0D);
  EXPECT_EQ(b.back(), 0x1A);
  EXPECT_TRUE(FileExists(dir_.File("out.dbt")));
}

// Every write of the dBase files (header, memo blocks, memo header, records,
// record count) is made to fail in turn: the export reports it as a write
// error, and the table it reads from stays as it was.
TEST_F(DBaseTest, EveryFailedWriteOfTheExportIsReported) {
  const std::string src = SampleTable();
  // This first run fails nothing and only records every write with its file name. Writes to good.*
  // files are kept, by their 1-based number, as the points to fail.
  FaultyFileIo count;
  SetDefaultLowFileIo(&count);
  ASSERT_EQ(Dat2Dbf(src, dir_.File("good"), nullptr, 0), 0) << LastErrorMsg;
  SetDefaultLowFileIo(nullptr);
  std::vector<int> dbaseWrites;
  for (size_t i = 0; i < count.Written().size(); ++i)
    if (count.Written()[i].find("good.") != std::string::npos)
      dbaseWrites.push_back(static_cast<int>(i + 1));
  ASSERT_GE(dbaseWrites.size(), 4u);  // header, memo header, memos, records

  for (int n : dbaseWrites) {
    FaultyFileIo io;
    io.FailWrite(n);
    SetDefaultLowFileIo(&io);
    const int16_t result = Dat2Dbf(src, dir_.File("bad" + std::to_string(n)), nullptr, 0);
    SetDefaultLowFileIo(nullptr);
    EXPECT_TRUE(io.Failed()) << n;
    // Written() names the file of the failed write, so a failure shows which part of the export
    // was hit.
    EXPECT_NE(result, 0) << "write " << n << " of " << io.Written()[n - 1];
    // -3 is the error code expected for each failed dBase write.
    EXPECT_EQ(LastErrorCode, -3) << n;
  }
  const FNr t = Open(src);
  EXPECT_EQ(Text(t, 1, 1), "Anna");
  // The memo's line break is stored in the engine as CR, which is why the source text still shows
  // \r.
  EXPECT_EQ(Text(t, 1, 6), "line one\rline two");
  EXPECT_EQ(Text(t, 2, 7), "42");
}

// Every read of the dBase file is made to fail in turn: the import reports
// it as a read error and keeps no half-filled table.
TEST_F(DBaseTest, EveryFailedReadOfTheImportIsReported) {
  const std::vector<std::string> recs(3, " abc");
  WriteAll(dir_.File("in.dbf"), MakeDbf(0x03, {{"A", 'C', 3}}, recs));
  FaultyFileIo count;
  SetDefaultLowFileIo(&count);
  // As in the export test, a clean run records every read, and those from in.dbf become the reads
  // to fail one at a time.
  ASSERT_EQ(Dbf2Dat(dir_.File("in.dbf"), dir_.File("good"), nullptr, false), 0) << LastErrorMsg;
  SetDefaultLowFileIo(nullptr);
  std::vector<int> dbaseReads;
  for (size_t i = 0; i < count.ReadNames().size(); ++i)
    if (count.ReadNames()[i].find("in.dbf") != std::string::npos)
      dbaseReads.push_back(static_cast<int>(i + 1));
  ASSERT_GE(dbaseReads.size(), 3u);  // header, descriptors, records

  for (int n : dbaseReads) {
    FaultyFileIo io;
    io.FailRead(n);
    SetDefaultLowFileIo(&io);
    const std::string dst = dir_.File("bad" + std::to_string(n));
    const int16_t result = Dbf2Dat(dir_.File("in.dbf"), dst, nullptr, false);
    SetDefaultLowFileIo(nullptr);
    EXPECT_TRUE(io.Failed()) << n;
    EXPECT_NE(result, 0) << "read " << n;
  }
}

TEST_F(DBaseTest, DbfreadReadsWhatTableToDbfWrites) {
  if (!HavePython("dbfread, json")) GTEST_SKIP() << "python3-dbfread not installed";
  SampleTable();
  ASSERT_EQ(Dat2Dbf(dir_.File("sample.dat"), dir_.File("out"), nullptr, 0), 0);
  // dbfread opens the exported file as cp1252 and prints the field descriptors, then every record
  // as JSON, so names, types, lengths and values are checked as another reader sees them.
  const ToolRun r = Python(
      "import dbfread, json, sys\n"
      "t = dbfread.DBF(sys.argv[1], encoding='cp1252')\n"
      "print(json.dumps([[f.name, f.type, f.length, f.decimal_count] for f in t.fields]))\n"
      "for rec in t: print(json.dumps(list(rec.values()), default=str, ensure_ascii=False))\n",
      dir_.File("out.DBF"));
  ASSERT_EQ(r.Status, 0) << r.Out;
  // The engine values come out as dBase values: 1234,5 as 1234.5, Ja as true, the blank date as
  // null, and memo line breaks as CR LF.
  EXPECT_EQ(r.Out,
            "[[\"NAME\", \"C\", 20, 0], [\"GROESSE_DE\", \"N\", 6, 0], [\"PRICE\", \"N\", 8, 2], "
            "[\"FLAG\", \"L\", 1, 0], [\"DAY\", \"D\", 8, 0], [\"NOTE\", \"M\", 10, 0], "
            "[\"BIG\", \"N\", 11, 0]]\n"
            "[\"Anna\", -12, 1234.5, true, \"1999-12-31\", \"line one\\r\\nline two\", "
            "-2000000000]\n"
            "[\"B\xC3\xA4r\", 7, 0.25, false, null, \"\", 42]\n");
}

TEST_F(DBaseTest, TableWithoutDbaseTypeCreatesNothing) {
  const FNr t = Open(Create("stamp", {CursorCol("At: ", kColDateTime, 7, 23)}));
  (void)t;
  // A date-time column has no dBase type, so the export returns kDbfCannotHold and writes no .DBF.
  EXPECT_EQ(Dat2Dbf(dir_.File("stamp"), dir_.File("stamp"), nullptr, 0), kDbfCannotHold);
  EXPECT_FALSE(FileExists(dir_.File("stamp.DBF")));
}

TEST_F(DBaseTest, DbfToTableTypesAndValues) {
  std::vector<uint8_t> dbt(1024, 0x1A);
  const std::string memo = "first\r\nsecond";
  std::copy(memo.begin(), memo.end(), dbt.begin() + 512);
  // The memo text sits in block 1 of in.DBT, and the rest of the file is filled with 0x1A.
  WriteAll(dir_.File("in.DBT"), dbt);
  const std::vector<FieldSpec> fields = {
      {"C1", 'C', 1},      {"NAME", 'C', 70},    {"N7", 'N', 7},  {"N72", 'N', 7, 2},
      {"N16", 'N', 16, 4}, {"N2", 'N', 2},       {"N4", 'N', 4},  {"L", 'L', 1},
      {"D", 'D', 8},       {"M", 'M', 10}};
  auto rec = [](const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& p : parts) s += p;
    return s;
  };
  // The second record begins with *, so it is marked deleted, and all its fields are blank.
  WriteAll(dir_.File("in.DBF"),
           MakeDbf(0x83, fields,
                   {rec({" ", "x", std::string(70, 'a'), "   12.7", "  12.70", "12345678901.2345",
                         "99", "-999", "?", "19991231", "         1"}),
                    rec({"*", " ", "Zed", std::string(67, ' '), "       ", "       ",
                         "                ", "  ", "    ", " ", "        ", "          "})}));
  // The target's extension is replaced, giving made.dat.
  ASSERT_EQ(Dbf2Dat(dir_.File("in"), dir_.File("made.xyz"), nullptr, false), 0) << LastErrorMsg;
  const FNr t = Open(dir_.File("made.dat"));
  const TVdbRelation& rel = *DF[t];
  EXPECT_EQ(rel.Level, 3);
  struct ColCase {
    uint8_t type;
    uint16_t size;
    uint16_t width;
  };
  // Each dBase field is matched to a column type by length. C(1) becomes a char. N(2), N(4) and
  // N(7) become byte, small int and long int. An N field with decimals becomes a float whose width
  // holds the length times 16 plus the decimals. For N(16,4) that is 0xF4, with the length held at
  // 15. C(70) keeps size 70 with width 64.
  const std::vector<ColCase> cols = {{kColChar, 0, 1},       {kColString, 70, 64},
                                     {kColLongInt, 3, 7},    {kColFloat, 7, 7 * 16 + 2},
                                     {kColFloat, 7, 0xF4},   {kColByte, 0, 2},
                                     {kColSmallInt, 1, 4},   {kColBoolean, 0, 4},
                                     {kColDate, 3, 10},      {kColMemo, 1, 4}};
  ASSERT_EQ(rel.Columns.size(), cols.size());
  for (size_t i = 0; i < cols.size(); ++i) {
    EXPECT_EQ(rel.Columns[i].DataType, cols[i].type) << i;
    EXPECT_EQ(rel.Columns[i].Size, cols[i].size) << i;
    EXPECT_EQ(rel.Columns[i].Width, cols[i].width) << i;
  }
  // Imported column names get the ": " ending the engine's column names carry.
  EXPECT_EQ(rel.Columns[1].Name, "NAME: ");
  ASSERT_EQ(rel.RecordCount, 2);  // the deleted record is imported too
  EXPECT_EQ(Text(t, 1, 2), std::string(70, 'a'));
  // The long-int column rounds 12.7 to 13.
  EXPECT_EQ(Text(t, 1, 3), "13");
  double d = 0;
  bool isNull = false;
  ReadRec(t, 1);
  // The value is read as a double instead of as text, to check that all digits of 12345678901.2345
  // came through the float column.
  FieldToGeneric(rel.RecordBuffer + ColumnOffset(rel.Columns, 5), rel.Columns[4], 3, &d,
                 sizeof d, isNull, kKindDouble);
  EXPECT_DOUBLE_EQ(d, 12345678901.2345);
  EXPECT_EQ(Text(t, 1, 6), "99");
  EXPECT_EQ(Text(t, 1, 7), "-999");
  EXPECT_EQ(Text(t, 1, 8).substr(0, 1), "J");  // "?" is stored as true
  EXPECT_EQ(Text(t, 1, 9), "31.12.1999");
  // The memo's CR LF is stored as a single CR.
  EXPECT_EQ(Text(t, 1, 10), "first\rsecond");
  EXPECT_EQ(Text(t, 2, 2), "Zed");
  EXPECT_EQ(Text(t, 2, 9), "");  // blank date: no date
  EXPECT_NE(Text(t, 2, 8).substr(0, 1), "J");  // blank logical: false
}

TEST_F(DBaseTest, DbfToTableRefusals) {
  WriteAll(dir_.File("in.dbf"), MakeDbf(0x03, {{"A", 'C', 3}}, {" abc"}));
  WriteAll(dir_.File("old.dat"), {1, 2, 3});
  // An existing old.dat is not overwritten: the call returns -1 with error -72.
  EXPECT_EQ(Dbf2Dat(dir_.File("in.dbf"), dir_.File("old"), nullptr, false), -1);
  EXPECT_EQ(LastErrorCode, -72);
  WriteAll(dir_.File("bad.dbf"), MakeDbf(0x30, {{"A", 'C', 3}}, {" abc"}));
  // A file that does not open, through an unknown version or a missing file, returns 1. The error
  // codes are -129 and -1.
  EXPECT_EQ(Dbf2Dat(dir_.File("bad.dbf"), dir_.File("new"), nullptr, false), 1);
  EXPECT_EQ(LastErrorCode, -129);
  EXPECT_EQ(Dbf2Dat(dir_.File("none.dbf"), dir_.File("new"), nullptr, false), 1);
  EXPECT_EQ(LastErrorCode, -1);
  // A field no column can take: an unknown type, or a length of 0 (which
  // would give a column without room in the record). Refused before
  // anything is created.
  const std::vector<FieldSpec> refused[] = {
      {{"A", 'Q', 3}},
      {{"A", 'C', 3}, {"Z", 'N', 0}, {"B", 'C', 3}},
      {{"Z", 'C', 0}, {"A", 'C', 3}},
      {{"A", 'C', 3}, {"Z", 'F', 0, 2}},
  };
  for (const auto& fields : refused) {
    WriteAll(dir_.File("odd.dbf"), MakeDbf(0x03, fields, {" abc123456", " def"}));
    EXPECT_EQ(Dbf2Dat(dir_.File("odd.dbf"), dir_.File("new"), nullptr, false), 1);
    EXPECT_EQ(LastErrorCode, -1);
    EXPECT_FALSE(FileExists(dir_.File("new.dat")));
  }
}

// Progress callback that cancels once three records are done.
int16_t CancelAtThird(int32_t done, int32_t) { return done >= 3 ? 1 : 0; }

TEST_F(DBaseTest, CancelingRemovesWhatWasCreated) {
  std::vector<std::string> recs(40, " abc");
  WriteAll(dir_.File("in.dbf"), MakeDbf(0x03, {{"A", 'C', 3}}, recs));
  // A canceled import returns 114 and deletes the .dat it had begun. The export below likewise
  // leaves no .DBF.
  EXPECT_EQ(Dbf2Dat(dir_.File("in.dbf"), dir_.File("new"), CancelAtThird, false), 114);
  EXPECT_FALSE(FileExists(dir_.File("new.dat")));
  ASSERT_EQ(Dbf2Dat(dir_.File("in.dbf"), dir_.File("new"), nullptr, false), 0);
  EXPECT_EQ(Dat2Dbf(dir_.File("new"), dir_.File("back"), CancelAtThird, 0), 114);
  EXPECT_FALSE(FileExists(dir_.File("back.DBF")));
}

TEST_F(DBaseTest, RoundTripThroughDbase) {
  SampleTable();
  ASSERT_EQ(Dat2Dbf(dir_.File("sample"), dir_.File("trip"), nullptr, 0), 0);
  ASSERT_EQ(Dbf2Dat(dir_.File("trip"), dir_.File("back"), nullptr, false), 0);
  const FNr a = Open(dir_.File("sample.dat"));
  const FNr b = Open(dir_.File("back.dat"));
  // All seven columns of both records must read the same text after going to dBase and back.
  for (int32_t r = 1; r <= 2; ++r)
    for (uint16_t c = 1; c <= 7; ++c) EXPECT_EQ(Text(b, r, c), Text(a, r, c)) << r << "/" << c;
}

// A converted table's memo column keeps 2-byte block numbers, so its memo
// file has 2-byte links (header: NextBlock, UsedBlocks as two 16-bit
// words). The file is sound after the conversion and stays so while memos
// are replaced, emptied and added; every text reads back, and freed blocks
// are taken again before the file grows.
TEST_F(DBaseTest, ConvertedMemosKeepASoundMemoFileWhenChanged) {
  TDBaseFile dbf;
  // NAME takes 4 bytes and NOTE 10, so with the deletion flag RecordSize is 15. HeaderSize is 32 +
  // 2 * 32 + 1 = 97.
  dbf.Fields = {{"NAME", 'C', 4, 0, 1}, {"NOTE", 'M', 10, 0, 5}};
  dbf.Version = 0x83;
  dbf.RecordSize = 15;
  dbf.HeaderSize = 97;
  ASSERT_EQ(DbfCreateTable(dir_.File("m.dbf"), dbf), 0);
  std::vector<std::string> memos = {std::string(600, 'a'), "", "short", std::string(254, 'b'),
                                    std::string(300, 'c')};
  for (size_t i = 0; i < memos.size(); ++i) {
    ASSERT_EQ(DbfSetString(dbf, 1, "r" + std::to_string(i + 1)), 0);
    ASSERT_EQ(DbfSetString(dbf, 2, memos[i]), 0);
    ASSERT_EQ(DbfWriteRecord(dbf, -1), 0);
  }
  DbfCloseTable(dbf);
  ASSERT_EQ(Dbf2Dat(dir_.File("m"), dir_.File("made"), nullptr, false), 0) << LastErrorMsg;

  // 600 + 0 + 5 + 254 + 300 characters in 3 + 0 + 1 + 2 + 2 blocks.
  const std::vector<uint8_t> mmo = ReadAll(dir_.File("made.mmo"));
  // Block 0 is the header and the 8 used blocks follow, so the file is 9 blocks long.
  ASSERT_EQ(mmo.size(), 9u * kMemoBlockSize);
  EXPECT_EQ(mmo[0] | mmo[1] << 8, 9);  // NextBlock
  EXPECT_EQ(mmo[2] | mmo[3] << 8, 8);  // UsedBlocks
  EXPECT_EQ(mmo[4], 0);

  const FNr t = Open(dir_.File("made.dat"));
  TVdbRelation& rel = *DF[t];
  ASSERT_EQ(rel.Columns[1].Size, 1);
  EXPECT_EQ(MemoProblem(t), "");
  auto texts = [&] {
    std::vector<std::string> out;
    for (int32_t n = 1; n <= rel.RecordCount; ++n) out.push_back(Text(t, n, 2));
    return out;
  };
  EXPECT_EQ(texts(), memos);

  const struct Change {
    int32_t record;  // 0: a new record
    std::string memo;
  } changes[] = {{1, "x"}, {2, std::string(500, 'd')}, {3, ""}, {0, std::string(700, 'e')},
                 {4, std::string(253, 'f')}};
  for (const Change& change : changes) {
    SCOPED_TRACE(change.record);
    if (change.record == 0) {
      AppendTexts(t, {"r6", change.memo});
      memos.push_back(change.memo);
    } else {
      // A memo is replaced by reading the record, saving its old bytes, setting the new memo in
      // the buffer, and then replacing the record with the old bytes given for comparison.
      rel.CurrentRecord = change.record;
      ASSERT_EQ(ReadRec(t, change.record), 0);
      const std::vector<uint8_t> old(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize);
      ASSERT_EQ(SetMemoStr(t, 2, rel.RecordBuffer, change.memo), 0);
      bool keysChanged = false;
      ASSERT_EQ(ReplaceRecord(t, old.data(), keysChanged, false, true, false, 0), 0);
      memos[change.record - 1] = change.memo;
    }
    // MemoProblem must return an empty string after every change, not just at the end.
    EXPECT_EQ(MemoProblem(t), "");
    EXPECT_EQ(texts(), memos);
  }
  // A new chain is written before the old one is freed: "x" takes block 9,
  // the 700 characters blocks 4, 3 and 10, the 253 characters block 11.
  EXPECT_EQ(ReadAll(dir_.File("made.mmo")).size(), 12u * kMemoBlockSize);
}

TEST_F(DBaseTest, FilesOfPythonDbfAreImported) {
  if (!HavePython("dbf")) GTEST_SKIP() << "python3-dbf not installed";
  // The same six fields are written once as a dBase III table and once as a FoxPro one, so both
  // memo file formats are imported.
  for (const std::string type : {"db3", "fp"}) {
    const ToolRun r = Python(
        "import dbf, sys\n"
        "t = dbf.Table(sys.argv[1], 'name C(20); num N(7,2); cnt N(5,0); note M; flag L; day D',"
        " dbf_type=sys.argv[2], codepage='cp1252')\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.append(('Anna', 12.5, 123, 'line1\\r\\nline2', True, dbf.Date(1999, 12, 31)))\n"
        "t.append(('B\\xe4r', -3.25, -7, 'x' * 700, False, dbf.Date(2024, 2, 29)))\n"
        "t.close()\n",
        dir_.File("py_" + type) + " " + type);
    ASSERT_EQ(r.Status, 0) << r.Out;
    ASSERT_EQ(Dbf2Dat(dir_.File("py_" + type + ".dbf"), dir_.File("t_" + type), nullptr, false),
              0)
        << type << ": " << LastErrorMsg;
    const FNr t = Open(dir_.File("t_" + type + ".dat"));
    EXPECT_EQ(Text(t, 1, 1), "Anna") << type;
    // N(7,2) is imported as a float that keeps its two decimals, and N(5,0) as an integer.
    EXPECT_EQ(Text(t, 1, 2), "12.50") << type;
    EXPECT_EQ(Text(t, 1, 3), "123") << type;
    EXPECT_EQ(Text(t, 1, 4), "line1\rline2") << type;
    EXPECT_EQ(Text(t, 1, 5).substr(0, 1), "J") << type;
    EXPECT_EQ(Text(t, 1, 6), "31.12.1999") << type;
    EXPECT_EQ(Text(t, 2, 1), "B\xE4r") << type;
    EXPECT_EQ(Text(t, 2, 2), "-3.25") << type;
    EXPECT_EQ(Text(t, 2, 3), "-7") << type;
    EXPECT_EQ(Text(t, 2, 4), std::string(700, 'x')) << type;
    EXPECT_EQ(Text(t, 2, 6), "29.02.2024") << type;
    // Each table is closed before the next type's file of the same shape is imported.
    SchliesseDatei(t);
    FilesOffen = 0;
  }
}

TEST_F(DBaseTest, FilesOfShapelibAreImported) {
  if (!HaveProgram("/usr/bin/dbfcreate") || !HaveProgram("/usr/bin/dbfadd"))
    GTEST_SKIP() << "shapelib not installed";
  const std::string f = dir_.File("shp.dbf");
  // shapelib's tools create a table with a string and two numeric fields and add one full record.
  // The second record is all empty strings.
  ASSERT_EQ(RunTool("/usr/bin/dbfcreate " + f + " -s NAME 12 -n VAL 8 2 -n CNT 5 0").Status, 0);
  ASSERT_EQ(RunTool("/usr/bin/dbfadd " + f + " Zed 1.25 42").Status, 0);
  ASSERT_EQ(RunTool("/usr/bin/dbfadd " + f + " '' '' ''").Status, 0);
  ASSERT_EQ(Dbf2Dat(f, dir_.File("shp"), nullptr, false), 0) << LastErrorMsg;
  const FNr t = Open(dir_.File("shp.dat"));
  EXPECT_EQ(Text(t, 1, 1), "Zed");
  EXPECT_EQ(Text(t, 1, 2), "1.25");
  EXPECT_EQ(Text(t, 1, 3), "42");
  EXPECT_EQ(Text(t, 2, 1), "");
  EXPECT_EQ(Text(t, 2, 3), "0");  // the writer's null (asterisks) reads as 0
}

}  // namespace
}  // namespace vdb::test
