// Markers found beside sound tables that no change of theirs left: a
// leftover that has nothing to do goes at the next opening and moves
// nothing; a marker naming files that are not its table's, outside its
// directory, or that cannot be read moves and deletes nothing, stays, and
// makes the opening, deletion and rename of its table fail naming it. And a
// rename killed anywhere never moves a later table of the old name over the
// renamed one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/api/ChangeFixture.h"

namespace vdb::test {
namespace {

class StrayMarkerTest : public ChangeTest {
 protected:
  void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(StrayMarkerTest, ALeftoverGoesAndAForeignOrDamagedMarkerChangesNothingAndIsNamed) {
  const std::string before = View(Fresh("before"));
  const std::string out = Folder("outside");
  std::filesystem::create_directories(out);
  const std::string victim = out + "/victim.txt";
  Put(victim, "someone else's");
  struct Case {
    const char* what;
    const char* table;  // the marker's table, in the folder
    std::string text;   // DIR stands for the folder, OUT for outside
    bool damaged;
  };
  const Case cases[] = {
      {"a rename's commit from another table, without its intent", "t",
       "VDBMOVE1\nDIR/x.dat\tDIR/t.dat\n", false},
      {"a rename's commit beside no table", "u", "VDBMOVE1\nDIR/x.dat\tDIR/u.dat\n", false},
      {"a rename's intent to a file outside", "n", "VDBMOVE1\nDIR/n.dat\tOUT/victim.txt\n", false},
      {"a rename's commit from a file outside", "n", "VDBMOVE1\nOUT/victim.txt\tDIR/n.dat\n",
       false},
      {"an intent that was never committed", "t",
       "VDBMOVE1\nDIR/t.mmo\tDIR/u.mmo\nDIR/t.dat\tDIR/u.dat\n", false},
      {"a creation that was finished", "c", "VDBMAKE1\n", false},
      {"a restructuring that was finished", "t", "VDBSWAP1\nOLD.ind\n", false},
      {"a swap deleting another table's data file", "t", "VDBSWAP1\nx.dat\n", true},
      {"a swap deleting a file that is no table's", "t", "VDBSWAP1\nkeep.txt\n", true},
      {"a swap deleting another table's data file that is not there", "t",
       "VDBSWAP1\nzz.dat\n", true},
      {"a swap deleting a file of no table that is not there", "t", "VDBSWAP1\ngone.txt\n",
       true},
      {"a swap deleting a file outside", "t", "VDBSWAP1\n../outside/victim.txt\n", true},
      {"garbage", "t", "x", true},
      {"a truncated rename", "t", "VDBMOVE1\nDIR/t.dat\tDIR/u.", true},
      {"an empty marker", "t", "", true},
      {"a rename whose lines name a file outside", "t",
       "VDBMOVE1\nOUT/victim.txt\tDIR/t.mmo\nDIR/x.dat\tDIR/t.dat\n", true},
      {"a rename over another table", "t", "VDBMOVE1\nDIR/x.mmo\tDIR/t.mmo\nDIR/x.dat\tDIR/t.dat\n",
       true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = Fresh("case" + std::to_string(++n));
    std::string text = c.text;
    using Place = std::pair<std::string, std::string>;
    for (const auto& [from, to] : {Place{"DIR", folder}, Place{"OUT", out}})
      for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
        text.replace(p, from.size(), to);
    const std::string table = folder + "/" + c.table + ".dat";
    const std::string marker = folder + "/~" + c.table + ".dat.swp";
    Put(marker, text);
    // The rename over another table stands as both its markers.
    if (std::string(c.what) == "a rename over another table") Put(folder + "/~x.dat.swp", text);
    // A damaged marker keeps its second name, the aside a commit cut off
    // before removing it leaves, through an opening with and without
    // write rights.
    const std::string aside = marker + ".tmp";
    if (c.damaged) {
      std::filesystem::create_hard_link(marker, aside);
      const int16_t readOnly = VdbRltnOpen(table.c_str(), "", 0, 0);
      EXPECT_EQ(readOnly, VDB_CANNOT_OPEN_TABLE);
      VdbRltnCloseAll();
    }
    const int16_t opened = VdbRltnOpen(table.c_str(), "", 0, 0x0F);
    char message[256] = "";
    const int16_t code = VdbGetLastError(message, 255);
    VdbRltnCloseAll();
    if (c.damaged) {
      EXPECT_TRUE(FileExists(aside));
      DelFile(aside);
      EXPECT_EQ(opened, VDB_CANNOT_OPEN_TABLE);
      EXPECT_EQ(code, -131);
      EXPECT_NE(std::string(message).find(marker), std::string::npos) << message;
      // Neither deleted nor renamed: the same answer names the marker.
      EXPECT_EQ(VdbDeleteDatFile(table.c_str(), "", 0), VDB_COULD_NOT_DELETE_RELATION);
      EXPECT_NE(LastErrorMsg.find(marker), std::string::npos) << LastErrorMsg;
      EXPECT_NE(VdbRenameDatFile(table.c_str(), "w.dat", "", 0), 0);
      EXPECT_NE(LastErrorMsg.find(marker), std::string::npos) << LastErrorMsg;
      EXPECT_EQ(Text(marker), text);
      DelFile(marker);
      DelFile(folder + "/~x.dat.swp");
    } else {
      EXPECT_FALSE(FileExists(marker));
    }
    EXPECT_EQ(View(folder), before);
    EXPECT_EQ(Markers(folder), "");
    EXPECT_EQ(FilesOf(folder, "n."), std::vector<std::string>{});
    EXPECT_EQ(Text(victim), "someone else's");
  }
}

// A rename of t to u killed at one file change after another, then a rename
// of the other table x to t: t's records and x's are each whole under one
// name, never one over the other.
TEST_F(StrayMarkerTest, ALaterTableOfTheOldNameIsNeverMovedOverTheRenamedOne) {
  auto helper = Helper("priv1");
  const std::string counted = Fresh("count");
  const std::string clean = helper->Ask("cut 0 rename " + counted + "/t.dat " + counted + "/u.dat");
  ASSERT_EQ(clean.rfind("ok 0 ", 0), 0u) << clean;
  helper->Kill();
  std::string tState, xState;
  ASSERT_EQ(CheckTableFile(Folder("template") + "/t.dat", &tState), "");
  ASSERT_EQ(CheckTableFile(Folder("template") + "/x.dat", &xState), "");
  const long changes = std::atol(clean.c_str() + 5);
  // Every point: the rename has few changes, and the one between the
  // removals of its markers matters.
  for (long n = 1; n <= changes; ++n) {
    SCOPED_TRACE("killed before file change " + std::to_string(n) + " of " +
                 std::to_string(changes));
    const std::string folder = Fresh("r" + std::to_string(n));
    auto killed = Helper("priv1");
    killed->Ask("cut " + std::to_string(n) + " rename " + folder + "/t.dat " + folder + "/u.dat");
    killed->Kill();
    // Refused while t is still there; else x takes the name t.
    const std::string t = folder + "/t.dat", u = folder + "/u.dat", x = folder + "/x.dat";
    const int16_t r = VdbRenameDatFile(x.c_str(), t.c_str(), "", 0);
    std::string at, atU, atX;
    if (r == 0) {
      EXPECT_EQ(CheckTableFile(u, &atU), "");
      EXPECT_EQ(CheckTableFile(t, &at), "");
      EXPECT_EQ(atU, tState);
      EXPECT_EQ(at, xState);
      EXPECT_FALSE(FileExists(x));
    } else {
      EXPECT_EQ(CheckTableFile(t, &at), "");
      EXPECT_EQ(CheckTableFile(x, &atX), "");
      EXPECT_EQ(at, tState);
      EXPECT_EQ(atX, xState);
      EXPECT_FALSE(FileExists(u));
    }
    EXPECT_EQ(Markers(folder), "");
  }
}

// What a directory holds, entry by entry (a link as where it leads, a
// directory with what it holds), with the texts of its files.
std::string Contents(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (e.is_symlink()) {
      entries.push_back(n + " -> " + fs::read_symlink(e.path()).string());
    } else if (e.is_directory()) {
      entries.push_back(n + "/ [" + Contents(e.path().string()) + "]");
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      entries.push_back(n + "=" + std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }
  std::sort(entries.begin(), entries.end());
  std::string all;
  for (const std::string& e : entries) all += e + "; ";
  return all;
}

// A staging name of t that is not a directory of t's own holding plain
// files: a symbolic link to another directory holding files named t.dat
// and t.mmo, a file, a directory holding a directory or a link. With a
// swap's marker the opening of t fails naming the marker; without one a
// restructuring of t (and its deletion) fails naming what is in the way.
// Nothing is moved or deleted, in the folder, in the staging name or where
// a link leads; t is as before.
TEST_F(StrayMarkerTest, AStagingNameThatIsNotTheTablesOwnDirectoryChangesNothing) {
  namespace fs = std::filesystem;
  const std::string before = View(Fresh("before"));
  const struct Case {
    const char* what;
    // Makes the staging name at `at`; `out` is a directory outside.
    void (*make)(const std::string& at, const std::string& out);
    const char* named;  // what a restructuring names, under the staging name
  } cases[] = {
      {"a link to another directory",
       [](const std::string& at, const std::string& out) { fs::create_directory_symlink(out, at); },
       ""},
      {"a file", [](const std::string& at, const std::string&) { std::ofstream(at) << "a file"; },
       ""},
      {"a directory holding a directory",
       [](const std::string& at, const std::string&) {
         fs::create_directories(at + "/sub");
         std::ofstream(at + "/t.mmo") << "staged memo";
       },
       "/sub"},
      {"a directory holding a link",
       [](const std::string& at, const std::string& out) {
         fs::create_directory(at);
         fs::create_symlink(out + "/t.dat", at + "/t.dat");
       },
       "/t.dat"},
      {"a directory holding a file of no table",
       [](const std::string& at, const std::string&) {
         fs::create_directory(at);
         std::ofstream(at + "/notes.txt") << "someone's notes";
         std::ofstream(at + "/t.mmo") << "staged memo";
       },
       "/notes.txt"},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (const bool marked : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (marked ? ", with a swap's marker" : ", no marker"));
      const std::string folder = Fresh("staging" + std::to_string(++n));
      const std::string out = Folder("out" + std::to_string(n));
      fs::create_directories(out);
      Put(out + "/t.dat", "outside data");
      Put(out + "/t.mmo", "outside memo");
      const std::string staging = folder + "/~t.dat.new";
      c.make(staging, out);
      const std::string marker = folder + "/~t.dat.swp";
      if (marked) Put(marker, "VDBSWAP1\n");
      const std::string outside = Contents(out), inFolder = Contents(folder);
      const std::string t = folder + "/t.dat";
      if (marked) {
        EXPECT_EQ(VdbRltnOpen(t.c_str(), "", 0, 0x0F), VDB_CANNOT_OPEN_TABLE);
        EXPECT_EQ(LastErrorCode, -131);
        EXPECT_NE(LastErrorMsg.find(marker), std::string::npos) << LastErrorMsg;
      } else {
        const int16_t r = VdbRltnOpen(t.c_str(), "", 0, 0x0F);
        ASSERT_GT(r, 0) << LastErrorMsg;
        std::vector<TFieldSpec> specs = PeopleRestructured();
        EXPECT_EQ(VdbRltnRestructure(static_cast<int8_t>(r), "", "", 0, 3,
                                     static_cast<uint16_t>(specs.size()), FromSpecs, &specs,
                                     nullptr),
                  VDB_RESTRUCTURING_FAILED);
        EXPECT_EQ(LastErrorCode, -131);
        EXPECT_NE(LastErrorMsg.find(staging + c.named), std::string::npos) << LastErrorMsg;
        VdbRltnCloseAll();
        EXPECT_EQ(VdbDeleteDatFile(t.c_str(), "", 0), VDB_COULD_NOT_DELETE_RELATION);
        EXPECT_NE(LastErrorMsg.find(staging + c.named), std::string::npos) << LastErrorMsg;
      }
      VdbRltnCloseAll();
      EXPECT_EQ(Contents(out), outside);
      EXPECT_EQ(Contents(folder), inFolder);
      // Once the marker and the staging name are gone, t is as before.
      fs::remove(marker);
      fs::remove_all(staging);
      EXPECT_EQ(View(folder), before);
    }
  }
}

}  // namespace
}  // namespace vdb::test
