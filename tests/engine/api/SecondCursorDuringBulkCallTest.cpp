// A change through a second cursor of the same table made from the progress
// routine of a bulk call (deleting the marked records, replacing values,
// imports, batch moves, restructuring, index builds). A run that holds the
// table's write lock as a unit (which a failure or a stop rolls back)
// refuses the second cursor's edit, append and deletion (-31), which can be
// made once the run has ended. The run's own result is never changed by the
// attempt, nothing the second cursor was told is done is lost, and the
// table stays sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/ScopedGuards.h"
#include "tests/common/Stations.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/query/CursorFixture.h"
#include "tests/engine/storage/TableCheck.h"

namespace vdb {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 20;

// What the progress routine does through the second cursor, and what it
// was answered. The routine is a plain function: its state is here.
struct SecondCursor {
  int8_t handle = 0;
  int what = 0;  // 0 nothing, 1 append, 2 delete the last record, 3 edit it
  bool done = false;
  int16_t result = 0;
};
SecondCursor second;

// The number of the record of table handle h named name; 0 when none.
int32_t FindName(int8_t h, const std::string& name) {
  const int32_t count = VdbRltnRecordCount(VdbTableGetRltnHdl(h));
  for (int32_t n = 1; n <= count; ++n) {
    char buf[32] = "";
    if (VdbTableSetRecNo(h, n) != n || VdbTableGetStr(h, "Name", buf, sizeof buf - 1) < 0)
      continue;
    std::string text(buf);
    text.erase(text.find_last_not_of(' ') + 1);
    if (text == name) return n;
  }
  return 0;
}


void PutMemo(int8_t h, const std::string& text) {
  ASSERT_EQ(VdbTableInitPutMemo(h, "Notes"), 0);
  VdbTablePutMemoBlock(text.data(), static_cast<int16_t>(text.size()));
  ASSERT_EQ(VdbTableDonePutMemo(h, "Notes"), 0);
}

// Makes change what (1 append, 2 delete, 3 edit) through handle s on the
// record n20 (found by name): the first refusal or the post's result. A
// refused start leaves nothing open.
int16_t Change(int8_t s, int what) {
  if (what == 1) {
    char before[32] = "";
    VdbTableGetStr(s, "Name", before, sizeof before - 1);
    int16_t r = VdbTableAppend(s);
    if (r != 0) {
      // A program that goes on (puts its values) and cancels finds the
      // cursor's record as stored.
      VdbTableSetStr(s, "Name", "second");
      VdbTableAppendCancel(s);
      char after[32] = "";
      VdbTableGetStr(s, "Name", after, sizeof after - 1);
      EXPECT_STREQ(after, before);
      return r;
    }
    EXPECT_EQ(VdbTableSetStr(s, "Name", "second"), 0);
    EXPECT_EQ(VdbTableSetStr(s, "Num", "77"), 0);
    PutMemo(s, std::string(500, 's'));
    return VdbTableAppendConfirm(s);
  }
  const int32_t n = FindName(s, "n20");
  EXPECT_GT(n, 0);
  if (VdbTableSetRecNo(s, n) != n) return -5;
  if (what == 2) return VdbTableDeleteRecord(s);
  const int16_t r = VdbTableEdit(s);
  if (r != 0) return r;
  EXPECT_EQ(VdbTableSetStr(s, "Num", "88"), 0);
  PutMemo(s, std::string(400, 'v'));
  return VdbTableEditConfirm(s);
}

// Makes the change once, at the run's first report.
int16_t Progress(int32_t, int32_t) {
  if (second.done || second.what == 0) return 0;
  second.done = true;
  second.result = Change(second.handle, second.what);
  return 0;
}

class SecondCursorTest : public test::CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    SetTimeScale(0.01);
    test::UseStation(dir_.Path() + "/priv", 1);
    fs::create_directories(Template());
    std::vector<TFieldSpec> specs = Specs();
    const std::string path = Template() + "/people.dat";
    ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 4, test::FromSpecs, &specs, 0), 0)
        << LastErrorMsg;
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0);
    ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), "BYNUM", "Num", false, nullptr), 0);
    // The last record's Num (40) is above every condition below.
    for (int i = 1; i <= kRows; ++i)
      ASSERT_EQ(test::AddRow(static_cast<FNr>(r),
                             {"", "n" + std::to_string(i), std::to_string(i == kRows ? 40 : i % 12),
                              std::string(100 + 20 * i, 'a' + i)}),
                0);
    VdbRltnCloseAll();
    // The sources of the imports and the batch move.
    std::ofstream(Template() + "/import.txt") << "imp1;3\nimp2;4\nimp3;5\n";
    const std::string source = Template() + "/source.dat";
    ASSERT_EQ(VdbRltnCreate(source.c_str(), "", "", 0, 3, 4, test::FromSpecs, &specs, 0), 0);
    const int16_t s = VdbRltnOpen(source.c_str(), "", 0, 0x0F);
    ASSERT_GT(s, 0);
    for (int i = 1; i <= 5; ++i)
      ASSERT_EQ(test::AddRow(static_cast<FNr>(s), {"", "src" + std::to_string(i), "9", "src memo"}),
                0);
    VdbRltnCloseAll();
  }
  void TearDown() override {
    VdbRltnCloseAll();
    SetTimeScale(1.0);
    CursorTest::TearDown();
  }
  static std::vector<TFieldSpec> Specs() {
    return {test::Spec("Id", kColAutoInc, 1, 0, "Name"), test::Spec("Name", kColString, 20),
            test::Spec("Num", kColSmallInt, 0), test::Spec("Notes", kColMemo, 0)};
  }
  std::string Template() const { return dir_.Path() + "/template"; }
  std::string Fresh(const std::string& name) {
    const std::string to = dir_.Path() + "/" + name;
    fs::remove_all(to);
    fs::copy(Template(), to, fs::copy_options::recursive);
    return to;
  }
  // Opens the table of dir and checks it: "" and its state when sound.
  std::string Check(const std::string& dir, std::string& state) {
    return test::CheckTableFile(dir + "/people.dat", &state);
  }
};

struct BulkCall {
  const char* what;
  // Runs the call through handle h in directory dir: its result.
  int32_t (*run)(int8_t h, const std::string& dir, TVdbProgress progress);
};

int32_t DeleteMarked(int8_t h, bool trans, TVdbProgress progress) {
  EXPECT_EQ(VdbTableMark(h, "Num < 6", 1, nullptr), 11);
  EXPECT_EQ(VdbTableSetAccess(h, "Markierung", true), 0);
  return VdbTableDeleteMarkedRecs(h, progress, trans);
}
int32_t Replace(int8_t h, bool trans, TVdbProgress progress) {
  EXPECT_EQ(VdbSetPrimaryTable(h), 0);
  return VdbTableReplace(h, "Num < 6", "Num := Num + 50", progress, trans);
}
int32_t ImportVdb(int8_t h, const std::string& dir, bool trans, TVdbProgress progress) {
  const int16_t map[4] = {0, 2, 3, 4};
  int32_t bad = 0;
  return VdbTableImportFromVdb(h, (dir + "/source.dat").c_str(), "", 0, 0, map, "", trans,
                               progress, bad);
}
int32_t ImportText(int8_t h, const std::string& dir, bool trans, TVdbProgress progress) {
  const int16_t map[4] = {0, 1, 2, 0};
  int32_t bad = 0;
  return VdbTableImportFromSdf(h, (dir + "/import.txt").c_str(), 0, '"', ';', false, 0, map, "",
                               trans, progress, bad);
}
int32_t BatchMove(int8_t h, const std::string& dir, bool trans, TVdbProgress progress) {
  const int16_t s = VdbRltnOpen((dir + "/source.dat").c_str(), "", 0, 0x0F);
  const int8_t from = VdbTableCreate(static_cast<int8_t>(s));
  const int16_t map[4] = {0, 2, 3, 4};
  return VdbTableBatchMove(h, from, "", map, 1, trans, progress);
}

const BulkCall kCalls[] = {
    {"deleting the marked records",
     [](int8_t h, const std::string&, TVdbProgress p) { return DeleteMarked(h, false, p); }},
    {"deleting the marked records in a transaction",
     [](int8_t h, const std::string&, TVdbProgress p) { return DeleteMarked(h, true, p); }},
    {"replace", [](int8_t h, const std::string&, TVdbProgress p) { return Replace(h, false, p); }},
    {"replace in a transaction",
     [](int8_t h, const std::string&, TVdbProgress p) { return Replace(h, true, p); }},
    {"import from a table",
     [](int8_t h, const std::string& d, TVdbProgress p) { return ImportVdb(h, d, false, p); }},
    {"import from a table in a transaction",
     [](int8_t h, const std::string& d, TVdbProgress p) { return ImportVdb(h, d, true, p); }},
    {"import from a text file",
     [](int8_t h, const std::string& d, TVdbProgress p) { return ImportText(h, d, false, p); }},
    {"import from a text file in a transaction",
     [](int8_t h, const std::string& d, TVdbProgress p) { return ImportText(h, d, true, p); }},
    {"batch move",
     [](int8_t h, const std::string& d, TVdbProgress p) { return BatchMove(h, d, false, p); }},
    {"batch move in a transaction",
     [](int8_t h, const std::string& d, TVdbProgress p) { return BatchMove(h, d, true, p); }},
    {"building an index",
     [](int8_t h, const std::string&, TVdbProgress p) -> int32_t {
       return VdbRltnCreateIndex(static_cast<int8_t>(VdbTableGetRltnHdl(h)), "BYNAME", "Name",
                                 false, p);
     }},
    {"rebuilding the indexes",
     [](int8_t h, const std::string&, TVdbProgress p) -> int32_t {
       return VdbRltnRefreshIndex(static_cast<int8_t>(VdbTableGetRltnHdl(h)), nullptr, p);
     }},
};

// Each change through the second cursor during each bulk call: the run
// gives what it gives without the change; a change answered as made (0, or
// 1 for the deletion of the last record) is in the table afterwards, one
// refused is not and can be made after the run; the table is sound.
TEST_F(SecondCursorTest, AChangeThroughASecondCursorDuringABulkCallIsKeptOrRefused) {
  const char* kinds[] = {"", "append", "delete", "edit"};
  int run = 0;
  for (const BulkCall& call : kCalls) {
    SCOPED_TRACE(call.what);
    // The call alone.
    std::string dir = Fresh("clean" + std::to_string(++run));
    int32_t alone = 0;
    second = SecondCursor{};
    {
      const int8_t h = VdbTableCreate(
          static_cast<int8_t>(VdbRltnOpen((dir + "/people.dat").c_str(), "", 0, 0x0F)));
      ASSERT_GT(h, 0);
      alone = call.run(h, dir, Progress);
      VdbRltnCloseAll();
    }
    std::string cleanState;
    ASSERT_EQ(Check(dir, cleanState), "");
    for (int what = 1; what <= 3; ++what) {
      SCOPED_TRACE(kinds[what]);
      dir = Fresh("run" + std::to_string(++run));
      const int16_t r = VdbRltnOpen((dir + "/people.dat").c_str(), "", 0, 0x0F);
      ASSERT_GT(r, 0);
      const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
      second = SecondCursor{};
      second.handle = VdbTableCreate(static_cast<int8_t>(r));
      second.what = what;
      EXPECT_EQ(call.run(h, dir, Progress), alone);
      ASSERT_TRUE(second.done);
      // A refused change is made now.
      if (second.result < 0) {
        EXPECT_EQ(second.result, -31);
        EXPECT_GE(Change(second.handle, what), 0);
      }
      VdbRltnCloseAll();
      std::string state;
      ASSERT_EQ(Check(dir, state), "");
      // The last record (n20, Num 40) is touched by no bulk call.
      const bool hasAppended = state.find(",second,77;") != std::string::npos;
      const bool hasLast = state.find(",n20,40;") != std::string::npos;
      const bool hasEdited = state.find(",n20,88;") != std::string::npos;
      EXPECT_EQ(hasAppended, what == 1) << state;
      EXPECT_EQ(hasLast, what == 1) << state;
      EXPECT_EQ(hasEdited, what == 3) << state;
      if (what == 1) {
        EXPECT_NE(state.find(";" + std::string(500, 's') + ";"), std::string::npos);
      }
      if (what == 3) {
        EXPECT_NE(state.find(";" + std::string(400, 'v') + ";"), std::string::npos);
      }
      const int32_t cleanCount = std::stoi(cleanState.substr(0, cleanState.find('|')));
      EXPECT_EQ(std::stoi(state.substr(0, state.find('|'))),
                cleanCount + (what == 1 ? 1 : what == 2 ? -1 : 0))
          << state;
    }
  }
}

// Restructuring copies the records into a new table under the old one's
// write lock: a change through a second cursor meanwhile would be left
// behind by the swap. The change is refused and made afterwards in the
// restructured table.
TEST_F(SecondCursorTest, AChangeThroughASecondCursorDuringARestructuringIsNotLost) {
  std::vector<TFieldSpec> specs = {
      test::Spec("Id", kColAutoInc, 1, 1, "Name"), test::Spec("Name", kColString, 20, 2),
      test::Spec("Num", kColSmallInt, 0, 3), test::Spec("Notes", kColMemo, 0, 4),
      test::Spec("Extra", kColLongInt, 0)};
  for (int what = 1; what <= 3; ++what) {
    SCOPED_TRACE(what);
    const std::string dir = Fresh("restructure" + std::to_string(what));
    const int16_t r = VdbRltnOpen((dir + "/people.dat").c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0);
    second = SecondCursor{};
    second.handle = VdbTableCreate(static_cast<int8_t>(r));
    second.what = what;
    const int16_t result = VdbRltnRestructure(static_cast<int8_t>(r), "", "", 0, 3,
                                              static_cast<uint16_t>(specs.size()),
                                              test::FromSpecs, &specs, Progress);
    ASSERT_TRUE(second.done);
    EXPECT_EQ(second.result, -31);
    EXPECT_EQ(result, 0);
    // A handle made now works on the restructured table.
    const int8_t fresh = VdbTableCreate(static_cast<int8_t>(r));
    EXPECT_EQ(VdbTableGetNumFields(fresh), 5);
    EXPECT_GE(Change(fresh, what), 0);
    VdbRltnCloseAll();
    std::string state;
    ASSERT_EQ(Check(dir, state), "");
    EXPECT_EQ(state.find(",second,77;") != std::string::npos, what == 1) << state;
    EXPECT_EQ(state.find(",n20,40;") != std::string::npos, what == 1) << state;
    EXPECT_EQ(state.find(",n20,88;") != std::string::npos, what == 3) << state;
  }
}

// Writes of the table that come from the progress routine but not through a
// cursor's post: the relation-entry routine (an entry appended, changed,
// deleted) and an SQL INSERT. The bulk call is a deletion of the marked
// entries in a transaction that the same routine then stops, which rolls the
// whole call back: a write the routine was told is made must not go with
// it. It is refused instead and made after the call.
TEST_F(SecondCursorTest, AWriteFromTheProgressRoutineThatIsNoCursorPostIsRefused) {
  // Entries (A, B) = (i, i) of a table in the relation tables' layout: two
  // 32-bit numbers and an index on the first.
  const std::string pairs = Template() + "/pairs.dat";
  {
    std::vector<TFieldSpec> specs = {test::Spec("A", kColLongInt, 0),
                                     test::Spec("B", kColLongInt, 0)};
    ASSERT_EQ(VdbRltnCreate(pairs.c_str(), "", "", 0, 3, 2, test::FromSpecs, &specs, 0), 0);
    const int16_t r = VdbRltnOpen(pairs.c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0);
    ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), "BYA", "A", false, nullptr), 0);
    for (int i = 1; i <= 10; ++i)
      ASSERT_EQ(test::AddRow(static_cast<FNr>(r), {std::to_string(i), std::to_string(i)}), 0);
    VdbRltnCloseAll();
  }
  struct Case {
    const char* what;
    // The write through cursor `other` on the table of directory dir.
    int32_t (*write)(int8_t other, const std::string& dir);
    int32_t refused;      // its answer during the call
    const char* present;  // in the table's records afterwards
    const char* absent;
  } cases[] = {
      {"an entry appended",
       [](int8_t other, const std::string&) -> int32_t {
         return VdbTableChangeRelEntry(other, 50, 0, 51);
       },
       -31, "50|51;", nullptr},
      {"an entry changed",
       [](int8_t other, const std::string&) -> int32_t {
         return VdbTableChangeRelEntry(other, 8, 8, 88);
       },
       -31, "8|88;", "8|8;"},
      {"an entry deleted",
       [](int8_t other, const std::string&) -> int32_t {
         return VdbTableChangeRelEntry(other, 9, 9, 0);
       },
       -31, nullptr, "9|9;"},
      {"an SQL INSERT",
       [](int8_t, const std::string& dir) -> int32_t {
         return test::RunStatement(dir, "INSERT INTO pairs (A, B) VALUES (60, 61)");
       },
       VDB_INVALID_QUERY, "60|61;", nullptr},
  };
  static const Case* current = nullptr;
  static int8_t otherCursor = 0;
  static std::string directory;
  static int32_t during = 0;
  static bool made = false;
  // Makes the write once, then stops the call (which rolls it back).
  const TVdbProgress writeThenStop = [](int32_t, int32_t) -> int16_t {
    if (!made) {
      made = true;
      during = current->write(otherCursor, directory);
    }
    return 1;
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    directory = Fresh("pairs" + std::to_string(++run));
    const int16_t r = VdbRltnOpen((directory + "/pairs.dat").c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0);
    const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
    otherCursor = VdbTableCreate(static_cast<int8_t>(r));
    current = &c;
    made = false;
    ASSERT_EQ(VdbTableMark(h, "A < 4", 1, nullptr), 3);
    ASSERT_EQ(VdbTableSetAccess(h, "Markierung", true), 0);
    EXPECT_EQ(VdbTableDeleteMarkedRecs(h, writeThenStop, true), 0);
    ASSERT_TRUE(made);
    if (during != 0) {
      EXPECT_EQ(during, c.refused);
      EXPECT_EQ(c.write(otherCursor, directory), 0) << "refused after the call";
    }
    VdbRltnCloseAll();
    const int16_t again = VdbRltnOpen((directory + "/pairs.dat").c_str(), "", 0, 0x0F);
    ASSERT_GT(again, 0);
    const std::string problem = test::VerifyTable(static_cast<FNr>(again));
    const std::string text = test::TableText(static_cast<FNr>(again));
    VdbRltnCloseAll();
    EXPECT_EQ(problem, "");
    // The stopped call deleted nothing.
    EXPECT_NE(text.find("1|1;"), std::string::npos) << text;
    if (c.present != nullptr) {
      EXPECT_NE(text.find(c.present), std::string::npos) << text;
    }
    if (c.absent != nullptr) {
      EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace vdb
