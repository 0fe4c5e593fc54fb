// The command line of vdbdatax: what each option sets (the parser in the
// test process), and what the built program prints for help requests and
// for every command-line error, byte for byte.
#include <string>
#include <vector>

#include "tests/tools/datax/DataxFixture.h"
#include "tools/datax/DataExchange.h"
#include "tools/datax/DataxCommandLine.h"

namespace vdb::test {
namespace {

using datax::DataxCommandLine;
using datax::ParseCommandLine;

// Expected level-1 help, compared byte for byte after the banner, so every space and line break
// here matters.
const char kHelp1[] =
    R"txt(vdbDataX is a tool for importing and exporting records between VireoDB and
other table formats. While importing into a VireoDB table always adds new rows,
exporting from a VireoDB table creates a new file for the exported records.
The syntax is:
vdbdatax <SourceTable> <TargetTable> [-a<FieldAssignments>] [-c<FilterCondition>][-f<TableFormat>] [-s<Separator>] [-q<Quote>] [-r<Columns>] [-m<Mode>] [-h<Level>]

<SourceTable>     File name including extension of the table to export from
<TargetTable>     File name including extension of the table to import to
<FieldAssignment> Maps source fields to destination fields (import only):
                  <destfld8>=<srcfld1>,<destfld3>=<srcfld2>,...
<FilterCondition> Condition for records to be imported/exported, e.g:
                  Date < 10/2/1999 and Name like 'Smi*'
<TableFormat>     Table format of the non-VireoDB table. Formats available:
                  dbase, sdf, vdb, mybase
<Separator>       Separator character in text files, e.g: ; or ,
<Quote>           Defines the character used to enclose strings in a text file.
                  NOTE: Use -qd instead of -q" and -qs instead of -q'.
<Mode>            Transfer mode, VireoDB to VireoDB transfer only:
                  a=append records to target, c=create new target table
<Level>           Shows help text for the given level:
                  1=overview, 2=extended syntax
Type vdbDataX -h2 to get extended syntax help.
)txt";

// Expected level-2 help; the extra space before "to sdf." is part of the output being checked.
const char kHelp2[] =
    R"txt(Extended Syntax Help (type vdbDataX -h1 to see an overview):
<FieldAssignment> determines which field from the source table is
  used for a given field of the target table:
  <TargetField>=<SourceField>,<TargetField>=<SourceField>,...
  Target and source fields can be given by name or by number. Examples:
  Name=LastName,DateOfBirth=Birth,Town=City
  Name=$3,DateOfBirth=$2,Town=$1
<FilterCondition> vireoDB search-condition that restricts the records to be
  moved. Enclose this argument in double quotes. Examples:
  "-cName like 'Smi*'", "-cDateOfBirth > 1/1/1900"
<TableFormat> is the file type of the non-VireoDB table:
  dbase      dBase file
  sdf        text file, values separated by <Separator> and quoted by <Quote>
  vdb        VireoDB database file
  mybase     MyBase/XML file (export only)
Set <Separator> to properly analyze the field values in a text file to
  import. When exporting, Separator determines the separator character to
  create for the output file. Separator is needed only for text files
  i.e. if TableFormat is set to sdf.
Set <Quote> to a value different from #0 to enclose strings in the exported
  file. When importing, Quote is important to determine the correct values
  for strings from the import file. Quote only matters when TableFormat is set
   to sdf.
<Columns> this option for text files exports or imports the first row as the
  names of the table columns.
)txt";

// Each call parses into a fresh DataxCommandLine, so every case starts from the initial values;
// parser errors are thrown to the caller.
DataxCommandLine Parse(const std::vector<std::string>& args) {
  DataxCommandLine cmd;
  ParseCommandLine(args, cmd);
  return cmd;
}

// With no arguments the initial values are dBase format, no separator or quote, no column names,
// transfer mode 0 and help level 0.
TEST(DataxCommandLineParse, EmptyCommandLineKeepsTheInitialValues) {
  const DataxCommandLine cmd = Parse({});
  EXPECT_EQ(cmd.source, "");
  EXPECT_EQ(cmd.target, "");
  EXPECT_EQ(cmd.format, tffDBase);
  EXPECT_EQ(cmd.separator, '\0');
  EXPECT_EQ(cmd.quote, '\0');
  EXPECT_FALSE(cmd.columnNames);
  EXPECT_EQ(cmd.transferMode, 0);
  EXPECT_EQ(cmd.helpLevel, 0);
}

// Option letters are accepted in upper case. The first two arguments without '-' become source and
// target in that order, and the text after -a or -c is kept as given, spaces included.
TEST(DataxCommandLineParse, NamesAndTextOptionsInAnyOrder) {
  const DataxCommandLine cmd =
      Parse({"-aName=$2, Town=$1", "src.txt", "-CName like 'Smi*'", "dst.DAT", "-R"});
  EXPECT_EQ(cmd.source, "src.txt");
  EXPECT_EQ(cmd.target, "dst.DAT");
  EXPECT_EQ(cmd.assignments, "Name=$2, Town=$1");
  EXPECT_EQ(cmd.condition, "Name like 'Smi*'");
  EXPECT_TRUE(cmd.columnNames);
}

// Only the first character after the option letter counts ("-S,x" gives ','), and an empty value
// leaves '\0'. -qd and -qs stand for '"' and '\'' only in lower case ("-qD" gives 'D'). Modes
// 'a'/'A' give 1 and a word starting with 'c' gives 2. A bare "-h" or an unknown digit gives level
// 1, and "-h22" reads only its first digit.
TEST(DataxCommandLineParse, OneCharacterOptions) {
  struct Case {
    const char* arg;
    char separator;
    char quote;
    int mode;
    int help;
  };
  const Case cases[] = {
      {"-s;", ';', '\0', 0, 0},       {"-S,x", ',', '\0', 0, 0}, {"-sD", 'D', '\0', 0, 0},
      {"-s", '\0', '\0', 0, 0},       {"-qd", '\0', '"', 0, 0},  {"-qD", '\0', 'D', 0, 0},
      {"-qs", '\0', '\'', 0, 0},      {"-qS", '\0', 'S', 0, 0},  {"-q|", '\0', '|', 0, 0},
      {"-Q", '\0', '\0', 0, 0},       {"-ma", '\0', '\0', 1, 0}, {"-mA", '\0', '\0', 1, 0},
      {"-Mcreate", '\0', '\0', 2, 0}, {"-h", '\0', '\0', 0, 1},  {"-h1", '\0', '\0', 0, 1},
      {"-H2", '\0', '\0', 0, 2},      {"-h3", '\0', '\0', 0, 1}, {"-h22", '\0', '\0', 0, 2},
  };
  for (const Case& c : cases) {
    const DataxCommandLine cmd = Parse({c.arg});
    EXPECT_EQ(cmd.separator, c.separator) << c.arg;
    EXPECT_EQ(cmd.quote, c.quote) << c.arg;
    EXPECT_EQ(cmd.transferMode, c.mode) << c.arg;
    EXPECT_EQ(cmd.helpLevel, c.help) << c.arg;
  }
}

// File names keep their bytes unchanged. In option texts each two-byte sequence becomes a single
// byte, e.g. \xc3\xbc becomes \xfc and \xc2\xa7 becomes the separator \xa7.
TEST(DataxCommandLineParse, NamesStayFileNamesAndOptionTextsBecomeEngineText) {
  const DataxCommandLine cmd =
      Parse({"M\xc3\xbcller.dat", "-cName = 'M\xc3\xbcller'", "-aT\xc3\xa4g=$1", "-s\xc2\xa7",
             "-q\xc3\xa9", "\xc3\xa9t\xc3\xa9.txt"});
  EXPECT_EQ(cmd.source, "M\xc3\xbcller.dat");
  EXPECT_EQ(cmd.target, "\xc3\xa9t\xc3\xa9.txt");
  EXPECT_EQ(cmd.condition, "Name = 'M\xfcller'");
  EXPECT_EQ(cmd.assignments, "T\xe4g=$1");
  EXPECT_EQ(cmd.separator, '\xa7');
  EXPECT_EQ(cmd.quote, '\xe9');
}

TEST(DataxCommandLineParse, FormatsCompareInLowerCase) {
  const std::pair<const char*, TTableFormat> cases[] = {{"-fdbase", tffDBase},
                                                        {"-fDBASE", tffDBase},
                                                        {"-Fsdf", tffSDF},
                                                        {"-fVdb", tffVdb},
                                                        {"-fMyBase", tffMyBase}};
  // The leading "-fsdf" is overridden by the case's own -f option, so these also show that the
  // later format option wins.
  for (const auto& [arg, format] : cases) EXPECT_EQ(Parse({"-fsdf", arg}).format, format) << arg;
}

// Every case must throw ECmdLineParser with exactly this message. "-bx" reports only 'b', a bare
// "-" reports an empty letter, and an empty string still counts as the third name.
TEST(DataxCommandLineParse, Errors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"-x"}, "Invalid option x."},
      {{"-t"}, "Invalid option t."},
      {{"-bx"}, "Invalid option b."},
      {{"-1"}, "Invalid option 1."},
      {{"-"}, "Invalid option ."},
      {{"-fpdf"}, "Unknown table format pdf"},
      {{"-fdbasex"}, "Unknown table format dbasex"},
      {{"-f"}, "Unknown table format "},
      {{"-mz"}, "Unknown transfer mode z."},
      {{"-m"}, "Unknown transfer mode ."},
      {{"a", "", "c"}, "Options must be preceeded by '-'."},
      // A character outside ASCII is shown whole, as the console gave it.
      {{"-\xc3\xa9x"}, "Invalid option \xc3\xa9."},
      {{"-m\xc3\x89"}, "Unknown transfer mode \xc3\x89."},
  };
  for (const Case& c : cases) {
    DataxCommandLine cmd;
    try {
      ParseCommandLine(c.args, cmd);
      // ADD_FAILURE records the missing error but lets the loop go on to the next case.
      ADD_FAILURE() << "no error for " << ::testing::PrintToString(c.args);
    } catch (const datax::ECmdLineParser& e) {
      EXPECT_EQ(e.Message(), c.message) << ::testing::PrintToString(c.args);
    }
  }
}

// With two VireoDB tables, modes 0 and 1 import and mode 2 exports. With only the source a VireoDB
// table the result is always export, with only the target always import, even in mode 2.
TEST(DataxCommandLineParse, Direction) {
  using datax::ChooseDirection;
  using datax::ExchangeDirection;
  struct Case {
    bool sourceIsVdb;
    bool targetIsVdb;
    int mode;
    ExchangeDirection direction;
  };
  const Case cases[] = {
      {true, true, 0, ExchangeDirection::kImport},  {true, true, 1, ExchangeDirection::kImport},
      {true, true, 2, ExchangeDirection::kExport},  {true, false, 0, ExchangeDirection::kExport},
      {true, false, 1, ExchangeDirection::kExport}, {false, true, 0, ExchangeDirection::kImport},
      {false, true, 2, ExchangeDirection::kImport},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseDirection(c.sourceIsVdb, c.targetIsVdb, c.mode), c.direction)
        << c.sourceIsVdb << c.targetIsVdb << c.mode;
  // The extension of the last path component decides, in any letter case; a dot in a directory
  // name does not count, and ".rel" is not accepted here.
  EXPECT_TRUE(datax::IsVdbTableName("dir.x/a.DAT"));
  EXPECT_FALSE(datax::IsVdbTableName("a.rel"));
  EXPECT_FALSE(datax::IsVdbTableName("a.dat/b"));
}

using DataxHelpTest = DataxTest;

// Fewer than two names, or any -h option, gives help instead of a transfer; an unknown level such
// as 9 shows level 1.
TEST_F(DataxHelpTest, HelpLevels) {
  struct Case {
    std::vector<std::string> args;
    const char* help;
  };
  const Case cases[] = {
      {{}, kHelp1},
      {{"a.dat", "-fDBASE"}, kHelp1},
      {{"-h9", "a.dat", "b.txt"}, kHelp1},
      {{"a.dat", "b.dbf", "-H2"}, kHelp2},
  };
  for (const Case& c : cases) {
    // Run returns the built program's console output, which always begins with the banner.
    EXPECT_EQ(Run(c.args), Banner() + c.help) << ::testing::PrintToString(c.args);
  }
  // A help request with two names moves nothing.
  EXPECT_FALSE(FileExists(dir.File("b.dbf")));
}

TEST_F(DataxHelpTest, CommandLineErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Option letters are reported in the case they were typed, but table formats and transfer modes
  // are reported in lower case ("PDF" gives pdf, "Z" gives z).
  const Case cases[] = {
      {{"a.dat", "b.txt", "-X"}, "Invalid option X."},
      {{"-fPDF", "a.dat", "b.pdf"}, "Unknown table format pdf"},
      {{"-mZ"}, "Unknown transfer mode z."},
      {{"a.dat", "b.dat", "c.dat"}, "Options must be preceeded by '-'."},
      // The first error ends the parsing; a help option after it is not seen.
      {{"-x", "-y", "-h2"}, "Invalid option x."},
      {{"a", "b", "c", "-x"}, "Options must be preceeded by '-'."},
      // The table formats and the separator are checked before any file.
      {{"a.dat", "b.txt", "-fsdf"},
       "Text files need a separator character: add the option -s<Separator>."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), Failed(c.message)) << ::testing::PrintToString(c.args);
  }
  // No case, including the -fsdf one, creates the target file.
  EXPECT_FALSE(FileExists(dir.File("b.txt")));
}

// Neither ".txt", ".dbf", ".rel", a name whose last extension is ".txt", nor "dat" without a dot
// counts as a VireoDB table, so all three give the same message followed by the help hint.
TEST_F(DataxHelpTest, NeitherNameIsAVireoDbTable) {
  const std::string expected =
      Banner() +
      "One of the exchanging tables must be a VireoDB table. Please add the extension (.dat or "
      ".rel) to the table name.\nType vdbDataX -h for help\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"a.txt", "b.dbf"}, {"a.rel", "b.txt", "-fsdf"}, {"a.dat.txt", "dat"}}) {
    EXPECT_EQ(Run(args), expected) << ::testing::PrintToString(args);
  }
}

}  // namespace
}  // namespace vdb::test
