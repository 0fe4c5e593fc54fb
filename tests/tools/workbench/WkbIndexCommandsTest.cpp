// newindex and delindex on a table the workbench makes: every message, the
// unique option, and indexes as tableinfo then lists them.
#include <string>

#include "tests/tools/workbench/WkbFixture.h"

namespace vdb::test {
namespace {

using WorkbenchIndexTest = WorkbenchTest;

const char* const kCreated =
    "Creating table a.dat with these columns:\n  1 S20  Name\n  2 H    Age\n  3 N    Id\n";

TEST_F(WorkbenchIndexTest, NewIndexAndDelIndexWithTheirMessages) {
  const std::string out = Run(
      "newtable a S20Name,HAge,N'Name'Id\n"
      "newindex\n"
      "newindex nothere x Name\n"
      "newindex a\n"
      "newindex a byage\n"
      "newindex a byage Age\n"
      "newindex a byage Age\n"
      "newindex a bad Nope\n"
      "newindex a bynameage Name,-Age -U\n"
      "tableinfo a\n"
      "delindex nothere x.ind\n"
      "delindex a byage.ind\n"
      "delindex a a.id\n"
      "tableinfo a\n");
  const std::string head =
      "Table level: 3\nTable columns:\n  1 S20  Name\n  2 H    Age\n  3 N    Id\nIndexes:\n"
      "a.inr                         Id:4\n"
      "a.id                          Name:20\n";
  EXPECT_EQ(out, Session({kCreated, "No table specified.\n", "Cannot open table nothere.dat.\n",
                          "No index name specified.\n", "No index definition specified.\n", "",
                          "Index file already exists (-18)\n",
                          "Unknown identifier: Nope (-18)\n", "",
                          head + "byage.ind                     Age:2\n"
                                 "bynameage.ind                 Name:20, -Age:2 Unique\n",
                          "Could not open table nothere.dat.\n", "", "Illegal operation (-48)\n",
                          head + "bynameage.ind                 Name:20, -Age:2 Unique\n"}));
  EXPECT_FALSE(FileExists(dir_.File("byage.ind")));
  EXPECT_FALSE(FileExists(dir_.File("bad.ind")));
}

TEST_F(WorkbenchIndexTest, AnEngineResultWithoutRecordedErrorIsToldByItsText) {
  // Deleting an index the table does not have: the engine's result -16
  // comes without a recorded error, and its own text is printed.
  ASSERT_EQ(Run("newtable kunden S20Name,N'Name'Id\n"),
            Session({"Creating table kunden.dat with these columns:\n  1 S20  Name\n"
                     "  2 N    Id\n"}));
  EXPECT_EQ(Run("", {"delindex", "kunden", "nosuch.ind"}),
            Batch("delindex kunden nosuch.ind ", "The index given does not exist (-16)\n"));
  EXPECT_EQ(Run("delindex kunden nosuch.ind\n"),
            Session({"The index given does not exist (-16)\n"}));
}

TEST_F(WorkbenchIndexTest, UniqueIndexOverEqualKeysStaysPlainWithoutAnError) {
  ASSERT_EQ(Run("newtable a S20Name,HAge,N'Name'Id\n"), Session({kCreated}));
  AddRecords("a.dat", {"Name", "Age"}, {{"Anna", "30"}, {"Bert", "30"}});
  const std::string out = Run("newindex a byage Age -u\ntableinfo a\n");
  // Result 1 (the index stays without uniqueness) is no error: nothing is
  // printed for it.
  EXPECT_NE(out.find("\nvdbwkb> \nvdbwkb> Table level"), std::string::npos) << out;
  EXPECT_EQ(out.find("Duplicate entry"), std::string::npos) << out;
  EXPECT_NE(out.find("byage.ind                     Age:2\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Age:2 Unique"), std::string::npos) << out;
}

}  // namespace
}  // namespace vdb::test
