// A call that answers a failure leaves its process as before it, not only
// its files: the record-id counter draws no id for it and gives back none
// that another record holds, a mark keeps the marks the cursor had, and a
// rename answered as failed never takes effect later (one that the next
// opening will finish answers success, and the process can rename the
// table back). Each case fails one file operation of the call, or every
// change of a name from one on, at each point the call makes one; the
// device then works again, the same process goes on with the table and a
// process of its own (tests/helpers/vdb_call_helper) finds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/OpenTables.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/VdbRelation.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/engine/api/FailedCallCases.h"
#include "tests/engine/api/NotedPeopleFixture.h"

namespace vdb {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = test::kNotedRows;

class FailedCallStateTest : public test::NotedPeopleTest {
 protected:
  void TearDown() override {
    if (helper_ != nullptr) (void)helper_->Ask("exit");
    helper_.reset();
    NotedPeopleTest::TearDown();
  }

  // The answer of a process of its own to command.
  std::string InNewProcess(const std::string& command) {
    if (helper_ == nullptr) {
      helper_ = std::make_unique<test::ChildProcess>(
          std::string(VDB_TEST_HELPER_DIR) + "/vdb_call_helper", std::vector<std::string>{},
          std::chrono::seconds(60), test::ChildProcess::OnClose::KillIfStuck);
      fs::create_directories(dir_.Path() + "/priv2");
      EXPECT_EQ(helper_->Ask("station " + dir_.Path() + "/priv2 2"), "ok");
    }
    return helper_->Ask(command);
  }

  // The file names in dir, sorted, but the aside of a change's lock
  // (~NAME.EXT.swp.tmp), which a device that cannot remove it leaves for
  // the next change of the table to take.
  static std::set<std::string> Listing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (!name.starts_with("~") || !name.ends_with(".swp.tmp")) names.insert(name);
    }
    return names;
  }

  std::unique_ptr<test::ChildProcess> helper_;
};

// Runs run(io) once for every read, then every write, that counted saw, io
// failing that one operation.
template <typename Run>
void ForEachFailedTransfer(const test::FaultyFileIo& counted, Run run) {
  for (const bool reads : {true, false}) {
    const std::vector<std::string>& names = reads ? counted.ReadNames() : counted.Written();
    for (int k = 1; k <= static_cast<int>(names.size()); ++k) {
      SCOPED_TRACE(std::string(reads ? "read " : "write ") + std::to_string(k) + " of " +
                   std::to_string(names.size()) + " (" + names[k - 1] + ") fails");
      test::FaultyFileIo io;
      if (reads) io.FailRead(k);
      else io.FailWrite(k);
      run(io);
    }
  }
}

// "sound <count>|1,n1,1;2,n2,2;...;" : the template's records, then added
// (id, name, num each).
std::string IdsWith(const std::vector<std::tuple<int, std::string, int>>& added) {
  std::string out = "sound " + std::to_string(kRows + static_cast<int>(added.size())) + "|";
  for (int i = 1; i <= kRows; ++i)
    out += std::to_string(i) + ",n" + std::to_string(i) + "," + std::to_string(i % 20) + ";";
  for (const auto& [id, name, num] : added)
    out += std::to_string(id) + "," + name + "," + std::to_string(num) + ";";
  return out;
}

// An SQL INSERT answered as failed keeps nothing of its record and draws no
// record id: the next INSERT and append of the same process get the ids
// after the table's last, in order, as a new process finds them.
TEST_F(FailedCallStateTest, FailedInsertDrawsNoRecordId) {
  const char* const kInsert = "INSERT INTO people (Name, Num) VALUES ('Q1', 201)";
  // The reads and writes of the statement's execution without a fault.
  test::FaultyFileIo counted;
  {
    const std::string path = Fresh("counted");
    const int8_t h = test::CallCursor(fs::path(path).parent_path(), "people");
    const int8_t s = test::Prepared(fs::path(path).parent_path(), kInsert);
    ASSERT_GT(s, 0);
    {
      test::ScopedDefaultIo device(&counted);
      ASSERT_EQ(VdbStmtExecute(s, false), 0);
    }
    VdbStmtDelete(s);
    VdbTableDelete(h);
    VdbRltnCloseAll();
  }
  int failures = 0;
  ForEachFailedTransfer(counted, [&](test::FaultyFileIo& io) {
    const std::string path = Fresh("run");
    const std::string dir = fs::path(path).parent_path();
    const int8_t h = test::CallCursor(dir, "people");
    ASSERT_GT(h, 0);
    const int8_t s = test::Prepared(dir, kInsert);
    ASSERT_GT(s, 0);
    int8_t r = 0;
    {
      test::ScopedDefaultIo device(&io);
      r = VdbStmtExecute(s, false);
    }
    VdbStmtDelete(s);
    // Once the device works, the same process goes on.
    std::vector<std::tuple<int, std::string, int>> added;
    if (r < 0) {
      ++failures;
      EXPECT_EQ(r, VDB_INVALID_QUERY) << test::LastCallError();
    } else {
      EXPECT_EQ(r, 0);
      added.emplace_back(kRows + 1, "Q1", 201);
    }
    EXPECT_EQ(test::RunStatement(dir, "INSERT INTO people (Name, Num) VALUES ('Q2', 202)"), 0);
    added.emplace_back(kRows + 1 + static_cast<int>(added.size()), "Q2", 202);
    EXPECT_EQ(VdbTableAppend(h), 0);
    EXPECT_EQ(VdbTableSetStr(h, "Name", "A3"), 0);
    EXPECT_EQ(VdbTableSetStr(h, "Num", "203"), 0);
    EXPECT_EQ(VdbTableAppendConfirm(h), 0);
    added.emplace_back(kRows + 1 + static_cast<int>(added.size()), "A3", 203);
    VdbTableDelete(h);
    VdbRltnCloseAll();
    EXPECT_EQ(InNewProcess("ids " + dir + " people"), "ok " + IdsWith(added));
    fs::remove_all(dir);
  });
  EXPECT_GT(failures, 0);
}

// A mark answered as failed leaves the cursor's marks as before it, so that
// a deletion of the marked records deletes only those; its answer is one
// the mark lists (-201, the last error telling the failure).
TEST_F(FailedCallStateTest, FailedMarkKeepsTheMarksBefore) {
  // Records 17..19 hold Num 17..19; record 2 is marked before the call.
  const char* const kCondition = "Num > 16";
  auto prepare = [](const std::string& dir) {
    const int8_t h = test::CallCursor(dir, "people");
    EXPECT_EQ(VdbTableMark(h, "Name = 'n2'", 1, nullptr), 1);
    return h;
  };
  test::FaultyFileIo counted;
  {
    const std::string dir = fs::path(Fresh("counted")).parent_path();
    const int8_t h = prepare(dir);
    {
      test::ScopedDefaultIo device(&counted);
      ASSERT_EQ(VdbTableMark(h, kCondition, 1, nullptr), 3);
    }
    EXPECT_EQ(test::MarkedOf(h), "2,17,18,19,");
    VdbTableDelete(h);
    VdbRltnCloseAll();
  }
  int failures = 0;
  ForEachFailedTransfer(counted, [&](test::FaultyFileIo& io) {
    const std::string dir = fs::path(Fresh("run")).parent_path();
    int8_t h = prepare(dir);
    int32_t r = 0;
    {
      test::ScopedDefaultIo device(&io);
      r = VdbTableMark(h, kCondition, 1, nullptr);
    }
    if (r >= 0) {
      EXPECT_EQ(r, 3);
      EXPECT_EQ(test::MarkedOf(h), "2,17,18,19,");
    } else {
      ++failures;
      EXPECT_EQ(r, VDB_READ_ERROR) << test::LastCallError();
      EXPECT_NE(test::LastCallError().substr(0, 2), "0 ");
      EXPECT_EQ(test::MarkedOf(h), "2,") << "answered " << r;
      EXPECT_EQ(VdbTableGetNumMarks(h), 1);
      // The marked records as the access path: their deletion takes
      // record 2 alone.
      EXPECT_EQ(VdbTableSetAccess(h, "Markierung", true), 0);
      EXPECT_EQ(VdbTableDeleteMarkedRecs(h, nullptr, false), 0);
      VdbTableDelete(h);
      h = 0;
      VdbRltnCloseAll();
      const std::string ids = InNewProcess("ids " + dir + " people");
      EXPECT_EQ(ids.rfind("ok sound 29|", 0), 0u) << ids;
      EXPECT_EQ(ids.find(";2,n2,2;"), std::string::npos) << ids;
      for (const char* kept : {";17,n17,17;", ";18,n18,18;", ";19,n19,19;"})
        EXPECT_NE(ids.find(kept), std::string::npos) << ids;
    }
    if (h > 0) VdbTableDelete(h);
    VdbRltnCloseAll();
    fs::remove_all(dir);
  });
  EXPECT_GT(failures, 0);
}

// A rename made while every change of a name fails from one on (the first,
// the second, ... up to the last the rename makes): answered as failed, the
// table stays whole under its old name, in this process and the next, and
// the same rename works once the device does; answered 0, it is whole under
// the new name (at the latest once it is opened) and this process renames
// it back.
TEST_F(FailedCallStateTest, RenameAnswersWhatHappens) {
  test::FaultyFileIo counted;
  {
    const std::string path = Fresh("counted");
    const std::string dir = fs::path(path).parent_path();
    {
      test::ScopedDefaultIo device(&counted);
      ASSERT_EQ(VdbRenameDatFile(path.c_str(), (dir + "/moved.dat").c_str(), "", 0), 0);
    }
  }
  const int points = static_cast<int>(counted.NamesChanged().size());
  ASSERT_GT(points, 2);
  int failures = 0, renamed = 0;
  for (int k = 1; k <= points; ++k) {
    SCOPED_TRACE("every change of a name from " + std::to_string(k) + " of " +
                 std::to_string(points) + " (" + counted.NamesChanged()[k - 1] + ") fails");
    const std::string path = Fresh("run");
    const std::string dir = fs::path(path).parent_path();
    const std::string moved = dir + "/moved.dat";
    const std::set<std::string> listing = Listing(dir);
    test::FaultyFileIo io;
    io.FailNamesFrom(k);
    int16_t r = 0;
    {
      test::ScopedDefaultIo device(&io);
      r = VdbRenameDatFile(path.c_str(), moved.c_str(), "", 0);
    }
    const std::string whole = "ok " + IdsWith({});
    if (r != 0) {
      ++failures;
      EXPECT_EQ(r, VDB_COULD_NOT_DELETE_RELATION) << test::LastCallError();
      // Never renamed: the table is whole under its old name here and in
      // a new process, no file of the new name appears, and the same
      // rename works now.
      const int16_t t = VdbRltnOpen(moved.c_str(), "", 0, 0x0F);
      EXPECT_LT(t, 0);
      if (t > 0) VdbRltnClose(static_cast<int8_t>(t));
      EXPECT_EQ(InNewProcess("ids " + dir + " people"), whole);
      EXPECT_EQ(Listing(dir), listing);
      EXPECT_EQ(VdbRenameDatFile(path.c_str(), moved.c_str(), "", 0), 0) << test::LastCallError();
      EXPECT_EQ(InNewProcess("ids " + dir + " moved"), whole);
    } else {
      ++renamed;
      // Renamed: whole under the new name, nothing under the old, and this
      // process renames it back.
      EXPECT_EQ(InNewProcess("ids " + dir + " moved"), whole);
      const int16_t t = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
      EXPECT_LT(t, 0);
      if (t > 0) VdbRltnClose(static_cast<int8_t>(t));
      EXPECT_EQ(VdbRenameDatFile(moved.c_str(), path.c_str(), "", 0), 0) << test::LastCallError();
      EXPECT_EQ(InNewProcess("ids " + dir + " people"), whole);
      EXPECT_EQ(Listing(dir), listing);
    }
    VdbRltnCloseAll();
    fs::remove_all(dir);
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(renamed, 0);
}

// A restructuring made while every change of a name fails from one on:
// whatever it answered, once the device works the same restructuring goes
// through (what the failed one staged is the engine's own and goes with
// the next change of the table), and no staging directory or staged index
// file is left beside the table.
TEST_F(FailedCallStateTest, AFailedRestructuringLeavesNothingInTheWayOfTheNext) {
  const auto specs = [] {
    return std::vector<TFieldSpec>{test::Spec("Id", kColAutoInc, 1, 1, "Name"),
                                   test::Spec("Name", kColString, 20, 2),
                                   test::Spec("Num", kColSmallInt, 0, 3),
                                   test::Spec("Notes", kColMemo, 0, 4),
                                   test::Spec("Extra", kColBoolean, 0, 0)};
  };
  const auto restructure = [&](const std::string& path) {
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    if (r <= 0) return r;
    std::vector<TFieldSpec> fields = specs();
    const int16_t e = VdbRltnRestructure(static_cast<int8_t>(r), "", "", 0, 3,
                                         static_cast<uint16_t>(fields.size()), test::FromSpecs,
                                         &fields, nullptr);
    VdbRltnCloseAll();
    return e;
  };
  test::FaultyFileIo counted;
  {
    const std::string path = Fresh("counted");
    test::ScopedDefaultIo device(&counted);
    ASSERT_EQ(restructure(path), 0) << test::LastCallError();
  }
  const int points = static_cast<int>(counted.NamesChanged().size());
  ASSERT_GT(points, 2);
  for (int k = 1; k <= points; ++k) {
    SCOPED_TRACE("every change of a name from " + std::to_string(k) + " of " +
                 std::to_string(points) + " (" + counted.NamesChanged()[k - 1] + ") fails");
    const std::string path = Fresh("run");
    const std::string dir = fs::path(path).parent_path();
    test::FaultyFileIo io;
    io.FailNamesFrom(k);
    {
      test::ScopedDefaultIo device(&io);
      (void)restructure(path);
    }
    EXPECT_EQ(restructure(path), 0) << test::LastCallError();
    EXPECT_EQ(InNewProcess("ids " + dir + " people"), "ok " + IdsWith({}));
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      EXPECT_FALSE(name.starts_with("~") && !name.ends_with(".swp.tmp")) << name;
    }
    VdbRltnCloseAll();
    fs::remove_all(dir);
  }
}

// A lock whose release met a failed read or write of the control file is
// given back all the same: while the failing process keeps the table open
// and makes no further call, another process reads the table (after an
// append's write lock) and changes it (after a mark's read lock) at once.
// A device that fails from one write of the call on, every read after it
// too, until the call has answered: the process gives the lock back as its
// next call enters (here the ask for the last error, which still tells the
// failed call's reason), whatever table that call is about.
TEST_F(FailedCallStateTest, ALockWhoseReleaseFailedKeepsNoOtherStationOut) {
  test::ChildProcess other(std::string(VDB_TEST_HELPER_DIR) + "/vdb_call_helper", {},
                           std::chrono::seconds(15), test::ChildProcess::OnClose::KillIfStuck);
  fs::create_directories(dir_.Path() + "/priv3");
  ASSERT_EQ(other.Ask("station " + dir_.Path() + "/priv3 3"), "ok");
  const auto append = [](int8_t h) {
    if (VdbTableAppend(h) != 0) return;
    (void)VdbTableSetStr(h, "Name", "A1");
    (void)VdbTableAppendConfirm(h);
  };
  const auto mark = [](int8_t h) { (void)VdbTableMark(h, "Num > 16", 1, nullptr); };
  const struct {
    const char* What;
    void (*Call)(int8_t);
    const char* Then;  // what the other process does meanwhile
  } calls[] = {{"append", +append, "ids"}, {"mark", +mark, "probe"}};
  for (const auto& call : calls) {
    SCOPED_TRACE(call.What);
    test::FaultyFileIo counted;
    {
      const std::string path = Fresh("counted");
      const int8_t h = test::CallCursor(fs::path(path).parent_path(), "people");
      ASSERT_GT(h, 0);
      test::ScopedDefaultIo device(&counted);
      call.Call(h);
    }
    VdbRltnCloseAll();
    // Runs the call with io; nextCall: the process makes one call after it.
    const auto run = [&](test::FaultyFileIo& io, bool nextCall) {
      const std::string path = Fresh("run");
      const std::string dir = fs::path(path).parent_path();
      const int8_t h = test::CallCursor(dir, "people");
      ASSERT_GT(h, 0);
      {
        test::ScopedDefaultIo device(&io);
        call.Call(h);
      }
      if (nextCall && io.Failed()) {
        EXPECT_NE(test::LastCallError(), "");
      }
      const std::string answer = other.Ask(std::string(call.Then) + " " + dir +
                                           (std::string(call.Then) == "ids" ? " people" : ""));
      VdbRltnCloseAll();
      fs::remove_all(dir);
      ASSERT_NE(answer, "timeout") << "the other process waits for a lock given up";
      ASSERT_NE(answer, "eof");
    };
    ForEachFailedTransfer(counted, [&](test::FaultyFileIo& io) { run(io, false); });
    for (int k = 1; k <= static_cast<int>(counted.Written().size()); ++k) {
      SCOPED_TRACE("every write from " + std::to_string(k) + " (" + counted.Written()[k - 1] +
                   ") fails, and every read after it");
      test::FaultyFileIo io;
      io.FailWritesFrom(k, EIO);
      run(io, true);
    }
  }
}

// The name of the cursor's current record ("" when it cannot be read).
std::string CurrentName(int8_t h) {
  char buf[64] = {};
  const int16_t r = VdbTableGetStr(h, "Name", buf, 63);
  return r == 0 ? std::string(buf) : "<" + std::to_string(r) + " " + test::LastCallError() + ">";
}

// An edit, a deletion of one record and of the marked records, and a mark on
// a result set, each answered as failed at every read and write it makes:
// no edit stands (another cursor of the process edits the record), every
// cursor keeps its marks and its record, and the result set its marks.
TEST_F(FailedCallStateTest, AFailedCallGivesBackWhatItTookInTheProcess) {
  struct Case {
    const char* What;
    // Runs the call on the table in dir with the failing device io: its
    // answer; the check after it is the case's own.
    std::function<void(const std::string& dir, test::FaultyFileIo* io)> Run;
  };
  const auto device = [](test::FaultyFileIo* io) {
    return std::make_unique<test::ScopedDefaultIo>(io);
  };
  const Case cases[] = {
      {"an edit",
       [&](const std::string& dir, test::FaultyFileIo* io) {
         const int8_t a = test::CallCursor(dir, "people");
         const int8_t b = VdbTableCreate(static_cast<int8_t>(VdbGetRltnHdl("people")));
         ASSERT_GT(b, 0);
         ASSERT_GE(VdbTableSetRecNo(a, 5), 0);
         int16_t r = 0;
         {
           auto on = device(io);
           r = VdbTableEdit(a);
         }
         if (io == nullptr || r == 0) {
           ASSERT_EQ(r, 0);
           EXPECT_EQ(VdbTableEditCancel(a), 0);
         }
         // No edit stands on the record: another cursor edits it.
         ASSERT_GE(VdbTableSetRecNo(b, 5), 0);
         EXPECT_EQ(VdbTableEdit(b), 0) << test::LastCallError();
         EXPECT_EQ(VdbTableEditCancel(b), 0);
         EXPECT_EQ(VdbTableEdit(a), 0) << test::LastCallError();
         EXPECT_EQ(VdbTableEditCancel(a), 0);
       }},
      {"a deletion of the marked records",
       [&](const std::string& dir, test::FaultyFileIo* io) {
         const int8_t a = test::CallCursor(dir, "people");
         const int8_t b = VdbTableCreate(static_cast<int8_t>(VdbGetRltnHdl("people")));
         ASSERT_GT(b, 0);
         ASSERT_GT(VdbTableMark(a, "Num > 17", 1, nullptr), 0);
         ASSERT_GT(VdbTableMark(b, "Num > 15", 1, nullptr), 0);
         ASSERT_GE(VdbTableSetRecNo(a, 7), 0);
         ASSERT_GE(VdbTableSetRecNo(b, 8), 0);
         ASSERT_EQ(CurrentName(a), "n7");
         ASSERT_EQ(CurrentName(b), "n8");
         const int32_t marksA = VdbTableGetNumMarks(a), marksB = VdbTableGetNumMarks(b);
         int16_t r = 0;
         {
           auto on = device(io);
           r = VdbTableDeleteMarkedRecs(a, nullptr, false);
         }
         if (io == nullptr || r == 0) return;
         EXPECT_EQ(VdbTableGetNumMarks(a), marksA);
         EXPECT_EQ(VdbTableGetNumMarks(b), marksB);
         EXPECT_EQ(CurrentName(a), "n7") << r;
         EXPECT_EQ(CurrentName(b), "n8");
       }},
      {"a deletion of one record",
       [&](const std::string& dir, test::FaultyFileIo* io) {
         const int8_t a = test::CallCursor(dir, "people");
         ASSERT_GE(VdbTableSetRecNo(a, 5), 0);
         int16_t r = 0;
         {
           auto on = device(io);
           r = VdbTableDeleteRecord(a);
         }
         if (io == nullptr || r >= 0) return;
         EXPECT_EQ(CurrentName(a), "n5");
       }},
      {"a text export",
       [&](const std::string& dir, test::FaultyFileIo* io) {
         const int8_t a = test::CallCursor(dir, "people");
         int32_t r = 0;
         {
           auto on = device(io);
           r = VdbTableExportToSdf(a, (dir + "/out.txt").c_str(), '"', ';', true, 0, "", nullptr);
         }
         if (io != nullptr && r < 0) {
           EXPECT_FALSE(fs::exists(dir + "/out.txt")) << "a failed export leaves no file";
         }
       }},
      {"a batch move",
       [&](const std::string& dir, test::FaultyFileIo* io) {
         ASSERT_EQ(VdbCopyStructure((dir + "/people.dat").c_str(), (dir + "/copy.dat").c_str(), "",
                                    0),
                   0);
         const int8_t to = test::CallCursor(dir, "copy");
         const int8_t a = test::CallCursor(dir, "people");
         ASSERT_GT(to, 0);
         ASSERT_GE(VdbTableSetRecNo(a, 5), 0);
         const std::vector<int16_t> map = {0, 2, 3, 4};
         int32_t r = 0;
         {
           auto on = device(io);
           r = VdbTableBatchMove(to, a, "", map.data(), 1, false, nullptr);
         }
         if (io != nullptr && r < 0) {
           EXPECT_EQ(CurrentName(a), "n5");
         }
       }},
      {"a filter",
       [&](const std::string& dir, test::FaultyFileIo* io) {
         const int8_t a = test::CallCursor(dir, "people");
         const auto rows = [a] {
           int n = 0;
           for (int32_t m = VdbTableFirst(a); m >= 0; m = VdbTableMoveBy(a, 1)) ++n;
           return n;
         };
         ASSERT_GT(VdbTableSetFilter(a, "Num < 5", 1), 0);
         ASSERT_EQ(VdbTableActivateFilter(a, true), 0);
         const int before = rows();
         int32_t r = 0;
         {
           auto on = device(io);
           r = VdbTableSetFilter(a, "Num > 10", 1);
         }
         if (io != nullptr && r < 0) {
           EXPECT_EQ(rows(), before) << "the filter before stands";
         }
       }},
      {"a mark on a result set",
       [&](const std::string& dir, test::FaultyFileIo* io) {
         const int8_t s = test::Prepared(dir, "SELECT Name, Num FROM people WHERE Num > 0 ORDER BY Name DESC");
         ASSERT_GT(s, 0);
         const int8_t rs = VdbStmtExecute(s, false);
         ASSERT_GT(rs, 0);
         int32_t r = 0;
         {
           auto on = device(io);
           r = VdbTableMark(rs, "Num > 3", 1, nullptr);
         }
         if (io != nullptr && r < 0) {
           EXPECT_EQ(VdbTableGetNumMarks(rs), 0);
         }
         VdbTableDelete(rs);
         VdbStmtDelete(s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    test::FaultyFileIo counted;
    {
      const std::string path = Fresh("counted");
      c.Run(fs::path(path).parent_path(), &counted);
      VdbRltnCloseAll();
    }
    ForEachFailedTransfer(counted, [&](test::FaultyFileIo& io) {
      const std::string path = Fresh("run");
      const std::string dir = fs::path(path).parent_path();
      c.Run(dir, &io);
      VdbRltnCloseAll();
      fs::remove_all(dir);
    });
  }
}

// An emptying of the table at every read, write and open it makes failing:
// answered as failed, every record is there for this process and a new one
// and the next append draws the next id; answered 0, the table is empty and
// sound, and the next append is its first record.
TEST_F(FailedCallStateTest, AnEmptyingAnsweredAsFailedKeepsEveryRecord) {
  test::FaultyFileIo counted;
  {
    const std::string path = Fresh("counted");
    const int8_t h = test::CallCursor(fs::path(path).parent_path(), "people");
    ASSERT_GT(h, 0);
    test::ScopedDefaultIo device(&counted);
    ASSERT_EQ(VdbTableEmpty(h), 0) << test::LastCallError();
  }
  VdbRltnCloseAll();
  int failures = 0, emptied = 0;
  const auto check = [&](test::FaultyFileIo& io) {
    const std::string path = Fresh("run");
    const std::string dir = fs::path(path).parent_path();
    const int8_t h = test::CallCursor(dir, "people");
    ASSERT_GT(h, 0);
    int16_t r = 0;
    {
      test::ScopedDefaultIo device(&io);
      r = VdbTableEmpty(h);
    }
    const bool failed = r != 0;
    failures += failed;
    emptied += !failed;
    EXPECT_EQ(InNewProcess("ids " + dir + " people"),
              failed ? "ok " + IdsWith({}) : std::string("ok sound 0|"))
        << r << " " << test::LastCallError();
    ASSERT_EQ(VdbTableAppend(h), 0);
    ASSERT_EQ(VdbTableSetStr(h, "Name", "A1"), 0);
    ASSERT_EQ(VdbTableSetStr(h, "Num", "7"), 0);
    EXPECT_EQ(VdbTableAppendConfirm(h), 0) << test::LastCallError();
    VdbTableDelete(h);
    VdbRltnCloseAll();
    // An emptying whose reset of the record-id counter could not be written
    // goes on drawing after the last id: any id the table holds once.
    const std::string after = InNewProcess("ids " + dir + " people");
    if (failed) {
      EXPECT_EQ(after, "ok " + IdsWith({{kRows + 1, "A1", 7}}));
    } else {
      EXPECT_TRUE(after.starts_with("ok sound 1|") && after.ends_with(",A1,7;")) << after;
    }
    fs::remove_all(dir);
  };
  ForEachFailedTransfer(counted, check);
  for (int k = 1; k <= static_cast<int>(counted.Opened().size()); ++k) {
    SCOPED_TRACE("open " + std::to_string(k) + " fails");
    test::FaultyFileIo io;
    io.FailOpens(k);
    check(io);
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(emptied, 0);
}


// A deletion of one record that was made answers as one made without a
// fault, whatever read failed after it: 0 while records follow it (the
// cursor on one of them or on the one before), never "none followed".
TEST_F(FailedCallStateTest, ADeletionMadeNeverAnswersThatNoneFollowsForAReadThatFailed) {
  for (const char* access : {"BYNUM.ind", "BYNAME.ind", "Nummer"}) {
    SCOPED_TRACE(access);
    const auto deletion = [&](const std::string& dir, test::FaultyFileIo* io) {
      const int8_t h = test::CallCursor(dir, "people");
      EXPECT_EQ(VdbTableSetAccess(h, access, false), 0);
      EXPECT_GE(VdbTableSetRecNo(h, 7), 0);
      std::unique_ptr<test::ScopedDefaultIo> device;
      if (io != nullptr) device = std::make_unique<test::ScopedDefaultIo>(io);
      return VdbTableDeleteRecord(h);
    };
    test::FaultyFileIo counted;
    {
      const std::string path = Fresh("counted");
      ASSERT_EQ(deletion(fs::path(path).parent_path(), &counted), 0);
      VdbRltnCloseAll();
    }
    for (int k = 1; k <= static_cast<int>(counted.ReadNames().size()); ++k) {
      SCOPED_TRACE("read " + std::to_string(k) + " (" + counted.ReadNames()[k - 1] + ") fails");
      const std::string path = Fresh("run");
      const std::string dir = fs::path(path).parent_path();
      test::FaultyFileIo io;
      io.FailRead(k);
      const int16_t r = deletion(dir, &io);
      VdbRltnCloseAll();
      const std::string ids = InNewProcess("ids " + dir + " people");
      if (r < 0) {
        EXPECT_EQ(ids, "ok " + IdsWith({})) << "answered " << r;
      } else {
        EXPECT_EQ(r, 0) << test::LastCallError();
        EXPECT_TRUE(ids.starts_with("ok sound " + std::to_string(kRows - 1) + "|")) << ids;
      }
      fs::remove_all(dir);
    }
  }
}

// A refresh answered as failed keeps its indexes: whatever read, write or
// opening of the refresh (and of the table's opening before it) failed,
// once every table is closed the table still lists both indexes, and a new
// opening walks each over every record, BYNUM.ind in its order.
TEST_F(FailedCallStateTest, AFailedRefreshKeepsTheIndex) {
  for (const char* index : {"BYNUM.ind", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(index != nullptr ? index : "every index");
    const auto refresh = [&](const std::string& dir, test::FaultyFileIo* io) {
      test::ScopedDefaultIo device(io);
      const int8_t r = test::OpenCallTable(dir, "people");
      return r > 0 ? VdbRltnRefreshIndex(r, index, nullptr) : int16_t{-1};
    };
    test::FaultyFileIo counted;
    {
      const std::string path = Fresh("counted");
      ASSERT_EQ(refresh(fs::path(path).parent_path(), &counted), 0) << test::LastCallError();
      VdbRltnCloseAll();
    }
    int failures = 0;
    const auto check = [&](test::FaultyFileIo& io) {
      const std::string dir = fs::path(Fresh("run")).parent_path();
      const int16_t answer = refresh(dir, &io);
      failures += answer != 0;
      VdbRltnCloseAll();
      const int8_t r = test::OpenCallTable(dir, "people");
      ASSERT_GT(r, 0);
      char names[200] = "";
      ASSERT_EQ(VdbRltnGetIndexNames(r, names, sizeof names - 1), 0);
      for (const char* kept : {"BYNAME.ind", "BYNUM.ind"}) {
        EXPECT_NE(std::string(names).find(kept), std::string::npos)
            << "answered " << answer << ", lists " << names;
        const int8_t h = VdbTableCreate(r);
        ASSERT_GT(h, 0);
        ASSERT_EQ(VdbTableSetAccess(h, kept, false), 0) << kept << " " << test::LastCallError();
        int count = 0, last = -1;
        for (int32_t m = VdbTableFirst(h); m >= 0; m = VdbTableMoveBy(h, 1), ++count) {
          const int num = std::stoi(test::FieldText(h, "Num"));
          if (std::string(kept) == "BYNUM.ind") {
            EXPECT_LE(last, num);
          }
          last = num;
        }
        EXPECT_EQ(count, kRows) << kept;
        VdbTableDelete(h);
      }
      VdbRltnCloseAll();
      fs::remove_all(dir);
    };
    ForEachFailedTransfer(counted, check);
    for (int k = 1; k <= static_cast<int>(counted.Opened().size()); ++k) {
      SCOPED_TRACE("open " + std::to_string(k) + " fails");
      test::FaultyFileIo io;
      io.FailOpens(k);
      check(io);
    }
    EXPECT_GT(failures, 0);
  }
}

// A table creation answered as failed leaves no file of the table behind,
// and one answered as done made a table that opens, takes a record and
// finds it again: whatever read, write or opening of the creation failed.
TEST_F(FailedCallStateTest, AFailedCreationLeavesNoFileOfTheTable) {
  const auto create = [&](const std::string& dir, test::FaultyFileIo* io) {
    std::vector<TFieldSpec> specs = test::CallPeopleSpecs();
    test::ScopedDefaultIo device(io);
    return VdbRltnCreate((dir + "/made.dat").c_str(), "", "", 0, 3, 5, test::FromSpecs, &specs,
                         0);
  };
  const auto fresh = [&](const std::string& name) {
    const std::string dir = dir_.Path() + "/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
  };
  test::FaultyFileIo counted;
  ASSERT_EQ(create(fresh("counted"), &counted), 0) << test::LastCallError();
  int failures = 0;
  const auto check = [&](test::FaultyFileIo& io) {
    const std::string dir = fresh("run");
    const int16_t answer = create(dir, &io);
    if (answer != 0) {
      ++failures;
      EXPECT_EQ(Listing(dir), std::set<std::string>{}) << "answered " << answer;
    } else {
      const int8_t h = test::CallCursor(dir, "made");
      ASSERT_GT(h, 0) << test::LastCallError();
      ASSERT_EQ(VdbTableAppend(h), 0);
      ASSERT_EQ(VdbTableSetStr(h, "Name", "A1"), 0);
      EXPECT_EQ(VdbTableAppendConfirm(h), 0) << test::LastCallError();
      VdbTableDelete(h);
      VdbRltnCloseAll();
      EXPECT_EQ(InNewProcess("ids " + dir + " made"), "ok sound 1|1,A1,0;");
    }
    VdbRltnCloseAll();
  };
  ForEachFailedTransfer(counted, check);
  for (int k = 1; k <= static_cast<int>(counted.Opened().size()); ++k) {
    SCOPED_TRACE("open " + std::to_string(k) + " fails");
    test::FaultyFileIo io;
    io.FailOpens(k);
    check(io);
  }
  EXPECT_GT(failures, 0);
}

// An index creation or deletion answered as failed, every write failing from
// one point on until it answers, leaves no index named that is not there:
// once the process has made one more call, another process finds every
// index the header names, and the same names as this process.
TEST_F(FailedCallStateTest, AnIndexChangeTakenBackLeavesTheHeaderAsTheProcessHasIt) {
  const struct {
    const char* What;
    int16_t (*Call)(int8_t);
  } calls[] = {
      {"creation", [](int8_t r) { return VdbRltnCreateIndex(r, "BYX", "Num, Name", false, nullptr); }},
      {"deletion", [](int8_t r) { return VdbRltnDeleteIndex(r, "BYNUM.ind"); }}};
  for (const auto& call : calls) {
    SCOPED_TRACE(call.What);
    test::FaultyFileIo counted;
    {
      const std::string path = Fresh("counted");
      const int8_t r = test::OpenCallTable(fs::path(path).parent_path(), "people");
      test::ScopedDefaultIo device(&counted);
      ASSERT_EQ(call.Call(r), 0);
    }
    VdbRltnCloseAll();
    for (int k = 1; k <= static_cast<int>(counted.Written().size()); ++k) {
      SCOPED_TRACE("every write from " + std::to_string(k) + " (" + counted.Written()[k - 1] +
                   ") fails");
      const std::string dir = fs::path(Fresh("run")).parent_path();
      const int8_t r = test::OpenCallTable(dir, "people");
      ASSERT_GT(r, 0);
      test::FaultyFileIo io;
      io.FailWritesFrom(k, EIO);
      int16_t answer = 0;
      {
        test::ScopedDefaultIo device(&io);
        answer = call.Call(r);
      }
      (void)test::LastCallError();
      char names[300] = "";
      ASSERT_EQ(VdbRltnGetIndexNames(r, names, sizeof names - 1), 0);
      const std::string found = InNewProcess("ids " + dir + " people");
      EXPECT_TRUE(found.starts_with("ok sound ")) << "answered " << answer << ": " << found;
      VdbRltnCloseAll();
      const int8_t again = test::OpenCallTable(dir, "people");
      char namesAgain[300] = "";
      ASSERT_EQ(VdbRltnGetIndexNames(again, namesAgain, sizeof namesAgain - 1), 0);
      EXPECT_EQ(std::string(namesAgain), std::string(names)) << "answered " << answer;
      VdbRltnCloseAll();
      fs::remove_all(dir);
    }
  }
}

// Fails each read and write with EIO at random (seeded), with odds of one
// in `odds`.
class RandomFailures : public LowFileIo {
 public:
  RandomFailures(unsigned seed, unsigned odds) : rng_(seed), odds_(odds) {}
  ssize_t Read(LowFile&, int fd, uint8_t* buf, size_t n, int64_t pos) override {
    if (Fails()) return -1;
    return SystemRead(fd, buf, n, pos);
  }
  ssize_t Write(LowFile&, int fd, const uint8_t* buf, size_t n, int64_t pos) override {
    if (Fails()) return -1;
    return SystemWrite(fd, buf, n, pos);
  }

 private:
  bool Fails() {
    if (rng_() % odds_ != 0) return false;
    errno = EIO;
    return true;
  }
  std::mt19937 rng_;
  unsigned odds_;
};

// The records of the table of cursor h as its walk gives them, in
// TableIds' form: "count|id,name,num;...".
std::string WalkedIds(int8_t h) {
  std::string rows;
  int count = 0;
  for (int32_t m = VdbTableFirst(h); m >= 0; m = VdbTableMoveBy(h, 1), ++count)
    rows += test::FieldText(h, "Id") + "," + test::FieldText(h, "Name") + "," +
            test::FieldText(h, "Num") + ";";
  return std::to_string(count) + "|" + rows;
}

// A device on which the table's control file fails, every read and write
// of it from its `from`-th on (or that one alone) while the device is on;
// it counts them, and
// notes every write of another file of the table made while the table's
// write lock is not held (holder: the table whose lock counts).
class ControlFileFails : public LowFileIo {
 public:
  ssize_t Read(LowFile& f, int fd, uint8_t* buf, size_t n, int64_t pos) override {
    if (Fails(f)) return -1;
    return SystemRead(fd, buf, n, pos);
  }
  ssize_t Write(LowFile& f, int fd, const uint8_t* buf, size_t n, int64_t pos) override {
    if (Fails(f)) return -1;
    // The record-id counter at the end of the data file's header goes under
    // the table's counter flag instead.
    const TVdbRelation* d = TableInSlot(holder);
    // An index is built under its staging name ("~..."), which names no
    // file of the table until it is in place.
    if (on && !f.F.Name.ends_with(".net") && d != nullptr && d->WriteLocks == 0 &&
        !fs::path(f.F.Name).filename().string().starts_with("~") &&
        !(f.F.Name.ends_with(".dat") && pos == static_cast<int64_t>(d->HeaderSize) - 4))
      unlocked.insert(fs::path(f.F.Name).filename().string() + "@" + std::to_string(pos));
    return SystemWrite(fd, buf, n, pos);
  }
  // A file put in place under a table file's name (an index's rename from
  // its staging name) counts as a write of it.
  int ChangeName(NameChange op, const char* from, const char* to) override {
    const TVdbRelation* d = TableInSlot(holder);
    if (on && (op == NameChange::Rename || op == NameChange::Link) && d != nullptr &&
        d->WriteLocks == 0 && !fs::path(to).filename().string().starts_with("~"))
      unlocked.insert("named " + fs::path(to).filename().string());
    return SystemChangeName(op, from, to);
  }
  bool on = true;
  int from = 0;       // 0: none fails
  bool once = false;  // only the from-th fails: the control file fails for a moment
  int seen = 0;       // reads and writes of the control file
  FNr holder = 0;
  std::set<std::string> unlocked;

 private:
  bool Fails(const LowFile& f) {
    if (!on || !f.F.Name.ends_with(".net")) return false;
    ++seen;
    if (from == 0 || seen < from || (once && seen > from)) return false;
    errno = EIO;
    return true;
  }
};

// A change that cannot take its write lock (the control file fails) writes
// nothing: written without it, it would meet other stations' readers, and
// a lock it takes inside itself would take in their changes halfway
// through (the record count among them, so that the keys of an appended
// record went in under the number of the last one, and a walk of the index
// went round for ever). Each change runs with the control file failing from
// each of its reads and writes on, and at each one alone; a file the change
// puts in place under a name of the table counts as written. Once the
// device works the process and a
// new one find the table as before the change, or as after it where it
// answered success.
TEST_F(FailedCallStateTest, AChangeThatCannotTakeItsWriteLockWritesNothing) {
  const std::vector<std::pair<const char*, std::function<int(const std::string&, int8_t)>>>
      changes = {
          {"append",
           [](const std::string&, int8_t h) {
             int r = VdbTableAppend(h);
             if (r == 0) (void)VdbTableSetStr(h, "Name", "A1");
             if (r == 0 && (r = VdbTableAppendConfirm(h)) != 0) (void)VdbTableAppendCancel(h);
             return r;
           }},
          {"insert",
           [](const std::string& dir, int8_t) {
             return test::RunStatement(dir, "INSERT INTO people (Name, Num) VALUES ('Q1', 201)");
           }},
          {"update",
           [](const std::string& dir, int8_t) {
             return test::RunStatement(dir, "UPDATE people SET Num = Num + 1 WHERE Num < 4");
           }},
          {"delete",
           [](const std::string& dir, int8_t) {
             return test::RunStatement(dir, "DELETE FROM people WHERE Num = 7");
           }},
          {"edit",
           [](const std::string&, int8_t h) {
             int r = VdbTableSetRecNo(h, 5) >= 0 ? VdbTableEdit(h) : -1;
             if (r == 0) (void)VdbTableSetStr(h, "Num", "55");
             if (r == 0 && (r = VdbTableEditConfirm(h)) != 0) (void)VdbTableEditCancel(h);
             return r;
           }},
          {"delete one",
           [](const std::string&, int8_t h) {
             return VdbTableSetRecNo(h, 9) >= 0 ? VdbTableDeleteRecord(h) : -1;
           }},
          {"delete marked",
           [](const std::string&, int8_t h) {
             (void)VdbTableMark(h, "Num > 10", 1, nullptr);
             return VdbTableDeleteMarkedRecs(h, nullptr, false);
           }},
          {"replace", [](const std::string&, int8_t h) {
             return VdbTableReplace(h, "Num = 2", "Num := 3", nullptr, false);
           }},
          {"replace in a transaction", [](const std::string&, int8_t h) {
             return VdbTableReplace(h, "Num = 2", "Num := 3", nullptr, true);
           }},
          {"empty", [](const std::string&, int8_t h) { return VdbTableEmpty(h); }},
          {"create an index",
           [](const std::string& dir, int8_t) {
             const auto r = static_cast<int8_t>(VdbGetRltnHdl((dir + "/people.dat").c_str()));
             return VdbRltnCreateIndex(r, "BYX", "Num, Name", false, nullptr);
           }},
          {"delete an index",
           [](const std::string& dir, int8_t) {
             const auto r = static_cast<int8_t>(VdbGetRltnHdl((dir + "/people.dat").c_str()));
             return VdbRltnDeleteIndex(r, "BYNUM.ind");
           }},
      };
  for (const auto& [name, change] : changes) {
    std::string after;
    int count = 0;
    for (int run = 0; run <= 2 * count; ++run) {
      const int from = run <= count ? run : run - count;
      const bool once = run > count;
      SCOPED_TRACE(std::string(name) + ", the control file failing " +
                   (once ? "at" : "from") + " its access " + std::to_string(from));
      const std::string path = Fresh("refused");
      const std::string dir = fs::path(path).parent_path();
      const int8_t h = test::CallCursor(dir, "people");
      ASSERT_GT(h, 0);
      ASSERT_EQ(VdbSetPrimaryTable(h), 0);
      const std::string before = WalkedIds(h);
      ControlFileFails io;
      io.from = from;
      io.once = once;
      io.holder = static_cast<FNr>(VdbGetRltnHdl(path.c_str()));
      int answer = 0;
      {
        test::ScopedDefaultIo device(&io);
        answer = change(dir, h);
        io.on = false;
      }
      EXPECT_EQ(io.unlocked, std::set<std::string>{});
      const std::string walked = WalkedIds(h);
      // A replacement answers how many records it changed.
      if (from == 0) {
        ASSERT_GE(answer, 0) << test::LastCallError();
        after = walked;
        count = io.seen;
      } else {
        EXPECT_EQ(walked, answer >= 0 ? after : before) << "answered " << answer;
      }
      // The indexes the process has are those the table names (which leave
      // out the record-id index, people.inr).
      char names[256] = {};
      (void)VdbRltnGetIndexNames(static_cast<int8_t>(io.holder), names, sizeof names);
      std::vector<std::string> listed;
      ASSERT_TRUE(ListedIndexFiles(path, listed));
      std::string named = "people.inr";
      for (const std::string& n : listed) named += "," + n;
      EXPECT_EQ(names, named);
      // Sound: every index the table names opens and walks every record.
      EXPECT_EQ(InNewProcess("ids " + dir + " people"), "ok sound " + walked);
      VdbRltnCloseAll();
      fs::remove_all(dir);
    }
  }
}

// Changes made while reads and writes fail at random leave the process
// with the table the files hold: once the device works, the process's
// open cursor walks what a new process finds, and after every table is
// closed the process and a new one append and find the same records under
// the same ids. VDB_SEEDS sets how many schedules run (60).
// A suite of its own, so that it runs beside the other cases.
class FailureScheduleTest : public FailedCallStateTest {};
TEST_F(FailureScheduleTest, RandomFailureSchedulesLeaveOneViewOfTheTable) {
  const char* const kSql[] = {"INSERT INTO people (Name, Num) VALUES ('Q1', 201)",
                              "UPDATE people SET Num = Num + 1 WHERE Num < 4",
                              "DELETE FROM people WHERE Num = 7"};
  const unsigned seeds = std::getenv("VDB_SEEDS") ? std::atoi(std::getenv("VDB_SEEDS")) : 60;
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string path = Fresh("rnd");
    const std::string dir = fs::path(path).parent_path();
    const int8_t h = test::CallCursor(dir, "people");
    ASSERT_GT(h, 0);
    const int8_t r = static_cast<int8_t>(VdbGetRltnHdl(path.c_str()));
    ASSERT_GT(r, 0);
    ASSERT_EQ(VdbSetPrimaryTable(h), 0);
    std::vector<int8_t> statements;
    for (const char* sql : kSql) statements.push_back(test::Prepared(dir, sql));
    {
      RandomFailures io(seed, 6 + seed % 20);
      test::ScopedDefaultIo device(&io);
      for (int k = 0; k < 3; ++k) {
        if (VdbTableAppend(h) == 0) {
          (void)VdbTableSetStr(h, "Name", ("A" + std::to_string(k)).c_str());
          if (VdbTableAppendConfirm(h) != 0) (void)VdbTableAppendCancel(h);
        }
        for (const int8_t s : statements)
          if (s > 0) (void)VdbStmtExecute(s, false);
        (void)VdbTableMark(h, "Num > 10", 1, nullptr);
        (void)VdbTableDeleteMarkedRecs(h, nullptr, false);
        if (VdbTableSetRecNo(h, 5 + k) >= 0 && VdbTableEdit(h) == 0) {
          (void)VdbTableSetStr(h, "Num", "5");
          if (VdbTableEditConfirm(h) != 0) (void)VdbTableEditCancel(h);
        }
        if (VdbTableSetRecNo(h, 9 + k) >= 0) (void)VdbTableDeleteRecord(h);
        (void)VdbTableReplace(h, "Num = 2", "Num := 3", nullptr, k == 1);
        (void)VdbRltnCreateIndex(r, "BYX", "Num, Name", k == 2, nullptr);
        if (k != 1) (void)VdbRltnDeleteIndex(r, "BYX.ind");
      }
    }
    for (const int8_t s : statements)
      if (s > 0) VdbStmtDelete(s);
    const std::string open = WalkedIds(h);
    const std::string found = InNewProcess("ids " + dir + " people");
    EXPECT_EQ(found.substr(found.find(' ', 3) + 1), open) << "the open cursor's walk";
    VdbRltnCloseAll();
    // Both append one record each and find the same table.
    for (const bool here : {true, false}) {
      if (here) {
        const int8_t c = test::CallCursor(dir, "people");
        ASSERT_GT(c, 0);
        ASSERT_EQ(VdbTableAppend(c), 0) << test::LastCallError();
        (void)VdbTableSetStr(c, "Name", "Z1");
        EXPECT_EQ(VdbTableAppendConfirm(c), 0) << test::LastCallError();
        VdbRltnCloseAll();
      } else {
        (void)InNewProcess("probe " + dir);
      }
      EXPECT_EQ("ok " + test::TableIds(dir, "people"), InNewProcess("ids " + dir + " people"));
      VdbRltnCloseAll();
    }
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace vdb
