// Exchanges run by the built vdbdatax between VireoDB tables and the other
// formats: round trips through separated text, dBase (memos included) and
// another VireoDB table, XML data packets, the field map, filters, the
// refused exchanges and what a run leaves in the directory. Files written
// are also read with the field's own tools when they are installed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "engine/storage/LowFiles.h"
#include "tests/common/DbfFile.h"
#include "tests/tools/datax/DataxFixture.h"
#include "tools/datax/DataExchange.h"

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

TEST_F(DataxExchangeTest, ImportTellsOfValuesLeftEmptyAndLinesJoined) {
  // A value that does not convert leaves the rest of its record empty; an
  // opening quote without its closing one takes in the lines that follow.
  // The records are kept as they are, and the run says so, with the line
  // at which the first record of each kind begins (the heading is line 1).
  const std::string text =
      "Name;Born;Amount;Notes\r\n"
      "Ann;01.02.2020;1.50;fine\r\n"
      "Bob;31.02.2020;2.00;bad values\r\n"
      "Cid;03.03.2020;abc;more\r\n"
      "Dan;04.04.2020;4.00;\"two\r\nlines\"\r\n"
      "Eve;05.05.2020;5.00;\"open quote\r\n"
      "Fay;06.06.2020;6.00;last\r\n";
  WriteAll(dir.File("in.txt"), std::vector<uint8_t>(text.begin(), text.end()));
  const std::vector<TFieldSpec> specs = {Spec("Name", kColString, 10), Spec("Born", kColDate),
                                         Spec("Amount", kColFloat, 2), Spec("Notes", kColMemo)};
  CreateTable("in.dat", specs);
  const std::string output = Run({"in.txt", "in.dat", "-fsdf", "-s;", "-qd", "-r"});
  const std::string dots = Dots(output);
  EXPECT_EQ(output, Banner() + "Importing to in.dat from in.txt:\n" + dots +
                        "\nBatch move has moved 5 records.\n"
                        "Records with a value that could not be converted: 2 (the first at line "
                        "3); their values from there on were not read.\n"
                        "Values stored as 0: 2 (the first at line 3).\n"
                        "Values left empty: 3 (the first at line 3).\n"
                        "Records that ran over more than one line: 2 (the first at line 5); a "
                        "quoted value held a line break or lacked its closing quote.\n\n");
  // The records as the import keeps them.
  EXPECT_EQ(ReadRows("in.dat", {"Name", "Born", "Amount", "Notes"}),
            (Rows{{"Ann", "01.02.2020", "1.50", "fine"},
                  {"Bob", "", "0.00", ""},
                  {"Cid", "03.03.2020", "0.00", ""},
                  {"Dan", "04.04.2020", "4.00", "two\nlines"},
                  {"Eve", "05.05.2020", "5.00", "open quote\nFay;06.06.2020;6.00;last\n"}}));

  // Without a heading the lines count from the first record; a dBase file
  // names its records by their place; a clean import says nothing more.
  const std::string plain = "Bob;31.02.2020;2.00;x\nAnn;01.02.2020;1.50;y\n";
  WriteAll(dir.File("plain.txt"), std::vector<uint8_t>(plain.begin(), plain.end()));
  CreateTable("plain.dat", specs);
  EXPECT_NE(Run({"plain.txt", "plain.dat", "-fsdf", "-s;"})
                .find("Batch move has moved 2 records.\n"
                      "Records with a value that could not be converted: 1 (the first at line "
                      "1); their values from there on were not read.\n"
                      "Values stored as 0: 1 (the first at line 1).\n"
                      "Values left empty: 2 (the first at line 1).\n\n"),
            std::string::npos);
  WriteAll(dir.File("bad.dbf"), MakeDbf(0x03, {{"NAME", 'C', 10, 0}, {"AMOUNT", 'C', 6, 0}},
                                        {" Ann       1.50  ", " Bob       abc   "}));
  CreateTable("fromdbf.dat", specs);
  EXPECT_NE(Run({"bad.dbf", "fromdbf.dat", "-aName=$1,Amount=$2"})
                .find("Batch move has moved 2 records.\n"
                      "Records with a value that could not be converted: 1 (the first at record "
                      "2); their values from there on were not read.\n"
                      "Values stored as 0: 1 (the first at record 2).\n\n"),
            std::string::npos);
  const std::string clean = "Ann;01.02.2020;1.50;y\n";
  WriteAll(dir.File("clean.txt"), std::vector<uint8_t>(clean.begin(), clean.end()));
  CreateTable("clean.dat", specs);
  EXPECT_NE(Run({"clean.txt", "clean.dat", "-fsdf", "-s;"})
                .find("Batch move has moved 1 records.\n\n"),
            std::string::npos);
}

// Every value the import changes is counted and told with the line of the
// first: a text longer than its column is cut (blanks beyond it are no
// loss), a word in a number column is stored as 0, and the values after it
// in its row are not read (a number then holds 0, a memo nothing).
TEST_F(DataxExchangeTest, ImportTellsOfEveryValueItChanges) {
  const std::string longName(64, 'M');
  const std::string text = "Name;Num;Notes\n"
                           "Ann;5;a\n" +
                           longName + ";7;b\n"
                           "Bob;zehn;c\n"
                           "Cid                         ;8;\n"
                           "Dan;x9;d\n";
  WriteAll(dir.File("in.txt"), std::vector<uint8_t>(text.begin(), text.end()));
  CreateTable("in.dat", Specs());
  const std::string output = Run({"in.txt", "in.dat", "-fsdf", "-s;", "-r",
                                  "-aName=$1,Num=$2,Notes=$3"});
  EXPECT_EQ(output, Banner() + "Importing to in.dat from in.txt:\n" + Dots(output) +
                        "\nBatch move has moved 5 records.\n"
                        "Records with a value that could not be converted: 2 (the first at line "
                        "4); their values from there on were not read.\n"
                        "Values stored as 0: 2 (the first at line 4).\n"
                        "Values left empty: 2 (the first at line 4).\n"
                        "Values cut to the width of their column: 1 (the first at line 3).\n\n");
  Rows rows = ReadRows("in.dat", {"Name", "Num", "Notes"});
  for (auto& row : rows) row[0] = row[0].substr(0, row[0].find_last_not_of(' ') + 1);
  EXPECT_EQ(rows,
            (Rows{{"Ann", "5", "a"},
                  {longName.substr(0, 20), "7", "b"},
                  {"Bob", "0", ""},
                  {"Cid", "8", ""},
                  {"Dan", "0", ""}}));
}

// An enumeration value that is not in the column's list is stored empty:
// it is counted among the values left empty, with its line, from a text
// file and from a dBase file alike. A blank value is no change.
TEST_F(DataxExchangeTest, AnEnumerationValueOutsideTheListIsCountedAsLeftEmpty) {
  const std::vector<TFieldSpec> specs = {Spec("Name", kColString, 10),
                                         Spec("Class", kColEnum, 0, "Bronze,Silber,Gold2")};
  CreateTable("members.dat", specs);
  const std::string text = "Name;Class\nAnn;Silber\nBob;Gold\nCid;\nDan;Bronze\nEve;silber\n";
  WriteAll(dir.File("in.txt"), std::vector<uint8_t>(text.begin(), text.end()));
  const std::string output = Run({"in.txt", "members.dat", "-fsdf", "-s;", "-r"});
  EXPECT_EQ(output, Banner() + "Importing to members.dat from in.txt:\n" + Dots(output) +
                        "\nBatch move has moved 5 records.\n"
                        "Values left empty: 2 (the first at line 3).\n\n");
  EXPECT_EQ(ReadRows("members.dat", {"Name", "Class"}, {}),
            (Rows{{"Ann", "Silber"}, {"Bob", ""}, {"Cid", ""}, {"Dan", "Bronze"}, {"Eve", ""}}));

  WriteAll(dir.File("in.dbf"), MakeDbf(0x03, {{"NAME", 'C', 10, 0}, {"CLASS", 'C', 8, 0}},
                                       {" Fay       Gold2   ", " Gus       Platin  "}));
  CreateTable("fromdbf.dat", specs);
  EXPECT_NE(Run({"in.dbf", "fromdbf.dat"})
                .find("Batch move has moved 2 records.\n"
                      "Values left empty: 1 (the first at record 2).\n\n"),
            std::string::npos);
  EXPECT_EQ(ReadRows("fromdbf.dat", {"Name", "Class"}, {}),
            (Rows{{"Fay", "Gold2"}, {"Gus", ""}}));
}

// A date the import could not read into a nullable date column is told as
// left empty and is empty: a condition for an empty date finds it as it
// finds the blank one, and the export writes it blank.
TEST_F(DataxExchangeTest, ADateThatCouldNotBeReadIsFoundEmpty) {
  CreateTable("t.dat", {Spec("Name", kColString, 10),
                        Spec("Returned", kColDate, 0, "", kColNullable)});
  const std::string text = "Name;Returned\r\nblank;\r\nbad;31.02.2026\r\ngood;01.03.2026\r\n";
  WriteAll(dir.File("in.csv"), std::vector<uint8_t>(text.begin(), text.end()));
  const std::string output = Run({"in.csv", "t.dat", "-fsdf", "-s;", "-qd", "-r"});
  EXPECT_EQ(output, Banner() + "Importing to t.dat from in.csv:\n" + Dots(output) +
                        "\nBatch move has moved 3 records.\n"
                        "Records with a value that could not be converted: 1 (the first at line "
                        "3); their values from there on were not read.\n"
                        "Values left empty: 1 (the first at line 3).\n\n");
  EXPECT_EQ(ReadRows("t.dat", {"Name", "Returned"}, {}),
            (Rows{{"blank", ""}, {"bad", ""}, {"good", "01.03.2026"}}));
  ExpectMoved({"t.dat", "o.txt", "-fsdf", "-s;", "-qd", "-r", "-cnot Returned"},
              "Exporting t.dat to o.txt:", 2);
  const std::vector<uint8_t> written = ReadAll(dir.File("o.txt"));
  EXPECT_EQ(std::string(written.begin(), written.end()),
            "\"Name\";\"Returned\"\n\"blank\";\n\"bad\";\n");
  ExpectMoved({"t.dat", "o.txt", "-fsdf", "-s;", "-qd", "-r", "-cReturned = 0"},
              "Exporting t.dat to o.txt:", 2);
  ExpectMoved({"t.dat", "o.txt", "-fsdf", "-s;", "-qd", "-r", "-cReturned"},
              "Exporting t.dat to o.txt:", 1);
}

// The changed values counted are those of the records the table holds: a
// record the table refused ("Duplicate entry" of a unique index), which
// stopped the import, adds nothing to them, nor do rows the condition left
// out.
TEST_F(DataxExchangeTest, TheValuesOfARecordNotStoredAreNotCounted) {
  const std::string path = CreateTable("in.dat", Specs());
  {
    const int16_t rltn = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    ASSERT_GT(rltn, 0);
    ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(rltn), "UName.ind", "Name", true, nullptr),
              0);
    VdbRltnClose(static_cast<int8_t>(rltn));
  }
  const std::string text = "Name;Num;Notes\n"
                           "Ann;eins;a\n"
                           "Bob;2;b\n"
                           "Cid;x3;c\n"
                           "Ann;zwei;d\n"
                           "Dan;4;e\n";
  WriteAll(dir.File("in.txt"), std::vector<uint8_t>(text.begin(), text.end()));
  const std::string output =
      Run({"in.txt", "in.dat", "-fsdf", "-s;", "-r", "-aName=$1,Num=$2,Notes=$3", "-cName <> 'Cid'"});
  const std::string reported =
      "\nBatch move has moved 2 records.\n"
      "The import stopped at line 5; the 2 records imported before it were kept.\n"
      "Records with a value that could not be converted: 1 (the first at line 2); their values "
      "from there on were not read.\n"
      "Values stored as 0: 1 (the first at line 2).\n"
      "Values left empty: 1 (the first at line 2).\n\n";
  ASSERT_GE(output.size(), reported.size()) << output;
  EXPECT_EQ(output.substr(output.size() - reported.size()), reported) << output;
  EXPECT_NE(output.find("Duplicate entry"), std::string::npos) << output;
  EXPECT_EQ(ReadRows("in.dat", {"Name", "Num", "Notes"}), (Rows{{"Ann", "0", ""}, {"Bob", "2", "b"}}));
}

// What a test's output stream is written: kept as text; at the `fillAt`-th
// progress dot the device fills up (every write of the file layer fails
// with ENOSPC from then on).
class DiskFillingOutput : public std::streambuf {
 public:
  explicit DiskFillingOutput(int fillAt) : fillAt_(fillAt) {}
  std::string text;

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) text += traits_type::to_char_type(c);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // A dot written alone is a progress dot.
    if (n == 1 && s[0] == '.' && ++dots_ == fillAt_) {
      TLowFileFaults full;
      full.DiskFullAfter = 0;
      SetLowFileFaults(full);
    }
    text.append(s, static_cast<size_t>(n));
    return n;
  }

 private:
  int fillAt_;
  int dots_ = 0;
};

// The device fills up in the middle of an import whose rows carry memos:
// the run fails and is rolled back as a whole. The report says plainly
// that nothing was imported, where the run stopped and the system's
// reason; the table holds what it held before.
TEST_F(DataxExchangeTest, AnImportRolledBackOnAFullDeviceSaysNothingWasImported) {
  MakePeople("in.dat", SourceRows());
  std::string text = "Name;Num;Notes\n";
  for (int i = 1; i <= 40; ++i)
    text += "N" + std::to_string(i) + ";" + std::to_string(i) + ";note " + std::to_string(i) + "\n";
  WriteAll(dir.File("in.txt"), std::vector<uint8_t>(text.begin(), text.end()));
  DiskFillingOutput buffer(20);
  std::ostream stream(&buffer);
  struct Heal {
    ~Heal() { ClearLowFileFaults(); }
  } heal;
  datax::RunDataExchange({dir.File("in.txt"), dir.File("in.dat"), "-fsdf", "-s;", "-r",
                          "-aName=$1,Num=$2,Notes=$3"},
                         stream);
  ClearLowFileFaults();
  const std::string& output = buffer.text;
  EXPECT_NE(output.find(" into table in.dat: Import failed. "), std::string::npos) << output;
  const size_t nothing = output.find("Nothing was imported: the import stopped at line ");
  ASSERT_NE(nothing, std::string::npos) << output;
  EXPECT_NE(output.find(" and kept none of the records before it.\n"
                        "The system gave as the reason: No space left on device.\n",
                        nothing),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("Batch move has moved"), std::string::npos) << output;
  EXPECT_EQ(ReadRows("in.dat", {"Name", "Num", "Notes"}), SourceRows());
}

TEST_F(DataxExchangeTest, DBaseExportLeavesOutTheRelationColumn) {
  // The relation column of a full-text index is not stored in the record:
  // dBase has no field for it and the file is made without it; the other
  // columns keep their values in their own fields.
  CreateTable("words.dat", {Spec("Word", kColString, 40), Spec("Id", kColAutoInc, 1, "Word,Id")});
  const std::string books = CreateTable(
      "books.dat", {Spec("Id", kColAutoInc, 1, "Title"), Spec("Title", kColString, 30),
                    Spec("keywords", kColRelation, 0, "words"), Spec("Year", kColSmallInt),
                    Spec("Notes", kColMemo)});
  AddRows(books, {"Title", "Year"}, {{"green tea", "1999"}, {"black tea", "2001"}});
  ExpectMoved({"books.dat", "books.dbf"}, "Exporting books.dat to books.dbf:", 2);
  CheckWithPython("dbfread",
                  "import dbfread,sys\n"
                  "t=dbfread.DBF(sys.argv[1],encoding='cp1252')\n"
                  "assert t.field_names==['ID','TITLE','YEAR','NOTES'],t.field_names\n"
                  "rows=[(r['TITLE'],int(r['YEAR'])) for r in t]\n"
                  "assert rows==[('green tea',1999),('black tea',2001)],rows\n",
                  "books.dbf");
  const std::vector<uint8_t> dbf = ReadAll(dir.File("books.dbf"));
  ASSERT_GE(dbf.size(), 12u);
  EXPECT_EQ(dbf[4], 2) << "two records";

  // A stored column without a dBase type is refused before any file is
  // made, and named.
  AddRows(CreateTable("stamps.dat", {Spec("Name", kColString, 10), Spec("Stamp", kColDateTime)}),
          {"Name"}, {{"Ann"}});
  const std::set<std::string> files = Files();
  EXPECT_EQ(Run({"stamps.dat", "stamps.dbf"}),
            Banner() +
                "Exporting stamps.dat to stamps.dbf:\n"
                "Exporting from table stamps.dat into file stamps.dbf: Export failed. DBase III "
                "files unable to hold this data structure: column \"Stamp\".\n\n");
  EXPECT_EQ(Files(), files);
}

TEST_F(DataxExchangeTest, SeparatedTextReadsBackAsItWentOut) {
  // Values holding the separator, a double quote or a line break (a memo's
  // CR LF) are quoted also without a quote character, and a quote
  // character inside a value is doubled whatever it is: Python's csv reads
  // every record back whole, and so does the import with quotes.
  const Rows rows = {{"Smith; John", "1", "line one\r\nline two\r\nline three"},
                     {"say \"hi\"", "2", "it's"},
                     {"plain", "3", ""}};
  MakePeople("src.dat", rows);
  struct Case {
    std::vector<std::string> quote;  // the option, if any
    const char *python;              // csv's quote character
  };
  const Case cases[] = {{{}, "\""}, {{"-qd"}, "\""}, {{"-qs"}, "'"}};
  for (const Case &c : cases) {
    std::vector<std::string> args = {"src.dat", "out.txt", "-fsdf", "-s;"};
    args.insert(args.end(), c.quote.begin(), c.quote.end());
    ExpectMoved(args, "Exporting src.dat to out.txt:", 3);
    CheckWithPython("csv",
                    std::string("import csv,sys\n"
                                "rows=list(csv.reader(open(sys.argv[1],encoding='cp1252',"
                                "newline=''),delimiter=';',quotechar=\"") +
                        (c.python[0] == '"' ? "\\\"" : c.python) +
                        "\"))\n"
                        "assert [r[1:] for r in rows]==[['Smith; John','1','line one\\r\\nline "
                        "two\\r\\nline three'],['say \"hi\"','2',\"it's\"],['plain','3','']],rows\n",
                    "out.txt");
    // Read back with quotes, the memo's line breaks are told of.
    const std::string back = "back" + std::to_string(&c - cases) + ".dat";
    CreateTable(back, Specs());
    const std::string output = Run({"out.txt", back, "-fsdf", "-s;",
                                    c.quote.empty() ? std::string("-qd") : c.quote[0]});
    EXPECT_EQ(output, Banner() + "Importing to " + back + " from out.txt:\n" + Dots(output) +
                          "\nBatch move has moved 3 records.\n"
                          "Records that ran over more than one line: 1 (the first at line 1); a "
                          "quoted value held a line break or lacked its closing quote.\n\n");
    EXPECT_EQ(ReadRows(back, {"Name", "Num", "Notes"}), ReadRows("src.dat", {"Name", "Num", "Notes"}))
        << back;
  }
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

  // A source column named by name is refused by the batch move, which
  // says so, and nothing is added.
  const std::string output = Run({"out.txt", "other.dat", "-fsdf", "-s,", "-qs", "-aTitle=Name"});
  EXPECT_EQ(output, Banner() +
                        "Importing to other.dat from out.txt:\n"
                        "Wrong source column name 'Name'\n\n");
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

TEST_F(DataxExchangeTest, FailedExchangesSayWhatFailedOnWhichFile) {
  // A file or data failure is told by what failed, naming the file, on a
  // line of its own after the progress dots written before it; the
  // command-line text stays for errors of the command line.
  MakePeople("src.dat", SourceRows());
  WriteAll(dir.File("in.xml"), std::vector<uint8_t>{'<', 'x', '/', '>'});
  struct Case {
    std::vector<std::string> args;
    const char *heading;  // nullptr: refused before the exchange
    const char *message;
  };
  const Case cases[] = {
      {{"missing.dbf", "src.dat"},
       "Importing to src.dat from missing.dbf:",
       "Importing from file missing.dbf into table src.dat: Import failed. File not found or "
       "access denied."},
      {{"src.dat", "out.xml", "-fmybase", "-cNoSuchColumn = 1"},
       "Exporting src.dat to out.xml:",
       "Exporting from table src.dat into file out.xml: Export failed. Unknown identifier: "
       "NoSuchColumn."},
      {{"src.dat", "absent.dat", "-fvdb"},
       "Importing to absent.dat from src.dat:",
       "Opening VireoDB table absent.dat: Cannot open table. File not found or access denied."},
      {{"src.dat", "no/such/dir/out.dbf"},
       "Exporting src.dat to no/such/dir/out.dbf:",
       "Exporting from table src.dat into file no/such/dir/out.dbf: Export failed. Error while "
       "writing to file."},
      {{"in.xml", "src.dat", "-fmybase"}, nullptr,
       "XML data packets can be exported only: in.xml cannot be imported."},
  };
  for (const Case &c : cases) {
    const std::string output = Run(c.args);
    if (c.heading == nullptr) {
      EXPECT_EQ(output, Failed(c.message)) << ::testing::PrintToString(c.args);
      continue;
    }
    const size_t end = output.find(c.message);
    const size_t begin = Banner().size() + std::string(c.heading).size() + 1;
    const std::string dots = end != std::string::npos && end > begin
                                 ? output.substr(begin, end - begin)
                                 : std::string();
    EXPECT_TRUE(dots.empty() || dots.find_first_not_of('.') == dots.size() - 1) << output;
    EXPECT_EQ(output, Banner() + c.heading + "\n" + dots + c.message + "\n\n")
        << ::testing::PrintToString(c.args);
  }
  EXPECT_EQ(ReadRows("src.dat", {"Name", "Num", "Notes"}), SourceRows());
}

// A table this user may read but not write, beside the control file another
// user's run left (a copy on a read-only medium): the refused opening says
// that the writing was refused, naming the file, not its reading.
TEST_F(DataxExchangeTest, AnOpeningRefusedForWritingSaysSo) {
  // As root every file may be written: the run goes to an unprivileged user.
  std::vector<std::string> prefix;
  std::string program = VDB_DATAX_PROGRAM;
  if (::geteuid() == 0) {
    program = "/usr/bin/setpriv";
    if (::access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no setpriv to run as another user";
    prefix = {"--reuid=65534", "--regid=65534", "--clear-groups", VDB_DATAX_PROGRAM};
  }
  MakePeople("ro.dat", SourceRows());
  WriteAll(dir.File("ro.net"), std::vector<uint8_t>(15, 0));
  const std::string out = dir.File("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(out.c_str(), 0777), 0);
  for (const char *name : {"ro.dat", "ro.net"}) ASSERT_EQ(::chmod(dir.File(name).c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
  std::vector<std::string> args = prefix;
  for (const std::string &a : {dir.File("ro.dat"), out + "/ro.txt", std::string("-fsdf"),
                               std::string("-s;")})
    args.push_back(a);
  const ProgramRun run = RunProgram(program, args, out, "", std::chrono::seconds(60));
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Opening VireoDB table " + dir.File("ro.dat") +
                            ": Cannot open table. No write access to file " + dir.File("ro.net") +
                            " (Permission denied).\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Permission denied to read"), std::string::npos) << run.output;
  EXPECT_EQ(ReadRows("ro.dat", {"Name", "Num", "Notes"}), SourceRows());
}

// A value that does not convert in a number column that may be empty: the
// values its row leaves unread in such columns are stored empty, and the
// report counts them so; a number column that cannot be empty holds 0,
// as does the value that did not convert.
TEST_F(DataxExchangeTest, ImportTellsOfBlanksInColumnsThatMayBeEmpty) {
  const std::string text = "Code;Nul;Not;Fl;Lg\n"
                           "A;x;5;1;1\n"
                           "B;1;x;2;2\n"
                           "C;1;2;x;y\n"
                           "D;1;2;3;4\n";
  WriteAll(dir.File("n.txt"), std::vector<uint8_t>(text.begin(), text.end()));
  CreateTable("n.dat", {Spec("Code", kColString, 8), Spec("Nul", kColSmallInt, 0, "", kColNullable),
                        Spec("Not", kColSmallInt), Spec("Fl", kColFloat, 2, "", kColNullable),
                        Spec("Lg", kColLongInt, 0, "", kColNullable)});
  const std::string output = Run({"n.txt", "n.dat", "-fsdf", "-s;", "-r"});
  EXPECT_EQ(output, Banner() + "Importing to n.dat from n.txt:\n" + Dots(output) +
                        "\nBatch move has moved 4 records.\n"
                        "Records with a value that could not be converted: 3 (the first at line "
                        "2); their values from there on were not read.\n"
                        "Values stored as 0: 4 (the first at line 2).\n"
                        "Values left empty: 5 (the first at line 2).\n\n");
  Rows rows = ReadRows("n.dat", {"Code", "Nul", "Not", "Fl", "Lg"});
  for (auto &row : rows)
    for (std::string &value : row) value.erase(value.find_last_not_of(' ') + 1);
  EXPECT_EQ(rows,
            (Rows{{"A", "0", "0", "", ""},
                  {"B", "1", "0", "", ""},
                  {"C", "1", "2", "0.00", ""},
                  {"D", "1", "2", "3.00", "4"}}));
}

// A condition that does not compile, or whose test run finds it invalid (a
// column named like a built-in function reads as the function, which wants
// its "("), refuses the run naming the error, as a filter is refused; so
// does one that fails to evaluate on a record (a division by zero). No run
// reports an empty or partial list as done.
TEST_F(DataxExchangeTest, AConditionThatCannotBeEvaluatedRefusesTheRun) {
  const std::vector<TFieldSpec> specs = {Spec("Name", kColString, 20), Spec("Year", kColSmallInt),
                                         Spec("Amount", kColFloat, 2)};
  AddRows(CreateTable("fees.dat", specs), {"Name", "Year", "Amount"},
          {{"Ann", "2026", "120"}, {"Bob", "2025", "80"}, {"Cid", "2026", "50"}});
  const std::string text = "Name;Year;Amount\nDan;2026;60\nEve;2026;50\nFay;2024;70\n";
  WriteAll(dir.File("in.txt"), std::vector<uint8_t>(text.begin(), text.end()));
  const std::string invalid = "\"(\" expected.";
  const std::string overflow = "Real overflow.";
  struct Case {
    std::vector<std::string> args;
    const char *heading;
    std::string message;  // after "Export failed. " or "Import failed. "
    std::string report;   // the lines after the message
  } cases[] = {
      {{"fees.dat", "dues.txt", "-fsdf", "-s;", "-qd", "-r", "-cYear = 2026"},
       "Exporting fees.dat to dues.txt:", invalid, ""},
      {{"fees.dat", "dues.txt", "-fsdf", "-s,", "-cYear <> 2026"}, "Exporting fees.dat to dues.txt:",
       invalid, ""},
      {{"fees.dat", "dues.dbf", "-cYear = Year"}, "Exporting fees.dat to dues.dbf:", invalid, ""},
      {{"fees.dat", "dues.xml", "-fmybase", "-cAmount > 100 and Year = 2026"},
       "Exporting fees.dat to dues.xml:", invalid, ""},
      {{"fees.dat", "dues.txt", "-fsdf", "-s,", "-c100 / (Amount - 80) > 0"},
       "Exporting fees.dat to dues.txt:", overflow, ""},
      {{"in.txt", "fees.dat", "-fsdf", "-s;", "-r", "-cYear = 2026"},
       "Importing to fees.dat from in.txt:", invalid, ""},
      {{"in.txt", "fees.dat", "-fsdf", "-s;", "-r", "-c100 / (Amount - 50) > 0"},
       "Importing to fees.dat from in.txt:", overflow,
       "Batch move has moved 1 records.\n"
       "The import stopped at line 3; the 1 records imported before it were kept.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string output = Run(c.args);
    const bool exporting = c.args[0] == "fees.dat";
    const std::string failed =
        exporting ? "Exporting from table fees.dat into file " + c.args[1] + ": Export failed. "
                  : "Importing from file in.txt into table fees.dat: Import failed. ";
    const size_t end = output.find(failed);
    ASSERT_NE(end, std::string::npos) << output;
    const size_t begin = Banner().size() + std::string(c.heading).size() + 1;
    const std::string dots = end > begin ? output.substr(begin, end - begin) : std::string();
    EXPECT_EQ(output, Banner() + c.heading + "\n" + dots + failed + c.message + "\n" + c.report +
                          "\n");
  }
  // The one import that evaluated kept the row before the failing one.
  EXPECT_EQ(ReadRows("fees.dat", {"Name", "Year"}, {}),
            (Rows{{"Ann", "2026"}, {"Bob", "2025"}, {"Cid", "2026"}, {"Dan", "2026"}}));
  // Qualified by its table the column is no function.
  ExpectMoved({"fees.dat", "dues.txt", "-fsdf", "-s,", "-cfees.Year = 2026"},
              "Exporting fees.dat to dues.txt:", 3);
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
