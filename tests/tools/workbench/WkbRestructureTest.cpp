// altertable, repair, rename, deltable and newftindex on tables the
// workbench makes: restructuring keeps the data, every message and error
// code of the modification list, renaming within the old directory, and a
// full-text index built over a relation column.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/tools/workbench/WkbFixture.h"

namespace vdb::test {
namespace {


// Every usage error that points the user at the help command ends with this text, so each expected
// message below is its first sentence plus kHint.
const char* const kHint = " Type 'help <command>' for more information.\n";

// Adds a five-column table with records to WorkbenchTest's Run, Session, AddRecords and dir_.
class WorkbenchRestructureTest : public WorkbenchTest {
 protected:
  // t.dat: Name, Age, Price, Flag, Town with two records.
  void MakePeople() {
    // The creation message lists each column with its position, type code and label, in the order
    // given on the command line.
    ASSERT_EQ(Run("newtable t S20Name,HAge,F02Price,JFlag,S10Town\n"),
              Session({"Creating table t.dat with these columns:\n  1 S20  Name\n  2 H    Age\n"
                       "  3 F02  Price\n  4 J    Flag\n  5 S10  Town\n"}));
    // Values are given as text and matched by column label, so "Ja"/"Nein" fill the J column and
    // "2.5" the F02 column.
    AddRecords("t.dat", {"Name", "Age", "Price", "Flag", "Town"},
               {{"Anna", "31", "2.5", "Ja", "Bonn"}, {"Bert", "42", "10", "Nein", "Kiel"}});
  }
};

// Traced through the list: 3=S80Cost replaces Price with a string column, 5= drops Town, n=FAmount
// appends a float, and n1=S4Code inserts before column 1. The result is Code, Name, Age, Cost,
// Flag, Amount.
TEST_F(WorkbenchRestructureTest, AlterTableReplacesDeletesAndInsertsKeepingTheData) {
  MakePeople();
  const std::string out =
      Run("altertable t.dat 3=S80Cost,5=,n=FAmount,n1=S4Code\ntableinfo t\nshow t\n");
  // The empty entry is the altertable line, which prints nothing on success. Show gives only the
  // first four columns: Code is new and empty, and Cost holds the old Price formatted with two
  // decimals (2.5 becomes "2.50", 10 becomes "10.00").
  EXPECT_EQ(out, Session({"",
                          "Table level: 3\nTable columns:\n"
                          "  1 S4   Code\n  2 S20  Name\n  3 H    Age\n  4 S80  Cost\n"
                          "  5 J    Flag\n  6 F    Amount\nIndexes:\n",
                          // The float's value becomes text in the string column.
                          "                   Anna                31                  2.50"
                          "                \n"
                          "                   Bert                42                  10.00"
                          "               \n"
                          "--- End of table reached ---\n"}));
}

// A narrowing that would make a unique index's keys equal is refused and
// told; the table keeps its column, its index stays unique and a duplicate
// is still refused.
TEST_F(WorkbenchRestructureTest, AlterTableRefusesToNarrowAUniqueKeyIntoDuplicates) {
  // With five characters, "123456789" and "123450000" both become "12345". The third key, "99999",
  // stays distinct, so exactly one pair collides.
  Run("newtable a S10Name,S15Chip\n");
  AddRecords("a.dat", {"Name", "Chip"},
             {{"A", "123456789"}, {"B", "123450000"}, {"C", "999990000"}});
  Run("newindex a bychip Chip -u\n");
  // Snapshot of the table's bytes, so the refusal can be shown to leave the file untouched.
  const std::vector<uint8_t> before = ReadAll(dir_.File("a.dat"));
  // Column 2 is narrowed from S15 to S5 while the unique index bychip covers it.
  const std::string out = Run("altertable a.dat 2=S5Chip\ntableinfo a\n");
  // Each check below is a substring search on the whole output, so the order of the duplicate
  // message and the tableinfo listing is not fixed.
  EXPECT_NE(out.find("Duplicate entry"), std::string::npos) << out;
  EXPECT_NE(out.find("bychip.ind"), std::string::npos) << out;
  EXPECT_NE(out.find("S15  Chip"), std::string::npos) << out;
  EXPECT_NE(out.find("Unique"), std::string::npos) << out;
  // The refused restructuring must not have rewritten the data file at all.
  EXPECT_EQ(ReadAll(dir_.File("a.dat")), before);
}

// MakePeople creates the five-column table t, so column 9 does not exist and 1 is a valid target
// for the option tests.
TEST_F(WorkbenchRestructureTest, AlterTableMessagesAndErrorCodes) {
  MakePeople();
  const std::vector<uint8_t> before = ReadAll(dir_.File("t.dat"));
  // Each line triggers exactly one error, and the last line confirms the table is unchanged; the
  // expected messages below follow the lines in order.
  const std::string out = Run(
      "altertable\n"
      "altertable t\n"
      "altertable nothere 1=\n"
      "altertable t 9=\n"
      "altertable t 3x\n"
      "altertable t x=S5A\n"
      "altertable t n3S5A\n"
      "altertable t n=X5\n"
      "altertable t 2=X5A\n"
      "altertable t -l5 1=\n"
      "altertable t -q 1=\n"
      "altertable t -kx 1=\n"
      "altertable t 99999999999=\n"
      "tableinfo t\n");
  // The 3x line gives "Unknown option" and x=S5A gives "No table structure given". Only the n=X5
  // description error carries a syntax hint, while 2=X5A prints the bare message. The number too
  // large for an int surfaces as an exception text rather than an error code.
  EXPECT_EQ(out,
            Session({"Table path is empty.\n", "No table modifications given.\n",
                     "Could not open table.\n", std::string("Column not found.") + kHint,
                     std::string("Unknown option.") + kHint,
                     std::string("No table structure given.") + kHint,
                     "= missing in modification definition. Type 'help altertable' to read the "
                     "correct syntax.\n",
                     "Invalid column description. Type 'help altertable' to read the correct "
                     "syntax.\n",
                     "Invalid column description.\n",
                     std::string("Invalid table level. Valid values are between 0 and 3") + kHint,
                     std::string("Unknown option.") + kHint, std::string("Invalid key.") + kHint,
                     "Exception: '99999999999' is not a valid integer value\n",
                     "Table level: 3\nTable columns:\n  1 S20  Name\n  2 H    Age\n"
                     "  3 F02  Price\n  4 J    Flag\n  5 S10  Town\nIndexes:\n"}));
  // Not one of the failed commands may alter the file.
  EXPECT_EQ(ReadAll(dir_.File("t.dat")), before);
}

// A value the changed column cannot hold refuses the change, naming the
// column; the table stays as it was.
TEST_F(WorkbenchRestructureTest, AlterTableNamesTheColumnThatCannotHoldAValue) {
  // 100000 is stored in an I0 column; changing the column to H0 cannot hold it.
  Run("newtable big.dat S8Code,I0Big\n");
  AddRecords("big.dat", {"Code", "Big"}, {{"A", "100000"}});
  const std::vector<uint8_t> before = ReadAll(dir_.File("big.dat"));
  // The engine's range error is printed with the label of the column whose value did not fit.
  EXPECT_EQ(Run("altertable big.dat 2=H0Big\n"), Session({"Range overflow: Big (-21)\n"}));
  EXPECT_EQ(ReadAll(dir_.File("big.dat")), before);
}

// A level-2 table whose N'Name'Id column yields r.inr and r.id, plus a user index byage on Age.
TEST_F(WorkbenchRestructureTest, RepairRebuildsTheTableWithItsIndexesAndLevel) {
  ASSERT_EQ(Run("newtable r -l2 S20Name,HAge,N'Name'Id\nnewindex r byage Age\n"),
            Session({"Creating table r.dat with these columns:\n  1 S20  Name\n  2 H    Age\n"
                     "  3 N    Id\n",
                     ""}));
  // Id is not supplied; the listing below shows 1 and 2 assigned in insertion order.
  AddRecords("r.dat", {"Name", "Age"}, {{"Anna", "31"}, {"Bert", "42"}});
  const std::string info =
      "Table level: 2\nTable columns:\n  1 S20  Name\n  2 H    Age\n  3 N    Id\nIndexes:\n"
      "r.inr                         Id:4\n"
      "r.id                          Name:20\n"
      "byage.ind                     Age:2\n";
  // In debug mode repair announces the restructuring and tableinfo the retrieval. Afterwards level
  // 2, all three indexes and both records are still there.
  EXPECT_EQ(Run("debug\nrepair r\ntableinfo r\nshow r\n"),
            Session({"Debug mode is on.\n",
                     "Restructuring table r.dat to these columns:\n  1 S20  Name\n  2 H    Age\n"
                     "  3 N    Id\n",
                     "Retrieving structure of table r.dat...\n" + info,
                     "Anna               31                  1                   \n"
                     "Bert               42                  2                   \n"
                     "--- End of table reached ---\n"}));
  // Raising the level to 3 and widening Age from H to I0 also changes byage's key length from
  // Age:2 to Age:5.
  EXPECT_EQ(Run("altertable r -l3 2=I0Age\ntableinfo r\n"),
            Session({"", "Table level: 3\nTable columns:\n  1 S20  Name\n  2 I0   Age\n"
                         "  3 N    Id\nIndexes:\n"
                         "r.inr                         Id:4\n"
                         "r.id                          Name:20\n"
                         "byage.ind                     Age:5\n"}));
}

// The subdirectory lets the test show that a bare new name is placed next to the old file, not in
// the working directory.
TEST_F(WorkbenchRestructureTest, RenameStaysInTheOldDirectoryAndRefusesAnExistingName) {
  ASSERT_EQ(::mkdir(dir_.File("data").c_str(), 0700), 0);
  // The M column gives data/a a .mmo file, which the checks below expect to be renamed along with
  // the .dat.
  ASSERT_EQ(Run("newtable data/a MNotes,S10Name\nnewtable c S5X\n"),
            Session({"Creating table data/a.dat with these columns:\n  1 M    Notes\n  2 S10  Name\n",
                     "Creating table c.dat with these columns:\n  1 S5   X\n"}));
  AddRecords("data/a.dat", {"Name"}, {{"kept"}});
  // Traced in order: a→b stays in data/, and c→d.DAT succeeds. d→data/b is refused because that
  // table exists. d alone lacks a target name, d→c succeeds, and a missing source gives -1.
  EXPECT_EQ(Run("rename data/a b\nshow data/b\nrename c d.DAT\nrename d data/b\nrename d\n"
                "rename d c\nrename nothere e\n"),
            Session({"", "                   kept                \n--- End of table reached ---\n",
                     "", "Table file already exists (-72)\n",
                     std::string("No filename for table given.") + kHint, "",
                     "File not found or access denied (-1)\n"}));
  // The memo file travels with the table under the new name.
  EXPECT_TRUE(FileExists(dir_.File("data/b.dat")));
  EXPECT_TRUE(FileExists(dir_.File("data/b.mmo")));
  EXPECT_FALSE(FileExists(dir_.File("data/a.dat")));
  EXPECT_FALSE(FileExists(dir_.File("data/a.mmo")));
  EXPECT_TRUE(FileExists(dir_.File("c.dat")));
  // c ended under its own name again after the d round trip.
  EXPECT_FALSE(FileExists(dir_.File("d.dat")));
  // An existing table is never replaced.
  EXPECT_EQ(Run("newtable e S5X\nrename c e\n"),
            Session({"Creating table e.dat with these columns:\n  1 S5   X\n",
                     "Table file already exists (-72)\n"}));
  // The refused rename leaves the source table in place.
  EXPECT_TRUE(FileExists(dir_.File("c.dat")));
}

// A memo, a picture and a record id column plus a named index, so deleting must remove six files
// of different kinds.
TEST_F(WorkbenchRestructureTest, DelTableRemovesEveryFile) {
  ASSERT_EQ(Run("newtable g S20Name,MNotes,PPic,N'Name'Id\nnewindex g byname Name\n"),
            Session({"Creating table g.dat with these columns:\n  1 S20  Name\n  2 M    Notes\n"
                     "  3 P    Pic\n  4 N    Id\n",
                     ""}));
  // The second deltable still announces itself in debug mode, then fails with -51 because the
  // files are gone.
  EXPECT_EQ(Run("debug\ndeltable g\ndeltable g\n"),
            Session({"Debug mode is on.\n", "Deleting table g.dat...\n",
                     "Deleting table g.dat...\nFile not found or access denied (-51)\n"}));
  // The files include g.mmo and g.blb for the M and P columns, g.inr and g.id for the record id,
  // and byname.ind.
  for (const char* f : {"g.dat", "g.mmo", "g.blb", "g.inr", "g.id", "byname.ind"})
    EXPECT_FALSE(FileExists(dir_.File(f))) << f;
}

// The R column of books names words as its keyword table, and words needs a Word string column to
// take the keywords.
TEST_F(WorkbenchRestructureTest, NewFtIndexFillsTheKeywordTable) {
  ASSERT_EQ(Run("newtable words S40Word,N'Word'Id\n"
                "newtable books S60Title,R'words'keywords,N'Title'Id\n"),
            Session({"Creating table words.dat with these columns:\n  1 S40  Word\n  2 N    Id\n",
                     "Creating table books.dat with these columns:\n  1 S60  Title\n"
                     "  2 R    keywords, Table words\n  3 N    Id\n"}));
  // The two titles share the word "tea", so the keyword table must hold it only once.
  AddRecords("books.dat", {"Title"}, {{"green tea"}, {"black tea"}});
  // The argument errors come first. A missing source or keyword table is reported by name, and
  // when both are missing, the first is named. The successful build splits Title into words: green
  // gets 1, tea 2 and black 3, as they first appear.
  EXPECT_EQ(Run("newftindex\nnewftindex books words keywords\nnewftindex nothere words keywords Title\n"
                "newftindex books nothere keywords Title\n"
                "newftindex missing nothere keywords Title\n"
                "newftindex books words keywords Title\nshow words\n"),
            Session({std::string("No table structure given.") + kHint,
                     std::string("Column list is missing") + kHint,
                     "Could not open table nothere.dat.\n", "Could not open table nothere.dat.\n",
                     // Both missing: the table is the one named.
                     "Could not open table missing.dat.\n", "",
                     // Record ids as the build assigned them.
                     "black              3                   \n"
                     "green              1                   \n"
                     "tea                2                   \n"
                     "--- End of table reached ---\n"}));
}

}  // namespace
}  // namespace vdb::test
