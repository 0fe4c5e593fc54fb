/*
 * Tests for index descriptions and index creation on the six-row people table, which SetUp builds
 * fresh for every test. CheckIV turns a description text into an IndexDefinition or sets
 * IndDefError and the negated LastErrorCode. Parts and Show decode the definition's key parts into
 * "(column,length,type)" strings so each case compares one string. NewIndex builds on CheckIV,
 * writes the index file and lists the index in the table. The later tests check the refusals and
 * failures that must leave the table's index count and the scratch directory unchanged.
 */
#include "engine/language/MakeIV.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "engine/storage/LinkFile.h"
#include "engine/storage/LowFiles.h"
#include "tests/engine/language/IndexedTablesFixture.h"
#include "tests/engine/storage/TableCheck.h"

namespace vdb {
namespace {

using test::Row;

// One decoded key part as read from the definition. In these tests a computed key's column reads
// -1, a variable's is its number with 0x4000 set, and a descending part's column reads negative
// because of the 0x8000 bit.
struct Part {
  int col;
  int len;
  int type;
};

// Reads parts from 1 upward and stops at the first part whose column is 0, so an empty definition
// gives an empty vector and any part after a gap is not read.
std::vector<Part> Parts(const IndexDefinition& d) {
  std::vector<Part> out;
  for (int i = 1; i <= kKeyParts && PartColumn(d.data(), i) != 0; ++i)
    out.push_back({PartColumn(d.data(), i), PartLength(d.data(), i), PartType(d.data(), i)});
  return out;
}

// Joins the parts with no separator, e.g. Name as column 1 of size 20 gives "(1,21,1)"; no parts
// give "".
std::string Show(const std::vector<Part>& parts) {
  std::string s;
  for (const Part& p : parts)
    s += "(" + std::to_string(p.col) + "," + std::to_string(p.len) + "," +
         std::to_string(p.type) + ")";
  return s;
}

// A part column with the descending bit, as the definition holds it.
std::string Desc(int col) { return std::to_string(static_cast<int16_t>(col | 0x8000)); }

class MakeIVTest : public test::IndexedTablesTest {
 protected:
  void SetUp() override {
    IndexedTablesTest::SetUp();
    // The people table is the current table here, so column names in the specs resolve against it.
    people_ = PeopleTable();
  }
  void TearDown() override {
    IndexedTablesTest::TearDown();
    // Restarts the variable module after the base teardown, so variables that a test declared do
    // not reach the next test.
    StartVdbVars();
  }

  // Names of the table's records in the order of index i.
  std::vector<std::string> InIndexOrder(FNr t, uint8_t i) {
    // Column 1 is Name, so records are identified by their names.
    return test::TextsInIndexOrder(t, i, 1);
  }

  FNr people_ = 0;
};

// ---------------------------------------------------------------------------
// Checking descriptions.

TEST_F(MakeIVTest, ColumnListsGiveTheirParts) {
  struct Case {
    const char* spec;
    std::string parts;
  };
  const Case cases[] = {
      {"Name", "(1,21,1)"},
      // A width shortens a string part; other columns keep Size + 1.
      {"Name:10, -Age", "(1,11,1)(" + Desc(3) + ",2,2)"},
      {"Age:10", "(3,2,2)"},
      {"+City, Score", "(2,16,1)(4,8,3)"},
      {"-Rank", "(" + Desc(6) + ",5,16)"},
      {"Name:255", "(1,256,1)"},
      {"Name, City, Age, Score, Rank, Name, City, Age",
       "(1,21,1)(2,16,1)(3,2,2)(4,8,3)(6,5,16)(1,21,1)(2,16,1)(3,2,2)"},
  };
  // IndDefError starts at -7 in every case, so the expectation of 0 proves that CheckIV set it.
  // Lengths are Size + 1 unless a width shortens a string: Name:10 gives 11, Age (size 1) gives 2,
  // Score (size 7) gives 8.
  for (const Case& c : cases) {
    IndexDefinition d{};
    IndDefError = -7;
    EXPECT_TRUE(CheckIV(people_, c.spec, d)) << c.spec << ": " << IndDefError;
    EXPECT_EQ(IndDefError, 0) << c.spec;
    EXPECT_EQ(Show(Parts(d)), c.parts) << c.spec;
  }
}

TEST_F(MakeIVTest, BadDescriptionsAreRefusedWithTheirError) {
  // CreateTable makes the new table current, so the next line switches back to people before the
  // checks.
  CreateTable("other", {Col("X", kColString, 5, 5)});
  FileNo = people_;
  struct Case {
    const char* spec;
    int16_t error;
    bool placedByCompiler;
  };
  const Case cases[] = {
      {"Name, City, Age, Score, Rank, Name, City, Age, Name", 60, false},  // a ninth element
      {"Notes", 44, false},                                                // a memo column
      {"other.X", 87, false},                                              // another table
      {"", 41, false},
      {"Name:255, City", 11, false},
      {"5", 14, false},
      {"Name, 5", 14, false},
      {"Bogus", 50, true},
      {"(Name), City", 45, false},
      {"(Upper(Name)):300", 11, false},
      {"(Notes)", 44, false},  // a computed key must give a text or a number
      // The probe's division by zero is no fault and hides nothing.
      {"(100 / Age + 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9)", 60, false},
  };
  // Both error fields are cleared per case. ErrorPos is expected to be set only when the compiler
  // placed the error, as for the unknown name Bogus.
  for (const Case& c : cases) {
    IndexDefinition d{};
    LastErrorCode = 0;
    ErrorPos = 0;
    EXPECT_FALSE(CheckIV(people_, c.spec, d)) << c.spec;
    EXPECT_EQ(IndDefError, c.error) << c.spec;
    EXPECT_EQ(LastErrorCode, -c.error) << c.spec;
    EXPECT_EQ(ErrorPos != 0, c.placedByCompiler) << c.spec;
  }
  EXPECT_EQ(FileNo, people_) << "the current table is restored";
  EXPECT_TRUE(CheckDef);
}

TEST_F(MakeIVTest, ATableThatIsNotOpenIsRefused) {
  IndexDefinition d{};
  // Number 40 names no open table, which gives the same error 87 as a column of another table.
  EXPECT_FALSE(CheckIV(40, "Name", d));
  EXPECT_EQ(IndDefError, 87);
}

TEST_F(MakeIVTest, ComputedKeysTakeTheTypeOfTheirValue) {
  // A level-1 table: the same Age * 2 key gets length 6 there but 8 on the level-3 people table.
  const FNr old = CreateTable("old", {Col("Name", kColString, 20, 20), Col("Age", kColSmallInt, 1, 5)}, 1);
  struct Case {
    FNr table;
    const char* spec;
    Part part;
    const char* text;
  };
  const Case cases[] = {
      {people_, "(Upper(Name))", {-1, 256, 1}, "Upper(Name)"},
      {people_, "  ( City + Name ):12", {-1, 13, 1}, " City + Name "},
      {people_, "(Age * 2)", {-1, 8, 3}, "Age * 2"},
      {people_, "(Age * 2):4", {-1, 8, 3}, "Age * 2"},
      {old, "(Age * 2)", {-1, 6, 3}, "Age * 2"},
      // A division by zero on the empty probe record is no fault.
      {people_, "(100 / Age)", {-1, 8, 3}, "100 / Age"},
      {people_, "(Name + ')')", {-1, 256, 1}, "Name + ')'"},
  };
  // The table must also be current, because the key text is compiled against FileNo. The stored
  // text drops only the outer parentheses, so the spaces inside them stay.
  for (const Case& c : cases) {
    FileNo = c.table;
    IndexDefinition d{};
    LastErrorCode = 0;
    ErrorPos = 0;
    ASSERT_TRUE(CheckIV(c.table, c.spec, d)) << c.spec << ": " << IndDefError;
    EXPECT_EQ(LastErrorCode, 0) << c.spec;
    EXPECT_EQ(ErrorPos, 0) << c.spec;
    const std::vector<Part> parts = Parts(d);
    ASSERT_EQ(parts.size(), 1u) << c.spec;
    EXPECT_EQ(parts[0].col, c.part.col) << c.spec;
    EXPECT_EQ(parts[0].len, c.part.len) << c.spec;
    EXPECT_EQ(parts[0].type, c.part.type) << c.spec;
    EXPECT_EQ(ComputedKeyText(d.data()), c.text) << c.spec;
  }
}

TEST_F(MakeIVTest, ComputedKeyTextMustBeShorterThanForty) {
  // Inner texts of 39 and 40 characters.
  const std::string inner39 = "Name + '" + std::string(30, 'x') + "'";
  // "Name + '" is 8 characters, plus 30 x's and the closing quote gives 39; 31 x's give 40.
  const std::string inner40 = "Name + '" + std::string(31, 'x') + "'";
  ASSERT_EQ(inner39.size(), 39u);
  ASSERT_EQ(inner40.size(), 40u);
  IndexDefinition d{};
  EXPECT_TRUE(CheckIV(people_, "(" + inner39 + ")", d)) << IndDefError;
  EXPECT_EQ(ComputedKeyText(d.data()), inner39);
  EXPECT_FALSE(CheckIV(people_, "(" + inner40 + ")", d));
  EXPECT_EQ(IndDefError, 60);
  // Far beyond the 50 characters kept of the text.
  EXPECT_FALSE(CheckIV(people_, "(Name + '" + std::string(80, 'y') + "')", d));
  EXPECT_EQ(IndDefError, 60);
}

TEST_F(MakeIVTest, VariablesBecomeVariableParts) {
  uint16_t pos = 1;
  int16_t err = 0;
  DefineVars(0, "vs: STRING", pos, false, err);
  ASSERT_EQ(err, 0);
  pos = 1;
  DefineVars(0, "vr: REAL", pos, false, err);
  ASSERT_EQ(err, 0);
  const uint16_t vs = VarNr("vs");
  const uint16_t vr = VarNr("vr");
  ASSERT_GT(vs, 0);
  ASSERT_GT(vr, 0);
  IndexDefinition d{};
  // vs:20 gives length 21 and column vs | 0x4000. A REAL variable takes length 8 and type 3 as
  // Score does, and the minus sets the descending bit on top of 0x4000.
  ASSERT_TRUE(CheckIV(people_, "Name:5, vs:20, -vr", d)) << IndDefError;
  EXPECT_EQ(Show(Parts(d)), "(1,6,1)(" + std::to_string(vs | 0x4000) + ",21,1)(" +
                                Desc(vr | 0x4000) + ",8,3)");
  // A text variable without a width takes 255 bytes.
  ASSERT_TRUE(CheckIV(people_, "vs", d)) << IndDefError;
  EXPECT_EQ(Show(Parts(d)), "(" + std::to_string(vs | 0x4000) + ",255,1)");
  // Name:5 and a 255-byte text variable together give error 11, as Name:255, City does.
  EXPECT_FALSE(CheckIV(people_, "Name:5, vs", d));
  EXPECT_EQ(IndDefError, 11);
  // Variables count against the parts as columns do.
  EXPECT_FALSE(CheckIV(people_, "vs, vs, vs, vs, vs, vs, vs, vs, vs, vs, vs", d));
  EXPECT_EQ(IndDefError, 60);
  // Part 10 holds the unique mark in a unique index, so a refused list must not write into it.
  EXPECT_EQ(PartColumn(d.data(), 10), 0) << "part 10 stays free";
}

TEST_F(MakeIVTest, ProbeOfAComputedKeyRunsNoSideEffects) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Works in the scratch directory so that the relative name 'victim' resolves there.
  ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
  test::WriteAll(dir_.File("victim"), {'x'});
  ExtendedMode = true;
  IndexDefinition d{};
  const bool ok = CheckIV(people_, "(DelFile('victim'))", d);
  const bool stillThere = test::FileExists(dir_.File("victim"));
  const bool extended = ExtendedMode;
  // Building the index evaluates the key for every record.
  const int16_t n = ok ? NewIndex(true, people_, "(DelFile('victim'))", "gone", false,
                                  ProgressDefault)
                       : 0;
  const bool afterBuild = test::FileExists(dir_.File("victim"));
  ExtendedMode = false;
  // The working directory is restored before any expectation is checked, so a failure cannot leave
  // the process in the scratch directory.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_TRUE(ok) << IndDefError;
  EXPECT_TRUE(stillThere);
  EXPECT_TRUE(extended) << "the caller's mode is restored";
  EXPECT_GT(n, 0);
  EXPECT_TRUE(afterBuild);
}

TEST_F(MakeIVTest, LinkSidesAreParsedByTheChecker) {
  const FNr other = CreateTable("other", {Col("X", kColString, 5, 5)});
  FNr t = 0;
  IndexDefinition d{};
  // Side 1 of the link is the people table, and City:8 gives (2,9,1); side 2 gives the other
  // table's X of size 5 as (1,6,1).
  ASSERT_TRUE(SplitLink(1, "$people[City:8] = $other.X", t, d.data())) << LinkError;
  EXPECT_EQ(t, people_);
  EXPECT_EQ(Show(Parts(d)), "(2,9,1)");
  ASSERT_TRUE(SplitLink(2, "$people[City:8] = $other.X", t, d.data())) << LinkError;
  EXPECT_EQ(t, other);
  EXPECT_EQ(Show(Parts(d)), "(1,6,1)");
  EXPECT_FALSE(SplitLink(1, "$people[Notes] = $other.X", t, d.data()));
  EXPECT_EQ(LinkError, 98);
}

// ---------------------------------------------------------------------------
// Creating indexes.

TEST_F(MakeIVTest, NewIndexBuildsAnIndexAndListsIt) {
  // GenInd points at NewIndex.
  EXPECT_EQ(GenInd, &NewIndex);
  const uint16_t before = DF[people_]->LastIndex;
  // The new index takes the next number after LastIndex. The order is City descending (Köln,
  // Essen, Bonn, Berlin) and then Name ascending, so Mehl comes before Mertens.
  const int16_t n = NewIndex(true, people_, "-City, Name:4", "bycity", false, ProgressDefault);
  ASSERT_GT(n, 0) << LastErrorMsg;
  EXPECT_EQ(n, before + 1);
  EXPECT_TRUE(test::FileExists(dir_.File("bycity.ind")));
  EXPECT_EQ(InIndexOrder(people_, static_cast<uint8_t>(n)),
            (std::vector<std::string>{"Abel", "Doe^Jane", "Mehl", "Mertens", "Meyer", "Schulz"}));
  // The stored description shows the full width City:15 that the spec left out.
  EXPECT_EQ(IndDefStr(people_, static_cast<uint8_t>(n), true, false), "-City:15, Name:4");
  EXPECT_EQ(test::VerifyTable(people_), "");

  // The index-name block lists it: the index is there after reopening.
  const std::string path = DF[people_]->Directory + DF[people_]->FileName;
  // Closing and reopening proves that the index was written to the index-name block and not only
  // to memory.
  SchliesseDatei(people_);
  ASSERT_EQ(OeffneDatei(static_cast<int8_t>(people_), 0x10F, path, "", 0, false), 0);
  EXPECT_EQ(DF[people_]->GetIndexNo("bycity.ind"), n);
}

TEST_F(MakeIVTest, NewIndexRefusals) {
  // Create false does nothing.
  EXPECT_EQ(NewIndex(false, people_, "Name", "a", false, ProgressDefault), 0);
  EXPECT_FALSE(test::FileExists(dir_.File("a.ind")));

  // The unique flag shows both in the loaded index and as kUniqueMarkType in part 10.
  ASSERT_GT(NewIndex(true, people_, "Name", "byname", true, ProgressDefault), 0);
  const uint16_t count = DF[people_]->LastIndex;
  EXPECT_TRUE(DF[people_]->Indexes[count]->Unique);
  EXPECT_EQ(PartType(DF[people_]->Indexes[count]->Def(), 10), kUniqueMarkType);

  struct Case {
    const char* spec;
    const char* name;
    int16_t error;
  };
  const Case cases[] = {
      {"City", "BYNAME", 22},     // the file name exists already (case ignored)
      {"City", "x/byname", 22},   // a directory in the name is dropped
      {"Notes", "bynotes", 44},   // the description's own error
  };
  // Each refusal returns 0, sets the negated error and leaves LastIndex unchanged. x/byname loses
  // its directory and so collides with byname.ind.
  for (const Case& c : cases) {
    LastErrorCode = 0;
    EXPECT_EQ(NewIndex(true, people_, c.spec, c.name, false, ProgressDefault), 0) << c.name;
    EXPECT_EQ(LastErrorCode, -c.error) << c.name;
    EXPECT_EQ(DF[people_]->LastIndex, count) << c.name;
  }
  EXPECT_FALSE(test::FileExists(dir_.File("bynotes.ind")));

  // Up to 15 indexes.
  for (int i = DF[people_]->LastIndex + 1; i <= 15; ++i)
    ASSERT_EQ(NewIndex(true, people_, "Age", "i" + std::to_string(i), false, ProgressDefault), i);
  LastErrorCode = 0;
  EXPECT_EQ(NewIndex(true, people_, "Age", "i16", false, ProgressDefault), 0);
  EXPECT_EQ(LastErrorCode, -67);
  EXPECT_FALSE(test::FileExists(dir_.File("i16.ind")));
}

TEST_F(MakeIVTest, AFailedBuildLeavesNoIndexBehind) {
  const uint16_t count = DF[people_]->LastIndex;
  // Disk-full fault from the first write on, so the build fails with -4.
  TLowFileFaults full;
  full.DiskFullAfter = 0;
  SetLowFileFaults(full);
  LastErrorCode = 0;
  const int16_t n = NewIndex(true, people_, "Name", "full", false, ProgressDefault);
  ClearLowFileFaults();
  EXPECT_EQ(n, 0);
  EXPECT_EQ(LastErrorCode, -4);
  EXPECT_EQ(DF[people_]->LastIndex, count);
  // The slot after the last index stays empty, and the same name builds after the faults are
  // cleared.
  EXPECT_EQ(DF[people_]->Indexes[count + 1], nullptr);
  EXPECT_FALSE(test::FileExists(dir_.File("full.ind")));
  // The table goes on as before.
  EXPECT_GT(NewIndex(true, people_, "Name", "full", false, ProgressDefault), 0);
}

TEST_F(MakeIVTest, NewIndexNeedsTheIndexRight) {
  // Open mode 0x107 in place of 0x10F; the build is refused with 149 and no index is added.
  const FNr t = CreateTable("shared", {Col("X", kColString, 5, 5)}, 3, 0x107);
  LastErrorCode = 0;
  EXPECT_EQ(NewIndex(true, t, "X", "byx", false, ProgressDefault), 0);
  EXPECT_EQ(LastErrorCode, -149);
  EXPECT_EQ(DF[t]->LastIndex, 0);
}

TEST_F(MakeIVTest, ComputedKeyIndexKeepsItsOrderUnderAppendsAndReplaces) {
  const int16_t n = NewIndex(true, people_, "(City + Name)", "cityname", false, ProgressDefault);
  ASSERT_GT(n, 0) << LastErrorMsg;
  const uint8_t i = static_cast<uint8_t>(n);
  // Keys are City followed by Name: BerlinMeyer, BerlinSchulz, BonnMehl, BonnMertens, Essen, then
  // Köln last.
  EXPECT_EQ(InIndexOrder(people_, i),
            (std::vector<std::string>{"Meyer", "Schulz", "Mehl", "Mertens", "Doe^Jane", "Abel"}));

  Append(people_, {"Adams", "Aachen", "20", "0", "", "1"});
  Append(people_, {"Zorn", "Bonn", "20", "0", "", "1"});
  // Moves Schulz from Berlin to Ulm: its key changes.
  TVdbRelation& rel = *DF[people_];
  rel.CurrentRecord = 3;
  // CurrentRecord is set before the read; the copy of the old buffer lets ReplaceRecord find the
  // old key.
  ASSERT_EQ(ReadRec(people_, 3), 0);
  ASSERT_EQ(Text(people_, 1), "Schulz");
  std::vector<uint8_t> old(rel.RecordBuffer, rel.RecordBuffer + rel.RecordSize);
  std::string city = "Ulm";
  ASSERT_EQ(CopyStringToRec(people_, 2, rel.RecordBuffer, city, rel.Columns), 0);
  bool changed = false;
  ASSERT_EQ(ReplaceRecord(people_, old.data(), changed, true, true, false, 0), 0) << LastErrorMsg;

  // Aachen puts Adams first, Zorn goes after Mertens under Bonn, and Schulz moves to the end under
  // Ulm.
  EXPECT_EQ(InIndexOrder(people_, i),
            (std::vector<std::string>{"Adams", "Meyer", "Mehl", "Mertens", "Zorn", "Doe^Jane",
                                      "Abel", "Schulz"}));
  EXPECT_EQ(test::VerifyTable(people_), "");
  // The computed index is found by its expression.
  EXPECT_EQ(rel.FindIndex("(City + Name)"), n);
  EXPECT_EQ(rel.FindIndex("(Name + City)"), 0);
}

}  // namespace
}  // namespace vdb
