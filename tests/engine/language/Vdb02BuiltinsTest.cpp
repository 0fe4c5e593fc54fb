// The built-ins of groups 200, 201, 202, 206 and 209, run through the
// interpreter on p-code built by hand: group byte, code byte, '(' arguments
// ')'. Each table row gives the call and the value or error it must give.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/language/Cgi.h"
#include "engine/language/Vdb02.h"
#include "engine/language/Vdb02Builtins.h"
#include "engine/language/VdbUtils.h"
#include "engine/language/VdbVariant.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/RamFiles.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbDate.h"
#include "engine/storage/VdbMemos.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/language/BuiltinCallFixture.h"
#include "tests/engine/language/PcodeTokens.h"
#include "tests/engine/language/VdbVarsFixture.h"

namespace vdb::test {
namespace {

using pcode::S;
using pcode::V;

// Fixture for the built-in groups, built on the variables fixture. It restarts the Vdb02 layer and
// clears RtlIoResult, so every test starts from the layer's defaults.
class BuiltinsTest : public VarsTest {
 protected:
  void SetUp() override {
    VarsTest::SetUp();
    StartVdb02();
    RtlIoResult = 0;
  }
  // Resets every flag and host hook that the tests overwrite, then tears down the base fixture and
  // restarts Vdb02, so no replaced callback survives into the next test.
  void TearDown() override {
    ExtendedMode = false;
    CGIGetVariable = DefaultCGIGetVariable;
    CGIWrite = DefaultCGIWrite;
    PunktBefehl = NoPunktBefehl;
    GetParams = NoParams;
    Compile = NoHostText;
    NoDirtyCheck = false;
    DoMemoKill = true;
    DoRead = true;
    RtlIoResult = 0;
    ForgetIdentTree();
    VarsTest::TearDown();
    StartVdb02();
  }
};

// ---------------------------------------------------------------------------
// By name: the compiler's codes of the name table reach the right member.

TEST_F(BuiltinsTest, MembersCompiledByName) {
  // A source text, the error it must leave and the value it must give.
  struct NameCase {
    const char* text;
    int16_t err;
    Want want;
  };
  const NameCase cases[] = {
      {"Tag(D'29.02.2024')", 0, Want::Num(29)},
      {"Monat(D'29.02.2024'+1)", 0, Want::Num(3)},
      {"Year(D'31.12.2024'+1)", 0, Want::Num(2025)},
      {"DateStr(D'01.02.2020')", 0, Want::Str("01.02.2020")},
      {"TimeStr(12:30)", 0, Want::Str("12:30")},
      {"Week(D'29.02.2024')", 0, Want::Num(9)},
      {"DayOfWeek(D'29.02.2024')", 0, Want::Str("Donnerstag")},
      {"DateTimeVal('x')", 137, Want::Num(0)},
      {"Stunde(DateTimeVal('01.01.2020_13:45'))", 0, Want::Num(13)},
      {"Minute(DateTimeVal('01.01.2020_13:45'))", 0, Want::Num(45)},
      {"Soundex('Robert')", 0, Want::Str("R163")},
      {"L\xE4nge('abc')", 0, Want::Num(3)},
      {"Swap('a^b')", 0, Want::Str("b^a")},
      {"Asc('a')", 0, Want::Num(97)},
      {"Klein('AB')", 0, Want::Str("ab")},
      {"TestLn(' x ')", 0, Want::Str("x\r\n")},
      {"Abs(-2)", 0, Want::Num(2)},
      {"Frac(2.5)", 0, Want::Num(0.5)},
      {"Int(2.5)", 0, Want::Num(2)},
      {"Sqrt(-1)", 43, Want::Num(0)},
      {"Log(0)", 43, Want::Num(0)},
      {"Exp(0)", 0, Want::Num(1)},
      {"Chr(321)", 0, Want::Str("A")},
      {"DigitStr(42)", 0, Want::Str("four*two")},
      {"Arctan(0)", 0, Want::Num(0)},
      {"Random(1)", 0, Want::Num(0)},
      {"Pos('b','abc')", 0, Want::Num(2)},
      {"Scan('aa','aaaa')", 0, Want::Num(3)},
      {"StrComp('abc','abc')", 0, Want::Num(1)},
      {"StrAdd('999','1')", 0, Want::Str("1000")},
      {"SubPath('/a/b','/a/')", 0, Want::Str("b")},
      {"LTrim('007','0')", 0, Want::Str("7")},
      {"RTrim('x  ')", 0, Want::Str("x")},
      {"Bold(1)", 0, Want::Str("\x06")},
      {"Italic(0)", 0, Want::Str("\x0C")},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string code = c.text;
    TableSet files = 0;
    // TransForm compiles the text into p-code in place, and files receives the set of tables the
    // text refers to. Here it must compile without error.
    ASSERT_EQ(TransForm(code, files), 0);
    const Result r = Eval(code);
    EXPECT_EQ(r.err, c.err);
    ExpectValue(r, c.want);
  }
}

// ---------------------------------------------------------------------------
// Group 200.

TEST_F(BuiltinsTest, DatesAndTimes) {
  // Dates are packed as year << 9 | month << 5 | day: 2024 << 9 = 1036288, plus 2 << 5 = 64, plus
  // 29 gives 1036381, which DatumInTage turns into a day number.
  const DayNumber d = DatumInTage((2024 << 9) | (2 << 5) | 29);  // 29.02.2024, a Thursday
  const DayNumber newYear = DatumInTage((2025 << 9) | (1 << 5) | 1);
  // A time stamp is the day number plus the elapsed fraction of the day. 13:05:07.250 is 46800000
  // + 300000 + 7000 + 250 = 47107250 ms, out of 86400000 ms per day.
  const double stamp = d + (13 * 3600000.0 + 5 * 60000.0 + 7 * 1000.0 + 250) / 86400000.0;
  // TimeStr reads its argument as minutes: 605.9 is cut to 605 minutes, which is 10 hours and 5
  // minutes. Day truncates d + 0.9 to the same day, while DayOfWeek rounds d + 0.6 up to Friday.
  // (2021 << 9) | 33 packs month 1 (32) and day 1. Text that cannot be parsed gives error 137 and
  // 0.
  RunCases({
      {"Day", Call(200, 1, {N(d)}), 0, Want::Num(29)},
      {"Month", Call(200, 2, {N(d)}), 0, Want::Num(2)},
      {"Year", Call(200, 3, {N(d)}), 0, Want::Num(2024)},
      {"Day truncates", Call(200, 1, {N(d + 0.9)}), 0, Want::Num(29)},
      {"day after 29 Feb is 1 Mar", Call(200, 2, {N(d + 1)}), 0, Want::Num(3)},
      {"day after 31 Dec is next year", Call(200, 3, {N(newYear - 1 + 1)}), 0, Want::Num(2025)},
      {"31 Dec", Call(200, 1, {N(newYear - 1)}), 0, Want::Num(31)},
      {"TimeStr", Call(200, 4, {N(605.9)}), 0, Want::Str("10:05")},
      {"DateStr", Call(200, 5, {N(d)}), 0, Want::Str("29.02.2024")},
      {"DateStr of 0 is empty", Call(200, 5, {N(0)}), 0, Want::Str("")},
      {"DayOfWeek is a name", Call(200, 6, {N(d)}), 0, Want::Str("Donnerstag")},
      {"DayOfWeek rounds", Call(200, 6, {N(d + 0.6)}), 0, Want::Str("Freitag")},
      {"Week", Call(200, 7, {N(d)}), 0, Want::Num(9)},
      {"Week of 1 Jan 2021 (a Friday) is 0", Call(200, 7, {N(DatumInTage((2021 << 9) | 33))}), 0,
       Want::Num(0)},
      {"DateTimeStr", Call(200, 8, {N(stamp)}), 0, Want::Str("29.02.2024_13:05:07.250")},
      {"DateTimeVal", Call(200, 9, {S("29.02.2024_13:05:07.250")}), 0, Want::Num(stamp)},
      {"Hour", Call(200, 10, {N(stamp)}), 0, Want::Num(13)},
      {"Minute", Call(200, 11, {N(stamp)}), 0, Want::Num(5)},
      {"Second", Call(200, 12, {N(stamp)}), 0, Want::Num(7)},
      {"MilliSecond", Call(200, 13, {N(stamp)}), 0, Want::Num(250)},
      {"unknown code reads its argument", Call(200, 20, {N(1)}), 0, Want::None()},
      {"DateTimeVal of no date", Call(200, 9, {S("kein Datum")}), 137, Want::Num(0)},
      {"DateTimeVal of the empty text", Call(200, 9, {S("")}), 137, Want::Num(0)},
      {"Day of a string", Call(200, 1, {S("1")}), 44, Want::None()},
      {"DateTimeVal of a number", Call(200, 9, {N(1)}), 44, Want::None()},
  });
  // After a failed DateTimeVal, Missed holds the text that could not be read.
  Eval(Call(200, 9, {S("no date")}));
  EXPECT_EQ(Missed, "no date");
}

TEST_F(BuiltinsTest, TimeToDateTimeIsTodayPlusTheTime) {
  // Code 14 takes minutes, cuts them to 90 and adds 90/1440 of a day to today's day number. The
  // first check allows a day of slack in case midnight passes during the test; the second checks
  // that the fraction is exactly 90 minutes.
  const Result r = Eval(Call(200, 14, {N(90.4)}));
  ASSERT_EQ(r.err, 0);
  EXPECT_NEAR(r.value.AsDouble(), DatumInTage(Heute()) + 90.0 / 1440, 1.0);
  EXPECT_NEAR(r.value.AsDouble() - std::floor(r.value.AsDouble()), 90.0 / 1440, 1e-9);
}

// ---------------------------------------------------------------------------
// Group 201.

TEST_F(BuiltinsTest, StringMembers) {
  // Upper turns the lower-case umlaut into its capital but keeps the sharp s. TestLn trims both
  // ends and adds CR LF, and turns text of blanks only into an empty string. The last row is group
  // 201, code 5 and '(' with no closing bracket, which gives 56.
  RunCases({
      {"Soundex", Call(201, 1, {S("Robert")}), 0, Want::Str("R163")},
      {"Upper", Call(201, 3, {S("abc\xE4\xDF")}), 0, Want::Str("ABC\xC4\xDF")},
      {"Length", Call(201, 5, {S("hello")}), 0, Want::Num(5)},
      {"Length of empty", Call(201, 5, {S("")}), 0, Want::Num(0)},
      {"Swap", Call(201, 6, {S("AB^CD")}), 0, Want::Str("CD^AB")},
      {"Asc", Call(201, 9, {S("A")}), 0, Want::Num(65)},
      {"Asc of a high character", Call(201, 9, {S("\xE9")}), 0, Want::Num(0xE9)},
      {"Asc of empty", Call(201, 9, {S("")}), 0, Want::Num(0)},
      {"AnsiToOem", Call(201, 27, {S("\xE4")}), 0, Want::Str("\x84")},
      {"OemToAnsi", Call(201, 26, {S("\x84")}), 0, Want::Str("\xE4")},
      {"34 keeps the argument", Call(201, 34, {S("x y")}), 0, Want::Str("x y")},
      {"TestLn", Call(201, 37, {S("  ab c  ")}), 0, Want::Str("ab c\r\n")},
      {"TestLn of blanks", Call(201, 37, {S("   ")}), 0, Want::Str("")},
      {"Lower", Call(201, 46, {S("ABC\xC4")}), 0, Want::Str("abc\xE4")},
      {"default is 0", Call(201, 2, {S("x")}), 0, Want::Num(0)},
      {"TestKeys without the flag keeps the text", Call(201, 30, {S("k")}), 0, Want::Str("k")},
      {"a number argument", Call(201, 5, {N(1)}), 44, Want::None()},
      {"missing bracket", std::string("\xC9\x05(") + S("ab"), 56, Want::None()},
  });
}

TEST_F(BuiltinsTest, UpperAndLowerKeepLongTexts) {
  // A concatenation can pass 255 characters; the in-place members keep all.
  const uint16_t x = Declare("half: STRING");
  // Two copies of 200 characters joined by '+' make 400, past the 255 that one short string holds.
  Single(x).SetShortStringValue(std::string(200, 'a'));
  const Result r = Eval(Call(201, 3, {V(x) + "+" + V(x)}));
  ASSERT_EQ(r.err, 0);
  EXPECT_EQ(r.value.Text, std::string(400, 'A'));
}

TEST_F(BuiltinsTest, ValCompilesAndEvaluatesOnlyWithTheFlag) {
  // Without the flag Val gives 0 and ValStr an empty string, without compiling anything.
  RunCases({{"Val without the flag", Call(201, 22, {S("2*3")}), 0, Want::Num(0)},
            {"ValStr without the flag", Call(201, 23, {S("2*3")}), 0, Want::Str("")}});
  ExtendedMode = true;
  RunCases({
      {"Val", Call(201, 22, {S("2*3+1")}), 0, Want::Num(7)},
      {"Val of empty", Call(201, 22, {S("")}), 0, Want::Num(0)},
      {"ValStr of empty", Call(201, 23, {S("")}), 0, Want::Str("")},
      {"Val inside a sum", Call(201, 22, {S("4")}) + "+" + N(1), 0, Want::Num(5)},
      {"Val passes a run-time error on", Call(201, 22, {S("1/0")}), 43, Want::Num(0)},
      {"ValStr gives the empty string on an error", Call(201, 23, {S("1/0")}), 43,
       Want::Str("")},
  });
  // An unclosed bracket fails to compile. Any positive error is accepted, and the value is still
  // 0.
  const Result bad = Eval(Call(201, 22, {S("(1")}));
  EXPECT_GT(bad.err, 0);
  ExpectValue(bad, Want::Num(0));
}

TEST_F(BuiltinsTest, ValOfItsOwnTextStopsWithTooComplex) {
  ExtendedMode = true;
  // selfref holds the source "Val(selfref)": evaluating it evaluates itself
  // again, which must end with error 60 instead of exhausting the stack.
  const uint16_t x = Declare("selfref: STRING");
  Single(x).SetShortStringValue("Val(selfref)");
  // The call is built by hand: group byte, code 22, '(', the variable token with its number
  // written as a word, then ')'.
  std::string code;
  code.push_back(static_cast<char>(kGroupString));
  code.push_back(22);
  code.push_back('(');
  code.push_back(static_cast<char>(kTokVar));
  PcodePutWord(code, x);
  code.push_back(')');
  const Result r = Eval(code);
  EXPECT_EQ(r.err, 60);
}

TEST_F(BuiltinsTest, GetEnvAsksTheHostCallbackOnlyWithTheFlag) {
  // The callback must be captureless, so it counts through a static. It is reset first because a
  // static keeps its value across runs.
  static int calls = 0;
  calls = 0;
  CGIGetVariable = [](const char* name, char* buffer, int32_t size) -> int16_t {
    ++calls;
    if (std::string(name) != "QUERY_STRING") return 0;
    // The callback copies at most size bytes but reports a length of 300. The built-in must cut
    // the result to 255 characters.
    const std::string v(300, 'q');  // longer than the answer buffer
    std::memcpy(buffer, v.data(), static_cast<size_t>(std::min<int32_t>(size, 300)));
    return 300;
  };
  RunCases({{"without the flag", Call(201, 11, {S("QUERY_STRING")}), 0, Want::Str("")}});
  // Without the flag the host callback is never asked. With the flag both lookups call it, so the
  // count ends at 2.
  EXPECT_EQ(calls, 0);
  ExtendedMode = true;
  RunCases({
      {"known variable, cut to 255", Call(201, 11, {S("QUERY_STRING")}), 0,
       Want::Str(std::string(255, 'q'))},
      {"unknown variable", Call(201, 11, {S("HOME")}), 0, Want::Str("")},
  });
  EXPECT_EQ(calls, 2);
}

TEST_F(BuiltinsTest, FileAndDirectoryMembersActOnlyWithTheFlag) {
  TempDir dir;
  const std::string sub = dir.File("sub");
  const std::string file = dir.File("f.txt");
  WriteAll(file, {'a', 'b', 'c'});
  // Without the flag, MakeDir, IsFile and DelFile answer 0 and touch nothing, which the two file
  // checks below confirm. GetSize works either way and gives -1 for a missing file.
  RunCases({
      {"MakeDir without the flag", Call(201, 17, {S(sub)}), 0, Want::Num(0)},
      {"IsFile without the flag", Call(201, 15, {S(file)}), 0, Want::Num(0)},
      {"DelFile without the flag", Call(201, 4, {S(file)}), 0, Want::Num(0)},
      {"GetSize needs no flag", Call(201, 38, {S(file)}), 0, Want::Num(3)},
      {"GetSize of a missing file", Call(201, 38, {S(dir.File("none"))}), 0, Want::Num(-1)},
  });
  EXPECT_FALSE(FileExists(sub));
  EXPECT_TRUE(FileExists(file));
  ExtendedMode = true;
  // MakeDir and RemDir report a failure as 2, while DelFile of a missing file returns the raw
  // ENOENT.
  RunCases({
      {"MakeDir", Call(201, 17, {S(sub)}), 0, Want::Num(0)},
      {"MakeDir again fails", Call(201, 17, {S(sub)}), 0, Want::Num(2)},
      {"IsFile", Call(201, 15, {S(file)}), 0, Want::Num(1)},
      {"IsFile of a directory", Call(201, 15, {S(sub)}), 0, Want::Num(0)},
      {"RemDir", Call(201, 19, {S(sub)}), 0, Want::Num(0)},
      {"RemDir of a missing directory", Call(201, 19, {S(sub)}), 0, Want::Num(2)},
      {"DelFile", Call(201, 4, {S(file)}), 0, Want::Num(0)},
      {"DelFile of a missing file", Call(201, 4, {S(file)}), 0, Want::Num(ENOENT)},
  });
  EXPECT_FALSE(FileExists(file));
}

TEST_F(BuiltinsTest, IoResultCodeMapsAndClearsTheRunTimeResult) {
  struct Case {
    int32_t io;
    double code;
  } cases[] = {{0, 0}, {EACCES, 1}, {EPERM, 1}, {ENOENT, 2}, {EEXIST, 2}, {EIO, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.io);
    RtlIoResult = c.io;
    TFactorFrame f;
    IoResultCode(f);
    ASSERT_EQ(f.R.VarType, kVarTypeReal);
    EXPECT_EQ(f.R.AsDouble(), c.code);
    // Reading the code also clears RtlIoResult, so the next read reports 0.
    EXPECT_EQ(RtlIoResult, 0);
  }
}

TEST_F(BuiltinsTest, ChDirChangesTheWorkingDirectory) {
  TempDir dir;
  char before[4096];
  // The working directory is saved and restored at the end, so later tests do not run inside the
  // deleted scratch directory.
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);
  ExtendedMode = true;
  // GetDir is group 202, code 17, and it shows the directory that ChDir just entered. A missing
  // target reports 2.
  RunCases({{"ChDir", Call(201, 18, {S(dir.Path())}), 0, Want::Num(0)},
            {"GetDir", Call(202, 17, {N(0)}), 0, Want::Str(dir.Path())},
            {"ChDir to a missing directory", Call(201, 18, {S(dir.File("none"))}), 0,
             Want::Num(2)}});
  ASSERT_EQ(::chdir(before), 0);
}

TEST_F(BuiltinsTest, RamTextSizeAndCgiParameters) {
  RewriteRamText();
  WriteRamText("hello");
  // The name "ramtext" gives the current length of the RAM text, 5 here, rather than the size of a
  // file.
  RunCases({{"GetSize of RAMTEXT", Call(201, 38, {S("ramtext")}), 0, Want::Num(5)}});
  CGIGetVariable = [](const char* name, char* buffer, int32_t size) -> int16_t {
    if (std::string(name) != "QUERY_STRING") return 0;
    const std::string v = "a=1&name=Bob";
    std::memcpy(buffer, v.data(), std::min<size_t>(size, v.size()));
    return static_cast<int16_t>(v.size());
  };
  // CgiInit reads the query string through the callback. The lookup of "NAME" then finds
  // "name=Bob", so the names are matched without regard to letter case. CgiExit releases the
  // parameters again.
  CgiInit();
  RunCases({{"CgiGetParam", Call(201, 40, {S("NAME")}), 0, Want::Str("Bob")},
            {"CgiGetParam of an absent name", Call(201, 40, {S("x")}), 0, Want::Str("")}});
  CgiExit();
}

TEST_F(BuiltinsTest, CgiWriteGoesOutOnlyWithTheFlag) {
  static std::string out;
  out.clear();
  CGIWrite = [](const char* text) -> int16_t {
    out += text;
    return 0;
  };
  // Without the flag the write reports 0 and the callback receives nothing.
  RunCases({{"CgiWrite without the flag", Call(201, 41, {S("a<b")}), 0, Want::Num(0)}});
  EXPECT_EQ(out, "");
  ExtendedMode = true;
  RunCases({{"CgiWrite", Call(201, 41, {S("a<b")}), 0, Want::Num(0)},
            {"CgiWriteLn", Call(201, 42, {S("c")}), 0, Want::Num(0)},
            {"CgiWriteHtm", Call(201, 44, {S("<\xE4")}), 0, Want::Num(0)}});
  // "a<b" is passed through raw, the line variant adds CR LF after "c", and the Htm variant
  // escapes '<' and the umlaut as entities.
  EXPECT_EQ(out, "a<bc\r\n&lt;&auml;");
}

TEST_F(BuiltinsTest, HostHooksReceiveTheirArguments) {
  static std::string seen;
  seen.clear();
  // The hook records its four arguments as one string. "00x0" below shows that SetPara passes 0,
  // 0, its text and 0, and takes no value from the hook's 9.
  PunktBefehl = [](int16_t a, int16_t b, const std::string& t, int16_t c) -> int16_t {
    seen = std::to_string(a) + std::to_string(b) + t + std::to_string(c);
    return 9;
  };
  Compile = [](const std::string& t) -> int16_t { return static_cast<int16_t>(t.size()); };
  GetParams = [](int32_t i) { return "p" + std::to_string(i); };
  // ParamStr asks GetParams even without the flag. SetPara and Compile stay inert, and the empty
  // seen proves the hook was not called.
  RunCases({{"SetPara without the flag", Call(201, 21, {S("x")}), 0, Want::Num(0)},
            {"Compile without the flag", Call(201, 24, {S("abc")}), 0, Want::Num(0)},
            {"ParamStr needs no flag", Call(202, 25, {N(2)}), 0, Want::Str("p2")}});
  EXPECT_EQ(seen, "");
  ExtendedMode = true;
  // Compile returns what the hook returns, here the text length 3. GetPara and InitFont give their
  // default of 0, and TestKeys now gives an empty string instead of echoing its text.
  RunCases({{"SetPara", Call(201, 21, {S("x")}), 0, Want::Num(0)},
            {"Compile", Call(201, 24, {S("abc")}), 0, Want::Num(3)},
            {"GetPara default", Call(201, 25, {S("abc")}), 0, Want::Num(0)},
            {"InitFont default", Call(201, 35, {S("abc")}), 0, Want::Num(0)},
            {"TestKeys with the flag", Call(201, 30, {S("k")}), 0, Want::Str("")}});
  EXPECT_EQ(seen, "00x0");
}

// ---------------------------------------------------------------------------
// Group 202.

TEST_F(BuiltinsTest, NumberMembers) {
  // Frac keeps the sign (-0.25), and Int cuts toward zero (-2). Chr truncates 65.4 to 65 and keeps
  // only the low byte of 321: 321 - 256 = 65. DigitStr spells each digit and joins them with '*'.
  // Without the flag DiskFree and GetDrive answer 1 and GetDir an empty string.
  RunCases({
      {"Abs", Call(202, 1, {N(-2.5)}), 0, Want::Num(2.5)},
      {"Frac", Call(202, 2, {N(-2.25)}), 0, Want::Num(-0.25)},
      {"Int", Call(202, 3, {N(-2.75)}), 0, Want::Num(-2)},
      {"Sin", Call(202, 5, {N(0)}), 0, Want::Num(0)},
      {"Cos", Call(202, 6, {N(0)}), 0, Want::Num(1)},
      {"Log", Call(202, 7, {N(std::exp(2.0))}), 0, Want::Num(2)},
      {"Exp", Call(202, 8, {N(1)}), 0, Want::Num(std::exp(1.0))},
      {"Sqrt", Call(202, 9, {N(16)}), 0, Want::Num(4)},
      {"Chr", Call(202, 10, {N(65.4)}), 0, Want::Str("A")},
      {"Chr keeps the low byte", Call(202, 10, {N(321)}), 0, Want::Str("A")},
      {"DigitStr", Call(202, 11, {N(305)}), 0, Want::Str("three*zero*five")},
      {"Arctan", Call(202, 27, {N(1)}), 0, Want::Num(std::atan(1.0))},
      {"default is 1", Call(202, 12, {N(5)}), 0, Want::Num(1)},
      {"DiskFree without the flag", Call(202, 15, {N(0)}), 0, Want::Num(1)},
      {"GetDrive without the flag", Call(202, 22, {N(3)}), 0, Want::Num(1)},
      {"GetDir without the flag", Call(202, 17, {N(0)}), 0, Want::Str("")},
      {"a string argument", Call(202, 1, {S("1")}), 44, Want::None()},
  });
}

TEST_F(BuiltinsTest, GuardedMembersGiveZeroAndError43OnlyInFullEvaluation) {
  const std::vector<std::pair<const char*, std::string>> calls = {
      {"Log(0)", Call(202, 7, {N(0)})},
      {"Log(-1)", Call(202, 7, {N(-1)})},
      {"Sqrt(-1)", Call(202, 9, {N(-1)})},
      {"Exp(1000)", Call(202, 8, {N(1000)})},
  };
  for (const auto& [what, code] : calls) {
    SCOPED_TRACE(what);
    // In full evaluation each call leaves error 43 and 0. In mode 0 the same call gives 0 and no
    // error, so probing an expression raises nothing.
    Result full = Eval(code, kModeFull);
    EXPECT_EQ(full.err, 43);
    ExpectValue(full, Want::Num(0));
    Result probe = Eval(code, 0);
    EXPECT_EQ(probe.err, 0);
    ExpectValue(probe, Want::Num(0));
  }
}

TEST_F(BuiltinsTest, RandomStaysInRangeAndIsNotConstant) {
  for (int i = 0; i < 50; ++i) {
    // Random(6) must be a whole number from 0 to 5 and must mark the result as depending on
    // something, with depend of at least 1.
    Result r = Eval(Call(202, 4, {N(6)}));
    ASSERT_EQ(r.err, 0);
    EXPECT_GE(r.value.AsDouble(), 0);
    EXPECT_LE(r.value.AsDouble(), 5);
    EXPECT_EQ(r.value.AsDouble(), std::floor(r.value.AsDouble()));
    EXPECT_GE(r.depend, 1);
  }
  RunCases({{"Random(1)", Call(202, 4, {N(1)}), 0, Want::Num(0)},
            {"Random(0)", Call(202, 4, {N(0)}), 0, Want::Num(0)},
            {"Random(-5)", Call(202, 4, {N(-5)}), 0, Want::Num(0)}});
  // In mode 0 Random reports NotConstant as its error, whereas the end test on text files gives it
  // as the value.
  Result probe = Eval(Call(202, 4, {N(1)}), 0);
  EXPECT_EQ(probe.err, NotConstant);
}

TEST_F(BuiltinsTest, FlagMembersChangeEngineFlagsOnlyWithTheFlag) {
  // Without the flag both calls still answer 1 but leave the engine flags untouched.
  RunCases({{"DirtyChk(0) without the flag", Call(202, 23, {N(0)}), 0, Want::Num(1)},
            {"DelMemo(0) without the flag", Call(202, 24, {N(0)}), 0, Want::Num(1)}});
  EXPECT_FALSE(NoDirtyCheck);
  EXPECT_TRUE(DoMemoKill);
  Eval(Call(202, 26, {N(0)}), 0);
  EXPECT_TRUE(DoRead) << "code 26 acts only in mode 3";
  ExtendedMode = true;
  // With the flag, an argument of 0 sets NoDirtyCheck and clears DoMemoKill, and an argument of 1
  // undoes both. Code 26 clears DoRead for 0 and sets it again for 2. Pause returns 1 even for a
  // negative count.
  RunCases({{"DirtyChk(0)", Call(202, 23, {N(0)}), 0, Want::Num(1)},
            {"DelMemo(0)", Call(202, 24, {N(0)}), 0, Want::Num(1)},
            {"GetDrive", Call(202, 22, {N(3)}), 0, Want::Num(0)},
            {"DiskFree", Call(202, 15, {N(0)}), 0, Want::Num(0)},
            {"Pause(1)", Call(202, 21, {N(1)}), 0, Want::Num(1)},
            {"Pause of a negative count", Call(202, 21, {N(-100)}), 0, Want::Num(1)}});
  EXPECT_TRUE(NoDirtyCheck);
  EXPECT_FALSE(DoMemoKill);
  Eval(Call(202, 23, {N(1)}));
  Eval(Call(202, 24, {N(1)}));
  EXPECT_FALSE(NoDirtyCheck);
  EXPECT_TRUE(DoMemoKill);
  Eval(Call(202, 26, {N(0)}));
  EXPECT_FALSE(DoRead);
  Eval(Call(202, 26, {N(2)}));
  EXPECT_TRUE(DoRead);
}

// ---------------------------------------------------------------------------
// Group 206.

TEST_F(BuiltinsTest, TwoStringMembers) {
  // Pos is 1-based, so "lo" in "hello" is at 4, and an empty pattern or an empty text gives 0.
  // Scan counts overlapping matches: "aa" occurs at 1, 2 and 3 in "aaaa". SubPath strips the
  // prefix only when the path begins with it. LTrim and RTrim trim blanks when no character is
  // given, or when the given one is empty. A missing second argument gives 56, a number in its
  // place 44.
  RunCases({
      {"Pos", Call(206, 1, {S("lo"), S("hello")}), 0, Want::Num(4)},
      {"Pos absent", Call(206, 1, {S("x"), S("hello")}), 0, Want::Num(0)},
      {"Pos of empty", Call(206, 1, {S(""), S("hello")}), 0, Want::Num(0)},
      {"Pos in empty", Call(206, 1, {S("a"), S("")}), 0, Want::Num(0)},
      {"Scan counts overlapping matches", Call(206, 2, {S("aa"), S("aaaa")}), 0, Want::Num(3)},
      {"Scan of empty", Call(206, 2, {S(""), S("aaaa")}), 0, Want::Num(0)},
      {"StrComp equal", Call(206, 6, {S("abc"), S("abc")}), 0, Want::Num(1)},
      {"StrComp disjoint", Call(206, 6, {S("abc"), S("xyz")}), 0, Want::Num(0)},
      {"StrComp with empty", Call(206, 6, {S(""), S("xyz")}), 0, Want::Num(1)},
      {"StrAdd", Call(206, 9, {S("999"), S("1")}), 0, Want::Str("1000")},
      {"SubPath", Call(206, 10, {S("/data/tables/a.dat"), S("/data/")}), 0,
       Want::Str("tables/a.dat")},
      {"SubPath without the prefix", Call(206, 10, {S("/x/a.dat"), S("/data/")}), 0,
       Want::Str("/x/a.dat")},
      {"SubPath with an empty prefix", Call(206, 10, {S("abc"), S("")}), 0, Want::Str("abc")},
      {"LTrim of blanks", Call(206, 15, {S("  ab ")}), 0, Want::Str("ab ")},
      {"LTrim of zeros", Call(206, 15, {S("0070"), S("0")}), 0, Want::Str("70")},
      {"RTrim of blanks", Call(206, 16, {S(" ab  ")}), 0, Want::Str(" ab")},
      {"RTrim with an empty character", Call(206, 16, {S("ab  "), S("")}), 0, Want::Str("ab")},
      {"RTrim of x", Call(206, 16, {S("abxx"), S("xyz")}), 0, Want::Str("ab")},
      {"code 3 reads both and gives nothing", Call(206, 3, {S("a"), S("b")}), 0, Want::None()},
      {"Rename without the flag", Call(206, 5, {S("a"), S("b")}), 0, Want::Num(0)},
      {"CopyFile without the flag", Call(206, 11, {S("a"), S("b")}), 0, Want::Num(0)},
      {"FirstDir without the flag", Call(206, 8, {S("*"), S("")}), 0, Want::Str("")},
      {"Pos with one argument", Call(206, 1, {S("a")}), 56, Want::None()},
      {"Pos with a number", Call(206, 1, {S("a"), N(1)}), 44, Want::None()},
  });
}

TEST_F(BuiltinsTest, SubPathCutsTo127) {
  const std::string rest(200, 'r');
  // After the "p/" prefix is removed, the remaining 200 characters are cut to 127.
  Result r = Eval(Call(206, 10, {S("p/" + rest), S("p/")}));
  ASSERT_EQ(r.err, 0);
  EXPECT_EQ(r.value.Text, std::string(127, 'r'));
}

TEST_F(BuiltinsTest, ScanCountIsHeldInEightBits) {
  // 300 matches of "a" in a text of 300 "a": 300 mod 256.
  const uint16_t x = Declare("half: STRING");
  Single(x).SetShortStringValue(std::string(150, 'a'));
  // Two copies of 150 characters make the 300-character text.
  Result r = Eval(Call(206, 2, {S("a"), V(x) + "+" + V(x)}));
  ASSERT_EQ(r.err, 0);
  EXPECT_EQ(r.value.AsDouble(), 300 % 256);
}

TEST_F(BuiltinsTest, RenameCopyAndKeyFileWithTheFlag) {
  TempDir dir;
  const std::string a = dir.File("a.txt");
  const std::string b = dir.File("b.txt");
  const std::string c = dir.File("c.txt");
  const std::string ini = dir.File("k.ini");
  WriteAll(a, {'x', 'y'});
  WriteAll(ini, {'[', 's', ']', '\n', 'k', '=', 'v', '\n'});
  ExtendedMode = true;
  // Rename answers 1 on success and 0 when the source is missing, while CopyFile answers 0 on
  // success. A key written as "s.k" is looked up as key k in section s, and a bare "k" finds
  // nothing.
  RunCases({
      {"Rename", Call(206, 5, {S(a), S(b)}), 0, Want::Num(1)},
      {"Rename of a missing file", Call(206, 5, {S(a), S(b)}), 0, Want::Num(0)},
      {"CopyFile", Call(206, 11, {S(b), S(c)}), 0, Want::Num(0)},
      {"key of a section", Call(206, 14, {S(ini), S("s.k")}), 0, Want::Str("v")},
      {"absent key", Call(206, 14, {S(ini), S("k")}), 0, Want::Str("")},
  });
  EXPECT_FALSE(FileExists(a));
  EXPECT_EQ(ReadAll(c), (std::vector<uint8_t>{'x', 'y'}));
  // Copying the source that was renamed away still leaves no pending error, but it returns a
  // nonzero value.
  Result copyMissing = Eval(Call(206, 11, {S(a), S(c)}));
  EXPECT_EQ(copyMissing.err, 0);
  EXPECT_NE(copyMissing.value.AsDouble(), 0);
}

TEST_F(BuiltinsTest, RenameNeverCutsANameNorReplacesAFile) {
  TempDir dir;
  const std::string a = dir.File("a.txt");
  const std::string b = dir.File("b.txt");
  WriteAll(a, {'a'});
  WriteAll(b, {'b'});
  const std::string longName = dir.File(std::string(100, 'n'));
  // Two halves of a name of 300 bytes (longer than a literal can be).
  const uint16_t half = Declare("half: STRING");
  // Each half is the directory path plus 150 characters, so the joined target is a name of over
  // 300 bytes.
  Single(half).SetShortStringValue(dir.Path() + "/" + std::string(150, 'x'));
  ExtendedMode = true;
  RunCases({
      {"onto an existing file", Call(206, 5, {S(a), S(b)}), 0, Want::Num(0)},
      {"a name longer than the file layer takes",
       Call(206, 5, {S(a), V(half) + "+" + V(half)}), 0, Want::Num(0)},
      {"a long name is kept whole", Call(206, 5, {S(a), S(longName)}), 0, Want::Num(1)},
  });
  // Neither failed rename touched b, and the 100-character target got a's content whole.
  EXPECT_EQ(ReadAll(b), (std::vector<uint8_t>{'b'}));
  EXPECT_EQ(ReadAll(longName), (std::vector<uint8_t>{'a'}));
  EXPECT_FALSE(FileExists(a));
}

TEST_F(BuiltinsTest, FirstDirListsTheDirectory) {
  TempDir dir;
  WriteAll(dir.File("one.txt"), {'1'});
  ExtendedMode = true;
  Result r = Eval(Call(206, 8, {S(dir.File("*.txt")), S("")}));
  ASSERT_EQ(r.err, 0);
  ASSERT_EQ(r.value.VarType, kVarTypeString);
  // A listing line starts with the file name. From column kDirLineDirCol it holds the directory
  // with a trailing slash.
  EXPECT_EQ(r.value.Text.substr(0, 7), "one.txt");
  EXPECT_EQ(r.value.Text.substr(kDirLineDirCol - 1), dir.Path() + "/");
}

// ---------------------------------------------------------------------------
// Group 209.

TEST_F(BuiltinsTest, OutputAttributes) {
  // Any nonzero argument counts as on, so -3 turns italics on. An unused code gives no value, and
  // a string argument gives 44.
  RunCases({
      {"Bold on", Call(209, 1, {N(1)}), 0, Want::Str("\x06")},
      {"Bold off", Call(209, 1, {N(0)}), 0, Want::Str("\x07")},
      {"Italic on", Call(209, 2, {N(-3)}), 0, Want::Str("\x0B")},
      {"Italic off", Call(209, 2, {N(0)}), 0, Want::Str("\x0C")},
      {"other code", Call(209, 3, {N(1)}), 0, Want::None()},
      {"a string argument", Call(209, 1, {S("1")}), 44, Want::None()},
  });
}

}  // namespace
}  // namespace vdb::test
