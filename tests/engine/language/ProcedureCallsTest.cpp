// Procedure calls from compiled text: frames, parameters by value, by
// reference and arrays, locals, nesting, and the variable table's frame
// pointers given back on every path. The procedure bodies are compiled
// expressions that a test executor runs in the call's frame.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/engine/language/CallsFixture.h"

namespace vdb::test {
namespace {

// Compiled bodies by code entry; the executor reaches them through here.
std::vector<std::string>* gBodies = nullptr;
int gRuns = 0;

void RunBody(int32_t entry, TVdbVariant& result, int32_t, int32_t) {
  ++gRuns;
  const std::string& code = gBodies->at(static_cast<size_t>(entry));
  if (code == "throw") throw std::runtime_error("body failed");
  uint16_t pos = 1;
  uint16_t depend = 0;
  const int16_t err = CalcExpression(code, pos, kModeFull, result, depend);
  SetProcedureResult(err > 0 ? err : 0);
}

struct FramePointers {
  uint16_t varPtr = VarPtr;
  uint16_t maxVarPtr = MaxVarPtr;
  uint16_t varCount = VarCount;
  bool operator==(const FramePointers&) const = default;
};

class ProcedureCallsTest : public CallsTest {
 protected:
  void SetUp() override {
    CallsTest::SetUp();
    gBodies = &bodies_;
    gRuns = 0;
    Revu = RunBody;
  }
  void TearDown() override {
    gBodies = nullptr;
    CallsTest::TearDown();
  }

  // Registers the procedure declared by `head` with the locals `locals`
  // and the body `body`, compiled as the procedure's code is compiled: in a
  // frame above the variables that exist.
  uint16_t Procedure(const std::string& head, const std::string& locals, const std::string& body) {
    const uint16_t savedPtr = VarPtr;
    VarPtr = VarCount;
    uint16_t pos = 1;
    int16_t err = 0;
    const uint16_t job = AddJob(head, static_cast<int32_t>(bodies_.size()), pos, err);
    EXPECT_EQ(err, 0) << head;
    if (!locals.empty()) {
      pos = 1;
      DefineVars(job, locals, pos, false, err);
      EXPECT_EQ(err, 0) << locals;
    }
    std::string code = body;
    TableSet files = 0;
    EXPECT_EQ(TransForm(code, files), 0) << body;
    bodies_.push_back(code);
    ClearVars();
    VarPtr = savedPtr;
    return job;
  }

  std::vector<std::string> bodies_;
};

TEST_F(ProcedureCallsTest, ValueParametersLocalsAndResults) {
  Procedure("Twice(v: REAL): REAL", "", "v * 2");
  Procedure("Greet(s: STRING; n: REAL): STRING", "t: STRING", "t := s + Choice(n, 'a', 'b', 'c')");
  const FramePointers before;
  RunOutcome r = Run("Twice(21) + Twice(Twice(1))");
  ASSERT_EQ(r.compileErr, 0);
  EXPECT_EQ(r.err, 0);
  EXPECT_DOUBLE_EQ(r.value.AsDouble(), 46);
  EXPECT_EQ(FramePointers{}, before);
  r = Run("Greet('hi', 2)");
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.value.Text, "hib");
  EXPECT_EQ(FramePointers{}, before);
  EXPECT_EQ(gRuns, 4);
  // The parameters' records hold no instances once the calls are over.
  for (TParamRec* p = JobListe[1]->Params; p != nullptr; p = p->Next)
    EXPECT_TRUE(p->Instances.empty()) << p->Name;
}

TEST_F(ProcedureCallsTest, ReferenceParametersChangeTheCallersVariables) {
  Procedure("AddTo(VAR a: REAL; b: REAL)", "", "a := a + b");
  Procedure("Fill(VAR list: REAL[3])", "", "list[2] := 7");
  const uint16_t x = Declare("x: REAL");
  Declare("arr: REAL[3]");
  ASSERT_EQ(Run("x := 1").err, 0);
  RunOutcome r = Run("AddTo(x, 5)");
  ASSERT_EQ(r.compileErr, 0);
  EXPECT_EQ(r.err, 0);
  EXPECT_DOUBLE_EQ(NumberOf(x), 6);
  r = Run("Fill(arr)");
  ASSERT_EQ(r.compileErr, 0);
  EXPECT_EQ(r.err, 0);
  EXPECT_DOUBLE_EQ(Run("arr[2]").value.AsDouble(), 7);
  // A value where a variable must stand.
  r = Run("AddTo(5, 1)");
  EXPECT_EQ(r.compileErr == 0 ? r.err : r.compileErr, 89);
}

TEST_F(ProcedureCallsTest, FramePointersComeBackAfterErrors) {
  Procedure("Bad(v: REAL): REAL", "", "v + 'x'");
  Procedure("Boom(v: REAL): REAL", "", "v");
  bodies_.back() = "throw";
  Procedure("Twice(v: REAL): REAL", "", "v * 2");
  const FramePointers before;
  RunOutcome r = Run("Bad(1)");
  EXPECT_EQ(r.err, 44);
  EXPECT_EQ(FramePointers{}, before);
  r = Run("Twice('a')");  // an argument of the wrong type
  EXPECT_EQ(r.err, 44);
  EXPECT_EQ(FramePointers{}, before);
  std::string code = "Twice(Boom(1))";
  TableSet files = 0;
  ASSERT_EQ(TransForm(code, files), 0);
  TVdbVariant v;
  EXPECT_THROW(RunCode(code, kModeFull, v), std::runtime_error);
  EXPECT_EQ(FramePointers{}, before);
  for (uint16_t j = 1; j <= LastJob; ++j)
    for (TParamRec* p = JobListe[j]->Params; p != nullptr; p = p->Next)
      EXPECT_TRUE(p->Instances.empty()) << JobListe[j]->Name;
}

TEST_F(ProcedureCallsTest, WithoutSideEffectsTheBodyDoesNotRun) {
  Procedure("Twice(v: REAL): REAL", "", "v * 2");
  ExtendedMode = false;
  RunOutcome r = Run("Twice(4)");
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.value.VarType, kVarTypeReal);
  EXPECT_DOUBLE_EQ(r.value.AsDouble(), 0);
  EXPECT_EQ(gRuns, 0);
  ExtendedMode = true;
  r = Run("Twice(4)", 0);
  EXPECT_EQ(r.err, NotConstant);
  EXPECT_EQ(gRuns, 0);
}

}  // namespace
}  // namespace vdb::test
