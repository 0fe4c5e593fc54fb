// Separated text: the parser's reading and writing rules, the text table
// over it, and files read back by Python's csv module.
#include <gtest/gtest.h>

#include "engine/query/VdbTextParser.h"
#include "engine/query/VdbTextTable.h"
#include "tests/engine/query/ExchangeFixture.h"

namespace vdb::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Fixture helpers that round-trip text through a real file in the fixture's directory, so each
// case exercises the same open, read or write and close path as production use.
class TextTest : public ExchangeTest {
 protected:
  // Every line of the file content as the parser reads it.
  Rows Parse(const std::string& content, char sep, char quote, uint8_t charSet = 0) {
    // Each call overwrites in.txt, so cases never see leftovers from an earlier case.
    const std::string path = dir_.File("in.txt");
    WriteText(path, content);
    TTextFileParser p(0);
    p.FileName = path;
    p.Separator = sep;
    p.QuoteChar = quote;
    p.CharSet = charSet;
    p.Open();
    Rows rows;
    std::vector<std::string> line;
    while (p.ReadOneLine(line) == 0) rows.push_back(line);
    // Every parse must stop with error 1, so a read that stops for another reason fails the case
    // instead of quietly losing rows.
    EXPECT_EQ(p.GetError(), 1);
    p.Close();
    return rows;
  }

  // Returns the file's bytes only after Close, so anything the parser still holds has been written
  // by then.
  std::string Write(const Rows& rows, char sep, char quote) {
    const std::string path = dir_.File("out.txt");
    TTextFileParser p(0xFFFF);
    p.FileName = path;
    p.Separator = sep;
    p.QuoteChar = quote;
    p.Open();
    for (const auto& r : rows) p.WriteOneLine(r);
    p.Close();
    return Bytes(path);
  }
};

TEST_F(TextTest, ReadingRules) {
  struct Case {
    const char* what;
    std::string content;
    char sep;
    Rows expected;
  };
  // Example: with ';' the line `  x  ;"  y  "` yields "x" trimmed and "  y  " kept, because only
  // unquoted items are trimmed. A lone CR is ordinary text, so "a,b\rc,d\r" is one line of three
  // items.
  const std::vector<Case> cases = {
      {"unquoted trimmed, quoted kept", "  x  ;\"  y  \"\n", ';', {{"x", "  y  "}}},
      {"text after a closing quote dropped", "\"ab\";c\n\"ab\"zz;c\n", ';',
       {{"ab", "c"}, {"ab", "c"}}},
      {"line end inside quotes", "\"a\nb\",c\n", ',', {{"a\nb", "c"}}},
      {"doubled quote", "\"a\"\"b\"\n", ',', {{"a\"b"}}},
      {"CR LF like LF", "a,b\r\nc,\"d\"\r\n", ',', {{"a", "b"}, {"c", "d"}}},
      {"lone CR ends no line", "a,b\rc,d\r", ',', {{"a", "b\rc", "d"}}},
      {"empty lines are rows", "a\n\nb\n\n", ',', {{"a"}, {""}, {"b"}, {""}}},
      {"last line without line end", "a,b\nc", ',', {{"a", "b"}, {"c"}}},
      {"NUL reads as blank", std::string("a\0b,c\n", 6), ',', {{"a b", "c"}}},
      {"missing closing quote", "\"abc", ',', {{"abc"}}},
      {"empty items", ",,\n", ',', {{"", "", ""}}},
      {"separator inside quotes", "\"a,b\",c\n", ',', {{"a,b", "c"}}},
      {"empty file", "", ',', {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.content, c.sep, '"'), c.expected) << c.what;
}

// The same two bytes come back converted when CharSet is 1 and unchanged when it is 0.
TEST_F(TextTest, ReadingConvertsFromCodePage850OnlyWithTheFlag) {
  EXPECT_EQ(Parse("\x84;\x94\n", ';', '"', 1), (Rows{{"\xE4", "\xF6"}}));
  EXPECT_EQ(Parse("\x84;\x94\n", ';', '"', 0), (Rows{{"\x84", "\x94"}}));
}

// Each non-empty value is quoted and its quote character doubled, another quote character is left
// alone, an empty value is written bare, and a '\0' quote character turns quoting off.
TEST_F(TextTest, WritingRules) {
  struct Case {
    const char* what;
    Rows rows;
    char sep;
    char quote;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"double quotes doubled", {{"a\"b\"c"}}, ',', '"', "\"a\"\"b\"\"c\"\n"},
      {"other quote: double quotes single", {{"a\"b\"c"}}, ',', '\'', "'a\"b\"c'\n"},
      {"other quote doubled as well", {{"it's"}}, ';', '\'', "'it''s'\n"},
      {"empty value unquoted", {{"x", "", "y"}}, ';', '"', "\"x\";;\"y\"\n"},
      {"no quote character", {{"a", "b c"}}, '\t', '\0', "a\tb c\n"},
      {"code page bytes unchanged", {{"\xE4"}}, ',', '"', "\"\xE4\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Write(c.rows, c.sep, c.quote), c.expected) << c.what;
}

// Covers separator, quotes, a line break, an empty value and padding in one row; the padding
// survives because quoted values are never trimmed on reading.
TEST_F(TextTest, WrittenValuesReadBackUnchanged) {
  const Rows rows = {{"plain", "with;sep", "with \"quotes\"", "two\nlines", "", "  padded  "}};
  Write(rows, ';', '"');
  // Parse copies the written bytes into in.txt before reading them.
  EXPECT_EQ(Parse(Bytes(dir_.File("out.txt")), ';', '"'), rows);
}

// A NUL separator is refused at Open with ETable.
TEST_F(TextTest, NulSeparatorIsRefused) {
  WriteText(dir_.File("in.txt"), "a\n");
  TTextFileParser p(0);
  p.FileName = dir_.File("in.txt");
  p.Separator = '\0';
  EXPECT_THROW(p.Open(), ETable);
}

TEST_F(TextTest, MissingOrIrregularFileRaisesIoError) {
  TTextFileParser p(0);
  p.FileName = dir_.File("missing.txt");
  EXPECT_THROW(p.Open(), EInOutError);
  // A directory path fails Open just as a missing file does.
  p.FileName = dir_.Path();  // a directory
  EXPECT_THROW(p.Open(), EInOutError);
}

TEST_F(TextTest, TableWithColumnNames) {
  WriteText(dir_.File("people.txt"), "Name;Num\nAnna;1\nBert\nCarl;3;extra\n");
  TPlainTextTable x;
  // The table name has no extension, so the file opened is people.txt.
  x.SetTableName(dir_.File("people"));  // ".txt" is added
  x.Separator = ';';
  x.HasColumnNames = true;
  x.Open();
  ASSERT_EQ(x.GetColumnCount(), 2);
  EXPECT_EQ(x.GetColumnName(0), "Name");
  EXPECT_EQ(x.GetColumnName(1), "Num");
  x.First();
  EXPECT_FALSE(x.Eof());
  EXPECT_EQ(x.GetFieldString(1), "1");
  x.Next();
  EXPECT_EQ(x.GetFieldString(1), "");  // short line padded
  x.Next();
  // Index 2 is still readable on this line although the header gives only two columns.
  EXPECT_EQ(x.GetFieldString(2), "extra");  // long line keeps its extra item
  x.Next();
  EXPECT_TRUE(x.Eof());
  // After the last line the position equals the file size.
  EXPECT_EQ(x.GetPosition(), x.GetSize());
  x.Close();
}

TEST_F(TextTest, TableWithoutColumnNamesNamesColumnsByNumber) {
  WriteText(dir_.File("t.txt"), "a,b,c\nd,e,f\n");
  TPlainTextTable x;
  x.SetTableName(dir_.File("t.txt"));
  x.Open();
  ASSERT_EQ(x.GetColumnCount(), 3);
  // Generated names count from 1, so index 2 is Column3.
  EXPECT_EQ(x.GetColumnName(2), "Column3");
  EXPECT_EQ(ReadRows(x), (Rows{{"a", "b", "c"}, {"d", "e", "f"}}));
  x.Close();
}

TEST_F(TextTest, WritingTableHeaderAndAppendRules) {
  TPlainTextTable x;
  x.SetTableName(dir_.File("out.csv"));
  x.HasColumnNames = true;
  x.AddColumn("Name \"N\"", kColString, 20);
  x.AddColumn("Num", kColSmallInt, 6);
  // Append is refused until Writing is set before Open.
  EXPECT_THROW(x.Append(), ETable);  // not in writing mode
  x.Writing = true;
  x.Open();
  WriteRows(x, {{"Anna", "1"}, {"Bert"}});
  x.Close();
  // The header is quoted like data, with its inner quotes doubled. The short row "Bert" gets an
  // empty second value, written bare after the separator.
  EXPECT_EQ(Bytes(dir_.File("out.csv")), "\"Name \"\"N\"\"\",\"Num\"\n\"Anna\",\"1\"\n\"Bert\",\n");
}

TEST_F(TextTest, FailedWriteRaisesIoError) {
  TPlainTextTable x;
  x.SetTableName(dir_.File("out.txt"));
  x.AddColumn("A", kColString, 10);
  x.Writing = true;
  x.Open();
  WriteRows(x, {{"a"}});
  TLowFileFaults plan;
  // The first low-level write fails. The error only appears at Close, so the rows reach the file
  // no earlier than Close.
  plan.FailWriteAt = 1;
  SetLowFileFaults(plan);
  EXPECT_THROW(x.Close(), EInOutError);
  // Runs even when the expectation fails, so later tests are not hit by the fault plan.
  ClearLowFileFaults();
}

TEST_F(TextTest, PythonCsvReadsWrittenFiles) {
  // The test is skipped where no Python with csv and json is available.
  if (!HavePython("csv, json")) GTEST_SKIP() << "Debian python3 not installed";
  const Rows rows = {{"plain", "with;sep", "with \"double\" and 'single'", "two\nlines", "", "x"},
                     {"1", "2,5", "", "  blanks  ", "last", ""}};
  // Single-quote files must read back correctly too, not only the default double-quote form.
  for (char quote : {'"', '\''}) {
    const std::string path = dir_.File("py.txt");
    TPlainTextTable x;
    x.SetTableName(path);
    x.Separator = ';';
    x.QuoteChar = quote;
    for (int i = 0; i < 6; ++i) x.AddColumn("c", kColString, 20);
    x.Writing = true;
    x.Open();
    WriteRows(x, rows);
    x.Close();
    // The quote character is passed as the script's second argument, wrapped in the other quote
    // for the shell.
    const ToolRun r = Python(
        "import csv, json, sys\n"
        "with open(sys.argv[1], newline='') as f:\n"
        "    print(json.dumps(list(csv.reader(f, delimiter=';', quotechar=sys.argv[2]))))\n",
        path + (quote == '"' ? " '\"'" : " \"'\""));
    ASSERT_EQ(r.Status, 0) << r.Out;
    // The JSON must show every value, including embedded quotes, separators and line breaks,
    // exactly as written.
    EXPECT_EQ(r.Out,
              "[[\"plain\", \"with;sep\", \"with \\\"double\\\" and 'single'\", \"two\\nlines\", "
              "\"\", \"x\"], [\"1\", \"2,5\", \"\", \"  blanks  \", \"last\", \"\"]]\n")
        << "quote " << quote;
  }
}

}  // namespace
}  // namespace vdb::test
