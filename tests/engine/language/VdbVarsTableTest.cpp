// The variable table (declarations, numbering, look-up, frames and scopes)
// and the system variables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/language/VdbVars.h"
#include "tests/engine/language/VdbVarsFixture.h"

namespace vdb {
namespace {

using test::OldValue;
using test::VarsTest;

// Forced reset plus zeroed globals, so that the first-error rule cannot carry a recorded error
// from one row into the next.
void ClearErrorRecord() {
  SetLastErrorPos(0, 0, "", true);
  LastErrorCode = 0;
  ErrorPos = 0;
}

// ---------------------------------------------------------------------------
// Declarations.

TEST_F(VarsTest, DeclarationErrors) {
  struct Row {
    const char* text;
    int16_t err;
    const char* missed;
    bool recorded;  // with its position in the error record
    uint16_t pos;   // the recorded position
  };
  // The recorded position points at the offending character or one past the end. "a: REAL[1;2]"
  // gives 10, at ';'. Eleven dimensions give 30, the first digit of the eleventh, so ten is the
  // limit. The overflowing sizes give 32, just past the ']'. System variable names count as
  // duplicates.
  const Row rows[] = {
      {"a: REAL[10", 56, "]", true, 11},
      {"a: REAL[1;2]", 56, "]", true, 10},
      {"a: REAL[-1]", 56, "]", true, 9},
      {"a: REAL[1,2,3,4,5,6,7,8,9,10,11]", 56, "]", true, 30},
      {"a: REAL[2147483647, 2147483647]", 127, "]", true, 32},
      {"a: FOO", 44, ":", true, 7},
      {"a: ", 44, ":", true, 4},
      {"a b: REAL", 56, ":", true, 3},
      {"a", 56, ":", true, 2},
      {"a, VAR b: REAL", 45, "", false, 0},
      {"VAR", 45, "", false, 0},
      {"", 45, "", false, 0},
      {"a,", 45, "", false, 0},
      {"+a: REAL", 45, "", false, 0},
      {"Error: REAL", 71, ":", true, 6},
      {"now: STRING", 71, ":", true, 4},
  };
  for (const Row& r : rows) {
    ClearErrorRecord();
    Missed = "?";
    const uint16_t before = VarCount;
    EXPECT_EQ(DeclareErr(r.text), r.err) << r.text;
    EXPECT_EQ(Missed, r.missed) << r.text;
    // A failed declaration of a single name creates no entry.
    EXPECT_EQ(VarCount, before) << r.text;
    if (r.recorded) {
      EXPECT_EQ(LastError.Code, r.err) << r.text;
      EXPECT_EQ(LastError.Pos, r.pos) << r.text;
      EXPECT_EQ(LastError.Text, r.text);
      EXPECT_EQ(LastErrorCode, -r.err) << r.text;
      EXPECT_EQ(GetSysVar(kSysError), r.err) << r.text;
    } else {
      EXPECT_EQ(LastError.Code, 0) << r.text;
      EXPECT_EQ(LastErrorCode, 0) << r.text;
    }
  }
}

TEST_F(VarsTest, DeclarationsCreateTheirVariables) {
  // Class "Point" resolves to type 10001, and only table "Kunden" reports a size (20).
  VariableHooks.FindClass = [](const std::string& name) -> uint16_t {
    return name == "Point" ? 10001 : 0;
  };
  VariableHooks.RecordTableSize = [](const std::string& name) -> int32_t {
    return name == "Kunden" ? 20 : 0;
  };
  struct Row {
    const char* text;
    uint16_t type;
    uint8_t flags;
    int32_t elemSize, totalSize;  // arrays
  };
  // Type names ignore case, and INTEGER is stored as REAL. Array bounds are inclusive: STRING[3]
  // has four 4-byte elements, 16 in all. REAL[1, 2] has 2 × 3 × 8 = 48 bytes, and REAL[] holds a
  // single element.
  const Row rows[] = {
      {"x: INTEGER", kVarTypeReal, 0, 0, 0},
      {"n: number", kVarTypeReal, 0, 0, 0},
      {"s: String", kVarTypeString, 0, 0, 0},
      {"o: OBJECT", kVarTypeObject, 0, 0, 0},
      {"k: MARKS", kVarTypeMarks, 0, 0, 0},
      {"p: Point", 10001, 0, 0, 0},
      {"VAR g: REAL", kVarTypeReal, 0, 0, 0},  // VAR makes no reference outside parameters
      {"sa: STRING[3]", kVarTypeString, kVarFlagArray, 4, 16},
      {"ta: TBITS[99]", kVarTypeBits, kVarFlagArray, 1, 13},
      {"ma: REAL[1, 2]", kVarTypeReal, kVarFlagArray, 8, 48},
      {"ia: INTEGER[ 2 ]", kVarTypeReal, kVarFlagArray, 8, 24},
      {"ea: REAL[]", kVarTypeReal, kVarFlagArray, 8, 8},
      {"rec: RECORD Kunden", kVarTypeReal, kVarFlagArray, 8, 24},
  };
  for (const Row& r : rows) {
    uint16_t pos = 1;
    int16_t err = -1;
    const std::string text = r.text;
    DefineVars(0, text, pos, false, err);
    ASSERT_EQ(err, 0) << r.text;
    // On success pos ends one past the text; positions are 1-based.
    EXPECT_EQ(pos, text.size() + 1) << r.text;
    const TVdbVariable* v = VarGetVariable(VarCount);
    ASSERT_NE(v, nullptr) << r.text;
    EXPECT_EQ(v->VarType, r.type) << r.text;
    EXPECT_EQ(v->Module, 1);
    EXPECT_EQ(VarList[VarCount].Flags, r.flags) << r.text;
    if (r.flags & kVarFlagArray) {
      const auto& a = Array(VarCount);
      EXPECT_EQ(a.Shape.ElemSize, r.elemSize) << r.text;
      EXPECT_EQ(a.Shape.TotalSize, r.totalSize) << r.text;
    } else {
      EXPECT_NE(dynamic_cast<const TVdbSingleVariable*>(v), nullptr);
    }
  }
  // A RECORD of a table that is not open is no type.
  EXPECT_EQ(DeclareErr("r2: RECORD Lieferanten"), 44);
}

TEST_F(VarsTest, GroupsCreateTheirNamesInOrder) {
  // Names of a group are numbered in order: a, b and c become 2, 3 and 4.
  Declare("a, b , c: STRING");
  EXPECT_EQ(VarCount, 4);
  EXPECT_EQ(VarGetVariable(2)->Name, "a");
  EXPECT_EQ(VarGetVariable(4)->Name, "c");
  // Names before a duplicate stay created.
  EXPECT_EQ(DeclareErr("d, b: REAL"), 71);
  EXPECT_EQ(VarCount, 5);
  EXPECT_EQ(LastError.Pos, 5u);  // after the duplicate "b"
  EXPECT_EQ(ErrorPos, 5u);
}

TEST_F(VarsTest, DuplicatesAreSoughtInTheCurrentModuleOnly) {
  Declare("a: REAL");
  uint16_t pos = 0;
  // pos stops just past the duplicate name, at 2.
  EXPECT_EQ(DeclareErr("a: STRING", &pos), 71);
  EXPECT_EQ(pos, 2);
  gRefNr = 2;
  // The duplicate search covers only the module given by gRefNr, so module 2 may reuse "a".
  EXPECT_EQ(DeclareErr("a: STRING"), 0);
  EXPECT_EQ(VarGetVariable(VarCount)->Module, 2);
  gRefNr = 1;
  // Other case is another name.
  EXPECT_EQ(DeclareErr("A: STRING"), 0);
  // Only the exact-case name "now" collides with the system variable.
  EXPECT_EQ(DeclareErr("NOW: STRING"), 0);
}

TEST_F(VarsTest, FiveHundredTwelveVariablesAtMost) {
  while (VarCount < 511) Declare("v" + std::to_string(VarCount) + ": REAL");
  // The table holds 512 entries; this declaration fills the last one.
  EXPECT_EQ(Declare("last: REAL"), 512);
  uint16_t pos = 0;
  // The first name already overflows, so nothing is created and pos stops after "one", at 4.
  EXPECT_EQ(DeclareErr("one, more: REAL", &pos), 53);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(LastError.Code, 53);
  EXPECT_EQ(VarCount, 512);
  // No creator hands out a system variable's entry.
  EXPECT_EQ(NewVariable("x", true, false, false, false, kVarTypeReal, 0), 0);
  EXPECT_EQ(CreateVariable(), 0);
  EXPECT_EQ(VarGetVariable(513)->Name, "Error");
  TParamRec rec;
  rec.Name = "p";
  rec.VarType = kVarTypeReal;
  // InitVars refuses with the same code 53 and pushes no instance onto the record.
  EXPECT_EQ(InitVars(&rec, true), 53);
  EXPECT_TRUE(rec.Instances.empty());
}

TEST_F(VarsTest, NewVariableAndConstants) {
  // With the def flag set, the entry holds a TVdbDefVariable that keeps the file mask.
  const uint16_t v = NewVariable("agg", true, true, false, false, kVarTypeReal, 0x6);
  EXPECT_TRUE(VarIsDef(v));
  EXPECT_NE(dynamic_cast<TVdbDefVariable*>(VarGetVariable(v)), nullptr);
  EXPECT_EQ(VarGetFiles(v), 0x6u);

  const double pi = 3.25;
  SetSysVar(kSysError, 5);
  // Creating a constant also resets kSysError to 0.
  const uint16_t c = NewConstant("pi", kVarTypeReal, &pi);
  EXPECT_TRUE(IsVarConstant(c));
  EXPECT_EQ(Single(c).GetDoubleValue(), 3.25);
  EXPECT_EQ(GetSysVar(kSysError), 0);
  const OldValue hello = OldValue::Str("hello");
  const uint16_t cs = NewConstant("greet", kVarTypeString, hello.data());
  EXPECT_EQ(Single(cs).GetStringValue(), "hello");
  EXPECT_FALSE(IsVarConstant(v));
  // Number 0 and every number above 512 count as constant, the system variables included.
  for (uint16_t n : {0, 513, 515, 520, 600}) EXPECT_TRUE(IsVarConstant(n)) << n;

  uint16_t type = 0;
  // VarName also leaves the name in StatStr and returns the type through its out parameter.
  EXPECT_EQ(VarName(cs, type), "greet");
  EXPECT_EQ(StatStr, "greet");
  EXPECT_EQ(type, kVarTypeString);
  EXPECT_EQ(GetVarType(c), kVarTypeReal);
  EXPECT_EQ(GetVarType(1000), kVarTypeNone);
  EXPECT_EQ(GetMaxVarNo(), VarCount);
  EXPECT_EQ(VarGetCountVariables(), VarCount);
}

TEST_F(VarsTest, StatisticNames) {
  // Only the first byte decides: it must lie between 0xF0 and 0xF6. Both ends and the bytes just
  // outside them are tested.
  EXPECT_FALSE(StatFun(""));
  EXPECT_FALSE(StatFun("\xEF" "a"));
  EXPECT_TRUE(StatFun("\xF0"));
  EXPECT_TRUE(StatFun("\xF6xyz"));
  EXPECT_FALSE(StatFun("\xF7"));
}

// ---------------------------------------------------------------------------
// Numbers and look-up.

TEST_F(VarsTest, FrameRelativeNumbers) {
  while (VarCount < 45) Declare("v" + std::to_string(VarCount + 1) + ": REAL");
  // Variables v2 to v45 have numbers equal to their suffix. With the frame at 40, v43 is returned
  // as 32768 + 3.
  VarPtr = 40;
  EXPECT_EQ(VarNr("v43"), 32771);
  EXPECT_EQ(NormVarNr(32771), 43);
  // NormVarNr adds VarPtr only when bit 15 comes with a nonzero low part.
  EXPECT_EQ(NormVarNr(32768), 32768);  // bit 15 alone is no frame number
  EXPECT_EQ(NormVarNr(43), 43);
  EXPECT_EQ(VarNr("v12"), 12);  // below the frame: absolute
  EXPECT_TRUE(IsValidVarNo(32771));
  EXPECT_FALSE(IsValidVarNo(32768 + 6));  // 46: beyond the count
  // MaxVarPtr limits the look-up.
  MaxVarPtr = 42;
  EXPECT_EQ(VarNr("v43"), 0);
  EXPECT_EQ(VarNr("v42"), 32770);
  MaxVarPtr = 0;
  // Numbers that normalize beyond the table read nothing.
  VarPtr = 1000;
  OldValue buf;
  uint16_t t = 0, d = 0;
  // 40000 normalizes to 7232 + 1000 = 8232, past the table, so GetVar fails with 25.
  EXPECT_EQ(GetVar(40000, 3, buf.bytes.data(), t, d), 25);
  EXPECT_FALSE(VarIsArray(65535));
  VarPtr = 0;
  // AbsVarNr always returns the absolute number, system variables included.
  EXPECT_EQ(AbsVarNr("v43"), 43);
  EXPECT_EQ(AbsVarNr("Page"), 517);
  EXPECT_EQ(AbsVarNr("nothing"), 0);
}

TEST_F(VarsTest, ModuleQualifiedLookUp) {
  int16_t err = 0;
  ASSERT_TRUE(NewUnit("M", err));
  ASSERT_TRUE(NewUnit("Other", err));
  // M is module 2, so this x lives there. Other (module 3) declares no x.
  gRefNr = 2;  // module M
  const uint16_t mx = Declare("x: REAL");
  gRefNr = 1;
  const uint16_t x = Declare("x: REAL");
  EXPECT_EQ(VarNr("x"), x);
  EXPECT_EQ(VarNr("M.x"), mx);
  EXPECT_EQ(VarNr("m.x"), mx);  // module names without case
  EXPECT_EQ(LastSearchedUnit(), 2);
  EXPECT_EQ(LastSearchedName(), "x");
  EXPECT_EQ(VarNr("Other.x"), 0);
  EXPECT_EQ(VarNr("Nowhere.x"), 0);
  // An unknown module leaves this value as the last searched name.
  EXPECT_EQ(LastSearchedName(), "\xFF");
  // Names are compared on 40 characters.
  const std::string longName(41, 'n');
  Declare(longName + ": REAL");
  // VarNr does not find the 41-character name, while AbsVarNr does.
  EXPECT_EQ(VarNr(longName), 0);
  EXPECT_EQ(AbsVarNr(longName), VarCount);
}

TEST_F(VarsTest, ReferenceEntriesAreSkippedAndNeverFreed) {
  const uint16_t target = Declare("target: REAL");
  // The fourth flag makes a reference entry with no object of its own. Reading it fails with 25
  // until it is bound.
  const uint16_t ref = NewVariable("alias", true, false, true, false, kVarTypeReal, 0);
  EXPECT_EQ(VarGetVariable(ref), nullptr);
  OldValue buf;
  uint16_t t = 0, d = 0;
  EXPECT_EQ(GetVar(ref, 3, buf.bytes.data(), t, d), 25);  // not bound yet
  SetVarReference(ref, target);
  EXPECT_EQ(VarGetVariable(ref), VarGetVariable(target));
  EXPECT_EQ(VarSetValue(ref, kVarTypeReal, OldValue::Num(6).data(), 0), 0);
  EXPECT_EQ(Single(target).GetDoubleValue(), 6.0);
  EXPECT_EQ(VarNr("target"), target);  // the look-up skips the reference entry
  // Only a reference entry may be pointed elsewhere.
  EXPECT_THROW(SetVarReference(target, ref), EAssertionFailed);
  // ClearVars drops the entries above target, here only the reference slot. The bound object stays
  // with target.
  VarPtr = target;  // frees only the reference entry's slot, not the object
  ClearVars();
  VarPtr = 0;
  EXPECT_EQ(VarCount, target);
  EXPECT_EQ(Single(target).GetDoubleValue(), 6.0);
}

TEST_F(VarsTest, KonvertVarNrRegistersFrameVariables) {
  uint16_t pos = 0;
  int16_t err = 0;
  const uint16_t job = AddJob("P", 0, pos, err);
  ASSERT_EQ(err, 0);
  // With VarPtr at 0 there is no frame, and the number comes back unchanged.
  EXPECT_EQ(KonvertVarNr(job, "x", 2), 2);  // outside a frame: unchanged
  Declare("a: REAL");
  VarPtr = VarCount;
  const uint16_t d = NewVariable("\xF0stat", true, true, false, false, kVarTypeReal, 0x10);
  // Inside a frame based at 2, number 3 becomes 32769. The variable is added to the job's list
  // with its type and file mask, but is not counted in ParamCount.
  EXPECT_EQ(KonvertVarNr(job, "\xF0stat", d), 32769);
  ASSERT_NE(JobListe[job]->Params, nullptr);
  const TParamRec& r = *JobListe[job]->Params;
  EXPECT_EQ(r.Name, "\xF0stat");
  EXPECT_EQ(r.VarType, kVarTypeReal);
  EXPECT_EQ(r.Files, 0x10u);
  EXPECT_FALSE(r.IsVar);
  EXPECT_FALSE(r.IsArray);
  EXPECT_EQ(JobListe[job]->ParamCount, 0);
  // Registered once.
  KonvertVarNr(job, "\xF0stat", d);
  EXPECT_EQ(r.Next, nullptr);
  VarPtr = 0;
}

// ---------------------------------------------------------------------------
// Scopes.

TEST_F(VarsTest, ScopesRestoreTheTableExactly) {
  Declare("outer1: REAL");
  Declare("outer2: STRING[2]");
  VarPtr = 2;
  MaxVarPtr = 3;
  const uint16_t count = VarCount;
  // The entries are copied so that object pointers and flags can be compared after the scopes are
  // released.
  std::vector<TVarEntry> before(VarList + 1, VarList + VarCount + 1);

  // MarkVars saves VarCount, VarPtr and MaxVarPtr. It then leaves only the input variable and the
  // system variables visible.
  MarkVars();
  EXPECT_EQ(VarCount, 1);
  EXPECT_EQ(VarPtr, 0);
  EXPECT_EQ(MaxVarPtr, 0);
  EXPECT_EQ(VarNr("outer1"), 0);  // only the input and system variables are visible
  EXPECT_EQ(VarNr("T-Eingabe"), 1);
  EXPECT_EQ(VarNr("Page"), 517);
  Declare("outer1: STRING");  // no duplicate inside the scope
  Declare("inner: REAL[100]");
  MarkVars();  // scopes nest
  Declare("deep: STRING");
  ReleaseVars();
  // The inner release leaves the input variable, the inner outer1 and inner.
  EXPECT_EQ(VarCount, 3);
  ReleaseVars();

  // The outer level comes back exactly: count, frame pointers and each entry's object pointer and
  // flags.
  EXPECT_EQ(VarCount, count);
  EXPECT_EQ(VarPtr, 2);
  EXPECT_EQ(MaxVarPtr, 3);
  for (uint16_t n = 1; n <= count; ++n) {
    EXPECT_EQ(VarList[n].Obj, before[n - 1].Obj) << n;
    EXPECT_EQ(VarList[n].Flags, before[n - 1].Flags) << n;
  }
  VarPtr = 0;
  MaxVarPtr = 0;
  EXPECT_EQ(VarNr("outer1"), 2);
  EXPECT_EQ(VarNr("inner"), 0);
}

TEST_F(VarsTest, ClearVarsReleasesTheCurrentFrame) {
  Declare("a, b, c, d: REAL");
  VarPtr = 3;
  // Only the entries above VarPtr are dropped; entries 1 to 3 stay.
  ClearVars();
  EXPECT_EQ(VarCount, 3);
  VarPtr = 0;
  ClearVars();
  EXPECT_EQ(VarCount, 1);  // the input variable stays
  EXPECT_EQ(VarGetVariable(1)->Name, "T-Eingabe");
}

// ---------------------------------------------------------------------------
// System variables.

TEST_F(VarsTest, SystemVariablesAfterStart) {
  struct Row {
    uint16_t number;
    const char* name;
    uint16_t type;
    bool def;
  };
  const Row rows[] = {
      {513, "Error", kVarTypeInt16, false}, {514, "today", kVarTypeDef, true},
      {515, "now", kVarTypeDef, true},      {516, "Line", kVarTypeReal, false},
      {517, "Page", kVarTypeReal, false},   {518, "VDB-Path", kVarTypeString, false},
      {519, "ToMargin", kVarTypeInt16, false}, {520, "SysBrowser", kVarTypeObject, false},
  };
  // Eight system variables, numbered 513 to 520, all in module 0. Only today and now hold defined
  // variables.
  EXPECT_EQ(SystemVariableCount(), 8);
  for (const Row& r : rows) {
    EXPECT_EQ(SysVarNr(r.name), r.number);
    EXPECT_EQ(VarNr(r.name), r.number);
    const TVdbVariable* v = VarGetVariable(r.number);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->VarType, r.type) << r.name;
    EXPECT_EQ(v->Module, 0);
    EXPECT_EQ(VarList[r.number].Flags, 0);
    EXPECT_EQ(dynamic_cast<const TVdbDefVariable*>(v) != nullptr, r.def) << r.name;
    EXPECT_TRUE(IsValidVarNo(r.number));
    EXPECT_TRUE(IsVarConstant(r.number));
  }
  EXPECT_FALSE(IsValidVarNo(521));
  // System variable names are matched with case.
  EXPECT_EQ(SysVarNr("error"), 0);
  EXPECT_EQ(SysVarNr("NOW"), 0);
  // After a start, Error reads 0 and ToMargin reads -2.
  EXPECT_EQ(GetSysVar(1), 0);
  EXPECT_EQ(GetSysVar(7), -2);
  EXPECT_EQ(Single(520).GetObjectValue(), 0);
  // A defined variable returns its stored formula as its string; the bytes are compared exactly.
  EXPECT_EQ(Single(514).GetStringValue(), std::string("\xC8\x05\x28\xCF\x21\x29", 6));
  EXPECT_EQ(Single(515).GetStringValue(), std::string("\xC8\x04\x28\xCF\x22\x29", 6));
  // The load path is this program's directory.
  const std::string path = Single(518).GetStringValue();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back(), '/');
  // The path ends in '/' and names an existing directory.
  EXPECT_EQ(access((path + ".").c_str(), F_OK), 0);
  EXPECT_EQ(VarGetVariable(1)->Name, "T-Eingabe");
  EXPECT_EQ(VarCount, 1);
}

TEST_F(VarsTest, PageCountsUp) {
  SetSysVar(kSysPage, 3);
  EXPECT_EQ(GetSysVar(kSysPage), 3);
  // Page can be counted up through SetSysVar and GetSysVar; the value also shows in entry 517 as a
  // double.
  SetSysVar(kSysPage, static_cast<uint16_t>(GetSysVar(kSysPage) + 1));
  EXPECT_EQ(GetSysVar(kSysPage), 4);
  EXPECT_EQ(Single(517).GetDoubleValue(), 4.0);
  SetSysVar(7, 12);
  EXPECT_EQ(GetSysVar(7), 12);
  // Setting the string variable throws a type error, and setting indices 2 and 8 fails an
  // assertion. Indices outside 1 to 8 are refused on reading.
  EXPECT_THROW(SetSysVar(6, 1), EIncompatibleTypes);
  EXPECT_THROW(SetSysVar(2, 1), EAssertionFailed);
  EXPECT_THROW(SetSysVar(8, 1), EAssertionFailed);
  EXPECT_THROW(GetSysVar(0), EAssertionFailed);
  EXPECT_THROW(GetSysVar(9), EAssertionFailed);
}

std::string evaluated;
// Records each formula handed to the evaluator and reports success with no result type and no
// dependencies.
int16_t RecordEval(const std::string& code, uint8_t, void*, uint16_t& resType, uint16_t& dep) {
  evaluated += code;
  resType = kVarTypeNone;
  dep = 0;
  return 0;
}

TEST_F(VarsTest, TodayIsEvaluatedOnEveryRead) {
  CalcDefFunction = RecordEval;
  evaluated.clear();
  OldValue buf;
  uint16_t t = 0, d = 0;
  // Each read hands the stored formula to CalcDefFunction again, so two reads leave two copies.
  GetVar(514, 3, buf.bytes.data(), t, d);
  GetVar(514, 3, buf.bytes.data(), t, d);
  EXPECT_EQ(evaluated, std::string("\xC8\x05\x28\xCF\x21\x29\xC8\x05\x28\xCF\x21\x29", 12));
}

TEST_F(VarsTest, ScopesNeverTouchSystemVariables) {
  SetSysVar(kSysPage, 9);
  // Marking, clearing and releasing never reset system variables; Page keeps its 9.
  MarkVars();
  ClearVars();
  ReleaseVars();
  ClearVars();
  EXPECT_EQ(GetSysVar(kSysPage), 9);
  EXPECT_EQ(SysVarNr("SysBrowser"), 520);
  // A table variable of a system variable's name hides it.
  const uint16_t n = NewVariable("VDB-Path", true, false, false, false, kVarTypeString, 0);
  EXPECT_EQ(VarNr("VDB-Path"), n);
  EXPECT_EQ(SysVarNr("VDB-Path"), 518);
}

TEST_F(VarsTest, StartAgainGivesAFreshTable) {
  Declare("a, b: REAL");
  SetSysVar(kSysPage, 2);
  // A restart drops the declared variables, resets Page to 0 and leaves only the input variable.
  StartVdbVars();
  EXPECT_EQ(VarCount, 1);
  EXPECT_EQ(GetSysVar(kSysPage), 0);
  EXPECT_EQ(VarNr("a"), 0);
}

}  // namespace
}  // namespace vdb
