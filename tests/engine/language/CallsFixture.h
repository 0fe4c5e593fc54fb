// Shared fixture of the call tests (host user functions, objects, system
// functions, procedures): tables in a scratch directory as the formula tests
// make them, the host-function and system-function modules started, side
// effects on, and a helper that compiles expression text and runs it in
// full evaluation. Everything is put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/language/EasyExec.h"
#include "engine/language/HostFunctions.h"
#include "engine/language/ObjectModel.h"
#include "engine/language/ProcedureCalls.h"
#include "engine/language/SystemFunctions.h"
#include "engine/language/Vdb02.h"
#include "engine/language/VdbVariant.h"
#include "engine/language/VdbVars.h"
#include "tests/engine/language/FormelnFixture.h"

namespace vdb::test {

struct RunOutcome {
  int16_t compileErr = 0;
  int16_t err = 0;
  TVdbVariant value;
  std::string code;
};

class CallsTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    StartUserFunc();
    StartSysFuncs();
    ExtendedMode = true;
    stackTop_ = EasyStack->Top();
  }
  void TearDown() override {
    EXPECT_EQ(EasyStack->Top(), stackTop_) << "value stack left deeper or shallower";
    Revu = NoRevu;
    // Variables go first, while the reference counting is in place: they
    // release the objects they hold.
    StartVdbVars();
    TableTest::TearDown();
    StartUserFunc();
    EXPECT_EQ(TheObjectModel().GetCountObjects(), 0) << "objects left in the model";
    TheObjectModel().Reset();
  }

  // Compiles `text` and, when that succeeds, runs it in `mode`.
  static RunOutcome Run(const std::string& text, uint8_t mode = kModeFull) {
    RunOutcome o;
    o.code = text;
    TableSet files = 0;
    LastError = TLastErrorRec{};
    o.compileErr = TransForm(o.code, files);
    if (o.compileErr != 0) return o;
    o.err = RunCode(o.code, mode, o.value);
    return o;
  }
  static int16_t RunCode(const std::string& code, uint8_t mode, TVdbVariant& value) {
    uint16_t pos = 1;
    uint16_t depend = 0;
    return CalcExpression(code, pos, mode, value, depend);
  }
  static double NumberOf(uint16_t varNo) {
    TVdbVariant v;
    uint16_t depend = 0;
    GetVarAsVariant(varNo, kModeFull, v, depend);
    return v.AsDouble();
  }
  static std::string TextOf(uint16_t varNo) {
    TVdbVariant v;
    uint16_t depend = 0;
    GetVarAsVariant(varNo, kModeFull, v, depend);
    return v.Text;
  }

 private:
  uint8_t* stackTop_ = nullptr;
};

}  // namespace vdb::test
