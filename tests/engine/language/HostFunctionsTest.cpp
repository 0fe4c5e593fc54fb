// Host user functions: the registry and declarations, and calls from
// compiled expression text through the host's one callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/VdbMemos.h"
#include "tests/engine/language/CallsFixture.h"

namespace vdb::test {
namespace {

// What the host callback saw and does; C callbacks reach it through here.
struct HostLog {
  int calls = 0;
  uint16_t lastId = 0;
  std::vector<std::string> strings;  // string parameters of the last call
};
HostLog* gLog = nullptr;

// The test host: function 1 adds its two numbers, 2 adds 10 to its
// by-reference number and appends '!' to its by-reference string, 3 joins
// its three strings with '|', 83 returns its fifth parameter and replaces
// it, 9 fails with error 77.
int16_t TestHost(uint16_t group, uint16_t id, TUserStackEntry* params) {
  EXPECT_EQ(group, kGroupUserFunc);
  TUserStackEntry* p = params + 2;  // entry 0
  ++gLog->calls;
  gLog->lastId = id;
  switch (id) {
    case 1:
      SetUserStackDouble(params[0], UserStackDouble(p[0]) + UserStackDouble(p[1]));
      return 0;
    case 2:
      SetUserStackDouble(p[0], UserStackDouble(p[0]) + 10);
      SetUserStackString(p[1], UserStackString(p[1]) + "!");
      SetUserStackInt32(params[0], UserStackInt32(p[2]) * 2);
      return 0;
    case 3:
      SetUserStackString(params[0], UserStackString(p[0]) + "|" + UserStackString(p[1]) + "|" +
                                        UserStackString(p[2]));
      return 0;
    case 83:
      SetUserStackString(params[0], UserStackString(p[4]));
      SetUserStackString(p[4], "from host");
      return 0;
    case 4:
      gLog->strings = {UserStackString(p[0])};
      SetUserStackDouble(params[0], UserStackString(p[0]).size());
      return 0;
    case 9:
      return -77;
    default:
      return -1;
  }
}

class HostFunctionsTest : public CallsTest {
 protected:
  void SetUp() override {
    CallsTest::SetUp();
    gLog = &log_;
    ASSERT_EQ(AddUserFunc("Add2:R( R R)", kGroupUserFunc, 1, 2), 0);
    ASSERT_EQ(AddUserFunc("Bump:I(VRVS I)", kGroupUserFunc, 2, 3), 0);
    ASSERT_EQ(AddUserFunc("Join:S( S S S)", kGroupUserFunc, 3, 2), 0);
    ASSERT_EQ(AddUserFunc("Fails:R", kGroupUserFunc, 9, 0), 0);
  }
  void TearDown() override {
    gLog = nullptr;
    CallsTest::TearDown();
  }
  HostLog log_;
};

TEST_F(HostFunctionsTest, DeclarationsAreParsedAndRefused) {
  struct Case {
    const char* text;
    uint16_t id;
    int16_t result;
    const char* name;  // looked up afterwards when result is 0
    const char* signature;
    uint8_t id2;
  };
  const Case cases[] = {
      {"SUM2:R( R R)", 5, 0, "sum2", "R R R", 5},
      {"sum2:R", 6, -1, "SUM2", "R R R", 5},  // same name in another case: refused
      {"F:S( S)12", 7, 0, "f", "S S", 12},
      {"G:I", 8, 0, "G", "I", 8},
      {"H:R( R)x", 4, 0, "H", "R R", 4},  // no number after ')': Id stays
      {"F", 1, 1, nullptr, nullptr, 0},
      {"K:", 1, 2, nullptr, nullptr, 0},
      {"K:R( R", 1, 3, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AddUserFunc(c.text, kGroupUserFunc, c.id, 1), c.result);
    if (c.name == nullptr) continue;
    std::string sig;
    uint8_t id = 0, group = 0;
    uint16_t required = 0;
    ASSERT_TRUE(GetUserFunc(c.name, sig, id, group, required));
    EXPECT_EQ(sig, c.signature);
    EXPECT_EQ(id, c.id2);
    EXPECT_EQ(group, kGroupUserFunc);
  }
  std::string sig;
  uint8_t id = 0, group = 0;
  uint16_t required = 0;
  EXPECT_FALSE(GetUserFunc("K", sig, id, group, required));

  // A parameter list holds 18 parameters; a 19th is refused at registration.
  std::string pairs;
  for (int i = 0; i < 18; ++i) pairs += " R";
  EXPECT_EQ(AddUserFunc("Wide:R(" + pairs + ")", kGroupUserFunc, 20, 0), 0);
  EXPECT_EQ(AddUserFunc("Wider:R(" + pairs + " R)", kGroupUserFunc, 21, 0), 3);
  EXPECT_FALSE(GetUserFunc("Wider", sig, id, group, required));
}

TEST_F(HostFunctionsTest, NameOfAnIdIsTheFirstInPreOrder) {
  InitUserFuncs();
  // M is the root; B goes left, Z right; both share Id 7 with nothing else.
  ASSERT_EQ(SetUserFunc("M", "R", ' ', 1, 0), 0);
  ASSERT_EQ(SetUserFunc("Z", "R", ' ', 7, 0), 0);
  ASSERT_EQ(SetUserFunc("B", "R", ' ', 7, 0), 0);
  std::string name;
  ASSERT_TRUE(GetUserFuncName(7, name));
  EXPECT_EQ(name, "B");
  ASSERT_TRUE(GetUserFuncName(0x0107, name));  // only the low byte counts
  EXPECT_EQ(name, "B");
  EXPECT_FALSE(GetUserFuncName(8, name));
}

TEST_F(HostFunctionsTest, CompiledCallsReachTheHostWithTheirArguments) {
  SetExecUserFunc(TestHost);
  RunOutcome r = Run("Add2(2, 3.5) * 2");
  ASSERT_EQ(r.compileErr, 0);
  EXPECT_EQ(r.err, 0);
  EXPECT_DOUBLE_EQ(r.value.AsDouble(), 11);
  EXPECT_EQ(log_.calls, 1);

  // The optional third string comes as the empty string.
  r = Run("Join('a', 'b')");
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.value.Text, "a|b|");
  r = Run("Join('a', 'b', 'c')");
  EXPECT_EQ(r.value.Text, "a|b|c");

  // The reconversion shows the host function's name.
  std::string text;
  ReConvert(Run("Add2(1, 2)").code, 1, 0, text);
  EXPECT_NE(text.find("Add2"), std::string::npos) << text;
}

TEST_F(HostFunctionsTest, ByReferenceValuesComeBackIntoTheVariables) {
  SetExecUserFunc(TestHost);
  const uint16_t x = Declare("x: REAL");
  const uint16_t s = Declare("s: STRING");
  ASSERT_EQ(Run("x := 5.25").err, 0);
  ASSERT_EQ(Run("s := 'hi'").err, 0);
  RunOutcome r = Run("Bump(x, s, 21)");
  ASSERT_EQ(r.compileErr, 0);
  EXPECT_EQ(r.err, 0);
  EXPECT_DOUBLE_EQ(r.value.AsDouble(), 42);  // integer result as a number
  EXPECT_DOUBLE_EQ(NumberOf(x), 15.25);
  EXPECT_EQ(TextOf(s), "hi!");

  // A by-reference argument must be a variable.
  r = Run("Bump(5, s, 1)");
  EXPECT_EQ(r.compileErr == 0 ? r.err : r.compileErr, 56);
}

TEST_F(HostFunctionsTest, InputVariableStandsForAnOmittedParameterOfFunction83) {
  SetExecUserFunc(TestHost);
  ASSERT_EQ(AddUserFunc("Ask:S( S S S S S)", kGroupUserFunc, 83, 4), 0);
  const OldValue in = OldValue::Str("typed");
  ASSERT_EQ(VarSetValue(1, kVarTypeString, in.data(), 0), 0);
  RunOutcome r = Run("Ask('a', 'b', 'c', 'd')");
  ASSERT_EQ(r.compileErr, 0);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.value.Text, "typed");
  EXPECT_EQ(TextOf(1), "from host");
  // Written out, the fifth argument is the host's and the input stays.
  r = Run("Ask('a', 'b', 'c', 'd', 'e')");
  EXPECT_EQ(r.value.Text, "e");
  EXPECT_EQ(TextOf(1), "from host");
}

TEST_F(HostFunctionsTest, MemoColumnGoesToTheHostAsItsLines) {
  SetExecUserFunc(TestHost);
  ASSERT_EQ(AddUserFunc("Lines:R( S)", kGroupUserFunc, 4, 1), 0);
  const FNr t = Create("Notes", {Column("Name", kColString), Column("Body", kColMemo)});
  Clear(t);
  ASSERT_EQ(SetMemoStr(t, 2, Rel(t).RecordBuffer, "first line\r\nsecond line"), 0);
  RunOutcome r = Run("Lines(Body)");
  SCOPED_TRACE(HexOf(r.code) + " missed " + LastError.Missed);
  ASSERT_EQ(r.compileErr, 0);
  EXPECT_EQ(r.err, 0);
  ASSERT_EQ(log_.strings.size(), 1u);
  const std::string& text = log_.strings[0];
  EXPECT_EQ(text.find("first line"), 0u) << text;
  EXPECT_NE(text.find("second line"), std::string::npos) << text;
  EXPECT_DOUBLE_EQ(r.value.AsDouble(), static_cast<double>(text.size()));
}

TEST_F(HostFunctionsTest, WithoutCallbackOrOutsideFullEvaluationNothingIsCalled) {
  // No host callback: error 1001 and a zero number result.
  RunOutcome r = Run("Add2(1, 2)");
  EXPECT_EQ(r.err, 1001);
  EXPECT_DOUBLE_EQ(r.value.AsDouble(), 0);

  // A full evaluation calls the host also without the extended mode (a
  // search condition, a replacement): its value and by-reference results
  // are those of the extended mode.
  SetExecUserFunc(TestHost);
  const uint16_t x = Declare("x: REAL");
  const uint16_t s = Declare("s: STRING");
  ASSERT_EQ(Run("x := 1").err, 0);
  ExtendedMode = false;
  r = Run("Add2(1, 2) + Bump(x, s, 3)");
  EXPECT_EQ(r.err, 0);
  EXPECT_DOUBLE_EQ(r.value.AsDouble(), 9);
  EXPECT_EQ(log_.calls, 2);
  EXPECT_DOUBLE_EQ(NumberOf(x), 11);
  EXPECT_EQ(TextOf(s), "!");
  ExtendedMode = true;
  log_.calls = 0;
  r = Run("Join('a', 'b')", 0);  // outside full evaluation
  EXPECT_EQ(r.value.Text, "");
  EXPECT_EQ(log_.calls, 0);

  // A host error comes back negated.
  r = Run("Fails");
  EXPECT_EQ(r.err, 77);
}

TEST_F(HostFunctionsTest, BadArgumentsLeaveTheValueStackAsItWas) {
  SetExecUserFunc(TestHost);
  uint8_t* top = EasyStack->Top();
  RunOutcome r = Run("Join('a', 'b', 3)");
  ASSERT_EQ(r.compileErr, 0);
  EXPECT_EQ(r.err, 44);
  EXPECT_EQ(EasyStack->Top(), top);
  EXPECT_EQ(log_.calls, 0);

  // P-code from elsewhere with 19 parameters is refused before anything is
  // pushed; the parameter list is never written past its end.
  std::string sig = "R";
  for (int i = 0; i < 19; ++i) sig += " R";
  std::string code(1, static_cast<char>(kTokUserFunc));
  PcodePutWord(code, 1);
  code.push_back(0);
  PcodePutCountedText(code, sig);
  TVdbVariant v;
  EXPECT_EQ(RunCode(code, kModeFull, v), kErrTooComplex);
  EXPECT_EQ(EasyStack->Top(), top);
  EXPECT_EQ(log_.calls, 0);

  // Library calls cannot be made here.
  std::string lib(1, static_cast<char>(kTokLibFunc));
  PcodePutWord(lib, 1);
  EXPECT_EQ(RunCode(lib, kModeFull, v), 135);
}

}  // namespace
}  // namespace vdb::test
