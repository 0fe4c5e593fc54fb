// An opening without write rights (mode 0, or a location named read-only)
// of a table whose index files are stale, missing or damaged, or beside
// which another process left a rename: it deletes, moves, rebuilds and
// finishes nothing (every file's bytes and the directory's listing stay),
// and it answers as a read-write opening of a copy does where the records
// decide the answer; an index it cannot use counts as absent (asked for by
// name it answers that it cannot be used, never fewer records or "none").
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

namespace fs = std::filesystem;
using test::FromSpecs;
using test::Spec;

// What is done to the index files before the read-only opening; kStaged:
// the user indexes lie whole under their staging names, as a creation
// killed between naming an index in the header and its rename leaves them.
enum class IndexState { kStale, kMissing, kDamaged, kStaged };

class ReadOnlyOpeningTest : public test::CursorTest,
                            public ::testing::WithParamInterface<std::tuple<IndexState, bool>> {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    VdbGetDefaultNetParams(saved_);
    SetUpLocal();
    fs::create_directories(Table(""));
    fs::create_directories(Copy(""));
  }
  // A location no other station shares, no read-only location.
  void SetUpLocal() {
    TVdbNetParams net = saved_;
    std::strcpy(net.SharedDirs, "");
    const std::string priv = dir_.File("priv");
    fs::create_directories(priv);
    std::strncpy(net.PrivateDir, priv.c_str(), sizeof net.PrivateDir - 1);
    VdbSetNetParams(net);
  }
  void TearDown() override {
    VdbRltnCloseAll();
    VdbSetNetParams(saved_);
    CursorTest::TearDown();
  }

  // The table's directory becomes a read-only location.
  void UseReadOnlyLocation() {
    TVdbNetParams net;
    VdbGetDefaultNetParams(net);
    const std::string dir = Table("");
    std::strncpy(net.ReadOnlyDirs, dir.substr(0, dir.size() - 1).c_str(),
                 sizeof net.ReadOnlyDirs - 1);
    VdbSetNetParams(net);
  }

  std::string Table(const std::string& file) const { return dir_.File("ro/" + file); }
  std::string Copy(const std::string& file) const { return dir_.File("rw/" + file); }

  // ro/t.dat: Id (record id over Name), Name "P<i>", Num i; the user
  // indexes tnn (Name) and tnum (Num); 30 records, then 5 more after the
  // index files were set aside, which then come back in the state asked
  // for. rw/ holds a copy of the table as it is whole.
  void MakeTable(IndexState state) {
    std::vector<TFieldSpec> specs = {Spec("Id", kColAutoInc, 1, 0, "Name"),
                                     Spec("Name", kColString, 10), Spec("Num", kColLongInt, 0)};
    const std::string path = Table("t.dat");
    ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 3, FromSpecs, &specs, 0), 0)
        << LastErrorMsg;
    int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
    ASSERT_GT(r, 0) << LastErrorMsg;
    ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), "tnn", "Name", false, nullptr), 0);
    ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), "tnum", "Num", false, nullptr), 0);
    for (int i = 1; i <= 30; ++i)
      ASSERT_EQ(test::AddRow(static_cast<FNr>(r), {"", "P" + std::to_string(i), std::to_string(i)}),
                0);
    VdbRltnCloseAll();
    const std::vector<std::string> indexes = {"t.id", "tnn.ind", "tnum.ind"};
    std::map<std::string, std::vector<uint8_t>> old;
    for (const std::string& f : indexes) old[f] = test::ReadAll(Table(f));
    r = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
    ASSERT_GT(r, 0) << LastErrorMsg;
    for (int i = 31; i <= 35; ++i)
      ASSERT_EQ(test::AddRow(static_cast<FNr>(r), {"", "P" + std::to_string(i), std::to_string(i)}),
                0);
    VdbRltnCloseAll();
    for (const auto& e : fs::directory_iterator(Table("")))
      fs::copy_file(e.path(), Copy(e.path().filename().string()));
    for (const std::string& f : indexes) {
      switch (state) {
        case IndexState::kStale:
          test::WriteAll(Table(f), old[f]);
          break;
        case IndexState::kMissing:
          fs::remove(Table(f));
          break;
        case IndexState::kStaged:
          if (f != "t.id") fs::rename(Table(f), Table("~t.dat." + f));
          break;
        case IndexState::kDamaged: {
          std::vector<uint8_t> bytes = test::ReadAll(Table(f));
          for (size_t k = 0; k < 16 && k < bytes.size(); ++k) bytes[k] = 0xEE;
          test::WriteAll(Table(f), bytes);
          break;
        }
      }
    }
  }

  // Every file of the directory with its bytes' hash.
  std::map<std::string, std::string> Files(const std::string& dir) const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::vector<uint8_t> bytes =
          e.is_regular_file() ? test::ReadAll(e.path().string()) : std::vector<uint8_t>{};
      files[e.path().filename().string()] =
          test::StateHash(std::string(bytes.begin(), bytes.end()));
    }
    return files;
  }

  // The answers of a table cursor over the opened table that its records
  // decide: a mark, a filter, the record walk, searches by key.
  std::string Answers(int8_t rltn) {
    const int8_t h = VdbTableCreate(rltn);
    EXPECT_GT(h, 0);
    std::string out;
    out += "mark " + std::to_string(VdbTableMark(h, "Num > 25", 1, nullptr));
    out += " marks " + std::to_string(VdbTableGetNumMarks(h));
    out += " filter " + std::to_string(VdbTableSetFilter(h, "Num < 5", 1));
    int rows = 0;
    for (int32_t rc = VdbTableFirst(h); rc >= 0; rc = VdbTableMoveBy(h, 1)) ++rows;
    out += " rows " + std::to_string(rows);
    VdbTableDelete(h);
    return out;
  }

  // A walk along the named index: the records it gives, or the refusal.
  static std::string Walk(int8_t rltn, const char* index) {
    const int8_t h = VdbTableCreate(rltn);
    const int16_t set = VdbTableSetAccess(h, index, false);
    std::string out;
    if (set != 0) {
      out = "refused";
    } else {
      int rows = 0;
      for (int32_t rc = VdbTableFirst(h); rc >= 0; rc = VdbTableMoveBy(h, 1)) ++rows;
      out = std::to_string(rows);
    }
    VdbTableDelete(h);
    return out;
  }

  // A search by key along the named index: the record found, or the error.
  static int32_t Find(int8_t rltn, const char* index, const char* key) {
    const int8_t h = VdbTableCreate(rltn);
    bool exact = false;
    const int32_t found = VdbTableFindRec(h, index, key, exact);
    VdbTableDelete(h);
    return found;
  }

  TVdbNetParams saved_{};
};

TEST_P(ReadOnlyOpeningTest, ChangesNoFileAndAnswersAsAReadWriteOpening) {
  const auto [state, readOnlyDir] = GetParam();
  MakeTable(state);
  if (readOnlyDir) UseReadOnlyLocation();
  const auto before = Files(Table(""));
  const int16_t rw = VdbRltnOpen(Copy("t.dat").c_str(), "", 0, 0x10F);
  ASSERT_GT(rw, 0) << LastErrorMsg;
  const int16_t ro = VdbRltnOpen(Table("t.dat").c_str(), "", 0, readOnlyDir ? 0x0F : 0);
  ASSERT_GT(ro, 0) << LastErrorMsg;
  EXPECT_EQ(Answers(static_cast<int8_t>(ro)), Answers(static_cast<int8_t>(rw)));
  for (const char* index : {"tnum.ind", "tnn.ind", "t.id"}) {
    const std::string walked = Walk(static_cast<int8_t>(ro), index);
    EXPECT_TRUE(walked == "refused" || walked == "35") << index << ": " << walked;
    EXPECT_EQ(Walk(static_cast<int8_t>(rw), index), "35") << index;
  }
  // The listing names only indexes the opening can walk.
  char names[256] = {};
  ASSERT_EQ(VdbRltnGetIndexNames(static_cast<int8_t>(ro), names, 255), 0);
  std::stringstream listed(names);
  for (std::string index; std::getline(listed, index, ',');)
    EXPECT_EQ(Walk(static_cast<int8_t>(ro), index.c_str()), "35") << index << " of " << names;
  for (const char* key : {"P7", "P33"}) {
    const int32_t found = Find(static_cast<int8_t>(ro), "t.id", key);
    EXPECT_NE(found, -11) << key << ": a record that is there is never \"none\"";
    if (found >= 0) {
      EXPECT_EQ(found, Find(static_cast<int8_t>(rw), "t.id", key)) << key;
    }
  }
  VdbRltnCloseAll();
  EXPECT_EQ(Files(Table("")), before);
}

// A rename of the table killed once its markers stand: an opening of
// either name without write rights carries nothing out (every file and the
// listing stay, the answer names the pending change); an opening with
// write rights then finishes the rename.
class PendingRenameTest : public ReadOnlyOpeningTest {};

TEST_P(PendingRenameTest, IsLeftAsItIsWithoutWriteRights) {
  const bool readOnlyDir = std::get<1>(GetParam());
  MakeTable(std::get<0>(GetParam()));
  {
    test::ChildProcess renamer(std::string(VDB_TEST_HELPER_DIR) + "/vdb_restructure_helper", {},
                               std::chrono::seconds(20), test::ChildProcess::OnClose::KillIfStuck);
    ASSERT_EQ(renamer.Ask("init 0.01 " + dir_.File("priv2")), "ok");
    ASSERT_EQ(renamer.Ask("rename " + Table("t.dat") + " " + Table("u.dat") + " 1"), "at 1");
    renamer.Kill();
  }
  if (readOnlyDir) UseReadOnlyLocation();
  const auto before = Files(Table(""));
  for (const char* name : {"t.dat", "u.dat"}) {
    const int16_t ro = VdbRltnOpen(Table(name).c_str(), "", 0, readOnlyDir ? 0x0F : 0);
    if (ro > 0) VdbRltnClose(static_cast<int8_t>(ro));
    EXPECT_EQ(Files(Table("")), before) << name;
  }
  const int16_t t = VdbRltnOpen(Table("t.dat").c_str(), "", 0, readOnlyDir ? 0x0F : 0);
  EXPECT_LT(t, 0);
  char text[256] = {};
  EXPECT_EQ(VdbGetLastError(text, 255), -131);
  EXPECT_NE(std::string(text).find(".swp"), std::string::npos) << text;
  VdbRltnCloseAll();
  SetUpLocal();
  const int16_t rw = VdbRltnOpen(Table("t.dat").c_str(), "", 0, 0x10F);
  EXPECT_LT(rw, 0) << "the rename is finished";
  const int16_t u = VdbRltnOpen(Table("u.dat").c_str(), "", 0, 0x10F);
  ASSERT_GT(u, 0) << LastErrorMsg;
  EXPECT_EQ(Walk(static_cast<int8_t>(u), "tnum.ind"), "35");
  VdbRltnCloseAll();
  for (const auto& e : fs::directory_iterator(Table("")))
    EXPECT_EQ(e.path().filename().string().find(".swp"), std::string::npos) << e.path();
}

// Two stations died on the table, one of them inside a transaction that
// had changed records (its journal, movement-log entries and unit-moves mark
// lie beside the table, its slot shows the write lock): an opening without
// write rights fails naming the journal and changes no file, the control
// file included; an opening with write rights then rolls the change back.
class DeadWriterTest : public ReadOnlyOpeningTest {
 protected:
  // The records by number: name and number of each.
  static std::string Rows(int8_t rltn) {
    const int8_t h = VdbTableCreate(rltn);
    std::string out;
    for (int32_t rc = VdbTableFirst(h); rc >= 0; rc = VdbTableMoveBy(h, 1)) {
      char name[32] = {}, num[32] = {};
      VdbTableGetStr(h, "Name", name, 31);
      VdbTableGetStr(h, "Num", num, 31);
      out += std::string(name) + "=" + num + " ";
    }
    VdbTableDelete(h);
    return out;
  }
};

TEST_P(DeadWriterTest, IsLeftForAnOpeningThatMayWrite) {
  const bool readOnlyDir = std::get<1>(GetParam());
  MakeTable(IndexState::kStale);
  const int16_t copy = VdbRltnOpen(Copy("t.dat").c_str(), "", 0, 0x10F);
  ASSERT_GT(copy, 0) << LastErrorMsg;
  const std::string whole = Rows(static_cast<int8_t>(copy));
  VdbRltnCloseAll();
  {
    const std::string helper = std::string(VDB_TEST_HELPER_DIR) + "/vdb_table_helper";
    test::ChildProcess writer(helper, {}, std::chrono::seconds(20),
                              test::ChildProcess::OnClose::KillIfStuck);
    test::ChildProcess reader(helper, {}, std::chrono::seconds(20),
                              test::ChildProcess::OnClose::KillIfStuck);
    ASSERT_EQ(writer.Ask("init 9101 0.01 " + dir_.File("priv2") + " -"), "ok");
    ASSERT_EQ(reader.Ask("init 9102 0.01 " + dir_.File("priv3") + " -"), "ok");
    ASSERT_EQ(writer.Ask("open " + Table("t.dat") + " f"), "ok 0");
    ASSERT_EQ(reader.Ask("open " + Table("t.dat") + " f"), "ok 0");
    ASSERT_EQ(writer.Ask("crash-in-transaction 20 1"), "ok 0");
    writer.Kill();
    reader.Kill();
  }
  for (const char* f : {"t.tra", "t.net", "t.mov", "t.mvu"})
    ASSERT_TRUE(fs::exists(Table(f))) << f;
  if (readOnlyDir) UseReadOnlyLocation();
  const auto before = Files(Table(""));
  EXPECT_EQ(VdbRltnOpen(Table("t.dat").c_str(), "", 0, readOnlyDir ? 0x0F : 0), -1);
  char text[256] = {};
  EXPECT_EQ(VdbGetLastError(text, 255), -131);
  EXPECT_NE(std::string(text).find("t.tra"), std::string::npos) << text;
  EXPECT_EQ(Files(Table("")), before);
  SetUpLocal();
  const int16_t rw = VdbRltnOpen(Table("t.dat").c_str(), "", 0, 0x10F);
  ASSERT_GT(rw, 0) << LastErrorMsg;
  EXPECT_EQ(Rows(static_cast<int8_t>(rw)), whole);
  EXPECT_EQ(Walk(static_cast<int8_t>(rw), "tnum.ind"), "35");
  VdbRltnCloseAll();
  EXPECT_FALSE(fs::exists(Table("t.tra")));
}

// A writer dies inside its transaction while a station without write
// rights has the table open: that station's next read is refused, naming
// the journal (it never reads the half-made change as the table), and it
// changes no file of the dead writer's.
TEST_P(DeadWriterTest, IsNotReadByAnOpenStationWithoutWriteRights) {
  if (std::get<1>(GetParam())) GTEST_SKIP() << "a read-only location takes no locks";
  MakeTable(IndexState::kStale);
  const int16_t ro = VdbRltnOpen(Table("t.dat").c_str(), "", 0, 0);
  ASSERT_GT(ro, 0) << LastErrorMsg;
  const int8_t h = VdbTableCreate(static_cast<int8_t>(ro));
  ASSERT_GE(VdbTableFirst(h), 0);
  {
    test::ChildProcess writer(std::string(VDB_TEST_HELPER_DIR) + "/vdb_table_helper", {},
                              std::chrono::seconds(20), test::ChildProcess::OnClose::KillIfStuck);
    ASSERT_EQ(writer.Ask("init 9101 0.01 " + dir_.File("priv2") + " -"), "ok");
    ASSERT_EQ(writer.Ask("open " + Table("t.dat") + " f"), "ok 0");
    ASSERT_EQ(writer.Ask("crash-in-transaction 20 1"), "ok 0");
    writer.Kill();
  }
  const auto before = Files(Table(""));
  EXPECT_LT(VdbTableFirst(h), 0);
  char text[256] = {};
  VdbGetLastError(text, 255);
  EXPECT_NE(std::string(text).find("t.tra"), std::string::npos) << text;
  EXPECT_EQ(Files(Table("")), before);
  VdbTableDelete(h);
}

INSTANTIATE_TEST_SUITE_P(States, ReadOnlyOpeningTest,
                         ::testing::Combine(::testing::Values(IndexState::kStale,
                                                              IndexState::kMissing,
                                                              IndexState::kDamaged,
                                                              IndexState::kStaged),
                                            ::testing::Bool()));

INSTANTIATE_TEST_SUITE_P(Locations, DeadWriterTest,
                         ::testing::Combine(::testing::Values(IndexState::kStale),
                                            ::testing::Bool()));

INSTANTIATE_TEST_SUITE_P(Locations, PendingRenameTest,
                         ::testing::Combine(::testing::Values(IndexState::kStale),
                                            ::testing::Bool()));

}  // namespace
}  // namespace vdb
