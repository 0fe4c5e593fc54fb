// Variables, report variables, host commands and host objects through the
// public header alone: what a host program sees when it declares and sets
// variables, runs the statistic functions of a report and lets compiled
// code call its own commands and objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/api/ApiTables.h"

namespace vdb {
namespace {

// Compiles text with no table and evaluates it; the value's text (numbers
// without decimals). An error fails the test.
std::string Eval(const char* text) {
  uint8_t code[256] = {};
  EXPECT_EQ(VdbTokenize(0, code, 255, text), 0) << text;
  char buf[256] = "untouched";
  EXPECT_EQ(VdbSolve(0, buf, code, 255, 0), 0) << text;
  return buf;
}

// Each test declares its variables in a scope of its own and leaves no
// host command or callback behind.
class ApiVariablesTest : public ::testing::Test {
 protected:
  void SetUp() override { VdbStartVarSection(); }
  void TearDown() override {
    VdbEndVarSection();
    VdbSetExecProc(nullptr);
    VdbInstallDispatch(nullptr, nullptr, nullptr, nullptr, nullptr);
    VdbInitCommands();
    char buf[256];
    VdbGetLastError(buf, 255);
  }
};

TEST_F(ApiVariablesTest, DeclaredVariablesTakeTheValuesOfExpressions) {
  ASSERT_EQ(VdbDefineNewVar("Total", 'R'), 0);
  ASSERT_EQ(VdbDefineNewVar("Title", 'S'), 0);
  struct {
    const char* name;
    const char* value;
    int16_t result;
    const char* read;  // the expression that reads the variable back
    const char* expected;
  } cases[] = {
      {"Total", "1 + 2", 0, "Total", "3"},
      {"Total", "Total * 10", 0, "Total", "30"},
      {"Title", "'abc' + 'de'", 0, "Title", "abcde"},
      {"Title", "'x'", 0, "Title + Title", "xx"},
      // A text written bare is no string expression of the language: an
      // unknown name.
      {"Title", "abc", -50, "Title", "x"},
      // Names compare case-sensitively.
      {"total", "5", -1, "Total", "30"},
      {"Missing", "5", -1, "Total", "30"},
      // Compile and evaluation errors, and a value of the wrong type.
      {"Total", "(1", -56, "Total", "30"},
      {"Total", "'text'", -44, "Total", "30"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VdbSetVar(c.name, c.value), c.result) << c.name << " := " << c.value;
    EXPECT_EQ(Eval(c.read), c.expected) << c.name << " := " << c.value;
    if (c.result < -1) {
      // The detail of the failure is the last error.
      char msg[256] = "";
      EXPECT_EQ(VdbGetLastError(msg, 255), c.result) << c.value;
      EXPECT_STRNE(msg, "") << c.value;
    }
  }
}

TEST_F(ApiVariablesTest, DeclarationsAreRefusedWithTheParsersError) {
  struct {
    const char* name;
    char kind;
    bool accepted;
  } cases[] = {
      {"Qty", 'R', true}, {"Title", 'S', true}, {"Other", 'X', false},
      {"", 'R', false},    {"Qty", 'R', false},  // declared already
  };
  for (const auto& c : cases) {
    const int16_t r = VdbDefineNewVar(c.name, c.kind);
    if (c.accepted) {
      EXPECT_EQ(r, 0) << c.name << " " << c.kind;
    } else {
      EXPECT_LT(r, 0) << c.name << " " << c.kind;
    }
  }
  EXPECT_EQ(VdbSetVar("Other", "1"), -1);
}

TEST_F(ApiVariablesTest, ScopesHideTheOuterVariablesAndTakeTheirOwnWithThem) {
  ASSERT_EQ(VdbDefineNewVar("Outer", 'R'), 0);
  ASSERT_EQ(VdbSetVar("Outer", "1"), 0);
  VdbStartVarSection();
  EXPECT_EQ(VdbSetVar("Outer", "5"), -1);  // a scope starts empty
  ASSERT_EQ(VdbDefineNewVar("Inner", 'R'), 0);
  EXPECT_EQ(VdbSetVar("Inner", "2"), 0);
  VdbStartReport();  // the report pair is the same operation
  ASSERT_EQ(VdbDefineNewVar("Deep", 'S'), 0);
  EXPECT_EQ(VdbSetVar("Deep", "'d'"), 0);
  EXPECT_EQ(VdbSetVar("Inner", "3"), -1);
  VdbEndVarSection();
  EXPECT_EQ(VdbSetVar("Deep", "'d'"), -1);
  EXPECT_EQ(Eval("Inner"), "2");
  VdbEndReport();
  EXPECT_EQ(VdbSetVar("Inner", "7"), -1);
  EXPECT_EQ(Eval("Outer"), "1");
  // A name may be declared again once its scope is gone.
  EXPECT_EQ(VdbDefineNewVar("Inner", 'S'), 0);
  EXPECT_EQ(VdbSetVar("Inner", "'again'"), 0);
  EXPECT_EQ(Eval("Inner"), "again");
}

TEST_F(ApiVariablesTest, PageNumberOfAReport) {
  VdbStartReport();
  VdbVarsSetPageNo(9);
  VdbVarsIncPageNo();
  EXPECT_EQ(Eval("Page"), "10");
  VdbVarsSetPageNo(1);
  EXPECT_EQ(Eval("Page"), "1");
  VdbEndReport();
}

TEST_F(ApiVariablesTest, StatisticFunctionsAddEachUpdateAndStartAgainAfterAReset) {
  ASSERT_EQ(VdbDefineNewVar("Amount", 'R'), 0);
  ASSERT_EQ(VdbSetVar("Amount", "0"), 0);
  uint8_t sum[256] = {}, count[256] = {}, maxi[256] = {};
  ASSERT_EQ(VdbTokenize(0, sum, 255, "Sum(Amount)"), 0);
  ASSERT_EQ(VdbTokenize(0, count, 255, "Count(Amount)"), 0);
  ASSERT_EQ(VdbTokenize(0, maxi, 255, "Max(Amount)"), 0);
  auto value = [](const uint8_t* code) {
    char buf[64] = "";
    EXPECT_EQ(VdbSolve(0, buf, code, 63, 0), 0);
    return std::string(buf);
  };
  VdbVarsResetStatFuncs(0);
  for (const char* amount : {"4", "10", "7"}) {
    ASSERT_EQ(VdbSetVar("Amount", amount), 0);
    VdbVarsUpdateStatFuncs();
  }
  EXPECT_EQ(value(sum), "21");
  EXPECT_EQ(value(count), "3");
  EXPECT_EQ(value(maxi), "10");
  VdbVarsResetStatFuncs(0);
  ASSERT_EQ(VdbSetVar("Amount", "2"), 0);
  VdbVarsUpdateStatFuncs();
  EXPECT_EQ(value(sum), "2");
  EXPECT_EQ(value(count), "1");
  EXPECT_EQ(value(maxi), "2");
}

// ---------------------------------------------------------------------------
// Host commands.

// What the execution callback saw of its last call.
struct TSeenCall {
  uint16_t Group = 0;
  uint16_t Id = 0;
  std::string Types;  // the parameters' type letters
  int Calls = 0;
};
TSeenCall seen;

// Answers every command with the sum of its number parameters plus its Id
// (a number result) or the concatenation of its text parameters (a text
// result).
int16_t HostExec(uint16_t group, uint16_t id, TVdbStackEntry* stack) {
  seen.Group = group;
  seen.Id = id;
  seen.Types.clear();
  ++seen.Calls;
  double number = id;
  std::string text;
  for (int i = 2; i < 20 && stack[i].ValueType != ' '; ++i) {
    seen.Types += stack[i].ValueType;
    if (stack[i].ValueType == 'R') {
      double x;
      std::memcpy(&x, stack[i].ValuePtr, sizeof x);
      number += x;
    } else if (stack[i].ValueType == 'S') {
      text += static_cast<const char*>(stack[i].ValuePtr);
    }
  }
  if (stack[0].ValueType == 'R') std::memcpy(stack[0].ValuePtr, &number, sizeof number);
  if (stack[0].ValueType == 'S') std::strcpy(static_cast<char*>(stack[0].ValuePtr), text.c_str());
  return 0;
}

using test::HostCommand;

TEST_F(ApiVariablesTest, RegisteredCommandsReachTheExecutionCallbackWithTheirArguments) {
  const TCommand commands[] = {
      HostCommand(7, "Plus", "RR", 'R'),
      HostCommand(8, "Join", "SRS", 'S'),
      HostCommand(9, "Seven", "", 'R'),  // declared as its name, ':' and 'R' only
  };
  EXPECT_EQ(VdbRegisterCommands(3, commands), 230);
  VdbSetExecProc(HostExec);
  struct {
    const char* call;
    const char* expected;
    uint16_t id;
    const char* types;
  } cases[] = {
      {"Plus(1, 2)", "10", 7, "RR"},
      {"PLUS(1, 2) + 1", "11", 7, "RR"},  // names in any case
      {"Join('ab', 5, 'cd')", "abcd", 8, "SRS"},
      {"Seven + 1", "10", 9, ""},
  };
  for (const auto& c : cases) {
    seen = TSeenCall{};
    EXPECT_EQ(Eval(c.call), c.expected) << c.call;
    EXPECT_GT(seen.Calls, 0) << c.call;
    EXPECT_EQ(seen.Group, 230) << c.call;
    EXPECT_EQ(seen.Id, c.id) << c.call;
    EXPECT_EQ(seen.Types, c.types) << c.call;
  }

  // A second registration of a name is skipped without a word; the first
  // stays.
  const TCommand again = HostCommand(3, "plus", "R", 'R');
  EXPECT_EQ(VdbRegisterCommands(1, &again), 230);
  EXPECT_EQ(Eval("Plus(1, 2)"), "10");

  // An Id the language cannot pass back unchanged: not registered, rather
  // than reaching the callback as command 300 & 255 = 44.
  const TCommand wide = HostCommand(300, "Wide", "", 'R');
  EXPECT_EQ(VdbRegisterCommands(1, &wide), 230);
  uint8_t wideCode[256] = {};
  EXPECT_NE(VdbTokenize(0, wideCode, 255, "Wide + 1"), 0);

  // Forgotten commands no longer compile.
  VdbExitCommands();
  uint8_t code[256] = {};
  EXPECT_NE(VdbTokenize(0, code, 255, "Plus(1, 2)"), 0);
}

TEST_F(ApiVariablesTest, RegisteringNothingGivesTheCallGroup) {
  EXPECT_EQ(VdbRegisterCommands(0, nullptr), 230);
  const TCommand c = HostCommand(1, "Unused", "", 'R');
  EXPECT_EQ(VdbRegisterCommands(0, &c), 230);
  EXPECT_EQ(VdbRegisterCommands(-4, &c), 230);
  uint8_t code[256] = {};
  EXPECT_NE(VdbTokenize(0, code, 255, "Unused"), 0);
}

TEST_F(ApiVariablesTest, ACommandWithoutCallbackFailsItsEvaluation) {
  const TCommand c = HostCommand(4, "Lonely", "", 'R');
  VdbRegisterCommands(1, &c);
  uint8_t code[256] = {};
  ASSERT_EQ(VdbTokenize(0, code, 255, "Lonely + 1"), 0);
  char buf[64] = "";
  EXPECT_EQ(VdbSolve(0, buf, code, 63, 0), VDB_INVALID_EXPRESSION);
}

// ---------------------------------------------------------------------------
// Host objects.

// A host class with one number property "Width" (member 1) and one method
// "Scale" (member 2) taking a number.
int16_t FindMember(uint16_t, const char* name) {
  if (std::strcmp(name, "Width") == 0 || std::strcmp(name, "WIDTH") == 0) return 1;
  if (std::strcmp(name, "Scale") == 0 || std::strcmp(name, "SCALE") == 0) return 2;
  return 0;
}
int16_t Attributes(uint16_t, uint16_t member, TVdbMemberAttributes& a) {
  std::memset(&a, 0, sizeof a);
  std::strcpy(a.Name, member == 1 ? "Width" : "Scale");
  a.IsProperty = member == 1 ? 1 : 0;
  a.TypeId = 3;
  if (member == 2) std::strcpy(a.Signature, "R R");
  return member == 1 || member == 2 ? 0 : -1;
}
std::vector<std::string> objectCalls;
int16_t Property(uint16_t object, uint16_t member, TVdbStackEntry* stack) {
  objectCalls.push_back("get " + std::to_string(object) + "." + std::to_string(member));
  const double width = 640;
  std::memcpy(stack[0].ValuePtr, &width, sizeof width);
  return 0;
}
int16_t Method(uint16_t object, uint16_t member, TVdbStackEntry* stack) {
  objectCalls.push_back("call " + std::to_string(object) + "." + std::to_string(member));
  double x;
  std::memcpy(&x, stack[2].ValuePtr, sizeof x);
  x *= 3;
  std::memcpy(stack[0].ValuePtr, &x, sizeof x);
  return 0;
}

TEST_F(ApiVariablesTest, HostObjectsAreReachedThroughTheDispatchCallbacks) {
  objectCalls.clear();
  VdbInstallDispatch(FindMember, Attributes, Property, nullptr, Method);
  // Members of Self (the host's object at start) by their bare names.
  EXPECT_EQ(Eval("Width + 1"), "641");
  EXPECT_EQ(Eval("Scale(5)"), "15");
  ASSERT_FALSE(objectCalls.empty());
  EXPECT_EQ(objectCalls.front(), "get 1000.1");
  EXPECT_EQ(objectCalls.back(), "call 1000.2");
}

// ---------------------------------------------------------------------------
// The heartbeat.

void OneNumberColumn(uint16_t, TFieldSpec& spec, void*) {
  spec = TFieldSpec{};
  std::strcpy(spec.Name, "Num");
  spec.DataType = 2;  // small integer
}

TEST_F(ApiVariablesTest, StopSendLeavesALongHeartbeatBeforeThePause) {
  test::TempDir dir;
  const std::string path = dir.File("beat.dat");
  ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 1, OneNumberColumn, nullptr, 0), 0);
  TVdbNetParams net;
  VdbGetDefaultNetParams(net);
  std::strcpy(net.PrivateDir, dir.File("private").c_str());
  VdbSetNetParams(net);
  const int16_t rltn = VdbRltnOpen(path.c_str(), "", 0, 0x0F);  // shared
  ASSERT_GT(rltn, 0);
  const int8_t table = VdbTableCreate(static_cast<int8_t>(rltn));
  ASSERT_GT(table, 0);
  ASSERT_EQ(VdbTableLock(table, 1, 0), 0);  // held through the pause

  // The one station on the table gets a hundred rounds of grace instead of
  // the ten of a periodic heartbeat.
  VdbStopSend();
  int16_t users = 0, waiters = 0, lockState = 0;
  char lines[256] = "";
  ASSERT_EQ(VdbGetNetMonitorInfo(table, users, waiters, lockState, lines, 255), 0);
  EXPECT_EQ(users, 1);
  EXPECT_NE(std::string(lines).find("Reading  100"), std::string::npos) << lines;
  VdbContSend();

  EXPECT_EQ(VdbTableUnlock(table, 1), 0);
  EXPECT_EQ(VdbRltnCloseAll(), 0);
  VdbGetDefaultNetParams(net);
  net.StationId = 0;
  net.SharedDirs[0] = '\0';
  VdbSetNetParams(net);
}

}  // namespace
}  // namespace vdb
