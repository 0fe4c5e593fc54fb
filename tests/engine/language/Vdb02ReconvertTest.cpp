// Reconversion of p-code to text: the text of compiled expressions, the
// error column, and the recording of expression errors.
#include <gtest/gtest.h>

#include <string>

#include "engine/language/Vdb02.h"
#include "engine/language/VdbVars.h"
#include "tests/engine/language/Vdb02CompilerFixture.h"

namespace vdb::test {
namespace {

using ReconvertTest = CompilerTest;

std::string TextOf(const std::string& source) {
  const CompileResult r = Compile(source);
  EXPECT_EQ(r.err, 0) << source << " missed " << r.missed;
  std::string text;
  ReConvert(r.code, 1, 0xFFFF, text);
  return text;
}

TEST_F(ReconvertTest, TextsOfCompiledExpressions) {
  Declare("x: REAL");
  Declare("a: REAL[2]");
  struct Case {
    const char* source;
    const char* text;
  };
  const Case cases[] = {
      // comparison symbols carry no blanks; keywords written by name do
      {"Amount > 100", "$ORDERS.Amount>100"},
      {"Amount <> 1 and Amount >= 2 or Amount <= 3", "$ORDERS.Amount<>1, $ORDERS.Amount>=2Or $ORDERS.Amount<=3"},
      {"Name has 'x'", "$ORDERS.Name Has \"x\""},
      {"Name ? 'x*'", "$ORDERS.Name Like \"x*\""},
      {"Name similar 'x'", "$ORDERS.Name similar \"x\""},
      {"not Flag", "Not $ORDERS.Flag"},
      {"(1 + 2) * 3 - 4 / 5", "(1+2)*3-4/5"},
      {"7 mod 2", "7Mod 2"},
      {"1.5 + 0", "1.5+0"},
      {"12:30; 65535", "750;65535"},
      {"'a\tb'", "\"a b\""},
      {"x := x + 1", "x:=x+1"},
      {"a[1]", "a[1]"},
      {"Status in [Open, Closed]", "$ORDERS.Status in [1, 2]"},
      {"CUSTOMER(Name)", "CUSTOMER.DAT($CUSTOMER.Name)"},
      {"Customer.Parent.City", ">>$ORDERS.Customer.Parent.City"},
      {"Upper(Name)", "Upper ($ORDERS.Name)"},
      {"Gro\xDF" "(Name)", "Upper ($ORDERS.Name)"},
      {"Today", "Today "},
      {"Print(1, 2)", "Print 1, 2"},
      {"Sel(Amount > 1)S", "Sel $ORDERS.Amount>1!undef!"},
      {"NLoop(x, 3, 1)", "NLoop x, 3, 1!undef!"},
      {"Choice(1, 10, 20)", "XVAL 1, 10, 20!undef!"},
      {"Sum(Amount) + 1", "Sum $ORDERS.Amount+1"},
      {"von 1 bis 2", "!undef!1<=2"},
      {"HL", "HL "},
      {"getstars", "GETSTARS "},
      {"Default", ""},
      {"L 10", "L_Form 10"},
  };
  for (const Case& c : cases) EXPECT_EQ(TextOf(c.source), c.text) << c.source;
}

TEST_F(ReconvertTest, UnknownNumbersShowUndef) {
  // Registries that know nothing.
  LanguageHooks.GetSystemFunctionName = NoSystemFunctionName;
  LanguageHooks.GetExtCallName = NoExtCallName;
  LanguageHooks.GetUserFuncName = NoUserFuncName;
  struct Case {
    std::string code;
    const char* text;
  };
  const Case cases[] = {
      {H("FF 99 01"), "!undef!"},           // no such variable
      {H("B9 09 01 00"), "!undef!"},        // no such table
      {H("B9 01 63 00"), "!undef!"},        // no such column
      {H("44 07"), "!undef!"},
      {H("C8 63"), "!undef!"},              // no such built-in
      {H("E8 06 00"), "!undef!"},           // no system functions registered
      {H("E7 01 00"), "!undef!"},
      {H("E6 05 00 01 01 52"), "!undef!"},  // no host function
      {H("DC 01"), "!undef!"},
      {H("E2 00 00"), ""},
  };
  for (const Case& c : cases) {
    std::string text;
    ReConvert(c.code, 1, 0xFFFF, text);
    EXPECT_EQ(text, c.text) << HexWithLength(c.code);
  }
}

TEST_F(ReconvertTest, NamesFromTheHooks) {
  LanguageHooks.GetSystemFunctionName = [](uint16_t n, uint16_t) {
    return n == 6 ? std::string("ASSIGNED") : std::string();
  };
  LanguageHooks.GetUserFuncName = [](uint16_t id, std::string& name) {
    if (id != 5) return false;
    name = "SUM2";
    return true;
  };
  std::string text;
  ReConvert(H("E8 06 00 28 43 01 29 2B E6 05 00 01 01 52"), 1, 0xFFFF, text);
  EXPECT_EQ(text, "ASSIGNED(1)+SUM2");
}

TEST_F(ReconvertTest, MalformedCodeEndsTheWalk) {
  // Operands cut off by the end of the code: the walk stops, nothing is read
  // past the string.
  const std::string cases[] = {H("43"), H("42 01"), H("40 00 00"), H("41 05 61"),
                               H("B9 01 01"), H("FE 03 01 04 00"), H("8A 5B 09 43"),
                               H("E6 05 00 01 09 52"), H("D5 05 01")};
  for (const std::string& code : cases) {
    std::string text;
    ReConvert(H("43 01 2B") + code, 1, 0xFFFF, text);
    EXPECT_EQ(text.substr(0, 2), "1+") << HexWithLength(code);
  }
  // Texts past 255 characters are cut.
  std::string longCode;
  for (int i = 0; i < 40; ++i) longCode += H("B9 01 02 00 2B");
  std::string text;
  ReConvert(longCode, 1, 0xFFFF, text);
  EXPECT_EQ(text.size(), 255u);
}

TEST_F(ReconvertTest, ErrorColumnIsTheTextBeforeTheFailingToken) {
  // 43 01 | 2B | B9 01 02 00 | 2A | 43 02
  const std::string code = H("43 01 2B B9 01 02 00 2A 43 02");
  struct Case {
    uint16_t errPos;
    uint16_t column;
  };
  const Case cases[] = {
      {1, 0},    // the first token
      {3, 1},    // '+'
      {4, 2},    // the column
      {5, 16},   // inside the column's operands: the next token
      {8, 16},   // '*'
      {9, 17},   // the last token
      {11, 18},  // the end
  };
  for (const Case& c : cases) {
    std::string text;
    ReConvert(code, 1, c.errPos, text);
    EXPECT_EQ(text, "1+$ORDERS.Amount*2");
    EXPECT_EQ(ReConvertErrorColumn(), c.column) << c.errPos;
  }
  // Inside the list after 'in' the column counts from the enclosing text.
  const CompileResult r = Compile("1 in [2, 3]");
  std::string text;
  ReConvert(r.code, 1, 9, text);  // the 3 inside the list
  EXPECT_EQ(text, "1 in [2, 3]");
  EXPECT_EQ(ReConvertErrorColumn(), 9);
}

TEST_F(ReconvertTest, SetReconvertRecordsTheErrorAtTheColumn) {
  const std::string code = H("43 01 2B B9 01 02 00");
  SetLastErrorPos(0, 0, std::string(), true);
  Missed = "x";
  SetReconvert(44, code, 1, 4, false);
  EXPECT_EQ(LastError.Code, 44);
  EXPECT_EQ(LastError.Pos, 3);
  EXPECT_EQ(LastError.Text, "1+$ORDERS.Amount");
  // Without Force a recorded error stays; TestReconvert records nothing then.
  SetReconvert(45, code, 1, 1, false);
  EXPECT_EQ(LastError.Code, 44);
  TestReconvert(46, code, 1, 1);
  EXPECT_EQ(LastError.Code, 44);
  // With Force it is replaced; with none recorded TestReconvert records.
  SetReconvert(45, code, 1, 1, true);
  EXPECT_EQ(LastError.Code, 45);
  EXPECT_EQ(LastError.Pos, 1);
  SetLastErrorPos(0, 0, std::string(), true);
  TestReconvert(46, code, 3, 3);
  EXPECT_EQ(LastError.Code, 46);
  EXPECT_EQ(LastError.Text, "+$ORDERS.Amount");
  EXPECT_EQ(LastError.Pos, 1);
}

TEST_F(ReconvertTest, MembersFollowTheirClasses) {
  LanguageHooks.GetMemberInfo = [](uint16_t cls, uint16_t m, std::string& name, bool& prop,
                         int32_t& type) -> uint16_t {
    if (cls == 1000 && m == 3) {
      name = "Parent";
      prop = true;
      type = 1001;
      return 0;
    }
    if (cls == 1001 && m == 7) {
      name = "Run";
      prop = false;
      type = 3;
      return 0;
    }
    return 1;
  };
  std::string text;
  ReConvert(H("B8 E8 03 2E B6 03 00 2E B7 07 00"), 1, 0xFFFF, text);
  EXPECT_EQ(text, "Parent.Run");
  ReConvert(H("B8 E8 03 2E B7 07 00"), 1, 0xFFFF, text);
  EXPECT_EQ(text, "!undef!");
}

}  // namespace
}  // namespace vdb::test
