// The engine API's full-text routines over the full-text fixture's tables
// (document, keyword and relation table): building from a definition
// record, marking through a cursor, and the name lists.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/api/VdbEngInternal.h"
#include "engine/query/VdbCursor.h"
#include "tests/engine/query/FullTextFixture.h"
#include "tests/engine/storage/TableCheck.h"

namespace vdb {
namespace {

class ApiFullTextTest : public test::FullTextTest {
 protected:
  void SetUp() override {
    FullTextTest::SetUp();
    for (const char* t : {"data alpha", "beta gamma", "alpha beta", "delta"}) AddDoc(t);
    FlushFile(doc, true);
    kwName_ = dir_.File("Kw.dat");
    def_ = {};
    def_.KeywordTable = kwName_.c_str();
    def_.RelationColumn = "Words";
    def_.Columns = columns_;
    def_.AddNewKeywords = 1;
  }
  void TearDown() override {
    for (int h = 0; h <= kMaxCursors; ++h) {
      if (Browsers[h]) Browsers[h]->Close();
      Browsers.Clear(h);
    }
    FullTextTest::TearDown();
  }
  static int16_t LastCode(std::string* text = nullptr) {
    char buf[256];
    const int16_t code = VdbGetLastError(buf, 255);
    if (text != nullptr) *text = buf;
    return code;
  }

  static std::vector<int32_t> ListOf(const MarkList& l) {
    std::vector<int32_t> out;
    for (int32_t n : l) out.push_back(n);
    return out;
  }

  static constexpr char columns_[] = "Text\0Body\0";  // ends with two zero bytes
  std::string kwName_;
  TFullTextDefinition def_{};
};

TEST_F(ApiFullTextTest, BuildFillsTheCountsAndTheSearchMarksTheCursor) {
  ASSERT_EQ(VdbRltnCreateFullTextIndex(static_cast<int8_t>(doc), def_, nullptr), 0)
      << LastErrorMsg;
  // The record is packed: its fields are read into aligned copies.
  const char* const rest = def_.Columns;
  const int32_t sources = def_.SourceRecordCount, keywords = def_.KeywordCount,
                entries = def_.EntryCount;
  EXPECT_EQ(rest, columns_ + 10);  // on the list's ending zero byte
  EXPECT_EQ(sources, 4);
  EXPECT_EQ(keywords, 5);  // alpha beta data delta gamma
  EXPECT_EQ(entries, 7);

  const int8_t h = VdbTableCreate(static_cast<int8_t>(doc));
  ASSERT_GT(h, 0);
  const std::string relName = dir_.File("WORDS.REL");
  const std::string rels = relName + std::string(1, '\0');
  TFullTextSearch search{};
  search.KeywordTable = kwName_.c_str();
  search.RelationTables = rels.c_str();
  search.Condition = "beta";
  EXPECT_EQ(VdbTableMarkFullText(h, search), 2);
  EXPECT_EQ(ListOf(Browsers[h]->SearchMarks), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(DF[doc]->Marks.Count(), 0);

  // A condition with text left over: -7, error 128, the marks kept.
  search.Condition = "beta)";
  EXPECT_EQ(VdbTableMarkFullText(h, search), VDB_INVALID_EXPRESSION);
  std::string msg;
  EXPECT_EQ(LastCode(&msg), -128);
  EXPECT_EQ(msg, "Full-text search condition contains an error");
  EXPECT_EQ(ListOf(Browsers[h]->SearchMarks), (std::vector<int32_t>{2, 3}));

  EXPECT_EQ(VdbTableMarkFullText(0, search), VDB_INVALID_TABLE_HANDLE);
  search.KeywordTable = "nowhere.dat";
  EXPECT_EQ(VdbTableMarkFullText(h, search), VDB_INVALID_RELATION_HANDLE);
}

TEST_F(ApiFullTextTest, BadDefinitionsAreRefused) {
  struct Case {
    const char* what;
    int8_t source;
    const char* keywords;
    const char* relColumn;
    const char* columns;
    int16_t result;
  } cases[] = {
      {"bad handle", 40, nullptr, "Words", "Text\0", VDB_INVALID_RELATION_HANDLE},
      {"keyword table not open", 1, "none.dat", "Words", "Text\0", VDB_INVALID_RELATION_HANDLE},
      {"no such column", 1, nullptr, "Nothing", "Text\0", VDB_UNKNOWN_COLUMN},
      {"not a relation column", 1, nullptr, "Note", "Text\0", VDB_UNKNOWN_COLUMN},
      {"leads elsewhere", 2, nullptr, "Words", "Word\0", VDB_UNKNOWN_COLUMN},
      {"does not compile", 1, nullptr, "Words", "(Text\0", VDB_INVALID_EXPRESSION},
      {"another table's column", 1, nullptr, "Words", "Kw.Word\0", VDB_UNKNOWN_COLUMN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFullTextDefinition d = def_;
    if (c.keywords != nullptr) d.KeywordTable = c.keywords;
    d.RelationColumn = c.relColumn;
    d.Columns = c.columns;
    EXPECT_EQ(VdbRltnCreateFullTextIndex(c.source, d, nullptr), c.result);
  }
  // A closed relation table.
  SchliesseDatei(rel);
  EXPECT_EQ(VdbRltnCreateFullTextIndex(static_cast<int8_t>(doc), def_, nullptr),
            VDB_INVALID_RELATION_HANDLE);
}

// Fails every write to the index files of the relation table (the files
// "WORDS.*" other than the table's own); the others are written.
class RelationIndexWritesFail : public LowFileIo {
 public:
  ssize_t Read(LowFile&, int fd, uint8_t* buf, size_t n, int64_t pos) override {
    return SystemRead(fd, buf, n, pos);
  }
  ssize_t Write(LowFile& f, int fd, const uint8_t* buf, size_t n, int64_t pos) override {
    const std::string name = std::filesystem::path(f.F.Name).filename().string();
    if (name.rfind("WORDS.", 0) != 0 || name == "WORDS.REL") return SystemWrite(fd, buf, n, pos);
    ++refused;
    errno = ENOSPC;
    return -1;
  }
  int refused = 0;
};

TEST_F(ApiFullTextTest, ABuildThatCannotFillItsRelationIndexIsNoSuccess) {
  // The relation index is left empty, so a search finds nothing rather
  // than a part; the build says it failed instead of reporting success,
  // the last error telling what failed.
  RelationIndexWritesFail io;
  SetDefaultLowFileIo(&io);
  const int16_t result = VdbRltnCreateFullTextIndex(static_cast<int8_t>(doc), def_, nullptr);
  SetDefaultLowFileIo(nullptr);
  EXPECT_GT(io.refused, 0);
  EXPECT_EQ(result, VDB_ENGINE_ERROR);
  std::string msg;
  EXPECT_LT(LastCode(&msg), 0);
  EXPECT_FALSE(msg.empty());
  EXPECT_TRUE(Find("beta").empty());
}

// A progress routine that throws at one call of a build, at each in turn:
// the exception passes out of the build, and the keyword and relation
// tables, opened again (as a process that died there leaves them), are
// sound, never records without their keys; the next build runs to its end
// and finds what a build finds.
TEST_F(ApiFullTextTest, AProgressRoutineThatThrowsLeavesSoundTablesForTheNextBuild) {
  static int calls = 0;
  static int throwAt = 0;
  const TVdbProgress progress = [](int32_t, int32_t) -> int16_t {
    if (++calls == throwAt) throw std::runtime_error("thrown by the progress routine");
    return 0;
  };
  ASSERT_EQ(VdbRltnCreateFullTextIndex(static_cast<int8_t>(doc), def_, progress), 0);
  const int total = calls;
  ASSERT_GE(total, 3);
  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE("thrown at progress call " + std::to_string(k) + " of " + std::to_string(total));
    def_.Columns = columns_;  // each build reads the list on
    calls = 0;
    throwAt = k;
    EXPECT_THROW(VdbRltnCreateFullTextIndex(static_cast<int8_t>(doc), def_, progress),
                 std::runtime_error);
    throwAt = 0;
    SchliesseDatei(kw);
    SchliesseDatei(rel);
    OpenAs(kw, "Kw.dat");
    OpenAs(rel, "WORDS.REL");
    EXPECT_EQ(test::VerifyTable(kw), "");
    EXPECT_EQ(test::VerifyTable(rel), "");
    def_.Columns = columns_;
    ASSERT_EQ(VdbRltnCreateFullTextIndex(static_cast<int8_t>(doc), def_, nullptr), 0)
        << LastErrorMsg;
    const int32_t keywords = def_.KeywordCount, entries = def_.EntryCount;
    EXPECT_EQ(keywords, 5);
    EXPECT_EQ(entries, 7);
  }
}

// What the progress routine of a build does to the build's tables (its
// source, its keyword and relation tables) through the API and through a
// macro of the language: each teardown and each change of the source is
// refused (last error -110), and the build runs to its end as alone; nothing
// is read through freed memory (ASan).
TEST_F(ApiFullTextTest, TheBuildsTablesStayInPlaceWhileItsProgressRoutineRuns) {
  static int8_t cursor = 0;
  static int16_t (*action)() = nullptr;
  static int calls = 0;
  static int16_t result = 0, lastError = 0;
  // Without takeError the routine leaves the refusal's last error where it
  // is: the build answers as well (the refusal is not passed on).
  static bool takeError = true;
  const TVdbProgress progress = [](int32_t, int32_t) -> int16_t {
    if (action == nullptr || ++calls != 2) return 0;
    result = action();
    char text[256] = "";
    lastError = takeError ? VdbGetLastError(text, 255) : LastErrorCode;
    return 0;
  };
  static const auto macro = [](const std::string& text) -> int16_t {
    uint8_t code[256] = {};
    if (VdbTokenize(cursor, code, 255, text.c_str()) != 0) return -1000;
    char value[256] = "";
    const int16_t r = VdbExecMacro(cursor, value, code, 255, 0);
    return r != 0 ? r : static_cast<int16_t>(-std::atoi(value));
  };
  const struct Entry {
    const char* what;
    int16_t (*run)();
  } entries[] = {
      {"closing the source", [] { return VdbRltnClose(1); }},
      {"closing the keyword table", [] { return VdbRltnClose(2); }},
      {"closing the relation table", [] { return VdbRltnClose(3); }},
      {"closing every table", [] { return VdbRltnCloseAll(); }},
      {"emptying the source", [] { return VdbTableEmpty(cursor); }},
      {"editing a source record", [] {
         int16_t r = VdbTableSetRecNo(cursor, 2);
         if (r < 0) return r;
         if ((r = VdbTableEdit(cursor)) != 0) return r;
         EXPECT_EQ(VdbTableSetStr(cursor, "Text", "omega"), 0);
         r = VdbTableEditConfirm(cursor);
         if (r < 0) VdbTableEditCancel(cursor);
         return r;
       }},
      {"appending a source record", [] {
         int16_t r = VdbTableAppend(cursor);
         if (r != 0) return r;
         EXPECT_EQ(VdbTableSetStr(cursor, "Text", "omega"), 0);
         r = VdbTableAppendConfirm(cursor);
         if (r < 0) VdbTableAppendCancel(cursor);
         return r;
       }},
      {"CloseDb of the source", [] { return macro("CloseDb(1)"); }},
      {"ClearDat of the keyword table", [] { return macro("ClearDat(2)"); }},
  };
  for (const bool take : {true, false})
  for (const Entry& e : entries) {
    SCOPED_TRACE(std::string(e.what) + (take ? "" : ", the last error left"));
    takeError = take;
    cursor = VdbTableCreate(static_cast<int8_t>(doc));
    ASSERT_GT(cursor, 0);
    action = e.run;
    calls = 0;
    def_.Columns = columns_;
    EXPECT_EQ(VdbRltnCreateFullTextIndex(static_cast<int8_t>(doc), def_, progress), 0)
        << LastErrorMsg;
    action = nullptr;
    ASSERT_GE(calls, 2);
    EXPECT_LT(result, 0);
    EXPECT_EQ(lastError, -110);
    ASSERT_NE(DF[doc], nullptr);
    ASSERT_NE(DF[kw], nullptr);
    ASSERT_NE(DF[rel], nullptr);
    const int32_t sources = def_.SourceRecordCount, keywords = def_.KeywordCount,
                  made = def_.EntryCount;
    EXPECT_EQ(sources, 4);
    EXPECT_EQ(keywords, 5);
    EXPECT_EQ(made, 7);
    EXPECT_EQ(test::VerifyTable(doc), "");
    EXPECT_EQ(test::VerifyTable(kw), "");
    EXPECT_EQ(test::VerifyTable(rel), "");
    EXPECT_EQ(VdbTableDelete(cursor), 0);
  }
}

TEST_F(ApiFullTextTest, NameListsEndWithAZeroByte) {
  char buf[32];
  std::fill(std::begin(buf), std::end(buf), 'x');
  ASSERT_EQ(VdbRltnFullTextIndexGetIndexNames(static_cast<int8_t>(doc), buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf, 4), std::string("Kw\0\0", 4));
  std::fill(std::begin(buf), std::end(buf), 'x');
  ASSERT_EQ(VdbRltnFullTextIndexGetIndexNames(static_cast<int8_t>(doc), buf, 2), 0);
  EXPECT_EQ(std::string(buf, 3), std::string("K\0x", 3));  // cut, a zero in the last byte

  std::fill(std::begin(buf), std::end(buf), 'x');
  ASSERT_EQ(VdbRltnFullTextIndexGetRelationNames(static_cast<int8_t>(doc), static_cast<int8_t>(kw),
                                                 buf, sizeof buf),
            0);
  EXPECT_EQ(std::string(buf, 7), std::string("Words\0\0", 7));
  ASSERT_EQ(VdbRltnFullTextIndexGetRelationNames(static_cast<int8_t>(doc), static_cast<int8_t>(rel),
                                                 buf, sizeof buf),
            0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(VdbRltnFullTextIndexGetIndexNames(40, buf, sizeof buf), VDB_INVALID_RELATION_HANDLE);
  EXPECT_EQ(VdbRltnFullTextIndexGetRelationNames(40, 1, buf, sizeof buf),
            VDB_INVALID_RELATION_HANDLE);
}

}  // namespace
}  // namespace vdb
