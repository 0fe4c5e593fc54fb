// Expressions through the engine API: checking, analysing, compiling and
// evaluating against a cursor's record, macros whose exceptions become
// error 123, selections, column formats, the function catalogue and the
// time and date texts.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/api/VdbEngInternal.h"
#include "engine/language/Vdb02.h"
#include "engine/storage/DeklaratFormat.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb {
namespace {

class ApiExprTest : public test::CursorTest {
 protected:
  void SetUp() override {
    test::CursorTest::SetUp();
    t_ = Person({{"Anna", 10}, {"Bert", 20}});
    h_ = VdbTableCreate(static_cast<int8_t>(t_));
    ASSERT_GT(h_, 0);
    ASSERT_EQ(VdbTableFirst(h_), 1);
  }

  // Compiles text for the cursor; the short string.
  std::vector<uint8_t> Code(const char* text) {
    std::vector<uint8_t> code(256, 0);
    EXPECT_EQ(VdbTokenize(h_, code.data(), 255, text), 0) << text;
    return code;
  }
  std::string Solve(const char* text, int16_t decimals = 0) {
    std::vector<uint8_t> code = Code(text);
    char buf[64] = "untouched";
    EXPECT_EQ(VdbSolve(h_, buf, code.data(), 63, decimals), 0) << text;
    return buf;
  }

  FNr t_ = 0;
  int8_t h_ = 0;
};

TEST_F(ApiExprTest, CheckAndAnalyse) {
  EXPECT_EQ(VdbCheckExpression(h_, "$Num + 1"), 0);
  EXPECT_EQ(VdbCheckExpression(h_, "$Nothing"), 8);  // the compile error's position
  EXPECT_EQ(VdbCheckExpression(h_, ")"), -45);       // the trial run's error
  EXPECT_EQ(VdbCheckExpression(h_, std::string(300, '1').c_str()), -7);

  int16_t kind = 0;
  TableSet tables = 0;
  EXPECT_EQ(VdbAnalizeExpression(h_, "  Num ", kind, tables), 0);
  EXPECT_EQ(kind, 1);
  EXPECT_TRUE(InSet(tables, static_cast<int8_t>(t_)));
  EXPECT_EQ(VdbAnalizeExpression(h_, "1 + 2", kind, tables), 0);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(VdbAnalizeExpression(h_, "(1", kind, tables), 2);
}

TEST_F(ApiExprTest, SolveOnTheCursorsRecord) {
  EXPECT_EQ(Solve("$Num * 2"), "20");
  const std::string point(1, GetDecimalChar());
  EXPECT_EQ(Solve("$Num / 4", 2), "2" + point + "50");
  EXPECT_EQ(Solve("$Num / 4", 20), "2" + point + "50000000000");  // at most 11 decimals
  EXPECT_EQ(Solve("$Name"), "Anna");
  EXPECT_EQ(Solve("1; $Num + 1"), "11");  // the last item's value
  ASSERT_EQ(VdbTableMoveBy(h_, 1), 1);
  EXPECT_EQ(Solve("$Name"), "Bert");

  // A lone column of the cursor's table comes from its record buffer, also
  // for a value that was never written.
  B(h_).RecBuf[0] = 3;
  std::memcpy(B(h_).RecBuf.data() + 1, "Zed", 3);
  const uint8_t column[4] = {3, t_, 1, 0};
  char buf[16] = "";
  EXPECT_EQ(VdbSolve(h_, buf, column, 15, 0), 0);
  EXPECT_STREQ(buf, "Zed");

  EXPECT_EQ(VdbSolve(51, buf, column, 15, 0), -101);
  // Handle 0 is the primary table handle.
  ASSERT_EQ(VdbSetPrimaryTable(h_), 0);
  EXPECT_EQ(VdbSolve(0, buf, column, 15, 0), 0);
  EXPECT_STREQ(buf, "Zed");
}

TEST_F(ApiExprTest, TokenizeRefusesWhatItCannotKeep) {
  std::vector<uint8_t> code(256, 0xAA);
  // Two items without ';': error 56 with ';' as the missing item.
  EXPECT_EQ(VdbTokenize(h_, code.data(), 255, "1 2"), -7);
  char msg[256];
  EXPECT_EQ(VdbGetLastError(msg, 255), -56);
  EXPECT_NE(std::string(msg).find(';'), std::string::npos) << msg;
  EXPECT_EQ(VdbTokenize(h_, code.data(), 255, "$Nothing"), 8);
  // Longer than the caller's limit: refused, not cut.
  EXPECT_EQ(VdbTokenize(h_, code.data(), 5, "$Num + 1"), -7);
  EXPECT_EQ(VdbTokenize(h_, code.data(), 255, std::string(256, '1').c_str()), -7);

  // While a program has halted nothing is compiled or evaluated.
  PrgHalted = true;
  EXPECT_EQ(VdbTokenize(h_, code.data(), 255, "$Num"), 0);
  EXPECT_EQ(code[0], 0);
  char buf[16] = "kept";
  const uint8_t one[3] = {2, '1', '1'};
  EXPECT_EQ(VdbSolve(h_, buf, one, 15, 0), 0);
  EXPECT_STREQ(buf, "kept");
  PrgHalted = false;
}

TEST_F(ApiExprTest, TableBuiltinsKeepToTheOpenModesRights) {
  const std::string path = DF[t_]->Directory + DF[t_]->FileName;
  struct Case {
    uint16_t mode;
    const char* allowed;  // FileMode: the letters of what the mode forbids
    bool edit, append, remove;
  };
  const std::vector<Case> cases = {
      {0x10F, "", true, true, true},       {0x10B, "L", true, true, false},
      {0x10C, "NE", false, false, true},   {0x109, "EL", false, true, false},
      {0x107, "I", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allowed);
    VdbRltnCloseAll();
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, c.mode);
    ASSERT_GT(r, 0) << LastErrorMsg;
    h_ = VdbTableCreate(static_cast<int8_t>(r));
    ASSERT_GT(h_, 0);
    ASSERT_EQ(VdbTableFirst(h_), 1);
    const std::string t = std::to_string(r);
    EXPECT_EQ(Solve(("FileMode(" + t + ")").c_str()), c.allowed);
    // Writing record 1 back needs the edit right; writing one past the last
    // the append right; deleting the delete right. Refused: no value.
    const int32_t count = VdbTableRecordCount(h_);
    EXPECT_EQ(Solve(("ReadRec(" + t + ", 1); WriteRec(" + t + ", 1)").c_str()),
              c.edit ? "1" : "");
    EXPECT_EQ(Solve(("WriteRec(" + t + ", " + std::to_string(count + 1) + ")").c_str()),
              c.append ? std::to_string(count + 1) : "");
    const int32_t before = DF[r]->RecordCount;
    EXPECT_EQ(Solve(("DelRec(" + t + ", 1)").c_str()), c.remove ? "1" : "");
    EXPECT_EQ(DF[r]->RecordCount, before - (c.remove ? 1 : 0));
  }
}

int32_t ThrowingStarNum(uint16_t) { throw std::runtime_error("host failed"); }

TEST_F(ApiExprTest, MacroExceptionsBecomeError123) {
  char buf[32];
  std::vector<uint8_t> code = Code("$Num + 5");
  EXPECT_EQ(VdbExecMacro(h_, buf, code.data(), 31, 0), 0);
  EXPECT_STREQ(buf, "15");
  EXPECT_EQ(VdbExecMacro(51, buf, code.data(), 31, 0), -101);

  std::vector<uint8_t> star = Code("StarNum");
  const TGetStarNumProc saved = GetStarNum;
  GetStarNum = ThrowingStarNum;
  const int16_t r = VdbExecMacro(h_, buf, star.data(), 31, 0);
  GetStarNum = saved;
  EXPECT_EQ(r, -7);
  char msg[256];
  EXPECT_EQ(VdbGetLastErrorPos(msg, 255), 0);
  EXPECT_STREQ(msg, "host failed");
  EXPECT_EQ(VdbGetLastError(msg, 255), -123);
}

TEST_F(ApiExprTest, Selections) {
  std::vector<uint8_t> code(256, 0);
  ASSERT_EQ(VdbTokenizeSelection(h_, code.data(), 255, "$Num > 15"), 0);
  EXPECT_GT(VdbEvalSelection(h_, code.data()), 0);  // Anna: no match
  ASSERT_EQ(VdbTableMoveBy(h_, 1), 1);
  EXPECT_EQ(VdbEvalSelection(h_, code.data()), 0);
  EXPECT_EQ(VdbEvalSelection(51, code.data()), -101);
  EXPECT_EQ(VdbTokenizeSelection(h_, code.data(), 255, "$Nothing > 1"), 9);
  EXPECT_EQ(VdbTokenizeSelection(h_, code.data(), 255, std::string(256, ' ').c_str()), -44);
}

TEST_F(ApiExprTest, FormatsAndLinks) {
  EXPECT_EQ(VdbCheckFormat("$Name:10 $Num:6"), 0);
  EXPECT_LT(VdbCheckFormat("$Name +"), 0);
  EXPECT_LT(VdbCheckStaticLink("no link"), 0);
  EXPECT_EQ(VdbCheckStaticLink(std::string(300, 'x').c_str()), -7);
}

TEST_F(ApiExprTest, FunctionCatalogueAndClock) {
  // Every name of every group has a description or answers -203; names
  // found are found again by name.
  int described = 0;
  for (int16_t group = 0; group < 256; ++group) {
    const int16_t n = VdbGetFunctionCount(group);
    for (int16_t i = 1; i <= n; ++i) {
      char name[64] = "";
      int32_t flag = 0;
      VdbGetFunctionName(group, i, name, 63, flag);
      ASSERT_GT(std::strlen(name), 0u) << group << " " << i;
      EXPECT_TRUE(flag == 1 || flag == 2) << name;
      int32_t sort = 0, minParams = -1;
      char text[256], signature[256];
      const int16_t r = VdbGetFunctionDescription(name, sort, text, 255, signature, 255, minParams);
      if (r == 0) {
        ++described;
        EXPECT_TRUE(sort >= 1 && sort <= 3) << name;
        EXPECT_GE(minParams, 0) << name;
      } else {
        EXPECT_EQ(r, -203) << name;
      }
    }
  }
  EXPECT_GT(described, 0);
  int32_t sort = 7, minParams = 7;
  char text[8] = "same", signature[8] = "same";
  EXPECT_EQ(VdbGetFunctionDescription("NoSuchFunction", sort, text, 7, signature, 7, minParams),
            -203);
  EXPECT_STREQ(text, "same");
  EXPECT_EQ(sort, 7);

  char time[16], date[16];
  VdbGetTime(time, 15);
  VdbGetDate(date, 15);
  EXPECT_EQ(std::strlen(time), 5u);
  EXPECT_EQ(time[2], ':');
  EXPECT_EQ(std::strlen(date), 10u);
  EXPECT_EQ(date[2], '.');
  EXPECT_EQ(date[5], '.');
}

}  // namespace
}  // namespace vdb
