/*
 * Tests full-text search over the fixture's tables. SetUp adds eight documents with alternating
 * flags and indexes them once with ScanRecs. Each test then queries through Find, which wraps
 * MarkBits, or calls MarkRecords directly, and compares the record numbers found.
 * Level1KeywordSearchTest rebuilds the keyword table at level 1 before indexing, to check that
 * ANSI queries match words stored in code page 850. Operators replaced by a search stay in force
 * until ResetSearchOperators runs in the fixture's SetUp or TearDown.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/query/FullTextFixture.h"

namespace vdb::test {
namespace {

using R = std::vector<int32_t>;

// Eight documents, so that the last record ends a byte of the bit array.
class FullTextSearchTest : public FullTextTest {
 protected:
  void SetUp() override {
    FullTextTest::SetUp();
    const char* texts[] = {"data alpha",  "database beta",    "dataset alpha beta",
                           "datum gamma", "delta beta gamma", "DATA gamma",
                           "alpha",       "beta gamma"};
    // Flags start at 1 and alternate, so odd records carry 1 and even records carry 2. The mask
    // test follows from this: gamma is in records 4, 5, 6 and 8, and mask 1 keeps only 5.
    int16_t flags = 1;
    for (const char* t : texts) {
      AddDoc(t, "", flags);
      flags = static_cast<int16_t>(flags == 1 ? 2 : 1);
    }
    // Passing the flags field to ScanRecs is what lets MarkBits filter by mask later.
    Build({kText}, 0, "", 0, "", 0, {}, kFlagsField);
  }
};

// Here ',' intersects, '+' unites and '-' removes, and ',' binds tighter than '+'. In
// "alpha+beta,gamma", beta {2,3,5,8} and gamma {4,5,6,8} give {5,8}, and alpha {1,3,7} adds 1, 3
// and 7. Matching ignores case, '?' stands for one character and '*' for any tail.
TEST_F(FullTextSearchTest, ConditionsGiveTheirRecordSets) {
  struct Case {
    const char* condition;
    R expected;
  } cases[] = {
      {"data*", {1, 2, 3, 6}},
      {"d?ta", {1, 6}},
      {"data", {1, 6}},
      {"DATA", {1, 6}},
      {"alpha,beta", {3}},
      {"alpha+beta", {1, 2, 3, 5, 7, 8}},
      {"beta-gamma", {2, 3}},
      {"beta,-gamma", {2, 3}},
      {"alpha+beta,gamma", {1, 3, 5, 7, 8}},
      {"(alpha+beta),gamma", {5, 8}},
      {" ( alpha + beta ) , gamma ", {5, 8}},
      {"*", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"-alpha", {}},
      {"nothing", {}},
      {"", {}},
      {"(alpha+beta", {fts::kMissingParenthesis}},
      {"alpha beta", {fts::kTextLeftOver}},
      {"alpha)", {fts::kTextLeftOver}},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(c.condition), c.expected) << c.condition;
}

// A keyword table of level 1 holds its words in code page 850.
class Level1KeywordSearchTest : public FullTextTest {
 protected:
  void SetUp() override {
    FullTextTest::SetUp();
    // The fixture's level-0 keyword table is closed so that its file can be recreated at level 1
    // and reopened under the same table number.
    SchliesseDatei(kw);
    Create("Kw", {Col("Word: ", kColString, 20, 20), Col("Count: ", kColSmallInt, 1, 5),
                  Col("Id: ", kColAutoInc, 3, 5)},
           {{1, 21, kColString}, {3, 4, kColAutoInc}}, 1);
    OpenAs(kw, "Kw.dat");
    ASSERT_EQ(DF[kw]->Level, 1);
    CheckFiles(1);
    for (const char* t : {"\xC4pfel und \xD6l", "apfelbaum", "\xD6lsardine", "\xE4rger"})
      AddDoc(t);
    Build({kText});
  }
};

TEST_F(Level1KeywordSearchTest, WordsWithAccentsAreFoundByTheirAnsiText) {
  // Stored in code page 850: "\xC4pfel" as 0x8E "pfel".
  const std::vector<std::string> words = Words();
  EXPECT_NE(std::find(words.begin(), words.end(), "\x8E" "pfel"), words.end());
  // Queries are given in ANSI while the words are stored in code page 850, so each search converts
  // before comparing. "apfel*" finding only record 2 shows that record 1's word is not reached
  // through the plain spelling.
  EXPECT_EQ(Find("\xC4pfel"), (R{1}));
  EXPECT_EQ(Find("\xE4pfel"), (R{1}));
  EXPECT_EQ(Find("\xD6l"), (R{1}));
  EXPECT_EQ(Find("\xD6l*"), (R{1, 3}));
  EXPECT_EQ(Find("\xF6L*"), (R{1, 3}));
  EXPECT_EQ(Find("\xC4*"), (R{1, 4}));
  EXPECT_EQ(Find("apfel*"), (R{2}));
}

TEST_F(FullTextSearchTest, ReplacedOperatorsHoldForLaterSearches) {
  // After this replacement ',' is no longer an operator, so the last query below stops with text
  // left over.
  EXPECT_EQ(Find("alpha&beta", "&|!"), (R{3}));
  EXPECT_EQ(Find("alpha|beta!gamma"), (R{1, 2, 3, 7}));
  EXPECT_EQ(Find("alpha,beta"), (R{fts::kTextLeftOver}));
}

TEST_F(FullTextSearchTest, MaskSelectsRecordsByFlags) {
  EXPECT_EQ(Find("gamma", "", 1), (R{5}));
  EXPECT_EQ(Find("gamma", "", 2), (R{4, 6, 8}));
  EXPECT_EQ(Find("gamma", "", 0), (R{4, 5, 6, 8}));
}

TEST_F(FullTextSearchTest, MarkRecordsReplacesTheMarksUpToTheLastRecord) {
  // Record 1 is marked beforehand, and its absence afterwards shows that MarkRecords replaces the
  // marks rather than adding to them.
  markiere(doc, 1);
  std::array<int8_t, 10> rels{};
  rels[0] = static_cast<int8_t>(rel);
  EXPECT_EQ(fts::MarkRecords(static_cast<int8_t>(doc), static_cast<int8_t>(kw), "beta", "", "",
                             rels, 0),
            0);
  R marks;
  for (int32_t n = 1; n <= 8; ++n)
    if (IsMark(doc, n)) marks.push_back(n);
  EXPECT_EQ(marks, (R{2, 3, 5, 8}));
  // After an error the marks hold what was evaluated before it.
  EXPECT_EQ(fts::MarkRecords(static_cast<int8_t>(doc), static_cast<int8_t>(kw), "alpha beta", "",
                             "", rels, 0),
            fts::kTextLeftOver);
  // Alpha marks records 1, 3 and 7 before the stray "beta" stops the parse, which gives 3.
  EXPECT_EQ(AnzMarkiert(doc), 3);
}

TEST_F(FullTextSearchTest, BadTablesAreReported) {
  TBitArray bits;
  NewBitArray(bits, 2);
  std::array<int8_t, 10> rels{};
  rels[0] = static_cast<int8_t>(doc);  // not a relation table
  EXPECT_EQ(fts::MarkBits(static_cast<int8_t>(doc), static_cast<int8_t>(kw), "alpha", "", "",
                          rels, 0, bits),
            fts::kBadRelationTable);
  rels[0] = 40;  // not open
  EXPECT_EQ(fts::MarkBits(static_cast<int8_t>(doc), static_cast<int8_t>(kw), "alpha", "", "",
                          rels, 0, bits),
            fts::kBadRelationTable);
  rels[0] = static_cast<int8_t>(rel);
  // The relation table has no record id: it cannot serve as keyword table.
  EXPECT_EQ(fts::MarkBits(static_cast<int8_t>(doc), static_cast<int8_t>(rel), "alpha", "", "",
                          rels, 0, bits),
            fts::kNoRecordIdIndex);
  DisposeBitArray(bits);
}

}  // namespace
}  // namespace vdb::test
