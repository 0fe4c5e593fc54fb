// Formula columns and computed index keys.
#include "engine/language/Formeln.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/storage/LinkFile.h"
#include "tests/engine/language/FormelnFixture.h"

namespace vdb::test {
namespace {

class FormelnTest : public TableTest {
 protected:
  // calc.dat: 1 Price, 2 Qty, 3 Tax = Total / 10, 4 Total = Price * Qty,
  // 5 Stamp = Price + 1 (computed on append only), 6 Name. Tax comes before
  // the Total it reads, so the first pass computes it from the old Total.
  FNr Calc() {
    return Create("calc",
                  {Column("Price", kColFloat), Column("Qty", kColLongInt),
                   Column("Tax", kColFloat, kFlagFormula), Column("Total", kColFloat, kFlagFormula),
                   Column("Stamp", kColFloat, kFlagFormula | kFlagFormulaOnAppend),
                   Column("Name", kColString)},
                  {{3, "Total / 10"}, {4, "Price * Qty"}, {5, "Price + 1"}});
  }
};

TEST_F(FormelnTest, FormulasSettleWhenOneReadsAnother) {
  const FNr t = Calc();
  Clear(t);
  SetNumber(t, 1, 2.5);
  SetNumber(t, 2, 4);
  EXPECT_EQ(BerechneFormeln(t, false), 0);
  EXPECT_DOUBLE_EQ(Number(t, 4), 10);
  EXPECT_DOUBLE_EQ(Number(t, 3), 1);  // needs the second pass
  EXPECT_DOUBLE_EQ(Number(t, 5), 3.5);
  // The compiled code is left in the list, rebuilt from the text each time.
  EXPECT_FALSE(Rel(t).FormulaList[0].Code.empty());
  EXPECT_EQ(Rel(t).FormulaList[0].Text, "Total / 10");
}

TEST_F(FormelnTest, ReplacingLeavesAppendOnlyColumnsAlone) {
  const FNr t = Calc();
  Clear(t);
  SetNumber(t, 1, 2);
  SetNumber(t, 2, 3);
  SetNumber(t, 5, 99);
  EXPECT_EQ(BerechneFormeln(t, true), 0);
  EXPECT_DOUBLE_EQ(Number(t, 5), 99);
  EXPECT_DOUBLE_EQ(Number(t, 4), 6);
  EXPECT_EQ(BerechneFormeln(t, false), 0);
  EXPECT_DOUBLE_EQ(Number(t, 5), 3);
  // The record layer's hook is this routine, with its replacing flag.
  SetNumber(t, 5, 99);
  SetNumber(t, 2, 5);
  BerechneFormeln01(t, true);
  EXPECT_DOUBLE_EQ(Number(t, 5), 99);
  EXPECT_DOUBLE_EQ(Number(t, 4), 10);
}

TEST_F(FormelnTest, CircularFormulasStopAfterAsManyPassesAsColumns) {
  // Three columns, so three passes: (A, B) = (1, 2), (3, 4), (5, 6).
  const FNr t = Create("loop",
                       {Column("A", kColFloat, kFlagFormula), Column("B", kColFloat, kFlagFormula),
                        Column("C", kColFloat)},
                       {{1, "B + 1"}, {2, "A + 1"}});
  Clear(t);
  EXPECT_EQ(BerechneFormeln(t, false), 0);
  EXPECT_DOUBLE_EQ(Number(t, 1), 5);
  EXPECT_DOUBLE_EQ(Number(t, 2), 6);
}

TEST_F(FormelnTest, RealOverflowStoresZeroAndNoError) {
  const FNr t = Create("over",
                       {Column("Price", kColFloat), Column("X", kColFloat, kFlagFormula),
                        Column("Y", kColFloat, kFlagFormula)},
                       {{2, "Price / 0"}, {3, "Price + 1"}});
  Clear(t);
  SetNumber(t, 1, 1);
  SetNumber(t, 2, 7);
  EXPECT_EQ(BerechneFormeln(t, false), 0);
  EXPECT_DOUBLE_EQ(Number(t, 2), 0);
  EXPECT_DOUBLE_EQ(Number(t, 3), 2);
  EXPECT_EQ(LastErrorCode, 0) << LastErrorMsg;
  EXPECT_EQ(LastError.Code, 0);
}

TEST_F(FormelnTest, TextForANumericColumnStopsWithTypeMismatch) {
  const FNr t = Create("mism",
                       {Column("Price", kColFloat), Column("W", kColFloat, kFlagFormula),
                        Column("X", kColFloat, kFlagFormula), Column("Y", kColFloat, kFlagFormula)},
                       {{2, "Price * 2"}, {3, "'abc'"}, {4, "Price + 1"}});
  Clear(t);
  SetNumber(t, 1, 4);
  EXPECT_EQ(BerechneFormeln(t, false), 44);
  EXPECT_EQ(LastErrorCode, -44);
  EXPECT_EQ(LastError.Code, 44);
  EXPECT_EQ(LastError.Text, "'abc'");
  // Values stored before the error stay; later formulas did not run.
  EXPECT_DOUBLE_EQ(Number(t, 2), 8);
  EXPECT_DOUBLE_EQ(Number(t, 4), 0);
}

TEST_F(FormelnTest, FormulasThatDoNotCompile) {
  struct Case {
    const char* first;
    const char* second;
    double firstValue;   // column 2 afterwards
    double secondValue;  // column 3 afterwards
  };
  // A failed last formula stops everything; a failed one before it is
  // only skipped. Either way the result is 25.
  const Case cases[] = {
      {"Price + 1", "Nosuchname + 1", 0, 0},
      {"Nosuchname + 1", "Price + 1", 0, 3},
  };
  int n = 0;
  for (const Case& c : cases) {
    const FNr t = Create("bad" + std::to_string(n++),
                         {Column("Price", kColFloat), Column("A", kColFloat, kFlagFormula),
                          Column("B", kColFloat, kFlagFormula)},
                         {{2, c.first}, {3, c.second}});
    Clear(t);
    SetNumber(t, 1, 2);
    LastErrorCode = 0;
    EXPECT_EQ(BerechneFormeln(t, false), 25) << c.first;
    EXPECT_EQ(LastErrorCode, -25) << c.first;
    EXPECT_DOUBLE_EQ(Number(t, 2), c.firstValue) << c.first;
    EXPECT_DOUBLE_EQ(Number(t, 3), c.secondValue) << c.first;
  }
}

TEST_F(FormelnTest, AnotherTableIsComputedAndThePrimaryTableComesBack) {
  const FNr a = Calc();
  const FNr b =
      Create("other", {Column("Base", kColFloat), Column("Twice", kColFloat, kFlagFormula)},
             {{2, "Base * 2"}});
  ASSERT_NE(a, b);
  // Table a is primary with a record of its own in its buffer.
  FileNo = a;
  Clear(a);
  SetNumber(a, 1, 1);
  SetNumber(a, 2, 1);
  ASSERT_EQ(AppendBuffer(a), 0);
  Read(a, 1);
  SetNumber(a, 1, 42);  // an unsaved change to the buffer
  const std::vector<uint8_t> bufferA(Rel(a).RecordBuffer, Rel(a).RecordBuffer + Rel(a).RecordSize);

  Clear(b);
  SetNumber(b, 1, 21);
  EXPECT_EQ(BerechneFormeln(b, false), 0);
  EXPECT_DOUBLE_EQ(Number(b, 2), 42);  // "Base" found in b: b was current
  EXPECT_EQ(FileNo, a);
  EXPECT_EQ(Rel(a).CurrentRecord, 1);
  EXPECT_EQ(std::vector<uint8_t>(Rel(a).RecordBuffer, Rel(a).RecordBuffer + Rel(a).RecordSize),
            bufferA);

  // Without a primary table there is none afterwards either.
  FileNo = 0;
  SetNumber(b, 1, 5);
  EXPECT_EQ(BerechneFormeln(b, false), 0);
  EXPECT_DOUBLE_EQ(Number(b, 2), 10);
  EXPECT_EQ(FileNo, 0);
}

TEST_F(FormelnTest, ATableTheLinkLayerRefusesIsLeftAlone) {
  const FNr a = Calc();
  const FNr b =
      Create("other", {Column("Base", kColFloat), Column("Twice", kColFloat, kFlagFormula)},
             {{2, "Base * 2"}});
  FileNo = a;
  Clear(b);
  SetNumber(b, 1, 21);
  const TDoChangeFileProc saved = DoChangeFile;
  DoChangeFile = [](FNr t) {
    FileNo = t;
    LinkError = 16;
  };
  const int16_t err = BerechneFormeln(b, false);
  DoChangeFile = saved;
  LinkError = 0;
  EXPECT_EQ(err, 0);
  EXPECT_DOUBLE_EQ(Number(b, 2), 0);
  EXPECT_EQ(FileNo, a);
}

TEST_F(FormelnTest, StoredFormulasNeverRunSideEffects) {
  const std::string victim = dir_.File("victim.txt");
  WriteAll(victim, {1, 2, 3});
  const std::string formula = "DelFile('" + victim + "')";
  const FNr t =
      Create("effects", {Column("Price", kColFloat), Column("R", kColFloat, kFlagFormula)},
             {{2, formula}});
  Clear(t);
  ExtendedMode = true;
  EXPECT_EQ(BerechneFormeln(t, false), 0);
  EXPECT_TRUE(FileExists(victim));
  EXPECT_TRUE(ExtendedMode);

  // The same expression, run as a caller's expression in the same mode,
  // does delete the file: the built-in itself works.
  FileNo = t;
  std::string code = formula;
  TableSet files = 0;
  ASSERT_EQ(TransForm(code, files), 0);
  uint16_t type = 0;
  EXPECT_EQ(Solve(code, type), 0);
  EXPECT_FALSE(FileExists(victim));
}

// ---------------------------------------------------------------------------
// Computed index keys.

class ComputedKeyTest : public FormelnTest {
 protected:
  static double DestNumber(const uint8_t* dest) {
    double x;
    std::memcpy(&x, dest, sizeof x);
    return x;
  }
};

TEST_F(ComputedKeyTest, EvaluatesForTheCurrentRecordAndRestoresTheState) {
  const FNr a = Calc();
  const FNr b = Create("other", {Column("Base", kColFloat)});
  Clear(a);
  SetNumber(a, 1, 2.5);
  Rel(a).AccessMode = IndexZgr;
  FileNo = b;
  uint8_t dest[kValueBufferSize + 8] = {};
  int16_t err = -5;
  ComputedIndexValue(a, "Price * 2", dest, err, true);
  EXPECT_EQ(err, 0);
  EXPECT_DOUBLE_EQ(DestNumber(dest), 5);
  EXPECT_EQ(FileNo, b);
  EXPECT_EQ(Rel(a).AccessMode, IndexZgr);

  // A text result is a short string.
  SetText(a, 6, "Ann");
  ComputedIndexValue(a, "Name", dest, err, true);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dest + 1), dest[0]), "Ann");
}

TEST_F(ComputedKeyTest, CompileOnlyAndErrors) {
  const FNr a = Calc();
  Clear(a);
  SetNumber(a, 1, 3);
  uint8_t dest[kValueBufferSize + 8];
  std::memset(dest, 0xAB, sizeof dest);
  int16_t err = -5;
  ComputedIndexValue(a, "Price * 2", dest, err, false);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(dest[0], 0xAB);  // not evaluated
  ComputedIndexValue(a, "Nosuchname", dest, err, true);
  EXPECT_GT(err, 0);
  EXPECT_EQ(dest[0], 0xAB);
  // A real overflow is no error and gives 0.
  LastErrorCode = 0;
  ComputedIndexValue(a, "Price / 0", dest, err, true);
  EXPECT_EQ(err, 0);
  EXPECT_DOUBLE_EQ(DestNumber(dest), 0);
  EXPECT_EQ(LastErrorCode, 0);
}

TEST_F(ComputedKeyTest, LevelOneTablesGetTheSixByteRealAndTheOemText) {
  const FNr t = Create("old", {Column("Name", kColString), Column("Qty", kColSmallInt)}, {}, 1);
  Clear(t);
  SetText(t, 1, "\xE4x");  // a-umlaut in the engine's character set
  SetNumber(t, 2, 7);
  uint8_t dest[kValueBufferSize + 8] = {};
  int16_t err = -5;
  ComputedIndexValue(t, "Qty * 2", dest, err, true);
  EXPECT_EQ(err, 0);
  uint8_t want[6];
  DoubleToReal48(14, want);
  EXPECT_EQ(0, std::memcmp(dest, want, 6));
  EXPECT_DOUBLE_EQ(Real48ToDouble(dest), 14);
  ComputedIndexValue(t, "Name", dest, err, true);
  EXPECT_EQ(err, 0);
  ASSERT_EQ(dest[0], 2);
  EXPECT_EQ(dest[1], 0x84);  // a-umlaut in code page 850
  EXPECT_EQ(dest[2], 'x');
}

TEST_F(ComputedKeyTest, TheIndexLayerBuildsComputedKeysThroughTheHook) {
  const FNr a = Calc();
  Clear(a);
  SetNumber(a, 1, 1.5);
  IndexDefinition def{};
  SetPart(def.data(), 1, kPartComputed, 8, kColFloat);
  SetComputedKeyText(def.data(), "Price * 4");
  Index key;
  MachIndex(a, kPartDescending | 1, Rel(a).RecordBuffer, def.data(), 7, key);
  EXPECT_EQ(key.RecNo, 7);
  Index want;
  want.RecNo = 7;
  const double six = 6;
  std::memcpy(want.Key.data(), &six, 8);  // the stored form: little-endian
  EXPECT_EQ(0, std::memcmp(key.Key.data(), want.Key.data(), 8));
}

TEST_F(ComputedKeyTest, KeysNeverRunSideEffects) {
  // Key texts are short; the victim lies in the current directory.
  ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);
  WriteAll(dir_.File("v"), {1});
  const FNr a = Calc();
  Clear(a);
  ExtendedMode = true;
  uint8_t dest[kValueBufferSize + 8] = {};
  int16_t err = -5;
  ComputedIndexValue(a, "DelFile('v')", dest, err, true);
  EXPECT_EQ(err, 0);
  IndexDefinition def{};
  SetPart(def.data(), 1, kPartComputed, 8, kColFloat);
  SetComputedKeyText(def.data(), "DelFile('v')");
  Index key;
  MachIndex(a, kPartDescending | 1, Rel(a).RecordBuffer, def.data(), 1, key);
  EXPECT_TRUE(FileExists(dir_.File("v")));
  EXPECT_TRUE(ExtendedMode);
}

}  // namespace
}  // namespace vdb::test
