// The viewer's files: the settings INI (sections and keys, integers, what a
// rewrite keeps), the settings read and written, the recent list's order
// and spelling, and query files with and without their directory line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/LowFiles.h"
#include "tests/common/TestUtil.h"
#include "viewer/IniFile.h"
#include "viewer/QueryFile.h"
#include "viewer/RecentTables.h"
#include "viewer/ViewerSettings.h"

namespace vdb::test {
namespace {

using Texts = std::vector<std::string>;

void WriteText(const std::string& path, const std::string& text) {
  WriteAll(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(IniFile, ReadsSectionsAndKeysIgnoringCaseAndRewritesThemWhole) {
  TempDir dir;
  const std::string path = dir.File("a.ini");
  WriteText(path,
            "; comment\r\n[One]\r\nName = Value with = sign\r\nnum=42\r\n"
            "[two]\nX=1\nbroken line\n[one]\nLate=yes\nnum=43\n");
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("ONE", "name", "-"), " Value with = sign");
  EXPECT_EQ(ini.ReadString("one", "Late", "-"), "yes");  // a repeated section adds to the first
  EXPECT_EQ(ini.ReadInteger("One", "Num", 0), 43);       // the last value counts
  EXPECT_EQ(ini.ReadString("Two", "Missing", "dflt"), "dflt");
  EXPECT_FALSE(ini.ValueExists("Three", "X"));

  ini.WriteInteger("Two", "X", -7);
  ini.WriteString("Three", "Key", "v");
  ini.EraseSection("one");
  ini.UpdateFile();
  EXPECT_EQ(ReadText(path), "[two]\nX=-7\n\n[Three]\nKey=v\n");
}

TEST(IniFile, IntegersThatDoNotReadGiveTheDefault) {
  TempDir dir;
  const std::string path = dir.File("n.ini");
  const std::pair<const char*, int> cases[] = {
      {"7", 7},    {" -3 ", -3},      {"+12", 12},         {"", 5},
      {"x", 5},    {"12abc", 5},      {"99999999999", 5},  {"0x10", 5}};
  for (const auto& [text, expected] : cases) {
    WriteText(path, std::string("[S]\nK=") + text + "\n");
    EXPECT_EQ(IniFile(path).ReadInteger("S", "K", 5), expected) << text;
  }
  EXPECT_EQ(IniFile(dir.File("none.ini")).ReadInteger("S", "K", 5), 5);
}

TEST(ViewerSettings, ReadAndWrittenWithTheirSectionsAndKeys) {
  TempDir dir;
  EXPECT_EQ(SettingsFileOf("/opt/bin/VireoDBViewer"), "/opt/bin/VireoDBViewer.ini");
  EXPECT_EQ(SettingsFileOf("/opt/v.2/Viewer.exe"), "/opt/v.2/Viewer.ini");

  const std::string path = dir.File("VireoDBViewer.ini");
  ViewerSettings none = ReadViewerSettings(path);
  EXPECT_TRUE(none.recentTables.empty());
  EXPECT_EQ(none.refreshSeconds, 5);

  // Blank entries are skipped, entries past Item5 not read, other sections
  // kept on writing, and a shorter list leaves no old entry behind.
  WriteText(path,
            "[Other]\nKeep=1\n[Recent Tables]\nItem1=/a/T1.dat\nItem2=  \nItem3=/a/T3.dat\n"
            "Item6=/a/T6.dat\n[TableRefresh]\nSeconds=0\n");
  ViewerSettings s = ReadViewerSettings(path);
  EXPECT_EQ(s.recentTables, (Texts{"/a/T1.dat", "/a/T3.dat"}));
  EXPECT_EQ(s.refreshSeconds, 0);
  s.recentTables = {"/b/X.dat"};
  s.refreshSeconds = 9;
  WriteViewerSettings(path, s);
  EXPECT_EQ(ReadText(path),
            "[Other]\nKeep=1\n\n[TableRefresh]\nSeconds=9\n\n[Recent Tables]\nItem1=/b/X.dat\n");
}

TEST(ViewerSettings, AFailedWriteRaises) {
  TempDir dir;
  ViewerSettings s;
  EXPECT_ANY_THROW(WriteViewerSettings(dir.File("missing/v.ini"), s));
  TLowFileFaults faults;
  faults.FailWriteAt = 1;
  SetLowFileFaults(faults);
  EXPECT_ANY_THROW(WriteViewerSettings(dir.File("v.ini"), s));
  ClearLowFileFaults();
}

TEST(RecentTables, TheHeadIsTheMostRecentAndTheSixthPushesOutTheOldest) {
  RecentTables list;
  list.Add("/t/A.dat");
  list.Add("/t/A.dat");  // the head again: unchanged
  EXPECT_EQ(list.Items(), Texts{"/t/A.dat"});
  for (const char* name : {"/t/B.dat", "/t/C.dat", "/t/D.dat", "/t/E.dat"}) list.Add(name);
  EXPECT_EQ(list.Items(), (Texts{"/t/E.dat", "/t/D.dat", "/t/C.dat", "/t/B.dat", "/t/A.dat"}));
  list.Add("/t/C.dat");  // moves to the head, nothing falls off
  EXPECT_EQ(list.Items(), (Texts{"/t/C.dat", "/t/E.dat", "/t/D.dat", "/t/B.dat", "/t/A.dat"}));
  list.Add("/t/F.dat");
  EXPECT_EQ(list.Items(), (Texts{"/t/F.dat", "/t/C.dat", "/t/E.dat", "/t/D.dat", "/t/B.dat"}));
  list.Assign({"1", "2", "3", "4", "5", "6", "7"});
  EXPECT_EQ(list.Items().size(), 5u);
}

// One spelling per table: ".dat" when the name has none, no "." or ".."
// steps or doubled separators, absolute; another extension is kept.
TEST(RecentTables, ATableHasOneSpelling) {
  const std::string cwd = std::filesystem::current_path().string();
  const struct {
    const char* name;
    std::string spelled;
  } cases[] = {
      {"/t/A", "/t/A.dat"},
      {"/t/A.dat", "/t/A.dat"},
      {"/t//A.dat", "/t/A.dat"},
      {"/t/./x/../A", "/t/A.dat"},
      {"/t/A.tab", "/t/A.tab"},
      {"/t.d/A", "/t.d/A.dat"},
      {"A", cwd + "/A.dat"},
  };
  for (const auto& c : cases) EXPECT_EQ(RecentTables::Spelling(c.name), c.spelled) << c.name;

  RecentTables list;
  list.Assign({"/t/A", "/t/B.dat", "/t//A.dat", "/t/C"});
  EXPECT_EQ(list.Items(), (Texts{"/t/A.dat", "/t/B.dat", "/t/C.dat"}));
  list.Add("/t/./C.dat");
  EXPECT_EQ(list.Items(), (Texts{"/t/C.dat", "/t/A.dat", "/t/B.dat"}));
  list.Remove("/t/A");
  EXPECT_EQ(list.Items(), (Texts{"/t/C.dat", "/t/B.dat"}));
}

TEST(QueryFile, TheDirectoryLineIsReadWhenThereAndAlwaysWritten) {
  TempDir dir;
  struct Case {
    const char* text;
    std::string directory;
    Texts sql;
  };
  const Case cases[] = {
      {"DBNAME=/data/db/\r\nSELECT *\r\nFROM T\r\n", "/data/db/", {"SELECT *", "FROM T"}},
      {"DBNAME=\nSELECT 1", "", {"SELECT 1"}},
      // Without the line: the file's own directory, and the first line is SQL.
      {"SELECT Name\nFROM People\n", dir.Path() + "/", {"SELECT Name", "FROM People"}},
      {"select * from T\nDBNAME=/x/\n", dir.Path() + "/", {"select * from T", "DBNAME=/x/"}},
      {"", dir.Path() + "/", {}},
  };
  const std::string path = dir.File("q.sql");
  for (const Case& c : cases) {
    WriteText(path, c.text);
    const QueryFile q = ReadQueryFile(path);
    EXPECT_EQ(q.directory, c.directory) << c.text;
    EXPECT_EQ(q.sql, c.sql) << c.text;
  }

  WriteQueryFile(path, {"/data/db/", {"SELECT *", "FROM T"}});
  EXPECT_EQ(ReadText(path), "DBNAME=/data/db/\nSELECT *\nFROM T\n");
  EXPECT_ANY_THROW(ReadQueryFile(dir.File("none.sql")));
}

}  // namespace
}  // namespace vdb::test
