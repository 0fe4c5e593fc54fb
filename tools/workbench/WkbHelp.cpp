/*
 * Holds the workbench's help texts as constant arrays of lines and finds them by topic name.
 * MakeTopic pairs each topic array with its name in kTopics and records the array's bounds;
 * HelpLines searches that table and copies out the matching lines, falling back to the command
 * list. The lines are engine text rather than UTF-8. kFielddesc holds a Windows-1252 byte, written
 * as \x96 followed by a separate literal, because a hex escape would otherwise also take the
 * following digit 2 as part of its value.
 */
#include "tools/workbench/WkbHelp.h"

#include <array>

namespace vdb::wkb {

namespace {

// This is the fallback text for an empty or unknown topic. fielddesc can be reached through help
// but is not a command, so it does not appear here.
constexpr std::string_view kCommandList[] = {
    "  Abbreviations are not allowed. The commands are:",
    "  altertable    Modifies an existing table.",
    "  bye           Ends the vdbwkb session.",
    "  cd            Changes the current directory.",
    "  debug         Toggles debug mode. (Debug mode prints log messages.)",
    "  delindex      Deletes an index from a table.",
    "  deltable      Deletes all files of a table.",
    "  help          Prints this list of commands.",
    "  newftindex    Create a new full text index for a table.",
    "  newindex      Creates a new index for a table.",
    "  newtable      Creates a new table.",
    "  pwd           Prints current working directory.",
    "  show          Shows a rough preview of the table.",
    "  rename        Renames a table.",
    "  repair        Rebuilds a table and all its indexes.",
    "  tableinfo     Shows the description of a table.",
    "  Type help <cmd> to get more specific help for a command.",
    "  Note: You may also use vdbwkb in batch mode by appending the command directly",
    "  to the call. Example:",
    "  vdbwkb tableinfo mytable",
};

constexpr std::string_view kAltertable[] = {
    "  altertable <table> [-p<password>] [-k<key>] [-l<level>] <changes>",
    "  <password> requires password for opening table.",
    "  <key> encrypts table with given key (1..4294967295).",
    "  <level> indicates the version of the database file (0..3).",
    "    0 keeps the current table level, default.",
    "  <changes> is a comma separated list of modifications:",
    "  <c>=               deletes column c (one-based)",
    "  <c>=<fielddesc>    modifies column c to <fielddesc>",
    "  n[<c>]=<fielddesc> inserts a new column with the given structure at position c",
    "  The format of <fielddesc> is the same as for the newtable command. Type",
    "  'help fielddesc' to get detailed information.",
    "  Example:",
    "  vdbwkb> altertable tt.dat 3=S80Name,5=,n=FAmount",
};

// The one-line commands share one shape: the syntax, the word Example and a sample call.
constexpr std::string_view kBye[] = {"  bye", "  Example:", "  vdbwkb> bye"};
constexpr std::string_view kCd[] = {"  cd <directory>", "  Example:", "  vdbwkb> cd mydirectory"};
constexpr std::string_view kDebug[] = {"  debug", "  Example:", "  vdbwkb> debug"};
constexpr std::string_view kDeltable[] = {"  deltable <table>", "  Example:",
                                          "  vdbwkb> deltable data/mytable"};
// The index name is given bare, like the sample's t1byage.ind, while the table may carry a path.
constexpr std::string_view kDelindex[] = {
    "  delindex <table> <index>",
    "  <index> is the name of the index without path information.",
    "  Example:",
    "  vdbwkb> delindex data/table1.dat t1byage.ind",
};

// 0x96 is the en dash of Windows-1252.
constexpr std::string_view kFielddesc[] = {
    "  The syntax of a field descriptor is: <type><modifier><name>",
    "  <type> is a one character column type identifier.",
    "  <modifier> defines length, nullability and other special properties.",
    "    For numeric columns 0 defines a field that can be empty/null.",
    "  <name> is the field name and consists of characters, digits, -, _:",
    "    S<length><name>      Alphanumeric field of length <length>",
    "    H[0]<name>           Small Integer (-32768..32767)",
    "    I[0]<name>           Long Integer (\x96" "2147483648..2147483647)",
    "    F[0]<prec><name>     Floating number, (precision 1..9)",
    "    B[0]<name>           Byte (-128..+127)",
    "    J[0]<name>           Boolean",
    "    D[0]<name>           Date",
    "    A'<values>'<name>    Enumeration field containing one of the given values",
    "    L'<table>'<name>     Link field pointing to the given target table",
    "    Z[0]<name>           Time",
    "    M<name>              Memo",
    "    N[u]'<idinfo>'<name> Record id (counter), IdInfo is the definition of a",
    "                         secondary index related to the record id. Optional u",
    "                         defines an unique id index, there must be no duplicates",
    "    P<name>              Picture field containing large binary objects",
    "    R'<table>'<name>     Relation building a m:n relation to target",
    "                         table <table>",
    "  Examples:",
    "    S255Town; HCount; I0Number; F0Av-Weight; JMarried; A'male,female'Sex;",
    "    N'LastName,FirstName'RecordId; L'COMPANIES'Company",
};

// Reached with the topic help, the same name as the command that prints all these texts.
constexpr std::string_view kHelp[] = {"  help <commmand>", "  Example:",
                                      "  vdbwkb> help tableinfo"};

// The word table's first column must be alphanumeric, and the searched columns are passed as one
// comma list, as in title,content.
constexpr std::string_view kNewftindex[] = {
    "  newftindex <table> <index table> <relation field> <columns>",
    "  Creates a new full-text index for the table.",
    "  <index table> is a VireoDB table whose first column is alphanumeric.",
    "  <relation field> is a relation field in <table> that connects to <index table>.",
    "  <columns> is a comma-separated list of alphanumeric columns of <table>,",
    "    that are to be searched for the full-text index.",
    "  Example:",
    "  vdbwkb> newftindex books words keywords title,content",
};

constexpr std::string_view kNewindex[] = {
    "  newindex <table> <index> <definition> [-u]",
    "  <index> is the name of the index without path",
    "  <definition> is a list of table column names that make up the index",
    "  -u each value in the index is unique, there are no duplicates.",
    "  Example:",
    "  vdbwkb> newindex animals animalsbynameandcountry Name,Country",
};

// The letter list names every type TypeOfLetter in WkbFieldDesc.cpp maps except C and N, which it
// also accepts. The sample call is split over two help lines after a comma.
constexpr std::string_view kNewtable[] = {
    "  newtable <table> [-p<password>] [-k<key>] [-l<level>] <fielddesc>{,<fielddesc>}",
    "  <password> requires password for opening table.",
    "  <key> encrypts table with given key (1..4294967295).",
    "  <level> indicates the version of the database file (1..3).",
    "    Some features of the table depend on the TableLevel, e.g. DateTime",
    "    fields are available only from TableLevel 3 on.",
    "    1 is compatible with VDB for DOS, WinVDB and KPR 1/2 (OEM Charset)",
    "    2 is compatible with fLB 1/2 and KPR 3 (ANSI Charset)",
    "    3 default, has the new field types for long integers and datetime values",
    "  <fielddesc> contains the description for a table column. The field",
    "    descriptions are separated by commas without any white spaces:",
    "    S=Alphanumeric, H=SmallInt, I=Integer, F=Float, B=Byte, J=Bool,",
    "    D=Date, A=Enum, L=Link, Z=Time, M=Memo, P=Blob, R=Relation",
    "    A more detailed description of field descriptors is obtained with",
    "    'help fielddesc'.",
    "  Note: You should always include a record id in your tables for an automatic",
    "    primary index and for easy linking.",
    "  Example:",
    "  vdbwkb> newtable animals S40Name,F0Weight,A'Land,Water,Air'Area,PPicture,",
    "    MDescription,N'Name'RecordId",
};

// pwd takes no argument, like bye and debug.
constexpr std::string_view kPwd[] = {"  pwd", "  Example:", "  vdbwkb> pwd"};
// Takes two names: the table and its new name.
constexpr std::string_view kRename[] = {"  renambe <table> <newname>", "  Example:",
                                        "  vdbwkb> rename mytable yourtable"};
constexpr std::string_view kRepair[] = {"  repair <table>", "  Example:",
                                        "  vdbwkb> repair mytable"};
constexpr std::string_view kShow[] = {"  show <table>", "  Example:", "  vdbwkb> show mytable"};
// The field specifications it mentions use the newtable notation, the one FieldSpecToDesc prints.
constexpr std::string_view kTableinfo[] = {
    "  tableinfo <table>",
    "  prints a list of field specifications and index definitions. The field",
    "  specifications are listed in the description of the newtable command.",
    "  Example:",
    "  vdbwkb> tableinfo animals",
};

// One help topic: its exact lookup name and the half-open range [begin, end) of its lines in a
// static array, so the lines are not copied until HelpLines returns them.
struct Topic {
  std::string_view name;
  const std::string_view* begin;
  const std::string_view* end;
};

// N is deduced from the array, so a topic's range covers every line of its array: kBye, with three
// lines, gets end = kBye + 3.
template <size_t N>
constexpr Topic MakeTopic(std::string_view name, const std::string_view (&lines)[N]) {
  return Topic{name, lines, lines + N};
}

// The table is searched front to back and compared exactly, so a topic must be written in lower
// case with no spaces. Every name appears once, so the order affects nothing but search time.
constexpr std::array kTopics = {
    MakeTopic("altertable", kAltertable), MakeTopic("bye", kBye),
    MakeTopic("cd", kCd),                 MakeTopic("debug", kDebug),
    MakeTopic("deltable", kDeltable),     MakeTopic("delindex", kDelindex),
    MakeTopic("fielddesc", kFielddesc),   MakeTopic("help", kHelp),
    MakeTopic("newftindex", kNewftindex), MakeTopic("newindex", kNewindex),
    MakeTopic("newtable", kNewtable),     MakeTopic("pwd", kPwd),
    MakeTopic("rename", kRename),         MakeTopic("repair", kRepair),
    MakeTopic("show", kShow),             MakeTopic("tableinfo", kTableinfo),
};

}  // namespace

// Returns copies of the views, not of the text; they point into static literals and stay valid
// after the vector is gone.
std::vector<std::string_view> HelpLines(std::string_view topic) {
  for (const Topic& t : kTopics) {
    // Comparison is exact and case-sensitive: "Help" or "help " finds no topic.
    if (t.name == topic) return std::vector<std::string_view>(t.begin, t.end);
  }
  // An empty topic or any name not in kTopics yields the whole command list.
  return std::vector<std::string_view>(std::begin(kCommandList), std::end(kCommandList));
}

}  // namespace vdb::wkb
