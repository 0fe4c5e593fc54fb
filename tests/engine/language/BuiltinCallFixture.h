// Shared helpers of the built-in tests: hand-built calls (group byte, code
// byte, '(' arguments ')'), evaluation in a chosen mode, and a table of
// cases that give a value or an error. The fixture starts the variable
// module and the interpreter per test and puts the module flags back.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/language/Vdb02.h"
#include "engine/language/VdbVariant.h"
#include "tests/engine/language/PcodeTokens.h"
#include "tests/engine/language/VdbVarsFixture.h"

namespace vdb::test {

inline std::string N(double x) { return pcode::D(x); }  // always the double form

// A built-in call with its arguments; group 220 (star functions) is written
// with its token byte.
inline std::string Call(uint8_t group, uint8_t code, std::initializer_list<std::string> args) {
  std::string s;
  s.push_back(static_cast<char>(group == kGroupStar ? kTokStar : group));
  s.push_back(static_cast<char>(code));
  s.push_back('(');
  bool first = true;
  for (const std::string& a : args) {
    if (!first) s.push_back(static_cast<char>(kTokAnd));
    s += a;
    first = false;
  }
  s.push_back(')');
  return s;
}

struct Result {
  int16_t err = 0;
  TVdbVariant value;
  uint16_t depend = 0;
};

inline Result Eval(const std::string& code, uint8_t mode = kModeFull) {
  Result r;
  uint16_t pos = 1;
  r.err = CalcExpression(code, pos, mode, r.value, r.depend);
  return r;
}

// The p-code of the text; the compilation is expected to succeed.
inline std::string CompiledText(const std::string& text) {
  std::string code = text;
  TableSet files = 0;
  EXPECT_EQ(TransForm(code, files), 0) << text;
  return code;
}

// Compiles the text (expecting success) and evaluates it.
inline Result EvalText(const std::string& text, uint8_t mode = kModeFull) {
  return Eval(CompiledText(text), mode);
}

// Expected value of a row: a number, a string or no value.
struct Want {
  enum Kind { kNumber, kString, kNone } kind;
  double number = 0;
  std::string text;
  static Want Num(double x) { return {kNumber, x, {}}; }
  static Want Str(const std::string& s) { return {kString, 0, s}; }
  static Want None() { return {kNone, 0, {}}; }
};

inline void ExpectValue(const Result& r, const Want& w) {
  switch (w.kind) {
    case Want::kNumber:
      ASSERT_EQ(r.value.VarType, kVarTypeReal);
      EXPECT_DOUBLE_EQ(r.value.AsDouble(), w.number);
      break;
    case Want::kString:
      ASSERT_EQ(r.value.VarType, kVarTypeString);
      EXPECT_EQ(r.value.Text, w.text);
      break;
    case Want::kNone:
      EXPECT_EQ(r.value.VarType, kVarTypeNone);
      break;
  }
}

struct Case {
  const char* what;
  std::string code;
  int16_t err;
  Want want;
};

inline void RunCases(const std::vector<Case>& cases, uint8_t mode = kModeFull) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Eval(c.code, mode);
    EXPECT_EQ(r.err, c.err);
    ExpectValue(r, c.want);
  }
}

// The variable module and the interpreter started per test; ExtendedMode
// (side effects) off again afterwards.
class BuiltinCallTest : public VarsTest {
 protected:
  void SetUp() override {
    VarsTest::SetUp();
    StartVdb02();
  }
  void TearDown() override {
    ExtendedMode = false;
    VarsTest::TearDown();
    StartVdb02();
  }
};

}  // namespace vdb::test
