// A failed file operation is the answer of the call that met it, never a
// state the process keeps: after one open, one read or one write of any
// file of a shared table fails (EIO), eight writes in a row fail, or the
// device fails from one write on and then works again, the same change made
// again through the same handle succeeds (a memo file that a read or write
// failed on is not taken for damaged; an index whose roll-back rebuild
// could not be written keeps its damaged mark as a mark, and the roll-back
// is made again before the next change), a mark finds what the records hold
// and the table is sound. A file that could not be opened at a table's
// opening or first call is opened again by the next call, while another
// process works on the table.
//
// Each fault of a change is tried at about eight points spread over its
// opens, reads or writes; VDB_CRASH_ALL_CUTS=1 tries every one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/LowFiles.h"
#include "engine/storage/NetWare.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/common/Stations.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/api/NotedPeopleFixture.h"
#include "tests/engine/query/CursorFixture.h"
#include "tests/engine/storage/TableCheck.h"

namespace vdb {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = test::kNotedRows;

// Writes text as the memo of the record being edited or appended.
void PutMemo(int8_t h, const std::string& text) {
  ASSERT_EQ(VdbTableInitPutMemo(h, "Notes"), 0);
  VdbTablePutMemoBlock(text.data(), static_cast<int16_t>(text.size()));
  ASSERT_EQ(VdbTableDonePutMemo(h, "Notes"), 0);
}

// Imports three lines of separated text (written into dir) into the table
// of cursor h, all or nothing (in a transaction): the import's result.
int32_t ImportText(int8_t h, const std::string& dir) {
  const std::string file = dir + "/rows.txt";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return -1000;
  std::fputs("\"i1\",7,\"first\"\r\n\"i2\",8,\"\"\r\n\"i3\",9,\"third\"\r\n", f);
  std::fclose(f);
  const int16_t map[] = {0, 1, 2, 3};
  int32_t bad = 0;
  return VdbTableImportFromSdf(h, file.c_str(), 0, '"', ',', false, 0, map, "", true, nullptr,
                               bad);
}

// One change of the table through cursor h, made once with a fault in
// place and once again after the device healed.
struct Change {
  const char* what;
  // Readies the change (the edit opened, the fields set); an append or an
  // edit that a failure left open is given up first.
  void (*prepare)(int8_t h);
  int32_t (*make)(int8_t h, const std::string& dir);
  std::vector<int32_t> success;  // the results of a change made
};

const Change kChanges[] = {
    {"append with a memo",
     [](int8_t h) {
       (void)VdbTableAppendCancel(h);
       ASSERT_EQ(VdbTableAppend(h), 0);
       ASSERT_EQ(VdbTableSetStr(h, "Name", "added"), 0);
       ASSERT_EQ(VdbTableSetStr(h, "Num", "5"), 0);
       PutMemo(h, std::string(300, 'm'));
     },
     [](int8_t h, const std::string&) -> int32_t { return VdbTableAppendConfirm(h); },
     {0}},
    {"edit with a memo",
     [](int8_t h) {
       (void)VdbTableEditCancel(h);
       ASSERT_EQ(VdbTableSetRecNo(h, 4), 4);
       ASSERT_EQ(VdbTableEdit(h), 0);
       ASSERT_EQ(VdbTableSetStr(h, "Name", "renamed"), 0);
       ASSERT_EQ(VdbTableSetStr(h, "Num", "3"), 0);
       PutMemo(h, std::string(500, 'e'));
     },
     [](int8_t h, const std::string&) -> int32_t { return VdbTableEditConfirm(h); },
     {0}},
    {"delete", [](int8_t h) { ASSERT_EQ(VdbTableSetRecNo(h, 2), 2); },
     [](int8_t h, const std::string&) -> int32_t { return VdbTableDeleteRecord(h); },
     {0}},
    {"replace over a condition", [](int8_t h) { ASSERT_EQ(VdbSetPrimaryTable(h), 0); },
     [](int8_t h, const std::string&) -> int32_t {
       return VdbTableReplace(h, "Num < 4", "Num := Num - 1", nullptr, false);
     },
     {7}},
    {"SQL UPDATE", [](int8_t) {},
     [](int8_t, const std::string& dir) -> int32_t {
       return test::RunStatement(dir, "UPDATE people SET Num = Num + 1 WHERE Name < 'n2'");
     },
     {0}},
    {"import of separated text in a transaction", [](int8_t) {},
     [](int8_t h, const std::string& dir) -> int32_t { return ImportText(h, dir); },
     {3}},
};

// How the fault meets the change.
enum class Fault { kOpen, kRead, kWrite, kEightWrites, kDeviceFromWrite };
constexpr Fault kFaults[] = {Fault::kOpen, Fault::kRead, Fault::kWrite, Fault::kEightWrites,
                             Fault::kDeviceFromWrite};

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kOpen: return "open";
    case Fault::kRead: return "read";
    case Fault::kWrite: return "write";
    case Fault::kEightWrites: return "eight writes from write";
    case Fault::kDeviceFromWrite: return "device failing from write";
  }
  return "";
}

void Arm(test::FaultyFileIo& io, Fault f, int k) {
  switch (f) {
    case Fault::kOpen: io.FailOpens(k); break;
    case Fault::kRead: io.FailRead(k); break;
    case Fault::kWrite: io.FailWrite(k); break;
    case Fault::kEightWrites: io.FailWrite(k, 8); break;
    case Fault::kDeviceFromWrite: io.FailWritesFrom(k, EIO); break;
  }
}

int Points(const test::FaultyFileIo& io, Fault f) {
  switch (f) {
    case Fault::kOpen: return static_cast<int>(io.Opened().size());
    case Fault::kRead: return static_cast<int>(io.ReadNames().size());
    default: return static_cast<int>(io.Written().size());
  }
}

const std::string& PointFile(const test::FaultyFileIo& io, Fault f, int k) {
  switch (f) {
    case Fault::kOpen: return io.Opened()[k - 1];
    case Fault::kRead: return io.ReadNames()[k - 1];
    default: return io.Written()[k - 1];
  }
}

// What one run shows: the change's first and second results, the records
// a mark finds after them, the table's state and soundness.
struct Outcome {
  int32_t first = 0;
  int32_t second = 0;
  int32_t marked = 0;
  std::string state;
  std::string problem;
};

class HealedDeviceTest : public test::NotedPeopleTest {
 protected:
  // Makes change c on a fresh copy, with io in place as every file's
  // LowFileIo for the first attempt (io armed or not), then again once the
  // device works; the records of Num below 6 marked after both.
  Outcome Attempt(const Change& c, test::FaultyFileIo& io) {
    Outcome run;
    const std::string path = Fresh("run" + std::to_string(++runs_));
    const std::string dir = fs::path(path).parent_path().string();
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    EXPECT_GT(r, 0);
    const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
    c.prepare(h);
    {
      test::ScopedDefaultIo faulty(&io);
      run.first = c.make(h, dir);
    }
    c.prepare(h);
    run.second = c.make(h, dir);
    run.marked = VdbTableMark(h, "Num < 6", 1, nullptr);
    VdbTableDelete(h);
    VdbRltnCloseAll();
    run.problem = test::CheckTableFile(path, &run.state);
    fs::remove_all(dir);
    return run;
  }

  int runs_ = 0;
  int32_t onceMarked_ = 0;  // the records a mark finds after one change
};

// A table's state without its record ids: a failed append or import may
// have taken numbers that are not given out again.
std::string WithoutIds(const std::string& state) {
  static const std::regex id("(^|[|;])[0-9]+,");
  return std::regex_replace(state.substr(state.find('|')), id, "$1#,");
}

bool Made(const Change& c, int32_t result) {
  return std::find(c.success.begin(), c.success.end(), result) != c.success.end();
}

// Each change meets one failed open, one failed read, one failed write,
// eight failed writes in a row, or a device that fails from one write on,
// at points spread over (or, with
// VDB_CRASH_ALL_CUTS, at every one of) the opens, reads and writes it
// makes; whatever the first attempt answered, the change made again once
// the device works succeeds, the mark after it finds the records the table
// holds, and the table is as after one change (the first failed) or two.
TEST_F(HealedDeviceTest, AChangeMadeAgainAfterAFailedFileOperationSucceeds) {
  const bool all = std::getenv("VDB_CRASH_ALL_CUTS") != nullptr;
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.what);
    // Once without a fault: the points, and what one and two changes leave.
    test::FaultyFileIo counted;
    const Outcome twice = Attempt(c, counted);
    ASSERT_TRUE(Made(c, twice.first)) << twice.first;
    ASSERT_TRUE(Made(c, twice.second)) << twice.second;
    ASSERT_EQ(twice.problem, "");
    std::string once;
    {
      const std::string path = Fresh("once");
      const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
      ASSERT_GT(r, 0);
      const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
      c.prepare(h);
      ASSERT_TRUE(Made(c, c.make(h, fs::path(path).parent_path().string())));
      const int32_t marked = VdbTableMark(h, "Num < 6", 1, nullptr);
      VdbTableDelete(h);
      VdbRltnCloseAll();
      ASSERT_EQ(test::CheckTableFile(path, &once), "");
      onceMarked_ = marked;
    }
    for (const Fault f : kFaults) {
      const int points = Points(counted, f);
      ASSERT_GT(points, 0) << FaultName(f);
      const int stride = all ? 1 : std::max(1, points / 8);
      std::vector<int> at;
      for (int k = 1; k <= points; k += stride) at.push_back(k);
      if (at.back() != points) at.push_back(points);
      int failed = 0;
      for (const int k : at) {
        SCOPED_TRACE(std::string(FaultName(f)) + " " + std::to_string(k) + " of " +
                     std::to_string(points) + ": " + PointFile(counted, f, k));
        test::FaultyFileIo io;
        Arm(io, f, k);
        const Outcome run = Attempt(c, io);
        EXPECT_TRUE(Made(c, run.second)) << "made again: " << run.second;
        EXPECT_EQ(run.problem, "");
        if (Made(c, run.first)) {
          EXPECT_EQ(WithoutIds(run.state), WithoutIds(twice.state));
          EXPECT_EQ(run.marked, twice.marked);
        } else {
          ++failed;
          EXPECT_LT(run.first, 0);
          EXPECT_EQ(WithoutIds(run.state), WithoutIds(once))
              << "failed with " << run.first << ", but the table changed";
          EXPECT_EQ(run.marked, onceMarked_);
        }
      }
      std::printf("%s, %s: %d points, %zu tried, %d failed\n", c.what, FaultName(f), points,
                  at.size(), failed);
    }
  }
}

// A shared table opened while another station holds it open, its first
// call (a mark, which opens the index it searches) meeting failed opens of
// its files (EIO; one, or two in a row: the open and the look that follows
// it), from each open of the opening and the call in turn: once
// the device works (the table opened again where its opening failed), the
// table takes every change through its handle as a table opened without a
// fault does, the other station's append among its records, and a mark
// finds what the records hold.
TEST_F(HealedDeviceTest, AFileThatCouldNotBeOpenedIsOpenedAgainByTheNextCall) {
  // Opens the table and marks under io, then (healed) lets the other
  // station append, makes every change and marks: what the run shows.
  auto attempt = [&](test::FaultyFileIo& io) {
    Outcome run;
    const std::string path = Fresh("open" + std::to_string(++runs_));
    const std::string dir = fs::path(path).parent_path().string();
    test::CrashStation other;
    EXPECT_EQ(other.Ask("open " + path + " " + dir_.Path() + "/priv2 2"), "ok");
    int16_t r = 0;
    int8_t h = 0;
    {
      test::ScopedDefaultIo faulty(&io);
      r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
      if (r > 0) h = VdbTableCreate(static_cast<int8_t>(r));
      if (h > 0) run.first = VdbTableMark(h, "Num < 6", 1, nullptr);
    }
    if (r <= 0) r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    EXPECT_GT(r, 0);
    if (h <= 0) h = VdbTableCreate(static_cast<int8_t>(r));
    EXPECT_EQ(other.Ask("append other 5 " + std::string(100, 'o')), "ok 0");
    for (const Change& c : kChanges) {
      SCOPED_TRACE(c.what);
      c.prepare(h);
      const int32_t made = c.make(h, dir);
      EXPECT_TRUE(Made(c, made)) << made;
      if (!Made(c, made)) run.second = made;
    }
    run.marked = VdbTableMark(h, "Num < 6", 1, nullptr);
    VdbTableDelete(h);
    VdbRltnCloseAll();
    (void)other.Ask("exit");
    run.problem = test::CheckTableFile(path, &run.state);
    fs::remove_all(dir);
    return run;
  };
  test::FaultyFileIo counted;
  const Outcome clean = attempt(counted);
  ASSERT_EQ(clean.first, 11);
  ASSERT_EQ(clean.second, 0);
  ASSERT_EQ(clean.problem, "");
  const int points = Points(counted, Fault::kOpen);
  for (const int count : {1, 2}) {
    int failed = 0;
    for (int k = 1; k <= points; ++k) {
      SCOPED_TRACE(std::to_string(count) + " opens from open " + std::to_string(k) + " of " +
                   std::to_string(points) + ": " + PointFile(counted, Fault::kOpen, k));
      test::FaultyFileIo io;
      io.FailOpens(k, count);
      const Outcome run = attempt(io);
      if (run.first != clean.first) ++failed;
      EXPECT_EQ(run.second, 0);
      EXPECT_EQ(run.marked, clean.marked);
      EXPECT_EQ(run.problem, "");
      EXPECT_EQ(WithoutIds(run.state), WithoutIds(clean.state));
    }
    std::printf("opening and first call, %d opens failing: %d opens, %d answered otherwise\n",
                count, points, failed);
  }
}

}  // namespace
}  // namespace vdb
