// The edges of one public call: host code's own call that fails inside a
// bulk call answers for itself (the bulk call answers its own run); a call
// left by an exception gives back what it took, as a failure does; a macro
// run that fails ends the transactions it began; an opening without write
// rights leaves an empty journal where it lies.
#include <gtest/gtest.h>

#include <cerrno>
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

std::vector<TFieldSpec> Specs() {
  return {test::Spec("Id", kColAutoInc, 1, 0, "Name"), test::Spec("Name", kColString, 20),
          test::Spec("Num", kColSmallInt, 0), test::Spec("Hits", kColLongInt, 0)};
}

// What the host code does inside the call, at its second run.
struct Inside {
  int calls = 0;
  std::string openPath;  // a table the host code opens while its opens fail
  int16_t result = 1;
  bool throws = false;
  std::string foreignPath;  // a file another program writes meanwhile
  std::string firstForeign;  // one it writes at the first call, before the target opens
  test::FaultyFileIo* failFromFirst = nullptr;  // put in place at the first call
};
Inside inside;

int16_t OpenWhileOpensFail() {
  test::FaultyFileIo io;
  io.FailOpens(1, 1000);
  SetDefaultLowFileIo(&io);
  const int16_t r = VdbRltnOpen(inside.openPath.c_str(), "", 0, 0x0F);
  SetDefaultLowFileIo(nullptr);
  if (r > 0) VdbRltnClose(static_cast<int8_t>(r));
  return r;
}

int16_t Progress(int32_t, int32_t) {
  if (++inside.calls == 1) {
    if (!inside.firstForeign.empty()) std::ofstream(inside.firstForeign) << "another program's";
    if (inside.failFromFirst != nullptr) SetDefaultLowFileIo(inside.failFromFirst);
  }
  if (inside.calls != 2) return 0;
  if (!inside.foreignPath.empty()) std::ofstream(inside.foreignPath) << "another program's";
  if (inside.throws) throw std::runtime_error("progress routine failed");
  if (!inside.openPath.empty()) inside.result = OpenWhileOpensFail();
  return 0;
}

int16_t ThrowingHostFunction(uint16_t, uint16_t, TVdbStackEntry*) {
  throw std::runtime_error("host function failed");
}

class CallEdgesTest : public test::CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    test::UseStation(dir_.Path() + "/priv", 1);
    std::vector<TFieldSpec> specs = Specs();
    for (const char* name : {"t", "s"}) {
      const std::string path = Path(name);
      ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 4, test::FromSpecs, &specs, 0), 0)
          << LastErrorMsg;
      const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
      ASSERT_GT(r, 0);
      for (int i = 1; i <= kRows; ++i)
        ASSERT_EQ(test::AddRow(static_cast<FNr>(r),
                               {"", std::string(name) + std::to_string(i), std::to_string(i), "0"}),
                  0);
      VdbRltnClose(static_cast<int8_t>(r));
    }
    inside = Inside{};
  }
  void TearDown() override {
    VdbRltnCloseAll();
    SetDefaultLowFileIo(nullptr);
    VdbSetExecProc(nullptr);
    VdbInitCommands();
    CursorTest::TearDown();
  }
  std::string Path(const std::string& name) const { return dir_.Path() + "/" + name + ".dat"; }

  // Opens table name with a cursor: the cursor.
  int8_t Cursor(const std::string& name, int8_t& rltn) {
    const int16_t r = VdbRltnOpen(Path(name).c_str(), "", 0, 0x0F);
    EXPECT_GT(r, 0);
    rltn = static_cast<int8_t>(r);
    const int8_t h = VdbTableCreate(rltn);
    EXPECT_GT(h, 0);
    return h;
  }

  // The sum of column `column` over table name, read by a fresh opening.
  int64_t Sum(const std::string& name, const char* column) {
    int8_t r = 0;
    const int8_t h = Cursor(name, r);
    int64_t sum = 0;
    for (int32_t m = VdbTableFirst(h); m >= 0; m = VdbTableMoveBy(h, 1)) {
      char text[64] = {};
      VdbTableGetStr(h, column, text, 63);
      sum += std::atol(text);
    }
    VdbTableDelete(h);
    VdbRltnClose(r);
    return sum;
  }
};

TEST_F(CallEdgesTest, HostCodesFailedCallIsItsOwnAnswer) {
  for (const bool transaction : {false, true}) {
    int8_t r = 0;
    const int8_t h = Cursor("t", r);
    inside = Inside{};
    inside.openPath = Path("s");
    ASSERT_EQ(VdbSetPrimaryTable(h), 0);
    const int32_t replaced = VdbTableReplace(h, "", "Hits = Hits + 1", Progress, transaction);
    EXPECT_LT(inside.result, 0) << "the host code's open met the failing device";
    EXPECT_EQ(replaced, kRows) << (transaction ? "with a transaction" : "");
    VdbTableDelete(h);
    VdbRltnClose(r);
    EXPECT_EQ(Sum("t", "Hits"), transaction ? 2 * kRows : kRows);
  }
}

TEST_F(CallEdgesTest, AnExportLeftByAnExceptionLeavesNoFile) {
  int8_t r = 0;
  const int8_t h = Cursor("t", r);
  inside.throws = true;
  const std::string out = dir_.Path() + "/out.txt";
  inside.foreignPath = dir_.Path() + "/out.xml";
  EXPECT_THROW(VdbTableExportToSdf(h, out.c_str(), '"', ';', false, 0, "", Progress),
               std::runtime_error);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(fs::exists(inside.foreignPath)) << "another program's file of the base name stays";
  // The call's scope is gone with it: the next call works as before.
  EXPECT_EQ(VdbTableExportToSdf(h, out.c_str(), '"', ';', false, 0, "", nullptr), kRows);
  EXPECT_TRUE(fs::exists(out));
}

// A file of the target's base name that another program makes before the
// export opens its target (while the progress routine's first call runs)
// stays through an export that fails at its target's writes; the target
// goes, in every format.
TEST_F(CallEdgesTest, AFailedExportTakesBackOnlyTheFilesItMade) {
  struct Case {
    const char* target;
    const char* foreign;
    int32_t (*run)(int8_t, const std::string&);
  } cases[] = {
      {"out.txt", "out.dbt",
       [](int8_t h, const std::string& p) {
         return VdbTableExportToSdf(h, p.c_str(), '"', ';', false, 0, "", Progress);
       }},
      {"out.DBF", "out.dbt",
       [](int8_t h, const std::string& p) {
         return VdbTableExportToDBase(h, p.c_str(), 0, "", Progress);
       }},
      {"out.dat", "out.mmo",
       [](int8_t h, const std::string& p) {
         return VdbTableExportToVdb(h, p.c_str(), "", Progress);
       }},
  };
  int8_t r = 0;
  const int8_t h = Cursor("t", r);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string out = dir_.Path() + "/" + c.target;
    test::FaultyFileIo io;
    io.FailWritesFrom(1);
    inside = Inside{};
    inside.firstForeign = dir_.Path() + "/" + c.foreign;
    inside.failFromFirst = &io;
    const int32_t answer = c.run(h, out);
    SetDefaultLowFileIo(nullptr);
    EXPECT_LT(answer, 0);
    EXPECT_TRUE(io.Failed());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::exists(inside.firstForeign)) << "another program's file of the base name stays";
    fs::remove(inside.firstForeign);
  }
  VdbTableDelete(h);
  VdbRltnClose(r);
  EXPECT_EQ(Sum("t", "Num"), kRows * (kRows + 1) / 2) << "the source reads as before";
}

TEST_F(CallEdgesTest, AMarkLeftByAnExceptionLeavesTheMarksAsTheyWere) {
  TCommand hf = test::HostCommand(1, "Hf", "R", 'R');
  ASSERT_EQ(VdbRegisterCommands(1, &hf), 230);
  VdbSetExecProc(ThrowingHostFunction);
  int8_t r = 0;
  const int8_t h = Cursor("t", r);
  ASSERT_EQ(VdbTableMark(h, "Num < 3", 1, nullptr), 2);
  EXPECT_THROW(VdbTableMark(h, "Num > 20 AND Hf(Num) > 0", 1, nullptr), std::runtime_error);
  EXPECT_EQ(VdbTableGetNumMarks(h), 2) << "the two marks stand, and no other";
}

TEST_F(CallEdgesTest, AFailedMacroRunEndsTheTransactionsItBegan) {
  int8_t r = 0;
  const int8_t h = Cursor("t", r);
  const std::string t = std::to_string(r);
  const std::string text = "TransOn(" + t + "); ReadRec(" + t + ", 2); SetField(" + t +
                           ", 3, '77'); WriteRec(" + t + ", 2); SetField(" + t + ", 99, 'x')";
  uint8_t code[256] = {};
  ASSERT_EQ(VdbTokenize(h, code, 255, text.c_str()), 0);
  char result[256] = "";
  EXPECT_EQ(VdbExecMacro(h, result, code, 255, 0), VDB_INVALID_EXPRESSION);
  // The transaction is gone with its change: a change made now is kept
  // past the close.
  ASSERT_GE(VdbTableFirst(h), 0);
  ASSERT_GE(VdbTableMoveBy(h, 4), 0);
  ASSERT_EQ(VdbTableEdit(h), 0);
  ASSERT_EQ(VdbTableSetStr(h, "Num", "500"), 0);
  ASSERT_EQ(VdbTableEditConfirm(h), 0);
  VdbTableDelete(h);
  VdbRltnCloseAll();
  EXPECT_EQ(Sum("t", "Num"), kRows * (kRows + 1) / 2 - 5 + 500);
  EXPECT_FALSE(fs::exists(dir_.Path() + "/t.tra") &&
               fs::file_size(dir_.Path() + "/t.tra") > 0);
}

// A transaction a run begins covers what later calls change under it: a
// roll-back in a third call takes it back.
TEST_F(CallEdgesTest, ARollBackTakesBackWhatLaterCallsChangedUnderTheTransaction) {
  int8_t r = 0;
  const int8_t h = Cursor("t", r);
  const std::string t = std::to_string(r);
  auto run = [h](const std::string& text) {
    uint8_t code[256] = {};
    EXPECT_EQ(VdbTokenize(h, code, 255, text.c_str()), 0) << text;
    char result[256] = "";
    return VdbExecMacro(h, result, code, 255, 0);
  };
  for (const bool sql : {false, true}) {
    ASSERT_EQ(run("TransOn(" + t + ")"), 0);
    if (sql) {
      const int8_t s = static_cast<int8_t>(VdbStmtCreate());
      ASSERT_EQ(VdbStmtSetSQLText(s, "UPDATE t SET Num = 77 WHERE Name = 't2'"), 0);
      ASSERT_EQ(VdbStmtPrepare(s, dir_.Path().c_str()), 0);
      EXPECT_EQ(VdbStmtExecute(s, false), 0);
      VdbStmtDelete(s);
    } else {
      ASSERT_EQ(run("ReadRec(" + t + ", 2); SetField(" + t + ", 3, '77'); WriteRec(" + t + ", 2)"),
                0);
    }
    ASSERT_EQ(run("RollBack(" + t + "); TransOff(" + t + ")"), 0);
  }
  VdbTableDelete(h);
  VdbRltnCloseAll();
  EXPECT_EQ(Sum("t", "Num"), kRows * (kRows + 1) / 2);
}

TEST_F(CallEdgesTest, AReadOnlyOpeningLeavesAnEmptyJournal) {
  const std::string journal = dir_.Path() + "/t.tra";
  std::ofstream{journal};
  ASSERT_TRUE(fs::exists(journal));
  const int16_t r = VdbRltnOpen(Path("t").c_str(), "", 0, 0);
  ASSERT_GT(r, 0);
  VdbRltnClose(static_cast<int8_t>(r));
  EXPECT_TRUE(fs::exists(journal));
  EXPECT_EQ(fs::file_size(journal), 0u);
}

}  // namespace
}  // namespace vdb
