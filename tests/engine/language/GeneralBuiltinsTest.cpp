// The general built-ins (group 207) through the compiler and the
// interpreter: each row gives the expression text and the value or error
// it must give; the members over columns run on a small table laid out by
// hand; members with side effects are shown to need the side-effect flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/language/GeneralBuiltins.h"
#include "engine/language/HostFunctions.h"
#include "engine/language/ObjectModel.h"
#include "engine/language/MemoBuiltins.h"
#include "engine/language/Vdb02Builtins.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/DeklaratErrors.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbRelation.h"
#include "tests/common/TableLayout.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/language/BuiltinCallFixture.h"

namespace vdb::test {
namespace {

// One row for RunTexts: the expression's source text, the error code it must give, and the value
// it must leave.
struct TextCase {
  std::string text;
  int16_t err;
  Want want;
};

class GeneralBuiltinsTest : public BuiltinCallTest {
 protected:
  // FakeGotoXY is installed by a test below, so the hook goes back to NoGotoXY here; otherwise
  // later tests would still reach the fake.
  void TearDown() override {
    GotoXY02 = NoGotoXY;
    BuiltinCallTest::TearDown();
  }
  // Each row is compiled and run through EvalText, with the text as the trace so a failing row is
  // named. The error and the value are checked separately, so a row that fails with an error still
  // has its value checked.
  static void RunTexts(const std::vector<TextCase>& rows) {
    for (const TextCase& c : rows) {
      SCOPED_TRACE(c.text);
      const Result r = EvalText(c.text);
      EXPECT_EQ(r.err, c.err);
      ExpectValue(r, c.want);
    }
  }
  // The code of a member without a name: group byte and code byte.
  static std::string Member(uint8_t code) {
    // Two bytes, the group then the member code, with no argument list. A caller can append "("
    // and arguments, or use it bare for a member called without them.
    return std::string{static_cast<char>(kGroupGeneral), static_cast<char>(code)};
  }
};

TEST_F(GeneralBuiltinsTest, ValuesOfThePureMembers) {
  Declare("a: REAL[4]");
  Declare("m: REAL[2, 3]");
  Declare("x: REAL");
  // TestBit counts bits from 0, so bit 2 of 5 (binary 101) is 1. For 37 (100101), 37 and 31 = 5
  // and bit 5 is set, giving 1. For 36 (100100), 36 and 31 = 4 and bit 4 is clear, giving 0.
  // NTimes takes its count as a 16-bit unsigned value, so -65535 becomes 1 copy and -1 becomes
  // 65535.
  RunTexts({
      {"High(1, a)", 0, Want::Num(4)},
      {"High(2, m)", 0, Want::Num(3)},
      {"High(3, m)", 0, Want::Num(0)},
      {"High(1, x)", 51, Want::None()},
      {"TestBit(5, 2)", 0, Want::Num(1)},
      {"TestBit(5, 1)", 0, Want::Num(0)},
      {"TestBit(5, 34)", 0, Want::Num(1)},  // bit numbers are taken mod 32
      {"TestBit(37)", 0, Want::Num(1)},     // without b: bit (v and 31) of v
      {"TestBit(36)", 0, Want::Num(0)},
      {"Round(2.345)", 0, Want::Num(2.3)},
      {"Round(2.345, 2)", 0, Want::Num(2.35)},
      {"Round(-2.345, 2)", 0, Want::Num(-2.35)},
      {"NTimes('ab', 3)", 0, Want::Str("ababab")},
      {"XMal('ab', 0)", 0, Want::Str("")},
      {"NTimes('ab', -65535)", 0, Want::Str("ab")},  // 65536 - 65535 copies
      {"Length(NTimes('a', -1))", 0, Want::Num(65535)},
      {"Exchange('a-b-c', '-', '+')", 0, Want::Str("a+b+c")},
      {"LeftStr('abc', 2)", 0, Want::Str("ab")},
      {"Links('abc', 0)", 0, Want::Str("")},
      {"LeftStr('abc', -3)", 0, Want::Str("")},
      {"RightStr('abc', 2)", 0, Want::Str("bc")},
      {"Rechts('abc', 9)", 0, Want::Str("abc")},
      {"FillStr('ab', '.', 5)", 0, Want::Str("ab...")},
      {"FillStr('ab', 'xy', 5)", 0, Want::Str("abxyx")},
      {"FillStr('abcdef', '.', 3)", 0, Want::Str("abc")},
      {"FillStr('ab', '.')", 0, Want::Str("")},
      {"FillStr('ab', '.', -2)", 0, Want::Str("")},
      {"FillStr('ab')", 0, Want::Str("ab")},
      {"Str(3.14159, 1, 2)", 0, Want::Str("3,14")},
      {"Str(5, 4)", 0, Want::Str("   5")},
      {"Str(5, 4, 0, '', '0')", 0, Want::Str("0005")},
      {"Str(1234567, 1, 0, '.')", 0, Want::Str("1.234.567")},
      {"Str(2.5, 1, 1, '', ' ', '.')", 0, Want::Str("2.5")},
      {"Str('x')", 44, Want::None()},
      {"Calc(2 + 3)", 0, Want::Num(5)},
      {"Wert('x')", 0, Want::Str("x")},
      {"ToHtml('a<b')", 0, Want::Str("a&lt;b")},
      {"ToHtml('a<b', '<')", 0, Want::Str("a<b")},
      {"PrivDir", 0, Want::Str(LokalPfad)},
      {"BaseDir", 0, Want::Str(ProjectDir)},
      {"MaxFile", 0, Want::Num(FilesOffen)},
      {"FileNr", 0, Want::Num(FileNo)},
      {"NHandles", 0, Want::Num(-101)},  // the engine API's test search: no primary handle
      {"WhereX", 0, Want::Num(0)},
      {"Text2Clip('x')", 0, Want::None()},  // no clipboard: reads its argument
  });
  // Member 24 has no name in the compiler and is reached only through its raw code; it gives the
  // largest int32_t.
  RunCases({{"24", Member(24), 0, Want::Num(2147483647)}});
}

TEST_F(GeneralBuiltinsTest, TheNotes) {
  // Note with an argument stores it and returns it. Note without one reads the stored text back as
  // often as asked.
  RunTexts({
      {"Note", 0, Want::Str("")},
      {"Note('first')", 0, Want::Str("first")},
      {"Note", 0, Want::Str("first")},
      {"Note", 0, Want::Str("first")},
  });
  // Member 72 is the one-shot note. A read returns the text once and leaves it empty, as the third
  // row shows.
  const std::string oneShot = Member(72);
  RunCases({
      {"one-shot note set", oneShot + "(" + pcode::S("once") + ")", 0, Want::Str("once")},
      {"read once", oneShot, 0, Want::Str("once")},
      {"then empty", oneShot, 0, Want::Str("")},
  });
  // A condition under test changes no note and reads no one-shot note.
  _TestSel = true;
  // With _TestSel set, setting still returns its argument but stores nothing, and a read gives the
  // empty text.
  RunCases({
      {"set under test", oneShot + "(" + pcode::S("kept") + ")", 0, Want::Str("kept")},
      {"read under test", oneShot, 0, Want::Str("")},
  });
  // Note returns its argument under test, yet the read after _TestSel is cleared still gives
  // "first".
  RunTexts({{"Note('other')", 0, Want::Str("other")}});
  _TestSel = false;
  RunTexts({{"Note", 0, Want::Str("first")}});
  // The "kept" set while _TestSel was on left no one-shot note behind.
  RunCases({{"nothing was set", oneShot, 0, Want::Str("")}});
}

TEST_F(GeneralBuiltinsTest, ArraysAreSortedSearchedAndClearedWithTheFlag) {
  Declare("s: STRING[2]");
  Declare("a: REAL[2]");
  // s is STRING[2] and so holds indices 0 to 2. Without ExtendedMode, StrSort and ClrArray return
  // 0 but change nothing, so s[0] stays 'c' and a[0] stays 5. A REAL array given to StrSort gives
  // error 44. InArray finds 4.6 against a[0] = 5 but not 6.
  RunTexts({{"s[0] := 'c'", 0, Want::Str("c")},
            {"s[1] := 'a'", 0, Want::Str("a")},
            {"s[2] := 'b'", 0, Want::Str("b")},
            {"a[0] := 5", 0, Want::Num(5)},
            {"StrSort(s, 2)", 0, Want::Num(0)},
            {"s[0]", 0, Want::Str("c")},  // no side effects yet
            {"StrSort(a, 2)", 44, Want::Num(0)},
            {"InArray(5, a)", 0, Want::Num(1)},
            {"InArray(4.6, a)", 0, Want::Num(1)},
            {"InArray(6, a)", 0, Want::Num(0)},
            {"ClrArray(a)", 0, Want::Num(0)},
            {"a[0]", 0, Want::Num(5)}});
  ExtendedMode = true;
  // With the flag, StrSort reorders s[0..2] into a, b, c, and ClrArray zeroes a, after which 5 is
  // no longer found.
  RunTexts({{"StrSort(s, 2)", 0, Want::Num(0)},
            {"s[0] + s[1] + s[2]", 0, Want::Str("abc")},
            {"ClrArray(a)", 0, Want::Num(0)},
            {"a[0]", 0, Want::Num(0)},
            {"InArray(5, a)", 0, Want::Num(0)}});
  // Member 49 given a scalar gives 51, the same error High gives for a scalar.
  RunCases({{"a scalar is no array", Call(kGroupGeneral, 49, {pcode::S("x")}), 51,
             Want::None()}});
}

// A class of the object model without members.
class ShapeType : public TEasyClassType {
 public:
  // FindClass matches this exact name once the type is added with AddClass.
  std::string GetClassName() const override { return "Shape"; }
};
// The registered type object lives for the whole program, so the model can keep using it after
// AddClass returns.
const ShapeType kShapeType;

TEST_F(GeneralBuiltinsTest, CreateObjectOfAnUnknownClass) {
  // The model is reset before and after, so the Shape class never leaks into other tests. The
  // first call fails with kErrUnknownClass and leaves the missing name in Missed.
  TheObjectModel().Reset();
  RunTexts({{"CreateObject('Shape')", kErrUnknownClass, Want::None()}});
  EXPECT_EQ(Missed, "Shape");
  TheObjectModel().AddClass(0, kShapeType);
  const uint16_t shape = FindClass("Shape");
  ASSERT_NE(shape, 0);
  const Result r = EvalText("CreateObject('Shape')");
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.value.VarType, shape);
  // The created value is typed as the class and holds an object handle; the class id looked up
  // from that handle is the same class.
  EXPECT_EQ(GetObjectClassId(static_cast<uint16_t>(r.value.AsInt32())), shape);
  RunTexts({{"CreateObject('shape')", kErrUnknownClass, Want::None()}});  // names are exact
  EXPECT_EQ(Missed, "shape");
  TheObjectModel().Reset();
}

// Counts the fake's calls, so the test can show that the call made without the flag never reached
// the hook.
int gotoCalls = 0;
int16_t FakeGotoXY(int32_t x, int32_t y) {
  ++gotoCalls;
  // Gives x * 100 + y, so GotoXY(3, 4) returning 304 shows both arguments arrived in order.
  return static_cast<int16_t>(x * 100 + y);
}

TEST_F(GeneralBuiltinsTest, ProgramControlAndHooksNeedTheFlag) {
  GotoXY02 = FakeGotoXY;
  gotoCalls = 0;
  // Without ExtendedMode, GotoXY and Halt give 1 and EndProg gives 0. None of them touches the
  // hook, StopPrg or PrgHalted.
  RunTexts({{"GotoXY(3, 4)", 0, Want::Num(1)},
            {"Halt", 0, Want::Num(1)},
            {"EndProg", 0, Want::Num(0)},
            {"NetId", 0, Want::Str("")},
            {"CloseDb(5)", 0, Want::Num(0)},
            {"OpenDb('nothing-here')", 0, Want::Num(0)}});
  EXPECT_EQ(gotoCalls, 0);
  EXPECT_FALSE(StopPrg);
  EXPECT_FALSE(PrgHalted);
  ExtendedMode = true;
  // With the flag, GotoXY passes on the hook's result. Halt sets only StopPrg, and EndProg is what
  // sets PrgHalted.
  RunTexts({{"GotoXY(3, 4)", 0, Want::Num(304)}, {"Halt", 0, Want::Num(1)}});
  EXPECT_TRUE(StopPrg);
  EXPECT_FALSE(PrgHalted);
  RunTexts({{"EndProg", 0, Want::Num(1)}});
  EXPECT_TRUE(PrgHalted);
}

TEST_F(GeneralBuiltinsTest, CloseDbOfATableThatIsNotOpen) {
  const FNr savedOpen = FilesOffen;
  ExtendedMode = true;
  // Closing a table number that is not open gives 88 and leaves its text in Missed.
  RunTexts({{"CloseDb(5)", 88, Want::Num(0)}});
  EXPECT_EQ(Missed, "5");
  // A number beyond a table byte names no table: it must not wrap onto a
  // negative number, which would forget every open table.
  RunTexts({{"CloseDb(200)", 88, Want::Num(0)}});
  EXPECT_EQ(Missed, "200");
  // FilesOffen is unchanged after both failed closes.
  EXPECT_EQ(FilesOffen, savedOpen);
  const Result r = EvalText("OpenDb('nothing-here')");
  EXPECT_GT(r.err, 0);
  ExpectValue(r, Want::Num(0));
}

TEST_F(GeneralBuiltinsTest, BitArraysAreCombinedWithTheFlag) {
  Declare("b1: TBITS[20]");
  Declare("b2: TBITS[20]");
  Declare("r: REAL[2]");
  // b1 has bits 1 and 3 and b2 has bits 3 and 5. Without the flag, BitAnd gives 0 and b1[1] is
  // still set. A number in place of a bit array gives 51.
  RunTexts({{"b1[1] := 1", 0, Want::Num(1)},
            {"b1[3] := 1", 0, Want::Num(1)},
            {"b2[3] := 1", 0, Want::Num(1)},
            {"b2[5] := 1", 0, Want::Num(1)},
            {"BitAnd(b1, b2)", 0, Want::Num(0)},
            {"b1[1]", 0, Want::Num(1)},
            {"BitAnd(b1, 5)", 51, Want::None()}});
  ExtendedMode = true;
  // The flag lets each call change b1 and return its count of set bits. BitOr makes b1 = {1, 3,
  // 5}, giving 3. BitAndNot removes {3, 5}, leaving {1}, giving 1. BitAnd with b2 then empties b1,
  // giving 0. A REAL array as the first operand gives -52 without an error.
  RunTexts({{"BitOr(b1, b2)", 0, Want::Num(3)},
            {"BitAndNot(b1, b2)", 0, Want::Num(1)},
            {"b1[1] + b1[3] + b1[5]", 0, Want::Num(1)},
            {"BitAnd(b1, b2)", 0, Want::Num(0)},
            {"BitOr(r, b2)", 0, Want::Num(-52)}});
  // Member 78 called with no arguments gives 51.
  RunCases({{"count of the set bits", Call(kGroupGeneral, 78, {}), 51, Want::None()}});
}

int execCalls = 0;
std::string execText;
// Walks the line list through Next and joins each line's text with "|", using an empty text for a
// line without one. It returns 7 so the test can see the host's result passed back as the value.
int16_t FakeExecText(const TTextZeile* program) {
  ++execCalls;
  execText.clear();
  for (const TTextZeile* l = program; l != nullptr; l = l->Next) execText += l->Text.value_or(std::string()) + "|";
  return 7;
}

TEST_F(GeneralBuiltinsTest, ProgramsGoToTheHostsRunner) {
  TempDir dir;
  // The file's CR LF line breaks come out as the two lines "a" and "b".
  WriteAll(dir.File("p.txt"), {'a', '\r', '\n', 'b', '\r', '\n'});
  Declare("lines: STRING[1]");
  ExecText = FakeExecText;
  execCalls = 0;
  const std::string file = "'" + dir.File("p.txt") + "'";
  // Without the flag, ExecProg returns 0 for both a file and an array, and the runner is never
  // called.
  RunTexts({{"lines[0] := 'x'", 0, Want::Str("x")},
            {"ExecProg(" + file + ")", 0, Want::Num(0)},
            {"ExecProg(lines)", 0, Want::Num(0)}});
  EXPECT_EQ(execCalls, 0);
  ExtendedMode = true;
  RunTexts({{"ExecProg(" + file + ")", 0, Want::Num(7)}});
  EXPECT_EQ(execText, "a|b|");
  RunTexts({{"ExecProg(lines)", 0, Want::Num(0)}});
  // Only the first two characters are checked, since lines[1] was never assigned.
  EXPECT_EQ(execText.substr(0, 2), "x|");
  EXPECT_EQ(execCalls, 2);
  // The runner is set back so that no later test reaches the fake.
  ExecText = NoExecText;
}

TEST_F(GeneralBuiltinsTest, RelationMarksAndDbaseImportNeedOpenTables) {
  // Without the flag, both calls give 0 and report no error.
  RunTexts({{"MarkRel(5, 6)", 0, Want::Num(0)}, {"DbfToDat('a.dbf', 'a')", 0, Want::Num(0)}});
  ExtendedMode = true;
  // With the flag, MarkRel over tables that are not open gives 58, while RelIndex gives 0.
  RunTexts({{"MarkRel(5, 6)", 58, Want::Num(0)},
            {"RelIndex(5, 1)", 0, Want::Num(0)}});
  // A dBase file that is not there: the transfer's error stands.
  const Result r = EvalText("DbfToDat('no-such-file.dbf', 'a')");
  EXPECT_GT(r.err, 0);
  ExpectValue(r, Want::Num(0));
}

// ---------------------------------------------------------------------------
// Members over the columns of an open table.

class ColumnMembersTest : public GeneralBuiltinsTest {
 protected:
  void SetUp() override {
    GeneralBuiltinsTest::SetUp();
    // The table is laid out by hand with seven columns. The enumeration column 2 lists "red" and
    // "green". The table becomes the primary one through FileNo, so the column tokens below read
    // its record buffer.
    auto rel = std::make_unique<TVdbRelation>();
    DescribeTable(*rel, {Col("Name: ", kColString, 10, 11), Col("Kind: ", kColEnum, 1, 2),
                         Col("Price: ", kColFloat, 7, 8), Col("Count: ", kColSmallInt, 5, 6),
                         Col("Note: ", kColMemo, 3, 10), Col("Picture: ", kColBlob, 3, 10),
                         Col("Weight: ", kColFloat, 7, 8)});
    rel->EnumList = {SelRec{2, {"red", "green"}}};
    t_ = InstallTable(std::move(rel));
    FileNo = t_;
    Put(1, "Tea");
    Put(2, "green");
    Put(3, "2.5");
    Put(4, "4");
    Put(7, "10");
  }
  void TearDown() override {
    // The table is released and its slot cleared, and FilesOffen and FileNo are reset, so the next
    // test finds no open table.
    OldDat(t_);
    delete DF[t_];
    DF[t_] = nullptr;
    FilesOffen = 0;
    FileNo = 0;
    GeneralBuiltinsTest::TearDown();
  }
  void Put(uint16_t c, std::string s) {
    // The text is converted to the column's type as it is stored, so "2.5" lands in Price as a
    // number and "green" is stored in the enumeration column.
    CopyStringToRec(t_, c, DF[t_]->RecordBuffer, s, DF[t_]->Columns);
  }
  std::string Column(uint16_t c) const {
    // A column reference in pcode is the column token, the table byte, and then the column number
    // as a word.
    std::string s{static_cast<char>(kTokColumn), static_cast<char>(t_)};
    PcodePutWord(s, c);
    return s;
  }
  FNr t_ = 0;
};

TEST_F(ColumnMembersTest, StrOfAnEnumerationColumnIsTheValuesText) {
  // Str of the bare enumeration column gives its value's text. Inside 0 + column, the column's
  // number for "green" (2) is used instead. Price with width 1 and one decimal gives "2,5", with
  // the decimal comma.
  RunCases({
      {"enumeration column", Call(kGroupGeneral, 30, {Column(2)}), 0, Want::Str("green")},
      {"its number in an expression", Call(kGroupGeneral, 30, {N(0) + "+" + Column(2)}), 0,
       Want::Str("2")},
      {"number column", Call(kGroupGeneral, 30, {Column(3), N(1), N(1)}), 0, Want::Str("2,5")},
  });
}

TEST_F(ColumnMembersTest, MemoAndBlobMembersOnColumnsOfTheWrongType) {
  // MemoLen and MemoStr on a column of the wrong type give 44. BlobSize, GetLinkedFile and
  // EmbedBlob give neither an error nor a value.
  RunCases({
      {"MemoLen of a string column", Call(kGroupGeneral, 63, {Column(1)}), 44, Want::None()},
      {"MemoStr of a number", Call(kGroupGeneral, 57, {N(1)}), 44, Want::None()},
      {"MemoLen of the memo", Call(kGroupGeneral, 63, {Column(5)}), 0, Want::Num(0)},
      {"MemoStr of the empty memo", Call(kGroupGeneral, 57, {Column(5), N(10)}), 0,
       Want::Str("")},
      {"BlobSize of a string column", Call(kGroupGeneral, 67, {Column(1)}), 0, Want::None()},
      {"GetLinkedFile of a memo", Call(kGroupGeneral, 80, {Column(5)}), 0, Want::None()},
      {"EmbedBlob of a number", Call(kGroupGeneral, 66, {N(1), pcode::S("f")}), 0,
       Want::None()},
      {"BlobSize of the empty blob", Call(kGroupGeneral, 67, {Column(6)}), 0, Want::Num(0)},
  });
}

TEST_F(ColumnMembersTest, MemoAndBlobFilesNeedTheFlagAndACurrentRecord) {
  const std::string file = pcode::S("none.txt");
  // Without the flag, both file members return 0 and touch nothing. Only the wrong column type for
  // ReadMemo is reported, as 44.
  RunCases({
      {"ReadMemo without the flag", Call(kGroupGeneral, 3, {Column(5), file}), 0, Want::Num(0)},
      {"LinkBlob without the flag", Call(kGroupGeneral, 38, {Column(6), file}), 0,
       Want::Num(0)},
      {"ReadMemo of a string column", Call(kGroupGeneral, 3, {Column(1), file}), 44,
       Want::None()},
  });
  ExtendedMode = true;
  // With the flag but no current record, ReadMemo gives 1 and LinkBlob gives 105. LinkBlob on a
  // memo column gives no value at all.
  RunCases({
      {"ReadMemo without a current record", Call(kGroupGeneral, 3, {Column(5), file, N(1)}), 0,
       Want::Num(1)},
      {"LinkBlob without a current record", Call(kGroupGeneral, 38, {Column(6), file}), 0,
       Want::Num(105)},
      {"LinkBlob of a memo does nothing", Call(kGroupGeneral, 38, {Column(5), file}), 0,
       Want::None()},
  });
}

std::vector<std::string> htmlArgs;
// Records the column number and the four texts it receives, ignoring the first argument, so the
// test can check which of the call's texts reach the hook.
uint16_t FakeMemo2Html(int8_t, uint16_t colNo, const std::string& fileName,
                       const std::string& baseAddress, const std::string& imageAddress,
                       const std::string& backgroundAddress) {
  htmlArgs = {std::to_string(colNo), fileName, baseAddress, imageAddress, backgroundAddress};
  return 0;
}

TEST_F(ColumnMembersTest, Memo2HtmlTakesTheImageFromTheFourthTextAndTheBackgroundFromTheFifth) {
  const TMemo2HtmlProc saved = Memo2Html;
  Memo2Html = FakeMemo2Html;
  htmlArgs.clear();
  // The call's texts are the file, the base address, "unused", the image and the background. The
  // third text is dropped, and the hook receives the fourth and fifth as image and background.
  const std::string call = Call(kGroupGeneral, 59,
                                {Column(5), pcode::S("out.htm"), pcode::S("http://h/a/b.htm"),
                                 pcode::S("unused"), pcode::S("pic.gif"), pcode::S("back.gif")});
  RunCases({{"Memo2Html without the flag", call, 0, Want::Num(0)}});
  EXPECT_TRUE(htmlArgs.empty());
  ExtendedMode = true;
  RunCases({{"Memo2Html", call, 0, Want::Num(0)}});
  // The hook is restored before the arguments are compared, so a failing check cannot leave the
  // fake installed.
  Memo2Html = saved;
  EXPECT_EQ(htmlArgs, (std::vector<std::string>{"5", "out.htm", "http://h/a/b.htm", "pic.gif",
                                                "back.gif"}));
}

TEST_F(ColumnMembersTest, FSumAddsTheNextNumberColumns) {
  // FSum adds the given number of number columns from the start column on, skipping memo and blob
  // columns. From Price, 2.5 + 4 + 10 = 16.5. From the enumeration, 2 + 2.5 = 4.5. A count of 99
  // stops at the last column, and a plain number as the start gives 44.
  RunCases({
      // Price, Count (Note and Picture are passed over), Weight.
      {"three from Price", Call(kGroupGeneral, 41, {Column(3), N(3)}), 0, Want::Num(16.5)},
      {"from the enumeration", Call(kGroupGeneral, 41, {Column(2), N(2)}), 0, Want::Num(4.5)},
      {"more than there are", Call(kGroupGeneral, 41, {Column(3), N(99)}), 0, Want::Num(16.5)},
      {"none", Call(kGroupGeneral, 41, {Column(3), N(0)}), 0, Want::Num(0)},
      {"no column to start from", Call(kGroupGeneral, 41, {N(3), N(1)}), 44, Want::None()},
  });
}

}  // namespace
}  // namespace vdb::test
