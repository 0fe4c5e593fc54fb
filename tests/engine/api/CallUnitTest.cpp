// A call inside a transaction the program began (a macro run's TransOn,
// left open) is a unit of its own within it: a call that fails, is stopped
// or is left by an exception takes back its own changes, exactly, and the
// transaction keeps what the earlier calls changed, for the program to
// commit, roll back or leave open at the close. A nested call's failures
// and commits are its own: host code's change of another table during a
// failing call hides none of the call's failure, and the call around a
// failing one hides none of it either. The sweeps fail one transfer of the
// call at every point (the write or read of a data file, index, memo file,
// journal or control file) and check the table after every point: sound
// (ids unique, every index in order and equal to a scan, the next record
// ids above every one), as the run without the fault or as before the
// call, and the same for a new process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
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

// What a progress routine or host function does inside the call.
struct Inside {
  int calls = 0;
  int stopAt = 0;         // the call of the progress routine that answers "stop"
  int throwAt = 0;        // the call that throws
  int actAt = 0;          // the call at which it acts (below)
  int failAfter = 1;      // which read after it acts fails (1: the next)
  int8_t appendTo = 0;    // a cursor of another table it appends a record to
  test::FaultyFileIo* io = nullptr;  // whose next read it fails after acting
  int8_t exportFrom = 0;  // a cursor whose table it exports (the host function)
  std::string exportPath;
  int32_t exported = 0;   // what that export answered
  int reads = 0;          // the reads it made
  bool failed = false;    // a transfer of its own failed (one it answers)
};
Inside inside;

// Appends a record to inside.appendTo (0 when done).
int32_t AppendOne() {
  int32_t r = VdbTableAppend(inside.appendTo);
  if (r == 0) r = VdbTableSetStr(inside.appendTo, "Name", "host");
  if (r == 0) r = VdbTableAppendConfirm(inside.appendTo);
  if (r != 0) (void)VdbTableAppendCancel(inside.appendTo);
  return r;
}

// Fails read number inside.failAfter from now of inside.io.
void FailNextRead() {
  if (inside.io != nullptr)
    inside.io->FailRead(static_cast<int>(inside.io->ReadNames().size()) + inside.failAfter);
}

int16_t Progress(int32_t, int32_t) {
  ++inside.calls;
  if (inside.calls == inside.throwAt) throw std::runtime_error("progress routine failed");
  if (inside.calls == inside.actAt) {
    if (inside.appendTo > 0) {
      EXPECT_EQ(AppendOne(), 0) << "host code's append";
    }
    FailNextRead();
  }
  return inside.calls == inside.stopAt ? 1 : 0;
}

// Host function Hf(x): exports inside.exportFrom with one of its reads
// failing (FailNextRead).
int16_t ExportingHostFunction(uint16_t, uint16_t, TVdbStackEntry*) {
  const size_t before = inside.io->ReadNames().size();
  const uint64_t failedBefore = FailedTransfers();
  FailNextRead();
  inside.exported = VdbTableExportToSdf(inside.exportFrom, inside.exportPath.c_str(), '"', ';',
                                        false, 0, "", nullptr);
  inside.reads = static_cast<int>(inside.io->ReadNames().size() - before);
  inside.failed = FailedTransfers() != failedBefore;
  inside.io->Heal();
  return 0;
}

// The record ids of a TableIds text ("sound 48|id,Name,Num;..."): "" when
// they are unique, else the one found twice.
std::string TwiceGivenId(const std::string& ids) {
  std::set<long> seen;
  const size_t bar = ids.find('|');
  for (size_t at = bar == std::string::npos ? ids.size() : bar + 1; at < ids.size();) {
    const long id = std::atol(ids.c_str() + at);
    if (!seen.insert(id).second) return "id " + std::to_string(id) + " twice";
    const size_t next = ids.find(';', at);
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return "";
}

// a and b the same, else where they part.
testing::AssertionResult Same(const std::string& a, const std::string& b) {
  if (a == b) return testing::AssertionSuccess();
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const size_t from = at > 40 ? at - 40 : 0;
  return testing::AssertionFailure() << "they part at byte " << at << ": \"" << a.substr(from, 100)
                                     << "\" against \"" << b.substr(from, 100) << "\"";
}

class CallUnitTest : public test::CallTablesTest {
 protected:
  void SetUp() override {
    CallTablesTest::SetUp();
    if (HasFatalFailure()) return;
    inside = Inside{};
  }
  void TearDown() override {
    VdbSetExecProc(nullptr);
    VdbInitCommands();
    CallTablesTest::TearDown();
  }

  // Macro text compiled on cursor h.
  static std::vector<uint8_t> Compiled(int8_t h, const std::string& text) {
    std::vector<uint8_t> code(256, 0);
    EXPECT_EQ(VdbTokenize(h, code.data(), 255, text.c_str()), 0) << text;
    return code;
  }
  // Runs compiled code on cursor h: its answer.
  static int16_t Exec(int8_t h, const std::vector<uint8_t>& code) {
    char result[256] = "";
    return VdbExecMacro(h, result, code.data(), 255, 0);
  }
  // Runs macro text on cursor h: its answer.
  static int16_t Run(int8_t h, const std::string& text) { return Exec(h, Compiled(h, text)); }
  // The program's own change: record 2's Num becomes 77 (ReadRec, SetField,
  // WriteRec of relation r).
  static std::string ProgramsChange(int8_t r) {
    const std::string t = std::to_string(r);
    return "ReadRec(" + t + ", 2); SetField(" + t + ", 3, '77'); WriteRec(" + t + ", 2)";
  }

  // A cursor on people in dir (r: its relation) after the program began a
  // transaction on people and changed record 2 in it, left open.
  int8_t InProgramsTransaction(const std::string& dir, int8_t& r) {
    r = test::OpenCallTable(dir, "people");
    EXPECT_GT(r, 0);
    const int8_t h = VdbTableCreate(r);
    EXPECT_EQ(Run(h, "TransOn(" + std::to_string(r) + "); " + ProgramsChange(r)), 0);
    return h;
  }

  // The state of people in a copy of the template after change(h, r) made
  // there (no transaction, no fault): what a further station finds.
  std::string StateAfter(const std::function<void(int8_t h, int8_t r)>& change) {
    const std::string dir = Fresh();
    const int8_t r = test::OpenCallTable(dir, "people");
    const int8_t h = VdbTableCreate(r);
    change(h, r);
    VdbTableDelete(h);
    VdbRltnCloseAll();
    return test::TableShape(dir, "people");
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

  // People in dir, every table closed: sound, its ids unique, as `expected`
  // (TableShape), the same for a new process, and the next records get ids
  // above every one. what: the point, for the messages.
  void CheckPeople(const std::string& dir, const std::string& expected, const std::string& what) {
    const std::string ids = test::TableIds(dir, "people");
    EXPECT_EQ(ids.rfind("sound ", 0), 0u) << what << ": " << ids;
    EXPECT_EQ(TwiceGivenId(ids), "") << what;
    EXPECT_TRUE(Same(test::TableShape(dir, "people"), expected)) << what;
    EXPECT_EQ(Helper("ids " + dir + " people"), "ok " + test::Printable(ids))
        << what << ": a new process";
    // The counter stands above every id: the next two records take the
    // two ids after the largest.
    EXPECT_NE(test::ProbePeople(dir).find("ids +1 +2"), std::string::npos) << what;
  }

  // The points 1..n of a sweep: every one with VDB_CRASH_ALL_CUTS set, else
  // about `sample` of them spread over the range, the last among them.
  static std::vector<int> Points(int n, int sample) {
    std::vector<int> points;
    const bool all = std::getenv("VDB_CRASH_ALL_CUTS") != nullptr;
    const int stride = all ? 1 : std::max(1, n / sample);
    for (int k = 1; k <= n; k += stride) points.push_back(k);
    if (!points.empty() && points.back() != n) points.push_back(n);
    return points;
  }

  // One call inside the program's transaction, swept: call(h) made with its
  // k-th write (or read) failing, for every k the call makes, then the
  // program commits, rolls back, or leaves the transaction open at the
  // close (in turn). The call answers what it answers without the fault
  // and its change is committed with the program's, or it answers a
  // failure and the program commits its own change alone; a roll-back or
  // a close leaves the table as before the transaction.
  void Sweep(const std::string& name, const std::function<int32_t(int8_t h)>& call,
             int sample) {
    const std::string before = test::TableShape(Template(), "people");
    int32_t clean = 0;
    const std::string programs = StateAfter([](int8_t h, int8_t r) {
      EXPECT_EQ(Run(h, ProgramsChange(r)), 0);
    });
    const std::string both = StateAfter([&](int8_t h, int8_t r) {
      EXPECT_EQ(Run(h, ProgramsChange(r)), 0);
      clean = call(h);
    });
    ASSERT_GE(clean, 0) << name << " without the fault";
    for (const bool reads : {false, true}) {
      // The transfers the call makes.
      int n = 0;
      {
        const std::string dir = Fresh();
        int8_t r = 0;
        const int8_t h = InProgramsTransaction(dir, r);
        test::FaultyFileIo io;
        {
          test::ScopedDefaultIo on(&io);
          EXPECT_EQ(call(h), clean);
        }
        n = static_cast<int>(reads ? io.ReadNames().size() : io.Written().size());
        VdbRltnCloseAll();
      }
      // A bulk call inside a transaction holds its writes back to the
      // commit, and reads what the program's change left in memory: it may
      // make no transfer of its own.
      if (n == 0) continue;
      int end = 0;
      for (const int k : Points(n, sample)) {
        const std::string dir = Fresh();
        int8_t r = 0;
        const int8_t h = InProgramsTransaction(dir, r);
        test::FaultyFileIo io;
        if (reads)
          io.FailRead(k);
        else
          io.FailWrite(k);
        int32_t answer = 0;
        {
          test::ScopedDefaultIo on(&io);
          answer = call(h);
        }
        const std::string what = name + ", " + (reads ? "read " : "write ") + std::to_string(k) +
                                 " of " + std::to_string(n) + " failing, answered " +
                                 std::to_string(answer);
        EXPECT_TRUE(answer == clean || answer < 0) << what;
        const int how = end++ % 3;
        const std::string t = std::to_string(r);
        std::string expected = before;
        if (how == 0) {
          EXPECT_EQ(Run(h, "TransOff(" + t + ")"), 0) << what << ": the program's commit";
          expected = answer == clean ? both : programs;
        } else if (how == 1) {
          EXPECT_EQ(Run(h, "RollBack(" + t + "); TransOff(" + t + ")"), 0) << what;
        }
        VdbTableDelete(h);
        VdbRltnCloseAll();
        CheckPeople(dir, expected,
                    what + (how == 0 ? ", committed" : how == 1 ? ", rolled back" : ", closed"));
      }
    }
  }

};

// Marks records from..to of cursor h and makes them its access path (the
// marks a deletion of the marked records takes): 0, or the first failure.
int32_t MarkRecords(int8_t h, int32_t from, int32_t to) {
  for (int32_t n = from; n <= to; ++n) {
    if (VdbTableSetRecNo(h, n) != n) return -1;
    if (const int32_t r = VdbTableToggleMark(h); r < 0) return r;
  }
  return VdbTableSetAccess(h, "Markierung", true);
}

// An edit of record n posted: its answer.
int32_t PostOfAnEditOf(int8_t h, int32_t n) {
  int32_t a = VdbTableSetRecNo(h, n) == n ? 0 : -1;
  if (a == 0) a = VdbTableEdit(h);
  if (a == 0) a = VdbTableSetStr(h, "Num", "99");
  if (a == 0) a = VdbTableSetStr(h, "Notes", "a memo the post writes");
  if (a == 0) a = VdbTableEditConfirm(h);
  if (a != 0) (void)VdbTableEditCancel(h);
  return a;
}

TEST_F(CallUnitTest, APostInsideTheProgramsTransaction) {
  Sweep("the post of an edit", [](int8_t h) { return PostOfAnEditOf(h, 5); }, 1000);
}

// The record the program changed before the call (record 2), changed again
// by it: the call's failure writes back the record as the program left it,
// not as it was before the transaction, nor the call's half.
TEST_F(CallUnitTest, APostOfTheRecordTheProgramChangedInsideItsTransaction) {
  Sweep("the post of an edit of record 2", [](int8_t h) { return PostOfAnEditOf(h, 2); }, 1000);
  Sweep("the deletion of record 2",
        [](int8_t h) {
          if (VdbTableSetRecNo(h, 2) != 2) return -1;
          return static_cast<int32_t>(VdbTableDeleteRecord(h));
        },
        1000);
}

TEST_F(CallUnitTest, AReplacementInsideTheProgramsTransaction) {
  Sweep("a replacement",
        [](int8_t h) {
          if (VdbSetPrimaryTable(h) != 0) return -1;
          return VdbTableReplace(h, "Num < 3", "Num = Num + 20", nullptr, true);
        },
        20);
}

// A deletion of the marked records that fails inside the program's
// transaction keeps every deleted record's memo chain: the program's commit
// frees none of them. The sweep's points follow one another in one process,
// the earlier ones closing the table inside their transaction.
TEST_F(CallUnitTest, ADeletionOfMarkedRecordsInsideTheProgramsTransaction) {
  Sweep("a deletion of the marked records",
        [](int8_t h) {
          if (const int32_t marked = MarkRecords(h, 6, 30); marked < 0) return marked;
          return static_cast<int32_t>(VdbTableDeleteMarkedRecs(h, nullptr, true));
        },
        25);
}

// A call stopped by its progress routine, or left by its exception, inside
// the program's transaction takes back its own changes alone: the program's
// commit keeps the program's change.
TEST_F(CallUnitTest, AStoppedOrThrowingCallTakesBackItsOwnChangesAlone) {
  struct Case {
    const char* name;
    int stopAt, throwAt;
    std::function<int32_t(int8_t h)> call;
  };
  const auto replace = [](int8_t h) {
    if (VdbSetPrimaryTable(h) != 0) return -1;
    return VdbTableReplace(h, "", "Num = Num + 100", Progress, true);
  };
  const auto deleteMarked = [](int8_t h) {
    if (MarkRecords(h, 1, 40) < 0) return -1;
    return static_cast<int32_t>(VdbTableDeleteMarkedRecs(h, Progress, true));
  };
  const std::vector<Case> cases = {
      {"a replacement stopped", 2, 0, replace},
      {"a replacement left by an exception", 0, 2, replace},
      {"a deletion of the marked records stopped at its 3rd progress call", 3, 0, deleteMarked},
      {"a deletion of the marked records left by an exception", 0, 3, deleteMarked},
  };
  const std::string programs = StateAfter([](int8_t h, int8_t r) {
    EXPECT_EQ(Run(h, ProgramsChange(r)), 0);
  });
  for (const Case& c : cases) {
    const std::string dir = Fresh();
    int8_t r = 0;
    const int8_t h = InProgramsTransaction(dir, r);
    inside = Inside{};
    inside.stopAt = c.stopAt;
    inside.throwAt = c.throwAt;
    int32_t answer = 0;
    try {
      answer = c.call(h);
      EXPECT_GE(answer, 0) << c.name;
    } catch (const std::runtime_error&) {
      EXPECT_NE(c.throwAt, 0) << c.name;
    }
    EXPECT_EQ(Run(h, "TransOff(" + std::to_string(r) + ")"), 0) << c.name;
    VdbTableDelete(h);
    VdbRltnCloseAll();
    CheckPeople(dir, programs, c.name);
  }
}

// A failed call takes back what it changed inside the program's
// transaction also where the failure comes after its change: a macro run
// that writes a record and then fails takes its write back, and the
// program's commit keeps the program's change alone.
TEST_F(CallUnitTest, AFailedMacroRunTakesBackItsWritesInsideTheProgramsTransaction) {
  const std::string programs = StateAfter([](int8_t h, int8_t r) {
    EXPECT_EQ(Run(h, ProgramsChange(r)), 0);
  });
  const std::string dir = Fresh();
  int8_t r = 0;
  const int8_t h = InProgramsTransaction(dir, r);
  const std::string t = std::to_string(r);
  EXPECT_EQ(Run(h, "ReadRec(" + t + ", 4); SetField(" + t + ", 3, '55'); WriteRec(" + t +
                       ", 4); SetField(" + t + ", 99, 'x')"),
            VDB_INVALID_EXPRESSION);
  EXPECT_EQ(Run(h, "TransOff(" + t + ")"), 0);
  VdbTableDelete(h);
  VdbRltnCloseAll();
  CheckPeople(dir, programs, "a failed macro run");
}

// Cursor h's current record gets memo and blob as its Notes and Pic
// (inside an edit or append the caller opened): 0, or the first failure.
int32_t PutChains(int8_t h, const std::string& memo, const std::string& blob) {
  int32_t r = VdbTableInitPutMemo(h, "Notes");
  for (size_t at = 0; r == 0 && at < memo.size(); at += 1000) {
    const auto n = static_cast<int16_t>(std::min<size_t>(1000, memo.size() - at));
    if (VdbTablePutMemoBlock(memo.data() + at, n) != n) r = -1;
  }
  if (r == 0) r = VdbTableDonePutMemo(h, "Notes");
  if (r == 0) r = VdbTableInitPutBlob(h, "Pic", static_cast<int32_t>(blob.size()));
  for (size_t at = 0; r == 0 && at < blob.size(); at += 1000) {
    const auto n = static_cast<int16_t>(std::min<size_t>(1000, blob.size() - at));
    if (VdbTablePutBlobBlock(blob.data() + at, n) != n) r = -1;
  }
  if (r == 0) r = VdbTableDonePutBlob(h, "Pic");
  return r;
}

// Every record of people in dir as read through a cursor: its Name, memo
// and blob (every table closed after).
std::string PeopleWithChains(const std::string& dir) {
  const int8_t h = test::CallCursor(dir, "people");
  std::string rows;
  for (int32_t m = VdbTableFirst(h); m >= 0; m = VdbTableMoveBy(h, 1))
    rows += test::FieldText(h, "Name") + "|" + test::ReadBlocks(h, "Notes", false) + "|" +
            test::ReadBlocks(h, "Pic", true) + ";";
  VdbTableDelete(h);
  VdbRltnCloseAll();
  return rows;
}

// Appends to people in dir, outside any transaction, the records "more i"
// for i in [from, to) with the memo and blob of record i (every table
// closed after): 0, or the first failure.
int32_t AppendWithChains(const std::string& dir, int from, int to) {
  const int8_t h = test::CallCursor(dir, "people");
  int32_t r = h > 0 ? 0 : -1;
  for (int i = from; r == 0 && i < to; ++i) {
    r = VdbTableAppend(h);
    if (r == 0) r = VdbTableSetStr(h, "Name", ("more " + std::to_string(i)).c_str());
    if (r == 0) r = PutChains(h, test::CallMemo(i), test::CallBlob(i));
    if (r == 0) r = VdbTableAppendConfirm(h);
  }
  VdbTableDelete(h);
  VdbRltnCloseAll();
  return r;
}

// A table closed with the program's transaction open leaves what that
// transaction wrote and replaced to the roll-back of its journal at the
// next open: no memo or blob chain of it is freed in the files of the table
// opened next in its place, whose own journal that open rolls back (the
// chains the transaction wrote stay unused), and the table reopened reads
// as before the transaction.
TEST_F(CallUnitTest, ATableClosedInsideTheProgramsTransactionFreesNothingOfTheNextTableInItsPlace) {
  const std::string before = test::TableShape(Template(), "people");
  // The next table holds more memo and blob blocks than the one closed:
  // the blocks the closed one's transaction wrote at the ends of its files
  // are blocks of the next one's records.
  const std::string next = Fresh();
  ASSERT_EQ(AppendWithChains(next, 40, 48), 0);
  int8_t rNext = 0;
  VdbTableDelete(InProgramsTransaction(next, rNext));
  VdbRltnCloseAll();

  const std::string closed = Fresh();
  int8_t r = 0;
  const int8_t h = InProgramsTransaction(closed, r);
  ASSERT_EQ(r, rNext) << "both tables in one place";
  for (int32_t n = 3; n <= 12; ++n) {
    ASSERT_EQ(VdbTableSetRecNo(h, n), n);
    ASSERT_EQ(VdbTableEdit(h), 0);
    ASSERT_EQ(PutChains(h, test::CallMemo(30 + n), test::CallBlob(30 + n)), 0) << n;
    ASSERT_EQ(VdbTableEditConfirm(h), 0) << n;
  }
  ASSERT_EQ(VdbTableSetRecNo(h, 20), 20);
  ASSERT_EQ(VdbTableDeleteRecord(h), 0);
  VdbTableDelete(h);
  VdbRltnCloseAll();

  // The next table's open rolls back its own journal; its records keep
  // their chains, also after records written since took free blocks.
  EXPECT_EQ(AppendWithChains(next, 50, 53), 0) << test::LastCallError();
  const std::string same = Fresh();
  ASSERT_EQ(AppendWithChains(same, 40, 48), 0);
  ASSERT_EQ(AppendWithChains(same, 50, 53), 0);
  EXPECT_TRUE(Same(PeopleWithChains(next), PeopleWithChains(same)));
  CheckPeople(next, test::TableShape(same, "people"), "the table opened next in the place");
  EXPECT_TRUE(Same(PeopleWithChains(closed), PeopleWithChains(Template())));
  CheckPeople(closed, before, "the table closed inside its transaction, reopened");
}

// Each call's failures and commits are its own. An export in index order
// whose progress routine appends a record to another table (host code's
// call, which commits) and then meets a failed read (each read after the
// append in turn) answers that failure, as it does without the append; so
// does the export of a host function that a macro run calls after writing
// a record of its own (each read of the export in turn), as it does
// without the write. A failed read answered as success shows as a count.
TEST_F(CallUnitTest, ANestedCallsCommitHidesNoFailureOfTheCallAroundIt) {
  // The export's answer with read k after the progress routine's second
  // call failing, with or without the append; reads: the export's reads
  // after that call. failed: a transfer failed during the export.
  auto exportAnswer = [this](bool append, int k, int* reads, bool* failed) {
    const std::string dir = Fresh();
    const int8_t h = test::CallCursor(dir, "people");
    EXPECT_EQ(VdbTableSetAccess(h, "BYNAME.ind", false), 0);
    test::FaultyFileIo io;
    inside = Inside{};
    inside.actAt = 2;
    inside.failAfter = k;
    inside.io = &io;
    inside.appendTo = append ? test::CallCursor(dir, "target") : 0;
    int32_t answer = 0;
    {
      test::ScopedDefaultIo on(&io);
      answer = VdbTableExportToSdf(h, (dir + "/out.txt").c_str(), '"', ';', false, 0, "",
                                   [](int32_t done, int32_t total) -> int16_t {
                                     const int16_t stop = Progress(done, total);
                                     if (inside.calls == inside.actAt) {
                                       inside.reads = static_cast<int>(inside.io->ReadNames().size());
                                       inside.failed = FailedTransfers() != 0;
                                     }
                                     return stop;
                                   });
    }
    *reads = static_cast<int>(io.ReadNames().size()) - inside.reads;
    *failed = io.Failed();
    VdbRltnCloseAll();
    return answer;
  };
  // The points of a sweep over n reads: about 40 spread over them.
  auto points = [](int n) {
    std::vector<int> ks;
    for (int k = 1; k <= n; k += std::max(1, n / 40)) ks.push_back(k);
    return ks;
  };
  int reads = 0;
  bool failed = false;
  ASSERT_EQ(exportAnswer(false, 0, &reads, &failed), test::kCallRows);
  const int exportReads = reads;
  for (const bool append : {false, true}) {
    for (const int k : points(exportReads)) {
      const uint64_t before = FailedTransfers();
      const int32_t answer = exportAnswer(append, k, &reads, &failed);
      // The append made no read fail: a failure counted is the export's.
      if (FailedTransfers() != before) {
        EXPECT_LT(answer, 0) << "read " << k << " of " << exportReads << " after the progress call"
                             << (append ? " with" : " without") << " host code's append failing";
      }
    }
  }

  TCommand hf = test::HostCommand(1, "Hf", "R", 'R');
  ASSERT_EQ(VdbRegisterCommands(1, &hf), 230);
  VdbSetExecProc(ExportingHostFunction);
  // The host function's export with its read k failing, after the run's
  // write or without it (inside.reads, inside.failed: the export's).
  auto hostExport = [this](bool write, int k) {
    const std::string dir = Fresh();
    const int8_t r = test::OpenCallTable(dir, "people");
    const int8_t h = VdbTableCreate(r);
    test::FaultyFileIo io;
    inside = Inside{};
    inside.io = &io;
    inside.failAfter = k;
    inside.exportFrom = VdbTableCreate(r);
    inside.exportPath = dir + "/out.txt";
    const std::vector<uint8_t> code =
        Compiled(h, (write ? ProgramsChange(r) + "; " : std::string()) + "Hf(1)");
    inside.exported = 1;
    {
      test::ScopedDefaultIo on(&io);
      EXPECT_EQ(Exec(h, code), 0);
    }
    VdbRltnCloseAll();
    return inside.exported;
  };
  ASSERT_EQ(hostExport(false, 0), test::kCallRows);
  const int hostReads = inside.reads;
  for (const bool write : {false, true}) {
    for (const int k : points(hostReads)) {
      const int32_t answer = hostExport(write, k);
      if (inside.failed) {
        EXPECT_LT(answer, 0) << "read " << k << " of " << hostReads
                             << " of the host function's export failing"
                             << (write ? " after" : " without") << " the run's write: answered "
                             << answer << ", " << LastFailedTransfer().File;
      }
    }
  }

  // The run's own failed read is its answer, as the language's answers go.
  const std::string dir = Fresh();
  const int8_t r = test::OpenCallTable(dir, "people");
  const int8_t h = VdbTableCreate(r);
  const std::vector<uint8_t> code = Compiled(h, "ReadRec(" + std::to_string(r) + ", 40)");
  test::FaultyFileIo io;
  io.FailRead(1);
  {
    test::ScopedDefaultIo on(&io);
    EXPECT_EQ(Exec(h, code), VDB_INVALID_EXPRESSION);
  }
  EXPECT_TRUE(io.Failed());
  EXPECT_NE(test::LastCallError().find("people"), std::string::npos) << test::LastCallError();
}

}  // namespace
}  // namespace vdb
