// The interpreter and its evaluation entry points, driven with p-code built
// by hand with the format writers (the compiler is tested on its own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "engine/language/Vdb02.h"
#include "engine/language/VdbVariant.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/Vdb00.h"
#include "engine/storage/VdbMath.h"
#include "engine/storage/VdbMemos.h"
#include "tests/common/TestUtil.h"
#include "engine/storage/VdbRelation.h"
#include "tests/engine/language/PcodeTokens.h"
#include "tests/engine/language/VdbVarsFixture.h"

namespace vdb::test {
namespace {

// ---------------------------------------------------------------------------
// P-code builders.

std::string B(std::initializer_list<int> bytes) {
  // Each int is narrowed to char, so values above 127 keep only their low byte; this lets a test
  // write token bytes and raw argument bytes side by side in one call.
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}
std::string N(double x) {
  std::string s;
  // PcodePutNumber chooses the encoding; N(1) takes two bytes, as the position 3 expected after it
  // in the rounding and index tests shows. EXPECT_TRUE makes any number the writer refuses fail
  // the test instead of yielding short code.
  EXPECT_TRUE(PcodePutNumber(s, x));
  return s;
}
using pcode::D;  // always the double form
using pcode::S;
using pcode::V;
std::string Counted(const std::string& inner) {
  // Wraps the inner p-code as the counted argument text that the Print, Fields, bracket and N-loop
  // tokens carry after their token byte.
  std::string s;
  PcodePutCountedText(s, inner);
  return s;
}
const std::string kPlus = "+";
const std::string kMinus = "-";
const std::string kTimes = "*";
const std::string kSlash = "/";
// The kTokAnd byte separates arguments inside lists: Choice alternatives, index bounds, N-loop
// parts and macro arguments.
const std::string kComma = B({kTokAnd});
const std::string kAssign = B({kTokAssign});

struct Result {
  // Mirrors CalcExpression's outputs; pos starts at 1 and ends one past the last byte read, so a
  // complete read of the code leaves it at code.size() + 1.
  int16_t err = 0;
  TVdbVariant value;
  uint16_t pos = 0;
  uint16_t depend = 0;
};

Result Eval(const std::string& code, uint8_t mode = kModeFull) {
  // Cleared before each run so that LastError.Code checks see only this evaluation's error, not
  // one left over from an earlier case.
  LastError = TLastErrorRec{};
  Result r;
  r.pos = 1;
  // Positions in p-code are 1-based, so evaluation starts at 1.
  r.err = CalcExpression(code, r.pos, mode, r.value, r.depend);
  return r;
}

class InterpTest : public VarsTest {
 protected:
  void SetUp() override {
    VarsTest::SetUp();
    // Installs the interpreter hooks (definition evaluation, variable reader, formula comparison,
    // compile-and-evaluate) that StartInstallsTheHooks checks.
    StartVdb02();
  }
  void TearDown() override {
    // Tests change these globals; they are put back before the base fixture is torn down so the
    // next test starts with no execute flag and no print host.
    ExtendedMode = false;
    FormPrint = NoFormPrint;
    // Table slots point at relations owned by derived fixtures; clearing them here runs before
    // those members are destroyed, so no slot is left pointing at a freed relation.
    for (FNr t = 1; t <= kMaxTables; ++t) DF[t] = nullptr;
    FilesOffen = 0;
    FileNo = 0;
    VarsTest::TearDown();
    // Restarting reinstalls the hooks in case a test replaced one of them.
    StartVdb02();
  }
  // A defined variable (type 11) whose text is the p-code `code`.
  static uint16_t Define(const std::string& name, const std::string& code) {
    // A variable of type kVarTypeDef holds p-code in its Text; reading the variable evaluates that
    // code each time.
    const uint16_t n = NewVariable(name, false, false, false, false, kVarTypeDef, 0);
    Single(n).Text = code;
    return n;
  }
  static double Num(uint16_t n) { return Single(n).GetDoubleValue(); }
};

// ---------------------------------------------------------------------------
// Operators and literals.

TEST_F(InterpTest, OperatorsAndLiteralsInFullEvaluation) {
  struct Case {
    const char* what;
    std::string code;
    int16_t err;
    // For errors 43 the value is still checked, because a failed arithmetic step leaves a real 0.
    double number;  // checked when err is 0 or 43
  };
  const Case cases[] = {
      {"1+2", N(1) + kPlus + N(2), 0, 3},
      {"2+3*4", N(2) + kPlus + N(3) + kTimes + N(4), 0, 14},
      {"(2+3)*4", "(" + N(2) + kPlus + N(3) + ")" + kTimes + N(4), 0, 20},
      {"10-4-3 is left to right", N(10) + kMinus + N(4) + kMinus + N(3), 0, 3},
      {"10/4", N(10) + kSlash + N(4), 0, 2.5},
      {"word and double literals", N(300) + kPlus + N(0.25), 0, 300.25},
      {"7 div 2", N(7) + B({kTokDiv}) + N(2), 0, 3},
      {"-7 div 2", kMinus + N(7) + B({kTokDiv}) + N(2), 0, -3},
      {"-7 mod 2", kMinus + N(7) + B({kTokMod}) + N(2), 0, -1},
      {"7.6 div 2.4 rounds first", N(7.6) + B({kTokDiv}) + N(2.4), 0, 4},
      {"--3", kMinus + kMinus + N(3), 0, 3},
      {"1/0", N(1) + kSlash + N(0), 43, 0},
      {"5 mod 0.4 (divisor rounds to 0)", N(5) + B({kTokMod}) + N(0.4), 43, 0},
      {"5 div 0", N(5) + B({kTokDiv}) + N(0), 43, 0},
      {"overflow of *", D(1e308) + kTimes + N(10), 43, 0},
      {"overflow of +", D(1.7e308) + kPlus + D(1.7e308), 43, 0},
      {"overflow of -", kMinus + D(1.7e308) + kMinus + D(1.7e308), 43, 0},
      {"2.345;2", N(2.345) + B({';', kTokByte, 2}), 0, 2.35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Eval(c.code);
    EXPECT_EQ(r.err, c.err);
    // Even failing cases report a real value, so the type is asserted in every case.
    ASSERT_EQ(r.value.VarType, kVarTypeReal);
    EXPECT_NEAR(r.value.AsDouble(), c.number, 1e-12);
    // The end position is checked only on success; after an error it marks where evaluation
    // stopped.
    if (c.err == 0) {
      EXPECT_EQ(r.pos, c.code.size() + 1);
    }
  }
}

TEST_F(InterpTest, RoundingSuffixTakesAtMostTenDecimals) {
  double tenth = 1.0 / 7;
  // The expected value is 1/7 rounded to 10 decimals, while the code asks for 12: the suffix is
  // capped at ten.
  Runde(tenth, 10);
  const std::string code = N(1) + kSlash + N(7) + B({';', kTokByte, 12});
  Result r = Eval(code);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.value.AsDouble(), tenth);
  EXPECT_EQ(r.pos, code.size() + 1);
  // A ';' not followed by a one-byte integer token is left unread.
  Result w = Eval(N(1) + B({';', kTokWord, 1, 1}));
  // N(1) occupies bytes 1 and 2, so stopping at the ';' in byte 3 means the suffix was not taken
  // because a word token, not a byte token, follows.
  EXPECT_EQ(w.pos, 3);
}

TEST_F(InterpTest, StringsConcatenateAndRefuseOtherOperators) {
  Result r = Eval(S("ab") + kPlus + S("cd") + kPlus + S(""));
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.value.VarType, kVarTypeString);
  EXPECT_EQ(r.value.Text, "abcd");

  struct Case {
    const char* what;
    std::string code;
    int16_t err;
    const char* missed;
  };
  const Case cases[] = {
      {"number plus string", N(1) + kPlus + S("a"), 44, "STRING->REAL"},
      {"string plus number", S("a") + kPlus + N(1), 44, "REAL->STRING"},
      {"string minus string", S("a") + kMinus + S("b"), 44, "STRING->STRING"},
      {"number times string", N(2) + kTimes + S("a"), 44, "STRING->REAL"},
      {"unary minus on a string", kMinus + S("a"), 42, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result e = Eval(c.code);
    EXPECT_EQ(e.err, c.err);
    EXPECT_EQ(Missed, c.missed);
    // The error is also recorded in LastError, which Eval cleared before the run.
    EXPECT_EQ(LastError.Code, c.err);
  }
}

// Outside full evaluation a zero divisor raises no error: the quotient is 0
// and the value is not known there (not constant), so that a pre-test
// leaves the record to the full evaluation, which fails on it.
TEST_F(InterpTest, DivisionByZeroOutsideFullEvaluationIsOnlyZero) {
  // In mode 0 the zero divisor gives 0, so 0 + 4 = 4, and the result is marked NotConstant rather
  // than failed.
  Result r = Eval(N(1) + kSlash + N(0) + kPlus + N(4), 0);
  EXPECT_EQ(r.err, NotConstant);
  EXPECT_EQ(r.value.AsDouble(), 4);
  Result full = Eval(N(1) + kSlash + N(0) + kPlus + N(4), kModeFull);
  // The same code in full evaluation stops with error 43.
  EXPECT_EQ(full.err, 43);
}

TEST_F(InterpTest, IndexSuffixCutsStringsOnly) {
  struct Case {
    std::string code;
    const char* text;
  };
  const Case cases[] = {
      {S("abcdef") + "[" + N(2) + kComma + N(3) + "]", "bcd"},
      {S("abcdef") + "[" + N(5) + "]", "e"},
      {S("abc") + "[" + N(5) + "]", ""},
      {S("abc") + "[" + N(0) + kComma + N(2) + "]", "ab"},
      {S("abcdef") + "[" + N(4) + kComma + N(300) + "]", "def"},  // count held in one byte: 44
  };
  for (const Case& c : cases) {
    Result r = Eval(c.code);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.value.Text, c.text);
  }
  // After a number the '[' is not read: evaluation stops in front of it.
  const std::string code = N(5) + "[" + N(1) + "]";
  // N(5) fills bytes 1 and 2, so a stop at position 3 is exactly the '[' that a number does not
  // take.
  Result r = Eval(code);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.value.AsDouble(), 5);
  EXPECT_EQ(r.pos, 3);
}

TEST_F(InterpTest, SmallTokens) {
  // With FileNo 4 a table token for 4 is the current table (depend 1), and any other table number
  // gives depend 2.
  FileNo = 4;
  Result t = Eval(B({kTokTable, 4}));
  EXPECT_EQ(t.value.AsDouble(), 4);
  EXPECT_EQ(t.depend, 1);  // the current table
  Result u = Eval(B({kTokTable, 7}));
  EXPECT_EQ(u.depend, 2);

  // The font token takes two argument bytes and yields an empty string; three bytes are read, so
  // the position ends at 4.
  Result h = Eval(B({kTokFont, 1, 2}));
  EXPECT_EQ(h.value.VarType, kVarTypeString);
  EXPECT_EQ(h.value.Text, "");
  EXPECT_EQ(h.pos, 4);

  // Outside full evaluation the whole-record token returns its own token byte as text, marked
  // NotConstant, and depends on the current table.
  Result all = Eval(B({kTokAlles}), 0);
  EXPECT_EQ(all.err, NotConstant);
  EXPECT_EQ(all.value.Text, std::string(1, static_cast<char>(kTokAlles)));
  EXPECT_EQ(all.depend, 1);

  // A bracket list in mode 0 is not evaluated: its value is the raw inner p-code of the counted
  // text.
  Result list = Eval(B({kTokBracket}) + Counted(N(1) + kComma + N(2)), 0);
  EXPECT_EQ(list.err, NotConstant);
  EXPECT_EQ(list.value.Text, N(1) + kComma + N(2));

  // The fields token gives its counted text unchanged, with no error in full evaluation.
  Result fields = Eval(B({kTokFields}) + Counted("xy"));
  EXPECT_EQ(fields.err, 0);
  EXPECT_EQ(fields.value.Text, "xy");
}

// ---------------------------------------------------------------------------
// Variables.

TEST_F(InterpTest, VariablesAreReadAndAssigned) {
  const uint16_t r = Declare("r: REAL");
  const uint16_t s = Declare("s: STRING");
  // The assignment's value is also the expression's value: 4 * 5 = 20 is returned and stored.
  Result a = Eval(V(r) + kAssign + N(4) + kTimes + N(5));
  EXPECT_EQ(a.err, 0);
  EXPECT_EQ(a.value.AsDouble(), 20);
  EXPECT_EQ(Num(r), 20);

  Result b = Eval(V(r) + kPlus + N(1));
  EXPECT_EQ(b.value.AsDouble(), 21);

  Eval(V(s) + kAssign + S("x") + kPlus + S("y"));
  EXPECT_EQ(Single(s).Text, "xy");

  Result wrong = Eval(V(r) + kAssign + S("text"));
  // A string into a real variable fails with 44 and leaves the stored 20 unchanged.
  EXPECT_EQ(wrong.err, 44);
  EXPECT_EQ(Num(r), 20);

  const double one = 1;
  const uint16_t c = NewConstant("c", kVarTypeReal, &one);
  Result k = Eval(V(c) + kAssign + N(2));
  // Assigning to a constant is refused with error 125.
  EXPECT_EQ(k.err, 125);

  // A number that names no variable, and an array named as a scalar.
  EXPECT_EQ(Eval(V(400)).err, 25);
  const uint16_t arr = Declare("a: REAL[2]");
  // An array variable read through the scalar variable token is refused with 56.
  EXPECT_EQ(Eval(V(arr)).err, 56);
}

TEST_F(InterpTest, ArrayElements) {
  const uint16_t a = Declare("m: REAL[2, 3]");
  // Builds an element reference: the array token, the variable number as a word, the dimension
  // count byte, then '[' indices separated by kComma and ']'.
  auto elem = [](uint16_t v, uint8_t dims, std::initializer_list<std::string> idx) {
    std::string s(1, static_cast<char>(kTokArray));
    PcodePutWord(s, v);
    s.push_back(static_cast<char>(dims));
    s += "[";
    bool first = true;
    for (const std::string& i : idx) {
      if (!first) s += kComma;
      s += i;
      first = false;
    }
    return s + "]";
  };
  Result w = Eval(elem(a, 2, {N(1), N(2)}) + kAssign + N(7));
  EXPECT_EQ(w.err, 0);
  // Indices run from 0 to the declared bound, so each row of REAL[2, 3] holds 4 elements and [1,
  // 2] is element 1 * 4 + 2 = 6.
  EXPECT_EQ(Elem(a, 1 * 4 + 2), 7);
  Result r = Eval(elem(a, 2, {N(1), N(2)}) + kPlus + N(1));
  EXPECT_EQ(r.value.AsDouble(), 8);
  // A first index of 3 exceeds the bound 2 and gives 81.
  EXPECT_EQ(Eval(elem(a, 2, {N(3), N(0)})).err, 81);            // beyond the bound
  // A dimension byte of 1 for a two-dimensional array does not match its shape and gives 45.
  EXPECT_EQ(Eval(elem(a, 1, {N(1)})).err, 45);                  // wrong dimension byte
  EXPECT_EQ(Eval(elem(a, 2, {N(1), N(1)}) + kAssign + S("x")).err, 44);

  const uint16_t sa = Declare("sa: STRING[4]");
  Eval(elem(sa, 1, {N(3)}) + kAssign + S("hello"));
  Result sr = Eval(elem(sa, 1, {N(3)}) + kPlus + S("!"));
  EXPECT_EQ(sr.value.Text, "hello!");
  // Unassigned string elements read as empty.
  EXPECT_EQ(Eval(elem(sa, 1, {N(2)})).value.Text, "");

  const uint16_t bits = Declare("b: TBITS[20]");
  // Assigning 5 to a bit stores a set bit, so it reads back as 1 while its neighbour stays 0; bits
  // run from 0 to 20, so 21 gives 81.
  Result bw = Eval(elem(bits, 1, {N(13)}) + kAssign + N(5));
  EXPECT_EQ(bw.err, 0);
  EXPECT_EQ(Eval(elem(bits, 1, {N(13)})).value.AsDouble(), 1);
  EXPECT_EQ(Eval(elem(bits, 1, {N(12)})).value.AsDouble(), 0);
  EXPECT_EQ(Eval(elem(bits, 1, {N(21)})).err, 81);

  // The test-selection flag evaluates without writing.
  _TestSel = true;
  // The assignment is evaluated but not written while _TestSel is set, so element 0 keeps its
  // initial 0.
  Eval(elem(a, 2, {N(0), N(0)}) + kAssign + N(9));
  _TestSel = false;
  EXPECT_EQ(Elem(a, 0), 0);
}

// ---------------------------------------------------------------------------
// Control constructs.

// Choice over a selector and three alternatives; the offset table comes from
// the compile-time probe (0xD6 and the argument code).
std::string ChoiceCode(const std::string& selector) {
  const std::string args =
      selector + kComma + S("one") + kComma + S("two") + kComma + S("three");
  // In mode 0 the choice-table token returns the offset table as text and reports NotConstant.
  Result probe = Eval(B({kTokChoiceTable}) + args, 0);
  EXPECT_EQ(probe.err, NotConstant);
  const std::string& table = probe.value.Text;
  // Layout: choice token, table length byte, table, the arguments, and a closing 0 byte that a
  // complete read consumes.
  std::string code(1, static_cast<char>(kTokChoice));
  code.push_back(static_cast<char>(table.size()));
  return code + table + args + B({0});
}

TEST_F(InterpTest, ChoicePicksItsBranchAndTheLastForAnyOtherSelector) {
  struct Case {
    double selector;
    const char* text;
  };
  const Case cases[] = {{1, "one"}, {2, "two"}, {3, "three"}, {0, "three"}, {4, "three"},
                        {-1, "three"}, {2.4, "two"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    const std::string code = ChoiceCode(N(c.selector)) + kPlus + S("!");
    Result r = Eval(code);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.value.Text, std::string(c.text) + "!");
    // The '+' after the closing 0 is still read, so Choice ends where its table says.
    EXPECT_EQ(r.pos, code.size() + 1);
  }
}

TEST_F(InterpTest, ChoiceProbeGivesTheOffsetTable) {
  // Selector "C 1" (2 bytes), ',' then "A 1 x" (3 bytes), ',' then "C 2".
  Result probe = Eval(B({kTokChoiceTable}) + N(1) + kComma + S("x") + kComma + N(2), 0);
  // Selector at bytes 1 and 2, comma at 3, "x" at 4 to 6, comma at 7, N(2) at 8 and 9: the table
  // holds each alternative's 1-based start, 4 and 8, and the end 10.
  EXPECT_EQ(probe.value.Text, B({4, 8, 10}));
}

std::string NLoopCode(uint16_t var, const std::string& count, const std::string& body) {
  // Layout: loop token, mark, counted text holding the loop variable, the count and the body, then
  // a 0 byte.
  const std::string args = V(var) + kComma + count + kComma + body;
  return B({kTokNLoop, kTokNLoopMark}) + Counted(args) + B({0});
}

TEST_F(InterpTest, NLoopRunsOnlyWithTheExecuteFlag) {
  const uint16_t i = Declare("i: REAL");
  const uint16_t sum = Declare("sum: REAL");
  const std::string code =
      NLoopCode(i, N(4), V(sum) + kAssign + V(sum) + kPlus + V(i)) + kPlus + N(100);
  Result parsed = Eval(code);
  EXPECT_EQ(parsed.err, 0);
  // Without the execute flag the body does not run (sum stays 0), yet the loop is still parsed and
  // the expression gives 104.
  EXPECT_EQ(parsed.value.AsDouble(), 104);
  EXPECT_EQ(Num(sum), 0);

  ExtendedMode = true;
  Result run = Eval(code);
  EXPECT_EQ(run.err, 0);
  EXPECT_EQ(run.value.AsDouble(), 104);
  // With the flag the body adds each value of i to sum, reaching 10.
  EXPECT_EQ(Num(sum), 0 + 1 + 2 + 3 + 4);
  EXPECT_EQ(run.pos, code.size() + 1);

  // An end that lies beyond the code is refused before anything runs.
  std::string bad = NLoopCode(i, N(4), V(sum) + kAssign + N(1));
  // Raising the byte just after the two token bytes, the start of the counted text, makes the end
  // it gives lie 20 bytes beyond the code, which is refused with 45.
  bad[2] = static_cast<char>(bad[2] + 20);
  EXPECT_EQ(Eval(bad).err, 45);
  // No variable after the mark.
  EXPECT_EQ(Eval(B({kTokNLoop, kTokNLoopMark}) + Counted(N(1)) + B({0})).err, 89);
}

TEST_F(InterpTest, PrintCallsTheHostOnlyWhenExecuting) {
  // The hook is a captureless lambda, so it can record through static locals only.
  static int calls;
  static std::string seen;
  calls = 0;
  FormPrint = [](const std::string& args, int32_t) -> int16_t {
    ++calls;
    seen = args;
    return 0;
  };
  const std::string code = B({kTokPrint}) + Counted(S("x"));
  Result r = Eval(code);
  // Print's value is the inner text of its counted argument, whether or not the host is called.
  EXPECT_EQ(r.value.Text, S("x"));
  EXPECT_EQ(calls, 0);
  ExtendedMode = true;
  // Mode 0 does not call the host even with the execute flag.
  Eval(code, 0);
  EXPECT_EQ(calls, 0);
  Eval(code);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, S("x"));
}

TEST_F(InterpTest, ExecMacroLoadsTheModuleOnlyWhenExecuting) {
  static int loads;
  loads = 0;
  const std::string code = B({kTokExecMacro, '('}) + S("mod") + kComma + N(1) + kComma +
                           S("last") + ")";
  // Without the execute flag the macro call is parsed to its end and nothing is loaded.
  Result parsed = Eval(code);
  EXPECT_EQ(parsed.err, 0);
  EXPECT_EQ(parsed.pos, code.size() + 1);
  ExtendedMode = true;
  // With the flag the default loader loads nothing and the call fails with 25.
  EXPECT_EQ(Eval(code).err, 25);  // the default loads nothing
  LoadMakro = [](const std::string& name) {
    ++loads;
    return name == "mod";
  };
  Result run = Eval(code);
  // The default loader is restored before the checks, so a failing assertion cannot leave the test
  // hook installed.
  LoadMakro = NoLoadMakro;
  EXPECT_EQ(run.err, 0);
  // The call's value is its last argument; the loader ran once and accepted the name "mod".
  EXPECT_EQ(run.value.Text, "last");
  EXPECT_EQ(loads, 1);
}

// ---------------------------------------------------------------------------
// Error states.

TEST_F(InterpTest, ErrorAfterNotConstantOperandLeavesNotConstant) {
  // d reads a table token, so its value depends on the table read.
  const uint16_t d = Define("d", B({kTokTable, 3}));
  // d depends on table 3, not the current table, so in mode 0 the NotConstant state wins over the
  // type error of the string operand.
  Result r = Eval(V(d) + kPlus + S("x"), 0);
  EXPECT_EQ(r.err, NotConstant);
  Result full = Eval(V(d) + kPlus + S("x"));
  // Full evaluation reaches the type mismatch and reports 44.
  EXPECT_EQ(full.err, 44);
}

TEST_F(InterpTest, MalformedCodeIsRefusedWithAnError) {
  struct Case {
    const char* what;
    std::string code;
    int16_t err;
  };
  const Case cases[] = {
      {"empty code", "", 41},
      {"text longer than any p-code", std::string(300, '('), 41},
      {"operator without right operand", N(1) + kPlus, 41},
      {"cut-off double", B({kTokDouble, 0, 0, 0}), 41},
      {"cut-off word", B({kTokWord, 1}), 41},
      {"text longer than the code", B({kTokString, 9, 'a', 'b'}), 41},
      {"cut-off variable", B({kTokVar, 1}), 41},
      {"unknown byte", B({0}), 45},
      {"unknown byte after an operator", N(1) + kTimes + B({0x30}), 45},
      {"infinite double literal", D(INFINITY), 45},
      {"NaN double literal", D(NAN), 45},
      {"unclosed parenthesis", "(" + N(1), 56},
      {"member without object", B({kTokProperty, 1, 0}), 126},
      {"column of a table that is not open", B({kTokColumn, 9, 1, 0}), 58},
      {"table number 0", B({kTokColumn, 0, 1, 0}), 58},
      {"choice with too short a table", B({kTokChoice, 1, 2}) + N(1), 45},
      {"choice whose end lies beyond the code", B({kTokChoice, 2, 3, 90}) + N(1) + kComma + N(2),
       45},
      {"choice with an offset of 0", B({kTokChoice, 2, 0, 5}) + N(1) + kComma + B({0}), 45},
      {"library function", B({kTokLibFunc, 1, 0}), 135},
      {"group byte that names no group", B({205, 1}) + "(" + N(1) + ")", 45},
      {"group without its code byte", B({kGroupNumber}), 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Eval(c.code);
    EXPECT_EQ(r.err, c.err);
    // Whatever the failure, the position never runs past one byte after the code's end.
    EXPECT_LE(r.pos, std::max<size_t>(c.code.size() + 1, 1));
    EXPECT_EQ(LastError.Code, c.err);
  }
  // The unknown byte 0x30 is named in Missed as the character it is.
  Eval(B({0x30}));
  EXPECT_EQ(Missed, "0");
}

TEST_F(InterpTest, SelfReferencingDefinitionEndsWithError60) {
  // x = 1, then x = x + 1: reading x evaluates x again, without end.
  const uint16_t x = Define("x", N(1));
  // Replacing the text after creation makes x refer to itself: reading x evaluates x again without
  // end, until the nesting bound stops it.
  Single(x).Text = V(x) + kPlus + N(1);
  Result r = Eval(V(x));
  EXPECT_EQ(r.err, 60);
  // Deep but finite nesting still works, and the counter is back at rest.
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "(";
  deep += N(3);
  for (int i = 0; i < 100; ++i) deep += ")";
  // 100 nested parentheses stay under the bound, and after the failing run the nesting counter is
  // back at rest.
  Result ok = Eval(deep);
  EXPECT_EQ(ok.err, 0);
  EXPECT_EQ(ok.value.AsDouble(), 3);
  // 240 unary minus signs nest deeper than the bound and end with 60.
  std::string tooDeep(240, '-');
  tooDeep += N(1);
  EXPECT_EQ(Eval(tooDeep).err, 60);
}

// ---------------------------------------------------------------------------
// Nesting of evaluations.

TEST_F(InterpTest, DefinedVariableIsEvaluatedInItsOwnState) {
  // The definition's code is longer than what follows it in the outer code:
  // a state that was not restored would make the outer read garbage.
  const uint16_t d = Define("d", N(1) + kPlus + N(2) + kPlus + N(3) + kTimes + N(10));
  // The definition evaluates to 1 + 2 + 3 * 10 = 33, so 33 + 5 = 38 shows the outer code resumed
  // at the right byte.
  const std::string outer = V(d) + kPlus + N(5);
  Result r = Eval(outer);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.value.AsDouble(), 38);
  EXPECT_EQ(r.pos, outer.size() + 1);
  // The state outside any evaluation is back as it was.
  EXPECT_EQ(EvalState.Code, nullptr);
  EXPECT_FALSE(ExecuteFlag);
}

TEST_F(InterpTest, NestedEvaluationLeavesOuterPositionModeAndErrorIntact) {
  static Result inner;
  static int calls;
  calls = 0;
  FormPrint = [](const std::string&, int32_t) -> int16_t {
    // A failing evaluation in mode 0 (no execute flag) in the middle of the
    // outer one.
    ++calls;
    // The inner call fails with 45 on the unknown byte 0x30 while the outer Print is still being
    // read.
    inner = Eval(B({0x30}) + N(1), 0);
    return 0;
  };
  ExtendedMode = true;
  // A wrong position would read the wrong bytes, a kept error would stop
  // the outer.
  const std::string outer = B({kTokPrint}) + Counted("p") + kPlus + S("q") + kPlus + S("r");
  // The outer result "pqr" and its end position show that the nested failure changed neither the
  // outer position nor its error.
  Result r = Eval(outer);
  EXPECT_EQ(inner.err, 45);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.value.Text, "pqr");
  EXPECT_EQ(r.pos, outer.size() + 1);

  // The outer's mode survives: 1/0 in the index suffix read after the nested
  // call is still an error of full evaluation.
  const std::string divide = B({kTokPrint}) + Counted("p") + "[" + N(1) + kSlash + N(0) + "]";
  // The division by zero is read after the nested call returned; it still gives 43, so the outer
  // full mode was kept.
  EXPECT_EQ(Eval(divide).err, 43);

  // The execute flag survives: the second Print still reaches the host.
  calls = 0;
  const std::string twice =
      B({kTokPrint}) + Counted("a") + kPlus + B({kTokPrint}) + Counted("b");
  Result t = Eval(twice);
  EXPECT_EQ(t.value.Text, "ab");
  // Both Prints reached the host, so the nested call did not clear the outer execute flag.
  EXPECT_EQ(calls, 2);
}

// ---------------------------------------------------------------------------
// Columns of an open table.

class ColumnTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    rel_.Level = 3;
    // Column names end in ": " as stored; Width is one more than Size.
    auto col = [](const char* name, uint8_t type, uint16_t size) {
      TColumnDefinition c;
      c.Name = name;
      c.DataType = type;
      c.Size = size;
      c.Width = size + 1;
      return c;
    };
    rel_.Columns = {col("Name: ", kColString, 10), col("Price: ", kColFloat, 7),
                    col("Note: ", kColMemo, 3), col("Day: ", kColDate, 3)};
    rel_.ColumnCount = 4;
    // The buffer is sized by RecordLayoutSize and owned by the fixture; DF[2] points at rel_,
    // whose slot InterpTest::TearDown clears before the fixture's members are destroyed.
    record_.assign(RecordLayoutSize(rel_.Columns), 0);
    rel_.RecordSize = static_cast<uint16_t>(record_.size());
    rel_.RecordBuffer = record_.data();
    DF[2] = &rel_;
    FilesOffen = 2;
    FileNo = 2;
    std::string s = "Tea";
    // Name gets "Tea" and Price 2.5, both written from text through the column writer.
    CopyStringToRec(2, 1, record_.data(), s, rel_.Columns);
    s = "2.5";
    CopyStringToRec(2, 2, record_.data(), s, rel_.Columns);
  }
  static std::string Col(uint16_t c) {
    // A column reference: the column token, table 2, and the column number as a word.
    std::string s = B({kTokColumn, 2});
    PcodePutWord(s, c);
    return s;
  }
  double Price() {
    // Reads Price out of the record buffer as a double, independent of the interpreter.
    uint8_t buf[kValueBufferSize] = {};
    GetData(2, record_.data(), rel_.Columns, buf, 3);
    double x;
    std::memcpy(&x, buf, 8);
    return x;
  }
  TVdbRelation rel_;
  std::vector<uint8_t> record_;
};

TEST_F(ColumnTest, ColumnsAreReadFromTheRecordBuffer) {
  Result r = Eval(Col(1) + kPlus + S("!"));
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.value.Text, "Tea!");
  // A column of the current table gives depend 1.
  EXPECT_EQ(r.depend, 1);
  Result p = Eval(Col(2) + kTimes + N(2));
  EXPECT_EQ(p.value.AsDouble(), 5);
  // Columns run from 1 to the column count; 0 and 5 give 45.
  EXPECT_EQ(Eval(Col(5)).err, 45);  // no such column
  EXPECT_EQ(Eval(Col(0)).err, 45);
}

TEST_F(ColumnTest, ColumnAssignmentsNeedTheExecuteFlagAndASuitingType) {
  // The assignment succeeds as an expression but stores nothing without the execute flag.
  EXPECT_EQ(Eval(Col(2) + kAssign + N(7)).err, 0);
  EXPECT_EQ(Price(), 2.5);  // no execute flag: nothing stored
  ExtendedMode = true;
  EXPECT_EQ(Eval(Col(2) + kAssign + N(7), 0).err, 0);
  EXPECT_EQ(Price(), 2.5);  // not full evaluation
  EXPECT_EQ(Eval(Col(2) + kAssign + N(7)).err, 0);
  EXPECT_EQ(Price(), 7);
  // A number into a string column is stored as its text, "12".
  EXPECT_EQ(Eval(Col(1) + kAssign + N(12)).err, 0);  // a number into a string column
  EXPECT_EQ(Eval(Col(1)).value.Text, "12");

  Result memo = Eval(Col(3) + kAssign + N(1));
  // A number into a memo column is refused; the memo column type has no value-type name in the
  // message.
  EXPECT_EQ(memo.err, 44);
  EXPECT_EQ(Missed, "REAL-><Unknown type>");
  Result day = Eval(Col(4) + kAssign + S("x"));
  // Text into a date column is refused with 44.
  EXPECT_EQ(day.err, 44);
}

// A table with a memo column and its memo file.
class MemoColumnTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    // The relation lives on the heap and its files in a temporary directory; NewDat creates the
    // table and NewMemoFile and OpenMemoFile its memo file.
    rel_ = new TVdbRelation;
    rel_->Level = 3;
    TColumnDefinition c;
    c.Name = "Text: ";
    c.DataType = kColMemo;
    c.Size = 3;
    c.Width = 10;
    rel_->Columns = {c};
    rel_->ColumnCount = 1;
    rel_->RecordSize = static_cast<uint16_t>(RecordLayoutSize(rel_->Columns));
    rel_->Directory = dir_.Path() + "/";
    rel_->FileName = "memo.dat";
    rel_->FileMode = kModeReadWrite;
    rel_->HasMemo = true;
    rel_->LongMemoLinks = true;
    rel_->MemoLinkSize = 4;
    DF[1] = rel_;
    FilesOffen = 1;
    NewDat(1);
    NewMemoFile(1);
    OpenMemoFile(1);
    ASSERT_EQ(MemoError, 0);
  }
  void TearDown() override {
    // The memo file is closed before the slot is cleared and the relation deleted.
    CloseMemoFile(1);
    DF[1] = nullptr;
    delete rel_;
    InterpTest::TearDown();
  }
  static std::string Memo() {
    std::string s;
    GetMemoStr(1, 1, s, -1, false);
    return s;
  }
  TempDir dir_;
  TVdbRelation* rel_ = nullptr;
};

TEST_F(MemoColumnTest, StringsAreStoredAsTheMemoAndNumbersRefused) {
  // Table 1, column 1 as a word.
  const std::string col = B({kTokColumn, 1, 1, 0});
  ExtendedMode = true;
  // The concatenated string becomes the memo's whole text.
  Result r = Eval(col + kAssign + S("first ") + kPlus + S("note"));
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(Memo(), "first note");
  Result n = Eval(col + kAssign + N(5));
  // A number into a memo is refused and the text stays as it was.
  EXPECT_EQ(n.err, 44);
  EXPECT_EQ(Memo(), "first note");
  ExtendedMode = false;
  // Without the execute flag the new text is not written.
  Eval(col + kAssign + S("other"));
  EXPECT_EQ(Memo(), "first note");
}

TEST_F(ColumnTest, BlobSizeWithoutABlob) {
  // Each of these cases gives 0.
  EXPECT_EQ(GetBlobSize(2, 2), 0);  // no blob column
  EXPECT_EQ(GetBlobSize(2, 9), 0);  // no such column
  EXPECT_EQ(GetBlobSize(5, 1), 0);  // no such table
}

// ---------------------------------------------------------------------------
// Entry points.

TEST_F(InterpTest, BerechneAndSolveGiveTheOldForm) {
  uint8_t buf[256] = {};
  uint16_t pos = 1, type = 0, dep = 0;
  // The old form writes a string as a length byte followed by its characters.
  EXPECT_EQ(Berechne(S("abc"), pos, kModeFull, buf, type, dep), 0);
  EXPECT_EQ(type, kVarTypeString);
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(std::memcmp(buf + 1, "abc", 3), 0);

  EXPECT_EQ(Solve(N(6) + kTimes + N(7), type), 0);
  EXPECT_EQ(type, kVarTypeReal);
  double x;
  // Solve leaves its result in S_Erg0: the 8 bytes of a double for a real.
  std::memcpy(&x, S_Erg0.data(), 8);
  EXPECT_EQ(x, 42);
  EXPECT_EQ(Solve(N(1) + kSlash + N(0), type), 43);
  // For a string result S_Erg0 holds the text itself.
  EXPECT_EQ(Solve(S("ab") + kPlus + S("c"), type), 0);
  EXPECT_EQ(type, kVarTypeString);
  EXPECT_EQ(S_Erg0, "abc");
}

TEST_F(InterpTest, StartInstallsTheHooks) {
  EXPECT_EQ(CalcDefFunction, &CalcDefinition);
  EXPECT_EQ(DoGetVar, &GetVar);
  EXPECT_EQ(GleicheFormel, &SameFormula);
  EXPECT_EQ(LanguageHooks.CompileEval, &Berechne);
}

TEST_F(InterpTest, BuiltInGroupsAreServedThroughTheHandlerTable) {
  // A stand-in for a group's routine: code 1 doubles its numeric argument,
  // any other code is refused as the table's default refuses it.
  const TFactorProc installed = FactorHandlers[kGroupGeneral];
  FactorHandlers[kGroupGeneral] = [](TFactorFrame& F) {
    if (F.SubCode != 1) {
      UnknownFactorCode(F);
      return;
    }
    if (!OpenParam(F, kVarTypeReal)) return;
    CloseParam();
    // The handler reads its argument (4 + 1 = 5), doubles it, and the outer code multiplies by 3:
    // 30.
    SetNumberResult(F, 2 * F.X.AsDouble());
  };
  const std::string call = B({kGroupGeneral, 1}) + "(" + N(4) + kPlus + N(1) + ")";
  Result r = Eval(call + kTimes + N(3));
  FactorHandlers[kGroupGeneral] = installed;
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.value.AsDouble(), 30);

  FactorHandlers[kGroupGeneral] = [](TFactorFrame& F) {
    if (OpenParam(F, kVarTypeReal)) CloseParam();
  };
  Result wrong = Eval(B({kGroupGeneral, 1}) + "(" + S("x") + ")");
  Result open = Eval(B({kGroupGeneral, 1}) + "(" + N(1));
  FactorHandlers[kGroupGeneral] = installed;
  // A string where OpenParam wants a real fails with 44; a missing ')' fails with 56.
  EXPECT_EQ(wrong.err, 44);
  EXPECT_EQ(open.err, 56);
}

TEST_F(InterpTest, MemberChainsHandTheObjectToTheMemberHandler) {
  static int32_t objectSeen;
  objectSeen = -1;
  const TFactorProc installed = FactorHandlers[kTokProperty];
  FactorHandlers[kTokProperty] = [](TFactorFrame& F) {
    // The member handler reads the member number word itself and gets the object from the frame.
    const uint16_t m = ReadCodeWord();
    objectSeen = F.ObjectId;
    SetNumberResult(F, m * 10);
  };
  // Self (object 5) '.' property 3.
  Result self = Eval(B({kTokSelfMember, 5, 0, kTokPoint, kTokProperty, 3, 0}) + kPlus + N(1));
  EXPECT_EQ(self.err, 0);
  // Property 3 gives 30, plus 1 is 31, and the object handed over is 5.
  EXPECT_EQ(self.value.AsDouble(), 31);
  EXPECT_EQ(objectSeen, 5);
  // An object variable '.' property.
  const uint16_t o = Declare("o: OBJECT");
  std::string code = B({kTokObjectVar});
  PcodePutWord(code, o);
  code += B({kTokPoint, kTokProperty, 2, 0});
  Result var = Eval(code);
  FactorHandlers[kTokProperty] = installed;
  EXPECT_EQ(var.err, 0);
  EXPECT_EQ(var.value.AsDouble(), 20);
  // A freshly declared object variable hands over object 0; property 2 gives 20.
  EXPECT_EQ(objectSeen, 0);
}

TEST_F(InterpTest, ProcedureSignatures) {
  auto* job = new TJobRec;
  job->Name = "p";
  job->Module = 1;
  // Only the first three parameters are counted; the fourth in the chain is a local and gives no
  // letter.
  job->ParamCount = 3;
  auto param = [](const char* name, uint16_t type, bool isVar, bool isArray) {
    auto* p = new TParamRec;
    p->Name = name;
    p->VarType = type;
    p->IsVar = isVar;
    p->IsArray = isArray;
    return p;
  };
  TParamRec* s = param("s", kVarTypeString, false, false);
  TParamRec* r = param("r", kVarTypeReal, true, false);
  TParamRec* a = param("a", kVarTypeReal, false, true);
  TParamRec* local = param("l", kVarTypeString, false, false);
  s->Next = r;
  r->Next = a;
  a->Next = local;
  job->Params = s;
  // The job and its parameters are allocated here and handed over to the job list.
  JobListe[1] = job;
  LastJob = 1;
  EXPECT_EQ(nProcs(), 1);
  std::string sig;
  GetProcParams(1, sig);
  // One letter per counted parameter: a string value, a var real, and a real array give "SrA".
  EXPECT_EQ(sig, "SrA");
  GetProcParams(2, sig);
  // A procedure number past the last job gives an empty signature.
  EXPECT_EQ(sig, "");
}

TEST_F(InterpTest, SameFormulaComparesTheCompiledCode) {
  // Spacing differences vanish after compiling, so both texts give the same code.
  EXPECT_TRUE(SameFormula(0, "1 + 2", "1+2"));
  EXPECT_TRUE(SameFormula(0, "'a'+'b'", " 'a' + 'b' "));
  EXPECT_FALSE(SameFormula(0, "1+2", "1+3"));
  // Two texts that fail to compile in the same way count as the same formula.
  EXPECT_TRUE(SameFormula(0, "(1", "(1"));  // the same error on both sides
}

TEST_F(InterpTest, CompiledCodeRunsAsTheFormatSays) {
  struct Case {
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {"Choice(2, 'a', 'b', 'c')", "b"},
      {"Choice(7, 'a', 'b', 'c') + '!'", "c!"},
      {"'ab' + 'cd'", "abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string code = c.text;
    TableSet files = 0;
    // TransForm replaces the text with its p-code in place.
    ASSERT_EQ(TransForm(code, files), 0);
    Result r = Eval(code);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.value.Text, c.result);
  }
  std::string code = "7 div 2 * 10 + 1";
  TableSet files = 0;
  ASSERT_EQ(TransForm(code, files), 0);
  // div binds like * and both run left to right: 7 div 2 = 3, times 10 is 30, plus 1 gives 31.
  EXPECT_EQ(Eval(code).value.AsDouble(), 31);
}

TEST_F(InterpTest, CalcDefinitionClearsFunktionForTheCall) {
  Funktion = true;
  uint8_t buf[256] = {};
  uint16_t type = 0, dep = 0;
  // The definition code is evaluated and its double written into the buffer: 2 + 3 = 5.
  EXPECT_EQ(CalcDefinition(N(2) + kPlus + N(3), 0, buf, type, dep), 0);
  double x;
  std::memcpy(&x, buf, 8);
  EXPECT_EQ(x, 5);
  // Funktion is back to true after the call.
  EXPECT_TRUE(Funktion);
  Funktion = false;
}

TEST(InterpServicesTest, TypeTest) {
  struct Case {
    uint16_t wanted, given;
    bool ok;
  };
  const Case cases[] = {{6, 6, true},    {6, 3, true},     {6, 1, false},  {7, 7, true},
                        {7, 1, true},    {7, 3, false},    {17, 3, true},  {17, 1, false},
                        {32, 1000, true}, {32, 3, false},  {3, 1, true},   {1, 32, true}};
  // Pairs of wanted and given type numbers, taken from the function's acceptance rule; the message
  // names the wanted type.
  for (const Case& c : cases) EXPECT_EQ(TypeAccepted(c.wanted, c.given), c.ok) << c.wanted;
}

TEST(InterpServicesTest, RealConvertByColumnType) {
  std::string s;
  // A boolean column turns 0.2 into "Nein" and 3 into "Ja".
  RealConvert(kColBoolean, s, 0.2);
  EXPECT_EQ(s, "Nein");
  RealConvert(kColBoolean, s, 3);
  EXPECT_EQ(s, "Ja");
  // An enum column turns 65 into the one-character string with that code.
  RealConvert(kColEnum, s, 65);
  EXPECT_EQ(s, "A");
  RealConvert(kColFloat, s, 2.5);
  EXPECT_EQ(s, "2.5");
}

// ---------------------------------------------------------------------------
// Statistic variables.

class SummenTest : public InterpTest {
 protected:
  // An aggregate over variable v: name = code, group, argument p-code.
  uint16_t Aggregate(uint8_t code, uint8_t group, uint16_t v, TableSet files = 0) {
    // The aggregate's name is its code byte, its group byte and the argument's p-code; it is
    // created with kVarTypeDef and restricted to the given table set.
    std::string name = B({code, group}) + V(v);
    return NewVariable(name, false, true, false, false, kVarTypeDef, files);
  }
  static TVdbDefVariable& Def(uint16_t n) { return dynamic_cast<TVdbDefVariable&>(*VarGetVariable(n)); }
  static double Value(uint16_t n) {
    double x;
    // The running result is read straight from the first 8 bytes of the definition's value.
    std::memcpy(&x, Def(n).Value, 8);
    return x;
  }
  void Feed(uint16_t v, std::initializer_list<double> xs) {
    for (double x : xs) {
      // Each fed value is stored in v, then one aggregation step runs over it.
      VarSetValue(v, kVarTypeReal, &x, 0);
      CheckSummen(0);
    }
  }
};

TEST_F(SummenTest, AggregatesRunOverTheValuesFed) {
  const uint16_t v = Declare("v: REAL");
  const uint16_t avg = Aggregate(kTokAvg, 0, v);
  const uint16_t max = Aggregate(kTokMax, 0, v);
  const uint16_t min = Aggregate(kTokMin, 0, v);
  const uint16_t sum = Aggregate(kTokSum, 0, v);
  Feed(v, {1, 2, 6});
  // 1, 2 and 6 give an average of 3, a sum of 9 and a minimum of 1.
  EXPECT_EQ(Value(avg), 3);
  EXPECT_EQ(Value(sum), 9);
  EXPECT_EQ(Value(min), 1);
  ClearSummen(0, 0, false);
  // Clearing group 0 leaves the average without a value.
  EXPECT_EQ(Def(avg).HasValue, 0);
  Feed(v, {-5, -2, -9});
  // After the clear the new values start afresh: (-5 - 2 - 9) / 3.
  EXPECT_EQ(Value(avg), -16.0 / 3);
  EXPECT_EQ(Value(max), -2);  // the first result is always taken
}

TEST_F(SummenTest, CountCountsWhateverTheArgumentGives) {
  const uint16_t s = Declare("s: STRING");
  const uint16_t count = Aggregate(kTokCount, 0, s);
  const uint16_t sum = Aggregate(kTokSum, 0, s);
  CheckSummen(0);
  CheckSummen(0);
  // Count counts two steps although the string argument is empty; Sum over a string never gets a
  // value.
  EXPECT_EQ(Value(count), 2);
  EXPECT_EQ(Def(sum).HasValue, 0);
}

TEST_F(SummenTest, ClearWithAllResetsOnlyTheZAggregates) {
  const uint16_t v = Declare("v: REAL");
  const uint16_t zsum = Aggregate(kTokZSum, 0, v, 0b100);
  const uint16_t zcount = Aggregate(kTokZCount, 0, v, 0b100);
  const uint16_t sum = Aggregate(kTokSum, 0, v, 0b100);
  const double one = 4;
  VarSetValue(v, kVarTypeReal, &one, 0);
  // Mask 0b110 shares table bit 0b100 with the aggregates, so this step runs and adds 4.
  CheckSummen(0b110);
  CheckSummen(0b010);  // table 2 is not among the files: nothing runs
  EXPECT_EQ(Value(zsum), 4);
  EXPECT_EQ(Value(zcount), 1);
  // Clearing with all set resets the Z aggregates but leaves the plain sum at 4.
  ClearSummen(0, 0, true);
  EXPECT_EQ(Value(zsum), 0);
  EXPECT_EQ(Value(zcount), 0);
  EXPECT_EQ(Value(sum), 4);
  // A group resets every aggregate of that group only.
  const uint16_t other = Aggregate(kTokSum, 7, v, 0b100);
  // This step adds 4 again: the plain sum reaches 8 and the group 7 sum 4, which its own group
  // clear then resets to 0.
  CheckSummen(0b100);
  ClearSummen(7, 0, false);
  EXPECT_EQ(Value(other), 0);
  EXPECT_EQ(Value(sum), 8);
}

// ---------------------------------------------------------------------------
// Random p-code never crashes the interpreter.

// Feeds `rounds` seeded random strings to CalcExpression in modes 0 and 3.
// Bytes the format knows are weighted against random ones, so that the
// strings reach deep into the readers.
void FuzzCalcExpression(uint32_t seed, int rounds) {
  // Format bytes and a few raw values; they are drawn twice as often as fully random bytes.
  const std::vector<uint8_t> tokens = {
      '(', ')', '+', '-', '*', '/', ';', '[', ']', '.', kTokAnd, kTokDouble, kTokWord, kTokByte,
      kTokString, kTokTable, kTokFont, kTokColumn, kTokPath, kTokVar, kTokArray, kTokObjectVar,
      kTokProperty, kTokMethod, kTokSelfMember, kTokChoice, kTokChoiceTable, kTokNLoop,
      kTokNLoopMark, kTokAlles, kTokPrint, kTokFields, kTokExecMacro, kTokAssign, kTokDiv,
      kTokMod, kTokBracket, kTokLibFunc, kTokProc, kTokSel, 200, 203, 207, 0, 1, 2, 3, 4, 5};
  std::mt19937 rng(seed);
  for (int round = 0; round < rounds; ++round) {
    // Lengths stay below 64 bytes, short enough to reach many different readers per round.
    const size_t len = rng() % 64;
    std::string code;
    for (size_t i = 0; i < len; ++i) {
      if (rng() % 3 == 0) code.push_back(static_cast<char>(rng() & 0xFF));
      else code.push_back(static_cast<char>(tokens[rng() % tokens.size()]));
    }
    // Rounds alternate between mode 0 and full evaluation.
    const uint8_t mode = (round % 2) ? kModeFull : 0;
    Result r = Eval(code, mode);
    // Every run must end with a position inside the range of a p-code, an error no lower than
    // NotConstant, and no evaluation state left behind.
    EXPECT_LE(r.pos, 256) << round;
    EXPECT_GE(r.err, NotConstant) << round;
    EXPECT_EQ(EvalState.Code, nullptr);
  }
}

TEST_F(InterpTest, RandomCodeNeverCrashes) {
  Declare("r: REAL");
  Declare("s: STRING");
  Declare("m: REAL[2, 3]");
  Declare("b: TBITS[20]");
  Declare("o: OBJECT");
  Define("d", N(1) + kPlus + N(2));
  // x refers to itself, so random code that reads it also drives the nesting bound.
  const uint16_t self = Define("x", N(1));
  Single(self).Text = V(self);
  // A fixed seed makes each failing round reproducible by its number.
  FuzzCalcExpression(20261212, 4000);
}

TEST_F(ColumnTest, RandomCodeOverAnOpenTableNeverCrashes) {
  Declare("r: REAL");
  Declare("s: STRING");
  // Over an open table, random column tokens also reach the record-buffer readers.
  FuzzCalcExpression(7, 3000);
}

}  // namespace
}  // namespace vdb::test
