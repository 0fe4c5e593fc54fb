// Processes killed while they change a shared table through the engine API
// (tests/helpers/vdb_crash_helper, which kills itself just before a chosen
// file write): after every cut of an append, an edit, a delete (of a middle
// and of the last record), cancels followed by an append, the post of an
// edit refused while another station wrote, and an SQL UPDATE or DELETE over
// many records, and after a few random cuts of each bulk call (batch moves,
// deleting the marked records, restructuring, index builds and rebuilds,
// also with a second handle's change from the call's progress routine),
// and after every cut of a second handle's delete or edit that follows an
// import made to its end, the next station finds the table as before or as after the change, every
// index equal to the records and no memo block both in a record's chain and
// free (or in two chains). A writer killed inside a deletion, past its
// movement-log entry, moves no other station's edit once rolled back, and
// the record a deletion runs on is refused to another station's edit. A
// loop of random kills among several editing processes (cancels and refused
// posts among their changes) keeps the table sound the same way. With the
// disk full, or the device failing (EIO, its reads failing too), from any
// one write of such a change on, the call reports the failure and the table
// is as before it. A station whose device fails from one of its writes on
// (control files included) answers each bulk call, deletion, append and
// full-text build without waiting for ever, and makes the same call again
// once the device works.
//
// VDB_CRASH_ALL_CUTS=1 cuts (or fails the device) at every write (by
// default about eight points per change); VDB_CRASH_KILLS sets the kills of the random loop (12
// by default) and VDB_CRASH_SEED its seed, for long runs outside the suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/TableSwap.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Stations.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/common/SweepParts.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/api/NotedPeopleFixture.h"
#include "tests/engine/query/CursorFixture.h"
#include "tests/engine/storage/TableCheck.h"

namespace vdb {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = test::kNotedRows;
using test::CrashStation;

class ApiCrashTest : public test::NotedPeopleTest {
 protected:
  void Start(CrashStation& s, const std::string& path, int station) {
    ASSERT_EQ(s.Ask("open " + path + " " + dir_.Path() + "/priv" + std::to_string(station) + " " +
                    std::to_string(station)),
              "ok");
  }
  // Starts a station on path and runs setup on it (commands separated by
  // ";", none when empty).
  void Prepare(CrashStation& s, const std::string& path, const std::string& setup) {
    Start(s, path, 2);
    for (size_t from = 0; from < setup.size();) {
      const size_t to = std::min(setup.find(';', from), setup.size());
      const std::string answer = s.Ask(setup.substr(from, to - from));
      EXPECT_EQ(answer.rfind("ok", 0), 0u) << answer;
      from = to + 1;
    }
  }
  // Runs command (after setup) on a fresh copy of the template to its end,
  // expecting answer: the writes it made (0 after a failure); the table's
  // state in after.
  long WritesOfCleanRun(const std::string& setup, const std::string& command,
                        const std::string& answer, std::string& after) {
    const std::string path = Fresh("clean");
    CrashStation s;
    Prepare(s, path, setup);
    EXPECT_EQ(s.Ask("cut 0"), "ok");
    EXPECT_EQ(s.Ask(command), answer);
    const std::string w = s.Ask("writes");
    EXPECT_EQ(w.rfind("ok ", 0), 0u) << w;
    EXPECT_EQ(s.Ask("exit"), "eof");
    EXPECT_EQ(Check(path, &after), "");
    return w.rfind("ok ", 0) == 0 ? std::stol(w.substr(3)) : 0;
  }
  // The same run killed just before write k, on a fresh copy named name:
  // the table's state when the next station finds it sound (a failure
  // otherwise). A run with fewer writes than the clean one may finish.
  std::string StateAfterCut(const std::string& setup, const std::string& command,
                            const std::string& answer, long k, const std::string& name) {
    const std::string path = Fresh(name);
    {
      CrashStation s;
      Prepare(s, path, setup);
      EXPECT_EQ(s.Ask("cut " + std::to_string(k)), "ok");
      s.Send(command);
      const std::string got = s.Recv();
      EXPECT_TRUE(got == "eof" || got == answer) << got;
    }
    std::string now;
    EXPECT_EQ(Check(path, &now), "");
    fs::remove_all(fs::path(path).parent_path());
    return now;
  }
  // Opens the table as a further station (which purges a dead one and
  // rolls back its journal) and checks it: "" and its state text in state
  // when sound, else what is wrong.
  std::string Check(const std::string& path, std::string* state = nullptr) {
    return test::CheckTableFile(path, state, true);
  }
  // Opens the table at path shared here (rltn, handle h) and starts an
  // edit of its last record, whose Name becomes "edited".
  void EditLastRecord(const std::string& path, int8_t& rltn, int8_t& h) {
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0) << LastErrorMsg;
    rltn = static_cast<int8_t>(r);
    h = VdbTableCreate(rltn);
    ASSERT_GT(h, 0);
    ASSERT_EQ(VdbTableSetRecNo(h, kRows), kRows);
    ASSERT_EQ(VdbTableEdit(h), 0) << LastErrorMsg;
    ASSERT_EQ(VdbTableSetStr(h, "Name", "edited"), 0);
  }
  // The Name of record n, read through handle h.
  static std::string NameAt(int8_t h, int32_t n) {
    if (VdbTableSetRecNo(h, n) != n) return "<no record " + std::to_string(n) + ">";
    char name[32] = {};
    VdbTableGetStr(h, "Name", name, 31);
    std::string got(name);
    got.erase(got.find_last_not_of(' ') + 1);
    return got;
  }
};

// The longest sweeps over several changes, each change in one part.
class ApiCrashSweepTest : public test::SweepParts<ApiCrashTest, 5> {};
VDB_SWEEP_PARTS(ApiCrashSweepTest);

// Every cut of each change, in turn (or about a dozen spread over them).
TEST_P(ApiCrashSweepTest, KilledAtEveryWriteOfAChangeLeavesTheTableAsBeforeOrAfter) {
  struct Case {
    const char* what;
    std::string command;
    std::string answer;  // of the change made to its end
  } cases[] = {
      {"append", "append added 7 " + std::string(300, 'm'), "ok 0"},
      {"edit", "edit 4 renamed 19 " + std::string(500, 'e'), "ok 0"},
      // An edit cancelled frees only its own new memo, a cancel without an
      // edit nothing: the append's memo takes no block of record 4's.
      {"cancels, then an append",
       "cancels 4 added 7 " + std::string(500, 'c'), "ok 0"},
      {"delete", "delete 2", "ok 0"},
      // No record follows the last one.
      {"delete of the last record", "delete " + std::to_string(kRows), "ok 1"},
      {"SQL UPDATE of an indexed column", "sql UPDATE people SET Num = Num + 1", "ok 0"},
      {"SQL DELETE of many records", "sql DELETE FROM people WHERE Num < 12", "ok 0"},
      // The transaction's index pages and count are written at its commit;
      // without one the import is a journaled unit of its own.
      {"import of many records in a transaction", "import 400 1", "ok 400"},
      {"import of many records", "import 400 0", "ok 400"},
  };
  const bool all = std::getenv("VDB_CRASH_ALL_CUTS") != nullptr;
  int run = 0;
  long item = 0;
  for (const Case& c : cases) {
    if (!Mine(item++)) continue;
    SCOPED_TRACE(c.what);
    std::string before, after;
    ASSERT_EQ(Check(Template() + "/people.dat", &before), "");
    const long writes = WritesOfCleanRun("", c.command, c.answer, after);
    ASSERT_NE(before, after);
    ASSERT_GT(writes, 2);
    std::vector<long> cuts;
    const long stride = all ? 1 : std::max<long>(1, writes / 8);
    for (long k = 1; k <= writes; k += stride) cuts.push_back(k);
    if (cuts.back() != writes) cuts.push_back(writes);
    int asBefore = 0, asAfter = 0;
    for (long k : cuts) {
      SCOPED_TRACE("cut before write " + std::to_string(k) + " of " + std::to_string(writes));
      const std::string now =
          StateAfterCut("", c.command, c.answer, k, "cut" + std::to_string(++run));
      if (now == before) {
        ++asBefore;
      } else {
        EXPECT_EQ(now, after) << "neither as before nor as after";
        ++asAfter;
      }
    }
    std::printf("%s: %ld writes, cuts as before %d, as after %d\n", c.what, writes, asBefore,
                asAfter);
  }
}

// Each call that works on many records, killed at a few random writes: the
// next station finds the table as before or as after the call, every index
// equal to the records and the memo chains sound. A rebuild of the indexes
// changes nothing that shows; killed, it leaves indexes equal to the records.
// VDB_CRASH_SEED changes the cut points.
TEST_P(ApiCrashSweepTest, KilledInsideABulkCallLeavesTheTableAsBeforeOrAfter) {
  struct Case {
    const char* what;
    std::string setup;  // run before the cut is armed ("" none)
    std::string command;
    std::string answer;  // of the call made to its end
    bool changes;        // the call leaves the table other than before
  } cases[] = {
      {"batch move from a table", "source 300", "importvdb 0", "ok 300", true},
      {"batch move from a table in a transaction", "source 300", "importvdb 1", "ok 300", true},
      {"batch move from a data set", "source 300", "transfer", "ok 300", true},
      {"deleting the marked records", "mark Num < 12", "delmarked 0", "ok 0", true},
      {"replace over a condition", "", "replace Num < 12|Num := Num + 50", "ok 22", true},
      {"restructuring (the records transferred)", "", "restructure", "ok 0", true},
      {"building an index", "", "index BYBOTH Num", "ok 0", true},
      {"rebuilding every index", "", "refresh", "ok 0", false},
  };
  const char* seedText = std::getenv("VDB_CRASH_SEED");
  std::mt19937 rng(seedText != nullptr ? static_cast<unsigned>(std::atol(seedText)) : 4907);
  int run = 0;
  long item = 0;
  for (const Case& c : cases) {
    // Another part's case still draws its four cuts: each case cuts where
    // it would in the whole sweep.
    if (!Mine(item++)) {
      rng.discard(4);
      continue;
    }
    SCOPED_TRACE(c.what);
    std::string before, after;
    ASSERT_EQ(Check(Template() + "/people.dat", &before), "");
    const long writes = WritesOfCleanRun(c.setup, c.command, c.answer, after);
    ASSERT_EQ(before != after, c.changes);
    ASSERT_GT(writes, 2);
    std::vector<long> cuts = {writes};
    for (int k = 0; k < 4; ++k) cuts.push_back(1 + static_cast<long>(rng() % writes));
    for (long k : cuts) {
      SCOPED_TRACE("cut before write " + std::to_string(k) + " of " + std::to_string(writes));
      const std::string now =
          StateAfterCut(c.setup, c.command, c.answer, k, "bulkcut" + std::to_string(++run));
      EXPECT_TRUE(now == before || now == after) << "neither as before nor as after";
    }
  }
}

// Each bulk call making its change while a second handle of the same
// station changes the table from the call's progress routine (an append,
// the deletion or the edit of record n15, which no call touches). The
// second handle's post, append or deletion is refused; it is made after
// the call. Killed anywhere, the table is as before the call, as after the
// call alone, or as after both; sound every time.
TEST_P(ApiCrashSweepTest, KilledInsideABulkCallWithASecondHandlesChangeLeavesTheTableSound) {
  struct Case {
    const char* second;  // the second handle's change
    std::string setup;
    std::string command;
    std::string answer;
  } cases[] = {
      {"append", "mark Num < 12", "delmarked 0", "ok 0"},
      {"delete", "mark Num < 12", "delmarked 0", "ok 0"},
      {"edit", "mark Num < 12", "delmarked 1", "ok 0"},
      {"edit", "", "replace Num < 12|Num := Num + 50", "ok 22"},
      {"append", "", "replace Num < 12|Num := Num + 50", "ok 22"},
  };
  const char* seedText = std::getenv("VDB_CRASH_SEED");
  std::mt19937 rng(seedText != nullptr ? static_cast<unsigned>(std::atol(seedText)) : 5113);
  int run = 0;
  long item = 0;
  for (const Case& c : cases) {
    // Another part's case still draws its three cuts.
    if (!Mine(item++)) {
      rng.discard(3);
      continue;
    }
    SCOPED_TRACE(c.command + std::string(" with a second handle's ") + c.second);
    const std::string setup =
        "second " + std::string(c.second) + (c.setup.empty() ? "" : ";" + c.setup);
    std::string before, alone, after;
    ASSERT_EQ(Check(Template() + "/people.dat", &before), "");
    WritesOfCleanRun(c.setup, c.command, c.answer, alone);
    const long writes = WritesOfCleanRun(setup, c.command, c.answer, after);
    ASSERT_NE(after, alone);
    ASSERT_GT(writes, 2);
    std::vector<long> cuts = {writes};
    for (int k = 0; k < 3; ++k) cuts.push_back(1 + static_cast<long>(rng() % writes));
    for (long k : cuts) {
      SCOPED_TRACE("cut before write " + std::to_string(k) + " of " + std::to_string(writes));
      const std::string now =
          StateAfterCut(setup, c.command, c.answer, k, "secondcut" + std::to_string(++run));
      EXPECT_TRUE(now == before || now == alone || now == after)
          << "neither as before, nor as after the call, nor as after both";
    }
  }
}

// The tests of callbacks that throw inside a bulk call: a suite of their own
// (run beside the crash suite).
class ThrowingCallbackTest : public test::SweepParts<ApiCrashTest, 3> {};
VDB_SWEEP_PARTS(ThrowingCallbackTest);

// Each bulk call of a station whose progress routine throws at one of its
// calls (every call with VDB_CRASH_ALL_CUTS=1, else the first, one in the
// middle and the last; the test below throws at every call of each in one
// process): the exception leaves the call, the station then edits record 15
// and deletes record 7 through another handle (answered 0) and is killed.
// The next station finds the table as after those two changes alone: the
// call was rolled back, and no unit or transaction of it was left open to
// take the later changes along (and lose them with the station).
TEST_P(ThrowingCallbackTest, AStationKilledAfterItsProgressRoutineThrewKeepsItsLaterChanges) {
  struct Case {
    const char* what;
    std::string setup;  // run before the throw is armed ("" none)
    std::string command;
  } cases[] = {
      {"deleting the marked records", "mark Num < 12", "delmarked 0"},
      {"deleting the marked records in a transaction", "mark Num < 12", "delmarked 1"},
      {"replace over a condition", "", "replace Num < 12|Num := Num + 50"},
      {"replace in a transaction", "", "replace Num < 12|Num := Num + 50|1"},
      {"import of separated text", "", "import 40 0"},
      {"import of separated text in a transaction", "", "import 40 1"},
      {"batch move from a table", "source 20", "importvdb 0"},
      {"batch move from a table in a transaction", "source 20", "importvdb 1"},
      {"restructuring", "", "restructure"},
      {"building an index", "", "index BYBOTH Num"},
      {"rebuilding every index", "", "refresh"},
      // The component's transfer closes the station's handles: it opens
      // the table again for the later changes.
      {"batch move from a data set", "source 20", "transfer"},
  };
  const std::string later[] = {"edit 15 kept 15 " + std::string(300, 'k'), "delete 7"};
  std::string expected;
  {
    const std::string path = Fresh("later");
    CrashStation s;
    Start(s, path, 2);
    for (const std::string& change : later) EXPECT_EQ(s.Ask(change), "ok 0") << change;
    s.Kill();
    ASSERT_EQ(Check(path, &expected), "");
  }
  const bool all = std::getenv("VDB_CRASH_ALL_CUTS") != nullptr;
  int run = 0;
  long item = 0;
  for (const Case& c : cases) {
    if (!Mine(item++)) continue;
    SCOPED_TRACE(c.what);
    long calls = 0;
    {
      const std::string path = Fresh("progress" + std::to_string(++run));
      CrashStation s;
      Prepare(s, path, c.setup);
      ASSERT_EQ(s.Ask("throwat 0"), "ok");
      const std::string answer = s.Ask(c.command);
      ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
      ASSERT_NE(answer, "ok thrown");
      const std::string counted = s.Ask("calls");
      ASSERT_EQ(counted.rfind("ok ", 0), 0u) << counted;
      calls = std::stol(counted.substr(3));
      EXPECT_EQ(s.Ask("exit"), "eof");
    }
    ASSERT_GE(calls, 2);
    std::vector<long> points = {1, (calls + 1) / 2, calls};
    if (all) {
      points.clear();
      for (long k = 1; k <= calls; ++k) points.push_back(k);
    }
    points.erase(std::unique(points.begin(), points.end()), points.end());
    std::printf("%s: %ld progress calls, thrown at %zu of them\n", c.what, calls, points.size());
    for (long k : points) {
      SCOPED_TRACE("thrown at progress call " + std::to_string(k) + " of " +
                   std::to_string(calls));
      const std::string path = Fresh("progress" + std::to_string(++run));
      {
        CrashStation s;
        Prepare(s, path, c.setup);
        ASSERT_EQ(s.Ask("throwat " + std::to_string(k)), "ok");
        ASSERT_EQ(s.Ask(c.command), "ok thrown");
        const bool reopen = c.command == "transfer";
        if (reopen) Start(s, path, 2);
        for (const std::string& change : later)
          EXPECT_EQ(s.Ask(reopen ? change : "two " + change), "ok 0") << change;
        s.Kill();
      }
      std::string now;
      EXPECT_EQ(Check(path, &now), "");
      EXPECT_EQ(now, expected) << "not as after the later changes alone";
      fs::remove_all(fs::path(path).parent_path());
    }
  }
}

// A bulk import made to its end (a batch move from a table and a text
// import, each without a transaction, so a journaled unit of its own), then
// a deletion or an edit through a second handle of the same station, killed
// at every write of that change: the imported records stay, and the table
// is as after the import or as after both.
TEST_P(ApiCrashSweepTest, KilledAtEveryWriteOfASecondHandlesChangeAfterAnImportKeepsTheImport) {
  struct Case {
    const char* what;
    std::string setup;  // the import, run to its end before the cut
    std::string command;
    std::string answer;
    int32_t rows;  // the records after both
  } cases[] = {
      {"batch move, then a delete", "source 300;importvdb 0", "two delete 2", "ok 0", kRows + 299},
      // The second handle open already while the import runs.
      {"batch move with the second handle open, then a delete",
       "second none;source 300;importvdb 0", "two delete 2", "ok 0", kRows + 299},
      {"text import with the second handle open, then an edit", "second none;import 400 0",
       "two edit 4 renamed 19 " + std::string(500, 'e'), "ok 0", kRows + 400},
      {"batch move, then an edit", "source 300;importvdb 0",
       "two edit 4 renamed 19 " + std::string(500, 'e'), "ok 0", kRows + 300},
      {"text import, then a delete", "import 400 0", "two delete 2", "ok 0", kRows + 399},
      {"text import, then an edit", "import 400 0",
       "two edit 4 renamed 19 " + std::string(500, 'e'), "ok 0", kRows + 400},
  };
  const bool all = std::getenv("VDB_CRASH_ALL_CUTS") != nullptr;
  int run = 0;
  long item = 0;
  for (const Case& c : cases) {
    if (!Mine(item++)) continue;
    SCOPED_TRACE(c.what);
    std::string imported, after;
    // The import alone: a command that writes nothing after it.
    WritesOfCleanRun(c.setup, "at 1", "ok 1", imported);
    const long writes = WritesOfCleanRun(c.setup, c.command, c.answer, after);
    ASSERT_NE(imported, after);
    // Made to its end, the change keeps every imported record too.
    const int16_t r = VdbRltnOpen((dir_.Path() + "/clean/people.dat").c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0);
    EXPECT_EQ(VdbRltnRecordCount(r), c.rows);
    VdbRltnCloseAll();
    ASSERT_GT(writes, 2);
    std::vector<long> cuts;
    const long stride = all ? 1 : std::max<long>(1, writes / 8);
    for (long k = 1; k <= writes; k += stride) cuts.push_back(k);
    if (cuts.back() != writes) cuts.push_back(writes);
    for (long k : cuts) {
      SCOPED_TRACE("cut before write " + std::to_string(k) + " of " + std::to_string(writes));
      const std::string now =
          StateAfterCut(c.setup, c.command, c.answer, k, "importcut" + std::to_string(++run));
      EXPECT_TRUE(now == imported || now == after)
          << "neither as after the import nor as after both";
    }
  }
}

// A station edits record 2 with a new memo and appends a record with a
// memo while this one holds the write lock: the post is refused and the
// append waits. With the lock free, its post again and the write of the
// waiting append are killed at every write: the table is as before, as
// after the post alone, or as after both, with sound memo chains (the
// refused post freed none that a record keeps).
TEST_F(ApiCrashTest, KilledAtEveryWriteOfARepostAfterARefusedPostLeavesTheTableSound) {
  const std::string memo(400, 'r');
  // Runs the refused phase on a fresh copy and arms the cut: the station.
  auto refused = [&](const std::string& name, long cut, std::unique_ptr<CrashStation>& s) {
    const std::string path = Fresh(name);
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    EXPECT_GT(r, 0);
    s = std::make_unique<CrashStation>();
    Start(*s, path, 2);
    // The station reads record 2 before this one takes the write lock.
    EXPECT_EQ(s->Ask("at 2"), "ok 2");
    EXPECT_TRUE(CheckWrite(static_cast<FNr>(r)));
    EXPECT_EQ(s->Ask("refuse 19 " + memo), "ok -31 0");
    EndWrite(static_cast<FNr>(r));
    VdbRltnCloseAll();
    EXPECT_EQ(s->Ask("cut " + std::to_string(cut)), "ok");
    return path;
  };
  std::string before, after;
  ASSERT_EQ(Check(Template() + "/people.dat", &before), "");
  std::unique_ptr<CrashStation> s;
  std::string path = refused("repost", 0, s);
  ASSERT_EQ(s->Ask("repost"), "ok 0 0");
  const std::string w = s->Ask("writes");
  ASSERT_EQ(w.rfind("ok ", 0), 0u) << w;
  const long writes = std::stol(w.substr(3));
  ASSERT_EQ(s->Ask("exit"), "eof");
  s.reset();
  ASSERT_EQ(Check(path, &after), "");
  ASSERT_NE(after.find(",n2,19;"), std::string::npos) << after;
  ASSERT_NE(after.find(";" + memo + ";"), std::string::npos) << after;
  ASSERT_NE(after.find(";" + std::string(500, 'p') + ";"), std::string::npos) << after;
  const bool all = std::getenv("VDB_CRASH_ALL_CUTS") != nullptr;
  const long stride = all ? 1 : std::max<long>(1, writes / 8);
  int kinds[3] = {0, 0, 0};
  for (long k = 1; k <= writes; k += stride) {
    SCOPED_TRACE("cut before write " + std::to_string(k) + " of " + std::to_string(writes));
    path = refused("repostcut" + std::to_string(k), k, s);
    s->Send("repost");
    const std::string got = s->Recv();
    EXPECT_TRUE(got == "eof" || got == "ok 0 0") << got;
    s.reset();
    std::string now;
    ASSERT_EQ(Check(path, &now), "");
    if (now == before) {
      ++kinds[0];
    } else if (now == after) {
      ++kinds[2];
    } else {
      // The post made, the waiting append not yet written.
      EXPECT_NE(now.find(",n2,19;"), std::string::npos) << now;
      EXPECT_EQ(now.find(std::string(500, 'p')), std::string::npos) << now;
      ++kinds[1];
    }
  }
  std::printf("repost: %ld writes, cuts as before %d, post only %d, both %d\n", writes, kinds[0],
              kinds[1], kinds[2]);
}

// A writer killed between the two control-file writes that give its write
// lock back leaves the header showing the lock free and its slot showing it
// held. The next writer takes the lock; a station that clears the dead slot
// while that writer is inside its change (with its journal holding a record's
// before-image) must not take the live writer's journal for the dead one's
// and roll it back under it: the change is kept whole and the table sound.
TEST_F(ApiCrashTest, AWriterKilledAsItGivesItsLockBackLeavesTheNextWritersChangeAlone) {
  const std::string path = Fresh("release");
  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  ASSERT_GT(r, 0);
  const FNr t = static_cast<FNr>(r);
  CrashStation writer, dying;
  Start(writer, path, 3);
  Start(dying, path, 2);
  ASSERT_EQ(dying.Ask("cutrelease"), "ok");
  ASSERT_EQ(dying.Ask("append added 7 -"), "eof");
  // The writer stops just before it writes the record, its journal written.
  ASSERT_EQ(writer.Ask("stall .dat"), "ok");
  ASSERT_EQ(writer.Ask("edit 3 renamed 19 -"), "stalled");
  const fs::path journal = fs::path(path).replace_extension(".tra");
  auto journalBytes = [&journal]() {
    std::error_code e;
    const auto n = fs::file_size(journal, e);
    return e ? -1 : static_cast<long>(n);
  };
  const long journaled = journalBytes();
  ASSERT_GT(journaled, 4);
  // A try for the write lock clears the dead station.
  EXPECT_FALSE(CheckWrite(t));
  EXPECT_EQ(journalBytes(), journaled);
  EXPECT_EQ(writer.Ask("go"), "ok 0");
  VdbRltnCloseAll();
  std::string state;
  ASSERT_EQ(Check(path, &state), "");
  EXPECT_NE(state.find(",renamed,19;"), std::string::npos) << state;
  EXPECT_NE(state.find(",added,7;"), std::string::npos) << state;
}

// A writer killed after its change was committed (its journal emptied) but
// before it gave the write lock back leaves the lock and an empty journal.
// The station that purges it replays nothing, and must leave the record
// count that the dead writer published: a count of its own, taken in before
// the change, would bring back a record that a deletion moved (two records
// then share one memo chain) or drop records that others added.
TEST_F(ApiCrashTest, ACommittedDeadWritersCountStaysForTheStationThatPurgesIt) {
  const std::string path = Fresh("committed");
  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  ASSERT_GT(r, 0);
  const FNr t = static_cast<FNr>(r);
  ASSERT_EQ(VdbRltnRecordCount(r), kRows);
  CrashStation dying;
  Start(dying, path, 2);
  // The deletion of record 2 moves the last record there; its memo chain
  // is freed after the commit, where the writer stops and is killed.
  ASSERT_EQ(dying.Ask("stall .mmo"), "ok");
  ASSERT_EQ(dying.Ask("delete 2"), "stalled");
  dying.Kill();
  const fs::path journal = fs::path(path).replace_extension(".tra");
  std::error_code e;
  ASSERT_EQ(fs::file_size(journal, e), 0u) << e.message();
  {
    // This station took the table in before the deletion: its lock purges
    // the dead writer and takes the table in afresh.
    ScopedReadLock read(t);
    EXPECT_EQ(DF[t]->RecordCount, kRows - 1);
    ScopedTableFlag memo(t, F_Memo);
    EXPECT_EQ(test::VerifyTable(t), "");
    EXPECT_EQ(test::MemoProblem(t), "");
  }
  CrashStation reader;
  Start(reader, path, 4);
  const std::string nums = reader.Ask("nums");
  EXPECT_EQ(std::count(nums.begin(), nums.end(), ','), kRows - 2) << nums;
  EXPECT_EQ(reader.Ask("exit"), "eof");
}

// A writer killed inside a deletion of two records, after the first one's
// movement-log entry, before the deletion committed: the station that rolls
// the deletion back (the next one to lock the table, or one whose open
// takes the dead writer's lock over) also takes the entry back, and the
// edit lock it moved. A station editing the last record, which the
// deletion had moved into a deleted one's place, then posts its edit to the
// record it stands on.
TEST_F(ApiCrashTest, ADeletionKilledBeforeItsCommitMovesNoOtherStationsEdit) {
  struct Case {
    const char* what;
    const char* cut;  // where the writer dies
    bool opener;      // a further station's open rolls the deletion back
  } cases[] = {
      {"before the edit lock moved, rolled back by the post", "cutafter .mov 1", false},
      {"after the edit lock moved, rolled back by the post", "cutafter .mov 1 .net", false},
      {"before the edit lock moved, rolled back by an open", "cutafter .mov 1", true},
      {"after the edit lock moved, rolled back by an open", "cutafter .mov 1 .net", true},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Fresh("movedback" + std::to_string(++run));
    int8_t r = 0, h = 0;
    ASSERT_NO_FATAL_FAILURE(EditLastRecord(path, r, h));
    {
      // Records 2 and 22 have Num 2.
      CrashStation writer;
      Start(writer, path, 2);
      ASSERT_EQ(writer.Ask(c.cut), "ok");
      ASSERT_EQ(writer.Ask("sql DELETE FROM people WHERE Num = 2"), "eof");
    }
    // The writer died with one entry in the log and its unit not committed.
    std::error_code e;
    EXPECT_EQ(fs::file_size(fs::path(path).replace_extension(".mov"), e), 8u) << e.message();
    EXPECT_GE(fs::file_size(fs::path(path).replace_extension(".tra"), e), 4u) << e.message();
    if (c.opener) {
      CrashStation opener;
      Start(opener, path, 3);
      const std::string nums = opener.Ask("nums");
      EXPECT_EQ(std::count(nums.begin(), nums.end(), ','), kRows - 1) << nums;
      EXPECT_EQ(opener.Ask("exit"), "eof");
    }
    EXPECT_EQ(VdbTableEditConfirm(h), 0) << LastErrorMsg;
    EXPECT_EQ(VdbTableGetRecNo(h), kRows);
    EXPECT_EQ(VdbRltnRecordCount(r), kRows);
    for (int32_t n : {2, 22, kRows})
      EXPECT_EQ(NameAt(h, n), n == kRows ? "edited" : "n" + std::to_string(n)) << "record " << n;
    VdbRltnCloseAll();
    EXPECT_EQ(Check(path), "");
  }
}

// A deletion holds its record's edit lock until its movement-log entry is
// written: another station's edit of that record, started while the
// deletion runs (its writer stopped before its first journal write), is
// refused at once as the record of another user. Granted, that edit lock
// would go to the last record when the deletion, its writer killed past its
// entry (as it moves a third station's edit lock on the last record), is
// rolled back: the post would be refused as another user's edit of a record
// that nobody changed. Once the deletion is rolled back, the station edits
// and posts the record it stands on, and the third station its own.
TEST_F(ApiCrashTest, TheRecordADeletionRunsOnIsNotGivenToAnotherStationsEdit) {
  const std::string path = Fresh("deleting");
  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  ASSERT_GT(r, 0) << LastErrorMsg;
  const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
  ASSERT_GT(h, 0);
  ASSERT_EQ(VdbTableSetRecNo(h, 2), 2);
  test::ChildProcess third(std::string(VDB_TEST_HELPER_DIR) + "/vdb_api_helper", {},
                           std::chrono::seconds(60), test::ChildProcess::OnClose::KillIfStuck);
  ASSERT_EQ(third.Ask("open " + path + " " + dir_.Path() + "/priv3 3"), "ok");
  ASSERT_EQ(third.Ask("goto " + std::to_string(kRows)), "ok " + std::to_string(kRows));
  ASSERT_EQ(third.Ask("edit"), "ok 0 0");
  ASSERT_EQ(third.Ask("set Name third"), "ok 0");
  {
    CrashStation writer;
    Start(writer, path, 2);
    // Killed at the write that moves the third station's edit lock.
    ASSERT_EQ(writer.Ask("cutafter .mov 1"), "ok");
    ASSERT_EQ(writer.Ask("stall .tra"), "ok");
    ASSERT_EQ(writer.Ask("delete 2"), "stalled");
    EXPECT_EQ(VdbTableEdit(h), -31) << "the record being deleted was given to this edit";
    char msg[256] = "";
    EXPECT_EQ(VdbGetLastError(msg, 255), -105) << msg;
    EXPECT_EQ(writer.Ask("go"), "eof");
  }
  EXPECT_EQ(NameAt(h, 2), "n2");
  ASSERT_EQ(VdbTableEdit(h), 0) << LastErrorMsg;
  ASSERT_EQ(VdbTableSetStr(h, "Name", "edited"), 0);
  EXPECT_EQ(VdbTableEditConfirm(h), 0) << LastErrorMsg;
  EXPECT_EQ(VdbTableGetRecNo(h), 2);
  EXPECT_EQ(third.Ask("confirm"), "ok 0");
  EXPECT_EQ(VdbRltnRecordCount(r), kRows);
  EXPECT_EQ(NameAt(h, 2), "edited");
  EXPECT_EQ(NameAt(h, kRows), "third");
  ASSERT_EQ(third.Ask("close"), "ok 0");
  VdbRltnCloseAll();
  EXPECT_EQ(Check(path), "");
}

// The same deletion killed before each of its writes in turn (or about
// ten spread over them; every one with VDB_CRASH_ALL_CUTS): whether it was
// rolled back or had committed, the edit of the other station is posted to
// its own record (Id 30), wherever that record stands now.
TEST_F(ApiCrashTest, AnEditFollowsItsRecordWhereverADeletionKilledAtAnyWriteLeftIt) {
  const std::string command = "sql DELETE FROM people WHERE Num = 2";
  auto postedRecord = [&](const std::string& path, long cut, std::string& answer) {
    int8_t r = 0, h = 0;
    EditLastRecord(path, r, h);
    {
      CrashStation writer;
      Start(writer, path, 2);
      EXPECT_EQ(writer.Ask("cut " + std::to_string(cut)), "ok");
      writer.Send(command);
      answer = writer.Recv();
      if (cut == 0) answer = writer.Ask("writes");
    }
    EXPECT_EQ(VdbTableEditConfirm(h), 0) << LastErrorMsg;
    const int32_t count = VdbRltnRecordCount(r);
    EXPECT_TRUE(count == kRows || count == kRows - 2) << count;
    const int32_t at = VdbTableGetRecNo(h);
    std::string posted = NameAt(h, at);
    char id[16] = {};
    VdbTableGetStr(h, "Id", id, 15);
    posted += " " + std::string(id);
    VdbRltnCloseAll();
    EXPECT_EQ(Check(path), "");
    return posted;
  };
  std::string answer;
  EXPECT_EQ(postedRecord(Fresh("deleted"), 0, answer), "edited 30");
  ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
  const long writes = std::stol(answer.substr(3));
  ASSERT_GT(writes, 2);
  const bool all = std::getenv("VDB_CRASH_ALL_CUTS") != nullptr;
  const long stride = all ? 1 : std::max<long>(1, writes / 10);
  for (long k = 1; k <= writes; k += stride) {
    SCOPED_TRACE("cut before write " + std::to_string(k) + " of " + std::to_string(writes));
    EXPECT_EQ(postedRecord(Fresh("deleted" + std::to_string(k)), k, answer), "edited 30");
    EXPECT_TRUE(answer == "eof" || answer == "ok 0") << answer;
  }
}

// The mark that a committed deletion left belongs to no later unit: a
// writer killed inside a later change (an edit) leaves the deletion's move
// in the log, and a station editing the moved record posts to it where the
// deletion put it.
TEST_F(ApiCrashTest, ACommittedDeletionsMoveStaysWhenALaterWriterDies) {
  const std::string path = Fresh("movekept");
  int8_t r = 0, h = 0;
  ASSERT_NO_FATAL_FAILURE(EditLastRecord(path, r, h));
  {
    CrashStation writer;
    Start(writer, path, 2);
    ASSERT_EQ(writer.Ask("delete 2"), "ok 0");
    ASSERT_EQ(writer.Ask("cutafter .dat 1"), "ok");
    ASSERT_EQ(writer.Ask("edit 5 renamed 7 -"), "eof");
  }
  std::error_code e;
  EXPECT_GE(fs::file_size(fs::path(path).replace_extension(".tra"), e), 4u) << e.message();
  EXPECT_EQ(VdbTableEditConfirm(h), 0) << LastErrorMsg;
  EXPECT_EQ(VdbTableGetRecNo(h), 2);
  EXPECT_EQ(VdbRltnRecordCount(r), kRows - 1);
  EXPECT_EQ(NameAt(h, 2), "edited");
  EXPECT_EQ(NameAt(h, 5), "n5");
  VdbRltnCloseAll();
  EXPECT_EQ(Check(path), "");
}

// A station that rolls back a dead writer's journal and is killed halfway
// through leaves the table partly restored: some records as before the dead
// writer's change, the others as it left them, or the indexes half rebuilt.
// The lock must stay taken meanwhile, so that a station already reading the
// table neither reads such a mix nor takes it into its cache: its read waits
// for the roll-back, which the next station that purges the dead ones runs
// again, to its end, giving the same table (records, count, indexes).
TEST_F(ApiCrashTest, AStationKilledWhileRollingBackLeavesNoMixForAReader) {
  struct Case {
    const char* what;
    std::string change;  // the dead writer's change
    std::string cut;     // where the roller dies
  } cases[] = {
      {"inside the record images", "sql UPDATE people SET Num = Num + 1", "cutafter .dat 1"},
      {"inside the index rebuild", "sql UPDATE people SET Num = Num + 1", "cutafter .ind 1"},
      {"inside the images of a deletion", "sql DELETE FROM people WHERE Num < 12",
       "cutafter .dat 1"},
  };
  std::string oldNums;
  for (int i = 1; i <= kRows; ++i) oldNums += (i > 1 ? "," : "") + std::to_string(i % 20);
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Fresh("replay" + std::to_string(++run));
    std::string before;
    ASSERT_EQ(Check(path, &before), "");
    CrashStation reader, roller, writer;
    Start(reader, path, 4);
    Start(roller, path, 3);
    Start(writer, path, 2);
    // The writer dies after the first write of its changed records, every
    // record's before-image in its journal.
    ASSERT_EQ(writer.Ask("cutafter .dat 1"), "ok");
    ASSERT_EQ(writer.Ask(c.change), "eof");
    const fs::path journal = fs::path(path).replace_extension(".tra");
    std::error_code e;
    ASSERT_GT(fs::file_size(journal, e), 4u) << e.message();
    // The roller's read purges the writer and rolls its journal back,
    // newest image first, then rebuilds the indexes; it dies at the cut.
    ASSERT_EQ(roller.Ask(c.cut), "ok");
    ASSERT_EQ(roller.Ask("nums"), "eof");
    EXPECT_EQ(reader.Ask("nums"), "ok " + oldNums);
    EXPECT_EQ(reader.Ask("exit"), "eof");
    std::string now;
    ASSERT_EQ(Check(path, &now), "");
    EXPECT_EQ(now, before);
  }
}

// A station that opens the table while a dead writer's journal waits has
// to know the table before it can roll the journal back. It takes the dead
// writer's lock over at its log-in and keeps it until the journal is
// replayed: a station already reading the table waits meanwhile and then
// reads the table as before the dead writer's change, never the change
// half done.
TEST_F(ApiCrashTest, AnOpenThatRollsBackADeadWritersJournalKeepsReadersOut) {
  const std::string path = Fresh("openreplay");
  std::string oldNums;
  for (int i = 1; i <= kRows; ++i) oldNums += (i > 1 ? "," : "") + std::to_string(i % 20);
  CrashStation reader, writer, opener;
  Start(reader, path, 4);
  Start(writer, path, 2);
  ASSERT_EQ(writer.Ask("cutafter .dat 1"), "ok");
  ASSERT_EQ(writer.Ask("sql UPDATE people SET Num = Num + 1"), "eof");
  // The opener stops at its first read of the data file, its log-in done
  // and the journal not yet replayed.
  ASSERT_EQ(opener.Ask("stallread .dat"), "ok");
  ASSERT_EQ(opener.Ask("open " + path + " " + dir_.Path() + "/priv3 3"), "stalled");
  reader.Send("nums");
  EXPECT_EQ(opener.Ask("go"), "ok");
  EXPECT_EQ(reader.Recv(), "ok " + oldNums);
  EXPECT_EQ(opener.Ask("nums"), "ok " + oldNums);
  EXPECT_EQ(reader.Ask("exit"), "eof");
  EXPECT_EQ(opener.Ask("exit"), "eof");
  std::string now, before;
  ASSERT_EQ(Check(path, &now), "");
  ASSERT_EQ(Check(Template() + "/people.dat", &before), "");
  EXPECT_EQ(now, before);
}

// A station whose open waits for a writer's lock, the writer killed inside
// its change, is the only station left that can roll the dead writer's
// journal back: it takes the lock over and replays the journal once it
// knows the table, instead of waiting for a station that never comes.
TEST_F(ApiCrashTest, AnOpenWaitingForAWriterThatDiesRollsItsJournalBack) {
  const std::string path = Fresh("openwait");
  std::string before;
  ASSERT_EQ(Check(path, &before), "");
  std::string oldNums;
  for (int i = 1; i <= kRows; ++i) oldNums += (i > 1 ? "," : "") + std::to_string(i % 20);
  CrashStation writer, opener;
  Start(writer, path, 2);
  // The writer stops just before it writes the record, its journal written.
  ASSERT_EQ(writer.Ask("stall .dat"), "ok");
  ASSERT_EQ(writer.Ask("edit 3 renamed 19 " + std::string(300, 'e')), "stalled");
  opener.Send("open " + path + " " + dir_.Path() + "/priv3 3");
  // The opener has logged in (its slot is the second) and waits for the
  // writer's lock.
  const std::string control = fs::path(path).replace_extension(".net").string();
  ASSERT_TRUE(test::Eventually([&] {
    TLockingInfo info;
    return ReadLockFile(control, info, 2) >= 0 && info.Stations.size() == 2 &&
           info.Stations[1].StationId == 3 && info.Stations[1].Active == 1;
  }));
  writer.Kill();
  EXPECT_EQ(opener.Recv(), "ok");
  EXPECT_EQ(opener.Ask("nums"), "ok " + oldNums);
  EXPECT_EQ(opener.Ask("exit"), "eof");
  std::string now;
  ASSERT_EQ(Check(path, &now), "");
  EXPECT_EQ(now, before);
}

// A restructuring killed after its swap marker, with another station's open
// already waiting for its write lock: that open finds the marker once it has
// the lock and opens the new table (completing the swap), so that a change
// it makes stays at the next open instead of going with the old files.
TEST_F(ApiCrashTest, AnOpenWaitingForARestructuringKilledAfterItsMarkerOpensTheNewTable) {
  const std::string path = Fresh("swapwait");
  CrashStation restructurer, opener;
  Start(restructurer, path, 2);
  // Stopped with the old table closed and its write lock kept, just before
  // the marker; killed once the marker is in place.
  ASSERT_EQ(restructurer.Ask("swapstop 103 1"), "ok");
  ASSERT_EQ(restructurer.Ask("restructure"), "stalled");
  opener.Send("open " + path + " " + dir_.Path() + "/priv3 3");
  const std::string control = fs::path(path).replace_extension(".net").string();
  ASSERT_TRUE(test::Eventually([&] {
    TLockingInfo info;
    if (ReadLockFile(control, info, 2) < 0) return false;
    return std::any_of(info.Stations.begin(), info.Stations.end(), [](const auto& s) {
      return s.StationId == 3 && s.Active == 1;
    });
  }));
  EXPECT_EQ(restructurer.Ask("go"), "eof");
  ASSERT_EQ(opener.Recv(), "ok");
  EXPECT_EQ(opener.Ask("edit 3 renamed 19 -"), "ok 0");
  EXPECT_EQ(opener.Ask("exit"), "eof");
  EXPECT_FALSE(fs::exists(SwapMarker(path)));
  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  ASSERT_GT(r, 0);
  const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
  EXPECT_EQ(VdbTableGetNumFields(h), 5) << "the restructuring was lost";
  ASSERT_EQ(VdbTableSetRecNo(h, 3), 3);
  char name[32] = "";
  ASSERT_GE(VdbTableGetStr(h, "Name", name, sizeof name - 1), 0);
  EXPECT_STREQ(name, "renamed") << "the waiting station's change was lost";
  VdbRltnCloseAll();
  EXPECT_EQ(Check(path), "");
}

// Three processes edit one table (appends, edits with memos, deletes,
// edits cancelled, cancels with no edit open, and posts tried without the
// write lock: refused while another station writes, then posted under it)
// while one of them at a time is killed at a random moment and started
// again; after every kill a further station finds the table sound.
TEST_F(ApiCrashTest, RandomKillsAmongEditingProcessesLeaveTheTableSound) {
  const char* killsText = std::getenv("VDB_CRASH_KILLS");
  const char* seedText = std::getenv("VDB_CRASH_SEED");
  const int kills = killsText != nullptr ? std::atoi(killsText) : 12;
  const unsigned seed = seedText != nullptr ? static_cast<unsigned>(std::atol(seedText)) : 4301;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const std::string path = Fresh("loop");
  constexpr int kStations = 3;
  std::unique_ptr<CrashStation> stations[kStations];
  int generation = 0;
  auto launch = [&](int i) {
    stations[i] = std::make_unique<CrashStation>();
    Start(*stations[i], path, 10 + i);
    stations[i]->Send("loop " + std::to_string(rng()) + " s" + std::to_string(i) + "g" +
                      std::to_string(++generation) + "_");
  };
  for (int i = 0; i < kStations; ++i) launch(i);
  long ops = 0, failed = 0, cancels = 0, refused = 0;
  auto take = [&](const std::string& line) {
    ASSERT_EQ(line.rfind("op ", 0), 0u) << line;
    ++ops;
    if (line.substr(line.rfind(' ')) != " 0") ++failed;
    // Kind 3: cancels; kind 5: a post refused, then posted under the lock.
    if (line.rfind("op 3 ", 0) == 0) ++cancels;
    if (line.rfind("op 5 ", 0) == 0) ++refused;
  };
  for (int kill = 1; kill <= kills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const int victim = static_cast<int>(rng() % kStations);
    // The victim makes a few changes, then dies at some moment of the next.
    for (int done = 0, want = 1 + static_cast<int>(rng() % 4); done < want; ++done)
      take(stations[victim]->Recv());
    for (auto& s : stations)
      while (s.get() != stations[victim].get() && s->Ready(0)) take(s->Recv());
    ::usleep(rng() % 4000);
    stations[victim]->Kill();
    ASSERT_EQ(Check(path), "");
    launch(victim);
  }
  for (auto& s : stations) s->Kill();
  std::string state;
  ASSERT_EQ(Check(path, &state), "");
  std::printf(
      "random kills: %d kills, %ld changes seen (%ld refused or failed), %ld cancel runs, %ld "
      "posts refused and made again\n",
      kills, ops, failed, cancels, refused);
}

// A table's state (CheckTableFile) as a failure shows it: the records as
// they stand, each memo by its length.
std::string Shown(const std::string& state) {
  const size_t hash = state.find('#');
  if (hash == std::string::npos) return state;
  std::string out = state.substr(0, hash + 1);
  size_t from = hash + 1;
  for (size_t to; (to = state.find(';', from)) != std::string::npos; from = to + 1)
    out += std::to_string(to - from) + ";";
  return out + state.substr(from);
}

// The state without the record ids (the first field of each record): a call
// that failed may have drawn an id that it could not give back.
std::string WithoutIds(const std::string& state) {
  std::string out;
  bool inId = true;
  for (size_t i = 0; i < state.size(); ++i) {
    const char ch = state[i];
    if (ch == '#') return out + state.substr(i);
    if (inId) {
      if (ch == ',') inId = false;
      continue;
    }
    out += ch;
    if (ch == ';' || ch == '|') inId = true;
  }
  return out;
}

// Each change through a station whose device fails from one of its writes
// on (every write of every file, control files included): with EIO, which
// fails every read from then on too, as with ENOSPC, the call answers (a
// failure or, when only writes after its end failed, its success) instead
// of waiting for ever for a flag or lock that its own failed write left
// set, and raises nothing. With the device working again, the table reads
// as before the call (or as after it, when it answered its success), and
// the same call in the same process succeeds; after the station's next
// call another station reads the same table without waiting, and the next
// station finds the table as after one run of the change, sound.
class FailingDeviceTest : public test::SweepParts<ApiCrashTest, 7> {};
VDB_SWEEP_PARTS(FailingDeviceTest);

TEST_P(FailingDeviceTest, FailsTheChangeAndTheSameCallSucceedsOnceTheDeviceWorks) {
  struct Case {
    const char* what;
    std::string setup;    // before the device fails ("" none)
    std::string command;
    std::string answer;   // of the call made to its end
    std::string retry;    // the call made again (commands separated by ";",
                          // the last answering as the call): "" the command
    bool newIds;          // a failed call may use up record ids
    std::string done = "";  // a failure that leaves the table closed, as
                            // before or as after the call: the process
                            // opens it again
    bool failingReads = true;  // also run where reads fail (EIO)
  } cases[] = {
      {"append cancelled after its memo write failed", "",
       "append added 7 " + std::string(300, 'm'), "ok 0", "", true},
      // The deletion leaves the cursor's marks as it goes: the retry marks
      // afresh through the second handle.
      {"deleting the marked records in a transaction", "mark Num < 12", "delmarked 1", "ok 0",
       "two mark Num < 12;two delmarked 1", false},
      {"deleting the marked records", "mark Num < 12", "delmarked 0", "ok 0",
       "two mark Num < 12;two delmarked 0", false},
      // The statement's search stops at a record it cannot read and finds
      // fewer: it is run where only writes fail.
      {"SQL DELETE", "", "sql DELETE FROM people WHERE Num < 12", "ok 0", "", false, "", false},
      {"batch move", "source 40", "importvdb 0", "ok 40", "", true},
      // The old or the new table could not be opened again (-17).
      {"restructuring", "", "restructure", "ok 0", "", false, "ok -17"},
      // The index of 30 documents with a memo each; "beta" found in 24.
      {"full-text build", "ftopen 30", "fulltext", "ok 0 156 6 24", "", false},
  };
  const bool all = std::getenv("VDB_CRASH_ALL_CUTS") != nullptr;
  std::string oldNums;
  for (int i = 1; i <= kRows; ++i) oldNums += (i > 1 ? "," : "") + std::to_string(i % 20);
  int run = 0;
  long item = 0;
  for (const char* kind : {"enospc", "eio"}) {
    for (const Case& c : cases) {
      if (!c.failingReads && std::string(kind) == "eio") continue;
      if (!Mine(item++)) continue;
      SCOPED_TRACE(std::string(c.what) + ", " + kind);
      std::string before, after;
      ASSERT_EQ(Check(Template() + "/people.dat", &before), "");
      const long writes = WritesOfCleanRun(c.setup, c.command, c.answer, after);
      ASSERT_GT(writes, 2);
      const auto same = [&c](const std::string& state) {
        return c.newIds ? WithoutIds(state) : state;
      };
      const long stride = all ? 1 : std::max<long>(1, writes / 8);
      int failures = 0;
      for (long k = 1; k <= writes; k += stride) {
        SCOPED_TRACE("the device fails from write " + std::to_string(k) + " of " +
                     std::to_string(writes));
        const std::string path = Fresh("device" + std::to_string(++run));
        bool closed = false;
        {
          CrashStation s(std::chrono::seconds(20));
          Prepare(s, path, c.setup);
          ASSERT_EQ(s.Ask("fail " + std::string(kind) + " " + std::to_string(k)), "ok");
          const std::string got = s.Ask(c.command);
          ASSERT_NE(got, "timeout") << "the call waits for ever";
          ASSERT_NE(got, "eof") << "the process ended";
          ASSERT_EQ(s.Ask("heal"), "ok");
          if (got == c.done) {
            closed = true;
            EXPECT_EQ(s.Ask("open " + path + " " + dir_.Path() + "/priv2 2"), "ok");
          } else if (got != c.answer) {
            ++failures;
            EXPECT_EQ(s.Ask("tablenums"), "ok " + oldNums) << "failed with " << got;
            const std::string retry = c.retry.empty() ? c.command : c.retry;
            std::string again;
            for (size_t from = 0; from < retry.size();) {
              const size_t to = std::min(retry.find(';', from), retry.size());
              again = s.Ask(retry.substr(from, to - from));
              from = to + 1;
            }
            ASSERT_EQ(again, c.answer) << "after a failure answered " << got;
          }
          const std::string mine = s.Ask("tablenums");
          EXPECT_EQ(mine.rfind("ok ", 0), 0u) << mine;
          CrashStation other(std::chrono::seconds(20));
          Start(other, path, 3);
          EXPECT_EQ(other.Ask("nums"), mine) << "another station waits or reads otherwise";
          EXPECT_EQ(other.Ask("exit"), "eof");
          EXPECT_EQ(s.Ask("exit"), "eof");
        }
        std::string now;
        EXPECT_EQ(Check(path, &now), "");
        EXPECT_TRUE(same(now) == same(after) || (closed && now == before))
            << "now:   " << Shown(now) << "\nafter: " << Shown(after);
        fs::remove_all(fs::path(path).parent_path());
      }
      std::printf("%s, %s: %ld writes, %d failures\n", c.what, kind, writes, failures);
    }
  }
}

// ---------------------------------------------------------------------------
// A full disk: every write from the k-th on fails, for each k in turn.

// Puts io on every file of table t (nullptr: takes it off).
void AttachAll(FNr t, test::FaultyFileIo& io, bool on) {
  TVdbRelation& rel = *DF[t];
  io.Attach(rel.DataFile, on);
  io.Attach(rel.MemoFile, on);
  io.Attach(&rel.Journal, on);
  io.Attach(rel.MoveLog, on);
  for (unsigned i = 0; i <= rel.LastIndex && i < kMaxIndexes; ++i)
    if (rel.Indexes[i] != nullptr && CheckIndexOpen(t, static_cast<uint8_t>(i), false) &&
        rel.Indexes[i]->Tree != nullptr)
      io.Attach(&rel.Indexes[i]->Tree->File, on);
}

// Writes text as the memo of the record being edited or appended.
void PutMemo(int8_t h, const std::string& text) {
  ASSERT_EQ(VdbTableInitPutMemo(h, "Notes"), 0);
  VdbTablePutMemoBlock(text.data(), static_cast<int16_t>(text.size()));
  ASSERT_EQ(VdbTableDonePutMemo(h, "Notes"), 0);
}

// Marks the records whose Num is below 6 and reads in marked order.
void MarkSmallNumbers(int8_t h) {
  ASSERT_EQ(VdbTableMark(h, "Num < 6", 1, nullptr), 11);
  ASSERT_EQ(VdbTableSetAccess(h, "Markierung", true), 0);
}

// Appends every record of the template's table (beside dir) to the table
// of cursor h, with its memos: the batch move's result.
int32_t MoveTemplateInto(int8_t h, const std::string& dir, bool useTransaction,
                         TVdbProgress progress = nullptr) {
  const std::string source = (fs::path(dir).parent_path() / "template" / "people.dat").string();
  const int16_t r = VdbRltnOpen(source.c_str(), "", 0, 0x0F);
  if (r <= 0) return -1000;
  const int8_t s = VdbTableCreate(static_cast<int8_t>(r));
  const int16_t map[] = {0, 2, 3, 4};
  const int32_t moved = VdbTableBatchMove(h, s, "", map, 1, useTransaction, progress);
  VdbTableDelete(s);
  VdbRltnClose(static_cast<int8_t>(r));
  return moved;
}

// Imports three lines of separated text (written into dir) into the table
// of cursor h: the import's result.
int32_t ImportText(int8_t h, const std::string& dir, bool useTransaction,
                   TVdbProgress progress = nullptr) {
  const std::string file = dir + "/rows.txt";
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) return -1000;
    std::fputs("\"i1\",7,\"first\"\r\n\"i2\",8,\"\"\r\n\"i3\",9,\"third\"\r\n", f);
    std::fclose(f);
  }
  const int16_t map[] = {0, 1, 2, 3};
  int32_t bad = 0;
  return VdbTableImportFromSdf(h, file.c_str(), 0, '"', ',', false, 0, map, "", useTransaction,
                               progress, bad);
}

// Each change of a table through a handle fails with the disk full from
// each of its writes in turn: the call reports a failure and the table,
// opened again, is as before the call (or the call succeeded, when only
// writes after its end failed, and the table is as after it); its indexes
// equal the records and its memo chains are sound. A movement-log entry
// that cannot be written fails the deletion.
TEST_P(ApiCrashSweepTest, EveryWriteFailingFromOnePointLeavesTheTableAsBeforeTheCall) {
  struct Case {
    const char* what;
    void (*prepare)(int8_t h);  // before the disk fills up
    int32_t (*change)(int8_t h, const std::string& dir);
    std::vector<int32_t> success;  // the results of a change made
  } cases[] = {
      {"append",
       [](int8_t h) {
         ASSERT_EQ(VdbTableAppend(h), 0);
         ASSERT_EQ(VdbTableSetStr(h, "Name", "added"), 0);
         ASSERT_EQ(VdbTableSetStr(h, "Num", "5"), 0);
         PutMemo(h, std::string(300, 'm'));
       },
       [](int8_t h, const std::string&) -> int32_t { return VdbTableAppendConfirm(h); },
       {0}},
      {"edit",
       [](int8_t h) {
         ASSERT_EQ(VdbTableSetRecNo(h, 4), 4);
         ASSERT_EQ(VdbTableEdit(h), 0);
         ASSERT_EQ(VdbTableSetStr(h, "Name", "renamed"), 0);
         ASSERT_EQ(VdbTableSetStr(h, "Num", "19"), 0);
         PutMemo(h, std::string(500, 'e'));
       },
       [](int8_t h, const std::string&) -> int32_t { return VdbTableEditConfirm(h); },
       {0}},
      {"delete", [](int8_t h) { ASSERT_EQ(VdbTableSetRecNo(h, 2), 2); },
       [](int8_t h, const std::string&) -> int32_t { return VdbTableDeleteRecord(h); },
       {0}},
      {"delete of the last record",
       [](int8_t h) { ASSERT_EQ(VdbTableSetRecNo(h, kRows), kRows); },
       [](int8_t h, const std::string&) -> int32_t { return VdbTableDeleteRecord(h); },
       {0, 1}},
      {"deleting the marked records in a transaction",
       MarkSmallNumbers,
       [](int8_t h, const std::string&) -> int32_t {
         return VdbTableDeleteMarkedRecs(h, nullptr, true);
       },
       {0}},
      {"deleting the marked records",
       MarkSmallNumbers,
       [](int8_t h, const std::string&) -> int32_t {
         return VdbTableDeleteMarkedRecs(h, nullptr, false);
       },
       {0}},
      {"replace over a condition", [](int8_t h) { ASSERT_EQ(VdbSetPrimaryTable(h), 0); },
       // The replacement reports how many records it changed: none after
       // a failure, which counts as the failure here.
       [](int8_t h, const std::string&) -> int32_t {
         const int32_t changed = VdbTableReplace(h, "Num < 6", "Num := Num + 50", nullptr, false);
         return changed == 0 ? -1 : changed;
       },
       {11}},
      {"SQL UPDATE", [](int8_t) {},
       [](int8_t, const std::string& dir) -> int32_t {
         return test::RunStatement(dir, "UPDATE people SET Num = Num + 1 WHERE Name < 'n2'");
       },
       {0}},
      // A transaction's commit writes what the run held back: a commit
      // that fails is the call's failure.
      {"replace in a transaction", [](int8_t h) { ASSERT_EQ(VdbSetPrimaryTable(h), 0); },
       [](int8_t h, const std::string&) -> int32_t {
         return VdbTableReplace(h, "Num < 6", "Num := Num + 50", nullptr, true);
       },
       {11}},
      {"batch move", [](int8_t) {},
       [](int8_t h, const std::string& dir) -> int32_t { return MoveTemplateInto(h, dir, false); },
       {kRows}},
      {"batch move in a transaction", [](int8_t) {},
       [](int8_t h, const std::string& dir) -> int32_t { return MoveTemplateInto(h, dir, true); },
       {kRows}},
      {"import of separated text", [](int8_t) {},
       [](int8_t h, const std::string& dir) -> int32_t { return ImportText(h, dir, false); },
       {3}},
      {"import of separated text in a transaction", [](int8_t) {},
       [](int8_t h, const std::string& dir) -> int32_t { return ImportText(h, dir, true); },
       {3}},
      {"SQL INSERT ... SELECT", [](int8_t) {},
       [](int8_t, const std::string& dir) -> int32_t {
         return test::RunStatement(
             dir, "INSERT INTO people (Name, Num) SELECT Name, Num FROM people WHERE Num < 6");
       },
       {0}},
  };
  int run = 0;
  long item = 0;
  for (const Case& c : cases) {
    if (!Mine(item++)) continue;
    SCOPED_TRACE(c.what);
    // Runs the change on a fresh table with io on its files: the change's
    // result; the table's state and soundness, opened again, in state and
    // problem.
    auto attempt = [&](test::FaultyFileIo& io, std::string& state, std::string& problem) {
      const std::string path = Fresh("full" + std::to_string(++run));
      const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
      EXPECT_GT(r, 0);
      const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
      c.prepare(h);
      AttachAll(static_cast<FNr>(r), io, true);
      const int32_t result = c.change(h, fs::path(path).parent_path().string());
      AttachAll(static_cast<FNr>(r), io, false);
      VdbRltnCloseAll();
      problem = Check(path, &state);
      fs::remove_all(fs::path(path).parent_path());
      return result;
    };
    std::string before, after, problem;
    ASSERT_EQ(Check(Template() + "/people.dat", &before), "");
    test::FaultyFileIo clean;
    const int32_t made = attempt(clean, after, problem);
    ASSERT_EQ(problem, "");
    ASSERT_NE(std::find(c.success.begin(), c.success.end(), made), c.success.end()) << made;
    ASSERT_NE(after, before);
    const int writes = static_cast<int>(clean.Written().size());
    int failedCalls = 0;
    for (int k = 1; k <= 2 * writes; ++k) {
      // A full disk, then a failing device (its reads failing too).
      const bool device = k > writes;
      const int from = device ? k - writes : k;
      const std::string& file = clean.Written()[from - 1];
      SCOPED_TRACE(std::string(device ? "the device fails (EIO)" : "the disk is full") +
                   " from write " + std::to_string(from) + " of " + std::to_string(writes) +
                   ": " + file);
      test::FaultyFileIo io;
      io.FailWritesFrom(from, device ? EIO : ENOSPC);
      std::string now;
      const int32_t result = attempt(io, now, problem);
      EXPECT_EQ(problem, "");
      const bool succeeded =
          std::find(c.success.begin(), c.success.end(), result) != c.success.end();
      if (succeeded) {
        EXPECT_EQ(now, after) << "reported done, but not done";
        EXPECT_FALSE(TestExt(file, MovExt)) << "a lost movement-log entry went unreported";
      } else {
        EXPECT_LT(result, 0);
        EXPECT_EQ(now, before) << "failed with " << result << ", but the table changed";
        ++failedCalls;
      }
    }
    std::printf("%s: %d writes, %d failures reported\n", c.what, writes, failedCalls);
  }
}

// A deletion of the marked records whose end cannot write what it held back
// (the record count, then the unit's commit: the disk full from one of those
// writes on) is rolled back and answers -2 with the write error, engine
// error 3 ("Error while writing to file"), as the other bulk calls give it.
TEST_F(ApiCrashTest, ADeletionOfTheMarkedRecordsThatCannotEndTellsTheWriteError) {
  for (const bool useTransaction : {false, true}) {
    SCOPED_TRACE(useTransaction ? "in a transaction" : "without a transaction");
    // Runs the deletion on a fresh table with io on its files: its result
    // and the last error (code and text).
    int run = 0;
    auto attempt = [&](test::FaultyFileIo& io, std::string& message) {
      const std::string path = Fresh("ending" + std::to_string(++run));
      const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
      EXPECT_GT(r, 0);
      const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
      MarkSmallNumbers(h);
      char cleared[256] = "";
      VdbGetLastError(cleared, sizeof cleared - 1);
      AttachAll(static_cast<FNr>(r), io, true);
      const int16_t result = VdbTableDeleteMarkedRecs(h, nullptr, useTransaction);
      AttachAll(static_cast<FNr>(r), io, false);
      char text[256] = "";
      const int16_t code = VdbGetLastError(text, sizeof text - 1);
      message = std::to_string(code) + " " + text;
      VdbRltnCloseAll();
      fs::remove_all(fs::path(path).parent_path());
      return result;
    };
    test::FaultyFileIo clean;
    std::string message;
    ASSERT_EQ(attempt(clean, message), 0);
    const int writes = static_cast<int>(clean.Written().size());
    int ending = 0;
    for (int k = 1; k <= writes; ++k) {
      SCOPED_TRACE("writes from " + std::to_string(k) + " fail: " + clean.Written()[k - 1]);
      test::FaultyFileIo io;
      io.FailWritesFrom(k);
      if (attempt(io, message) != -2) continue;
      ++ending;
      EXPECT_EQ(message, "-3 Error while writing to file");
    }
    EXPECT_GT(ending, 0) << "no failure met the deletion's end";
  }
}

// ---------------------------------------------------------------------------
// A progress routine that throws: at each of its calls in turn.

// What the throwing progress routine raises (a standard exception, as the
// engine's own failures are, so that the engine must not take it for one).
class ProgressThrown : public std::runtime_error {
 public:
  ProgressThrown() : std::runtime_error("thrown by the progress routine") {}
};

// The progress routine's calls so far, and the call that throws (0: none).
int progressCalls = 0;
int throwAtCall = 0;
int16_t ThrowingProgress(int32_t, int32_t) {
  if (++progressCalls == throwAtCall) throw ProgressThrown();
  return 0;
}

// The changes another cursor makes after the bulk call: an edit of record
// 15 with a memo, then the deletion of record 7.
void ChangesAfterTheCall(int8_t other) {
  ASSERT_EQ(VdbTableSetRecNo(other, 15), 15);
  ASSERT_EQ(VdbTableEdit(other), 0);
  ASSERT_EQ(VdbTableSetStr(other, "Name", "kept"), 0);
  PutMemo(other, std::string(200, 'k'));
  EXPECT_EQ(VdbTableEditConfirm(other), 0);
  EXPECT_EQ(VdbTableSetRecNo(other, 7), 7);
  EXPECT_EQ(VdbTableDeleteRecord(other), 0);
}

// Each bulk call with a progress routine that throws at its first call,
// its second, ..., its last: the exception passes out of the call unchanged
// and the table is as before the call (records, count, indexes, memo
// chains: a roll-back, as after a failed write). The other cursors work
// afterwards and what they change stays (no unit or transaction is left
// open to take it along), and the same call then runs to its end.
TEST_P(ThrowingCallbackTest, AProgressRoutineThrowingAtEveryCallLeavesTheTableAsBeforeTheCall) {
  struct Case {
    const char* what;
    void (*prepare)(int8_t h);
    int32_t (*call)(int8_t h, const std::string& dir, TVdbProgress progress);
    int32_t success;
  } cases[] = {
      {"deleting the marked records", MarkSmallNumbers,
       [](int8_t h, const std::string&, TVdbProgress p) -> int32_t {
         return VdbTableDeleteMarkedRecs(h, p, false);
       },
       0},
      {"deleting the marked records in a transaction", MarkSmallNumbers,
       [](int8_t h, const std::string&, TVdbProgress p) -> int32_t {
         return VdbTableDeleteMarkedRecs(h, p, true);
       },
       0},
      {"replace over a condition", [](int8_t h) { ASSERT_EQ(VdbSetPrimaryTable(h), 0); },
       [](int8_t h, const std::string&, TVdbProgress p) -> int32_t {
         return VdbTableReplace(h, "Num < 6", "Num := Num + 50", p, false);
       },
       11},
      {"replace in a transaction", [](int8_t h) { ASSERT_EQ(VdbSetPrimaryTable(h), 0); },
       [](int8_t h, const std::string&, TVdbProgress p) -> int32_t {
         return VdbTableReplace(h, "Num < 6", "Num := Num + 50", p, true);
       },
       11},
      {"batch move", [](int8_t) {},
       [](int8_t h, const std::string& dir, TVdbProgress p) -> int32_t {
         return MoveTemplateInto(h, dir, false, p);
       },
       kRows},
      {"batch move in a transaction", [](int8_t) {},
       [](int8_t h, const std::string& dir, TVdbProgress p) -> int32_t {
         return MoveTemplateInto(h, dir, true, p);
       },
       kRows},
      {"import of separated text", [](int8_t) {},
       [](int8_t h, const std::string& dir, TVdbProgress p) -> int32_t {
         return ImportText(h, dir, false, p);
       },
       3},
      {"import of separated text in a transaction", [](int8_t) {},
       [](int8_t h, const std::string& dir, TVdbProgress p) -> int32_t {
         return ImportText(h, dir, true, p);
       },
       3},
      {"import from a table", [](int8_t) {},
       [](int8_t h, const std::string& dir, TVdbProgress p) -> int32_t {
         const std::string source =
             (fs::path(dir).parent_path() / "template" / "people.dat").string();
         const int16_t map[] = {0, 2, 3, 4};
         int32_t bad = 0;
         return VdbTableImportFromVdb(h, source.c_str(), "", 0, 0, map, "", false, p, bad);
       },
       kRows},
      {"restructuring", [](int8_t) {},
       [](int8_t h, const std::string&, TVdbProgress p) -> int32_t {
         std::vector<TFieldSpec> specs = {
             test::Spec("Id", kColAutoInc, 1, 1, "Name"), test::Spec("Name", kColString, 20, 2),
             test::Spec("Num", kColSmallInt, 0, 3), test::Spec("Notes", kColMemo, 0, 4),
             test::Spec("Extra", kColLongInt, 0)};
         return VdbRltnRestructure(static_cast<int8_t>(VdbTableGetRltnHdl(h)), "", "", 0, 3,
                                   static_cast<uint16_t>(specs.size()), test::FromSpecs, &specs,
                                   p);
       },
       0},
      {"building an index", [](int8_t) {},
       [](int8_t h, const std::string&, TVdbProgress p) -> int32_t {
         return VdbRltnCreateIndex(static_cast<int8_t>(VdbTableGetRltnHdl(h)), "BYBOTH",
                                   "Num, Name", false, p);
       },
       0},
      {"rebuilding every index", [](int8_t) {},
       [](int8_t h, const std::string&, TVdbProgress p) -> int32_t {
         return VdbRltnRefreshIndex(static_cast<int8_t>(VdbTableGetRltnHdl(h)), nullptr, p);
       },
       0},
  };
  // The other cursor's changes alone: what every run below must leave.
  std::string expected;
  {
    const std::string path = Fresh("others");
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0);
    ChangesAfterTheCall(VdbTableCreate(static_cast<int8_t>(r)));
    VdbRltnCloseAll();
    ASSERT_EQ(Check(path, &expected), "");
  }
  int run = 0;
  long item = 0;
  for (const Case& c : cases) {
    if (!Mine(item++)) continue;
    SCOPED_TRACE(c.what);
    // The clean run counts the progress routine's calls.
    int calls = 0;
    {
      const std::string path = Fresh("count" + std::to_string(++run));
      const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
      ASSERT_GT(r, 0);
      const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
      c.prepare(h);
      progressCalls = 0;
      throwAtCall = 0;
      ASSERT_EQ(c.call(h, fs::path(path).parent_path().string(), ThrowingProgress), c.success);
      calls = progressCalls;
      VdbRltnCloseAll();
    }
    ASSERT_GE(calls, 2);
    std::printf("%s: %d progress calls, thrown at each\n", c.what, calls);
    for (int k = 1; k <= calls; ++k) {
      SCOPED_TRACE("thrown at progress call " + std::to_string(k) + " of " +
                   std::to_string(calls));
      const std::string path = Fresh("thrown" + std::to_string(++run));
      const std::string dir = fs::path(path).parent_path().string();
      const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
      ASSERT_GT(r, 0);
      const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
      const int8_t other = VdbTableCreate(static_cast<int8_t>(r));
      c.prepare(h);
      progressCalls = 0;
      throwAtCall = k;
      bool thrown = false;
      try {
        c.call(h, dir, ThrowingProgress);
      } catch (const ProgressThrown&) {
        thrown = true;
      }
      throwAtCall = 0;
      EXPECT_TRUE(thrown) << "the exception did not pass out of the call";
      {
        // Sound in this process too: every index equal to the records.
        ScopedReadLock read(static_cast<FNr>(r));
        EXPECT_EQ(test::VerifyTable(static_cast<FNr>(r)), "");
      }
      ChangesAfterTheCall(other);
      VdbRltnCloseAll();
      std::string now;
      EXPECT_EQ(Check(path, &now), "");
      EXPECT_EQ(now, expected) << "not as before the call with the other cursor's changes";
      // The same call runs to its end afterwards.
      const int16_t again = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
      ASSERT_GT(again, 0);
      const int8_t h2 = VdbTableCreate(static_cast<int8_t>(again));
      c.prepare(h2);
      EXPECT_EQ(c.call(h2, dir, nullptr), c.success);
      VdbRltnCloseAll();
      EXPECT_EQ(Check(path), "");
      fs::remove_all(dir);
    }
  }
}

}  // namespace
}  // namespace vdb
