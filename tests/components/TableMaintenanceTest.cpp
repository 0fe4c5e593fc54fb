// Table-file maintenance and index definitions on real tables through the
// engine API: creating with user indexes, reading index definitions back,
// restructuring, emptying, deleting, renaming, index files and full-text
// indexes, with the messages and codes of their failures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "components/FileNames.h"
#include "components/IndexDefs.h"
#include "components/TableIndexes.h"
#include "components/TableMaintenance.h"
#include "components/VdbErrors.h"
#include "engine/storage/DeklaratSettings.h"
#include "tests/common/ChildProcess.h"
#include "tests/components/Failures.h"
#include "tests/common/TestUtil.h"
#include "tests/engine/api/ApiTables.h"

namespace vdb {
namespace {

using test::FromSpecs;
using test::Spec;

class TableMaintenanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests run with the time scale at 0.01, and TearDown sets it back to 1.0.
    SetTimeScale(0.01);
    TVdbNetParams net;
    VdbGetDefaultNetParams(net);
    net.SharedDirs[0] = '\0';  // as the database component connects: exclusive opens exclude
    const std::string priv = dir_.Path() + "/priv";
    // The private directory lives under the test's temporary directory, so each test gets its own.
    std::strcpy(net.PrivateDir, priv.c_str());
    VdbSetNetParams(net);
  }
  void TearDown() override {
    // Every relation a test opened is closed before the next test's SetUp sets the net parameters
    // again.
    VdbRltnCloseAll();
    SetTimeScale(1.0);
  }

  TableFileKey Key(const std::string& name, const std::string& password = "") {
    return {dir_.File(name), password, 0};
  }
  TableColumns Columns(std::vector<TFieldSpec>& specs) {
    // The returned columns hold a pointer to specs, so specs must outlive every use of the result;
    // FromSpecs reads the columns through it.
    return {static_cast<uint16_t>(specs.size()), FromSpecs, &specs};
  }
  static int8_t Open(const TableFileKey& key) {
    // The engine returns a relation handle of 1 or more; anything less becomes a DatabaseError
    // that carries the engine's code.
    const int16_t r = VdbRltnOpen(key.fileName.c_str(), EnginePassword(key.password).c_str(),
                                  key.key, 0xFEFF);
    if (r < 1) throw DatabaseError("open failed: " + std::to_string(r));
    return static_cast<int8_t>(r);
  }
  // Creates the people table with the given index definitions; it ends
  // closed.
  TableFileKey People(const std::string& name, const IndexDefs& indexes,
                      const std::string& password = "") {
    const TableFileKey key = Key(name, password);
    std::vector<TFieldSpec> specs = test::PeopleSpecs();
    // CreateTableFile gets a callback that opens the new file, and the table is closed again when
    // it returns, as the next test checks.
    CreateTableFile(key, {}, Columns(specs), indexes, [&] { return Open(key); });
    return key;
  }
  // Appends records through a cursor: Name and Num of each.
  static void AddPeople(int8_t rltn, const std::vector<std::pair<std::string, int>>& rows) {
    // One cursor serves all rows and is deleted at the end. ASSERT in this void helper only
    // returns from the helper, so the calling test goes on after a failed append.
    const int8_t h = VdbTableCreate(rltn);
    ASSERT_GT(h, 0);
    for (const auto& [name, num] : rows) {
      ASSERT_EQ(VdbTableAppend(h), 0);
      ASSERT_EQ(VdbTableSetStr(h, "Name", name.c_str()), 0);
      ASSERT_EQ(VdbTableSetStr(h, "Num", std::to_string(num).c_str()), 0);
      ASSERT_EQ(VdbTableAppendConfirm(h), 0);
    }
    VdbTableDelete(h);
  }
  static std::string Names(int8_t rltn) {
    char buf[1024] = "";
    // Passing 1023 of the 1024 bytes leaves room for the terminator; the names come back
    // comma-separated, in the engine's order.
    VdbRltnGetIndexNames(rltn, buf, 1023);
    return buf;
  }
  // The message and code of the EVireoDBError that `f` raises.
  template <typename F>
  static std::pair<std::string, int> EngineFailure(F f) {
    // Other exception types pass through; when f throws nothing, the result is {"no error", 0},
    // which fails any check on the code.
    try {
      f();
    } catch (const EVireoDBError& e) {
      return {e.Message(), e.ErrorCode()};
    }
    return {"no error", 0};
  }

  test::TempDir dir_;
  // none_ is the empty definition list for tables made without user indexes.
  IndexDefs none_{nullptr};
};

TEST_F(TableMaintenanceTest, IndexDescriptions) {
  struct Case {
    const char* fields;
    const char* desc;
    IndexOptions options;
    const char* expected;
  } cases[] = {
      {"A;B", "B", 0, "$A,-$B"},
      {"A;B", "", kIndexUnique, "$A,$B"},
      {"A;B", "a;b", 0, "-$A,-$B"},  // field names ignore case
      {"Name", "", 0, "$Name"},
      {"Name + Num", "", kIndexExpression, "(Name + Num)"},
      {"Upper(Name)", "Other", kIndexExpression, "(Upper(Name))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    EXPECT_EQ(IndexDescription("X", c.fields, c.options, c.desc), c.expected);
  }
  // C is not among the index fields, so the error names the index.
  EXPECT_EQ(test::FailureOf([] { IndexDescription("ByAB", "A;B", 0, "B;C"); }),
            "Descending fields list contains invalid field for index \"ByAB\".");
}

TEST_F(TableMaintenanceTest, CreateBuildsTheUserIndexesAndIndexDefsReadThemBack) {
  IndexDefs wanted(nullptr);
  // A name without an extension gets ".ind", as read back under "ByName.ind".
  wanted.Add("ByName", "Name", 0);
  wanted.Add("ByNumDesc.ind", "Num;Name", kIndexUnique)->SetDescFields("Num");
  wanted.Add("ByExpr", "Name + Str(Num)", kIndexExpression);
  // The ".inr" definition is skipped: its file is never created and it is not among the read
  // definitions.
  wanted.Add("Skipped.inr", "Num", 0);
  const TableFileKey key = People("People", wanted, "secret");
  EXPECT_EQ(VdbGetRltnHdl(key.fileName.c_str()), 0);  // closed again
  EXPECT_FALSE(test::FileExists(dir_.File("Skipped.inr")));

  const int8_t r = Open(key);
  IndexDefs read(nullptr);
  ReadIndexDefs(r, read);
  // The engine's own indexes (record id) are listed as well.
  ASSERT_EQ(read.Count(), 5) << Names(r);
  struct Expect {
    const char* name;
    const char* fields;
    const char* desc;
    const char* expression;
    IndexOptions options;
  } expected[] = {
      {"ByName.ind", "Name", "", "", 0},
      {"ByNumDesc.ind", "Num;Name", "Num", "", kIndexUnique},
      {"ByExpr.ind", "", "", "Name + Str(Num)", kIndexExpression},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.name);
    const IndexDef* def = read.Find(e.name);
    ASSERT_NE(def, nullptr) << Names(r);
    EXPECT_EQ(def->Fields(), e.fields);
    EXPECT_EQ(def->DescFields(), e.desc);
    EXPECT_EQ(def->Expression(), e.expression);
    EXPECT_EQ(def->Options(), e.options);
  }
}

TEST_F(TableMaintenanceTest, CreateClosesTheTableWhenAnIndexFails) {
  IndexDefs wanted(nullptr);
  wanted.Add("Bad", "Name", 0)->SetDescFields("Num");
  const TableFileKey key = Key("People");
  std::vector<TFieldSpec> specs = test::PeopleSpecs();
  EXPECT_EQ(test::FailureOf([&] {
              CreateTableFile(key, {}, Columns(specs), wanted, [&] { return Open(key); });
            }),
            "Descending fields list contains invalid field for index \"Bad\".");
  EXPECT_EQ(VdbGetRltnHdl(key.fileName.c_str()), 0);
  EXPECT_TRUE(test::FileExists(key.fileName));

  // A file that cannot be created: the engine's code in the message.
  const TableFileKey nowhere = {dir_.File("missing/People.dat"), "", 0};
  const auto [message, code] = EngineFailure([&] {
    CreateTableFile(nowhere, {}, Columns(specs), none_, [] { return int8_t{0}; });
  });
  EXPECT_EQ(code, VDB_COULD_NOT_CREATE_RELATION);
  EXPECT_EQ(message.rfind("Creating VireoDB table " + nowhere.fileName + ": ", 0), 0u) << message;
}

TEST_F(TableMaintenanceTest, UniqueIndexOverDuplicatesIsReported) {
  const TableFileKey key = People("People", none_);
  const int8_t r = Open(key);
  // Two rows named "Ann" make a unique index on Name impossible.
  AddPeople(r, {{"Ann", 1}, {"Ann", 2}});
  const auto [message, code] =
      EngineFailure([&] { AddTableIndex(r, "ByName", "Name", kIndexUnique, "", nullptr); });
  EXPECT_EQ(code, VDB_KEY_VIOLATION);
  EXPECT_EQ(message.rfind("Creating index \"ByName\": ", 0), 0u) << message;
  // A unique index over distinct keys is built.
  AddTableIndex(r, "ByNum", "Num", kIndexUnique, "", nullptr);
  char desc[256];
  EXPECT_EQ(VdbRltnGetIndexDesc(r, "ByNum.ind", desc, 255, false), 1);
}

TEST_F(TableMaintenanceTest, DeleteAndRefreshIndexes) {
  IndexDefs wanted(nullptr);
  wanted.Add("ByName", "Name", 0);
  wanted.Add("ByNum", "Num", 0);
  const TableFileKey key = People("People", wanted);
  const int8_t r = Open(key);
  AddPeople(r, {{"Bob", 2}, {"Ann", 1}});

  // A name without extension deletes the .ind file.
  EXPECT_EQ(DeleteTableIndex(r, "ByNum"), "ByNum.ind");
  EXPECT_FALSE(test::FileExists(dir_.File("ByNum.ind")));
  EXPECT_EQ(Names(r), "People.inr,People.id,ByName.ind");

  // An index a cursor orders by is refused with the engine's code.
  const int8_t h = VdbTableCreate(r);
  // The cursor orders by ByName.ind, which makes that index in use.
  ASSERT_EQ(VdbTableSetAccess(h, "ByName.ind", false), 0);
  const auto [message, code] = EngineFailure([&] { DeleteTableIndex(r, "ByName"); });
  EXPECT_EQ(code, VDB_INDEX_IN_USE);
  EXPECT_EQ(message.rfind("Deleting index ByName.ind: ", 0), 0u) << message;

  RefreshTableIndex(r, "ByName.ind", nullptr);
  // Ann was appended after Bob but comes first, so the cursor reads in ByName order after the
  // refresh.
  ASSERT_EQ(VdbTableFirst(h), 1);
  char name[32];
  VdbTableGetStr(h, "Name", name, 20);
  EXPECT_STREQ(name, "Ann");
  const auto [missing, missingCode] = EngineFailure([&] { RefreshTableIndex(r, "None.ind", nullptr); });
  EXPECT_EQ(missingCode, VDB_INDEX_DOES_NOT_EXIST);
  EXPECT_EQ(missing.rfind("Updating index None.ind: ", 0), 0u) << missing;
}

TEST_F(TableMaintenanceTest, RestructureMovesTheRecordsAndReportsProgress) {
  const TableFileKey key = People("People", none_, "pw");
  const int8_t r = Open(key);
  AddPeople(r, {{"Ann", 1}, {"Bob", 2}});
  // The progress callback takes no captures, so its count lives in a static that is reset here.
  static int calls;
  calls = 0;
  std::vector<TFieldSpec> specs = test::PeopleRestructured();
  RestructureTableFile(r, key, {}, Columns(specs), [](int32_t, int32_t) -> int16_t {
    ++calls;
    return 0;
  });
  EXPECT_GT(calls, 0);
  const int8_t h = VdbTableCreate(r);
  // PeopleRestructured has five columns, and the former Name values are read under Title.
  ASSERT_EQ(VdbTableGetNumFields(h), 5);
  ASSERT_GE(VdbTableFirst(h), 0);
  char title[32];
  VdbTableGetStr(h, "Title", title, 20);
  EXPECT_STREQ(title, "Ann");
  EXPECT_EQ(VdbTableRecordCount(h), 2);

  // A column list the engine refuses: the file stays as it was.
  std::vector<TFieldSpec> bad = {Spec("Id", kColAutoInc, 1, 1, "NoSuchColumn")};
  const auto [message, code] =
      EngineFailure([&] { RestructureTableFile(r, key, {}, Columns(bad), nullptr); });
  EXPECT_LT(code, 0);
  EXPECT_EQ(message.rfind("Altering table " + key.fileName + ": ", 0), 0u) << message;
  EXPECT_EQ(VdbTableRecordCount(h), 2);
}

TEST_F(TableMaintenanceTest, EmptyDeletesEveryRecord) {
  const TableFileKey key = People("People", none_);
  const int8_t r = Open(key);
  AddPeople(r, {{"Ann", 1}, {"Bob", 2}});
  const int8_t h = VdbTableCreate(r);
  EmptyTableRecords(h, "People");
  EXPECT_EQ(VdbTableRecordCount(h), 0);

  // A table opened read-only cannot be emptied.
  VdbRltnCloseAll();
  const int16_t ro = VdbRltnOpen(key.fileName.c_str(), "", 0, 0);
  ASSERT_GT(ro, 0);
  const int8_t roh = VdbTableCreate(static_cast<int8_t>(ro));
  const auto [message, code] = EngineFailure([&] { EmptyTableRecords(roh, "People"); });
  EXPECT_EQ(code, VDB_RELATION_READ_ONLY);
  EXPECT_EQ(message.rfind("Emptying table People: ", 0), 0u) << message;
}

TEST_F(TableMaintenanceTest, RenameStaysInTheDirectory) {
  const TableFileKey key = People("People", none_, "lower");
  // A new name with a directory is refused before anything changes.
  for (const char* moved : {"sub/Other", "/tmp/Other.dat", "../Other"}) {
    SCOPED_TRACE(moved);
    EXPECT_EQ(test::FailureOf([&] { RenameTableFile(key, moved); }),
              "Renaming a table cannot move it. Omit directory.");
    EXPECT_TRUE(test::FileExists(key.fileName));
  }
  // A plain name gets ".dat"; the password is taken as when opening.
  const std::string renamed = RenameTableFile(key, "Other");
  EXPECT_EQ(renamed, dir_.File("Other.dat"));
  EXPECT_TRUE(test::FileExists(renamed));
  EXPECT_FALSE(test::FileExists(key.fileName));
  // A name with an extension keeps it.
  EXPECT_EQ(RenameTableFile({renamed, "lower", 0}, "Third.tab"), dir_.File("Third.tab"));

  const auto [message, code] =
      EngineFailure([&] { RenameTableFile({dir_.File("Third.tab"), "wrong", 0}, "Fourth"); });
  EXPECT_EQ(code, VDB_INVALID_PASSWORD);
  EXPECT_EQ(message.rfind("Renaming table " + dir_.File("Third.tab") + ": ", 0), 0u) << message;
  EXPECT_TRUE(test::FileExists(dir_.File("Third.tab")));
}

TEST_F(TableMaintenanceTest, DeleteRemovesTheFiles) {
  IndexDefs wanted(nullptr);
  wanted.Add("ByName", "Name", 0);
  const TableFileKey key = People("People", wanted, "Mixed");
  // A wrong password leaves the table and its files in place.
  const auto [message, code] =
      EngineFailure([&] { DeleteTableFile({key.fileName, "other", 0}); });
  EXPECT_EQ(code, VDB_INVALID_PASSWORD);
  EXPECT_EQ(message.rfind("Deleting table " + key.fileName + ": ", 0), 0u) << message;
  EXPECT_TRUE(test::FileExists(key.fileName));

  // Deleting with the right key removes the data file and the user index file ByName.ind.
  DeleteTableFile(key);
  EXPECT_FALSE(test::FileExists(key.fileName));
  EXPECT_FALSE(test::FileExists(dir_.File("ByName.ind")));
}

TEST_F(TableMaintenanceTest, FullTextIndexOverARelationColumn) {
  // Kw holds the words; Doc's Words column is a relation to Kw.
  std::vector<TFieldSpec> kw = {Spec("Word", kColString, 20), Spec("Count", kColSmallInt, 0),
                                Spec("Id", kColAutoInc, 1, 0, "Word,Id")};
  std::vector<TFieldSpec> doc = {Spec("Id", kColAutoInc, 1, 0, "Text"),
                                 Spec("Text", kColString, 60), Spec("Body", kColMemo, 0),
                                 Spec("Words", kColRelation, 0, 0, "Kw")};
  const TableFileKey kwKey = Key("Kw.dat"), docKey = Key("Doc.dat");
  CreateTableFile(kwKey, {}, Columns(kw), none_, [&] { return Open(kwKey); });
  CreateTableFile(docKey, {}, Columns(doc), none_, [&] { return Open(docKey); });
  const int8_t k = Open(kwKey);
  const int8_t d = Open(docKey);
  // The relation tables are opened and the relations rebuilt before Doc gets any rows.
  ASSERT_GE(OpenRelationTables(), 0);
  VdbUnBuildRelations();
  ASSERT_EQ(VdbBuildRelations(""), 0);  // resolves the relation column
  const int8_t h = VdbTableCreate(d);
  for (const char* text : {"alpha beta", "beta 42"}) {
    ASSERT_EQ(VdbTableAppend(h), 0);
    ASSERT_EQ(VdbTableSetStr(h, "Text", text), 0);
    ASSERT_EQ(VdbTableAppendConfirm(h), 0);
  }
  VdbTableDelete(h);

  FullTextIndexSource source{kwKey.fileName, "Words", "Text, $Body", "", 0};
  BuildFullTextIndex(d, source, nullptr, "DocTable");
  // "alpha beta" and "beta 42" hold three distinct words, so beta is stored once and Kw has 3
  // records.
  EXPECT_EQ(VdbRltnRecordCount(k), 3);  // alpha, beta, 42

  // A relation field that does not exist is refused with VDB_UNKNOWN_COLUMN, and the message names
  // the index.
  source.relationField = "Nothing";
  const auto [message, code] =
      EngineFailure([&] { BuildFullTextIndex(d, source, nullptr, "DocTable"); });
  EXPECT_EQ(code, VDB_UNKNOWN_COLUMN);
  EXPECT_EQ(message.rfind("Creating full-text index DocTable: ", 0), 0u) << message;
}

// Another process holds the table open: restructuring is refused until it
// closes the table; while the restructuring runs, the other process cannot
// open it; afterwards both see every record in the new structure.
TEST_F(TableMaintenanceTest, RestructureWaitsForTheOtherProcess) {
  const TableFileKey key = People("People", none_);
  int8_t r = Open(key);
  AddPeople(r, {{"Ann", 1}, {"Bob", 2}, {"Cid", 3}});
  // Both callbacks below are captureless, so they reach the helper and the open command through
  // statics; other is cleared at the end.
  static test::ChildProcess* other;
  auto helper = std::make_unique<test::ChildProcess>(
      std::string(VDB_TEST_HELPER_DIR) + "/vdb_table_helper", std::vector<std::string>{},
      std::chrono::seconds(60), test::ChildProcess::OnClose::KillIfStuck);
  other = helper.get();
  // The helper process gets its own private directory, priv2.
  ASSERT_EQ(other->Ask("init 22 0.01 " + dir_.Path() + "/priv2 -"), "ok");
  static std::string openCmd;
  openCmd = "open " + key.fileName;
  ASSERT_EQ(other->Ask(openCmd), "ok 0");
  // The helper's dump before the refused restructure must equal the one after it, so the refusal
  // left the table untouched.
  const std::string before = other->Ask("dump");

  std::vector<TFieldSpec> specs = test::PeopleRestructured();
  const auto [message, code] =
      EngineFailure([&] { RestructureTableFile(r, key, {}, Columns(specs), nullptr); });
  // The helper still holds the table open, so restructuring fails with VDB_RESTRUCTURING_FAILED.
  EXPECT_EQ(code, VDB_RESTRUCTURING_FAILED);
  EXPECT_EQ(message.rfind("Altering table " + key.fileName + ": ", 0), 0u) << message;
  EXPECT_EQ(other->Ask("dump"), before);

  // Nor can this process take the table alone while the other has it open.
  VdbRltnClose(r);
  EXPECT_LT(VdbRltnOpen(key.fileName.c_str(), "", 0, 0xFFFF), 0);

  ASSERT_EQ(other->Ask("close"), "ok");
  // Once the helper closes the table, this process can open it with mode 0xFFFF.
  const int16_t alone = VdbRltnOpen(key.fileName.c_str(), "", 0, 0xFFFF);
  ASSERT_GT(alone, 0);
  r = static_cast<int8_t>(alone);
  static std::string openedDuring;
  openedDuring.clear();
  RestructureTableFile(r, key, {}, Columns(specs), [](int32_t, int32_t) -> int16_t {
    // Only the first progress call asks the helper to open, and its answer is kept for the check
    // below.
    if (openedDuring.empty()) openedDuring = other->Ask(openCmd);
    return 0;
  });
  EXPECT_EQ(openedDuring, "ok 130");  // "The file is in use by another user"

  VdbRltnClose(r);
  // After the restructure the helper opens the table again, and its dump lists all three names.
  ASSERT_EQ(other->Ask(openCmd), "ok 0");
  const std::string after = other->Ask("dump");
  for (const char* name : {"Ann", "Bob", "Cid"}) EXPECT_NE(after.find(name), std::string::npos) << after;
  const int8_t h = VdbTableCreate(Open(key));
  std::string titles;
  // The loop runs while First and MoveBy return 0 or more, collecting Title in record order.
  for (int32_t rc = VdbTableFirst(h); rc >= 0; rc = VdbTableMoveBy(h, 1)) {
    char buf[32];
    VdbTableGetStr(h, "Title", buf, 20);
    titles += std::string(buf) + ";";
  }
  EXPECT_EQ(titles, "Ann;Bob;Cid;");
  // The static pointer is cleared before helper is destroyed at the end of the scope.
  other = nullptr;
}

TEST_F(TableMaintenanceTest, FileNames) {
  struct Case {
    const char* name;
    const char* file;
    const char* withExt;
  } cases[] = {
      {"/a/b/T.dat", "T.dat", "/a/b/T.dat"},
      {"T", "T", "T.ind"},
      {"/a.b/T", "T", "/a.b/T.ind"},
      {"x/T.inx", "T.inx", "x/T.inx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // FileNameOf keeps only the last path part; WithDefaultFileExt adds ".ind" only when that part
    // has no extension.
    EXPECT_EQ(FileNameOf(c.name), c.file);
    EXPECT_EQ(WithDefaultFileExt(c.name, ".ind"), c.withExt);
  }
}

}  // namespace
}  // namespace vdb
