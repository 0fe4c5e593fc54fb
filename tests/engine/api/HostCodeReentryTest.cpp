// Host code inside an engine call: a progress routine or a host function
// that calls back into the engine while the call runs.
//
// The call's table, its cursors and its statement stay in place until the
// host code returns: emptying, closing, deleting, renaming or restructuring
// the table, freeing a cursor on it or the running statement is refused
// (-31, last error -110), and the call ends as it would have without the
// attempt. A registered host function is called wherever a condition, a
// replacement or an export's or import's condition names it, and its value
// is used; an expression stored with the table (a computed index key, a
// formula) may name none and is refused.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/StackLib.h"
#include "tests/common/FaultyFileIo.h"
#include "tests/common/Stations.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 30;

// ---------------------------------------------------------------------------
// The host function Hf(x): answers x; counts its calls, and throws at call
// throwAt (0: never) or runs `inside` at call insideAt.

struct HostFunction {
  int calls = 0;
  int throwAt = 0;
  int insideAt = 0;
  int16_t (*inside)() = nullptr;
  int16_t insideResult = 0;
  bool insideRan = false;
  bool passOn = false;
};
HostFunction hf;

int16_t HostExec(uint16_t, uint16_t, TVdbStackEntry* stack) {
  ++hf.calls;
  if (hf.calls == hf.throwAt) throw std::runtime_error("host function failed");
  if (hf.calls == hf.insideAt && hf.inside != nullptr) {
    hf.insideResult = hf.inside();
    hf.insideRan = true;
    if (hf.passOn) return hf.insideResult;
  }
  double x = 0;
  if (stack[2].ValueType == 'R') std::memcpy(&x, stack[2].ValuePtr, sizeof x);
  if (stack[0].ValueType == 'R') std::memcpy(stack[0].ValuePtr, &x, sizeof x);
  return 0;
}

// The columns of both tables.
std::vector<TFieldSpec> Specs() {
  return {test::Spec("Id", kColAutoInc, 1, 0, "Name"), test::Spec("Name", kColString, 20),
          test::Spec("Num", kColSmallInt, 0), test::Spec("Note", kColMemo, 0),
          test::Spec("Hits", kColLongInt, 0)};
}

// ---------------------------------------------------------------------------
// The progress routine: runs `teardown` once, at its second call.

struct Reentry {
  int calls = 0;
  int16_t (*teardown)() = nullptr;
  int16_t result = 0;
  int16_t lastError = 0;
  bool ran = false;
};
Reentry reentry;

int16_t Progress(int32_t, int32_t) {
  if (reentry.teardown == nullptr || reentry.ran || ++reentry.calls < 2) return 0;
  reentry.ran = true;
  reentry.result = reentry.teardown();
  char text[256] = "";
  reentry.lastError = VdbGetLastError(text, 255);
  return 0;
}

// The handles and paths the teardowns work on.
struct Handles {
  int8_t rltn = 0;
  int8_t call = 0;   // the cursor the bulk call runs through
  int8_t other = 0;  // a second cursor on the table
  std::string dir;
};
Handles on;

class HostCodeReentryTest : public test::CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    SetTimeScale(0.01);
    test::UseStation(dir_.Path() + "/priv", 1);
    fs::create_directories(Template());
    std::vector<TFieldSpec> specs = Specs();
    for (const char* name : {"/t.dat", "/source.dat"}) {
      const std::string path = Template() + name;
      ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 5, test::FromSpecs, &specs, 0), 0)
          << LastErrorMsg;
      const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
      ASSERT_GT(r, 0);
      const bool source = std::strcmp(name, "/source.dat") == 0;
      ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), source ? "SRCNUM" : "BYNUM", "Num",
                                   false, nullptr),
                0);
      for (int i = 1; i <= (source ? 5 : kRows); ++i)
        ASSERT_EQ(test::AddRow(static_cast<FNr>(r), {"", (source ? "s" : "p") + std::to_string(i),
                                                     std::to_string(source ? 40 + i : i),
                                                     "note " + std::to_string(i), "0"}),
                  0);
      VdbRltnCloseAll();
    }
    std::ofstream(Template() + "/import.txt") << "i1;31\ni2;32\ni3;33\n";
    const TCommand hfCommand = test::HostCommand(1, "Hf", "R", 'R');
    ASSERT_EQ(VdbRegisterCommands(1, &hfCommand), 230);
    VdbSetExecProc(HostExec);
    hf = HostFunction{};
    reentry = Reentry{};
  }
  void TearDown() override {
    VdbRltnCloseAll();
    VdbSetExecProc(nullptr);
    VdbInitCommands();
    SetTimeScale(1.0);
    CursorTest::TearDown();
  }
  std::string Template() const { return dir_.Path() + "/template"; }
  // A fresh copy of the template's tables; opens t.dat with two cursors.
  void Fresh(const std::string& name) {
    on = Handles{};
    on.dir = dir_.Path() + "/" + name;
    fs::remove_all(on.dir);
    fs::copy(Template(), on.dir, fs::copy_options::recursive);
    const int16_t r = VdbRltnOpen((on.dir + "/t.dat").c_str(), "", 0, 0x0F);
    ASSERT_GT(r, 0);
    on.rltn = static_cast<int8_t>(r);
    on.call = VdbTableCreate(on.rltn);
    on.other = VdbTableCreate(on.rltn);
    ASSERT_GT(on.call, 0);
    ASSERT_GT(on.other, 0);
  }
  // Closes everything and checks t.dat as a further station finds it: ""
  // and its records when sound.
  std::string CheckAfter(std::string& state) {
    VdbRltnCloseAll();
    return test::CheckTableFile(on.dir + "/t.dat", &state, true);
  }
};

// ---------------------------------------------------------------------------
// The calls that hand control to a progress routine, run through on.call.

int32_t ReplaceAll(bool transaction) {
  EXPECT_EQ(VdbSetPrimaryTable(on.call), 0);
  return VdbTableReplace(on.call, "", "Hits = Hits + 1", Progress, transaction);
}
int32_t DeleteMarked(bool transaction) {
  EXPECT_EQ(VdbTableMark(on.call, "Num > 20", 1, nullptr), 10);
  EXPECT_EQ(VdbTableSetAccess(on.call, "Markierung", true), 0);
  return VdbTableDeleteMarkedRecs(on.call, Progress, transaction);
}
int32_t ImportText(bool transaction) {
  const int16_t map[5] = {0, 1, 2, 0, 0};
  int32_t bad = 0;
  return VdbTableImportFromSdf(on.call, (on.dir + "/import.txt").c_str(), 0, '"', ';', false, 0,
                               map, "", transaction, Progress, bad);
}
int32_t ImportTable() {
  const int16_t map[5] = {0, 2, 3, 4, 5};
  int32_t bad = 0;
  return VdbTableImportFromVdb(on.call, (on.dir + "/source.dat").c_str(), "", 0, 0, map, "", true,
                               Progress, bad);
}

// The table restructured with a column added.
int32_t RestructureWith(TVdbProgress progress) {
  static std::vector<TFieldSpec> specs = {
      test::Spec("Id", kColAutoInc, 1, 1, "Name"), test::Spec("Name", kColString, 20, 2),
      test::Spec("Num", kColSmallInt, 0, 3),       test::Spec("Note", kColMemo, 0, 4),
      test::Spec("Hits", kColLongInt, 0, 5),       test::Spec("Extra", kColLongInt, 0)};
  return VdbRltnRestructure(on.rltn, "", "", 0, 3, static_cast<uint16_t>(specs.size()),
                            test::FromSpecs, &specs, progress);
}

struct Call {
  const char* what;
  int32_t (*run)();
};
const Call kCalls[] = {
    {"replace", [] { return ReplaceAll(false); }},
    {"replace in a transaction", [] { return ReplaceAll(true); }},
    {"deleting the marked records", [] { return DeleteMarked(false); }},
    {"deleting the marked records in a transaction", [] { return DeleteMarked(true); }},
    {"import of separated text in a transaction", [] { return ImportText(true); }},
    {"import from a table", ImportTable},
    {"export", [] {
       return VdbTableExportToSdf(on.call, (on.dir + "/out.txt").c_str(), '"', ';', false, 0, "",
                                  Progress);
     }},
    {"marking", [] { return VdbTableMark(on.call, "Num > 20", 1, Progress); }},
    {"building an index", [] {
       return static_cast<int32_t>(
           VdbRltnCreateIndex(on.rltn, "BYNAME", "Name", false, Progress));
     }},
    {"restructuring", [] { return RestructureWith(Progress); }},
};

struct Teardown {
  const char* what;
  int16_t (*run)();
  bool again = true;  // through handles: made again after the call
};
const Teardown kTeardowns[] = {
    {"emptying the table through another cursor", [] { return VdbTableEmpty(on.other); }},
    {"closing the table", [] { return VdbRltnClose(on.rltn); }},
    {"closing every table", [] { return VdbRltnCloseAll(); }},
    {"freeing the call's cursor", [] { return VdbTableDelete(on.call); }},
    {"restructuring the table", [] {
       std::vector<TFieldSpec> specs = Specs();
       return VdbRltnRestructure(on.rltn, "", "", 0, 3, static_cast<uint16_t>(specs.size()),
                                 test::FromSpecs, &specs, nullptr);
     }},
    {"deleting the table's files",
     [] { return VdbDeleteDatFile((on.dir + "/t.dat").c_str(), "", 0); }, false},
    {"renaming the table",
     [] { return VdbRenameDatFile((on.dir + "/t.dat").c_str(), "u.dat", "", 0); }, false},
    {"deleting an index", [] { return VdbRltnDeleteIndex(on.rltn, "BYNUM.ind"); }},
};

// Each teardown from the progress routine of each call: refused with -31
// (last error 110); the call answers what it answers alone and leaves the
// table as it leaves it alone, sound and under its name; the teardown can
// be made after the call.
TEST_F(HostCodeReentryTest, HostCodeCannotTearDownTheTableOfTheCallThatHandedItControl) {
  int run = 0;
  for (const Call& call : kCalls) {
    SCOPED_TRACE(call.what);
    Fresh("alone" + std::to_string(++run));
    reentry = Reentry{};
    const int32_t alone = call.run();
    std::string aloneState;
    ASSERT_EQ(CheckAfter(aloneState), "");
    for (const Teardown& teardown : kTeardowns) {
      SCOPED_TRACE(teardown.what);
      Fresh("run" + std::to_string(++run));
      reentry = Reentry{};
      reentry.teardown = teardown.run;
      EXPECT_EQ(call.run(), alone);
      ASSERT_TRUE(reentry.ran);
      EXPECT_EQ(reentry.result, -31);
      EXPECT_EQ(reentry.lastError, -110);
      std::string state;
      ASSERT_EQ(CheckAfter(state), "");
      EXPECT_EQ(state, aloneState);
      EXPECT_FALSE(fs::exists(on.dir + "/t.tra"));
      if (!teardown.again) continue;
      // The teardown is made once the call has returned.
      const int16_t r = VdbRltnOpen((on.dir + "/t.dat").c_str(), "", 0, 0x0F);
      ASSERT_GT(r, 0);
      on.rltn = static_cast<int8_t>(r);
      on.call = VdbTableCreate(on.rltn);
      on.other = VdbTableCreate(on.rltn);
      EXPECT_GE(teardown.run(), 0);
      VdbRltnCloseAll();
    }
  }
}

// ---------------------------------------------------------------------------
// Host functions in conditions and replacements.

// text with every "X" replaced by x.
std::string With(const std::string& text, const std::string& x) {
  std::string out;
  for (char c : text) {
    if (c == 'X') out += x;
    else out += c;
  }
  return out;
}

struct Use {
  const char* what;
  // Runs through on.call with "X" standing for the value of Num: the
  // answer.
  int32_t (*run)(const std::string& x);
};
const Use kUses[] = {
    {"marking", [](const std::string& x) {
       return VdbTableMark(on.call, With("X > 20", x).c_str(), 1, nullptr);
     }},
    {"a filter", [](const std::string& x) {
       return VdbTableSetFilter(on.call, With("X > 20", x).c_str(), 1);
     }},
    {"a search", [](const std::string& x) {
       return VdbTableSearch(on.call, With("X = 25", x).c_str(), nullptr);
     }},
    {"a replacement's condition", [](const std::string& x) {
       EXPECT_EQ(VdbSetPrimaryTable(on.call), 0);
       return VdbTableReplace(on.call, With("X > 20", x).c_str(), "Hits = 7", nullptr, false);
     }},
    {"a replacement's values", [](const std::string& x) {
       EXPECT_EQ(VdbSetPrimaryTable(on.call), 0);
       return VdbTableReplace(on.call, "", With("Hits = X * 2", x).c_str(), nullptr, true);
     }},
    {"an export's condition", [](const std::string& x) {
       return VdbTableExportToSdf(on.call, (on.dir + "/out.txt").c_str(), '"', ';', false, 0,
                                  With("X > 20", x).c_str(), nullptr);
     }},
    {"an import's condition", [](const std::string& x) {
       const int16_t map[5] = {0, 1, 2, 0, 0};
       int32_t bad = 0;
       return VdbTableImportFromSdf(on.call, (on.dir + "/import.txt").c_str(), 0, '"', ';', false,
                                    0, map, With("X > 31", x).c_str(), false, nullptr, bad);
     }},
};

// Each use with the column and with Hf of the column: the same answer and
// the same table afterwards; Hf was called.
TEST_F(HostCodeReentryTest, AHostFunctionIsCalledWhereverAConditionOrAReplacementNamesIt) {
  int run = 0;
  for (const Use& use : kUses) {
    SCOPED_TRACE(use.what);
    Fresh("column" + std::to_string(++run));
    const int32_t plain = use.run("Num");
    std::string plainState;
    ASSERT_EQ(CheckAfter(plainState), "");
    EXPECT_EQ(hf.calls, 0);
    Fresh("host" + std::to_string(run));
    EXPECT_EQ(use.run("Hf(Num)"), plain);
    EXPECT_GT(hf.calls, 0);
    std::string state;
    ASSERT_EQ(CheckAfter(state), "");
    EXPECT_EQ(state, plainState);
    hf.calls = 0;
  }
}

// A computed index key and a formula are stored with the table and
// computed by every process that writes it, whether its host registered Hf
// or not: naming Hf there is refused, and Hf is never called.
TEST_F(HostCodeReentryTest, AnExpressionStoredWithTheTableCannotNameAHostFunction) {
  Fresh("stored");
  char text[256] = "";
  EXPECT_EQ(VdbRltnCreateIndex(on.rltn, "THF", "(Hf(Num))", false, nullptr),
            VDB_INVALID_INDEX_DEFINITION);
  EXPECT_EQ(VdbGetLastError(text, 255), -93) << text;
  EXPECT_LT(VdbTableSetFormula(on.call, "Hits", "Hf(Num)", false), 0);
  EXPECT_EQ(hf.calls, 0);
  // The same expressions without Hf are taken.
  EXPECT_EQ(VdbRltnCreateIndex(on.rltn, "TNUM", "(Num * 2)", false, nullptr), 0);
  EXPECT_EQ(VdbTableSetFormula(on.call, "Hits", "Num * 2", false), 0);
  std::string state;
  ASSERT_EQ(CheckAfter(state), "");
  EXPECT_EQ(state.find("THF"), std::string::npos) << state;
  EXPECT_NE(state.find("TNUM"), std::string::npos) << state;
}

// Hf throwing in the middle of a bulk call: the exception reaches the
// caller and the table is as before the call.
TEST_F(HostCodeReentryTest, AHostFunctionThatThrowsLeavesTheTableAsBeforeTheCall) {
  Fresh("before");
  std::string before;
  ASSERT_EQ(CheckAfter(before), "");
  struct Case {
    const Use* use;
    int throwAt;  // the call of Hf that throws: one in the middle
  } cases[] = {{&kUses[3], 15}, {&kUses[4], 15}, {&kUses[6], 2}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.use->what);
    Fresh("throw" + std::to_string(++run));
    hf = HostFunction{};
    hf.throwAt = c.throwAt;
    EXPECT_THROW(c.use->run("Hf(Num)"), std::runtime_error);
    hf.throwAt = 0;
    std::string state;
    ASSERT_EQ(CheckAfter(state), "");
    EXPECT_EQ(state, before);
  }
}

// Hf tearing down what the call that evaluates it stands on: refused with
// -31 (last error -110); the call answers as without the attempt.
TEST_F(HostCodeReentryTest, AHostFunctionCannotTearDownTheTableOfItsEvaluation) {
  const Teardown* teardowns[] = {&kTeardowns[0], &kTeardowns[1], &kTeardowns[3]};
  int run = 0;
  for (const Use& use : kUses) {
    SCOPED_TRACE(use.what);
    Fresh("plain" + std::to_string(++run));
    const int32_t plain = use.run("Num");
    VdbRltnCloseAll();
    for (const Teardown* teardown : teardowns) {
      SCOPED_TRACE(teardown->what);
      Fresh("inside" + std::to_string(++run));
      hf = HostFunction{};
      hf.insideAt = 3;
      hf.inside = teardown->run;
      EXPECT_EQ(use.run("Hf(Num)"), plain);
      ASSERT_TRUE(hf.insideRan);
      EXPECT_EQ(hf.insideResult, -31);
      std::string state;
      ASSERT_EQ(CheckAfter(state), "");
    }
  }
}

// ---------------------------------------------------------------------------
// What host code does inside every kind of call that hands it control: a
// progress routine of each call, a host function in each condition and in
// the values of a replacement, each reaching back through the engine API
// and through a macro of the language's built-ins.

// What the host code does once, at its `at`-th call (the progress routine's
// or Hf's), and what it was answered.
struct Inside {
  int at = 0;
  int calls = 0;
  int16_t (*action)() = nullptr;
  bool passOn = false;  // Hf answers the action's result (else 0)
  bool ran = false;
  int16_t result = 0;
  int16_t lastError = 0;
};
Inside inside;

// Runs the action when its call has come: true when it ran now.
bool RunInside() {
  if (inside.action == nullptr || inside.ran || ++inside.calls < inside.at) return false;
  inside.ran = true;
  char text[256] = "";
  VdbGetLastError(text, 255);
  inside.result = inside.action();
  inside.lastError = VdbGetLastError(text, 255);
  return true;
}

int16_t InsideProgress(int32_t, int32_t) {
  RunInside();
  return 0;
}

// Hf(x) = x, running the action at its call.
int16_t InsideExec(uint16_t, uint16_t, TVdbStackEntry* stack) {
  if (RunInside() && inside.passOn) return inside.result;
  double x = 0;
  if (stack[2].ValueType == 'R') std::memcpy(&x, stack[2].ValuePtr, sizeof x);
  if (stack[0].ValueType == 'R') std::memcpy(stack[0].ValuePtr, &x, sizeof x);
  return 0;
}

// Runs `text` as a macro of the language through the second cursor: its
// answer; for a macro whose value is an engine error number (ClearDat),
// minus that number when the macro ran.
int16_t Macro(const std::string& text) {
  uint8_t code[256] = {};
  if (VdbTokenize(on.other, code, 255, text.c_str()) != 0) return -1000;
  char result[256] = "";
  const int16_t r = VdbExecMacro(on.other, result, code, 255, 0);
  return r != 0 ? r : static_cast<int16_t>(-std::atoi(result));
}
std::string Table() { return std::to_string(on.rltn); }

// The kinds of call. Each runs through on.call, handing control to
// `progress`, or calling Hf where "X" stands (the value of Num).
struct Kind {
  const char* what;
  bool bulk;  // a bulk call on the table: host code's changes of it are refused
  bool host;  // the host code is Hf (else the progress routine)
  int at;     // the call of the host code that acts
  int32_t (*run)(TVdbProgress progress, const std::string& x);
};

int32_t MarkedThenDeleted(TVdbProgress p) {
  EXPECT_EQ(VdbTableMark(on.call, "Num > 20", 1, nullptr), 10);
  EXPECT_EQ(VdbTableSetAccess(on.call, "Markierung", true), 0);
  return VdbTableDeleteMarkedRecs(on.call, p, false);
}
int32_t ReplaceWith(const std::string& condition, const std::string& values, TVdbProgress p,
                    bool transaction) {
  EXPECT_EQ(VdbSetPrimaryTable(on.call), 0);
  return VdbTableReplace(on.call, condition.c_str(), values.c_str(), p, transaction);
}
int32_t ImportTextWith(const std::string& condition, TVdbProgress p, bool transaction) {
  const int16_t map[5] = {0, 1, 2, 0, 0};
  int32_t bad = 0;
  return VdbTableImportFromSdf(on.call, (on.dir + "/import.txt").c_str(), 0, '"', ';', false, 0,
                               map, condition.c_str(), transaction, p, bad);
}
int32_t ExportTextWith(const std::string& condition, TVdbProgress p) {
  return VdbTableExportToSdf(on.call, (on.dir + "/out.txt").c_str(), '"', ';', false, 0,
                             condition.c_str(), p);
}

const Kind kKinds[] = {
    {"replace", true, false, 2,
     [](TVdbProgress p, const std::string&) { return ReplaceWith("", "Hits = Hits + 1", p, false); }},
    {"replace in a transaction", true, false, 2,
     [](TVdbProgress p, const std::string&) { return ReplaceWith("", "Hits = Hits + 1", p, true); }},
    {"deleting the marked records", true, false, 2,
     [](TVdbProgress p, const std::string&) { return MarkedThenDeleted(p); }},
    {"import of separated text", true, false, 2,
     [](TVdbProgress p, const std::string&) { return ImportTextWith("", p, true); }},
    {"import from a table", true, false, 2,
     [](TVdbProgress p, const std::string&) {
       const int16_t map[5] = {0, 2, 3, 4, 5};
       int32_t bad = 0;
       return VdbTableImportFromVdb(on.call, (on.dir + "/source.dat").c_str(), "", 0, 0, map, "",
                                    true, p, bad);
     }},
    {"batch move", true, false, 2,
     [](TVdbProgress p, const std::string&) {
       const int16_t s = VdbRltnOpen((on.dir + "/source.dat").c_str(), "", 0, 0x0F);
       const int8_t from = VdbTableCreate(static_cast<int8_t>(s));
       const int16_t map[5] = {0, 2, 3, 4, 5};
       return VdbTableBatchMove(on.call, from, "", map, 1, true, p);
     }},
    {"deleting the marked records in a transaction", true, false, 2,
     [](TVdbProgress p, const std::string&) {
       EXPECT_EQ(VdbTableMark(on.call, "Num > 20", 1, nullptr), 10);
       EXPECT_EQ(VdbTableSetAccess(on.call, "Markierung", true), 0);
       return static_cast<int32_t>(VdbTableDeleteMarkedRecs(on.call, p, true));
     }},
    {"import from dBase", true, false, 2,
     [](TVdbProgress p, const std::string&) {
       const int16_t map[5] = {0, 2, 3, 4, 5};
       int32_t bad = 0;
       return VdbTableImportFromDBase(on.call, (on.dir + "/source.dbf").c_str(), 0, 0, map, "",
                                      true, p, bad);
     }},
    {"restructuring", true, false, 2,
     [](TVdbProgress p, const std::string&) { return RestructureWith(p); }},
    {"building an index", true, false, 2,
     [](TVdbProgress p, const std::string&) {
       return static_cast<int32_t>(VdbRltnCreateIndex(on.rltn, "BYNAME", "Name", false, p));
     }},
    {"export to separated text", false, false, 2,
     [](TVdbProgress p, const std::string&) { return ExportTextWith("", p); }},
    {"export to dBase", false, false, 2,
     [](TVdbProgress p, const std::string&) {
       return VdbTableExportToDBase(on.call, (on.dir + "/out.dbf").c_str(), 0, "", p);
     }},
    {"export to XML", false, false, 2,
     [](TVdbProgress p, const std::string&) {
       return VdbTableExportToMyBase(on.call, (on.dir + "/out.xml").c_str(), "", p);
     }},
    {"export to a table", false, false, 2,
     [](TVdbProgress p, const std::string&) {
       return VdbTableExportToVdb(on.call, (on.dir + "/copy.dat").c_str(), "", p);
     }},
    {"marking", false, false, 2,
     [](TVdbProgress p, const std::string&) { return VdbTableMark(on.call, "Num > 20", 1, p); }},
    {"searching", false, false, 2,
     [](TVdbProgress p, const std::string&) { return VdbTableSearch(on.call, "Num = 25", p); }},
    {"continuing a search", false, false, 2,
     [](TVdbProgress p, const std::string&) {
       EXPECT_EQ(VdbTableSearch(on.call, "Num > 20", nullptr), 21);
       return VdbTableSearchContinue(on.call, p);
     }},
    {"refreshing an index", false, false, 2,
     [](TVdbProgress p, const std::string&) {
       return static_cast<int32_t>(VdbRltnRefreshIndex(on.rltn, "BYNUM.ind", p));
     }},
    {"marking repeated keys", false, false, 2,
     [](TVdbProgress p, const std::string&) {
       EXPECT_EQ(VdbRltnCreateIndex(on.rltn, "BYHITS", "Hits", false, nullptr), 0);
       EXPECT_EQ(VdbTableSetAccess(on.call, "BYHITS.ind", false), 0);
       return VdbTableMarkDoubles(on.call, p);
     }},
    {"converting to dBase", false, false, 2,
     [](TVdbProgress p, const std::string&) {
       return static_cast<int32_t>(
           VdbConvertToDBase((on.dir + "/t.dat").c_str(), (on.dir + "/conv").c_str(), p));
     }},
    {"Hf in a replacement's condition", true, true, 3,
     [](TVdbProgress, const std::string& x) {
       return ReplaceWith(With("X > 20", x), "Hits = 7", nullptr, false);
     }},
    {"Hf in a replacement's values", true, true, 3,
     [](TVdbProgress, const std::string& x) {
       return ReplaceWith("", With("Hits = X * 2", x), nullptr, false);
     }},
    {"Hf in an import's condition", true, true, 2,
     [](TVdbProgress, const std::string& x) { return ImportTextWith(With("X > 31", x), nullptr, false); }},
    {"Hf in a mark's condition", false, true, 3,
     [](TVdbProgress, const std::string& x) {
       return VdbTableMark(on.call, With("X > 20", x).c_str(), 1, nullptr);
     }},
    {"Hf in a filter", false, true, 3,
     [](TVdbProgress, const std::string& x) {
       return VdbTableSetFilter(on.call, With("X > 20", x).c_str(), 1);
     }},
    {"Hf in a search", false, true, 3,
     [](TVdbProgress, const std::string& x) {
       return VdbTableSearch(on.call, With("X = 25", x).c_str(), nullptr);
     }},
    {"Hf in an export's condition", false, true, 3,
     [](TVdbProgress, const std::string& x) { return ExportTextWith(With("X > 20", x), nullptr); }},
    {"Hf in an evaluated selection", false, true, 1,
     [](TVdbProgress, const std::string& x) {
       uint8_t code[256] = {};
       EXPECT_EQ(VdbTableSetRecNo(on.call, 12), 12);
       EXPECT_EQ(VdbTokenizeSelection(on.call, code, 255, With("X > 10", x).c_str()), 0);
       return static_cast<int32_t>(VdbEvalSelection(on.call, code));
     }},
    {"Hf in a solved expression", false, true, 1,
     [](TVdbProgress, const std::string& x) {
       uint8_t code[256] = {};
       char result[64] = "";
       EXPECT_EQ(VdbTableSetRecNo(on.call, 12), 12);
       EXPECT_EQ(VdbTokenize(on.call, code, 255, With("X * 3", x).c_str()), 0);
       const int16_t r = VdbSolve(on.call, result, code, 63, 0);
       return r == 0 ? static_cast<int32_t>(std::atoi(result)) : static_cast<int32_t>(r);
     }},
};

// What host code does through the API or a macro, and what it may meet.
enum class Expect {
  kRefused,    // a teardown of the call's table: refused (last error -110)
  kRead,       // a read: nothing of the call moved
  kChange,     // a change: refused inside a bulk call on the table, else made
  kStackLeft,  // a save of the engine's state not restored: the call raises
  kOwnFailure,  // a call of its own that meets a failing device: its own answer
  kThrown,      // the host code throws: the exception leaves the call
};

// The host code's own call that meets a failing device: an opening of
// another table while every open fails. Its answer.
int16_t OpenOnAFailingDevice() {
  test::FaultyFileIo io;
  io.FailOpens(1, 1000);
  SetDefaultLowFileIo(&io);
  const int16_t r = VdbRltnOpen((on.dir + "/other.dat").c_str(), "", 0, 0x0F);
  SetDefaultLowFileIo(nullptr);
  if (r > 0) VdbRltnClose(static_cast<int8_t>(r));
  return r;
}

// What the host code throws.
class HostCodeThrew : public std::runtime_error {
 public:
  HostCodeThrew() : std::runtime_error("host code threw") {}
};
struct Entry {
  const char* what;
  Expect expect;
  int16_t (*run)();
};
const Entry kEntries[] = {
    {"emptying the table", Expect::kRefused, [] { return VdbTableEmpty(on.other); }},
    {"closing the table", Expect::kRefused, [] { return VdbRltnClose(on.rltn); }},
    {"closing every table", Expect::kRefused, [] { return VdbRltnCloseAll(); }},
    {"freeing the call's cursor", Expect::kRefused, [] { return VdbTableDelete(on.call); }},
    {"restructuring the table", Expect::kRefused, [] {
       std::vector<TFieldSpec> specs = Specs();
       return VdbRltnRestructure(on.rltn, "", "", 0, 3, static_cast<uint16_t>(specs.size()),
                                 test::FromSpecs, &specs, nullptr);
     }},
    {"deleting the table's files", Expect::kRefused,
     [] { return VdbDeleteDatFile((on.dir + "/t.dat").c_str(), "", 0); }},
    {"renaming the table", Expect::kRefused,
     [] { return VdbRenameDatFile((on.dir + "/t.dat").c_str(), "u.dat", "", 0); }},
    {"deleting an index", Expect::kRefused,
     [] { return VdbRltnDeleteIndex(on.rltn, "BYNUM.ind"); }},
    {"rebuilding an index", Expect::kRefused,
     [] { return VdbRltnRefreshIndex(on.rltn, "BYNUM.ind", nullptr); }},
    {"rebuilding every index", Expect::kRefused,
     [] { return VdbRltnRefreshIndex(on.rltn, nullptr, nullptr); }},
    {"CloseDb", Expect::kRefused, [] { return Macro("CloseDb(" + Table() + ")"); }},
    {"CloseDb of every table", Expect::kRefused, [] { return Macro("CloseDb(-1)"); }},
    {"ClearDat", Expect::kRefused, [] { return Macro("ClearDat(" + Table() + ")"); }},
    {"RegenAll", Expect::kRefused, [] { return Macro("RegenAll(" + Table() + ")"); }},
    {"RegenInd", Expect::kRefused, [] { return Macro("RegenInd(" + Table() + ", 1)"); }},
    {"reading through a second cursor", Expect::kRead, [] {
       char name[32] = "";
       const int16_t r = VdbTableSetRecNo(on.other, 10);
       return r < 0 ? r : VdbTableGetStr(on.other, "Name", name, 31);
     }},
    {"moving the call's own cursor", Expect::kRead, [] {
       char name[32] = "";
       const int16_t r = VdbTableSetRecNo(on.call, 7);
       return r < 0 ? r : VdbTableGetStr(on.call, "Name", name, 31);
     }},
    {"ReadRec", Expect::kRead, [] { return Macro("ReadRec(" + Table() + ", 10)"); }},
    {"FirstRec and NextRec", Expect::kRead,
     [] { return Macro("FirstRec(" + Table() + "); NextRec(" + Table() + ")"); }},
    {"editing through a second cursor", Expect::kChange, [] {
       int16_t r = VdbTableSetRecNo(on.other, 10);
       if (r < 0) return r;
       if ((r = VdbTableEdit(on.other)) != 0) return r;
       EXPECT_EQ(VdbTableSetStr(on.other, "Hits", "88"), 0);
       r = VdbTableEditConfirm(on.other);
       if (r < 0) VdbTableEditCancel(on.other);
       return r;
     }},
    {"DelRec", Expect::kChange, [] { return Macro("DelRec(" + Table() + ", 30)"); }},
    {"creating an index", Expect::kChange,
     [] { return VdbRltnCreateIndex(on.rltn, "BYNAME2", "Name", false, nullptr); }},
    {"an SQL UPDATE", Expect::kChange, [] {
       const auto stmt = static_cast<int8_t>(VdbStmtCreate());
       int16_t r = VdbStmtSetSQLText(stmt, "UPDATE t SET Hits = 5 WHERE Num = 10");
       if (r == 0) r = VdbStmtPrepare(stmt, on.dir.c_str());
       if (r == 0) r = VdbStmtExecute(stmt, false);
       EXPECT_EQ(VdbStmtDelete(stmt), 0);
       return r;
     }},
    {"a state saved and not restored", Expect::kStackLeft, [] { return VdbPushState(); }},
    {"an opening that meets a failing device", Expect::kOwnFailure, OpenOnAFailingDevice},
    {"throwing", Expect::kThrown, []() -> int16_t { throw HostCodeThrew(); }},
};

class HostCodeKindsTest : public HostCodeReentryTest {
 protected:
  void SetUp() override {
    HostCodeReentryTest::SetUp();
    VdbSetExecProc(InsideExec);
    inside = Inside{};
    // The source table as a dBase file, for the dBase import.
    const int16_t s = VdbRltnOpen((Template() + "/source.dat").c_str(), "", 0, 0x0F);
    ASSERT_GT(s, 0);
    const int8_t c = VdbTableCreate(static_cast<int8_t>(s));
    ASSERT_EQ(VdbTableExportToDBase(c, (Template() + "/source.dbf").c_str(), 0, "", nullptr), 5)
        << LastErrorMsg;
    // A table of its own for the host code's own openings.
    ASSERT_EQ(VdbTableExportToVdb(c, (Template() + "/other.dat").c_str(), "", nullptr), 5)
        << LastErrorMsg;
    VdbRltnCloseAll();
  }
  // Runs the kind (with the action armed when given): its answer, or
  // INT32_MIN when it raised EAssertionFailed.
  static int32_t Run(const Kind& kind, const Entry* entry) {
    inside = Inside{};
    inside.at = kind.at;
    if (entry != nullptr) inside.action = entry->run;
    try {
      return kind.run(kind.host ? nullptr : InsideProgress, kind.host ? "Hf(Num)" : "Num");
    } catch (const EAssertionFailed&) {
      return INT32_MIN;
    } catch (const HostCodeThrew&) {
      return INT32_MIN + 1;
    }
  }
};

// Each re-entry from the host code of each kind of call: a teardown of the
// call's table is refused; a read answers and moves nothing of the call; a
// change is refused inside a bulk call on the table; a save of the engine's
// state left behind makes the call raise, with the save stack as before it;
// a call of the host code's own that meets a failing device is its own
// answer (the call answers as alone); host code that throws leaves the
// call with its exception, a bulk call's run given back.
// The call otherwise answers as alone and leaves the table as alone (a
// bulk call that raised: as before it), sound; nothing is read or written
// through freed memory (ASan).
TEST_F(HostCodeKindsTest, EveryKindOfHostCodeMeetsEveryReentryRefusedOrRight) {
  Fresh("before");
  std::string before;
  ASSERT_EQ(CheckAfter(before), "");
  int run = 0;
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.what);
    Fresh("alone" + std::to_string(++run));
    const int32_t alone = Run(kind, nullptr);
    std::string aloneState;
    ASSERT_EQ(CheckAfter(aloneState), "");
    for (const Entry& entry : kEntries) {
      SCOPED_TRACE(entry.what);
      Fresh("run" + std::to_string(++run));
      const size_t depth = StackDepth();
      const int32_t answer = Run(kind, &entry);
      ASSERT_TRUE(inside.ran);
      EXPECT_EQ(StackDepth(), depth);
      std::string state;
      ASSERT_EQ(CheckAfter(state), "");
      switch (entry.expect) {
        case Expect::kChange:
          if (!kind.bulk) break;
          [[fallthrough]];
        case Expect::kRefused:
          EXPECT_LT(inside.result, 0);
          EXPECT_EQ(inside.lastError, -110);
          EXPECT_EQ(answer, alone);
          EXPECT_EQ(state, aloneState);
          break;
        case Expect::kRead:
          EXPECT_EQ(answer, alone);
          EXPECT_EQ(state, aloneState);
          break;
        case Expect::kStackLeft:
          EXPECT_EQ(answer, INT32_MIN);
          if (kind.bulk) {
            EXPECT_EQ(state, before);
          }
          break;
        case Expect::kOwnFailure:
          EXPECT_LT(inside.result, 0);
          EXPECT_EQ(answer, alone);
          EXPECT_EQ(state, aloneState);
          break;
        case Expect::kThrown:
          // A bulk call gives back its run; any other changes no record
          // (what its kind made before it, an index, stays).
          EXPECT_EQ(answer, INT32_MIN + 1);
          EXPECT_EQ(state, kind.bulk ? before : aloneState);
          break;
      }
    }
  }
}

// Hf, inside a bulk call on its table, has its change of the table refused
// and answers the refusal: the call fails as a whole (its unit rolled back,
// also without a transaction), answers its failure and names the refusal
// (last error -110); the table is as before the call.
TEST_F(HostCodeKindsTest, AHostFunctionPassingARefusalOnFailsTheWholeBulkCall) {
  Fresh("before");
  std::string before;
  ASSERT_EQ(CheckAfter(before), "");
  const struct Case {
    const char* what;
    int32_t failure;  // the call's answer for a failure
    int32_t (*run)();
  } cases[] = {
      {"replacement's values", VDB_ENGINE_ERROR,
       [] { return ReplaceWith("", "Hits = Hf(Hits) + 1", nullptr, false); }},
      {"replacement's values in a transaction", VDB_ENGINE_ERROR,
       [] { return ReplaceWith("", "Hits = Hf(Hits) + 1", nullptr, true); }},
      {"replacement's condition", VDB_ENGINE_ERROR,
       [] { return ReplaceWith("Hf(Num) > 0", "Hits = 5", nullptr, false); }},
      {"import's condition", VDB_IMPORT_FAILED,
       [] { return ImportTextWith("Hf(Num) > 0", nullptr, false); }},
  };
  const Entry* edit = nullptr;
  for (const Entry& e : kEntries)
    if (std::string(e.what) == "editing through a second cursor") edit = &e;
  ASSERT_NE(edit, nullptr);
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh("refused" + std::to_string(++run));
    inside = Inside{};
    inside.at = 3;
    inside.action = edit->run;
    inside.passOn = true;
    const int32_t answer = c.run();
    ASSERT_TRUE(inside.ran);
    EXPECT_LT(inside.result, 0);
    EXPECT_EQ(answer, c.failure);
    char text[256] = "";
    EXPECT_EQ(VdbGetLastError(text, 255), -110) << text;
    std::string state;
    ASSERT_EQ(CheckAfter(state), "");
    EXPECT_EQ(state, before);
  }
}

// The relation handle of the open table whose directory ends in `dir`
// (a staging directory); 0 when none is.
int8_t OpenUnder(const std::string& dir) {
  for (int h = 1; h <= 62; ++h) {
    char path[256] = "";
    if (VdbRltnGetDir(static_cast<int8_t>(h), path, 255) != 0) continue;
    const std::string p = path;
    if (p.size() >= dir.size() && p.compare(p.size() - dir.size(), dir.size(), dir) == 0)
      return static_cast<int8_t>(h);
  }
  return 0;
}

// The changes host code tries on a staged table through a cursor of its
// own: the answer of the step that failed, or of the last one.
int16_t AppendTo(int8_t c) {
  int16_t r = VdbTableAppend(c);
  if (r == 0) r = VdbTableAppendConfirm(c);
  if (r < 0) VdbTableAppendCancel(c);
  return r;
}
int16_t EditFirst(int8_t c) {
  int32_t r = VdbTableSetRecNo(c, 1);
  if (r >= 0) r = VdbTableEdit(c);
  if (r != 0) return static_cast<int16_t>(r);
  std::vector<uint8_t> rec(4096);
  EXPECT_EQ(VdbTableGetRecord(c, rec.data(), static_cast<int32_t>(rec.size())), 0);
  EXPECT_EQ(VdbTableSetRecordField(c, rec.data(), 2, kKindText, "written over", false), 0);
  EXPECT_EQ(VdbTableSetRecord(c, rec.data(), static_cast<int32_t>(rec.size())), 0);
  r = VdbTableEditConfirm(c);
  if (r < 0) VdbTableEditCancel(c);
  return static_cast<int16_t>(r);
}
int16_t DeleteFirst(int8_t c) {
  const int32_t r = VdbTableSetRecNo(c, 1);
  return r < 0 ? static_cast<int16_t>(r) : VdbTableDeleteRecord(c);
}

struct StagedChange {
  const char* what;
  int16_t (*change)(int8_t cursor);
};
const StagedChange kStagedChanges[] = {
    {"appending a record", AppendTo},
    {"editing record 1", EditFirst},
    {"deleting record 1", DeleteFirst},
};
// What the host code tries now (null: nothing), and whether it found the
// staged table.
const StagedChange* staged = nullptr;
bool stagedFound = false;

// The table at path as a further station finds it (CheckTableFile): its
// records when it is sound, else what is wrong and its rows as a cursor
// reads them.
std::string RowsOf(const std::string& path) {
  std::string state;
  const std::string problem = test::CheckTableFile(path, &state, true);
  if (problem.empty()) return state;
  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  if (r <= 0) return problem + ", open failed: " + std::to_string(r);
  const std::string rows = test::CursorRows(VdbTableCreate(static_cast<int8_t>(r)));
  VdbRltnCloseAll();
  return problem + ": " + rows;
}

// Runs the change on the table open under a staging directory, once.
void ChangeTheStagedTable() {
  if (staged == nullptr || inside.ran) return;
  inside.ran = true;
  const int8_t r = OpenUnder(".dat.new/");
  stagedFound = r > 0;
  if (r <= 0) return;
  const int8_t c = VdbTableCreate(r);
  if (c <= 0) return;
  char text[256] = "";
  VdbGetLastError(text, 255);
  inside.result = staged->change(c);
  inside.lastError = VdbGetLastError(text, 255);
  VdbTableDelete(c);
}

// A dBase conversion's new table and a restructuring's, open under their
// staging names while their calls build them, are those calls' tables: a
// cursor that the host code they hand control to makes on them (the
// conversion's progress routine, the restructuring's field callback while
// the new table is still empty) appends, edits and deletes nothing (last
// error 110), and each call answers and leaves its table as alone.
TEST_F(HostCodeKindsTest, HostCodeChangesNoTableThatItsCallIsBuilding) {
  const struct Call {
    const char* what;
    // Runs the call in on.dir, the host code acting where it is handed
    // control: its answer.
    int32_t (*run)();
    const char* table;  // the table it makes
    bool records;       // the staged table holds records when the host code acts
  } calls[] = {
      {"dBase conversion",
       [] {
         const std::string source = on.dir + "/source";
         const TVdbProgress progress = [](int32_t done, int32_t) {
           if (done == 2) ChangeTheStagedTable();
           return int16_t{0};
         };
         return static_cast<int32_t>(VdbConvertFromDBase(
             source.c_str(), (on.dir + "/n.dat").c_str(), progress));
       },
       "/n.dat", true},
      {"restructuring's field callback",
       [] {
         static std::vector<TFieldSpec> specs;
         static int seconds;  // calls for field 2: the second comes once the table is open
         specs = Specs();
         seconds = 0;
         for (size_t k = 0; k < specs.size(); ++k) specs[k].FieldNo = static_cast<uint16_t>(k + 1);
         return static_cast<int32_t>(VdbRltnRestructure(
             on.rltn, "", "", 0, 3, static_cast<uint16_t>(specs.size()),
             [](uint16_t fieldNo, TFieldSpec& spec, void* data) {
               spec = (*static_cast<std::vector<TFieldSpec>*>(data))[fieldNo - 1];
               if (fieldNo == 2 && ++seconds == 2) ChangeTheStagedTable();
             },
             &specs, nullptr));
       },
       "/t.dat", false},
  };
  int run = 0;
  for (const Call& call : calls) {
    SCOPED_TRACE(call.what);
    staged = nullptr;
    Fresh("alone" + std::to_string(++run));
    ASSERT_EQ(call.run(), 0) << LastErrorMsg;
    VdbRltnCloseAll();
    EXPECT_EQ(test::CheckTableFile(on.dir + call.table, nullptr), "");
    const std::string alone = RowsOf(on.dir + call.table);
    for (const StagedChange& change : kStagedChanges) {
      if (!call.records && change.change != AppendTo) continue;
      SCOPED_TRACE(change.what);
      Fresh("staged" + std::to_string(++run));
      inside = Inside{};
      staged = &change;
      stagedFound = false;
      EXPECT_EQ(call.run(), 0) << LastErrorMsg;
      ASSERT_TRUE(stagedFound);
      EXPECT_LT(inside.result, 0);
      EXPECT_EQ(inside.lastError, -110);
      VdbRltnCloseAll();
      EXPECT_EQ(RowsOf(on.dir + call.table), alone);
    }
  }
  staged = nullptr;
}

}  // namespace
}  // namespace vdb

