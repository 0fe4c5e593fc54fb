// The workbench as a user sees it: banner, prompt loop and batch mode, the
// dispatcher's answers, every help text byte for byte, and the commands that
// work on the current directory and the debug switch.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/tools/workbench/WkbFixture.h"

namespace vdb::test {
namespace {

using WorkbenchConsoleTest = WorkbenchTest;

// One help topic as typed after "help" and the exact text the workbench must answer with. The
// empty topic stands for a bare "help", and its text, the command list, is the answer several
// tests expect whenever a topic is not recognised.
struct HelpCase {
  const char* topic;
  const char* text;
};

// The help texts as the user must see them (UTF-8; the en dash of the long
// integer line included).
const HelpCase kHelpCases[] = {
    {"",
     R"txt(  Abbreviations are not allowed. The commands are:
  altertable    Modifies an existing table.
  bye           Ends the vdbwkb session.
  cd            Changes the current directory.
  debug         Toggles debug mode. (Debug mode prints log messages.)
  delindex      Deletes an index from a table.
  deltable      Deletes all files of a table.
  help          Prints this list of commands.
  newftindex    Create a new full text index for a table.
  newindex      Creates a new index for a table.
  newtable      Creates a new table.
  pwd           Prints current working directory.
  show          Shows a rough preview of the table.
  rename        Renames a table.
  repair        Rebuilds a table and all its indexes.
  tableinfo     Shows the description of a table.
  Type help <cmd> to get more specific help for a command.
  Note: You may also use vdbwkb in batch mode by appending the command directly
  to the call. Example:
  vdbwkb tableinfo mytable
)txt"},
    {"altertable",
     R"txt(  altertable <table> [-p<password>] [-k<key>] [-l<level>] <changes>
  <password> requires password for opening table.
  <key> encrypts table with given key (1..4294967295).
  <level> indicates the version of the database file (0..3).
    0 keeps the current table level, default.
  <changes> is a comma separated list of modifications:
  <c>=               deletes column c (one-based)
  <c>=<fielddesc>    modifies column c to <fielddesc>
  n[<c>]=<fielddesc> inserts a new column with the given structure at position c
  The format of <fielddesc> is the same as for the newtable command. Type
  'help fielddesc' to get detailed information.
  Example:
  vdbwkb> altertable tt.dat 3=S80Name,5=,n=FAmount
)txt"},
    {"bye",
     R"txt(  bye
  Example:
  vdbwkb> bye
)txt"},
    {"cd",
     R"txt(  cd <directory>
  Example:
  vdbwkb> cd mydirectory
)txt"},
    {"debug",
     R"txt(  debug
  Example:
  vdbwkb> debug
)txt"},
    {"deltable",
     R"txt(  deltable <table>
  Example:
  vdbwkb> deltable data/mytable
)txt"},
    {"delindex",
     R"txt(  delindex <table> <index>
  <index> is the name of the index without path information.
  Example:
  vdbwkb> delindex data/table1.dat t1byage.ind
)txt"},
    {"fielddesc",
     R"txt(  The syntax of a field descriptor is: <type><modifier><name>
  <type> is a one character column type identifier.
  <modifier> defines length, nullability and other special properties.
    For numeric columns 0 defines a field that can be empty/null.
  <name> is the field name and consists of characters, digits, -, _:
    S<length><name>      Alphanumeric field of length <length>
    H[0]<name>           Small Integer (-32768..32767)
    I[0]<name>           Long Integer (–2147483648..2147483647)
    F[0]<prec><name>     Floating number, (precision 1..9)
    B[0]<name>           Byte (-128..+127)
    J[0]<name>           Boolean
    D[0]<name>           Date
    A'<values>'<name>    Enumeration field containing one of the given values
    L'<table>'<name>     Link field pointing to the given target table
    Z[0]<name>           Time
    M<name>              Memo
    N[u]'<idinfo>'<name> Record id (counter), IdInfo is the definition of a
                         secondary index related to the record id. Optional u
                         defines an unique id index, there must be no duplicates
    P<name>              Picture field containing large binary objects
    R'<table>'<name>     Relation building a m:n relation to target
                         table <table>
  Examples:
    S255Town; HCount; I0Number; F0Av-Weight; JMarried; A'male,female'Sex;
    N'LastName,FirstName'RecordId; L'COMPANIES'Company
)txt"},
    {"help",
     R"txt(  help <commmand>
  Example:
  vdbwkb> help tableinfo
)txt"},
    {"newftindex",
     R"txt(  newftindex <table> <index table> <relation field> <columns>
  Creates a new full-text index for the table.
  <index table> is a VireoDB table whose first column is alphanumeric.
  <relation field> is a relation field in <table> that connects to <index table>.
  <columns> is a comma-separated list of alphanumeric columns of <table>,
    that are to be searched for the full-text index.
  Example:
  vdbwkb> newftindex books words keywords title,content
)txt"},
    {"newindex",
     R"txt(  newindex <table> <index> <definition> [-u]
  <index> is the name of the index without path
  <definition> is a list of table column names that make up the index
  -u each value in the index is unique, there are no duplicates.
  Example:
  vdbwkb> newindex animals animalsbynameandcountry Name,Country
)txt"},
    {"newtable",
     R"txt(  newtable <table> [-p<password>] [-k<key>] [-l<level>] <fielddesc>{,<fielddesc>}
  <password> requires password for opening table.
  <key> encrypts table with given key (1..4294967295).
  <level> indicates the version of the database file (1..3).
    Some features of the table depend on the TableLevel, e.g. DateTime
    fields are available only from TableLevel 3 on.
    1 is compatible with VDB for DOS, WinVDB and KPR 1/2 (OEM Charset)
    2 is compatible with fLB 1/2 and KPR 3 (ANSI Charset)
    3 default, has the new field types for long integers and datetime values
  <fielddesc> contains the description for a table column. The field
    descriptions are separated by commas without any white spaces:
    S=Alphanumeric, H=SmallInt, I=Integer, F=Float, B=Byte, J=Bool,
    D=Date, A=Enum, L=Link, Z=Time, M=Memo, P=Blob, R=Relation
    A more detailed description of field descriptors is obtained with
    'help fielddesc'.
  Note: You should always include a record id in your tables for an automatic
    primary index and for easy linking.
  Example:
  vdbwkb> newtable animals S40Name,F0Weight,A'Land,Water,Air'Area,PPicture,
    MDescription,N'Name'RecordId
)txt"},
    {"pwd",
     R"txt(  pwd
  Example:
  vdbwkb> pwd
)txt"},
    {"rename",
     R"txt(  renambe <table> <newname>
  Example:
  vdbwkb> rename mytable yourtable
)txt"},
    {"repair",
     R"txt(  repair <table>
  Example:
  vdbwkb> repair mytable
)txt"},
    {"show",
     R"txt(  show <table>
  Example:
  vdbwkb> show mytable
)txt"},
    {"tableinfo",
     R"txt(  tableinfo <table>
  prints a list of field specifications and index definitions. The field
  specifications are listed in the description of the newtable command.
  Example:
  vdbwkb> tableinfo animals
)txt"},
};

// The input and the expected answers are built in the same order, because Session places each
// answer after one prompt in turn. The first case sends "help " with a trailing blank, which must
// give the same command list as a bare "help".
TEST_F(WorkbenchConsoleTest, EveryHelpTopicIsWrittenExactly) {
  // One session asks for every topic; unknown topics and a bare "help"
  // give the command list.
  std::string input;
  std::vector<std::string> answers;
  // Each topic line gets exactly one answer. A missing or extra answer shifts every later prompt
  // and makes the whole comparison fail.
  for (const HelpCase& c : kHelpCases) {
    input += std::string("help ") + c.topic + "\n";
    answers.push_back(c.text);
  }
  // "help Newtable" expects the command list and not the newtable text, so topic matching is
  // case-sensitive. Unknown or differently cased topics fall back to the list.
  input += "help\nhelp nosuchtopic\nhelp Newtable\n";
  // The three lines appended above each answer with the command list, which is kHelpCases[0].text.
  for (int i = 0; i < 3; ++i) answers.push_back(kHelpCases[0].text);
  // Session adds the closing prompt that meets the end of input, so the run must end without
  // writing anything after it.
  EXPECT_EQ(Run(input), Session(answers));
}

// Command words must match exactly: "Help" differs in case and "newtabl" is an abbreviation, and
// both are rejected by name. The empty line and " help" with a leading blank both print an empty
// word after "Unknown command", so a line that starts with a blank yields an empty command word.
TEST_F(WorkbenchConsoleTest, UnknownWordsAndEmptyLinesAreUnknownCommands) {
  // The hint starts with the period that ends the "Unknown command <word>" sentence. For the empty
  // line this reads "Unknown command . Type ...".
  const std::string hint = ". Type 'help' to get a list of available commands.\n";
  EXPECT_EQ(Run("\nHelp\nnewtabl x\n help\n"),
            Session({"Unknown command " + hint, "Unknown command Help" + hint,
                     "Unknown command newtabl" + hint, "Unknown command " + hint}));
}

TEST_F(WorkbenchConsoleTest, ByeExitAndQuitEndTheSessionAndTheRestIsNotRead) {
  // Each ending word must stop reading input. Otherwise the following "debug" line would answer
  // "Debug mode is on." and the output would not equal the bare Session({}). The streamed word
  // names the case that failed.
  for (const char* word : {"bye", "exit", "quit"}) {
    EXPECT_EQ(Run(std::string(word) + "\ndebug\n"), Session({})) << word;
  }
  // With no input at all, the end of input alone ends the session, and the output is the same as
  // after bye.
  EXPECT_EQ(Run(""), Session({}));
  // A last line without its line end is still a command.
  EXPECT_EQ(Run("debug"), Session({"Debug mode is on.\n"}));
}

// Batch echoes every argument followed by a blank, which is why the echoed lines end in "help bye
// ". Here stdin holds "debug\n", yet no "Debug mode is on." appears, so batch mode does not read
// standard input.
TEST_F(WorkbenchConsoleTest, BatchModeRunsTheArgumentsAsOneCommand) {
  // Two arguments, "help bye", give the bye help text.
  EXPECT_EQ(Run("", {"help", "bye"}), Batch("help bye ", "  bye\n  Example:\n  vdbwkb> bye\n"));
  // With a third argument, "help newtable extra" answers with the command list rather than the
  // newtable text.
  EXPECT_EQ(Run("debug\n", {"help", "newtable", "extra"}),
            Batch("help newtable extra ", kHelpCases[0].text));
  // One argument is a command too: it runs, and nothing is read.
  EXPECT_EQ(Run("debug\n", {"help"}), Batch("help ", kHelpCases[0].text));
  // pwd prints the scratch directory because Run starts the program in it.
  EXPECT_EQ(Run("debug\n", {"pwd"}), Batch("pwd ", dir_.Path() + "\n"));
}

// Both the -p and -k values must be masked as *** in the echo.
TEST_F(WorkbenchConsoleTest, BatchModeHidesPasswordAndKeyInItsEcho) {
  const std::string out = Run("", {"newtable", "t", "-psecret", "-k77", "S10A"});
  // These two finds search the whole output, not just the echo line, so neither value may appear
  // anywhere in it.
  EXPECT_EQ(out.find("secret"), std::string::npos);
  EXPECT_EQ(out.find("77"), std::string::npos);
  EXPECT_NE(out.find("Executing command newtable t -p*** -k*** S10A ...\n"), std::string::npos);
  // Masking affects only the echo. The command still runs with the real values and creates t.dat
  // in the scratch directory.
  EXPECT_TRUE(FileExists(dir_.File("t.dat")));
}

TEST_F(WorkbenchConsoleTest, DebugTogglesAndCdPwdFollowTheDirectory) {
  // This is an ASSERT so that a failed mkdir stops the test before the cd steps produce misleading
  // mismatches.
  ASSERT_EQ(::mkdir(dir_.File("sub").c_str(), 0700), 0);
  // Trace: pwd prints the directory; "cd sub" prints nothing while debug is off; debug turns on;
  // "cd .." now reports the new current directory; "cd nowhere" fails and the next pwd shows the
  // directory unchanged; debug turns off; "cd sub" is quiet again; and the last pwd shows the sub
  // directory.
  EXPECT_EQ(Run("pwd\ncd sub\ndebug\ncd ..\ncd nowhere\npwd\ndebug\ncd sub\npwd\n"),
            Session({dir_.Path() + "\n", "", "Debug mode is on.\n",
                     "Current directory is " + dir_.Path() + ".\n",
                     "Could not change to directory nowhere.\n", dir_.Path() + "\n",
                     "Debug mode is off.\n", "", dir_.File("sub") + "\n"}));
}

}  // namespace
}  // namespace vdb::test
