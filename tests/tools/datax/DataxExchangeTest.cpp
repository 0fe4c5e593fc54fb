// Exchanges run by the built vdbdatax between VireoDB tables and the other
// formats: round trips through separated text, dBase (memos included) and
// another VireoDB table, XML data packets, the field map, filters, the
// refused exchanges and what a run leaves in the directory. Files written
// are also read with the field's own tools when they are installed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/DbfFile.h"
#include "tests/tools/datax/DataxFixture.h"

namespace vdb::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Runs a shell command line; its exit status (-1 when it could not run).
int Shell(const std::string &line) {
  const int status = std::system(line.c_str());
  return status == -1 ? -1 : WEXITSTATUS(status);
}

bool HavePythonModule(const std::string &module) {
  return Shell("/usr/bin/python3 -c 'import " + module + "' >/dev/null 2>&1") == 0;
}

class DataxExchangeTest : public DataxTest {
 protected:
  // The columns of the tables: Id (record id over Name), Name (string of
  // 20), Num (small integer), Notes (memo).
  static std::vector<TFieldSpec> Specs() {
    return {Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20),
            Spec("Num", kColSmallInt), Spec("Notes", kColMemo)};
  }

  // A memo longer than 255 characters with blanks at both ends, and a
  // short one: what a text-list round trip would change.
  static std::string LongMemo() {
    std::string memo = " first words";
    for (int i = 0; memo.size() < 700; ++i) memo += " word" + std::to_string(i);
    return memo + "  ";
  }

  static Rows SourceRows() {
    return {{"Smith", "1", LongMemo()}, {"Jones", "22", "short note"}, {"Smirnov", "-3", ""}};
  }

  // Creates name (in the scratch directory) with the people columns and
  // rows of Name, Num and Notes (memo written in blocks).
  void MakePeople(const std::string &name, const Rows &rows) {
    const std::string path = CreateTable(name, Specs());
    const int16_t rltn = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    ASSERT_GT(rltn, 0);
    const int8_t h = VdbTableCreate(static_cast<int8_t>(rltn));
    ASSERT_GT(h, 0);
    for (const auto &row : rows) {
      ASSERT_EQ(VdbTableAppend(h), 0);
      ASSERT_EQ(VdbTableSetStr(h, "Name", row[0].c_str()), 0);
      ASSERT_EQ(VdbTableSetStr(h, "Num", row[1].c_str()), 0);
      if (!row[2].empty()) {
        ASSERT_EQ(VdbTableInitPutMemo(h, "Notes"), 0);
        const int16_t size = static_cast<int16_t>(row[2].size());
        ASSERT_EQ(VdbTablePutMemoBlock(row[2].data(), size), size);
        ASSERT_EQ(VdbTableDonePutMemo(h, "Notes"), 0);
      }
      ASSERT_EQ(VdbTableAppendConfirm(h), 0);
    }
    VdbTableDelete(h);
    VdbRltnClose(static_cast<int8_t>(rltn));
  }

  // The rows of name: the texts of columns, in record order; a column
  // listed in memos is read as a memo.
  Rows ReadRows(const std::string &name, const std::vector<std::string> &columns,
                const std::set<std::string> &memos = {"Notes"}) {
    Rows rows;
    const int16_t rltn = VdbRltnOpen(dir.File(name).c_str(), "", 0, 0x0F);
    EXPECT_GT(rltn, 0) << name;
    if (rltn <= 0) return rows;
    const int8_t h = VdbTableCreate(static_cast<int8_t>(rltn));
    EXPECT_GT(h, 0);
    for (int32_t r = VdbTableFirst(h); r >= 0; r = VdbTableMoveBy(h, 1)) {
      std::vector<std::string> row;
      for (const std::string &c : columns) {
        if (memos.count(c) != 0) {
          const int32_t length = VdbTableInitGetMemo(h, c.c_str());
          std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
          if (length > 0) {
            EXPECT_EQ(VdbTableGetMemoBlock(text.data(), static_cast<int16_t>(length)), length);
          }
          VdbTableDoneGetMemo();
          row.push_back(text);
        } else {
          char text[256] = {};
          EXPECT_EQ(VdbTableGetStr(h, c.c_str(), text, 255), 0) << c;
          row.push_back(text);
        }
      }
      rows.push_back(row);
    }
    VdbTableDelete(h);
    VdbRltnClose(static_cast<int8_t>(rltn));
    return rows;
  }

  // Runs script with Debian's python3 on the file name (argv[1]) and the
  // long memo (argv[2]) when module is installed; it must pass.
  void CheckWithPython(const std::string &module, const std::string &script,
                       const std::string &name) {
    if (!HavePythonModule(module)) return;
    WriteAll(dir.File("check.py"), std::vector<uint8_t>(script.begin(), script.end()));
    EXPECT_EQ(Shell("/usr/bin/python3 " + dir.File("check.py") + " " + dir.File(name) + " '" +
                    LongMemo() + "'"),
              0)
        << module;
  }

  // The whole output of a run that moved count records after heading;
  // dots stands for the progress dots the run wrote.
  static std::string Moved(const std::string &heading, const std::string &dots, int count) {
    return Banner() + heading + "\n" + dots + "\nBatch move has moved " + std::to_string(count) +
           " records.\n\n";
  }

  // The progress dots of output (the run of '.' before the count line).
  static std::string Dots(const std::string &output) {
    const size_t end = output.find("\nBatch move has moved");
    if (end == std::string::npos) return "";
    size_t begin = end;
    while (begin > 0 && output[begin - 1] == '.') --begin;
    return output.substr(begin, end - begin);
  }

  // Runs vdbdatax and expects it to have moved count records after heading.
  void ExpectMoved(const std::vector<std::string> &args, const std::string &heading, int count) {
    const std::string output = Run(args);
    const std::string dots = Dots(output);
    EXPECT_FALSE(dots.empty()) << output;
    EXPECT_EQ(output, Moved(heading, dots, count)) << ::testing::PrintToString(args);
  }
};

TEST_F(DataxExchangeTest, SeparatedTextRoundTrip) {
  MakePeople("src.dat", SourceRows());
  const std::set<std::string> before = Files();
  ExpectMoved({"src.dat", "out.txt", "-fsdf", "-s;", "-qd", "-r"},
              "Exporting src.dat to out.txt:", 3);
  std::set<std::string> after = before;
  after.insert("out.txt");
  EXPECT_EQ(Files(), after) << "only the text file is new";

  CheckWithPython("csv",
                  "import csv,sys\n"
                  "rows=list(csv.reader(open(sys.argv[1],encoding='cp1252',newline=''),"
                  "delimiter=';'))\n"
                  "assert rows[0][1:]==['Name','Num','Notes'],rows[0]\n"
                  "assert [r[1:3] for r in "
                  "rows[1:]]==[['Smith','1'],['Jones','22'],['Smirnov','-3']],rows\n"
                  "assert rows[1][3]==sys.argv[2],repr(rows[1][3])\n",
                  "out.txt");

  CreateTable("back.dat", Specs());
  ExpectMoved({"out.txt", "back.dat", "-fSDF", "-s;", "-qd", "-r"},
              "Importing to back.dat from out.txt:", 3);
  EXPECT_EQ(ReadRows("back.dat", {"Name", "Num", "Notes"}), SourceRows());
}

TEST_F(DataxExchangeTest, DBaseRoundTripKeepsMemos) {
  MakePeople("src.dat", SourceRows());
  std::set<std::string> files = Files();
  ExpectMoved({"src.dat", "out.dbf"}, "Exporting src.dat to out.dbf:", 3);
  files.insert({"out.dbf", "out.dbt"});
  EXPECT_EQ(Files(), files) << "the dBase file and its memo file are new";

  CheckWithPython("dbfread",
                  "import dbfread,sys\n"
                  "t=dbfread.DBF(sys.argv[1],encoding='cp1252',char_decode_"
                  "errors='strict')\n"
                  "rows=[(r['NAME'],r['NUM'],r['NOTES']) for r in t]\n"
                  "assert rows[0][2]==sys.argv[2],repr(rows[0][2])\n"
                  "assert [(a,int(b)) for a,b,_ in "
                  "rows]==[('Smith',1),('Jones',22),('Smirnov',-3)],rows\n"
                  "assert rows[1][2]=='short note',rows\n",
                  "out.dbf");

  CreateTable("back.dat", Specs());
  files = Files();
  ExpectMoved({"out.dbf", "back.dat", "-aName=$2,Num=$3,Notes=$4"},
              "Importing to back.dat from out.dbf:", 3);
  EXPECT_EQ(Files(), files) << "an import leaves no file behind";
  EXPECT_EQ(ReadRows("back.dat", {"Name", "Num", "Notes"}), SourceRows());
}

TEST_F(DataxExchangeTest, XmlDataPacket) {
  MakePeople("src.dat", SourceRows());
  ExpectMoved({"src.dat", "out.xml", "-fmybase", "-cNum > 0"}, "Exporting src.dat to out.xml:", 2);
  const std::vector<uint8_t> xml = ReadAll(dir.File("out.xml"));
  const std::string text(xml.begin(), xml.end());
  EXPECT_NE(text.find("Jones"), std::string::npos);
  EXPECT_EQ(text.find("Smirnov"), std::string::npos) << "filtered out";
  if (Shell("command -v xmllint >/dev/null 2>&1") == 0) {
    EXPECT_EQ(Shell("xmllint --noout " + dir.File("out.xml")), 0);
  }
}

TEST_F(DataxExchangeTest, XmlDataPacketCountsTheControlCharactersItLeavesOut) {
  // XML 1.0 cannot hold 0x01-0x08, 0x0B, 0x0C and 0x0E-0x1F: they are left
  // out, and the run says how many; tab and CR go in as references.
  MakePeople("src.dat", {{"Sm\x01ith", "1", "a\x02\x1F\tb\r\nc"}, {"Jones", "2", "\x0B\x0C"}});
  const std::string output = Run({"src.dat", "out.xml", "-fmybase"});
  EXPECT_NE(output.find("Batch move has moved 2 records.\n"
                        "Warning: Error in output format: 5 control characters left out (XML "
                        "1.0 cannot hold them)\n"),
            std::string::npos)
      << output;
  const std::vector<uint8_t> xml = ReadAll(dir.File("out.xml"));
  const std::string text(xml.begin(), xml.end());
  EXPECT_NE(text.find("Name=\"Smith\""), std::string::npos) << text;
  EXPECT_NE(text.find("Notes=\"a&#9;b&#13;"), std::string::npos) << text;
  for (const uint8_t c : xml) EXPECT_TRUE(c >= 0x20 || c == '\n') << static_cast<int>(c);
  if (Shell("command -v xmllint >/dev/null 2>&1") == 0) {
    EXPECT_EQ(Shell("xmllint --noout " + dir.File("out.xml")), 0);
  }
  // A packet that holds every character says nothing more.
  MakePeople("clean.dat", SourceRows());
  EXPECT_EQ(Run({"clean.dat", "clean.xml", "-fmybase"}).find("Warning"), std::string::npos);
}

TEST_F(DataxExchangeTest, VireoDbToVireoDb) {
  MakePeople("src.dat", SourceRows());
  // Create mode: an export from the first table, which makes the second.
  ExpectMoved({"src.dat", "copy.DAT", "-fvdb", "-mc"}, "Exporting src.dat to copy.DAT:", 3);
  EXPECT_EQ(ReadRows("copy.DAT", {"Name", "Num", "Notes"}), SourceRows());
  // Without mode (and with append): an import from the first into the
  // second, which keeps its records.
  ExpectMoved({"-ma", "src.dat", "copy.DAT", "-fVDB", "-cName like 'Smi*'"},
              "Importing to copy.DAT from src.dat:", 2);
  Rows expected = SourceRows();
  expected.push_back(SourceRows()[0]);
  expected.push_back(SourceRows()[2]);
  EXPECT_EQ(ReadRows("copy.DAT", {"Name", "Num", "Notes"}), expected);
}

TEST_F(DataxExchangeTest, WideDBaseNumbersKeepEveryDigit) {
  WriteAll(dir.File("wide.dbf"), MakeDbf(0x03, {{"WIDE", 'N', 18, 4}, {"MONEY", 'N', 19, 2}},
                                         {"   12345678901.2345   1234567890123.25"}));
  CreateTable("wide.dat", {Spec("Wide", kColFloat, 4), Spec("Money", kColFloat, 2)});
  ExpectMoved({"wide.dbf", "wide.dat", "-aWide=$1,Money=$2"}, "Importing to wide.dat from wide.dbf:",
              1);
  EXPECT_EQ(ReadRows("wide.dat", {"Wide", "Money"}, {}),
            (Rows{{"12345678901.2345", "1234567890123.25"}}));
}

TEST_F(DataxExchangeTest, FieldMapNamesFileColumnsByNumber) {
  MakePeople("src.dat", SourceRows());
  ExpectMoved({"src.dat", "out.txt", "-fsdf", "-s,", "-qs"}, "Exporting src.dat to out.txt:", 3);
  // A table whose columns come in another order than the file's.
  CreateTable("other.dat", {Spec("Code", kColSmallInt), Spec("Title", kColString, 20),
                            Spec("Text", kColMemo), Spec("Spare", kColString, 5)});
  ExpectMoved({"out.txt", "other.dat", "-fsdf", "-s,", "-qs", "-aText=$4 Code=$3,\"Title = $2\""},
              "Importing to other.dat from out.txt:", 3);
  Rows expected;
  for (const auto &row : SourceRows()) expected.push_back({row[1], row[0], row[2], ""});
  EXPECT_EQ(ReadRows("other.dat", {"Code", "Title", "Text", "Spare"}, {"Text"}), expected);

  // A source column named by name is refused by the batch move: the run
  // reports it as an unknown exception and adds nothing.
  const std::string output = Run({"out.txt", "other.dat", "-fsdf", "-s,", "-qs", "-aTitle=Name"});
  EXPECT_EQ(output, Banner() +
                        "Importing to other.dat from out.txt:\n"
                        "Unknown exception in parsing the commands line\n"
                        "Type vdbDataX -h for help\n\n");
  EXPECT_EQ(ReadRows("other.dat", {"Code"}, {}).size(), 3u);
}

TEST_F(DataxExchangeTest, NamesOutsideAsciiAndConditionsInEngineText) {
  // The names are UTF-8 file names; the condition reaches the engine in
  // Windows-1252, in which the table holds its text.
  const std::string table = "M\xc3\xbcller.dat";
  AddRows(CreateTable(table, Specs()), {"Name", "Num"}, {{"M\xfcller", "1"}, {"Meier", "2"}});
  ExpectMoved({table, "\xc3\xa9t\xc3\xa9.txt", "-fsdf", "-s;", "-cName = 'M\xc3\xbcller'"},
              "Exporting " + table + " to \xc3\xa9t\xc3\xa9.txt:", 1);
  const std::vector<uint8_t> text = ReadAll(dir.File("\xc3\xa9t\xc3\xa9.txt"));
  EXPECT_NE(std::string(text.begin(), text.end()).find(";M\xfcller;1;"), std::string::npos);
}

TEST_F(DataxExchangeTest, FailedExchangesAreReported) {
  MakePeople("src.dat", SourceRows());
  struct Case {
    std::vector<std::string> args;
    const char *heading;
  };
  const Case cases[] = {
      {{"missing.dbf", "src.dat"}, "Importing to src.dat from missing.dbf:"},
      {{"src.dat", "out.xml", "-fmybase", "-cNoSuchColumn = 1"}, "Exporting src.dat to out.xml:"},
      {{"src.dat", "absent.dat", "-fvdb"}, "Importing to absent.dat from src.dat:"},
      {{"src.dat", "no/such/dir/out.dbf"}, "Exporting src.dat to no/such/dir/out.dbf:"},
  };
  for (const Case &c : cases) {
    // The progress dots written before the failure stay on the line.
    const std::string output = Run(c.args);
    const size_t end = output.find("Unknown exception");
    const size_t begin = Banner().size() + std::string(c.heading).size() + 1;
    const std::string dots = end != std::string::npos && end >= begin
                                 ? output.substr(begin, end - begin)
                                 : std::string();
    EXPECT_EQ(dots.find_first_not_of('.'), std::string::npos) << output;
    EXPECT_EQ(output, Banner() + c.heading + "\n" + dots +
                          "Unknown exception in parsing the commands line\n"
                          "Type vdbDataX -h for help\n\n")
        << ::testing::PrintToString(c.args);
  }
  EXPECT_EQ(ReadRows("src.dat", {"Name", "Num", "Notes"}), SourceRows());
}

TEST_F(DataxExchangeTest, ExchangeWithItselfIsRefused) {
  MakePeople("src.dat", SourceRows());
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("src.dat", dir.File("link.dbf").c_str()), 0);
  const std::vector<uint8_t> table = ReadAll(dir.File("src.dat"));
  const std::set<std::string> files = Files();
  struct Case {
    std::vector<std::string> args;
    const char *other;  // the file exchanged with the VireoDB table
  };
  const Case cases[] = {
      {{"src.dat", "src.dat"}, "src.dat"},
      {{"src.dat", "./src.dat", "-fvdb", "-mc"}, "./src.dat"},
      {{"src.dat", "sub/../src.dat", "-fvdb"}, "src.dat"},
      {{"src.dat", "link.dbf"}, "link.dbf"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Run(c.args), Failed(std::string("Source and target are the same file: ") + c.other))
        << ::testing::PrintToString(c.args);
  }
  EXPECT_EQ(ReadAll(dir.File("src.dat")), table);
  EXPECT_EQ(Files(), files);
}

}  // namespace
}  // namespace vdb::test
