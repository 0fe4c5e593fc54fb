// Export, import and batch move through the engine API: round trips through
// every format, the batch modes, conversion failures, refusals, progress
// that stops, and the checks on the files an import or export opens.
#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/DeklaratSettings.h"
#include "tests/common/DbfFile.h"
#include "tests/common/ExternalTools.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

using test::FromSpecs;
using test::Spec;

// Every column type the exchange formats hold, and a record id.
std::vector<TFieldSpec> AllTypes() {
  TFieldSpec money = Spec("Price", kColFloat, 2);
  return {Spec("Id", kColAutoInc, 1, 0, "Name"), Spec("Name", kColString, 20),
          Spec("Small", kColSmallInt, 0),         Spec("Large", kColLongInt, 0),
          money,                                  Spec("Day", kColDate, 0),
          Spec("Flag", kColBoolean, 0),           Spec("Note", kColMemo, 0)};
}

class BatchMoveTest : public test::CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    TVdbNetParams net;
    VdbGetDefaultNetParams(net);
    const std::string priv = dir_.Path() + "/priv";
    std::strcpy(net.PrivateDir, priv.c_str());
    VdbSetNetParams(net);
  }
  void TearDown() override {
    VdbRltnCloseAll();
    CursorTest::TearDown();
  }
  // Creates and opens a table; its handle.
  int8_t Table(const std::string& name, std::vector<TFieldSpec> specs) {
    const std::string path = dir_.File(name);
    EXPECT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, static_cast<uint16_t>(specs.size()),
                            FromSpecs, &specs, 0),
              0)
        << LastErrorMsg;
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    EXPECT_GT(r, 0) << LastErrorMsg;
    return static_cast<int8_t>(r);
  }
  int8_t Filled(const std::string& name) {
    const int8_t r = Table(name, AllTypes());
    const std::vector<std::vector<std::string>> rows = {
        {"", "Anna", "12", "100000", "3.25", "01.02.2003", "True", "line one\rline two"},
        {"", "Bert \"B\", jr.", "-7", "-5", "0", "31.12.1999", "False", ""},
        {"", "Carl", "", "", "", "", "", "x"},
    };
    for (const auto& row : rows) EXPECT_EQ(test::AddRow(static_cast<FNr>(r), row), 0);
    return r;
  }
  // Every column but the record id, per record.
  static std::string Values(int8_t r) {
    std::string text = test::TableText(static_cast<FNr>(r)), out;
    for (size_t pos = 0; pos < text.size();) {
      const size_t end = text.find(';', pos);
      const std::string rec = text.substr(pos, end - pos);
      out += rec.substr(rec.find('|') + 1) + ";";
      pos = end + 1;
    }
    return out;
  }
  static int16_t LastCode(std::string* msg = nullptr) {
    char buf[256];
    const int16_t code = VdbGetLastError(buf, 255);
    if (msg != nullptr) *msg = buf;
    return code;
  }
  // The map 1, 2, ... n (the record id gets nothing).
  static std::vector<int16_t> Identity(size_t n) {
    std::vector<int16_t> map(n);
    for (size_t i = 0; i < n; ++i) map[i] = static_cast<int16_t>(i + 1);
    map[0] = 0;
    return map;
  }
};

TEST_F(BatchMoveTest, RoundTripsKeepEveryValueTheFormatHolds) {
  const int8_t r = Filled("src.dat");
  const int8_t h = VdbTableCreate(r);
  const std::string expected = Values(r);
  const std::vector<int16_t> map = Identity(8);

  // Separated text with column names.
  const std::string csv = dir_.File("out.csv");
  ASSERT_EQ(VdbTableExportToSdf(h, csv.c_str(), '"', ',', true, 0, "", nullptr), 3) << LastErrorMsg;
  {
    const int8_t d = VdbTableCreate(Table("fromcsv.dat", AllTypes()));
    int32_t bad = -1;
    EXPECT_EQ(VdbTableImportFromSdf(d, csv.c_str(), 0, '"', ',', true, 0, map.data(), "", false,
                                    nullptr, bad),
              3)
        << LastErrorMsg;
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(Values(static_cast<int8_t>(Browsers[d]->TableNo)), expected);
  }
  // dBase.
  const std::string dbf = dir_.File("out.dbf");
  ASSERT_EQ(VdbTableExportToDBase(h, dbf.c_str(), 0, "", nullptr), 3) << LastErrorMsg;
  {
    const int8_t d = VdbTableCreate(Table("fromdbf.dat", AllTypes()));
    int32_t bad = -1;
    EXPECT_EQ(VdbTableImportFromDBase(d, dbf.c_str(), 0, 0, map.data(), "", true, nullptr, bad), 3)
        << LastErrorMsg;
    EXPECT_EQ(Values(static_cast<int8_t>(Browsers[d]->TableNo)), expected);
  }
  // A native table: the Boolean keeps its value.
  const std::string native = dir_.File("out.dat");
  ASSERT_EQ(VdbTableExportToVdb(h, native.c_str(), "", nullptr), 3) << LastErrorMsg;
  {
    const int16_t o = VdbRltnOpen(native.c_str(), "", 0, 0x0F);
    ASSERT_GT(o, 0) << LastErrorMsg;
    EXPECT_EQ(Values(static_cast<int8_t>(o)), expected);
    const int8_t d = VdbTableCreate(Table("fromvdb.dat", AllTypes()));
    int32_t bad = -1;
    VdbRltnClose(static_cast<int8_t>(o));
    EXPECT_EQ(VdbTableImportFromVdb(d, native.c_str(), "", 0, 0, map.data(), "", false, nullptr,
                                    bad),
              3)
        << LastErrorMsg;
    EXPECT_EQ(Values(static_cast<int8_t>(Browsers[d]->TableNo)), expected);
  }
  // An XML data packet.
  const std::string xml = dir_.File("out.xml");
  ASSERT_EQ(VdbTableExportToMyBase(h, xml.c_str(), "", nullptr), 3) << LastErrorMsg;
  EXPECT_TRUE(test::FileExists(xml));
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout " + xml + " 2>/dev/null").c_str()), 0);
  }
  // Python's csv module reads the separated text.
  if (std::system("/usr/bin/python3 -c 'import csv' >/dev/null 2>&1") == 0) {
    const std::string cmd = "/usr/bin/python3 -c \"import csv,sys; r=list(csv.reader(open('" + csv +
                            "', encoding='cp1252', newline=''))); sys.exit(0 if len(r)==4 and "
                            "r[2][1]=='Bert \\\"B\\\", jr.' else 1)\"";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
}

// The memo of the cursor's current record through the public block reads.
std::string MemoOf(int8_t h, const char* column) {
  std::string text;
  if (VdbTableInitGetMemo(h, column) < 0) return "<no memo>";
  char buf[100];
  for (int16_t n = 0; (n = VdbTableGetMemoBlock(buf, sizeof buf)) > 0;) {
    text.append(buf, static_cast<size_t>(n));
    if (n < static_cast<int16_t>(sizeof buf)) break;
  }
  VdbTableDoneGetMemo();
  return text;
}

TEST_F(BatchMoveTest, MemoLinesSurviveExportAndImport) {
  const std::vector<TFieldSpec> specs = {Spec("Name", kColString, 10), Spec("Remark", kColMemo, 0)};
  const int8_t r = Table("lines.dat", specs);
  const std::vector<std::string> memos = {"first line\nsecond line", "a\n\nb\nc", "one"};
  for (const std::string& m : memos) ASSERT_EQ(test::AddRow(static_cast<FNr>(r), {"n", m}), 0);
  const int8_t h = VdbTableCreate(r);
  const std::vector<int16_t> map = {1, 2};
  // Each record's memo as the block reads give it.
  auto memosOf = [](int8_t cursor) {
    std::vector<std::string> out;
    for (int32_t res = VdbTableFirst(cursor); res >= 0; res = VdbTableMoveBy(cursor, 1))
      out.push_back(MemoOf(cursor, "Remark"));
    return out;
  };
  ASSERT_EQ(memosOf(h), memos);

  const std::string csv = dir_.File("lines.csv");
  ASSERT_EQ(VdbTableExportToSdf(h, csv.c_str(), '"', ',', false, 0, "", nullptr), 3) << LastErrorMsg;
  const std::string native = dir_.File("lines-out.dat");
  ASSERT_EQ(VdbTableExportToVdb(h, native.c_str(), "", nullptr), 3) << LastErrorMsg;
  {
    const int8_t o = static_cast<int8_t>(VdbRltnOpen(native.c_str(), "", 0, 0x0F));
    ASSERT_GT(o, 0) << LastErrorMsg;
    const int8_t oh = VdbTableCreate(o);
    EXPECT_EQ(memosOf(oh), memos) << "native export";
    VdbTableDelete(oh);
    VdbRltnClose(o);
  }
  int32_t bad = -1;
  const int8_t fromCsv = VdbTableCreate(Table("fromcsv.dat", specs));
  EXPECT_EQ(VdbTableImportFromSdf(fromCsv, csv.c_str(), 0, '"', ',', false, 0, map.data(), "",
                                  false, nullptr, bad),
            3)
      << LastErrorMsg;
  EXPECT_EQ(memosOf(fromCsv), memos) << "separated text";
  const int8_t fromVdb = VdbTableCreate(Table("fromvdb.dat", specs));
  EXPECT_EQ(VdbTableImportFromVdb(fromVdb, native.c_str(), "", 0, 0, map.data(), "", false, nullptr,
                                  bad),
            3)
      << LastErrorMsg;
  EXPECT_EQ(memosOf(fromVdb), memos) << "native table";

  // A text written elsewhere: CR LF, a lone CR and a lone LF each end a line.
  const std::string foreign = dir_.File("foreign.csv");
  {
    std::FILE* f = std::fopen(foreign.c_str(), "wb");
    std::fputs("x,\"a\r\nb\rc\nd\"\n", f);
    std::fclose(f);
  }
  const int8_t fromForeign = VdbTableCreate(Table("foreign.dat", specs));
  EXPECT_EQ(VdbTableImportFromSdf(fromForeign, foreign.c_str(), 0, '"', ',', false, 0, map.data(),
                                  "", false, nullptr, bad),
            1)
      << LastErrorMsg;
  EXPECT_EQ(memosOf(fromForeign), std::vector<std::string>{"a\nb\nc\nd"});

  // Python's csv module reads the exported memo with its line break.
  if (std::system("/usr/bin/python3 -c 'import csv' >/dev/null 2>&1") == 0) {
    const std::string cmd = "/usr/bin/python3 -c \"import csv,sys; r=list(csv.reader(open('" + csv +
                            "', encoding='cp1252', newline=''))); sys.exit(0 if len(r)==3 and "
                            "r[0][1].splitlines()==['first line','second line'] else 1)\"";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  // An XML data packet holds each line break as the text and dBase files
  // do, CR LF, in references that an attribute keeps; xmllint reads them
  // back.
  const std::string xml = dir_.File("lines.xml");
  ASSERT_EQ(VdbTableExportToMyBase(h, xml.c_str(), "", nullptr), 3) << LastErrorMsg;
  const std::vector<uint8_t> bytes = test::ReadAll(xml);
  const std::string packet(bytes.begin(), bytes.end());
  EXPECT_NE(packet.find("Remark=\"first line&#13;&#10;second line\""), std::string::npos)
      << packet;
  EXPECT_NE(packet.find("Remark=\"a&#13;&#10;&#13;&#10;b&#13;&#10;c\""), std::string::npos);
  if (!test::HaveProgram("/usr/bin/xmllint")) GTEST_SKIP() << "xmllint not installed";
  const std::vector<std::string> lines = {"first line\r\nsecond line", "a\r\n\r\nb\r\nc", "one"};
  for (size_t i = 0; i < lines.size(); ++i) {
    const test::ToolRun read = test::RunTool("/usr/bin/xmllint --xpath 'string(//ROW[" +
                                             std::to_string(i + 1) + "]/@Remark)' " + xml);
    EXPECT_EQ(read.Status, 0) << read.Out;
    EXPECT_EQ(read.Out, lines[i] + "\n");  // xmllint ends its output with a line
  }
}

TEST_F(BatchMoveTest, WideNumbersKeepEveryDigit) {
  const std::vector<TFieldSpec> specs = {Spec("Wide", kColFloat, 4), Spec("Money", kColFloat, 2)};
  const std::vector<int16_t> map = {1, 2};
  const std::string expected = "12345678901.2345|1234567890123.25;-9876543210.1234|99999999999.99;";
  int32_t bad = -1;
  // dBase N(18,4) and N(19,2), right-aligned as dBase writes them.
  const std::string dbf = dir_.File("wide.dbf");
  test::WriteAll(dbf, test::MakeDbf(0x03, {{"WIDE", 'N', 18, 4}, {"MONEY", 'N', 19, 2}},
                                    {"   12345678901.2345   1234567890123.25",
                                     "   -9876543210.1234     99999999999.99"}));
  const int8_t d = Table("fromdbf.dat", specs);
  EXPECT_EQ(VdbTableImportFromDBase(VdbTableCreate(d), dbf.c_str(), 0, 0, map.data(), "", false,
                                    nullptr, bad),
            2)
      << LastErrorMsg;
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(test::TableText(static_cast<FNr>(d)), expected);
  // Separated text.
  const std::string txt = dir_.File("wide.txt");
  {
    std::FILE* f = std::fopen(txt.c_str(), "w");
    std::fputs("12345678901.2345;1234567890123.25\n-9876543210.1234;99999999999.99\n", f);
    std::fclose(f);
  }
  const int8_t s = Table("fromtxt.dat", specs);
  EXPECT_EQ(VdbTableImportFromSdf(VdbTableCreate(s), txt.c_str(), 0, '"', ';', false, 0, map.data(),
                                  "", false, nullptr, bad),
            2)
      << LastErrorMsg;
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(test::TableText(static_cast<FNr>(s)), expected);
}

TEST_F(BatchMoveTest, ExportConditionProgressAndRefusals) {
  const int8_t r = Filled("cond.dat");
  const int8_t h = VdbTableCreate(r);
  const std::string out = dir_.File("cond.txt");
  EXPECT_EQ(VdbTableExportToSdf(h, out.c_str(), '"', ';', false, 0, "Small > 0", nullptr), 1);
  // A condition that does not compile writes no file.
  const std::string none = dir_.File("none.txt");
  EXPECT_EQ(VdbTableExportToSdf(h, none.c_str(), '"', ';', false, 0, "(Small", nullptr),
            VDB_EXPORT_FAILED);
  EXPECT_FALSE(test::FileExists(none));
  // A progress routine that stops: the count so far, "Operation canceled".
  auto stopAtOnce = [](int32_t done, int32_t) -> int16_t { return done > 0 ? 1 : 0; };
  EXPECT_EQ(VdbTableExportToSdf(h, out.c_str(), '"', ';', false, 0, "", stopAtOnce), 1);
  std::string msg;
  EXPECT_EQ(LastCode(&msg), -114);
  EXPECT_EQ(msg, "Operation canceled");
  // Not onto the table's own file, not onto a directory, not for a bad
  // handle.
  EXPECT_EQ(VdbTableExportToSdf(h, dir_.File("cond.dat").c_str(), '"', ';', false, 0, "", nullptr),
            VDB_EXPORT_FAILED);
  EXPECT_GT(VdbRltnRecordCount(r), 0);
  const std::string sub = dir_.File("sub.txt");
  ASSERT_EQ(MakeDirectory(sub), 0);
  EXPECT_EQ(VdbTableExportToSdf(h, sub.c_str(), '"', ';', false, 0, "", nullptr),
            VDB_EXPORT_FAILED);
  EXPECT_EQ(VdbTableExportToSdf(0, out.c_str(), '"', ';', false, 0, "", nullptr),
            VDB_INVALID_TABLE_HANDLE);
}

// An export goes through its cursor's order and marks (what the cursor's
// own walk gives), whichever cursor of the table was used last; the cursor
// stays on its record.
TEST_F(BatchMoveTest, AnExportFollowsItsOwnCursorWhateverCursorWasUsedLast) {
  const int8_t r = Table("order.dat", {Spec("Name", kColString, 10)});
  for (const char* name : {"Carl", "Anna", "Dora", "Bert"})
    ASSERT_EQ(test::AddRow(static_cast<FNr>(r), {name}), 0);
  ASSERT_EQ(VdbRltnCreateIndex(r, "BYNAME", "Name", false, nullptr), 0) << LastErrorMsg;
  const struct {
    const char* Access;
    const char* Marks;  // marked first ("": none)
  } cases[] = {{"BYNAME.ind", ""}, {"Nummer", ""}, {"Markierung", "Name > 'B'"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Access);
    const int8_t h = VdbTableCreate(r);
    if (*c.Marks != 0) {
      ASSERT_GT(VdbTableMark(h, c.Marks, 1, nullptr), 0);
    }
    ASSERT_EQ(VdbTableSetAccess(h, c.Access, *c.Marks != 0), 0) << LastErrorMsg;
    std::string walked;
    int32_t rows = 0;
    for (int32_t m = VdbTableFirst(h); m >= 0; m = VdbTableMoveBy(h, 1), ++rows) {
      char name[16] = "";
      ASSERT_EQ(VdbTableGetStr(h, "Name", name, 15), 0);
      walked += std::string(name) + "\n";
    }
    ASSERT_GE(VdbTableFirst(h), 0);
    ASSERT_GE(VdbTableMoveBy(h, 1), 0);
    const int32_t at = VdbTableGetRecNo(h);
    // Another cursor of the table, in record order, walked last.
    const int8_t other = VdbTableCreate(r);
    for (int32_t m = VdbTableFirst(other); m >= 0; m = VdbTableMoveBy(other, 1)) {
    }
    const std::string out = dir_.File("order.txt");
    ASSERT_EQ(VdbTableExportToSdf(h, out.c_str(), '"', ';', false, 0, "", nullptr), rows)
        << LastErrorMsg;
    std::ifstream in(out, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::erase(text, '"');
    std::erase(text, '\r');
    EXPECT_EQ(text, walked);
    EXPECT_EQ(VdbTableGetRecNo(h), at);
    VdbTableDelete(other);
    VdbTableDelete(h);
  }
}

TEST_F(BatchMoveTest, ImportModes) {
  const std::vector<TFieldSpec> specs = {Spec("Id", kColAutoInc, 1, 0, "Name"),
                                         Spec("Name", kColString, 10), Spec("Num", kColSmallInt, 0)};
  const int8_t r = Table("modes.dat", specs);
  for (const char* n : {"a", "b"}) ASSERT_EQ(test::AddRow(static_cast<FNr>(r), {"", n, "1"}), 0);
  ASSERT_EQ(VdbRltnCreateIndex(r, "ByName", "Name", true, nullptr), 0) << LastErrorMsg;
  const std::string src = dir_.File("rows.txt");
  {
    std::FILE* f = std::fopen(src.c_str(), "w");
    std::fputs("b,7\nc,8\n", f);
    std::fclose(f);
  }
  const std::vector<int16_t> map = {0, 1, 2};
  const int8_t h = VdbTableCreate(r);
  int32_t bad = 0;
  auto import = [&](uint8_t mode) {
    return VdbTableImportFromSdf(h, src.c_str(), mode, '"', ',', false, 0, map.data(), "", true,
                                 nullptr, bad);
  };
  // Update without index order changes nothing.
  EXPECT_EQ(import(1), 0);
  EXPECT_EQ(test::TableText(static_cast<FNr>(r)), "1|a|1;2|b|1;");
  // In index order: b is overwritten (keeping its id), c appended.
  ASSERT_EQ(Browsers[h]->SetAccess("ByName.ind", false), 0);
  EXPECT_EQ(import(2), 2) << LastErrorMsg;
  EXPECT_EQ(test::TableText(static_cast<FNr>(r)), "1|a|1;2|b|7;3|c|8;");
  // Delete takes b and c.
  EXPECT_EQ(import(4), 2) << LastErrorMsg;
  EXPECT_EQ(test::TableText(static_cast<FNr>(r)), "1|a|1;");
  // Copy empties the table first.
  EXPECT_EQ(import(3), 2) << LastErrorMsg;
  EXPECT_EQ(test::TableText(static_cast<FNr>(r)).substr(1), "|b|7;2|c|8;");
}

// The modes that find records by key refuse an index whose key the rows
// leave empty, before anything is read: a record id (no import fills it)
// or a column without a source. Over such an index every row would miss:
// update and delete would change nothing and append or update would append
// every row once more.
TEST_F(BatchMoveTest, ModesThatMatchByKeyRefuseAKeyTheRowsLeaveEmpty) {
  const std::vector<TFieldSpec> specs = {Spec("Id", kColAutoInc, 1, 0, "Name"),
                                         Spec("Name", kColString, 10), Spec("Num", kColSmallInt, 0)};
  const int8_t r = Table("keys.dat", specs);
  for (const char* n : {"a", "b"}) ASSERT_EQ(test::AddRow(static_cast<FNr>(r), {"", n, "1"}), 0);
  ASSERT_EQ(VdbRltnCreateIndex(r, "ByName", "Name", false, nullptr), 0) << LastErrorMsg;
  ASSERT_EQ(VdbRltnCreateIndex(r, "ByNum", "Num", false, nullptr), 0) << LastErrorMsg;
  const std::string src = dir_.File("keys.txt");
  {
    std::FILE* f = std::fopen(src.c_str(), "w");
    std::fputs("1,b,7\n2,c,8\n", f);
    std::fclose(f);
  }
  const int8_t h = VdbTableCreate(r);
  struct Case {
    const char* index;
    std::vector<int16_t> map;  // Id, Name, Num
    const char* why;           // the end of the last error; empty: the import runs
  } cases[] = {
      // The file's first column would do for the record id: it is not taken.
      {"keys.inr", {1, 2, 3}, "index keys.inr cannot find the records to match: its key column "
                              "\"Id\" holds record ids, which an import never fills"},
      {"ByNum.ind", {0, 2, 0}, "index ByNum.ind cannot find the records to match: its key column "
                               "\"Num\" has no source column"},
      {"ByName.ind", {0, 2, 3}, ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Browsers[h]->SetAccess(c.index, false), 0) << c.index;
    for (uint8_t mode : {1, 2, 4}) {
      SCOPED_TRACE(std::string(c.index) + " mode " + std::to_string(mode));
      const std::string before = test::TableText(static_cast<FNr>(r));
      int32_t bad = 0;
      const int32_t result = VdbTableImportFromSdf(h, src.c_str(), mode, '"', ',', false, 0,
                                                   c.map.data(), "", false, nullptr, bad);
      std::string msg;
      const int16_t code = LastCode(&msg);
      if (*c.why == '\0') {
        EXPECT_GE(result, 0) << msg;
        continue;
      }
      EXPECT_EQ(result, VDB_IMPORT_FAILED);
      EXPECT_EQ(code, -34);
      EXPECT_EQ(msg, std::string("Illegal operation: ") + c.why);
      EXPECT_EQ(test::TableText(static_cast<FNr>(r)), before);
    }
  }
  // The import that ran: b updated (append or update), c appended, then
  // both deleted.
  EXPECT_EQ(test::TableText(static_cast<FNr>(r)), "1|a|1;");
}

// A memo that cannot be written fails its row like any other write: the
// record is not kept without its memo, the run ends there, and the report
// names the error and the row. The records before the failing row stay
// (no transaction). A row's short memo takes two writes of the memo file.
TEST_F(BatchMoveTest, AFailedMemoWriteEndsTheRunAtItsRowAndTheReportSaysSo) {
  const std::vector<TFieldSpec> specs = {Spec("Name", kColString, 10), Spec("Note", kColMemo, 0)};
  const std::string src = dir_.File("notes.txt");
  {
    std::FILE* f = std::fopen(src.c_str(), "w");
    std::fputs("a,first\nb,second\nc,third\n", f);
    std::fclose(f);
  }
  const std::vector<int16_t> map = {1, 2};
  struct Case {
    int write;        // which write of the memo file fails
    int64_t row;      // the row whose memo it is
    int32_t result;   // the import's result
    const char* kept;
  } cases[] = {
      {1, 1, VDB_IMPORT_FAILED, ""},
      {3, 2, 1, "a|first;"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write);
    const int8_t r = Table("notes" + std::to_string(++n) + ".dat", specs);
    const int8_t h = VdbTableCreate(r);
    test::FaultyFileIo io;
    io.FailWrite(c.write);
    io.Attach(DF[r]->MemoFile);
    int32_t bad = 0;
    TVdbImportReport report;
    // The progress routine is host code that may leave errno changed: the
    // system's reason stays the failed write's.
    const TVdbProgress clobbering = [](int32_t, int32_t) -> int16_t {
      errno = 0;
      return 0;
    };
    const int32_t result = VdbTableImportFromSdf(h, src.c_str(), 0, '"', ',', false, 0, map.data(),
                                                 "", false, clobbering, bad, &report);
    io.Attach(DF[r]->MemoFile, false);
    EXPECT_TRUE(io.Failed());
    EXPECT_EQ(result, c.result);
    std::string msg;
    EXPECT_EQ(LastCode(&msg), -33);
    EXPECT_EQ(msg, "Error while writing to memo file");
    EXPECT_EQ(report.StopError, 33);
    EXPECT_EQ(report.StopRow, c.row);
    EXPECT_EQ(report.StopSystemError, EIO);
    EXPECT_EQ(test::TableText(static_cast<FNr>(r)), c.kept);
    // A run that reads its source to the end reports no error.
    EXPECT_EQ(VdbTableImportFromSdf(h, src.c_str(), 0, '"', ',', false, 0, map.data(), "", false,
                                    nullptr, bad, &report),
              3);
    EXPECT_EQ(report.StopError, 0);
    EXPECT_EQ(report.StopRow, 0);
  }
}

// A run rolled back as a whole (its commit failed) gives the record ids it
// drew back: the next record takes the id the run's first record had, in
// a table this process alone writes (the counter in memory) as in a shared
// one (the counter in the header).
TEST_F(BatchMoveTest, ARunRolledBackGivesItsRecordIdsBack) {
  const std::vector<TFieldSpec> specs = {Spec("Id", kColAutoInc, 1, 0, "Name"),
                                         Spec("Name", kColString, 10)};
  const std::string src = dir_.File("ids.txt");
  {
    std::FILE* f = std::fopen(src.c_str(), "w");
    std::fputs("x\ny\nz\n", f);
    std::fclose(f);
  }
  const std::vector<int16_t> map = {0, 1};
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "alone");
    VdbRltnCloseAll();
    TVdbNetParams net;
    VdbGetDefaultNetParams(net);
    if (!shared) net.SharedDirs[0] = '\0';
    VdbSetNetParams(net);
    const std::string path = dir_.File(shared ? "shared.dat" : "alone.dat");
    std::vector<TFieldSpec> copy = specs;
    ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 2, FromSpecs, &copy, 0), 0);
    const int8_t r = static_cast<int8_t>(VdbRltnOpen(path.c_str(), "", 0, 0x10F));
    ASSERT_GT(r, 0) << LastErrorMsg;
    ASSERT_EQ(DF[r]->Shared, shared);
    for (const char* name : {"a", "b"}) ASSERT_EQ(test::AddRow(static_cast<FNr>(r), {"", name}), 0);
    const int8_t h = VdbTableCreate(r);
    // The record-id index is written at the commit only: its first write
    // fails the commit, which rolls the run back.
    test::FaultyFileIo io;
    io.FailWrite(1);
    ASSERT_TRUE(CheckIndexOpen(static_cast<FNr>(r), 0, false));
    io.Attach(&DF[r]->Indexes[0]->Tree->File);
    int32_t bad = 0;
    EXPECT_EQ(VdbTableImportFromSdf(h, src.c_str(), 0, '"', ',', false, 0, map.data(), "", false,
                                    nullptr, bad),
              VDB_IMPORT_FAILED);
    io.Attach(&DF[r]->Indexes[0]->Tree->File, false);
    EXPECT_TRUE(io.Failed());
    EXPECT_EQ(test::TableText(static_cast<FNr>(r)), "1|a;2|b;");
    ASSERT_EQ(test::AddRow(static_cast<FNr>(r), {"", "c"}), 0);
    EXPECT_EQ(test::TableText(static_cast<FNr>(r)), "1|a;2|b;3|c;");
  }
}

TEST_F(BatchMoveTest, BadValuesAndSourcesThatCannotBeRead) {
  const int8_t r = Table("bad.dat", {Spec("Name", kColString, 10), Spec("Num", kColSmallInt, 0),
                                     Spec("More", kColString, 10)});
  const std::string src = dir_.File("bad.txt");
  {
    std::FILE* f = std::fopen(src.c_str(), "w");
    std::fputs("x,notanumber,y\nz,5,w\n", f);
    std::fclose(f);
  }
  const std::vector<int16_t> map = {1, 2, 3};
  const int8_t h = VdbTableCreate(r);
  int32_t bad = 0;
  EXPECT_EQ(VdbTableImportFromSdf(h, src.c_str(), 0, '"', ',', false, 0, map.data(), "", false,
                                  nullptr, bad),
            2);
  EXPECT_EQ(bad, 1);
  EXPECT_EQ(test::TableText(static_cast<FNr>(r)), "x|0|;z|5|w;");  // the rest stays empty

  // A missing source, a directory, a condition that does not compile.
  EXPECT_EQ(VdbTableImportFromSdf(h, dir_.File("missing.txt").c_str(), 0, '"', ',', false, 0,
                                  map.data(), "", false, nullptr, bad),
            VDB_IMPORT_FAILED);
  EXPECT_EQ(VdbTableImportFromDBase(h, dir_.Path().c_str(), 0, 0, map.data(), "", false, nullptr,
                                    bad),
            VDB_IMPORT_FAILED);
  EXPECT_EQ(VdbTableImportFromSdf(h, src.c_str(), 0, '"', ',', false, 0, map.data(), "(Num",
                                  false, nullptr, bad),
            VDB_IMPORT_FAILED);
  // A read-only table.
  VdbRltnCloseAll();
  const int8_t ro = static_cast<int8_t>(VdbRltnOpen(dir_.File("bad.dat").c_str(), "", 0, 0));
  const int8_t rh = VdbTableCreate(ro);
  EXPECT_EQ(VdbTableImportFromSdf(rh, src.c_str(), 0, '"', ',', false, 0, map.data(), "", false,
                                  nullptr, bad),
            VDB_RELATION_READ_ONLY);
  EXPECT_EQ(LastCode(), -34);
}

// A value an import cannot give a nullable column (a date, time or time
// stamp that is none, a name outside an enumeration's list) is told as left
// empty, and it is stored empty as a blank value is: null, so that every
// form of "empty" finds it (the typed read, a condition, SQL's IS NULL),
// from a separated text and from a dBase file alike.
TEST_F(BatchMoveTest, AValueLeftEmptyIsNullInANullableColumn) {
  std::vector<TFieldSpec> specs = {Spec("Name", kColString, 10), Spec("Returned", kColDate, 0),
                                   Spec("At", kColTime, 0), Spec("Stamp", kColDateTime, 0),
                                   Spec("Kind", kColEnum, 0, 0, "book,disc")};
  for (size_t i = 1; i < specs.size(); ++i) specs[i].ColumnFlags = kFlagByType;
  const std::vector<int16_t> map = {1, 2, 3, 4, 5};
  // The names of the records of cursor h whose column `column` is null in
  // the typed read, and of those an SQL condition selects.
  // Each record's Name (its first field), when `take` says so, as "name
  // name ".
  auto names = [](int8_t h, auto take) {
    std::string read;
    for (int32_t r = VdbTableFirst(h); r >= 0; r = VdbTableMoveBy(h, 1)) {
      char name[16] = {};
      int32_t present = 0;
      EXPECT_EQ(VdbTableGetRecordField(h, nullptr, 1, kKindText, name, 15, present), 0);
      if (take()) read += std::string(name) + " ";
    }
    return read;
  };
  auto nullNames = [&](int8_t h, int16_t column) {
    return names(h, [&] {
      uint8_t value[16] = {};
      int32_t present = -1;
      EXPECT_EQ(VdbTableGetRecordField(h, nullptr, column, kKindNative, value, sizeof value,
                                       present),
                0);
      return present == 0;
    });
  };
  auto conditionCount = [](int8_t h, const std::string& condition) {
    const int32_t found = VdbTableMark(h, condition.c_str(), 1, nullptr);
    VdbTableUnmark(h);
    return found;
  };
  auto sqlNames = [&](const std::string& table, const std::string& where) {
    const int8_t stmt = static_cast<int8_t>(VdbStmtCreate());
    const std::string sql = "SELECT Name FROM " + table + " WHERE " + where;
    EXPECT_EQ(VdbStmtSetSQLText(stmt, sql.c_str()), 0);
    EXPECT_EQ(VdbStmtPrepare(stmt, dir_.Path().c_str()), 0);
    const int8_t c = VdbStmtExecute(stmt, false);
    EXPECT_GT(c, 0) << sql;
    const std::string found = c > 0 ? names(c, [] { return true; }) : std::string();
    if (c > 0) VdbTableDelete(c);
    VdbStmtDelete(stmt);
    return found;
  };

  const std::string src = dir_.File("loans.txt");
  {
    std::FILE* f = std::fopen(src.c_str(), "w");
    std::fputs("blank;;;;\n"
               "date;31.02.2026;10:00;01.03.2026 10:00;book\n"
               "time;01.03.2026;25:00;;disc\n"
               "stamp;01.03.2026;10:00;31.02.2026 10:00;book\n"
               "kind;01.03.2026;10:00;01.03.2026 10:00;tape\n"
               "good;01.03.2026;10:30;01.03.2026 10:30;book\n",
               f);
    std::fclose(f);
  }
  const int8_t r = Table("loans.dat", specs);
  const int8_t h = VdbTableCreate(r);
  int32_t bad = 0;
  TVdbImportReport report;
  ASSERT_EQ(VdbTableImportFromSdf(h, src.c_str(), 0, '"', ';', false, 0, map.data(), "", false,
                                  nullptr, bad, &report),
            6)
      << LastErrorMsg;
  EXPECT_EQ(bad, 3);
  EXPECT_EQ(report.EmptiedCount, 9);  // the bad values and those after them in their rows
  EXPECT_EQ(report.FirstEmptiedRow, 2);
  struct Case {
    int16_t column;
    const char* name;
    const char* nulls;
  } cases[] = {
      {2, "Returned", "blank date "},
      {3, "At", "blank date time "},
      {4, "Stamp", "blank date time stamp "},
      {5, "Kind", "blank date time stamp kind "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nullNames(h, c.column), c.nulls);
    EXPECT_EQ(conditionCount(h, std::string("not ") + c.name),
              static_cast<int32_t>(std::count(c.nulls, c.nulls + std::strlen(c.nulls), ' ')));
    EXPECT_EQ(sqlNames("loans", std::string(c.name) + " IS NULL"), c.nulls);
  }

  // A dBase date that is none.
  const std::string dbf = dir_.File("loans.dbf");
  test::WriteAll(dbf, test::MakeDbf(0x03, {{"NAME", 'C', 10, 0}, {"RETURNED", 'D', 8, 0}},
                                    {" blank             ", " bad       20260231",
                                     " good      20260301"}));
  const int8_t d = Table("fromdbf.dat", specs);
  const int8_t hd = VdbTableCreate(d);
  ASSERT_EQ(VdbTableImportFromDBase(hd, dbf.c_str(), 0, 0, map.data(), "", false, nullptr, bad,
                                    &report),
            3)
      << LastErrorMsg;
  EXPECT_EQ(bad, 1);
  EXPECT_EQ(nullNames(hd, 2), "blank bad ");
  EXPECT_EQ(conditionCount(hd, "not Returned"), 2);
  EXPECT_EQ(sqlNames("fromdbf", "Returned IS NULL"), "blank bad ");
  EXPECT_EQ(sqlNames("fromdbf", "Returned = ''"), "blank bad ");
}

TEST_F(BatchMoveTest, BatchMoveFromACursor) {
  const int8_t s = Filled("from.dat");
  const int8_t d = Table("to.dat", AllTypes());
  const int8_t hs = VdbTableCreate(s);
  const int8_t hd = VdbTableCreate(d);
  const std::vector<int16_t> map = Identity(8);
  EXPECT_EQ(VdbTableBatchMove(hd, hs, "", map.data(), 1, true, nullptr), 3) << LastErrorMsg;
  EXPECT_EQ(Values(d), Values(s));
  EXPECT_THROW(VdbTableBatchMove(hd, hs, "", map.data(), 2, false, nullptr), EAssertionFailed);
  EXPECT_EQ(VdbTableBatchMove(0, hs, "", map.data(), 1, false, nullptr), VDB_INVALID_TABLE_HANDLE);
}

}  // namespace
}  // namespace vdb
