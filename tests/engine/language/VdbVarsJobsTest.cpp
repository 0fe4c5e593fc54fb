// Procedures (jobs), modules and the error position record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/language/VdbVars.h"
#include "tests/engine/language/VdbVarsFixture.h"

namespace vdb {
namespace {

using test::OldValue;
using test::VarsTest;

// One parameter as these tests compare it. The defaulted operator== lets a whole parameter list be
// checked with a single EXPECT_EQ.
struct Param {
  std::string name;
  uint16_t type;
  bool isVar;
  bool isArray;
  bool operator==(const Param&) const = default;
};

// Walks the job's singly linked TParamRec list from its head and keeps the declaration order. A
// job without parameters has a null head and yields an empty vector.
std::vector<Param> Params(uint16_t job) {
  std::vector<Param> out;
  for (const TParamRec* r = JobListe[job]->Params; r; r = r->Next)
    out.push_back({r->Name, r->VarType, r->IsVar, r->IsArray});
  return out;
}

// Parsing starts at position 0, where Declare starts at 1. err is preset to -1, so a call that
// never writes it cannot pass for success. The result is AddJob's job number, which the refusal
// tests expect to be 0.
uint16_t Add(const std::string& text, int16_t& err, int32_t entry = 0) {
  uint16_t pos = 0;
  err = -1;
  return AddJob(text, entry, pos, err);
}

TEST_F(VarsTest, AddJobParsesDeclarations) {
  struct Row {
    const char* text;
    int16_t err;
    const char* missed;  // nullptr: not checked
    uint16_t paramCount;
    uint16_t resultType;
    std::vector<Param> params;
  };
  // Failing rows keep what was parsed before the error: "Open" and "Twice" keep their first "a".
  // "Empty()" and "Late" end with no parameter at all. An INTEGER result is stored as
  // kVarTypeReal, like an INTEGER parameter.
  const Row rows[] = {
      {"Total(VAR a: REAL; b: STRING): REAL", 0, nullptr, 2, kVarTypeReal,
       {{"a", 3, true, false}, {"b", 1, false, false}}},
      {"Go", 0, nullptr, 0, 0, {}},
      {"Count ( VAR x, y : INTEGER ) : INTEGER", 0, nullptr, 2, kVarTypeReal,
       {{"x", 3, true, false}, {"y", 3, true, false}}},
      {"Fill(VAR a: REAL[3]; s: STRING): STRING", 0, nullptr, 2, kVarTypeString,
       {{"a", 3, true, true}, {"s", 1, false, false}}},
      {"Odd: Foo", 0, nullptr, 0, 0, {}},  // an unknown result type is none
      {"Empty()", 45, "", 0, 0, {}},       // a list needs a parameter
      {"Bad(a: REAL[3])", 89, nullptr, 0, 0, {}},
      {"Open(a: REAL", 56, ")", 1, 0, {{"a", 3, false, false}}},
      {"Twice(a: REAL; a: STRING)", 71, nullptr, 1, 0, {{"a", 3, false, false}}},
      {"Late(a, VAR b: REAL)", 45, "", 0, 0, {}},
      {"Rec(a: RECORD Kunden)", 44, ":", 0, 0, {}},
  };
  for (const Row& r : rows) {
    // Each row restarts the module, so its job is always number 1 and earlier rows leave no names
    // behind.
    StartVdbVars();
    // Every table now reports a size, yet the "Rec" row still fails with 44. A RECORD type is
    // refused inside a parameter list even when the table is open.
    VariableHooks.RecordTableSize = [](const std::string&) -> int32_t { return 80; };
    int16_t err = 0;
    // Presetting Missed to "?" proves that rows expecting "" had it overwritten by AddJob.
    Missed = "?";
    const uint16_t job = Add(r.text, err, 77);
    EXPECT_EQ(err, r.err) << r.text;
    if (r.missed) {
      EXPECT_EQ(Missed, r.missed) << r.text;
    }
    // Even a failed parse registers the job, with its entry, module, result type and the
    // parameters read so far.
    ASSERT_EQ(job, 1) << r.text;
    ASSERT_EQ(LastJob, 1);
    const TJobRec& j = *JobListe[1];
    EXPECT_EQ(j.Entry, 77);
    EXPECT_EQ(j.Module, 1);
    EXPECT_EQ(j.ParamCount, r.paramCount) << r.text;
    EXPECT_EQ(j.ResultType, r.resultType) << r.text;
    EXPECT_EQ(Params(1), r.params) << r.text;
    EXPECT_EQ(JobType(1), r.resultType);
    if (r.err == 0) {
      // The compile-time instances: one owning variable per parameter.
      EXPECT_EQ(VarCount, 1 + r.params.size()) << r.text;
      // Entry 1 is the input variable, so the parameters' instances start at number 2, e.g. 2 and
      // 3 for "Total".
      uint16_t n = 2;
      for (const Param& p : r.params) {
        // At compile time even a VAR parameter owns its object; it is not a reference entry.
        EXPECT_EQ(VarList[n].Flags & kVarFlagReference, 0) << r.text;
        ASSERT_NE(VarGetVariable(n), nullptr);
        EXPECT_EQ(VarGetVariable(n)->Name, p.name);
        EXPECT_EQ(VarIsArray(n), p.isArray);
        ++n;
      }
    }
  }
}

TEST_F(VarsTest, AddJobRefusals) {
  int16_t err = 0;
  // Empty text and text that starts with "(" have no job name; both give 25 and register nothing.
  EXPECT_EQ(Add("", err), 0);
  EXPECT_EQ(err, 25);
  EXPECT_EQ(Add("(a: REAL)", err), 0);
  EXPECT_EQ(err, 25);
  EXPECT_EQ(LastJob, 0);
  // Job numbers are handed out consecutively from 1, and the table holds 512 jobs. The 513th gives
  // 99 and leaves LastJob unchanged.
  for (int i = 1; i <= 512; ++i) ASSERT_EQ(Add("J" + std::to_string(i), err), i);
  EXPECT_EQ(Add("J513", err), 0);
  EXPECT_EQ(err, 99);
  EXPECT_EQ(LastJob, 512);
}

TEST_F(VarsTest, JobLookUp) {
  int16_t err = 0;
  int16_t uerr = 0;
  Add("Alpha", err);
  // Lib becomes module 2, so setting gRefNr to 2 places Beta (job 2) and the second Alpha (job 3)
  // in it. Gamma returns to module 1 as job 4.
  ASSERT_TRUE(NewUnit("Lib", uerr));
  gRefNr = 2;
  Add("Beta", err);
  Add("Alpha", err);
  gRefNr = 1;
  Add("Gamma", err);
  EXPECT_EQ(JobNr("Alpha"), 3);  // the later registration
  EXPECT_EQ(JobNr("Lib.Alpha"), 3);
  // Gamma belongs to module 1, so qualifying it with Lib finds nothing. Job names are also
  // compared with case, so "alpha" fails.
  EXPECT_EQ(JobNr("Lib.Gamma"), 0);
  EXPECT_EQ(JobNr("alpha"), 0);
  EXPECT_EQ(JobNr("Nope.Alpha"), 0);
  EXPECT_EQ(JobName(2), "Beta");
  EXPECT_EQ(JobName(0), "");
  EXPECT_EQ(JobName(5), "");
  EXPECT_EQ(JobType(9), 0);
  // Procedures of the main program, counted in number order.
  EXPECT_EQ(ProcName(1), "Alpha");
  EXPECT_EQ(ProcName(2), "Gamma");
  EXPECT_EQ(ProcName(3), "");
}

TEST_F(VarsTest, JobScopes) {
  int16_t err = 0;
  Add("Outer(x: REAL)", err);
  NewUnit("U1", err);
  // Taken after Outer's compile-time instance of x, so the count includes it.
  const uint16_t vars = VarCount;
  MarkVars();
  // A scope hides the jobs and units as well as the variables; inside it job numbering restarts at
  // 1.
  EXPECT_EQ(JobNr("Outer"), 0);
  EXPECT_EQ(LastJob, 0);
  EXPECT_EQ(UnitCount, 0);
  Add("Inner(VAR y: STRING)", err);
  Add("Outer", err);
  NewUnit("U2", err);
  // Inside the scope Inner is job 1, so this Outer is job 2.
  EXPECT_EQ(JobNr("Outer"), 2);
  ReleaseVars();
  EXPECT_EQ(LastJob, 1);
  EXPECT_EQ(JobNr("Outer"), 1);
  EXPECT_EQ(JobNr("Inner"), 0);
  // ReleaseVars restores the jobs, units and variable count of the outer level. It also restores
  // Outer's parameter list unchanged.
  EXPECT_EQ(UnitCount, 1);
  EXPECT_EQ(*UnitName(1), "U1");
  EXPECT_EQ(VarCount, vars);
  EXPECT_EQ(Params(1), (std::vector<Param>{{"x", 3, false, false}}));
}

// A call as the interpreter makes it: instances, references bound to the
// caller's variables, values assigned, the frame released.
TEST_F(VarsTest, ProcedureCallFrame) {
  int16_t err = 0;
  const uint16_t job = Add("P(VAR a: REAL; VAR arr: STRING[2]; b: STRING)", err);
  ASSERT_EQ(err, 0);
  uint16_t pos = 1;
  // A local declared for the job is appended to its list and gets an instance at each activation.
  // It is not counted in ParamCount, which stays 3.
  DefineVars(job, "loc: REAL", pos, false, err);  // a local of the body
  ASSERT_EQ(err, 0);
  EXPECT_EQ(JobListe[job]->ParamCount, 3);
  // With VarPtr at 0 this drops everything but the input variable. ca therefore becomes 2 and cs
  // becomes 3.
  ClearVars();  // drop the compile-time instances

  const uint16_t callerA = Declare("ca: REAL");
  const uint16_t callerArr = Declare("cs: STRING[2]");
  Single(callerA).SetDoubleValue(1);
  TParamRec* params = JobListe[job]->Params;

  for (int depth = 1; depth <= 2; ++depth) {  // a recursive second activation
    const uint16_t base = VarCount;
    // One entry is appended per list record in order: base+1 to base+3 for the parameters and
    // base+4 for the local.
    ASSERT_EQ(InitVars(params, true), 0);
    EXPECT_EQ(VarCount, base + 4);
    // VAR parameters become reference entries, the array one also flagged as an array. The value
    // parameter is a plain entry with its own copy.
    EXPECT_TRUE(VarList[base + 1].Flags & kVarFlagReference);
    EXPECT_EQ(VarList[base + 2].Flags, kVarFlagReference | kVarFlagArray);
    EXPECT_EQ(VarList[base + 3].Flags, 0);
    EXPECT_NE(VarGetVariable(base + 4), nullptr);  // the local
    SetVarReference(base + 1, callerA);
    SetVarReference(base + 2, callerArr);
    EXPECT_EQ(VarSetValue(base + 3, kVarTypeString, OldValue::Str("val").data(), 0), 0);
    for (const TParamRec* r = params; r; r = r->Next) {
      // Each record keeps a stack of instances, one per live activation, so the recursive call
      // stacks a second one.
      ASSERT_EQ(r->Instances.size(), static_cast<size_t>(depth));
    }
    // The body addresses its frame relatively.
    const uint16_t savedPtr = VarPtr;
    // With VarPtr = base, 32769 (bit 15 plus 1) addresses base+1. That is the reference to ca, so
    // the write lands in the caller's variable: 10, then 20.
    VarPtr = base;
    EXPECT_EQ(VarSetValue(32769, kVarTypeReal, OldValue::Num(depth * 10).data(), 0), 0);
    void* p = nullptr;
    // 32770 is arr, bound to cs. Element 2 is written straight into the caller's array.
    EXPECT_EQ(GetArrayVar(32770, true, std::vector<int32_t>{2}, p), kVarTypeString);
    SetArrayElemString(p, "set by the callee");
    VarPtr = savedPtr;
  }
  EXPECT_EQ(Single(callerA).GetDoubleValue(), 20.0);
  for (int depth = 2; depth >= 1; --depth) {
    // Frames are released innermost first. Depth 2 starts at 3 + 4 = 7 and depth 1 at 3. ClearVars
    // drops the entries above VarPtr, and ExitVars pops each record's top instance.
    VarPtr = static_cast<uint16_t>(callerArr + 4 * (depth - 1));
    ClearVars();
    ExitVars(params);
    VarPtr = 0;
  }
  EXPECT_EQ(VarCount, callerArr);
  for (const TParamRec* r = params; r; r = r->Next) EXPECT_TRUE(r->Instances.empty());
  EXPECT_EQ(Single(callerA).GetDoubleValue(), 20.0);
  EXPECT_EQ(ArrayElemString(static_cast<TStrElem*>(Array(callerArr).Data) + 2),
            "set by the callee");
  // With every instance stack empty, the call pops nothing and does not throw.
  ExitVars(params);  // nothing left to pop
}

TEST_F(VarsTest, StatisticParametersBecomeDefinedVariables) {
  int16_t err = 0;
  const uint16_t job = Add("S", err);
  // The same name is appended twice; only one record is kept, holding the first call's type and
  // file mask 0x4. Job 0 takes no parameters, so the third call adds nothing.
  AppendLokalParameter(job, "\xF3" "count", kVarTypeReal, 0x4, false, false, ArrayRec{});
  AppendLokalParameter(job, "\xF3" "count", kVarTypeString, 0, false, false, ArrayRec{});
  AppendLokalParameter(0, "ignored", kVarTypeReal, 0, false, false, ArrayRec{});
  // Called with false, the record becomes a defined variable carrying the file mask, instead of an
  // ordinary instance.
  ASSERT_EQ(InitVars(JobListe[job]->Params, false), 0);
  EXPECT_EQ(VarCount, 2);
  EXPECT_TRUE(VarIsDef(2));
  EXPECT_EQ(VarGetFiles(2), 0x4u);
  EXPECT_EQ(JobListe[job]->Params->Next, nullptr);
}

TEST_F(VarsTest, Modules) {
  int16_t err = 0;
  // At most 32 modules. A name already present in another case returns false and leaves err at 0,
  // while the 33rd module sets 99.
  for (int i = 1; i <= 32; ++i) ASSERT_TRUE(NewUnit("Mod" + std::to_string(i), err)) << i;
  err = 0;
  EXPECT_FALSE(NewUnit("MOD7", err));  // already there, any case
  EXPECT_EQ(err, 0);
  EXPECT_FALSE(NewUnit("Mod33", err));
  EXPECT_EQ(err, 99);
  EXPECT_EQ(UnitCount, 32);
  // DelUnits empties the module table, so a deleted name can be registered again.
  DelUnits();
  EXPECT_EQ(UnitCount, 0);
  EXPECT_TRUE(NewUnit("Mod7", err));
}

// ---------------------------------------------------------------------------
// Error position.

TEST_F(VarsTest, EvaluationErrorsKeepTheFirst) {
  // A forced call with code 0 empties the record, so the next unforced call can store its error.
  SetLastErrorPos(0, 0, "", true);
  Missed = "s";
  // Stores code, position, Missed and text. ErrorPos mirrors the position and LastErrorCode gets
  // the negated code.
  SetLastErrorPos(44, 7, "x := s + 1", false);
  EXPECT_EQ(LastError.Code, 44);
  EXPECT_EQ(LastError.Pos, 7);
  EXPECT_EQ(LastError.Missed, "s");
  EXPECT_EQ(LastError.Text, "x := s + 1");
  EXPECT_EQ(ErrorPos, 7);
  EXPECT_EQ(LastErrorCode, -44);
  SetSysVar(kSysError, 0);
  // Ignored, because an error is already stored: only the first unforced error is kept.
  SetLastErrorPos(25, 2, "other", false);
  EXPECT_EQ(LastError.Code, 44);
  EXPECT_EQ(GetSysVar(kSysError), 0);  // not touched by SetLastErrorPos
  // Forced overwrites the stored error, and the position 300 stays although "other" has 5
  // characters.
  SetLastErrorPos(25, 300, "other", true);  // forced; the position is not cut
  EXPECT_EQ(LastError.Code, 25);
  EXPECT_EQ(ErrorPos, 300);
  Missed = std::string(60, 'm');
  // Tabs become spaces and Missed is cut to 40 characters. Pos stays 40, while ErrorPos is clamped
  // to the text's length 5. Unlike SetLastErrorPos, this also sets kSysError.
  SetErrorPos(56, "a\tb\tc", 40);  // always overwrites
  EXPECT_EQ(LastError.Code, 56);
  EXPECT_EQ(LastError.Text, "a b c");
  EXPECT_EQ(LastError.Pos, 40);
  EXPECT_EQ(LastError.Missed, std::string(40, 'm'));
  EXPECT_EQ(ErrorPos, 5);  // limited to the text
  EXPECT_EQ(GetSysVar(kSysError), 56);
  EXPECT_EQ(LastErrorCode, -56);
  // A tab keeps its place: the position still points at the same character.
  Missed = "";
  SetErrorPos(45, "\tx", 2);
  EXPECT_EQ(LastError.Text[LastError.Pos - 1], 'x');
  // A code of -1 is stored as 0.
  SetSysError(-1);
  EXPECT_EQ(GetSysVar(kSysError), 0);
  SetSysError(12);
  EXPECT_EQ(GetSysVar(kSysError), 12);
}

}  // namespace
}  // namespace vdb
