#include "engine/language/Vdb02Conditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/language/Vdb02.h"
#include "engine/language/VdbVars.h"
#include "engine/storage/ScopedGuards.h"
#include "tests/engine/language/IndexedTablesFixture.h"

namespace vdb {
namespace {

using Names = std::vector<std::string>;

Names Sorted(Names v) {
  std::sort(v.begin(), v.end());
  return v;
}

class ConditionsTest : public test::IndexedTablesTest {
 protected:
  void SetUp() override {
    IndexedTablesTest::SetUp();
    t_ = PeopleTable();
  }
  void TearDown() override {
    IndexedTablesTest::TearDown();
    StartVdbVars();
  }

  // The names of the records, in record-number order, for which X_Passt in
  // mode gives true; the code is run as one string for all records.
  Names Select(std::string& code, uint8_t mode) {
    Names out;
    TVdbRelation& rel = *DF[t_];
    for (int32_t n = 1; n <= rel.RecordCount; ++n) {
      rel.CurrentRecord = n;
      EXPECT_EQ(ReadRec(t_, n), 0);
      int16_t err = -7;
      uint16_t pos = 0;
      const bool hit = X_Passt(code, mode, err, pos);
      EXPECT_EQ(err, 0) << "record " << n << ": " << LastErrorMsg;
      if (hit) out.push_back(Text(t_, 1));
    }
    return out;
  }
  Names Select(const std::string& text, uint8_t mode = kCondFull) {
    std::string code = Compiled(text);
    return Select(code, mode);
  }

  // The names of the records on the table's access path (within its range)
  // for which the condition holds.
  Names ThroughAccessPath(std::string& code) {
    Names out;
    TVdbRelation& rel = *DF[t_];
    int16_t e = 0;
    int32_t n = ErsteRecNr(t_, true, e);
    while (e == 0) {
      rel.CurrentRecord = n;
      EXPECT_EQ(ReadDat(t_), 0);
      int16_t err = 0;
      uint16_t pos = 0;
      if (X_Passt(code, kCondFull, err, pos)) out.push_back(Text(t_, 1));
      EXPECT_EQ(err, 0);
      n = NaechsteRecNr(t_, true, e);
    }
    return out;
  }

  uint8_t MakeIndex(const std::string& spec, const std::string& name) {
    const int16_t n = NewIndex(true, t_, spec, name, false, ProgressDefault);
    EXPECT_GT(n, 0) << spec << ": " << LastErrorMsg;
    return static_cast<uint8_t>(n);
  }

  // Derives bounds for index i by one test run of the code; the score.
  uint8_t BoundsOf(uint8_t i, const std::string& code) {
    TVdbRelation& rel = *DF[t_];
    rel.AccessMode = IndexZgr;
    rel.CurrentIndex = i;
    ClrFilter(t_);
    ResetIndexScore();
    IndexAutomatik = true;
    EXPECT_EQ(TestSelektion(code, kCondTest), 0);
    return LastIndexScore();
  }
  uint8_t Bounds(uint8_t i, const std::string& text) { return BoundsOf(i, Compiled(text)); }

  // The text parts of a bound key: each string part's characters, the
  // others as their first byte in decimal.
  static std::string KeyText(const Index& k, const uint8_t* def) {
    std::string s;
    size_t pos = 0;
    for (int i = 1; i <= kKeyParts && PartColumn(def, i) != 0; ++i) {
      if (!s.empty()) s += "|";
      if (PartType(def, i) == kColString)
        s += std::string(reinterpret_cast<const char*>(k.Key.data() + pos + 1), k.Key[pos]);
      else
        s += std::to_string(k.Key[pos]);
      pos += PartLength(def, i);
    }
    return s;
  }
  std::string Low(uint8_t i) {
    const TVdbRelation& rel = *DF[t_];
    return rel.RangeLow ? KeyText(*rel.RangeLow, rel.Indexes[i]->Def()) : "-";
  }
  std::string High(uint8_t i) {
    const TVdbRelation& rel = *DF[t_];
    return rel.RangeHigh ? KeyText(*rel.RangeHigh, rel.Indexes[i]->Def()) : "-";
  }

  static double NumberOf(const std::string& variable) {
    std::string code = Compiled(variable);
    uint16_t type = 0;
    EXPECT_EQ(Solve(code, type), 0);
    double x = 0;
    std::memcpy(&x, S_Erg0.data(), sizeof x);
    return x;
  }

  FNr t_ = 0;
};

// Rows: Meyer Berlin 30 1.5 memo Rank 1; Mertens Bonn 25 2.5 - null;
// Schulz Berlin 40 0 memo 0; Abel Köln 35 3 - 5; Mehl Bonn 30 1 - null;
// Doe^Jane Essen 50 4 - 2.
TEST_F(ConditionsTest, SelectsTheRightRecords) {
  // Mode 2 selects the same, except where an operand needs full
  // evaluation: memo lines are read only then (false otherwise), and the
  // whole-record search cannot be had (undefined, which mode 2 passes).
  const Names all = {"Meyer", "Mertens", "Schulz", "Abel", "Mehl", "Doe^Jane"};
  struct Case {
    const char* cond;
    Names names;
    std::optional<Names> unlessFalse = std::nullopt;
  };
  const Case cases[] = {
      {"Name = 'Meyer'", {"Meyer"}},
      {"Name ? 'Me*'", {"Meyer", "Mertens", "Mehl"}},
      {"Name Like 'M?hl'", {"Mehl"}},
      {"City = 'Berlin' and Age > 30", {"Schulz"}},
      {"City = 'Bonn' or Age >= 40", {"Mertens", "Schulz", "Mehl", "Doe^Jane"}},
      {"not City = 'Berlin'", {"Mertens", "Abel", "Mehl", "Doe^Jane"}},
      {"not (City = 'Berlin' or City = 'Bonn') and Age < 50", {"Abel"}},
      {"Age von 30 bis 35", {"Meyer", "Abel", "Mehl"}},
      {"Score von 1 bis 2.5", {"Meyer", "Mertens", "Mehl"}},
      {"Name von 'A' bis 'Mf'", {"Meyer", "Mertens", "Abel", "Mehl", "Doe^Jane"}},
      {"City in ['Bonn', 'Ess*']", {"Mertens", "Mehl", "Doe^Jane"}},
      {"'B*' in [City, 'x']", {"Meyer", "Mertens", "Schulz", "Mehl"}},
      {"Age in [25, 50]", {"Mertens", "Doe^Jane"}},
      {"City Has 'erl'", {"Meyer", "Schulz"}},
      {"City Has ''", {}},
      {"Name similar 'Maier'", {"Meyer"}},
      {"'Mehl' in Alles", {"Mehl"}, all},
      {"'*erl*' in Alles", {"Meyer", "Schulz"}, all},
      // Memo lines.
      {"Notes Has 'Berlin'", {"Meyer"}, Names{}},
      {"Notes Like 'Zebra*'", {"Schulz"}, Names{}},
      {"Notes ? 'second*'", {"Meyer"}, Names{}},
      {"Notes in ['x', '*stripes']", {"Schulz"}, Names{}},
      {"Notes", {"Meyer", "Schulz"}},
      // A nullable column alone is true when it holds a value, 0 included.
      {"Rank", {"Meyer", "Schulz", "Abel", "Doe^Jane"}},
      {"Score", {"Meyer", "Mertens", "Abel", "Mehl", "Doe^Jane"}},
      {"Rank > 1", {"Abel", "Doe^Jane"}},
      // Texts with '^' compare with their parts swapped on both sides.
      {"Name = 'Doe^Jane'", {"Doe^Jane"}},
      {"Name > 'Iz' and Name < 'K'", {"Doe^Jane"}},
      {"", all},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Select(c.cond), c.names) << c.cond;
    EXPECT_EQ(Select(c.cond, kCondUnlessFalse), c.unlessFalse.value_or(c.names)) << c.cond;
  }
}

TEST_F(ConditionsTest, ThreeValuedResultsByMode) {
  // Random(1) is 0 in full evaluation and cannot be had outside it.
  struct Case {
    const char* cond;
    Names full;
    Names unlessFalse;
    Names test;
  };
  const Names all = {"Meyer", "Mertens", "Schulz", "Abel", "Mehl", "Doe^Jane"};
  const Names berlin = {"Meyer", "Schulz"};
  const Case cases[] = {
      {"Random(1) = 0", all, all, all},
      {"City = 'Berlin' and Random(1) = 0", berlin, berlin, {}},
      {"Random(1) = 0 and City = 'Berlin'", berlin, berlin, {}},
      {"City = 'Berlin' or Random(1) = 0", all, all, all},
      {"not Random(1) = 0", {}, all, all},
      {"City = 'Berlin'", berlin, berlin, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Select(c.cond, kCondFull), c.full) << c.cond;
    EXPECT_EQ(Select(c.cond, kCondUnlessFalse), c.unlessFalse) << c.cond;
    EXPECT_EQ(Select(c.cond, kCondTest), c.test) << c.cond;
  }
  std::string code = Compiled("Age > 0");
  int16_t err = -7;
  uint16_t pos = 9;
  EXPECT_FALSE(X_Passt(code, 1, err, pos)) << "mode 1 evaluates nothing";
  EXPECT_EQ(err, 0);
}

TEST_F(ConditionsTest, ErrorsStopTheConditionAndAreRecorded) {
  std::string unclosed = Compiled("(Age = 1)");
  unclosed.pop_back();
  struct Case {
    std::string code;
    int16_t error;
    std::string missed;
  };
  const Case cases[] = {
      {Compiled("Name = 5"), 44, "STRING->REAL"},
      {Compiled("Age von 1 bis 'x'"), 44, "REAL->REAL->STRING"},
      {Compiled("Age ? 5"), 49, "*"},
      {Compiled("Notes < 'x'"), 49, "*"},
      {Compiled("Age von 1"), 48, "*"},
      // A parenthesised operand is read as a condition: the comparison
      // after it is left over.
      {Compiled("(Age + 1) > 5"), 45, "\x85"},
      {unclosed, 56, ")"},
      {Compiled("Name in 5"), 44, ""},
      {Compiled("Age in ['x']"), 44, ""},
      {Compiled("Age in Alles"), 44, "REAL->STRING"},
  };
  DF[t_]->CurrentRecord = 1;
  ASSERT_EQ(ReadRec(t_, 1), 0);
  for (const Case& c : cases) {
    std::string code = c.code;
    int16_t err = 0;
    uint16_t pos = 9;
    LastErrorCode = 0;
    Missed = "*";
    EXPECT_TRUE(X_Passt(code, kCondUnlessFalse, err, pos)) << "undefined passes in mode 2";
    EXPECT_EQ(err, c.error) << c.missed;
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(LastErrorCode, -c.error);
    EXPECT_EQ(Missed, c.missed);
  }
}

// A failing operand makes only its comparison undefined: the rest is
// combined through the truth tables and the error is reported.
TEST_F(ConditionsTest, AFailingOperandIsUndefinedWithinTheWhole) {
  struct Case {
    const char* cond;
    uint8_t mode;
    bool hit;
  };
  const Case cases[] = {
      {"1 = 1 or 1 = 'a'", kCondFull, true},          // undefined OR true
      {"1 = 2 and 1 = 'a'", kCondUnlessFalse, false},  // undefined AND false
      {"1 = 2 or 1 = 'a'", kCondFull, false},          // undefined
      {"1 = 2 or 1 = 'a'", kCondUnlessFalse, true},
      {"1 = 1 and 1 = 'a'", kCondUnlessFalse, true},
      {"not (1 = 2 and 1 = 'a')", kCondFull, true},
  };
  DF[t_]->CurrentRecord = 1;
  ASSERT_EQ(ReadRec(t_, 1), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cond << ", mode " << int{c.mode});
    std::string code = Compiled(c.cond);
    for (int run = 1; run <= 2; ++run) {  // the second run reads the skip markers
      int16_t err = 0;
      uint16_t pos = 9;
      EXPECT_EQ(X_Passt(code, c.mode, err, pos), c.hit);
      EXPECT_EQ(err, 44);
      EXPECT_EQ(pos, 0);
    }
  }
}

TEST_F(ConditionsTest, FirstRunInsertsSkipMarkersAndLaterRunsShortCircuit) {
  uint16_t p = 1;
  int16_t err = 0;
  DefineVars(0, "cnt: REAL", p, false, err);
  ASSERT_EQ(err, 0);
  const std::string original = Compiled("Age > 100 and cnt := cnt + 1");
  std::string code = original;
  EXPECT_EQ(Select(code, kCondFull), Names{});
  // One marker behind the AND, counting the right operand's code.
  const size_t andAt = original.find(static_cast<char>(kTokAnd));
  ASSERT_NE(andAt, std::string::npos);
  ASSERT_EQ(code.size(), original.size() + 2);
  EXPECT_EQ(static_cast<uint8_t>(code[andAt + 1]), kTokSkip);
  EXPECT_EQ(static_cast<uint8_t>(code[andAt + 2]), original.size() - andAt - 1);
  EXPECT_EQ(code.substr(0, andAt + 1) + code.substr(andAt + 3), original);
  // Only the first record evaluated the right operand.
  EXPECT_EQ(NumberOf("cnt"), 1.0);
  // The reconversion shows nothing for the marker.
  std::string a, b;
  ReConvert(original, 1, 0, a);
  ReConvert(code, 1, 0, b);
  EXPECT_EQ(a, b);
  // An OR skips its right operand once the left one is true.
  std::string orCode = Compiled("Age > 0 or cnt := cnt + 1");
  EXPECT_EQ(Select(orCode, kCondFull).size(), 6u);
  EXPECT_EQ(NumberOf("cnt"), 2.0);
  // In test mode every operand runs, marker or not: the right operand of a
  // false AND still gives its range.
  const uint8_t byName = MakeIndex("Name", "byname");
  std::string ranged = Compiled("Age > 100 and Name = 'Mehl'");
  const size_t unmarked = ranged.size();
  EXPECT_EQ(Select(ranged, kCondFull), Names{});
  EXPECT_EQ(ranged.size(), unmarked + 2);
  EXPECT_EQ(BoundsOf(byName, ranged), 4);
  ClrFilter(t_);
  // A marked condition still gives the same selection.
  std::string marked = Compiled("City = 'Bonn' and Age > 26 or Name = 'Abel'");
  const Names once = Select(marked, kCondFull);
  EXPECT_EQ(once, (Names{"Abel", "Mehl"}));
  EXPECT_EQ(Select(marked, kCondFull), once);
}

// A condition that compares columns with constants runs through a plan;
// over a table of records and under every comparison setting it must give
// what the general evaluation gives: the truth value, the position, the
// error and its message, the nullness flags and the skip markers.
TEST_F(ConditionsTest, PlansGiveWhatTheInterpreterGives) {
  // Records beside the fixture's: letter case, trailing blanks, empty texts,
  // a negative number, a swapped text, the lowest and highest characters.
  const std::vector<test::Row> extra = {
      {"meyer", "berlin ", "-3", "-1.5", "", std::nullopt},
      {"", "", "0", "0", "", "0"},
      {"Mey", "K\xD6LN", "30", "1.5", "", "-7"},
      {"Jane^Doe", "Essen  ", "50", "4", "", "2"},
      {"\xFF\xFE", "\x01", "7", "1e10", "", "2147483647"}};
  for (const test::Row& row : extra) Append(t_, row);
  // The same records in a level-1 table, whose texts are stored in code
  // page 850 and numbers as 6-byte reals (Rank among them: the level has no
  // 32-bit integers).
  std::vector<TColumnDefinition> columns1 = PeopleColumns();
  columns1[5] = Col("Rank", kColFloat, 7, 0xF2);
  const FNr t1 = CreateTable("people1", columns1, 1);
  const std::vector<test::Row> fixture = {
      {"Meyer", "Berlin", "30", "1.5", "", "1"},   {"Mertens", "Bonn", "25", "2.5", "", std::nullopt},
      {"Schulz", "Berlin", "40", "0", "", "0"},    {"Abel", "K\xF6ln", "35", "3", "", "5"},
      {"Mehl", "Bonn", "30", "1", "", std::nullopt}, {"Doe^Jane", "Essen", "50", "4", "", "2"}};
  for (const test::Row& row : fixture) Append(t1, row);
  for (const test::Row& row : extra) Append(t1, row);
  struct Case {
    const char* cond;
    bool planned;
  };
  const Case cases[] = {
      {"Name = 'Meyer'", true},
      {"Name = 'meyer'", true},
      {"Name = 'Mey'", true},
      {"Name = ''", true},
      {"Name <> 'Meyer'", true},
      {"Name < 'Mehl'", true},
      {"Name <= 'Mehl'", true},
      {"Name > 'Mehl'", true},
      {"Name >= 'mehl'", true},
      {"Name Like 'M*'", true},
      {"Name Like '*e?er'", true},
      {"Name Has 'er'", true},
      {"Name Has ''", true},
      {"Name similar 'Maier'", true},
      {"Name von 'A' bis 'Mf'", true},
      {"Name von 'mehl' bis 'MEYER'", true},
      {"City = 'Berlin'", true},
      {"City = 'Berlin '", true},
      {"City = 'K\xF6ln'", true},
      {"City = 'Essen'", true},
      {"Name = 'Doe^Jane'", true},
      {"Name = 'Jane^Doe'", true},
      {"Name > 'Iz' and Name < 'K'", true},
      {"'Bonn' = City", true},
      {"'Mehl' < Name", true},
      {"'Mehl' >= Name", true},
      {"'meyer' <> Name", true},
      {"Name = 'Mey*'", true},
      {"'Mer*' = Name", true},
      {"City = 'Berl*'", true},
      {"City = 'K\xD6LN'", true},
      {"City = 'koln'", true},
      {"City > 'K\xF6lm'", true},
      {"Name = 'Doe^*'", true},
      {"Name <= '\xFF\xFE'", true},
      {"City = Name", true},
      {"Age = 30", true},
      {"Age > -1", true},
      {"Age <> 0", true},
      {"Age von 25 bis 35", true},
      {"Score < 2.5", true},
      {"Score = -1.5", true},
      {"Score >= 10000000000", true},
      {"Score von -2 bis 1", true},
      {"Rank = 0", true},
      {"Rank > 1", true},
      {"Age = Rank", true},
      {"300 > Age", true},
      {"not City = 'Berlin'", true},
      {"not not Age = 30", true},
      {"not (City = 'Berlin' or City = 'Bonn') and Age < 50", true},
      {"City = 'Bonn' and Age > 26 or Name = 'Abel'", true},
      {"(Age > 30 or Score < 1) and not (Rank = 5)", true},
      {"Age > 100 and Name = 'x' and City = 'y'", true},
      {"Age > 0 or Name = 'x' or City = 'y'", true},
      {"Age < 0 or (Name = 'Abel' and (City = 'x' or Rank = 5))", true},
      // Plans that hand records to the general evaluation: errors, a memo.
      {"Name = 5", true},
      {"Age von 1 bis 'x'", true},
      {"Age ? 5", true},
      {"Name = 'Meyer' and Notes Has 'Berlin'", true},
      {"Notes Has 'Berlin' or Age = 30", true},
      // Conditions without a plan.
      {"Age + 1 > 30", false},
      {"City in ['Bonn', 'Ess*']", false},
      {"Rank", false},
      {"Name[1] = 'M'", false},
      {"Upper(Name) = 'MEYER'", false},
  };
  const TStrCmpOptions options[] = {scoCaseSensitive, 0, scoPartialCompare,
                                    scoCaseSensitive | scoPartialCompare};
  const TStrCmpOptions saved = SetStrCmpOptions(scoCaseSensitive);
  for (const FNr t : {t_, t1}) {
  TVdbRelation& rel = *DF[t];
  FileNo = t;
  for (const TStrCmpOptions option : options) {
    SetStrCmpOptions(option);
    for (const Case& c : cases) {
      std::string general = Compiled(c.cond);
      std::string planned = general;
      // The same condition run as a search runs it, over every record.
      std::string running = general;
      TConditionRun run(running);
      // The last run reads the first record with a length byte beyond its
      // field, as a damaged record holds it.
      for (int32_t n = 1; n <= rel.RecordCount + 1; ++n) {
        SCOPED_TRACE(testing::Message() << c.cond << ", level " << rel.Level << ", options "
                                        << int{option} << ", record " << n);
        const int32_t r = n <= rel.RecordCount ? n : 1;
        rel.CurrentRecord = r;
        ASSERT_EQ(ReadRec(t, r), 0);
        if (n > rel.RecordCount) rel.RecordBuffer[0] = 200;
        LastErrorCode = 0;
        Missed = "*";
        int16_t errA = -7;
        uint16_t posA = 99;
        const bool hitA = X_PasstInterpreted(general, kCondFull, errA, posA);
        const bool undefA = UnDef, checkA = CheckUnDef;
        const int16_t codeA = LastErrorCode;
        const std::string missedA = Missed;
        LastErrorCode = 0;
        Missed = "*";
        int16_t errB = -7;
        uint16_t posB = 99;
        const bool hitB = X_Passt(planned, kCondFull, errB, posB);
        EXPECT_EQ(hitB, hitA);
        EXPECT_EQ(errB, errA);
        EXPECT_EQ(posB, posA);
        EXPECT_EQ(UnDef, undefA);
        EXPECT_EQ(CheckUnDef, checkA);
        EXPECT_EQ(LastErrorCode, codeA);
        EXPECT_EQ(Missed, missedA);
        EXPECT_EQ(planned, general) << "the skip markers";
        LastErrorCode = 0;
        Missed = "*";
        int16_t errC = -7;
        uint16_t posC = 99;
        EXPECT_EQ(run.Passt(kCondFull, errC, posC), hitA) << "in a run";
        EXPECT_EQ(errC, errA);
        EXPECT_EQ(posC, posA);
        EXPECT_EQ(UnDef, undefA);
        EXPECT_EQ(CheckUnDef, checkA);
        EXPECT_EQ(LastErrorCode, codeA);
        EXPECT_EQ(Missed, missedA);
        EXPECT_EQ(running, general) << "the skip markers in a run";
      }
      EXPECT_EQ(HasConditionPlan(planned), c.planned) << c.cond;
    }
  }
  }
  SetStrCmpOptions(saved);
  FileNo = t_;
}

// The statistic variables read an argument of one column or literal
// directly: each aggregate must come out as it does for an argument that
// only the interpreter runs and that gives the same value ("x + 0").
TEST_F(ConditionsTest, AggregatesOfAColumnAreThoseOfItsInterpretedValue) {
  Append(t_, {"", "", "-3", "-1.5", "", std::nullopt});
  struct Case {
    const char* direct;
    const char* interpreted;
  };
  const Case cases[] = {{"Age", "Age + 0"},     {"Score", "Score + 0"}, {"Rank", "Rank + 0"},
                        {"Name", "Name + ''"},  {"-2.5", "-2.5 + 0"},  {"'x'", "'x' + ''"}};
  const uint8_t codes[] = {kTokSum, kTokMax, kTokMin, kTokCount, kTokAvg, kTokZSum, kTokZCount};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direct);
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    for (const uint8_t code : codes) {
      const std::string head = {static_cast<char>(code), '\0'};
      const uint16_t a = NewVariable(head + Compiled(c.direct), false, true, false, false,
                                     kVarTypeDef, 0);
      const uint16_t b = NewVariable(head + Compiled(c.interpreted), false, true, false, false,
                                     kVarTypeDef, 0);
      ASSERT_GT(a, 0);
      ASSERT_GT(b, 0);
      pairs.emplace_back(a, b);
    }
    TVdbRelation& rel = *DF[t_];
    for (int32_t n = 1; n <= rel.RecordCount; ++n) {
      rel.CurrentRecord = n;
      ASSERT_EQ(ReadRec(t_, n), 0);
      CheckSummen(0);
    }
    for (size_t k = 0; k < pairs.size(); ++k) {
      const auto& a = dynamic_cast<TVdbDefVariable&>(*VarGetVariable(pairs[k].first));
      const auto& b = dynamic_cast<TVdbDefVariable&>(*VarGetVariable(pairs[k].second));
      SCOPED_TRACE(testing::Message() << "code " << int{codes[k]});
      EXPECT_EQ(a.HasValue, b.HasValue);
      EXPECT_EQ(std::memcmp(a.Value, b.Value, 8), 0);
      EXPECT_EQ(a.Sum, b.Sum);
      EXPECT_EQ(a.Count, b.Count);
    }
    ClearSummen(0, 0, true);
  }
}

// A sum plan updates the statistic variables as CheckSummen does, record
// by record and with the same nullness flags left behind: for arguments it
// reads straight from the record, for those only the interpreter runs, and
// for a variable defined after the plan was made.
TEST_F(ConditionsTest, ASumPlanUpdatesTheVariablesAsCheckSummenDoes) {
  Append(t_, {"", "", "-3", "-1.5", "", std::nullopt});
  struct Case {
    std::vector<const char*> args;
    const char* late;  // an argument of variables defined after the plan, or null
  };
  const Case cases[] = {
      {{"Age", "Score", "Rank"}, nullptr},  // stored numbers, Rank nullable
      {{"Name", "City"}, nullptr},          // text columns
      {{"-2.5", "'x'", "7"}, nullptr},      // literals
      {{"Age", "Age + 0", "Score"}, nullptr},
      {{"Notes", "Score"}, nullptr},        // a memo column
      {{"Score", "Rank"}, "Age"},
      {{"Age"}, "Score * 2"},
  };
  const uint8_t codes[] = {kTokSum, kTokMax, kTokMin, kTokCount, kTokAvg, kTokZSum, kTokZCount};
  struct State {
    uint8_t has;
    double value, sum, count;
    bool operator==(const State&) const = default;
  };
  TVdbRelation& rel = *DF[t_];
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.args[0] << (c.late ? " late " : "") << (c.late ? c.late : ""));
    ScopedCall<MarkVars, ReleaseVars> scope;
    std::vector<uint16_t> vars;
    auto define = [&](const char* arg) {
      for (const uint8_t code : codes) {
        const std::string head = {static_cast<char>(code), '\0'};
        vars.push_back(NewVariable(head + Compiled(arg), false, true, false, false, kVarTypeDef, 0));
        ASSERT_GT(vars.back(), 0);
      }
    };
    for (const char* arg : c.args) define(arg);
    // The flags after each record, then every variable's state.
    auto walk = [&](const std::function<void()>& check) {
      std::vector<std::pair<bool, bool>> flags;
      for (int32_t n = 1; n <= rel.RecordCount; ++n) {
        rel.CurrentRecord = n;
        EXPECT_EQ(ReadRec(t_, n), 0);
        check();
        flags.emplace_back(UnDef, CheckUnDef);
      }
      std::vector<State> states;
      for (const uint16_t v : vars) {
        const auto& d = dynamic_cast<TVdbDefVariable&>(*VarGetVariable(v));
        double x;
        std::memcpy(&x, d.Value, sizeof x);
        states.push_back({d.HasValue, x, d.Sum, d.Count});
      }
      ClearSummen(0, 0, false);
      ClearSummen(0, 0, true);
      return std::make_pair(flags, states);
    };
    std::optional<TSumPlan> plan;
    plan.emplace(0);
    if (c.late != nullptr) define(c.late);
    const auto planned = walk([&] { plan->Check(); });
    const auto general = walk([] { CheckSummen(0); });
    EXPECT_EQ(planned.first, general.first);
    EXPECT_EQ(planned.second, general.second);
    // The plan made now, with every variable in place.
    plan.emplace(0);
    EXPECT_EQ(walk([&] { plan->Check(); }), general);
  }
}

TEST_F(ConditionsTest, PositionTellsWhereTheOutcomeIsSettled) {
  // One table: its columns are at position 1, N1 is 2.
  DF[t_]->CurrentRecord = 1;
  ASSERT_EQ(ReadRec(t_, 1), 0);  // Meyer, 30
  struct Case {
    const char* cond;
    bool hit;
    uint16_t position;
  };
  const Case cases[] = {
      {"Age > 0", true, 2},
      {"Age > 100", false, 1},
      {"not Age > 100", true, 2},
      {"not Age > 0", false, 1},
      {"Age > 0 and Age < 100", true, 2},
      {"not (Age > 0 and Age < 100)", false, 1},
      {"not (Age > 100 and Age > 0)", true, 2},
      {"Age > 100 or Age > 200", false, 1},
      {"not (Age > 100 or Age > 200)", true, 2},
      {"1 = 2", false, 0},  // depends on no table
  };
  for (const Case& c : cases) {
    std::string code = Compiled(c.cond);
    int16_t err = 0;
    uint16_t pos = 99;
    EXPECT_EQ(X_Passt(code, kCondFull, err, pos), c.hit) << c.cond;
    EXPECT_EQ(pos, c.position) << c.cond;
  }
}

TEST_F(ConditionsTest, PositionsInAMultiTableRead) {
  const FNr other = CreateTable("other", {Col("X", kColString, 5, 5)});
  FileNo = t_;
  DF[t_]->CurrentRecord = 1;
  ASSERT_EQ(ReadRec(t_, 1), 0);  // Meyer, 30; other's X is empty
  const TRelRec saved = RelRec;
  RelRec.Active = true;
  RelRec.Count = 2;
  RelRec.Positions[0] = {true, t_};
  RelRec.Positions[1] = {true, other};
  // people is at position 1, other at 2, N1 is 3.
  struct Case {
    const char* cond;
    bool hit;
    uint16_t position;
  };
  const Case cases[] = {
      {"other.X = 'a'", false, 2},
      {"other.X = ''", true, 3},
      {"Age > 0 and other.X = 'a'", false, 2},
      {"Age > 100 and other.X = 'a'", false, 1},
      {"Age > 100 or other.X = 'a'", false, 2},
      {"not (Age > 0 and other.X = 'a')", true, 3},
      {"not (Age > 0 and other.X = '')", false, 2},
  };
  for (const Case& c : cases) {
    std::string code = Compiled(c.cond);
    int16_t err = 0;
    uint16_t pos = 99;
    EXPECT_EQ(X_Passt(code, kCondFull, err, pos), c.hit) << c.cond;
    EXPECT_EQ(err, 0) << c.cond;
    EXPECT_EQ(pos, c.position) << c.cond;
  }
  RelRec = saved;
}

// ---------------------------------------------------------------------------
// Index bounds and automatic index use.

TEST_F(ConditionsTest, ComparisonsGiveBoundsAndScores) {
  const uint8_t byName = MakeIndex("Name", "byname");
  const uint8_t cityName = MakeIndex("City, Name", "cityname");
  const uint8_t byAge = MakeIndex("Age", "byage");
  const uint8_t byNameDesc = MakeIndex("-Name", "namedesc");
  // The top of a prefix, and of a later text part of an upper bound: the
  // highest character up to the part's length (Name's 20), after every
  // text the part can hold.
  auto upTo = [](std::string prefix) {
    prefix.resize(20, '\xFE');
    return prefix;
  };
  const std::string top = upTo("");
  struct Case {
    uint8_t index;
    const char* cond;
    int score;
    std::string low;
    std::string high;
  };
  const Case cases[] = {
      {byName, "Name ? 'Me*'", 3, "Me", upTo("Me")},
      {byName, "Name Like '*e'", 0, "-", "-"},
      {byName, "Name = 'Mehl'", 4, "Mehl", "Mehl"},
      {byName, "Name = 'Doe^Jane'", 4, "Jane^Doe", "Jane^Doe"},
      {byName, "Name >= 'M'", 1, "M", "-"},
      {byName, "Name < 'M'", 1, "-", "M"},
      {byName, "Name von 'B' bis 'D'", 2, "B", "D"},
      {byName, "Name similar 'Maier'", 3, "M", upTo("M")},
      {byName, "Name <> 'M'", 0, "-", "-"},
      {byName, "Name Has 'e'", 0, "-", "-"},
      {byName, "'M' <= Name", 0, "-", "-"},
      {byName, "Name = City", 0, "-", "-"},      // the right side reads the table
      {byName, "(Name = 'Mehl')", 0, "-", "-"},  // not at depth 0
      {byName, "not Name = 'Mehl'", 0, "-", "-"},
      {byName, "Name = 'Mehl' or Age = 1", 0, "-", "-"},
      {byName, "Name = 'Me,hl'", 0, "-", "-"},  // the range text cannot hold a ','
      {byNameDesc, "Name = 'Mehl'", 0, "-", "-"},
      {cityName, "City = 'Bonn'", 4, "Bonn|", "Bonn|" + top},
      {cityName, "City = 'Bonn' and Name >= 'Me'", 5, "Bonn|Me", "Bonn|" + top},
      {cityName, "City = 'Bonn' and Name = 'Mehl'", 8, "Bonn|Mehl", "Bonn|Mehl"},
      {cityName, "City = 'Bonn' and Name ? 'Mer*'", 7, "Bonn|Mer", "Bonn|" + upTo("Mer")},
      {cityName, "City = 'Bonn' and (Age = 1 or Age = 2)", 4, "Bonn|", "Bonn|" + top},
      {cityName, "Name = 'Mehl' and City = 'Bonn'", 4, "Bonn|", "Bonn|" + top},
      {cityName, "City >= 'C' and Name = 'Mehl'", 1, "C|", "-"},
      {byAge, "Age = 30", 4, "30", "30"},
      {byAge, "Age von 25 bis 35", 2, "25", "35"},
      {byAge, "Age < 65546", 0, "-", "-"},  // beyond a small integer
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bounds(c.index, c.cond), c.score) << c.cond;
    EXPECT_EQ(Low(c.index), c.low) << c.cond;
    EXPECT_EQ(High(c.index), c.high) << c.cond;
  }
  ClrFilter(t_);
}

TEST_F(ConditionsTest, CheckIndexAutomatikPicksTheBestIndex) {
  const uint8_t byName = MakeIndex("Name", "byname");
  const uint8_t cityName = MakeIndex("City, Name", "cityname");
  const uint8_t byAge = MakeIndex("Age", "byage");
  MakeIndex("Name:10", "byname10");
  TVdbRelation& rel = *DF[t_];
  struct Case {
    const char* cond;
    int index;  // -1: no range
  };
  const Case cases[] = {
      {"City = 'Bonn' and Name ? 'Me*'", cityName},
      {"Name ? 'Me*' and City = 'Bonn'", cityName},  // 4 beats 3
      {"Name ? 'Me*'", byName},
      {"Name = 'Meyer'", byName},  // equal scores (byname10 too): the lower number
      {"Age >= 35", byAge},
      {"Name = 'Meyer' or Age = 30", -1},
      {"Age <> 30", -1},
  };
  for (const Case& c : cases) {
    rel.AccessMode = NummerZgr;
    rel.CurrentIndex = 0;
    int8_t saveIndex = -1;
    ZugriffsArt saveAccess = MarkZgr;
    CheckIndexAutomatik(Compiled(c.cond), saveIndex, saveAccess);
    EXPECT_EQ(saveIndex, 0) << c.cond;
    EXPECT_EQ(saveAccess, NummerZgr) << c.cond;
    if (c.index < 0) {
      EXPECT_FALSE(IndexAutomatik) << c.cond;
      EXPECT_EQ(rel.AccessMode, NummerZgr) << c.cond;
      EXPECT_EQ(rel.RangeLow, nullptr) << c.cond;
      EXPECT_EQ(rel.RangeHigh, nullptr) << c.cond;
    } else {
      EXPECT_TRUE(IndexAutomatik) << c.cond;
      EXPECT_EQ(rel.AccessMode, IndexZgr) << c.cond;
      EXPECT_EQ(rel.CurrentIndex, c.index) << c.cond;
      EXPECT_TRUE(rel.RangeLow != nullptr || rel.RangeHigh != nullptr) << c.cond;
    }
    ClearIndexAutomatik(saveIndex, saveAccess);
    EXPECT_FALSE(IndexAutomatik);
    EXPECT_EQ(rel.AccessMode, NummerZgr);
    EXPECT_EQ(rel.CurrentIndex, 0);
    EXPECT_EQ(rel.RangeLow, nullptr);
  }
}

TEST_F(ConditionsTest, CheckIndexAutomatikLeavesSomeTablesAlone) {
  const uint8_t byName = MakeIndex("Name", "byname");
  const uint8_t byAge = MakeIndex("Age", "byage");
  TVdbRelation& rel = *DF[t_];
  const std::string code = Compiled("Name = 'Meyer'");
  int8_t saveIndex = 0;
  ZugriffsArt saveAccess = NummerZgr;

  // Read by marks.
  rel.AccessMode = MarkZgr;
  CheckIndexAutomatik(code, saveIndex, saveAccess);
  EXPECT_FALSE(IndexAutomatik);
  EXPECT_EQ(rel.AccessMode, MarkZgr);
  EXPECT_EQ(rel.RangeLow, nullptr);

  // A range in force already.
  rel.AccessMode = IndexZgr;
  rel.CurrentIndex = byAge;
  SetFirstInd(t_, "30");
  CheckIndexAutomatik(code, saveIndex, saveAccess);
  EXPECT_FALSE(IndexAutomatik);
  EXPECT_EQ(rel.CurrentIndex, byAge);
  ClrFilter(t_);

  // Access by an index other than 0: only that index is tried.
  CheckIndexAutomatik(code, saveIndex, saveAccess);
  EXPECT_FALSE(IndexAutomatik);
  EXPECT_EQ(rel.AccessMode, IndexZgr);
  EXPECT_EQ(rel.CurrentIndex, byAge);
  EXPECT_EQ(rel.RangeLow, nullptr);
  rel.CurrentIndex = byName;
  CheckIndexAutomatik(code, saveIndex, saveAccess);
  EXPECT_TRUE(IndexAutomatik);
  EXPECT_EQ(rel.CurrentIndex, byName);
  ClearIndexAutomatik(saveIndex, saveAccess);
  EXPECT_EQ(rel.CurrentIndex, byName);
}

TEST_F(ConditionsTest, TablesWithARecordIdTryIndexZeroToo) {
  const FNr ids = CreateTable("ids", {Col("Id", kColAutoInc, 3, 5), Col("Kennung", kColString, 8, 8)});
  for (const char* tag : {"d", "b", "a", "c"}) Append(ids, {std::nullopt, tag});
  TVdbRelation& rel = *DF[ids];
  ASSERT_TRUE(rel.HasAutoInc);
  struct Case {
    ZugriffsArt access;
    uint8_t index;
    const char* cond;
    int chosen;  // -1: no range
    Names tags;
  };
  const Case cases[] = {
      {NummerZgr, 0, "Id = 3", 0, {"a"}},
      {NummerZgr, 0, "Kennung >= 'c'", 1, {"c", "d"}},
      // Access by index 0 tries every index as well.
      {IndexZgr, 0, "Kennung >= 'c'", 1, {"c", "d"}},
      {IndexZgr, 1, "Id = 3", -1, {"a"}},
  };
  for (const Case& c : cases) {
    rel.AccessMode = c.access;
    rel.CurrentIndex = c.index;
    std::string code = Compiled(c.cond);
    int8_t saveIndex = 0;
    ZugriffsArt saveAccess = NummerZgr;
    CheckIndexAutomatik(code, saveIndex, saveAccess);
    EXPECT_EQ(IndexAutomatik, c.chosen >= 0) << c.cond;
    EXPECT_EQ(rel.CurrentIndex, c.chosen >= 0 ? c.chosen : c.index) << c.cond;
    Names tags;
    int16_t e = 0;
    int32_t n = ErsteRecNr(ids, true, e);
    while (e == 0) {
      rel.CurrentRecord = n;
      ASSERT_EQ(ReadDat(ids), 0);
      int16_t err = 0;
      uint16_t pos = 0;
      if (X_Passt(code, kCondFull, err, pos)) tags.push_back(Text(ids, 2));
      n = NaechsteRecNr(ids, true, e);
    }
    EXPECT_EQ(Sorted(tags), c.tags) << c.cond;
    ClearIndexAutomatik(saveIndex, saveAccess);
    EXPECT_EQ(rel.AccessMode, c.access);
    EXPECT_EQ(rel.CurrentIndex, c.index);
  }
}

TEST_F(ConditionsTest, RangesSelectWhatAFullScanSelects) {
  MakeIndex("Name", "byname");
  MakeIndex("City, Name", "cityname");
  MakeIndex("Age", "byage");
  Append(t_, {"Merz", "Bonn", "31", "1", "", "1"});
  Append(t_, {"Adams", "Aachen", "20", "0", "", std::nullopt});
  TVdbRelation& rel = *DF[t_];
  const char* conds[] = {
      "Name ? 'Me*'",
      "City = 'Berlin'",
      "City = 'Bonn' and Name >= 'Mer'",
      "City = 'Bonn' and Name = 'Merz'",
      "Age von 30 bis 40",
      "Age >= 35 and Name <> 'Abel'",
      "Name = 'Doe^Jane'",
      "Name similar 'Maier'",
      "Name < 'Ab'",
      "Age < 65546",
      "Age >= -65500 and Age < 45",
  };
  for (const char* cond : conds) {
    rel.AccessMode = NummerZgr;
    std::string scan = Compiled(cond);
    const Names expected = Sorted(Select(scan, kCondFull));
    int8_t saveIndex = 0;
    ZugriffsArt saveAccess = NummerZgr;
    std::string code = Compiled(cond);
    CheckIndexAutomatik(code, saveIndex, saveAccess);
    EXPECT_EQ(Sorted(ThroughAccessPath(code)), expected) << cond;
    ClearIndexAutomatik(saveIndex, saveAccess);
  }
}

}  // namespace
}  // namespace vdb
