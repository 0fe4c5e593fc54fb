// Variables and their values: scalar setters and readers, reads and
// assignments by number, arrays, mark-list transfers and sorting.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/language/BitArray.h"
#include "engine/language/VdbUtils.h"
#include "engine/language/VdbVariant.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/VdbText.h"
#include "tests/engine/language/VdbVarsFixture.h"

namespace vdb {
namespace {

using test::OldValue;
using test::VarsTest;

// Copies the list into a vector in iteration order so EXPECT_EQ can compare it with a brace list
// and print both sides.
std::vector<int32_t> Contents(const MarkList& list) {
  std::vector<int32_t> out;
  for (int32_t n : list) out.push_back(n);
  return out;
}

// ---------------------------------------------------------------------------
// Scalar setters: which variable types take which value.

enum class Outcome { Stored, Incompatible, Assertion };

// Runs op once and checks the expected result: Stored means no exception, Incompatible means
// EIncompatibleTypes, Assertion means EAssertionFailed. The text in what is printed with any
// failure so the failing type and setter can be told apart.
void ExpectOutcome(Outcome want, const std::function<void()>& op, const std::string& what) {
  switch (want) {
    case Outcome::Stored:
      EXPECT_NO_THROW(op()) << what;
      break;
    case Outcome::Incompatible:
      EXPECT_THROW(op(), EIncompatibleTypes) << what;
      break;
    case Outcome::Assertion:
      EXPECT_THROW(op(), EAssertionFailed) << what;
      break;
  }
}

// Each row is one variable type and what the string, double, int16 and object setters should do
// with it. For example, an Int16 variable refuses strings and doubles as incompatible but stores
// int16 and object values. Type 1001 is not one of the named constants; for it only the object
// setter is expected to store.
TEST(VdbVarsScalarTest, SettersAcceptOnlyTheirTypes) {
  using O = Outcome;
  struct Row {
    uint16_t type;
    O str, dbl, i16, obj;
  };
  const Row rows[] = {
      {kVarTypeString, O::Stored, O::Incompatible, O::Incompatible, O::Assertion},
      {kVarTypeInt16, O::Incompatible, O::Incompatible, O::Stored, O::Stored},
      {kVarTypeReal, O::Incompatible, O::Stored, O::Stored, O::Stored},
      {kVarTypeDef, O::Stored, O::Incompatible, O::Assertion, O::Assertion},
      {kVarTypeObject, O::Incompatible, O::Stored, O::Assertion, O::Stored},
      {kVarTypeBits, O::Incompatible, O::Incompatible, O::Assertion, O::Assertion},
      {kVarTypeMarks, O::Incompatible, O::Incompatible, O::Assertion, O::Assertion},
      {1001, O::Incompatible, O::Incompatible, O::Assertion, O::Stored},
  };
  for (const Row& r : rows) {
    TVdbSingleVariable v("v", r.type, 1, 0);
    const std::string t = "type " + std::to_string(r.type);
    // The setters run one after another on the same variable, so a stored call can change the
    // value seen by later calls in the row; the table expects only whether each call throws.
    ExpectOutcome(r.str, [&] { v.SetStringValue("ab"); }, t + " string");
    ExpectOutcome(r.dbl, [&] { v.SetDoubleValue(2.5); }, t + " double");
    ExpectOutcome(r.i16, [&] { v.SetInt16Value(5); }, t + " int16");
    ExpectOutcome(r.obj, [&] { v.SetObjectValue(7); }, t + " object");
  }
}

TEST(VdbVarsScalarTest, StoredFormsPerType) {
  TVdbSingleVariable real("r", kVarTypeReal, 1, 0);
  real.SetInt16Value(5);
  EXPECT_EQ(real.GetDoubleValue(), 5.0);
  real.SetObjectValue(70000);
  EXPECT_EQ(real.GetDoubleValue(), 70000.0);

  TVdbSingleVariable i16("i", kVarTypeInt16, 0, 0);
  i16.SetInt16Value(-2);
  EXPECT_EQ(i16.GetInt16Value(), -2);
  // 0x12345 is 74565; keeping 16 bits leaves 0x2345, which is 9029, so the carry into bit 16 is
  // dropped rather than clamped.
  i16.SetObjectValue(0x12345);  // low 16 bits
  EXPECT_EQ(i16.GetInt16Value(), 0x2345);

  TVdbSingleVariable s("s", kVarTypeString, 1, 0);
  // The short-string setter cuts 300 characters to 255; the plain setter below keeps all 300.
  s.SetShortStringValue(std::string(300, 'x'));
  EXPECT_EQ(s.GetStringValue().size(), 255u);
  s.SetStringValue(std::string(300, 'y'));  // long strings are kept whole
  EXPECT_EQ(s.GetStringValue().size(), 300u);
  std::string out;
  // The limit of 10 cuts the read, so only the first ten characters come back.
  s.GetShortStringValue(out, 10);
  EXPECT_EQ(out, std::string(10, 'y'));

  TVdbSingleVariable bits("b", kVarTypeBits, 1, 0);
  EXPECT_THROW(bits.GetBitValue(), EAssertionFailed);
}

// Object variables hold one reference: a different id swaps it, the same id
// changes nothing, destroying the variable releases it.
std::vector<std::pair<char, uint16_t>> refLog;
// The two hooks append to refLog in call order, so the test can check the exact sequence of takes
// and releases.
void LogInc(uint16_t id) { refLog.push_back({'+', id}); }
void LogDec(uint16_t id) { refLog.push_back({'-', id}); }

TEST_F(VarsTest, ObjectVariableCountsItsReference) {
  refLog.clear();
  VariableHooks.IncObjRefCounter = LogInc;
  VariableHooks.DecObjRefCounter = LogDec;
  {
    TVdbSingleVariable o("o", 1001, 1, 0);
    o.SetObjectValue(10001);
    o.SetObjectValue(10001);
    o.SetObjectValue(10002);
    EXPECT_EQ(o.GetObjectValue(), 10002);
  }
  // Each change releases the old id before taking the new one, so the first set releases the
  // initial 0. Setting 10001 again adds nothing, and leaving the scope releases 10002.
  const std::vector<std::pair<char, uint16_t>> want = {
      {'-', 0}, {'+', 10001}, {'-', 10001}, {'+', 10002}, {'-', 10002}};
  EXPECT_EQ(refLog, want);

  // Resetting an object variable through the double setter takes and
  // releases nothing.
  refLog.clear();
  {
    TVdbSingleVariable o("o", kVarTypeObject, 1, 0);
    o.SetDoubleValue(0);
  }
  EXPECT_TRUE(refLog.empty());
}

// ---------------------------------------------------------------------------
// Reading by number.

TEST_F(VarsTest, GetVarByType) {
  const uint16_t s = Declare("s: STRING");
  const uint16_t r = Declare("r: REAL");
  Single(s).SetStringValue(std::string(300, 'q'));
  Single(r).SetDoubleValue(-1.25);

  // OldValue is the raw byte buffer GetVar writes the value into; type and dep start at 99 so a
  // write to them shows.
  OldValue buf;
  uint16_t type = 99, dep = 99;
  // The 300 characters come back as 255 through the byte buffer, and the string reports no
  // dependency.
  EXPECT_EQ(GetVar(s, 3, buf.bytes.data(), type, dep), 0);
  EXPECT_EQ(type, kVarTypeString);
  EXPECT_EQ(dep, 0);
  EXPECT_EQ(buf.AsStr(), std::string(255, 'q'));

  EXPECT_EQ(GetVar(r, 3, buf.bytes.data(), type, dep), 0);
  EXPECT_EQ(type, kVarTypeReal);
  EXPECT_EQ(buf.AsNum(), -1.25);

  // The 16-bit system variable "Error" reads as a number.
  SetSysVar(kSysError, 7);
  // Number 513 reads the value SetSysVar stored under kSysError, here 7, and it comes back typed
  // as REAL.
  EXPECT_EQ(GetVar(513, 3, buf.bytes.data(), type, dep), 0);
  EXPECT_EQ(type, kVarTypeReal);
  EXPECT_EQ(buf.AsNum(), 7.0);
}

TEST_F(VarsTest, GetVarRefusesInvalidNumbersAndSkipsUnreadableTypes) {
  Declare("m: MARKS");
  // The newest variable's number equals VarCount, so VarCount + 1 in the loop below is one past
  // the last variable.
  const uint16_t m = VarCount;
  OldValue buf;
  buf.bytes.fill(0xAB);
  uint16_t type = 99, dep = 99;
  // 512 and 521 lie just outside 513..520, the system numbers assigned below; each refused number
  // returns 25.
  for (uint16_t bad : {uint16_t{0}, uint16_t(VarCount + 1), uint16_t{512}, uint16_t{521},
                       uint16_t{1024}, uint16_t{2000}, uint16_t{65535}}) {
    EXPECT_EQ(GetVar(bad, 3, buf.bytes.data(), type, dep), 25) << bad;
  }
  // A MARKS variable is a valid number with no value to copy: the call returns 0 and leaves type
  // at 99 and the 0xAB filler in place, which also shows the refused reads above wrote nothing.
  EXPECT_EQ(GetVar(m, 3, buf.bytes.data(), type, dep), 0);
  EXPECT_EQ(type, 99);
  EXPECT_EQ(buf.bytes[0], 0xAB);

  Declare("b: TBITS");  // a scalar bit variable has nothing to read
  EXPECT_THROW(GetVar(VarCount, 3, buf.bytes.data(), type, dep), EAssertionFailed);
}

// The defined-variable evaluator receives the p-code and the mode.
std::string seenCode;
uint8_t seenMode = 0;
// Records the code and mode it is handed and answers a fixed REAL 42 with dependency 3, so the
// test can check what GetVar forwards and what it passes back.
int16_t FakeEval(const std::string& code, uint8_t mode, void* res, uint16_t& resType,
                 uint16_t& depend) {
  seenCode = code;
  seenMode = mode;
  resType = kVarTypeReal;
  const double d = 42.0;
  // The result is written as the 8 bytes of a double, the same form GetVar gives for REAL values.
  std::memcpy(res, &d, 8);
  depend = 3;
  return 0;
}

TEST_F(VarsTest, DefinitionsAreEvaluatedOnRead) {
  CalcDefFunction = FakeEval;
  const uint16_t d = NewVariable("d", true, false, false, false, kVarTypeDef, 0);
  // The definition's string value is the code handed to the evaluator unchanged.
  Single(d).SetStringValue("\x43\x05");
  OldValue buf;
  uint16_t type = 0, dep = 0;
  // Mode 2 reaches the evaluator as given; the evaluator's result type and dependency become
  // GetVar's outputs.
  EXPECT_EQ(GetVar(d, 2, buf.bytes.data(), type, dep), 0);
  EXPECT_EQ(seenCode, "\x43\x05");
  EXPECT_EQ(seenMode, 2);
  EXPECT_EQ(type, kVarTypeReal);
  EXPECT_EQ(dep, 3);

  TVdbVariant v;
  dep = 0;
  // The variant read goes through the same evaluator and carries its REAL result and dependency 3.
  EXPECT_EQ(GetVarAsVariant(d, 3, v, dep), 0);
  EXPECT_EQ(v.VarType, kVarTypeReal);
  EXPECT_EQ(v.AsDouble(), 42.0);
  EXPECT_EQ(dep, 3);
}

TEST_F(VarsTest, GetVarAsVariantByType) {
  const uint16_t s = Declare("s: STRING");
  const uint16_t o = Declare("o: OBJECT");
  const uint16_t a = Declare("a: REAL[2]");
  Single(s).SetStringValue("abc");
  Single(o).SetObjectValue(10007);
  TVdbVariant v;
  uint16_t dep = 5;
  EXPECT_EQ(GetVarAsVariant(s, 3, v, dep), 0);
  EXPECT_EQ(v.VarType, kVarTypeString);
  EXPECT_EQ(v.Text, "abc");
  EXPECT_EQ(GetVarAsVariant(o, 3, v, dep), 0);
  EXPECT_EQ(v.VarType, kVarTypeObject);
  EXPECT_EQ(v.AsInt32(), 10007);
  EXPECT_EQ(GetVarAsVariant(519, 3, v, dep), 0);  // "ToMargin"
  // System number 519 is expected to read as -2.0 in this fixture.
  EXPECT_EQ(v.AsDouble(), -2.0);
  EXPECT_EQ(GetVarAsVariant(0, 3, v, dep), 25);
  // An array number is refused with std::bad_cast, the exception a failed dynamic_cast to a
  // reference throws.
  EXPECT_THROW(GetVarAsVariant(a, 3, v, dep), std::bad_cast);
  Declare("m: MARKS");
  // A MARKS variable has no variant form; the read asserts instead of returning an error code.
  EXPECT_THROW(GetVarAsVariant(VarCount, 3, v, dep), EAssertionFailed);
}

// ---------------------------------------------------------------------------
// Assignments by number.

TEST_F(VarsTest, VarSetValueTypeMismatchKeepsTheValue) {
  const uint16_t r = Declare("r: REAL");
  const uint16_t s = Declare("s: STRING");
  Single(r).SetDoubleValue(1.5);
  struct Row {
    uint16_t var;
    uint16_t vtype;
    OldValue value;
    const char* missed;
  };
  // Each refused assignment returns 44 and names the pair as source type, arrow, target type; type
  // 7 has no name, so it shows as "<Unknown type>".
  const Row rows[] = {
      {r, kVarTypeString, OldValue::Str("ab"), "STRING->REAL"},
      {s, kVarTypeReal, OldValue::Num(2), "REAL->STRING"},
      {s, kVarTypeObject, OldValue::Num(10001), "OBJECT->STRING"},
      {r, 7, OldValue::Num(1), "<Unknown type>->REAL"},
  };
  for (const Row& row : rows) {
    // Missed is compared whole, so it is cleared to hold only this row's text.
    Missed.clear();
    EXPECT_EQ(VarSetValue(row.var, row.vtype, row.value.data(), 0), 44) << row.missed;
    EXPECT_EQ(Missed, row.missed);
  }
  // After every refusal r still holds 1.5 and s is still empty.
  EXPECT_EQ(Single(r).GetDoubleValue(), 1.5);
  EXPECT_EQ(Single(s).GetStringValue(), "");
}

TEST_F(VarsTest, VarSetValuePublishesTheCallersErrorState) {
  const uint16_t r = Declare("r: REAL");
  const OldValue four = OldValue::Num(4);
  const OldValue text = OldValue::Str("x");

  // A caller error of 9 is both stored in Error and returned, yet the assignment itself still
  // happens.
  EXPECT_EQ(VarSetValue(r, kVarTypeReal, four.data(), 9), 9);
  EXPECT_EQ(GetSysVar(kSysError), 9);
  EXPECT_EQ(Single(r).GetDoubleValue(), 4.0);

  // Passing -1 gives result 0 and resets Error to 0.
  EXPECT_EQ(VarSetValue(r, kVarTypeReal, four.data(), -1), 0);
  EXPECT_EQ(GetSysVar(kSysError), 0);

  // With VarCheck the caller's error is published but not passed back; the
  // assignment's own errors still are.
  VarCheck = true;
  EXPECT_EQ(VarSetValue(r, kVarTypeReal, four.data(), 7), 0);
  EXPECT_EQ(GetSysVar(kSysError), 7);
  // The type mismatch still returns 44 while VarCheck is set.
  EXPECT_EQ(VarSetValue(r, kVarTypeString, text.data(), 7), 44);
  VarCheck = false;

  // System variables are never assigned; the error code comes back.
  for (uint16_t sys = 513; sys <= 520; ++sys) {
    // Each system number returns the caller's code 3 and leaves that code in Error.
    EXPECT_EQ(VarSetValue(sys, kVarTypeReal, four.data(), 3), 3) << sys;
    EXPECT_EQ(GetSysVar(kSysError), 3);
  }
  EXPECT_EQ(GetSysVar(4), 0);  // "Line" unchanged

  // While a condition is test-evaluated nothing is assigned.
  _TestSel = true;
  // The call reports success, but r keeps 4.0 because nothing is written while _TestSel is set.
  EXPECT_EQ(VarSetValue(r, kVarTypeReal, OldValue::Num(8).data(), 0), 0);
  _TestSel = false;
  EXPECT_EQ(Single(r).GetDoubleValue(), 4.0);

  // Arrays need an index.
  const uint16_t a = Declare("a: REAL[3]");
  Missed.clear();
  // Assigning to a whole array without an index returns 56 and records "[" as what was missed.
  EXPECT_EQ(VarSetValue(a, kVarTypeReal, four.data(), 0), 56);
  EXPECT_EQ(Missed, "[");
}

TEST_F(VarsTest, VarSetValueStringsObjectsAndFrameNumbers) {
  const uint16_t s = Declare("s: STRING");
  const uint16_t o = Declare("o: OBJECT");
  EXPECT_EQ(VarSetValue(s, kVarTypeString, OldValue::Str("hello").data(), 0), 0);
  EXPECT_EQ(Single(s).GetStringValue(), "hello");
  // An object id travels as a double and is rounded.
  EXPECT_EQ(VarSetValue(o, 1005, OldValue::Num(10003.4).data(), 0), 0);
  // 10003.4 rounds to 10003; type 1005 is accepted as an object source.
  EXPECT_EQ(Single(o).GetObjectValue(), 10003);

  // A frame-relative number addresses the current frame.
  VarPtr = static_cast<uint16_t>(s - 1);
  // With VarPtr at s - 1, the number 32769 (32768 + 1) lands on s.
  EXPECT_EQ(VarSetValue(32769, kVarTypeString, OldValue::Str("framed").data(), 0), 0);
  VarPtr = 0;
  EXPECT_EQ(Single(s).GetStringValue(), "framed");
}

TEST_F(VarsTest, VarSetValueAsVariant) {
  const uint16_t r = Declare("r: REAL");
  const uint16_t o = Declare("o: OBJECT");
  TVdbVariant v;
  VdbVariantSetDoubleValue(v, 2.5);
  EXPECT_EQ(VarSetValueAsVariant(r, v, 0), 0);
  EXPECT_EQ(Single(r).GetDoubleValue(), 2.5);
  VdbVariantSetObjectValue(v, 1002, 10009);
  EXPECT_EQ(VarSetValueAsVariant(o, v, 0), 0);
  EXPECT_EQ(Single(o).GetObjectValue(), 10009);
  VdbVariantSetStringValue(v, "x");
  Missed.clear();
  // A string variant into a REAL variable fails like the raw form, with the same 44 and Missed
  // text.
  EXPECT_EQ(VarSetValueAsVariant(r, v, 0), 44);
  EXPECT_EQ(Missed, "STRING->REAL");
  VdbVariantSetInt32Value(v, 3);
  // An int32 variant is refused for a REAL variable as well, and r keeps 2.5.
  EXPECT_EQ(VarSetValueAsVariant(r, v, 0), 44);
  EXPECT_EQ(Single(r).GetDoubleValue(), 2.5);
}

// ---------------------------------------------------------------------------
// Arrays.

TEST_F(VarsTest, ArrayElementsAreRowMajor) {
  const uint16_t m = Declare("m: REAL[2, 3]");
  // Bounds are inclusive: 3 by 4 elements is 12, times 8 bytes each gives 96.
  EXPECT_EQ(Array(m).Shape.TotalSize, 96);
  void* base = nullptr;
  // Without an index the call returns the element type and the start of the buffer, used as the
  // base for offsets below.
  EXPECT_EQ(GetArrayVar(m, false, {}, base), kVarTypeReal);
  struct Row {
    std::vector<int32_t> index;
    int32_t result;
    int64_t byte;  // offset from the buffer's start
  };
  // The offset is (i x 4 + j) x 8: {1, 2} gives 48, {2, 3} gives 88, and {1, 1, 9} gives 40
  // because the third index is ignored.
  const Row rows[] = {
      {{0, 0}, kVarTypeReal, 0},
      {{1, 2}, kVarTypeReal, 48},   // 1 x 4 + 2 = 6
      {{2, 3}, kVarTypeReal, 88},   // the last element
      {{3, 0}, -81, 0},             // past the first bound
      {{0, 4}, -81, 0},             // past its own bound, though inside the buffer
      {{-1, 0}, -81, 0},
      {{0, -1}, -81, 0},
      {{1}, -81, 0},                // fewer indexes than dimensions
      {{2147483647, 2147483647}, -81, 0},
      {{1, 1, 9}, kVarTypeReal, 40},  // extra indexes are not read
  };
  for (const Row& r : rows) {
    void* p = nullptr;
    EXPECT_EQ(GetArrayVar(m, true, r.index, p), r.result);
    // On a refusal, -81, p is set to the buffer start, so the offset reads 0.
    EXPECT_EQ(static_cast<uint8_t*>(p) - static_cast<uint8_t*>(base), r.byte);
  }
  // GetArrayDim counts dimensions from 1 and returns each upper bound; VarGetArrayDim returns how
  // many dimensions there are.
  EXPECT_EQ(GetArrayDim(1, m), 2);
  EXPECT_EQ(GetArrayDim(2, m), 3);
  EXPECT_EQ(VarGetArrayDim(m), 2);
  EXPECT_EQ(GetArraySize(m), 96);
  EXPECT_EQ(GetArrayMemory(m), base);
  const uint16_t scalar = Declare("x: REAL");
  void* p = nullptr;
  // A scalar given an index is refused with std::bad_cast.
  EXPECT_THROW(GetArrayVar(scalar, true, std::vector<int32_t>{0}, p), std::bad_cast);
}

TEST_F(VarsTest, StringAndBitArrays) {
  const uint16_t s = Declare("s: STRING[1, 1]");
  void* p = nullptr;
  ASSERT_EQ(GetArrayVar(s, true, std::vector<int32_t>{1, 0}, p), kVarTypeString);
  // STRING[1, 1] holds 2 by 2 elements, so {1, 0} is element 1 x 2 + 0 = 2.
  EXPECT_EQ(p, static_cast<void*>(static_cast<TStrElem*>(Array(s).Data) + 2));
  EXPECT_EQ(ArrayElemString(p), "");
  SetArrayElemString(p, "hello");
  EXPECT_EQ(ArrayElemString(p), "hello");
  SetArrayElemString(p, std::string(300, 'z'));
  // Array elements keep at most 255 characters, so 300 are cut to 255.
  EXPECT_EQ(ArrayElemString(p).size(), 255u);
  SetArrayElemString(p, "");
  // An empty string frees the element and leaves a null pointer.
  EXPECT_EQ(*static_cast<TStrElem*>(p), nullptr);
  SetArrayElemString(p, "kept");
  // ClrArray(false, ...) leaves string elements as they are; ClrArray(true, ...) frees them back
  // to null.
  EXPECT_EQ(ClrArray(false, s), 0);
  EXPECT_EQ(ArrayElemString(p), "kept");
  EXPECT_EQ(ClrArray(true, s), 0);
  EXPECT_EQ(*static_cast<TStrElem*>(p), nullptr);

  const uint16_t b = Declare("b: TBITS[99]");
  // Index 500 lies past the bound 99, yet the call succeeds and returns the buffer start rather
  // than an element address.
  EXPECT_EQ(GetArrayVar(b, true, std::vector<int32_t>{500}, p), kVarTypeBits);
  EXPECT_EQ(p, Array(b).Data);  // the caller addresses the bit
}

TEST_F(VarsTest, RawBuffersOfNumberArrays) {
  const uint16_t a = Declare("a: REAL[1]");
  // Only 17 bytes are given; the rest of the 24 are zero.
  const uint8_t in[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
  // REAL[1] holds 2 elements, 16 bytes, so byte 16 of out stays 0.
  SetVarBuffer(a, in, 24);  // only TotalSize (16) bytes go in
  uint8_t out[24] = {};
  EXPECT_EQ(GetVarBuffer(a, out, 24), 0);
  EXPECT_EQ(std::memcmp(out, in, 16), 0);
  EXPECT_EQ(out[16], 0);
  // A negative length still returns 0.
  EXPECT_EQ(GetVarBuffer(a, out, -5), 0);

  const uint16_t s = Declare("s: STRING[1]");
  SetArrayElemString(Array(s).Data, "x");
  SetVarBuffer(s, in, 16);  // owned strings are never overwritten by bytes
  EXPECT_EQ(ArrayElemString(Array(s).Data), "x");
  // Reading a string array as raw bytes returns 44.
  EXPECT_EQ(GetVarBuffer(s, out, 16), 44);
}

TEST_F(VarsTest, InArrayStopsAtTheFirstZero) {
  const uint16_t a = Declare("a: REAL[9]");
  SetElem(a, 0, 1);
  SetElem(a, 1, 2.4);
  SetElem(a, 2, 3);
  SetElem(a, 4, 5);  // behind the first zero
  // The scan reads 1, 2.4, 3 and stops at the zero in element 3, so 5 in element 4 is never found;
  // 2.4 matches 2 and 0 matches that terminating zero.
  EXPECT_TRUE(InArray(3, a));
  EXPECT_TRUE(InArray(2, a));
  EXPECT_FALSE(InArray(4, a));
  EXPECT_TRUE(InArray(0, a));
  EXPECT_FALSE(InArray(5, a));
  const uint16_t s = Declare("s: STRING[3]");
  // A string array never matches, not even 0.
  EXPECT_FALSE(InArray(0, s));
}

TEST_F(VarsTest, SortArrayVarSortsTheFirstDimension) {
  const uint16_t s = Declare("s: STRING[4]");
  auto* e = static_cast<TStrElem*>(Array(s).Data);
  SetArrayElemString(&e[0], "pear");
  SetArrayElemString(&e[1], "Apple");
  // e[2] stays nil
  SetArrayElemString(&e[3], "banana");
  SetArrayElemString(&e[4], "apricot");
  // With the first argument false nothing is sorted, and a High of -1 also leaves the array as it
  // was.
  EXPECT_EQ(SortArrayVar(false, s, 10), 0);
  EXPECT_EQ(ArrayElemString(&e[0]), "pear");
  EXPECT_EQ(SortArrayVar(true, s, -1), 0);
  EXPECT_EQ(ArrayElemString(&e[0]), "pear");
  // STRING[4] has elements 0 to 4; a High past the last index sorts all five, and the null element
  // comes first as an empty string.
  EXPECT_EQ(SortArrayVar(true, s, 10), 0);
  EXPECT_EQ(e[0], nullptr);
  const std::vector<std::string> want = {"", "Apple", "apricot", "banana", "pear"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ArrayElemString(&e[i]), want[i]) << i;

  // High limits the sort to the first High + 1 elements.
  SetArrayElemString(&e[0], "zz");
  // With High 1 only elements 0 and 1 are swapped; the rest keep their sorted order.
  EXPECT_EQ(SortArrayVar(true, s, 1), 0);
  EXPECT_EQ(ArrayElemString(&e[0]), "Apple");
  EXPECT_EQ(ArrayElemString(&e[1]), "zz");

  const uint16_t r = Declare("r: REAL[4]");
  // Only string arrays sort; a REAL array returns 44.
  EXPECT_EQ(SortArrayVar(true, r, 3), 44);
}

TEST_F(VarsTest, StringArrayAsTextListStopsAtTheFirstEmptyElement) {
  const uint16_t s = Declare("s: STRING[3]");
  auto* e = static_cast<TStrElem*>(Array(s).Data);
  SetArrayElemString(&e[0], "one");
  SetArrayElemString(&e[1], "two");
  SetArrayElemString(&e[3], "four");
  // Element 2 is null, so the list ends after "two" and "four" in element 3 is never reached;
  // every line is e_hard and the list is freed with LoescheText.
  TTextZeile* list = GetStringArrayAsTextList(s);
  std::vector<std::string> lines;
  for (TTextZeile* z = list; z; z = z->Next) {
    lines.push_back(z->Text.value_or(""));
    EXPECT_EQ(z->Kind, e_hard);
  }
  LoescheText(list);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  // A REAL array and a scalar string both give no list.
  EXPECT_EQ(GetStringArrayAsTextList(Declare("r: REAL[3]")), nullptr);
  EXPECT_EQ(GetStringArrayAsTextList(Declare("x: STRING")), nullptr);
}

// ---------------------------------------------------------------------------
// Mark lists.

TEST_F(VarsTest, MarksFromARealArray) {
  const uint16_t a = Declare("a: REAL[9]");
  const double values[] = {5, 7, 5, -3, 0, 9};
  for (int i = 0; i < 6; ++i) SetElem(a, i, values[i]);

  MarkList fresh;
  // Reading ends at -3, so 0 and 9 are never reached. Into an empty list the values go in as read,
  // repeats included.
  GetVarMarkList(a, fresh);
  EXPECT_EQ(Contents(fresh), (std::vector<int32_t>{5, 7, 5}));

  MarkList holding;
  holding.Append(7);
  // Into a list that already holds entries, a value already present is skipped, so {7} gains only
  // one 5.
  GetVarMarkList(a, holding);
  EXPECT_EQ(Contents(holding), (std::vector<int32_t>{7, 5}));

  // Back into the array: as many as fit, the rest of the array untouched.
  MarkList many;
  for (int32_t n = 1; n <= 12; ++n) many.Append(100 + n);
  // Twelve marks meet ten elements, 0 to 9, so 101 to 110 are stored and 111 and 112 are dropped.
  SetVarMarkList(a, many);
  EXPECT_EQ(Elem(a, 0), 101);
  EXPECT_EQ(Elem(a, 9), 110);
  MarkList two;
  two.Append(1);
  two.Append(2);
  // Two marks overwrite elements 0 and 1 only; no zero is written after them, so element 2 keeps
  // 103.
  SetVarMarkList(a, two);
  EXPECT_EQ(Elem(a, 1), 2);
  EXPECT_EQ(Elem(a, 2), 103);
}

TEST_F(VarsTest, MarksFromBitArraysAndMarkVariables) {
  const uint16_t b = Declare("b: TBITS[15]");  // bits 0..15
  MarkList in;
  for (int32_t n : {3, 15, 0, 40}) in.Append(n);
  // Bit 0 and bit 40, past the bound 15, are not stored; only 3 and 15 are.
  SetVarMarkList(b, in);
  MarkList out;
  out.Append(3);
  GetVarMarkList(b, out);  // no duplicate test for bits; bit 0 is not a record
  // The bits are appended to the 3 already in out without a duplicate check, giving 3, 3, 15.
  EXPECT_EQ(Contents(out), (std::vector<int32_t>{3, 3, 15}));

  const uint16_t m = Declare("m: MARKS");
  MarkList got;
  got.Append(99);
  GetVarMarkList(m, got);  // creates the variable's empty list, copies it
  EXPECT_TRUE(got.Empty());
  ASSERT_NE(Single(m).Marks, nullptr);
  MarkList put;
  put.Append(4);
  put.Append(2);
  SetVarMarkList(m, put);
  put.Append(8);  // the variable holds a copy
  GetVarMarkList(m, got);
  EXPECT_EQ(Contents(got), (std::vector<int32_t>{4, 2}));

  const uint16_t s = Declare("s: STRING");
  // For a STRING variable both calls do nothing: got keeps 4, 2, and the variable is left
  // unchanged.
  GetVarMarkList(s, got);
  EXPECT_EQ(Contents(got), (std::vector<int32_t>{4, 2}));
  SetVarMarkList(s, got);
  SetVarMarkList(0, got);  // an empty entry: nothing
}

// ---------------------------------------------------------------------------
// Array shapes.

TEST(VdbVarsShapeTest, SizesAndRefusals) {
  struct Row {
    uint16_t type;
    std::vector<int32_t> dims;
    int16_t result;
    int32_t elem, total;
  };
  // Bounds are inclusive. For example, {1, 2} gives 2 x 3 = 6 REAL elements of 8 bytes, 48; STRING
  // {3} gives 4 elements of 4 bytes, 16; TBITS {99} gives 100 bits, rounded up to 13 bytes.
  // {268435454} gives 268435455 x 8 = 2147483640, which still fits, while one more element reaches
  // 2^31 and returns 127. A negative bound, no dimensions or eleven dimensions return -1.
  const Row rows[] = {
      {kVarTypeReal, {1, 2}, 0, 8, 48},
      {kVarTypeString, {3}, 0, 4, 16},
      {kVarTypeBits, {99}, 0, 1, 13},
      {kVarTypeBits, {0}, 0, 1, 1},
      {kVarTypeObject, {0}, 0, 8, 8},
      {kVarTypeReal, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 8, 8},
      {kVarTypeReal, {268435454}, 0, 8, 2147483640},
      {kVarTypeReal, {268435455}, 127, 0, 0},
      {kVarTypeBits, {2147483647}, 0, 1, 268435456},
      {kVarTypeReal, {2147483647, 2147483647, 2147483647, 2147483647, 2147483647, 2147483647,
                      2147483647, 2147483647, 2147483647, 2147483647},
       127, 0, 0},
      {kVarTypeReal, {-1}, -1, 0, 0},
      {kVarTypeReal, {3, -2}, -1, 0, 0},
      {kVarTypeReal, {}, -1, 0, 0},
      {kVarTypeReal, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1, 0, 0},
  };
  for (const Row& r : rows) {
    ArrayRec s;
    s.DimCount = static_cast<uint8_t>(r.dims.size());
    // At most ten bounds are copied, so the eleven-dimension row only differs by its DimCount.
    for (size_t i = 0; i < r.dims.size() && i < 10; ++i) s.Dims[i] = r.dims[i];
    const int16_t got = SizeArrayRec(s, r.type);
    EXPECT_EQ(got, r.result) << r.dims.size();
    if (got == 0) {
      EXPECT_EQ(s.ElemSize, r.elem);
      EXPECT_EQ(s.TotalSize, r.total);
      EXPECT_TRUE(ValidArrayRec(s, r.type));
      // ValidArrayRec accepts the computed shape, but rejects it with TotalSize one byte larger
      // and for a different element type.
      ArrayRec wrong = s;
      ++wrong.TotalSize;
      EXPECT_FALSE(ValidArrayRec(wrong, r.type));
      EXPECT_FALSE(ValidArrayRec(s, r.type == kVarTypeString ? kVarTypeReal : kVarTypeString));
    } else {
      EXPECT_FALSE(ValidArrayRec(s, r.type));
    }
  }
}

// The stored form is ten 4-byte bounds at bytes 0 to 39, the element size at 40, the total size at
// 44 and the dimension count at 48: 40 + 4 + 4 + 1 = 49 bytes, each number least significant byte
// first.
TEST(VdbVarsShapeTest, StoredFormIsFortyNineLittleEndianBytes) {
  ArrayRec s;
  s.DimCount = 2;
  s.Dims[0] = 2;
  s.Dims[1] = 0x01020304;
  s.Dims[9] = -1;
  s.ElemSize = 8;
  s.TotalSize = 0x11223344;
  uint8_t b[kArrayRecSize];
  StoreArrayRec(s, b);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[4], 0x04);
  EXPECT_EQ(b[7], 0x01);
  EXPECT_EQ(b[36], 0xFF);
  EXPECT_EQ(b[40], 8);
  EXPECT_EQ(b[44], 0x44);
  EXPECT_EQ(b[47], 0x11);
  EXPECT_EQ(b[48], 2);
  const ArrayRec t = LoadArrayRec(b);
  EXPECT_EQ(std::memcmp(t.Dims, s.Dims, sizeof s.Dims), 0);
  EXPECT_EQ(t.ElemSize, 8);
  EXPECT_EQ(t.TotalSize, 0x11223344);
  EXPECT_EQ(t.DimCount, 2);
}

TEST(VdbVarsShapeTest, ArrayConstructorRefusesInconsistentShapes) {
  ArrayRec s;
  s.DimCount = 1;
  s.Dims[0] = -4;
  // A negative bound makes the constructor assert.
  EXPECT_THROW(TVdbArrayVariable("a", kVarTypeReal, 1, s), EAssertionFailed);
  s.Dims[0] = 3;
  s.ElemSize = 8;
  s.TotalSize = 1000;  // more than the bounds give
  // One bound of 3 gives 4 elements x 8 = 32 bytes, so a TotalSize of 1000 asserts and 32 is
  // accepted.
  EXPECT_THROW(TVdbArrayVariable("a", kVarTypeReal, 1, s), EAssertionFailed);
  s.TotalSize = 32;
  TVdbArrayVariable a("a", kVarTypeReal, 1, s);
  EXPECT_EQ(a.GetDimension(1), 3);
  // Dimensions count from 1; 0 and any number past DimCount give 0.
  EXPECT_EQ(a.GetDimension(0), 0);
  EXPECT_EQ(a.GetDimension(2), 0);
}

TEST(VdbVarsTypeTest, TypeNames) {
  // 32 and ids from 1000 up count as class types and are named OBJECT, while 33 to 999 are neither
  // named nor class types.
  EXPECT_EQ(GetTypeName(1), "STRING");
  EXPECT_EQ(GetTypeName(3), "REAL");
  EXPECT_EQ(GetTypeName(32), "OBJECT");
  EXPECT_EQ(GetTypeName(4711), "OBJECT");
  for (uint16_t t : {0, 2, 11, 16, 33, 34, 999}) EXPECT_EQ(GetTypeName(t), "<Unknown type>") << t;
  EXPECT_TRUE(IsClassType(32));
  EXPECT_TRUE(IsClassType(1000));
  EXPECT_FALSE(IsClassType(33));
  EXPECT_FALSE(IsClassType(999));
}

}  // namespace
}  // namespace vdb
