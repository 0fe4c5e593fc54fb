// Star built-ins: the marked record numbers of a table handle exchanged with
// a number array through the engine API's hooks, the mark count and the
// test of one record; the hooks see the object id the call follows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/language/StarBuiltins.h"
#include "engine/language/VdbVars.h"
#include "tests/engine/language/BuiltinCallFixture.h"

namespace vdb::test {
namespace {

// What the fake hooks saw.
struct StarCalls {
  int calls = 0;
  uint16_t selector = 0;
  uint16_t count = 0;
  int32_t record = -1;
  std::vector<double> given;
};
// Reset in SetUp, so each test counts only its own hook calls.
StarCalls seen;

int32_t FakeGetStars(uint16_t selector, double* values, uint16_t count) {
  ++seen.calls;
  seen.selector = selector;
  seen.count = count;
  // Fills 10, 11, 12, … for count values and reports all of them as stars.
  for (uint16_t i = 0; i < count; ++i) values[i] = 10.0 + i;
  return count;
}
int32_t FakePutStars(uint16_t selector, double* values, uint16_t count) {
  ++seen.calls;
  seen.selector = selector;
  seen.given.assign(values, values + count);
  // Returns 2 whatever it is given; PUTSTARS answers with this value.
  return 2;
}
int32_t FakeStarNum(uint16_t selector) {
  ++seen.calls;
  seen.selector = selector;
  return 42;
}
bool FakeIsStar(uint16_t selector, int32_t record) {
  ++seen.calls;
  seen.selector = selector;
  seen.record = record;
  // Only record 5 counts as marked.
  return record == 5;
}

// Array operand: the array token, the variable's number as a word, then the number of dimensions.
std::string ArrayArg(uint16_t v, uint8_t dims) {
  std::string s(1, static_cast<char>(kTokArray));
  PcodePutWord(s, v);
  s.push_back(static_cast<char>(dims));
  return s;
}
std::string Star(uint8_t code) { return std::string{static_cast<char>(kTokStar), static_cast<char>(code)}; }

class StarBuiltinsTest : public BuiltinCallTest {
 protected:
  void SetUp() override {
    BuiltinCallTest::SetUp();
    seen = StarCalls{};
    GetStars = FakeGetStars;
    PutStars = FakePutStars;
    GetStarNum = FakeStarNum;
    IsStar = FakeIsStar;
  }
  void TearDown() override {
    GetStars = NoStars;
    PutStars = NoStars;
    GetStarNum = NoGetStarNum;
    IsStar = NoIsStar;
    // Puts back the No* defaults so the fakes do not leak into other tests.
    BuiltinCallTest::TearDown();
  }
};

TEST_F(StarBuiltinsTest, ArraysExchangeTheStars) {
  const uint16_t a = Declare("a: REAL[2]");
  ExtendedMode = true;
  // a: REAL[2] has indexes 0..2, so the hook is asked for 3 values and GETSTARS gives 3. a[2] then
  // holds 10 + 2 = 12.
  RunCases({{"GETSTARS fills the array", Star(59) + "(" + ArrayArg(a, 1) + ")", 0, Want::Num(3)}});
  EXPECT_EQ(seen.count, 3);  // indexes 0..2
  EXPECT_EQ(seen.selector, 0);
  const Result r = EvalText("a[2]");
  EXPECT_EQ(r.value.AsDouble(), 12.0);
  // The compiled PUTSTARS hands the hook the 10, 11, 12 that GETSTARS stored.
  RunCases({{"PUTSTARS by name", CompiledText("PUTSTARS(a)"), 0, Want::Num(2)}});
  EXPECT_EQ(seen.given, (std::vector<double>{10, 11, 12}));
}

TEST_F(StarBuiltinsTest, WrongArrayTypeIsAnsweredInTheValue) {
  const uint16_t s = Declare("s: STRING[2]");
  const uint16_t x = Declare("x: REAL");
  ExtendedMode = true;
  // A wrong array type gives no error: kStarsWrongArrayType comes back as the value. A missing
  // bracket is error 56.
  RunCases({
      {"string array", Star(59) + "(" + ArrayArg(s, 1) + ")", 0, Want::Num(kStarsWrongArrayType)},
      {"string array to PUTSTARS", Star(68) + "(" + ArrayArg(s, 1) + ")", 0,
       Want::Num(kStarsWrongArrayType)},
      {"a scalar behind an array token", Star(59) + "(" + ArrayArg(x, 1) + ")", 0,
       Want::Num(kStarsWrongArrayType)},
      {"no bracket", Star(59) + ArrayArg(s, 1), 56, Want::Num(0)},
  });
  // None of the cases reached a hook.
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(StarBuiltinsTest, CountAndTestOfOneRecord) {
  ExtendedMode = true;
  RunCases({
      {"STARNUM", Star(61), 0, Want::Num(42)},
      {"ISSTAR without brackets asks for the current record", Star(62), 0, Want::Num(0)},
  });
  // Without brackets, ISSTAR passes record 0 to the hook.
  EXPECT_EQ(seen.record, 0);
  RunCases({{"ISSTAR of a marked record", Star(62) + "(" + N(5) + ")", 0, Want::Num(1)}});
  EXPECT_EQ(seen.record, 5);
}

TEST_F(StarBuiltinsTest, AfterAnObjectTheHooksGetItsId) {
  ExtendedMode = true;
  // A self-member token for object 7 followed by the point token, so the STARNUM after it is aimed
  // at that object.
  std::string code(1, static_cast<char>(kTokSelfMember));
  PcodePutWord(code, 7);
  code.push_back(static_cast<char>(kTokPoint));
  RunCases({{"object.STARNUM", code + Star(61), 0, Want::Num(42)}});
  // The hook's selector is the object's id, 7, not the 0 seen without an object.
  EXPECT_EQ(seen.selector, 7);
}

TEST_F(StarBuiltinsTest, NoHookWithoutSideEffects) {
  const uint16_t a = Declare("a: REAL[2]");
  // ExtendedMode is not switched on here, so every call gives 0 and no hook runs.
  RunCases({
      {"GETSTARS", Star(59) + "(" + ArrayArg(a, 1) + ")", 0, Want::Num(0)},
      {"PUTSTARS", Star(68) + "(" + ArrayArg(a, 1) + ")", 0, Want::Num(0)},
      {"STARNUM", Star(61), 0, Want::Num(0)},
      {"ISSTAR", Star(62) + "(" + N(5) + ")", 0, Want::Num(0)},
  });
  EXPECT_EQ(seen.calls, 0);
}

}  // namespace
}  // namespace vdb::test
