// newtable, tableinfo and show on tables the workbench makes itself: every
// column type, the error codes of the options and the column list, the
// password prompt, the listing and its pause.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/workbench/WkbFixture.h"

namespace vdb::test {
namespace {

using WorkbenchTableTest = WorkbenchTest;

// The common suffix of usage errors, appended to each expected message that points to help.
const char* const kHint = " Type 'help <command>' for more information.\n";

// companies and words are created first because the L and R columns of all name them as targets.
TEST_F(WorkbenchTableTest, NewTableOfEveryColumnTypeAndItsTableInfo) {
  // Each of the fifteen type codes appears once; the .DAT suffix is typed in upper case, yet the
  // messages and files use all.dat.
  const std::string out = Run(
      "newtable companies S30Name,N'Name'Id\n"
      "newtable words S40Word,N'Word'Id\n"
      "newtable all.DAT CInitial,S40Name,H0Small,I0Count,F02Price,BByte,JFlag,D0Born,MNotes,"
      "A'male,female'Sex,N'Name'Id,L'companies'Company,PPicture,R'words'keywords,Z0Start\n"
      "tableinfo all\n"
      "debug\n"
      "tableinfo words.dat\n");
  // Tableinfo differs from the creation message in three ways. C reads back as S1, the R column
  // names the relation file KEYWORDS.REL rather than words, and the L column has gained an index
  // all.in1 beside the record id's all.inr and all.id.
  EXPECT_EQ(out, Session({"Creating table companies.dat with these columns:\n"
                          "  1 S30  Name\n"
                          "  2 N    Id\n",
                          "Creating table words.dat with these columns:\n"
                          "  1 S40  Word\n"
                          "  2 N    Id\n",
                          "Creating table all.dat with these columns:\n"
                          "  1 C    Initial\n"
                          "  2 S40  Name\n"
                          "  3 H0   Small\n"
                          "  4 I0   Count\n"
                          "  5 F02  Price\n"
                          "  6 B    Byte\n"
                          "  7 J    Flag\n"
                          "  8 D0   Born\n"
                          "  9 M    Notes\n"
                          " 10 A    Sex, Values = male,female\n"
                          " 11 N    Id\n"
                          " 12 L    Company, Table = companies\n"
                          " 13 P    Picture\n"
                          " 14 R    keywords, Table words\n"
                          " 15 Z0   Start\n",
                          // A character column reads back as a string of one.
                          "Table level: 3\n"
                          "Table columns:\n"
                          "  1 S1   Initial\n"
                          "  2 S40  Name\n"
                          "  3 H0   Small\n"
                          "  4 I0   Count\n"
                          "  5 F02  Price\n"
                          "  6 B    Byte\n"
                          "  7 J    Flag\n"
                          "  8 D0   Born\n"
                          "  9 M    Notes\n"
                          " 10 A    Sex, Values = male,female\n"
                          " 11 N    Id\n"
                          " 12 L    Company, Table = companies\n"
                          " 13 P    Picture\n"
                          " 14 R    keywords, Table KEYWORDS.REL\n"
                          " 15 Z0   Start\n"
                          "Indexes:\n"
                          "all.inr                       Id:4\n"
                          "all.id                        Name:40\n"
                          "all.in1                       Company:4\n",
                          "Debug mode is on.\n",
                          "Retrieving structure of table words.dat...\n"
                          "Table level: 3\n"
                          "Table columns:\n"
                          "  1 S40  Word\n"
                          "  2 N    Id\n"
                          "Indexes:\n"
                          "words.inr                     Id:4\n"
                          "words.id                      Word:40\n"}));
  // The M and P columns give the table all.mmo and all.blb, and the R column named keywords gives
  // KEYWORDS.REL.
  EXPECT_TRUE(FileExists(dir_.File("all.mmo")));
  EXPECT_TRUE(FileExists(dir_.File("all.blb")));
  EXPECT_TRUE(FileExists(dir_.File("KEYWORDS.REL")));
}

// Each line is refused for exactly one reason; the expected messages below follow the lines in
// order.
TEST_F(WorkbenchTableTest, NewTableErrorCodes) {
  // The last line uses upper-case option letters and an empty -P: it passes the level and key
  // checks and is refused only for lacking a password.
  const std::string out = Run(
      "newtable\n"
      "newtable t\n"
      "newtable t -pabc\n"
      "newtable t -k5 S10A\n"
      "newtable t -l4 S10A\n"
      "newtable t -l0 S10A\n"
      "newtable t -lx S10A\n"
      "newtable t -kx S10A\n"
      "newtable t -x S10A\n"
      "newtable t - S10A\n"
      "newtable t S10A,X5B\n"
      "newtable t S0A\n"
      "newtable t S10\n"
      "newtable t ASex\n"
      "newtable t LCompany\n"
      "newtable t NId\n"
      "newtable t -L1 -P -K9 S10A\n");
  // Without a column list, -pabc still reports the missing structure, while -k5 with columns fails
  // on the absent password. -l4, -l0 and -lx all give the level message, and both -x and a bare -
  // are unknown options.
  EXPECT_EQ(out, Session({std::string("No filename for table given.") + kHint,
                          std::string("No table structure given.") + kHint,
                          std::string("No table structure given.") + kHint,
                          std::string("Encrypting the table also requires a password.") + kHint,
                          std::string("Invalid table level. Valid values are between 0 and 3") + kHint,
                          std::string("Invalid table level. Valid values are between 0 and 3") + kHint,
                          std::string("Invalid table level. Valid values are between 0 and 3") + kHint,
                          std::string("Invalid key.") + kHint,
                          std::string("Unknown option.") + kHint,
                          std::string("Unknown option.") + kHint,
                          std::string("Unknown field type in table structure.") + kHint,
                          std::string("String field definition needs length.") + kHint,
                          std::string("No field name given.") + kHint,
                          std::string("Enumeration field needs value list.") + kHint,
                          std::string("Link or relation field has no target table specification.") +
                              kHint,
                          std::string("Definition of record id does not contain index definition.") +
                              kHint,
                          std::string("Encrypting the table also requires a password.") + kHint}));
  // No refused newtable creates the file.
  EXPECT_FALSE(FileExists(dir_.File("t.dat")));
}

// A table with one record, so an overwrite would be visible in its bytes.
TEST_F(WorkbenchTableTest, NewTableNeverOverwritesAnExistingTable) {
  ASSERT_EQ(Run("newtable t S10Name\n"),
            Session({"Creating table t.dat with these columns:\n  1 S10  Name\n"}));
  AddRecords("t.dat", {"Name"}, {{"kept"}});
  const std::vector<uint8_t> before = ReadAll(dir_.File("t.dat"));
  // A different structure and upper-case suffix still resolve to t.dat, and creation is refused
  // with -72.
  EXPECT_EQ(Run("newtable t.DAT HCount\n"), Session({"Table file already exists (-72)\n"}));
  EXPECT_EQ(ReadAll(dir_.File("t.dat")), before);
}

// tableinfo prints the error followed by the file name it tried, while show prints only the error.
// newtable prints its column list before failing to write into the absent directory.
TEST_F(WorkbenchTableTest, EngineFailuresAreReportedWithTheirLastError) {
  EXPECT_EQ(Run("tableinfo nothere\nshow nothere.txt\nnewtable nodir/t S10A\n"),
            Session({"File not found or access denied (-1)\nnothere.dat\n",
                     "File not found or access denied (-1)\n",
                     "Creating table nodir/t.dat with these columns:\n  1 S10  A\n"
                     "Error while reading from file (-14)\n"}));
}

// The engine accepts the structure string far enough to print the column list, then rejects it
// with -14.
TEST_F(WorkbenchTableTest, ARelationNameTheLabelCannotTakeIsAnInvalidStructure) {
  // "=" cannot stand in a relation table's name: the creation is refused as
  // an invalid structure before any file is made, never by an exception.
  EXPECT_EQ(Run("", {"newtable", "ab", "S10A,N'A'Id,R'k=w'Tags"}),
            Batch("newtable ab S10A,N'A'Id,R'k=w'Tags ",
                  "Creating table ab.dat with these columns:\n  1 S10  A\n  2 N    Id\n"
                  "  3 R    Tags, Table k=w\nInvalid table structure (-14)\n"));
  // The refusal comes before the data file or the record id's index files exist.
  for (const char* f : {"ab.dat", "ab.id", "ab.inr"}) EXPECT_FALSE(FileExists(dir_.File(f))) << f;
}

// Without a record id or index definition, the Indexes heading is followed by nothing.
TEST_F(WorkbenchTableTest, TableWithoutIndexesListsNone) {
  EXPECT_EQ(Run("newtable plain -l2 S10Name,H0Count\ntableinfo plain\n"),
            Session({"Creating table plain.dat with these columns:\n  1 S10  Name\n  2 H0   Count\n",
                     "Table level: 2\nTable columns:\n  1 S10  Name\n  2 H0   Count\nIndexes:\n"}));
  // Long integers need level 3.
  EXPECT_EQ(Run("newtable old -l2 I0Count\n"),
            Session({"Creating table old.dat with these columns:\n  1 I0   Count\n"
                     "Invalid table structure (-14)\n"}));
}

// AddRecords opens with "SECRET" and key 7; the later "Secret" also opens it, so the password is
// matched regardless of case.
TEST_F(WorkbenchTableTest, WrongPasswordPromptsUntilItFitsOrIsCancelled) {
  ASSERT_EQ(Run("newtable pw -psecret -k7 S10Name\n"),
            Session({"Creating table pw.dat with these columns:\n  1 S10  Name\n"}));
  AddRecords("pw.dat", {"Name"}, {{"hidden"}}, "SECRET", 7);
  // Printed once per failed attempt: first the table is tried without credentials, then password
  // and key are prompted.
  const std::string prompts =
      "Password and/or key is wrong.\n"
      "Password ('Return' to cancel): Key ('Return' to cancel): ";
  // The listing that follows a successful password and key.
  const std::string info = "Table level: 3\nTable columns:\n  1 S10  Name\nIndexes:\n";
  // Second run: wrong/1 fails and prompts again, and Return at the password then gives up with -12
  // and the file name. Third run: Return at the first password prompt gives up at once, without a
  // key prompt.
  EXPECT_EQ(Run("tableinfo pw\nsecret\n7\n"
                "tableinfo pw\nwrong\n1\n\n"
                "tableinfo pw\n\n"
                "show pw\nSecret\n7\n"),
            Session({prompts + info,
                     prompts + "Password and/or key is wrong.\nPassword ('Return' to cancel): "
                               "Wrong key (-12)\npw.dat\n",
                     "Password and/or key is wrong.\nPassword ('Return' to cancel): "
                     "Wrong key (-12)\npw.dat\n",
                     prompts + "hidden             \n--- End of table reached ---\n"}));
}

// A table protected by a password alone: the right password and Return at
// the key open it; a wrong one with Return at the key is tried once without
// a key and ends the attempts.
TEST_F(WorkbenchTableTest, ReturnAtTheKeyTriesThePasswordWithoutAKey) {
  // Created with a password but no -k key.
  ASSERT_EQ(Run("newtable pw -psecret S10Name\n"),
            Session({"Creating table pw.dat with these columns:\n  1 S10  Name\n"}));
  // The same prompt pair as for keyed tables: first the failed open, then password and key.
  const std::string prompts =
      "Password and/or key is wrong.\n"
      "Password ('Return' to cancel): Key ('Return' to cancel): ";
  // The listing expected once the right password opens the table.
  const std::string info = "Table level: 3\nTable columns:\n  1 S10  Name\nIndexes:\n";
  // "secret" with Return at the key opens the table. "wrong" with Return at the key fails once
  // with -12, with no further prompt.
  EXPECT_EQ(Run("tableinfo pw\nsecret\n\n"
                "tableinfo pw\nwrong\n\n"),
            Session({prompts + info, prompts + "Wrong key (-12)\npw.dat\n"}));
}

// Five columns, so the listing must drop Extra. On the still empty table, show prints only the end
// marker.
TEST_F(WorkbenchTableTest, ShowListsFourColumnsCutToEighteenCharacters) {
  ASSERT_EQ(Run("newtable p S30Name,I0Count,F02Price,JFlag,S10Extra\nshow p\n"),
            Session({"Creating table p.dat with these columns:\n  1 S30  Name\n  2 I0   Count\n"
                     "  3 F02  Price\n  4 J    Flag\n  5 S10  Extra\n",
                     "--- End of table reached ---\n"}));
  // "A name longer than eighteen" exceeds eighteen characters. The Latin-1 byte 0xFC spells Müller
  // in engine text, and Count and Price are left empty in the second record.
  AddRecords("p.dat", {"Name", "Count", "Price", "Flag", "Extra"},
             {{"A name longer than eighteen", "12", "3.5", "Ja", "never"},
              {"M\xFCller", "", "", "Nein", "x"}});
  // The name is cut to "A name longer than", Price shows as "3.50", and empty numbers print as
  // blanks. The Latin-1 ü comes out as two UTF-8 bytes, and Extra never appears.
  EXPECT_EQ(Run("show p\n"),
            Session({"A name longer than 12                  3.50                Ja                  \n"
                     "M\xC3\xBCller             "
                     "                                        Nein                \n"
                     "--- End of table reached ---\n"}));
}

// A single small-integer column, so each listed line holds one value.
TEST_F(WorkbenchTableTest, ShowPausesEveryTwentyFourLinesAndReadsWholeAnswers) {
  ASSERT_EQ(Run("newtable n HNum\n"),
            Session({"Creating table n.dat with these columns:\n  1 H    Num\n"}));
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 50; ++i) rows.push_back({std::to_string(i)});
  // 50 records give pages of 24, 24 and 2 lines.
  AddRecords("n.dat", {"Num"}, rows);
  std::string page1, page2, page3;
  // Each line is the number padded with spaces to 19 characters.
  for (int i = 1; i <= 24; ++i) page1 += (std::to_string(i) + std::string(19, ' ')).substr(0, 19) + "\n";
  for (int i = 25; i <= 48; ++i) page2 += (std::to_string(i) + std::string(19, ' ')).substr(0, 19) + "\n";
  for (int i = 49; i <= 50; ++i) page3 += (std::to_string(i) + std::string(19, ' ')).substr(0, 19) + "\n";
  // Shown after every full page of 24 lines, but not after the last, shorter one.
  const std::string pause = "=> Press <Enter> to continue, q+<Enter> to break\n";
  // The rest of the answer line never becomes a command.
  EXPECT_EQ(Run("show n\n go on pwd\n\ndebug\nshow n\nQuit now\n"),
            Session({page1 + pause + page2 + pause + page3 + "--- End of table reached ---\n",
                     "Debug mode is on.\n", page1 + pause + "--- User break ---\n"}));
}

// UTF-8 in the typed command is kept byte for byte in the file name, while labels and values are
// converted to engine text.
TEST_F(WorkbenchTableTest, FileNamesAreTheFileSystemsBytesLabelsAndValuesEngineText) {
  // Typed UTF-8: the file is named by exactly those bytes; the column label
  // and the value are converted to engine text (shown as UTF-8 again).
  const std::string out = Run("newtable M\xC3\xBCller S10Gr\xC3\xB6\xC3\x9F" "e\n");
  // The label Größe is echoed in UTF-8 again after conversion.
  EXPECT_EQ(out, Session({"Creating table M\xC3\xBCller.dat with these columns:\n"
                          "  1 S10  Gr\xC3\xB6\xC3\x9F" "e\n"}));
  // The file name holds the typed UTF-8 bytes of Müller.
  EXPECT_TRUE(FileExists(dir_.File("M\xC3\xBCller.dat")));
  // AddRecords works in engine text, so the label and value are spelled in Latin-1 bytes here.
  AddRecords("M\xC3\xBCller.dat", {"Gr\xF6\xDF" "e"}, {{"gr\xFCn"}});

  // A table made elsewhere under a UTF-8 name opens by that name, in
  // batch mode as at the prompt.
  std::filesystem::rename(dir_.File("M\xC3\xBCller.dat"), dir_.File("\xC3\x9C" "ber.dat"));
  // The stored Latin-1 "grün" is printed as UTF-8 and padded to 19 characters, four letters plus
  // 15 spaces.
  EXPECT_EQ(Run("show \xC3\x9C" "ber\n"),
            Session({"gr\xC3\xBCn" + std::string(15, ' ') + "\n--- End of table reached ---\n"}));
  // Given as separate arguments, the command opens the same table, with no prompt output.
  EXPECT_EQ(Run("", {"tableinfo", "\xC3\x9C" "ber"}),
            Batch("tableinfo \xC3\x9C" "ber ",
                  "Table level: 3\nTable columns:\n  1 S10  Gr\xC3\xB6\xC3\x9F" "e\nIndexes:\n"));

  // Index names are file names too: shown as the file system has them.
  Run("newtable Stra\xC3\x9F" "e S10Name,N'Name'Id\n");
  // The record id's index files are named after the table, so their names carry the UTF-8 ß as
  // well.
  const std::string info = Run("tableinfo Stra\xC3\x9F" "e\n");
  // Each index name is matched after a newline and before the padding, so it must stand as the
  // whole name at the start of its line.
  EXPECT_NE(info.find("\nStra\xC3\x9F" "e.inr "), std::string::npos) << info;
  EXPECT_NE(info.find("\nStra\xC3\x9F" "e.id "), std::string::npos) << info;
}

}  // namespace
}  // namespace vdb::test
