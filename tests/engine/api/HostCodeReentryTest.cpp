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

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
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
};
HostFunction hf;

int16_t HostExec(uint16_t, uint16_t, TVdbStackEntry* stack) {
  ++hf.calls;
  if (hf.calls == hf.throwAt) throw std::runtime_error("host function failed");
  if (hf.calls == hf.insideAt && hf.inside != nullptr) {
    hf.insideResult = hf.inside();
    hf.insideRan = true;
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
    const TCommand hfCommand = Command(1, "Hf", "R", 'R');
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
  static TCommand Command(uint16_t id, const char* name, const char* params, char result) {
    TCommand c{};
    c.Id = id;
    std::strncpy(c.Name, name, 40);
    std::strncpy(c.Params, params, 20);
    c.ResultType = result;
    return c;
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
    {"restructuring", [] {
       static std::vector<TFieldSpec> specs = {
           test::Spec("Id", kColAutoInc, 1, 1, "Name"), test::Spec("Name", kColString, 20, 2),
           test::Spec("Num", kColSmallInt, 0, 3), test::Spec("Note", kColMemo, 0, 4),
           test::Spec("Hits", kColLongInt, 0, 5), test::Spec("Extra", kColLongInt, 0)};
       return static_cast<int32_t>(VdbRltnRestructure(on.rltn, "", "", 0, 3,
                                                      static_cast<uint16_t>(specs.size()),
                                                      test::FromSpecs, &specs, Progress));
     }},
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
    {"deleting an index", [] { return VdbRltnDeleteIndex(on.rltn, "BYNUM"); }, false},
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

}  // namespace
}  // namespace vdb
