// Restructuring, renaming, copying the structure of and deleting tables
// through the engine API, and what a crash at each step of a restructuring
// leaves behind (a real child process killed there).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/DeklaratSettings.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/TableSwap.h"
#include "engine/storage/VdbBlobs.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/common/Stations.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

using test::FromSpecs;
using test::Spec;

class RestructureTest : public test::CursorTest {
 protected:
  // The blob link of column c in the table's first record.
  static int32_t GetBlobLinkOf(int8_t r, uint16_t c) {
    EXPECT_EQ(ReadRec(static_cast<FNr>(r), 1), 0);
    return GetBlobLink(static_cast<FNr>(r), c, DF[r]->RecordBuffer);
  }
  void SetUp() override {
    CursorTest::SetUp();
    SetTimeScale(0.01);
    TVdbNetParams net;
    VdbGetDefaultNetParams(net);
    const std::string priv = dir_.Path() + "/priv";
    std::strcpy(net.PrivateDir, priv.c_str());
    VdbSetNetParams(net);
  }
  void TearDown() override {
    TableSwapStep = [](int) {};
    VdbRltnCloseAll();
    SetTimeScale(1.0);
    CursorTest::TearDown();
  }

  // Creates a table from specs; its path.
  std::string Make(const std::string& name, std::vector<TFieldSpec> specs) {
    const std::string path = dir_.File(name);
    EXPECT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, static_cast<uint16_t>(specs.size()),
                            FromSpecs, &specs, 0),
              0)
        << LastErrorMsg;
    return path;
  }

  // The people table with `rows` records (name, number, memo) and the
  // index BYNAME.ind, open; its handle.
  int8_t People(const std::string& name, int rows, bool index = true) {
    const std::string path = Make(name, test::PeopleSpecs());
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    EXPECT_GT(r, 0) << LastErrorMsg;
    for (int i = 0; i < rows; ++i)
      EXPECT_EQ(test::AddRow(static_cast<FNr>(r),
                             {"", "P" + std::to_string(2000 - i), std::to_string(i),
                              i % 3 == 0 ? "" : "note " + std::to_string(i)}),
                0);
    if (index) {
      EXPECT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), "ByName", "Name", false, nullptr), 0)
          << LastErrorMsg;
    }
    return static_cast<int8_t>(r);
  }

  std::string IndexNames(int8_t r) {
    char buf[256] = "";
    EXPECT_EQ(VdbRltnGetIndexNames(r, buf, 255), 0);
    return buf;
  }

  // The texts of column col in the order of the named index.
  std::string InIndexOrder(int8_t r, const char* index, const char* col) {
    const int8_t h = VdbTableCreate(r);
    EXPECT_GT(h, 0);
    std::string out;
    TCursor& c = *Browsers[h];
    EXPECT_EQ(c.SetAccess(index, false), 0) << index;
    char buf[64];
    for (int32_t rc = VdbTableFirst(h); rc >= 0; rc = VdbTableMoveBy(h, 1)) {
      EXPECT_EQ(VdbTableGetStr(h, col, buf, 63), 0);
      out += std::string(buf) + ",";
    }
    VdbTableDelete(h);
    return out;
  }

  int16_t Restructure(int8_t r, std::vector<TFieldSpec> specs) {
    return VdbRltnRestructure(r, "", "", 0, 3, static_cast<uint16_t>(specs.size()), FromSpecs,
                              &specs, nullptr);
  }

  static int16_t LastCode() {
    char buf[256];
    return VdbGetLastError(buf, 255);
  }

  // The files of the working directory (not its folders) with a hash of
  // their bytes, the control files left out: a refused call may have
  // logged in there.
  std::map<std::string, std::string> TableFilesNow() {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir_.Path())) {
      if (!e.is_regular_file() || e.path().extension() == ".net") continue;
      const std::vector<uint8_t> bytes = test::ReadAll(e.path().string());
      files[e.path().filename().string()] = test::StateHash(std::string(bytes.begin(), bytes.end()));
    }
    return files;
  }

  // The restructure helper running command (a restructuring or a rename),
  // held at the given step of it.
  std::unique_ptr<test::ChildProcess> HeldAt(const std::string& command, int step) {
    auto held = std::make_unique<test::ChildProcess>(
        std::string(VDB_TEST_HELPER_DIR) + "/vdb_restructure_helper", std::vector<std::string>{},
        std::chrono::seconds(20), test::ChildProcess::OnClose::KillIfStuck);
    EXPECT_EQ(held->Ask("init 0.01 " + dir_.Path() + "/priv2"), "ok");
    EXPECT_EQ(held->Ask(command + " " + std::to_string(step)), "at " + std::to_string(step));
    return held;
  }

  // The api helper as a station that opens the table at path while another
  // process holds it: it has logged in to the control file ctl (which counts
  // two stations) and waits.
  std::unique_ptr<test::ChildProcess> WaitingOpener(const std::string& path, const std::string& ctl) {
    auto other = std::make_unique<test::ChildProcess>(
        std::string(VDB_TEST_HELPER_DIR) + "/vdb_api_helper", std::vector<std::string>{},
        std::chrono::seconds(20), test::ChildProcess::OnClose::KillIfStuck);
    other->Send("open " + path + " " + dir_.Path() + "/priv3 33");
    EXPECT_TRUE(test::Eventually([&] {
      TLockingInfo info;
      return ReadLockFile(ctl, info, 0) == 2;
    }));
    EXPECT_FALSE(other->Ready(0));
    return other;
  }

  // The api helper as another station, with the table at path open (shared,
  // or exclusively with `exclusive`).
  std::unique_ptr<test::ChildProcess> OtherStation(const std::string& path, bool exclusive = false) {
    auto other = std::make_unique<test::ChildProcess>(
        std::string(VDB_TEST_HELPER_DIR) + "/vdb_api_helper", std::vector<std::string>{},
        std::chrono::seconds(20), test::ChildProcess::OnClose::KillIfStuck);
    EXPECT_EQ(other->Ask((exclusive ? "openx " : "open ") + path + " " + dir_.Path() + "/priv2 22"),
              "ok");
    return other;
  }
};

TEST_F(RestructureTest, KeepsRecordsRenamedAndRetypedColumnsAndTheFittingIndexes) {
  const int8_t r = People("people.dat", 30);
  const std::string before = test::TableText(static_cast<FNr>(r));
  ASSERT_EQ(Restructure(r, test::PeopleRestructured()), 0) << LastErrorMsg;

  // The same handle, the new columns, every record with its id and memo;
  // the number column now holds the numbers as text, the new column is
  // empty.
  ASSERT_TRUE(ValidRltnHdl(r));
  const TVdbRelation& rel = *DF[r];
  ASSERT_EQ(rel.Columns.size(), 5u);
  EXPECT_EQ(LabString(rel.Columns[1].Name), "Title");
  EXPECT_EQ(VdbRltnRecordCount(r), 30);
  std::string expected;
  for (size_t pos = 0; pos < before.size();) {
    const size_t end = before.find(';', pos);
    expected += before.substr(pos, end - pos) + "|Nein;";  // the new Boolean
    pos = end + 1;
  }
  EXPECT_EQ(test::TableText(static_cast<FNr>(r)), expected);

  // The index on the renamed column stays and is filled; no staged file
  // and no marker are left.
  EXPECT_NE(IndexNames(r).find("ByName.ind"), std::string::npos) << IndexNames(r);
  const std::string order = InIndexOrder(r, "ByName.ind", "Title");
  EXPECT_EQ(order.substr(0, 12), "P1971,P1972,") << order;
  EXPECT_FALSE(Existiert(SwapMarker(dir_.File("people.dat"))));
  std::vector<std::string> staged;
  EXPECT_FALSE(ListFiles(StagingDir(dir_.File("people.dat")), staged));

  // New record ids continue where the old table stopped.
  ASSERT_EQ(test::AddRow(static_cast<FNr>(r), {"", "New", "1", "", ""}), 0);
  EXPECT_EQ(VdbRltnGetAutoNo(r, "New"), 31);
}

TEST_F(RestructureTest, DroppingAnIndexedColumnDropsTheIndexAndItsFile) {
  const int8_t r = People("drop.dat", 5);
  ASSERT_TRUE(test::FileExists(dir_.File("ByName.ind")));
  ASSERT_EQ(Restructure(r, {Spec("Id", kColAutoInc, 1, 1, "Num"), Spec("Num", kColSmallInt, 0, 3),
                            Spec("Note", kColMemo, 0, 4)}),
            0)
      << LastErrorMsg;
  EXPECT_EQ(IndexNames(r).find("ByName"), std::string::npos);
  EXPECT_FALSE(test::FileExists(dir_.File("ByName.ind")));
  EXPECT_EQ(VdbRltnRecordCount(r), 5);
}

// A relation column added by a restructure: its relation table's second
// column names the related table that lies beside the table (the new table
// is written elsewhere first), so that the pairs show that table's records.
TEST_F(RestructureTest, AnAddedRelationColumnLinksToTheTableBesideIt) {
  Make("words.dat", {Spec("Word", kColString, 20), Spec("Id", kColAutoInc, 1, 0, "Word")});
  const int8_t r = People("docs.dat", 2, false);
  ASSERT_EQ(Restructure(r, {Spec("Id", kColAutoInc, 1, 1, "Name"), Spec("Name", kColString, 20, 2),
                            Spec("Num", kColSmallInt, 0, 3), Spec("Note", kColMemo, 0, 4),
                            Spec("Keywords", kColRelation, 0, 0, "words")}),
            0)
      << LastErrorMsg;
  const std::string rel = dir_.File("KEYWORDS.REL");
  ASSERT_TRUE(test::FileExists(rel));
  int16_t relRltn = VdbGetRltnHdl(rel.c_str());
  if (relRltn <= 0) relRltn = VdbRltnOpen(rel.c_str(), "", 0, 0x0F);
  ASSERT_GT(relRltn, 0) << LastErrorMsg;
  const int8_t h = VdbTableCreate(static_cast<int8_t>(relRltn));
  ASSERT_GT(h, 0);
  std::vector<std::string> names;
  for (int16_t n = 1; n <= 2; ++n) {
    TFieldSpec spec{};
    EXPECT_EQ(VdbTableGetFieldSpec(h, n, spec), 0);
    names.push_back(std::string(spec.Name) + "->" + spec.Specification);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"R-docs->docs", "R-words->words"}));
  VdbTableDelete(h);
}

TEST_F(RestructureTest, ValueClassesDecideWhatMoves) {
  const std::string path =
      Make("cls.dat", {Spec("S", kColString, 10), Spec("N", kColSmallInt, 0),
                       Spec("T", kColString, 10)});
  const int8_t r = static_cast<int8_t>(VdbRltnOpen(path.c_str(), "", 0, 0x0F));
  ASSERT_GT(r, 0);
  ASSERT_EQ(test::AddRow(static_cast<FNr>(r), {"12", "34", "true"}), 0);
  // String to number and number to string move; a blob from a string
  // starts empty; a memo takes a string.
  ASSERT_EQ(Restructure(r, {Spec("S", kColSmallInt, 0, 1), Spec("N", kColString, 6, 2),
                            Spec("T", kColBlob, 0, 3), Spec("M", kColMemo, 0, 1)}),
            0)
      << LastErrorMsg;
  EXPECT_EQ(DF[r]->Columns[2].DataType, kColBlob);
  EXPECT_EQ(GetBlobLinkOf(r, 3), 0);
  EXPECT_EQ(test::TableText(static_cast<FNr>(r)).substr(0, 6), "12|34|");
  EXPECT_EQ(test::TableText(static_cast<FNr>(r)).substr(test::TableText(static_cast<FNr>(r)).size() - 4), "|12;");
}

TEST_F(RestructureTest, AnEmptyTableRestructuresToAnEmptyTable) {
  const int8_t r = People("empty.dat", 0);
  ASSERT_EQ(Restructure(r, test::PeopleRestructured()), 0) << LastErrorMsg;
  EXPECT_EQ(VdbRltnRecordCount(r), 0);
}

TEST_F(RestructureTest, RefusalsLeaveTheTableAlone) {
  EXPECT_EQ(Restructure(40, test::PeopleRestructured()), VDB_INVALID_RELATION_HANDLE);
  EXPECT_EQ(LastCode(), -1);

  const int8_t r = People("refuse.dat", 3);
  const std::string path = dir_.File("refuse.dat");
  const std::string before = test::TableText(static_cast<FNr>(r));
  VdbRltnClose(r);
  const int8_t ro = static_cast<int8_t>(VdbRltnOpen(path.c_str(), "", 0, 0x03));  // no index right
  ASSERT_GT(ro, 0);
  EXPECT_EQ(Restructure(ro, test::PeopleRestructured()), VDB_RESTRUCTURING_FAILED);
  EXPECT_EQ(LastCode(), -34);
  VdbRltnClose(ro);

  // An invalid record-id index definition: -18, nothing changed.
  const int8_t w = static_cast<int8_t>(VdbRltnOpen(path.c_str(), "", 0, 0x0F));
  ASSERT_GT(w, 0);
  EXPECT_EQ(Restructure(w, {Spec("Id", kColAutoInc, 1, 1, "Nowhere"), Spec("Name", kColString, 20, 2)}),
            VDB_INVALID_INDEX_DEFINITION);
  EXPECT_EQ(test::TableText(static_cast<FNr>(w)), before);
  std::vector<std::string> staged;
  EXPECT_FALSE(ListFiles(StagingDir(path), staged));

  // Another process has the table open: -21 with error 103.
  test::ChildProcess other(std::string(VDB_TEST_HELPER_DIR) + "/vdb_table_helper", {},
                           std::chrono::seconds(60), test::ChildProcess::OnClose::Wait);
  ASSERT_EQ(other.Ask("init 77 0.01 " + dir_.Path() + "/priv2"), "ok");
  ASSERT_EQ(other.Ask("open " + path), "ok 0");
  EXPECT_EQ(Restructure(w, test::PeopleRestructured()), VDB_RESTRUCTURING_FAILED);
  EXPECT_EQ(LastCode(), -103);
  EXPECT_EQ(test::TableText(static_cast<FNr>(w)), before);
}

// Narrowing a column so that a unique index's keys collide is refused with
// error 30 naming the index: the table keeps its records, its index and the
// index's rule, and a duplicate is still refused afterwards.
TEST_F(RestructureTest, ANarrowingThatMakesUniqueKeysEqualIsRefused) {
  const std::string path =
      Make("chips.dat", {Spec("Name", kColString, 10, 1), Spec("Chip", kColString, 15, 2)});
  const int8_t r = static_cast<int8_t>(VdbRltnOpen(path.c_str(), "", 0, 0x0F));
  ASSERT_GT(r, 0) << LastErrorMsg;
  for (const auto& [name, chip] : {std::pair{"A", "123456789"}, std::pair{"B", "123450000"},
                                   std::pair{"C", "999990000"}})
    ASSERT_EQ(test::AddRow(static_cast<FNr>(r), {name, chip}), 0);
  ASSERT_EQ(VdbRltnCreateIndex(r, "bychip", "Chip", true, nullptr), 0) << LastErrorMsg;
  const std::string before = test::TableText(static_cast<FNr>(r));
  const auto filesBefore = TableFilesNow();

  EXPECT_EQ(Restructure(r, {Spec("Name", kColString, 10, 1), Spec("Chip", kColString, 5, 2)}),
            VDB_RESTRUCTURING_FAILED);
  char text[256] = {};
  EXPECT_EQ(VdbGetLastError(text, 255), -30);
  EXPECT_NE(std::string(text).find("bychip.ind"), std::string::npos) << text;
  EXPECT_EQ(test::TableText(static_cast<FNr>(r)), before);
  EXPECT_EQ(TableFilesNow(), filesBefore);
  EXPECT_NE(test::AddRow(static_cast<FNr>(r), {"D", "123456789"}), 0) << "a duplicate is refused";

  // A narrowing that keeps the keys apart goes through, the rule with it.
  EXPECT_EQ(Restructure(r, {Spec("Name", kColString, 10, 1), Spec("Chip", kColString, 9, 2)}), 0)
      << LastErrorMsg;
  EXPECT_NE(test::AddRow(static_cast<FNr>(r), {"E", "123456789"}), 0) << "still unique";
}

// A child process restructures the people table and is killed at one step
// after another; each time the table opens with the old or the new
// structure and every record.
TEST_F(RestructureTest, AKilledRestructuringLeavesTheOldOrTheNewTableWhole) {
  const std::string path = dir_.File("crash.dat");
  std::string oldText;
  {
    const int8_t r = People("crash.dat", 40);
    oldText = test::TableText(static_cast<FNr>(r));
    VdbRltnCloseAll();
  }
  const std::string oldOrder = [&] {
    const int8_t r = static_cast<int8_t>(VdbRltnOpen(path.c_str(), "", 0, 0x0F));
    const std::string o = InIndexOrder(r, "ByName.ind", "Name");
    VdbRltnCloseAll();
    return o;
  }();
  bool sawNew = false, sawOld = false;
  // Steps of the build (100..103) and of the swap (1..4); the last run goes
  // through, so later runs start from the new structure.
  for (int step : {100, 101, 102, 103, 1, 2, 3, 4}) {
    SCOPED_TRACE(step);
    {
      test::ChildProcess child(std::string(VDB_TEST_HELPER_DIR) + "/vdb_restructure_helper", {},
                               std::chrono::seconds(60), test::ChildProcess::OnClose::KillIfStuck);
      ASSERT_EQ(child.Ask("init 0.01 " + dir_.Path() + "/priv2"), "ok");
      const std::string answer = child.Ask("restructure " + path + " " + std::to_string(step));
      if (answer.rfind("ok", 0) == 0) {
        // Already restructured by an earlier run: the structure fits, and
        // no swap step is reached again... unless it restructured again.
        EXPECT_EQ(answer, "ok 0");
      } else {
        ASSERT_EQ(answer, "at " + std::to_string(step));
      }
      child.Kill();
    }
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0) << LastErrorMsg;
    const FNr t = static_cast<FNr>(r);
    ASSERT_EQ(VdbRltnRecordCount(static_cast<int8_t>(r)), 40);
    const std::string text = test::TableText(t);
    if (DF[t]->Columns.size() == 4) {
      sawOld = true;
      EXPECT_EQ(text, oldText);
      EXPECT_EQ(InIndexOrder(static_cast<int8_t>(r), "ByName.ind", "Name"), oldOrder);
    } else {
      sawNew = true;
      ASSERT_EQ(DF[t]->Columns.size(), 5u);
      std::string expected;
      for (size_t pos = 0; pos < oldText.size();) {
        const size_t end = oldText.find(';', pos);
        expected += oldText.substr(pos, end - pos) + "|Nein;";
        pos = end + 1;
      }
      EXPECT_EQ(text, expected);
      EXPECT_EQ(InIndexOrder(static_cast<int8_t>(r), "ByName.ind", "Title"), oldOrder);
    }
    VdbRltnCloseAll();
  }
  EXPECT_TRUE(sawOld);
  EXPECT_TRUE(sawNew);
}

// Another station that opens the table while a restructuring runs is kept
// out until the new table is in place (here: the restructuring is held
// after closing the old table, before the swap), and its change then lands
// in the new table.
TEST_F(RestructureTest, OtherStationsStayOutUntilTheNewTableIsInPlace) {
  const std::string path = dir_.File("swap.dat");
  People("swap.dat", 5);
  VdbRltnCloseAll();
  const auto held = HeldAt("restructure " + path, 103);
  test::ChildProcess& builder = *held;
  ASSERT_FALSE(HasFailure());
  const auto waiting = WaitingOpener(path, dir_.File("swap.net"));
  test::ChildProcess& other = *waiting;
  ASSERT_FALSE(HasFailure());

  builder.Send("go on");
  EXPECT_EQ(builder.Recv(), "ok 0");
  ASSERT_EQ(other.Recv(), "ok");
  ASSERT_EQ(other.Ask("goto 1"), "ok 1");
  ASSERT_EQ(other.Ask("edit"), "ok 0 0");
  ASSERT_EQ(other.Ask("set Title Zed"), "ok 0");
  ASSERT_EQ(other.Ask("confirm"), "ok 0");
  ASSERT_EQ(other.Ask("close"), "ok 0");
  builder.CloseInput();
  EXPECT_EQ(builder.Wait(), 0);

  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  ASSERT_GT(r, 0) << LastErrorMsg;
  ASSERT_EQ(DF[r]->Columns.size(), 5u);
  EXPECT_NE(test::TableText(static_cast<FNr>(r)).find("|Zed|"), std::string::npos);
}

TEST_F(RestructureTest, RenamingMovesEveryFileOfTheTable) {
  const int8_t r = People("ADDRESS.dat", 4);
  const std::string text = test::TableText(static_cast<FNr>(r));
  VdbRltnCloseAll();
  ASSERT_TRUE(test::FileExists(dir_.File("ADDRESS.mmo")));
  ASSERT_EQ(VdbRenameDatFile(dir_.File("ADDRESS.dat").c_str(), "PEOPLE.dat", "", 0), 0)
      << LastErrorMsg;
  EXPECT_FALSE(test::FileExists(dir_.File("ADDRESS.dat")));
  EXPECT_FALSE(test::FileExists(dir_.File("ADDRESS.mmo")));
  EXPECT_TRUE(test::FileExists(dir_.File("PEOPLE.mmo")));
  const int16_t p = VdbRltnOpen(dir_.File("PEOPLE.dat").c_str(), "", 0, 0x0F);
  ASSERT_GT(p, 0) << LastErrorMsg;
  EXPECT_EQ(test::TableText(static_cast<FNr>(p)), text);
  EXPECT_NE(IndexNames(static_cast<int8_t>(p)).find("ByName.ind"), std::string::npos);
  EXPECT_EQ(InIndexOrder(static_cast<int8_t>(p), "ByName.ind", "Name"), "P1997,P1998,P1999,P2000,");
  EXPECT_EQ(VdbRltnGetAutoNo(static_cast<int8_t>(p), "P1998"), 3);
  VdbRltnCloseAll();

  // A destination file that exists refuses the rename; nothing moves.
  People("OTHER.dat", 1, false);
  VdbRltnCloseAll();
  EXPECT_EQ(VdbRenameDatFile(dir_.File("PEOPLE.dat").c_str(), dir_.File("OTHER.dat").c_str(), "", 0),
            VDB_COULD_NOT_DELETE_RELATION);
  EXPECT_TRUE(test::FileExists(dir_.File("PEOPLE.dat")));
  EXPECT_TRUE(test::FileExists(dir_.File("PEOPLE.mmo")));
  const int16_t again = VdbRltnOpen(dir_.File("PEOPLE.dat").c_str(), "", 0, 0x0F);
  ASSERT_GT(again, 0) << LastErrorMsg;
  EXPECT_EQ(test::TableText(static_cast<FNr>(again)), text);
  VdbRltnCloseAll();
  // A missing table gives the failure of opening it.
  EXPECT_EQ(VdbRenameDatFile(dir_.File("none.dat").c_str(), "x.dat", "", 0), VDB_CANNOT_OPEN_TABLE);
}

// A rename killed after it moved every file, once it had removed the commit
// beside the new name and before the intent beside the old one: the table
// opens under its new name, the next opening of either name takes the
// intent away, and the old name can be opened (it is none) and created.
TEST_F(RestructureTest, ARenameCutAtItsLastStepLeavesNoMarker) {
  const int8_t r = People("u.dat", 4);
  const std::string text = test::TableText(static_cast<FNr>(r));
  VdbRltnCloseAll();
  for (const bool openOld : {true, false}) {
    SCOPED_TRACE(openOld ? "the old name opened first" : "the new name opened first");
    {
      auto held = HeldAt("rename " + dir_.File("u.dat") + " " + dir_.File("t.dat"), 3);
      held->Kill();
    }
    ASSERT_TRUE(test::FileExists(dir_.File("~u.dat.swp")));
    ASSERT_EQ(std::remove(dir_.File("~t.dat.swp").c_str()), 0);
    const auto openOldName = [&] {
      const int16_t u = VdbRltnOpen(dir_.File("u.dat").c_str(), "", 0, 0x0F);
      EXPECT_EQ(u, VDB_CANNOT_OPEN_TABLE) << LastErrorMsg;
      if (u > 0) VdbRltnClose(static_cast<int8_t>(u));
    };
    if (openOld) openOldName();
    const int16_t t = VdbRltnOpen(dir_.File("t.dat").c_str(), "", 0, 0x0F);
    ASSERT_GT(t, 0) << LastErrorMsg;
    EXPECT_EQ(test::TableText(static_cast<FNr>(t)), text);
    VdbRltnCloseAll();
    if (!openOld) openOldName();
    EXPECT_FALSE(test::FileExists(dir_.File("~u.dat.swp")));
    EXPECT_FALSE(test::FileExists(dir_.File("~t.dat.swp")));
    // The old name is free for a table of its own.
    Make("u.dat", {Spec("Name", kColString, 10)});
    const int16_t fresh = VdbRltnOpen(dir_.File("u.dat").c_str(), "", 0, 0x0F);
    EXPECT_GT(fresh, 0) << LastErrorMsg;
    VdbRltnCloseAll();
    EXPECT_EQ(VdbDeleteDatFile(dir_.File("u.dat").c_str(), "", 0), 0);
    ASSERT_EQ(VdbRenameDatFile(dir_.File("t.dat").c_str(), "u.dat", "", 0), 0) << LastErrorMsg;
  }
}

// A table that another process has open is neither renamed nor deleted:
// -51 with error 103, every file as it was, and the other process goes on
// writing the table soundly. A process that died with the table open holds
// nothing: both calls go through. A table this process has open is refused
// by the open that either call makes (the rename answers as that open).
TEST_F(RestructureTest, ATableOpenElsewhereIsNeitherRenamedNorDeleted) {
  enum class Other { Shared, Exclusive, Dead, ThisProcess };
  struct Case {
    const char* what;
    bool rename;
    Other other;
    int16_t result;
    int16_t error;  // the last error when refused
  };
  const Case cases[] = {
      {"rename, open shared elsewhere", true, Other::Shared, VDB_COULD_NOT_DELETE_RELATION, -103},
      {"delete, open shared elsewhere", false, Other::Shared, VDB_COULD_NOT_DELETE_RELATION, -103},
      {"rename, open exclusively elsewhere", true, Other::Exclusive, VDB_CANNOT_OPEN_TABLE, -103},
      {"delete, open exclusively elsewhere", false, Other::Exclusive, VDB_COULD_NOT_DELETE_RELATION,
       -103},
      {"rename, the other process died", true, Other::Dead, VDB_OK, 0},
      {"delete, the other process died", false, Other::Dead, VDB_OK, 0},
      {"rename, open here", true, Other::ThisProcess, VDB_RELATION_ALREADY_OPEN, -35},
      {"delete, open here", false, Other::ThisProcess, VDB_COULD_NOT_DELETE_RELATION, -35},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "t" + std::to_string(++n);
    const std::string path = dir_.File(name + ".dat");
    const std::string renamed = dir_.File("u" + std::to_string(n) + ".dat");
    People(name + ".dat", 30, false);
    VdbRltnCloseAll();
    std::unique_ptr<test::ChildProcess> other;
    if (c.other == Other::ThisProcess) {
      ASSERT_GT(VdbRltnOpen(path.c_str(), "", 0, 0x0F), 0);
    } else {
      other = OtherStation(path, c.other == Other::Exclusive);
      ASSERT_EQ(other->Ask("goto 5"), "ok 5");
      if (c.other == Other::Dead) other->Kill();
    }
    const auto before = TableFilesNow();
    const int16_t r = c.rename ? VdbRenameDatFile(path.c_str(), renamed.c_str(), "", 0)
                               : VdbDeleteDatFile(path.c_str(), "", 0);
    EXPECT_EQ(r, c.result) << LastErrorMsg;
    if (c.other == Other::Dead) {
      ASSERT_EQ(r, VDB_OK);
      EXPECT_FALSE(test::FileExists(path));
      EXPECT_FALSE(test::FileExists(dir_.File(name + ".mmo")));
      EXPECT_FALSE(test::FileExists(dir_.File(name + ".net")));
      if (c.rename) {
        std::string state;
        EXPECT_EQ(test::CheckTableFile(renamed, &state), "");
        EXPECT_EQ(state.substr(0, 3), "30|") << state;
      }
      continue;
    }
    EXPECT_EQ(LastCode(), c.error);
    EXPECT_EQ(TableFilesNow(), before);
    if (c.other == Other::ThisProcess) {
      VdbRltnCloseAll();
      continue;
    }
    // The other process appends a record and deletes record 3.
    EXPECT_EQ(other->Ask("append Added 99"), "ok 0");
    EXPECT_EQ(other->Ask("goto 3"), "ok 3");
    EXPECT_EQ(other->Ask("delete"), "ok 0");
    EXPECT_EQ(other->Ask("close"), "ok 0");
    other.reset();
    std::string state;
    EXPECT_EQ(test::CheckTableFile(path, &state), "");
    EXPECT_EQ(state.substr(0, 3), "30|") << state;
    EXPECT_NE(state.find("Added"), std::string::npos) << state;
    EXPECT_FALSE(test::FileExists(renamed));
  }
}

// A station that opens the table while a rename holds it (closed, its files
// not yet renamed) waits until the rename is done and then finds no table
// under the old name; it neither opens the renamed files under the old name
// nor makes new ones beside them. The renamed table is whole.
TEST_F(RestructureTest, AnOpenThatWaitsForARenameFindsTheTableGone) {
  const std::string path = dir_.File("race.dat"), renamed = dir_.File("moved.dat");
  People("race.dat", 30);
  VdbRltnCloseAll();
  const auto held = HeldAt("rename " + path + " " + renamed, 110);
  test::ChildProcess& renamer = *held;
  ASSERT_FALSE(HasFailure());
  const auto waiting = WaitingOpener(path, dir_.File("race.net"));
  test::ChildProcess& other = *waiting;
  ASSERT_FALSE(HasFailure());

  renamer.Send("go on");
  EXPECT_EQ(renamer.Recv(), "ok 0");
  EXPECT_EQ(other.Recv(), "err " + std::to_string(VDB_CANNOT_OPEN_TABLE));
  other.CloseInput();
  EXPECT_EQ(other.Wait(), 0);
  for (const char* ext : {".dat", ".id", ".inr", ".mmo", ".rel", ".net"})
    EXPECT_FALSE(test::FileExists(dir_.File(std::string("race") + ext))) << ext;
  std::string state;
  EXPECT_EQ(test::CheckTableFile(renamed, &state), "");
  EXPECT_EQ(state.substr(0, 3), "30|") << state;
}

TEST_F(RestructureTest, CopyStructureMakesAnEmptyTwinUnderTheGivenCase) {
  const int8_t r = People("Source.dat", 3);
  VdbRltnCloseAll();
  (void)r;
  const std::string sub = dir_.Path() + "/Sub";
  ASSERT_EQ(MakeDirectory(sub), 0);
  ASSERT_EQ(VdbCopyStructure(dir_.File("Source.dat").c_str(), (sub + "/Twin.Dat").c_str(), "", 0), 0)
      << LastErrorMsg;
  EXPECT_TRUE(test::FileExists(sub + "/Twin.Dat"));
  const int16_t t = VdbRltnOpen((sub + "/Twin.Dat").c_str(), "", 0, 0x0F);
  ASSERT_GT(t, 0) << LastErrorMsg;
  EXPECT_EQ(VdbRltnRecordCount(static_cast<int8_t>(t)), 0);
  EXPECT_EQ(DF[t]->Columns.size(), 4u);
  EXPECT_NE(IndexNames(static_cast<int8_t>(t)).find("ByName.ind"), std::string::npos);
  ASSERT_EQ(test::AddRow(static_cast<FNr>(t), {"", "A", "1", "m"}), 0);
  EXPECT_EQ(VdbRltnGetAutoNo(static_cast<int8_t>(t), "A"), 1);  // ids start again
  VdbRltnCloseAll();
  EXPECT_EQ(VdbCopyStructure(dir_.File("none.dat").c_str(), dir_.File("x.dat").c_str(), "", 0),
            VDB_CANNOT_OPEN_TABLE);
}

// A structure copy whose read, open or write fails at any point answers the
// failure and leaves no copy, or answers success with a copy whose user
// index is whole: never a copy that lists an index its file does not hold.
TEST_F(RestructureTest, ACopyOfTheStructureIsWholeOrNone) {
  People("Source.dat", 3);
  VdbRltnCloseAll();
  const std::string source = dir_.File("Source.dat");
  test::FaultyFileIo counted;
  {
    test::ScopedDefaultIo device(&counted);
    ASSERT_EQ(MakeDirectory(dir_.File("count")), 0);
    ASSERT_EQ(VdbCopyStructure(source.c_str(), dir_.File("count/copy.dat").c_str(), "", 0), 0)
        << LastErrorMsg;
  }
  VdbRltnCloseAll();
  int run = 0;
  for (const char* kind : {"read", "open", "write"}) {
    const std::vector<std::string>& points = *kind == 'r'   ? counted.ReadNames()
                                             : *kind == 'o' ? counted.Opened()
                                                            : counted.Written();
    ASSERT_GT(points.size(), 3u);
    for (int k = 1; k <= static_cast<int>(points.size()); ++k) {
      SCOPED_TRACE(std::string(kind) + " " + std::to_string(k) + " of " +
                   std::to_string(points.size()) + " (" + points[k - 1] + ") fails");
      const std::string folder = dir_.File("c" + std::to_string(++run));
      ASSERT_EQ(MakeDirectory(folder), 0);
      const std::string copy = folder + "/copy.dat";
      test::FaultyFileIo io;
      if (*kind == 'r') io.FailRead(k);
      else if (*kind == 'o') io.FailOpens(k);
      else io.FailWrite(k);
      int16_t r = 0;
      {
        test::ScopedDefaultIo device(&io);
        r = VdbCopyStructure(source.c_str(), copy.c_str(), "", 0);
      }
      VdbRltnCloseAll();
      if (r != 0) {
        EXPECT_FALSE(test::FileExists(copy)) << "answered " << r;
        continue;
      }
      // The copy (a step left after its commit finished by this opening)
      // lists the index, and its file holds it.
      const int16_t t = VdbRltnOpen(copy.c_str(), "", 0, 0x0F);
      ASSERT_GT(t, 0) << LastErrorMsg;
      EXPECT_NE(IndexNames(static_cast<int8_t>(t)).find("ByName.ind"), std::string::npos);
      const int8_t h = VdbTableCreate(static_cast<int8_t>(t));
      EXPECT_EQ(VdbTableSetAccess(h, "ByName.ind", false), 0) << LastErrorMsg;
      VdbRltnCloseAll();
    }
  }
}

TEST_F(RestructureTest, DeleteTakesEveryFileAndAWrongKeyNothing) {
  const std::string path = dir_.File("secret.dat");
  std::vector<TFieldSpec> specs = {Spec("Name", kColString, 10), Spec("Note", kColMemo, 0)};
  ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "pw", 1234, 3, 2, FromSpecs, &specs, 0), 0);
  {
    // A wrong key shows in the first record.
    const int16_t r = VdbRltnOpen(path.c_str(), "pw", 1234, 0x0F);
    ASSERT_GT(r, 0) << LastErrorMsg;
    ASSERT_EQ(test::AddRow(static_cast<FNr>(r), {"abc", "memo"}), 0);
    VdbRltnCloseAll();
  }
  EXPECT_EQ(VdbDeleteDatFile(path.c_str(), "wrong", 1234), VDB_INVALID_PASSWORD);
  ASSERT_TRUE(test::FileExists(dir_.File("secret.mmo")));
  EXPECT_EQ(VdbDeleteDatFile(path.c_str(), "pw", 99), VDB_INVALID_PASSWORD);
  EXPECT_TRUE(test::FileExists(path));
  EXPECT_EQ(VdbDeleteDatFile(path.c_str(), "pw", 1234), 0) << LastErrorMsg;
  EXPECT_FALSE(test::FileExists(path));
  EXPECT_FALSE(test::FileExists(dir_.File("secret.mmo")));
  EXPECT_EQ(VdbDeleteDatFile(path.c_str(), "pw", 1234), VDB_COULD_NOT_DELETE_RELATION);
}

// The control files of a table that another station has open stay: that
// station locks through them, and a station that opened the table after
// their deletion would lock through new ones, so that both could write at
// once. This process still logs out and closes the table.
TEST_F(RestructureTest, NetFilesOfATableAnotherStationHasOpenStay) {
  const int8_t r = People("net.dat", 1);
  const std::string path = dir_.File("net.dat");
  std::unique_ptr<test::ChildProcess> other = OtherStation(path);
  VdbRltnDeleteNetFiles(r);
  EXPECT_FALSE(ValidRltnHdl(r));
  EXPECT_TRUE(test::FileExists(dir_.File("net.net")));
  EXPECT_EQ(LastCode(), -103);
  // Both stations go on through the same control file: the other's write
  // lock keeps this process from writing until it is given back.
  const int16_t again = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  ASSERT_GT(again, 0) << LastErrorMsg;
  ASSERT_EQ(other->Ask("wlock"), "ok 0");
  const int8_t h = VdbTableCreate(static_cast<int8_t>(again));
  EXPECT_NE(VdbTableLock(h, 2, 0), 0);
  ASSERT_EQ(other->Ask("unlock"), "ok 0");
  EXPECT_EQ(VdbTableLock(h, 2, 0), 0);
  EXPECT_EQ(VdbTableUnlock(h, 2), 0);
}

TEST_F(RestructureTest, NetFilesGoAndOdbcIsNotOffered) {
  const int8_t r = People("net.dat", 1);
  ASSERT_TRUE(test::FileExists(dir_.File("net.net")));
  VdbRltnDeleteNetFiles(r);
  EXPECT_FALSE(ValidRltnHdl(r));
  EXPECT_FALSE(test::FileExists(dir_.File("net.net")));
  VdbRltnDeleteNetFiles(r);  // nothing for an invalid handle
  EXPECT_EQ(VdbRltnImportFromOdbc(1, "", "", "", "", "", nullptr, false, nullptr),
            VDB_ODBC_NOT_SUPPORTED);
  EXPECT_EQ(LastCode(), -120);
}

// Renaming and deleting change several files; cut off at any of their
// file changes, by a kill or by a failing device, they leave the whole
// table under the old name or the new one (or none after a deletion that
// passed its point of no return), finished or taken back at the next
// opening.
class MultiFileTest : public RestructureTest {
 protected:
  // The people table (30 records, memos, the index ByName.ind) as t.dat in
  // a folder of its own, closed; its path.
  std::string Fresh(const std::string& folder) {
    EXPECT_EQ(MakeDirectory(dir_.File(folder)), 0);
    People(folder + "/t.dat", 30);
    VdbRltnCloseAll();
    return dir_.File(folder + "/t.dat");
  }

  // What a fresh table holds: its records and the names in index order.
  void Expected() {
    const std::string path = Fresh("expected");
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0) << LastErrorMsg;
    text_ = test::TableText(static_cast<FNr>(r));
    order_ = InIndexOrder(static_cast<int8_t>(r), "ByName.ind", "Name");
    VdbRltnCloseAll();
    ASSERT_EQ(std::count(order_.begin(), order_.end(), ','), 30);
  }

  // "" when the table at path opens whole: every record with its memo, the
  // automatic indexes and the user index over all records, sound files;
  // else why not.
  std::string Whole(const std::string& path) {
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    if (r <= 0) return "does not open (" + std::to_string(r) + ")";
    std::string why;
    if (test::TableText(static_cast<FNr>(r)) != text_) why += "records differ; ";
    if (InIndexOrder(static_cast<int8_t>(r), "ByName.ind", "Name") != order_)
      why += "the user index misses records; ";
    if (VdbRltnGetAutoNo(static_cast<int8_t>(r), "P1998") != 3) why += "the id index misses one; ";
    VdbRltnCloseAll();
    std::string state;
    if (const std::string bad = test::CheckTableFile(path, &state); !bad.empty()) why += bad;
    VdbRltnCloseAll();
    return why;
  }

  // The files of folder whose names start with prefix, the lock layer's
  // control files and movement logs left out (a killed process leaves its
  // log-in there).
  std::vector<std::string> FilesOf(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.File(folder))) {
      const std::string n = e.path().filename().string();
      if (n.rfind(prefix, 0) == 0 && e.path().extension() != ".net" &&
          e.path().extension() != ".mov")
        names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& n : v) s += n + " ";
    return s;
  }

  // The markers and staging directories left in folder: the files whose
  // names start with "~", but for a change's aside, which a change killed
  // before its commit leaves for the next change of the table.
  std::string Markers(const std::string& folder) {
    std::vector<std::string> names = FilesOf(folder, "~");
    std::erase_if(names, [](const std::string& n) { return n.ends_with(".swp.tmp"); });
    return Joined(names);
  }

  // The change helper running call, killed before its n-th file change
  // (tests/helpers/vdb_change_helper); its answer.
  std::string RunCut(long n, const std::string& call) {
    test::ChildProcess child(std::string(VDB_TEST_HELPER_DIR) + "/vdb_change_helper", {},
                             std::chrono::seconds(30), test::ChildProcess::OnClose::KillIfStuck);
    EXPECT_EQ(child.Ask("init 0.01 " + dir_.Path() + "/priv2"), "ok");
    const std::string answer = child.Ask("cut " + std::to_string(n) + " " + call);
    child.Kill();
    return answer;
  }

  // The file changes of a call that goes through ("ok 0 <changes>").
  long ChangesOf(const std::string& call) {
    const std::string answer = RunCut(0, call);
    EXPECT_EQ(answer.rfind("ok 0 ", 0), 0u) << answer;
    return answer.size() > 5 ? std::atol(answer.c_str() + 5) : 0;
  }

  std::string text_, order_;
};

// Killed before each of its file changes in turn (the data file moved
// last, the old name's files gone only after the new name's are in place),
// a rename leaves exactly one name under which the table opens whole,
// whichever name is opened first, and no file of the other name beside it.
TEST_F(MultiFileTest, ARenameKilledAtAnyFileChangeLeavesTheWholeTableUnderOneName) {
  Expected();
  ASSERT_FALSE(HasFailure());
  const std::string counted = Fresh("count");
  const long changes = ChangesOf("rename " + counted + " " + dir_.File("count/u.dat"));
  ASSERT_GT(changes, 8);
  ASSERT_EQ(Whole(dir_.File("count/u.dat")), "");
  bool sawOld = false, sawNew = false;
  for (long n = 1; n <= changes; ++n) {
    SCOPED_TRACE("killed before file change " + std::to_string(n) + " of " +
                 std::to_string(changes));
    const std::string folder = "r" + std::to_string(n);
    const std::string path = Fresh(folder), renamed = dir_.File(folder + "/u.dat");
    ASSERT_EQ(RunCut(n, "rename " + path + " " + renamed), "eof");
    // Both orders of opening: the first open finishes or ignores the rename.
    std::string atOld, atNew;
    if (n % 2 == 0) {
      atOld = Whole(path);
      atNew = Whole(renamed);
    } else {
      atNew = Whole(renamed);
      atOld = Whole(path);
    }
    EXPECT_NE(atOld.empty(), atNew.empty()) << "old name: " << atOld << "; new name: " << atNew;
    if (atOld.empty()) {
      sawOld = true;
      EXPECT_EQ(Joined(FilesOf(folder, "u.")), "");
    }
    if (atNew.empty()) {
      sawNew = true;
      EXPECT_EQ(Joined(FilesOf(folder, "t.")), "");
    }
    EXPECT_EQ(Markers(folder), "");
  }
  EXPECT_TRUE(sawOld);
  EXPECT_TRUE(sawNew);
}

// Killed before each of its file changes in turn, a deletion leaves the
// whole table (its user index over every record), or, past its point of
// no return, no table: the next opening fails and finishes the deletion,
// and no file of the table is left.
TEST_F(MultiFileTest, ADeletionKilledAtAnyFileChangeLeavesTheWholeTableOrNone) {
  Expected();
  ASSERT_FALSE(HasFailure());
  const long changes = ChangesOf("delete " + Fresh("count"));
  ASSERT_GT(changes, 8);
  EXPECT_EQ(Joined(FilesOf("count", "")), "");
  bool sawKept = false, sawGone = false;
  for (long n = 1; n <= changes; ++n) {
    SCOPED_TRACE("killed before file change " + std::to_string(n) + " of " +
                 std::to_string(changes));
    const std::string folder = "d" + std::to_string(n);
    const std::string path = Fresh(folder);
    ASSERT_EQ(RunCut(n, "delete " + path), "eof");
    const std::string whole = Whole(path);
    if (whole.empty()) {
      sawKept = true;
      EXPECT_EQ(Markers(folder), "");
      continue;
    }
    sawGone = true;
    EXPECT_EQ(whole.rfind("does not open", 0), 0u) << whole;
    EXPECT_EQ(Joined(FilesOf(folder, "")), "");
  }
  EXPECT_TRUE(sawKept);
  EXPECT_TRUE(sawGone);
}

// Fails the n-th change the engine makes to names in a directory or to a
// marker file with EIO (n 0: none), counting them all.
class FailOneChange : public LowFileIo {
 public:
  long Count = 0;
  long FailAt = 0;

  ssize_t Read(LowFile&, int fd, uint8_t* buf, size_t n, int64_t pos) override {
    return SystemRead(fd, buf, n, pos);
  }
  ssize_t Write(LowFile& f, int fd, const uint8_t* buf, size_t n, int64_t pos) override {
    if (f.F.Name.find("/~") != std::string::npos && Fails()) return -1;
    return SystemWrite(fd, buf, n, pos);
  }
  int ChangeName(NameChange op, const char* from, const char* to) override {
    if (Fails()) return -1;
    return SystemChangeName(op, from, to);
  }

 private:
  bool Fails() {
    if (++Count != FailAt) return false;
    errno = EIO;
    return true;
  }
};

// A rename or a deletion whose device fails at one of its changes answers
// the failure or, once it is committed, success; a failed rename leaves
// the whole table under the old name and nothing under the new one, and
// goes through once the device heals; a failed deletion leaves the whole
// table. What a committed one could not clean up is finished by the next
// opening of the name.
TEST_F(MultiFileTest, ARenameOrDeletionFailingAtAnyChangeTakesBackWhatItMade) {
  Expected();
  ASSERT_FALSE(HasFailure());
  FailOneChange fail;
  struct Case {
    const char* name;
    bool rename;
  };
  for (const Case& c : {Case{"rename", true}, Case{"deletion", false}}) {
    SCOPED_TRACE(c.name);
    auto run = [&](const std::string& path, long failAt) {
      fail.Count = 0;
      fail.FailAt = failAt;
      SetDefaultLowFileIo(&fail);
      const int16_t r = c.rename ? VdbRenameDatFile(path.c_str(), "u.dat", "", 0)
                                 : VdbDeleteDatFile(path.c_str(), "", 0);
      SetDefaultLowFileIo(nullptr);
      return r;
    };
    const std::string counting = std::string("count-") + c.name;
    ASSERT_EQ(run(Fresh(counting), 0), 0) << LastErrorMsg;
    const long changes = fail.Count;
    ASSERT_GT(changes, 3);
    for (long n = 1; n <= changes; ++n) {
      SCOPED_TRACE("failing change " + std::to_string(n) + " of " + std::to_string(changes));
      const std::string folder = std::string(c.name) + std::to_string(n);
      const std::string path = Fresh(folder), renamed = dir_.File(folder + "/u.dat");
      const int16_t r = run(path, n);
      if (r == 0) {
        // Done: the old name opens no table, and what was left goes then.
        EXPECT_EQ(VdbRltnOpen(path.c_str(), "", 0, 0x0F), VDB_CANNOT_OPEN_TABLE);
        EXPECT_EQ(LastCode(), -37) << LastErrorMsg;
      }
      if (c.rename) {
        if (r != 0) {
          EXPECT_EQ(r, VDB_COULD_NOT_DELETE_RELATION);
          EXPECT_EQ(Joined(FilesOf(folder, "u.")), "");
          EXPECT_EQ(Whole(path), "");
          EXPECT_EQ(VdbRenameDatFile(path.c_str(), "u.dat", "", 0), 0) << LastErrorMsg;
        }
        EXPECT_EQ(Whole(renamed), "");
        EXPECT_EQ(Joined(FilesOf(folder, "t.")), "");
      } else {
        if (r != 0) {
          // Before its marker a failed deletion deleted nothing.
          EXPECT_FALSE(test::FileExists(SwapMarker(path)));
          EXPECT_EQ(Whole(path), "");
          EXPECT_EQ(VdbDeleteDatFile(path.c_str(), "", 0), 0) << LastErrorMsg;
        }
        EXPECT_EQ(Joined(FilesOf(folder, "")), "");
      }
      EXPECT_EQ(Joined(FilesOf(folder, "~")), "");
    }
  }
}

}  // namespace
}  // namespace vdb
