// Every public call that reads or writes a table (FailedCallCases.h), made
// with one of its file operations failing: one read (EIO), one open of an
// existing file (EIO, or EACCES: a permission taken away for a moment) or
// one write (EIO), at points spread over those the call makes (every one
// with VDB_CRASH_ALL_CUTS=1). The call answers an error or exactly what it
// answers without the fault; its table is as before the call or as the
// call completed, every other table as it was; and once the device works,
// the same call through the same handles answers what it answers without
// the fault, and so does it in a new process. A failed call leaves no
// trace in its process either: its cursors keep the marks they had, it
// drew no record id that stays drawn (the tables hold the ids of the run
// without the fault), a read-only opening afterwards changes no byte of
// any file and no name in the directory, and the next INSERT, append and
// mark, in the same process and in a new one, meet the table as after the
// run without the fault (ProbePeople: the ids after the last, in the order
// of the id index).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/LowFiles.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/common/Stations.h"
#include "tests/engine/api/CallTablesFixture.h"
#include "tests/engine/api/FailedCallCases.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

namespace fs = std::filesystem;

using test::FailedCall;

enum class Fault { kRead, kOpen, kOpenDenied, kWrite };

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kRead: return "read";
    case Fault::kOpen: return "open (EIO)";
    case Fault::kOpenDenied: return "open (EACCES)";
    case Fault::kWrite: return "write";
  }
  return "";
}

const std::vector<std::string>& PointsOf(const test::FaultyFileIo& io, Fault f) {
  switch (f) {
    case Fault::kRead: return io.ReadNames();
    case Fault::kOpen:
    case Fault::kOpenDenied: return io.Opened();
    case Fault::kWrite: return io.Written();
  }
  return io.Written();
}

void Arm(test::FaultyFileIo& io, Fault f, int k) {
  switch (f) {
    case Fault::kRead: io.FailRead(k); break;
    case Fault::kOpen: io.FailOpens(k); break;
    case Fault::kOpenDenied: io.FailOpens(k, 1, EACCES); break;
    case Fault::kWrite: io.FailWrite(k); break;
  }
}

// The points 1..n of a sweep: every one with VDB_CRASH_ALL_CUTS set, else
// about sample of them spread over the range, the first and the last
// among them.
std::vector<int> SweepPoints(int n, int sample) {
  std::vector<int> points;
  if (n <= 0) return points;
  const bool all = std::getenv("VDB_CRASH_ALL_CUTS") != nullptr;
  const int stride = all ? 1 : std::max(1, n / sample);
  for (int k = 1; k <= n; k += stride) points.push_back(k);
  if (points.back() != n) points.push_back(n);
  return points;
}

// a and b the same, else where they part.
testing::AssertionResult Same(const std::string& a, const std::string& b) {
  if (a == b) return testing::AssertionSuccess();
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const size_t from = at > 40 ? at - 40 : 0;
  return testing::AssertionFailure()
         << "they part at byte " << at << " of " << a.size() << " and " << b.size() << ": \""
         << a.substr(from, 120) << "\" against \"" << b.substr(from, 120) << "\"";
}

// A table's state without its record ids (a run that kept some rows
// draws them as a clean run does, but further on).
std::string WithoutIds(const std::string& state) {
  static const std::regex id("(^|[|;])[0-9]+,");
  const size_t bar = state.find('|');
  return bar == std::string::npos ? state : std::regex_replace(state.substr(bar), id, "$1#,");
}

// A table's state as its record count and its items (the rows first),
// without record ids.
struct Shape {
  int count = -1;
  std::vector<std::string> items;
};
Shape ShapeOf(const std::string& state) {
  Shape shape;
  const size_t bar = state.find('|');
  if (bar == std::string::npos) return shape;
  shape.count = std::atoi(state.substr(0, bar).c_str());
  const std::string rows = WithoutIds(state).substr(1);
  for (size_t at = 0; at < rows.size();) {
    const size_t end = std::min(rows.find(';', at), rows.size());
    shape.items.push_back(rows.substr(at, end - at));
    at = end + 1;
  }
  return shape;
}

// A run that stopped part way and kept the first k rows of the clean run
// (once), then was made again whole: before's rows, k rows of the clean
// run's and all of them; k.
testing::AssertionResult KeptThenWhole(const std::string& before, const std::string& once,
                                       const std::string& now, int& k) {
  const Shape b = ShapeOf(before), o = ShapeOf(once), n = ShapeOf(now);
  const int added = o.count - b.count;
  k = n.count - b.count - added;
  if (b.count < 0 || k < 0 || k > added || static_cast<int>(n.items.size()) < n.count ||
      static_cast<int>(o.items.size()) < o.count)
    return testing::AssertionFailure() << "counts " << b.count << ", " << o.count << ", "
                                       << n.count;
  for (int r = 0; r < b.count + k; ++r)
    if (n.items[r] != o.items[r])
      return testing::AssertionFailure() << "row " << r << ": " << n.items[r] << " against "
                                         << o.items[r];
  for (int r = 0; r < added; ++r)
    if (n.items[b.count + k + r] != o.items[b.count + r])
      return testing::AssertionFailure() << "row " << b.count + k + r << ": "
                                         << n.items[b.count + k + r] << " against "
                                         << o.items[b.count + r];
  return testing::AssertionSuccess();
}

// The record ids of a table's state are 1, 2, ... in record-number order
// (every id drawn by a kept row, none by a failed one).
testing::AssertionResult IdsInSequence(const std::string& state) {
  static const std::regex id("(^|[|;])([0-9]+),");
  const size_t bar = state.find('|');
  if (bar == std::string::npos) return testing::AssertionFailure() << state.substr(0, 80);
  const std::string rows = state.substr(bar, state.find('#') - bar);
  int expected = 1;
  for (auto it = std::sregex_iterator(rows.begin(), rows.end(), id); it != std::sregex_iterator();
       ++it, ++expected)
    if (std::stoi((*it)[2]) != expected)
      return testing::AssertionFailure() << "record " << expected << " has id " << (*it)[2];
  return testing::AssertionSuccess();
}

// Every file of dir (not below it): "name=bytes" each, in name order.
std::vector<std::string> FilesAndBytes(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    files.push_back(e.path().filename().string() + "=" +
                    (e.is_regular_file() ? test::FileBytes(e.path().string()) : "<dir>"));
  std::sort(files.begin(), files.end());
  return files;
}

// The marks of the cursors a case opened.
std::string MarksOf(const test::CallContext& c) {
  return (c.h > 0 ? test::MarkedOf(c.h) : "") + "/" + (c.h2 > 0 ? test::MarkedOf(c.h2) : "");
}

// A cursor of the case's first table that the case does not use: its
// filter (Num > 1, where the table has Num) active, records 2 and 5 marked
// (ToggleMark) and on record 3. A failed call leaves it where it stood,
// with its filter, access path and marks (State).
struct Onlooker {
  explicit Onlooker(int8_t r) : h(r > 0 ? VdbTableCreate(r) : 0) {
    if (h <= 0) return;
    if (VdbTableSetFilter(h, "Num > 1", 1) > 0) (void)VdbTableActivateFilter(h, true);
    for (const int32_t n : {2, 5})
      if (VdbTableSetRecNo(h, n) >= 0) (void)VdbTableToggleMark(h);
    (void)VdbTableSetRecNo(h, 3);
  }
  std::string State() const {
    if (h <= 0) return "";
    char access[16] = "";
    (void)VdbTableGetAccess(h, access, 15);
    return std::to_string(VdbTableGetRecNo(h)) + " by " + access + " marks " +
           test::MarkedOf(h) + " record " + test::Printable(RecordBytes());
  }
  std::string RecordBytes() const {
    std::string rec(static_cast<size_t>(std::max<int32_t>(0, VdbTableGetRecordSize(h))), '\0');
    (void)VdbTableGetRecord(h, reinterpret_cast<uint8_t*>(rec.data()), static_cast<int32_t>(rec.size()));
    return rec;
  }
  int8_t h;
};

// What a case opened, freed on every way out.
struct Opened {
  Opened(const FailedCall& c, const std::string& dir) {
    ctx.dir = dir;
    c.prepare(ctx);
  }
  ~Opened() { test::FinishCall(ctx); }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  test::CallContext ctx;
};

class FailedCallTest : public test::CallTablesTest {
 protected:
  void SetUp() override {
    CallTablesTest::SetUp();
    if (HasFatalFailure()) return;
    before_ = States(Template());
  }

  // The tables a call may change, as a further station finds them.
  struct Tables {
    std::string people, target;
  };
  static Tables States(const std::string& dir) {
    return {test::TableShape(dir, "people"), test::TableShape(dir, "target")};
  }
  static const std::string& StateOf(const Tables& t, const std::string& name) {
    return name == "target" ? t.target : t.people;
  }

  // What case number `number` answers in a new process on the tables of
  // dir.
  std::string InNewProcess(size_t number, const std::string& dir) {
    return Helper("run " + std::to_string(number) + " " + dir);
  }
  // The answer of a new process to command.
  std::string Helper(const std::string& command) {
    if (helper_ == nullptr) {
      helper_ = std::make_unique<test::ChildProcess>(
          std::string(VDB_TEST_HELPER_DIR) + "/vdb_call_helper", std::vector<std::string>{},
          std::chrono::seconds(60), test::ChildProcess::OnClose::KillIfStuck);
      EXPECT_EQ(helper_->Ask("station " + dir_.Path() + "/priv2 2"), "ok");
    }
    return helper_->Ask(command);
  }

  // What the tables of dir show after a case, every table closed: a
  // read-only opening of each changes no file and no name of dir, and the
  // next changes of people meet, in this process and in a new one, what
  // they meet after the run without the fault (probe).
  // goingOn: what this process's next changes may meet instead (a case
  // that counts on, FailedCall::countsOn); "" none.
  void CheckAfter(const std::string& dir, const std::string& probe,
                  const std::string& goingOn = "") {
    const std::vector<std::string> files = FilesAndBytes(dir);
    for (const char* name : {"people", "target"}) {
      const int16_t r = VdbRltnOpen(test::CallTable(dir, name).c_str(), "", 0, 0);
      EXPECT_GT(r, 0) << "read-only opening of " << name << ": " << test::LastCallError();
      VdbRltnCloseAll();
      EXPECT_EQ(FilesAndBytes(dir), files) << "after a read-only opening of " << name;
    }
    // An index the call left out of step counts as absent for a read-only
    // opening: its walks answer what a read-write opening's do.
    const std::string readOnly = ByIndexes(dir, 0);
    EXPECT_EQ(FilesAndBytes(dir), files) << "after a read-only opening's walks";
    EXPECT_EQ(readOnly, ByIndexes(dir, 0x0F)) << "a read-only opening against a read-write one";
    const size_t split = probe.find('\n');
    const std::string here = test::ProbePeople(dir);
    if (goingOn.empty() || here != goingOn) {
      EXPECT_EQ(here, probe.substr(0, split)) << "in the same process";
    }
    EXPECT_EQ(Helper("probe " + dir), "ok " + probe.substr(split + 1)) << "in a new process";
  }

  // After a call answered as failed (why): nothing is held in this process
  // (a new cursor of each table the case opened edits every record) nor
  // for another one, and no file the call made is left in dir (names:
  // before the call).
  void CheckNothingKept(const FailedCall& c, test::CallContext& ctx,
                        const std::set<std::string>& names, const std::string& why) {
    if (c.keepsEdit) (void)VdbTableEditCancel(ctx.h);
    for (const int8_t r : {ctx.r, ctx.r2}) {
      if (r > 0) {
        EXPECT_EQ(test::HeldIn(r), "") << why << ": in this process";
      }
    }
    EXPECT_EQ(Helper("held " + ctx.dir), "ok ") << why << ": for another process";
    EXPECT_EQ(Names(ctx.dir), names) << why << ": the files of the directory";
  }
  // The names in dir, but the journals (a table's journal stays beside it
  // while the table is open, a call that answered as failed or not).
  static std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() != ".tra") names.insert(e.path().filename().string());
    return names;
  }

  // people of dir walked through each index by an opening with mode.
  static std::string ByIndexes(const std::string& dir, int16_t mode) {
    test::CallContext ctx;
    ctx.dir = dir;
    ctx.r = static_cast<int8_t>(VdbRltnOpen(test::CallTable(dir, "people").c_str(), "", 0, mode));
    ctx.h = ctx.r > 0 ? VdbTableCreate(ctx.r) : 0;
    if (ctx.h <= 0) return "no cursor: " + test::LastCallError();
    std::string walks;
    for (const char* index : {"BYNAME.ind", "BYNUM.ind"}) walks += test::ByIndex(ctx, index) + "\n";
    test::FinishCall(ctx);
    return walks;
  }

  // Sweeps case number `number` over the faults.
  void Sweep(size_t number, std::initializer_list<Fault> faults, int sample);

 public:
  // Sweeps case number `number` over every fault.
  void SweepAll(size_t number) {
    Sweep(number, {Fault::kRead, Fault::kOpen, Fault::kOpenDenied, Fault::kWrite}, 6);
  }

 protected:

  Tables before_;
};

void FailedCallTest::Sweep(size_t number, std::initializer_list<Fault> faults, int sample) {
  const FailedCall& c = test::FailedCalls()[number];
  SCOPED_TRACE(c.what);
  const std::string changes = c.changes;
  // Without a fault: once (the points, the answer, the tables after it)
  // and, for a change, twice on another copy (what the same call answers
  // and leaves after one call).
  test::FaultyFileIo counted;
  std::string cleanCall, clean, second, probe;
  Tables once, twice;
  {
    const std::string dir = Fresh();
    Opened opened(c, dir);
    {
      test::ScopedDefaultIo device(&counted);
      cleanCall = c.call(opened.ctx);
    }
    ASSERT_GE(test::AnswerCode(cleanCall), 0) << cleanCall << " " << test::LastCallError();
    clean = c.after != nullptr ? c.after(opened.ctx, cleanCall) : cleanCall;
    test::FinishCall(opened.ctx);
    once = States(dir);
    if (changes.empty()) {
      ASSERT_TRUE(Same(once.people, before_.people));
      ASSERT_TRUE(Same(once.target, before_.target));
    }
    probe = test::ProbePeople(dir);
    probe += "\n" + Helper("probe " + dir).substr(3);
  }
  // A counter left where it was: the ids go on after the largest before.
  std::string goingOn;
  if (c.countsOn) {
    const std::string dir = Fresh();
    const int8_t h = test::CallCursor(dir, "people");
    const int32_t largest = test::LargestId(h);
    VdbRltnCloseAll();
    goingOn = std::regex_replace(probe.substr(0, probe.find('\n')), std::regex(" ids \\+1 \\+2;"),
                                 " ids +" + std::to_string(largest + 1) + " +" +
                                     std::to_string(largest + 2) + ";");
    fs::remove_all(dir);
  }
  if (!changes.empty()) {
    const std::string dir = Fresh();
    Opened opened(c, dir);
    ASSERT_TRUE(Same(c.call(opened.ctx), cleanCall));
    second = c.call(opened.ctx);
    if (c.after != nullptr && test::AnswerCode(second) >= 0) second = c.after(opened.ctx, second);
    test::FinishCall(opened.ctx);
    twice = States(dir);
  }
  int failed = 0, completed = 0;
  for (const Fault f : faults) {
    const int points = static_cast<int>(PointsOf(counted, f).size());
    for (const int k : SweepPoints(points, sample)) {
      SCOPED_TRACE(std::string(FaultName(f)) + " " + std::to_string(k) + " of " +
                   std::to_string(points) + " (" + PointsOf(counted, f)[k - 1] + ") fails");
      test::FaultyFileIo io;
      Arm(io, f, k);
      const std::string dir = Fresh();
      Opened opened(c, dir);
      const std::string marks = MarksOf(opened.ctx);
      const Onlooker onlooker(opened.ctx.r);
      const std::string looking = onlooker.State();
      const std::set<std::string> names = Names(dir);
      std::string answer;
      {
        test::ScopedDefaultIo device(&io);
        answer = c.call(opened.ctx);
      }
      if (c.keepsRows && answer != cleanCall) {
        // Stopped part way, the rows before the failure kept: an import
        // answers their count (a batch move the failure), the last error
        // tells the failure; the call made again once the device works
        // moves all the rows.
        ++failed;
        const std::string error = test::LastCallError();
        EXPECT_NE(error.substr(0, 2), "0 ") << "answered " << answer << " with no reason";
        CheckNothingKept(c, opened.ctx, names, "answered " + answer);
        std::string retried = c.call(opened.ctx);
        EXPECT_TRUE(Same(retried, cleanCall)) << "answered " << answer << " (" << error
                                              << "), then once the device works";
        test::FinishCall(opened.ctx);
        const Tables now = States(dir);
        int kept = 0;
        EXPECT_TRUE(KeptThenWhole(StateOf(before_, changes), StateOf(once, changes),
                                  StateOf(now, changes), kept))
            << "answered " << answer << " (" << error << ")";
        if (test::AnswerCode(answer) >= 0) {
          EXPECT_EQ(kept, test::AnswerCode(answer));
        }
        EXPECT_TRUE(Same(changes == "people" ? now.target : now.people,
                         changes == "people" ? before_.target : before_.people));
        EXPECT_TRUE(IdsInSequence(StateOf(now, changes)));
        CheckAfter(dir, probe);
        fs::remove_all(dir);
        continue;
      }
      if (test::AnswerCode(answer) >= 0) {
        // Answered as done: exactly as without the fault.
        if (c.after != nullptr) answer = c.after(opened.ctx, answer);
        EXPECT_TRUE(Same(answer, clean)) << "answered as done";
        test::FinishCall(opened.ctx);
        const Tables now = States(dir);
        EXPECT_TRUE(Same(now.people, changes == "people" ? once.people : before_.people));
        EXPECT_TRUE(Same(now.target, changes == "target" ? once.target : before_.target));
        CheckAfter(dir, probe, goingOn);
        fs::remove_all(dir);
        continue;
      }
      ++failed;
      const std::string error = test::LastCallError();
      if (!c.failsInValue) {
        EXPECT_NE(error.substr(0, 2), "0 ") << "answered " << answer << " with no reason";
      }
      EXPECT_EQ(MarksOf(opened.ctx), marks) << "answered " << answer << ": the marks";
      EXPECT_EQ(onlooker.State(), looking) << "answered " << answer << ": another cursor";
      CheckNothingKept(c, opened.ctx, names, "answered " + answer);
      // The device works again: the same call through the same handles
      // answers as without the fault, or, where the failed call had
      // completed the change, as the same call made a second time.
      std::string retried = c.call(opened.ctx);
      if (c.after != nullptr && test::AnswerCode(retried) >= 0)
        retried = c.after(opened.ctx, retried);
      test::FinishCall(opened.ctx);
      const Tables now = States(dir);
      const std::string why = "answered " + answer + " (" + error + "), then once the device works";
      if (changes.empty()) {
        EXPECT_TRUE(Same(retried, clean)) << why;
        EXPECT_TRUE(Same(now.people, before_.people));
        EXPECT_TRUE(Same(now.target, before_.target));
        if (c.undo != nullptr) c.undo(opened.ctx);
        EXPECT_TRUE(Same(InNewProcess(number, dir), "ok " + test::Printable(clean)))
            << "in a new process";
      } else {
        // The failed call left the table as before it, and the retry made
        // the change; or the failed call had completed the change (a
        // transfer after its commit failed), and the retry is the change
        // made a second time.
        const std::string& state = StateOf(now, changes);
        const bool asOnce = retried == clean && state == StateOf(once, changes);
        const bool done = retried == second && state == StateOf(twice, changes);
        if (done && !asOnce) ++completed;
        EXPECT_TRUE(asOnce || done) << why << ": answered " << retried << "; "
                                    << Same(state, StateOf(once, changes)).message();
        EXPECT_TRUE(Same(changes == "people" ? now.target : now.people,
                         changes == "people" ? before_.target : before_.people));
        if (asOnce) {
          EXPECT_TRUE(Same(InNewProcess(number, dir), "ok " + test::Printable(second)))
              << "in a new process";
        }
      }
      CheckAfter(dir, probe);
      fs::remove_all(dir);
    }
    std::printf("%s, %s: %d points\n", c.what, FaultName(f), points);
  }
  std::printf("%s: %d answered a failure, %d of them after the change was made\n", c.what,
              failed, completed);
}

// The cases by kind, one suite each (so that each runs well inside its
// time); CASES=",n,m," sweeps only the cases of those numbers.
void SweepNamed(FailedCallTest& test, const char* what) {
  const size_t number = test::CallNumber(what);
  ASSERT_LT(number, test::FailedCalls().size()) << what;
  if (const char* only = std::getenv("CASES");
      only != nullptr && std::string(only).find("," + std::to_string(number) + ",") == std::string::npos)
    GTEST_SKIP();
  test.SweepAll(number);
}

class FailedLookupTest : public FailedCallTest {};
class FailedWalkTest : public FailedCallTest {};
class FailedSelectTest : public FailedCallTest {};
class FailedSqlChangeTest : public FailedCallTest {};
class FailedRecordChangeTest : public FailedCallTest {};
class FailedExportTest : public FailedCallTest {};
class FailedImportTest : public FailedCallTest {};
class FailedMoveTest : public FailedCallTest {};

TEST_F(FailedLookupTest, FindByKey) { SweepNamed(*this, "find by key"); }
TEST_F(FailedLookupTest, FindByARecordsKey) { SweepNamed(*this, "find by a record's key"); }
TEST_F(FailedLookupTest, ContinueAKeySearch) { SweepNamed(*this, "continue a key search"); }
TEST_F(FailedLookupTest, SearchACondition) { SweepNamed(*this, "search a condition"); }
TEST_F(FailedLookupTest, Mark) { SweepNamed(*this, "mark"); }
TEST_F(FailedLookupTest, MarkTheDoubles) { SweepNamed(*this, "mark the doubles"); }
TEST_F(FailedLookupTest, SortTheMarkedRecords) { SweepNamed(*this, "sort the marked records"); }
TEST_F(FailedLookupTest, FullTextSearch) { SweepNamed(*this, "full-text search"); }
TEST_F(FailedWalkTest, Index) { SweepNamed(*this, "walk an index"); }
TEST_F(FailedWalkTest, IndexBackwards) { SweepNamed(*this, "walk an index backwards"); }
TEST_F(FailedWalkTest, Records) { SweepNamed(*this, "walk the records"); }
TEST_F(FailedWalkTest, MemoThroughACursor) { SweepNamed(*this, "memo through a cursor"); }
TEST_F(FailedWalkTest, BlobThroughACursor) { SweepNamed(*this, "blob through a cursor"); }
TEST_F(FailedSelectTest, OrderedByAnIndex) { SweepNamed(*this, "SELECT ordered by an index"); }
TEST_F(FailedSelectTest, KeyRangeLive) { SweepNamed(*this, "SELECT over a key range, live"); }
TEST_F(FailedSelectTest, Sorted) { SweepNamed(*this, "SELECT sorted"); }
TEST_F(FailedSelectTest, Grouped) { SweepNamed(*this, "SELECT grouped"); }
TEST_F(FailedSelectTest, MemosIntoAResultSet) {
  SweepNamed(*this, "SELECT of memos into a result set");
}
TEST_F(FailedSqlChangeTest, Update) { SweepNamed(*this, "UPDATE"); }
TEST_F(FailedSqlChangeTest, Delete) { SweepNamed(*this, "DELETE"); }
TEST_F(FailedSqlChangeTest, Insert) { SweepNamed(*this, "INSERT"); }
TEST_F(FailedSqlChangeTest, InsertSelect) { SweepNamed(*this, "INSERT ... SELECT"); }
TEST_F(FailedRecordChangeTest, Replace) { SweepNamed(*this, "replace"); }
TEST_F(FailedRecordChangeTest, ReplaceInATransaction) {
  SweepNamed(*this, "replace in a transaction");
}
TEST_F(FailedRecordChangeTest, EditWithAMemo) { SweepNamed(*this, "edit with a memo"); }
TEST_F(FailedRecordChangeTest, EditWithABlob) { SweepNamed(*this, "edit with a blob"); }
TEST_F(FailedRecordChangeTest, Append) { SweepNamed(*this, "append"); }
TEST_F(FailedRecordChangeTest, DeleteARecord) { SweepNamed(*this, "delete a record"); }
TEST_F(FailedRecordChangeTest, DeleteTheMarkedRecords) {
  SweepNamed(*this, "delete the marked records");
}
TEST_F(FailedRecordChangeTest, Empty) { SweepNamed(*this, "empty"); }
TEST_F(FailedRecordChangeTest, AppendThroughALink) { SweepNamed(*this, "append through a link"); }
TEST_F(FailedRecordChangeTest, EditWithItsCommitStarted) {
  SweepNamed(*this, "edit with its commit started");
}
TEST_F(FailedRecordChangeTest, AppendADuplicate) { SweepNamed(*this, "append a duplicate"); }
TEST_F(FailedRecordChangeTest, AppendWithAnIdentificationText) {
  SweepNamed(*this, "append with an identification text");
}
TEST_F(FailedRecordChangeTest, DeleteThroughAMacro) { SweepNamed(*this, "delete through a macro"); }
TEST_F(FailedRecordChangeTest, ChangeInAMacrosTransaction) {
  SweepNamed(*this, "change in a macro's transaction");
}
TEST_F(FailedRecordChangeTest, ChangeARelationEntry) {
  SweepNamed(*this, "change a relation entry");
}
TEST_F(FailedExportTest, SeparatedText) { SweepNamed(*this, "export to separated text"); }
TEST_F(FailedExportTest, DBase) { SweepNamed(*this, "export to dBase"); }
TEST_F(FailedExportTest, Xml) { SweepNamed(*this, "export to XML"); }
TEST_F(FailedExportTest, NewTable) { SweepNamed(*this, "export to a new table"); }
TEST_F(FailedImportTest, SeparatedText) { SweepNamed(*this, "import separated text"); }
TEST_F(FailedImportTest, SeparatedTextInATransaction) {
  SweepNamed(*this, "import separated text in a transaction");
}
TEST_F(FailedImportTest, DBase) { SweepNamed(*this, "import dBase"); }
TEST_F(FailedImportTest, DBaseInATransaction) {
  SweepNamed(*this, "import dBase in a transaction");
}
TEST_F(FailedImportTest, Table) { SweepNamed(*this, "import a table"); }
TEST_F(FailedImportTest, TableInATransaction) {
  SweepNamed(*this, "import a table in a transaction");
}
TEST_F(FailedMoveTest, BatchMoveInATransaction) {
  SweepNamed(*this, "batch move in a transaction");
}
TEST_F(FailedMoveTest, BatchMove) { SweepNamed(*this, "batch move"); }
TEST_F(FailedMoveTest, CopyTheStructure) { SweepNamed(*this, "copy the structure"); }
TEST_F(FailedMoveTest, CopyTheStructureOfAnOpenTable) {
  SweepNamed(*this, "copy the structure of an open table");
}
TEST_F(FailedMoveTest, FullTextBuild) { SweepNamed(*this, "full-text build"); }
TEST_F(FailedExportTest, ConvertToDBase) { SweepNamed(*this, "convert to dBase"); }
class FailedIndexChangeTest : public FailedCallTest {};
TEST_F(FailedIndexChangeTest, RefreshAnIndex) { SweepNamed(*this, "refresh an index"); }
TEST_F(FailedIndexChangeTest, RefreshEveryIndex) { SweepNamed(*this, "refresh every index"); }

}  // namespace
}  // namespace vdb
