// The full-text members of the table built-ins as programs use them:
// building the keyword and relation tables from a document table (all
// records, or the current one) and marking the documents a condition
// finds, with the full-text module installed as the engine installs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/language/BitArray.h"
#include "engine/language/Vdb02Builtins.h"
#include "engine/query/VdbFullText.h"
#include "engine/storage/ScopedGuards.h"
#include "tests/engine/language/LanguageTablesFixture.h"
#include "tests/engine/query/FullTextFixture.h"

namespace vdb::test {
namespace {

// The language helpers of the table tests (compile with the current table,
// run with side effects).
struct Language : LanguageTablesTest {
  using LanguageTablesTest::Num;
  using LanguageTablesTest::Run;
};

class FullTextBuiltinsTest : public FullTextTest {
 protected:
  void SetUp() override {
    FullTextTest::SetUp();
    StartVdbVars();
    StartVdb02();
    StartVdbFullText();
    for (const char* t : {"data alpha", "database beta", "dataset alpha beta", "datum gamma",
                          "delta beta gamma", "DATA gamma", "alpha", "beta gamma"})
      AddDoc(t);
    LegalFiles = ~TableSet{0};
    ChangeFile(doc);
  }
  void TearDown() override {
    ExtendedMode = false;
    ExecuteFlag = false;
    FullTextTest::TearDown();
    StartVdbVars();
    StartVdb02();
  }

  // The marked documents.
  std::vector<int32_t> Marked() {
    std::vector<int32_t> out;
    for (int32_t n = 1; n <= DF[doc]->RecordCount; ++n)
      if (IsMark(doc, n)) out.push_back(n);
    return out;
  }
  // MarkTable over the keyword table and the relation table.
  std::vector<int32_t> MarkTable(const std::string& condition) {
    const std::string call = "MarkTable(Doc, " + std::to_string(kw) + ", '" + condition +
                             "', '', '', 0, " + std::to_string(rel) + ")";
    EXPECT_EQ(Language::Num(call), 0) << call;
    return Marked();
  }

  // The hooks the full-text module fills go back to what they were.
  ScopedValue<TScanRecsProc> scanRecs_{ScanRecs};
  ScopedValue<TScanRecProc> scanRec_{ScanRec};
  ScopedValue<TMarkRecordsProc> markRecords_{MarkRecords};
  ScopedValue<TMarkBitsProc> markBits_{MarkBits};
  ScopedValue<TConvLineProc> convLine_{ConvLine};
  ScopedValue<TConvMemoProc> convMemo_{ConvMemo};
  ScopedValue<TToHTMLProc> toHtml_{ToHTML};
  ScopedValue<TMemo2HtmlProc> memo2Html_{Memo2Html};
};

TEST_F(FullTextBuiltinsTest, ScanRecsIndexesEveryDocumentAndMarkTableFindsThem) {
  const std::string tables = std::to_string(kw) + ", " + std::to_string(rel);
  EXPECT_GT(Language::Num("ScanRecs(Doc, " + tables + ", Fields($Text))"), 0);
  struct Case {
    const char* condition;
    std::vector<int32_t> marked;
  } cases[] = {
      {"beta", {2, 3, 5, 8}},
      {"data*", {1, 2, 3, 6}},
      {"alpha,beta", {3}},
      {"nothing", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(MarkTable(c.condition), c.marked) << c.condition;
  // The word and relation tables must be open, the second a relation table.
  EXPECT_EQ(Language::Run("ScanRecs(Doc, " + std::to_string(kw) + ", " + std::to_string(kw) +
                          ", Fields($Text))")
                .err,
            58);
  EXPECT_EQ(Language::Run("ScanRecs(Doc, " + tables + ", 'Text')").err, 44);
}

TEST_F(FullTextBuiltinsTest, ScanRecAddsTheWordsOfTheCurrentDocumentOnly) {
  const std::string tables = std::to_string(kw) + ", " + std::to_string(rel);
  ASSERT_GT(Language::Num("ScanRecs(Doc, " + tables + ", Fields($Text))"), 0);
  // Document 7 ("alpha") gets another text.
  EXPECT_EQ(Language::Num("ReadRec(Doc, 7)"), 7);
  ASSERT_EQ(Language::Run("SetField(Doc, 2, 'zeta beta')").err, 0);
  EXPECT_EQ(Language::Num("WriteRec(Doc, 7)"), 7);
  EXPECT_EQ(MarkTable("zeta"), (std::vector<int32_t>{}));
  Language::Num("ReadRec(Doc, 7)");
  ASSERT_EQ(Language::Run("ScanRec(Doc, " + tables + ", Fields($Text))").err, 0);
  EXPECT_EQ(MarkTable("zeta"), (std::vector<int32_t>{7}));
  EXPECT_EQ(MarkTable("beta"), (std::vector<int32_t>{2, 3, 5, 7, 8}));
  // The entries made before for the document stay.
  EXPECT_EQ(MarkTable("alpha"), (std::vector<int32_t>{1, 3, 7}));
  EXPECT_EQ(MarkTable("gamma"), (std::vector<int32_t>{4, 5, 6, 8}));
}

}  // namespace
}  // namespace vdb::test
