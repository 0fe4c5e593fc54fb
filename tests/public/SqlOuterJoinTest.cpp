// LEFT, RIGHT and FULL joins beside SQLite: one fixture of owners, their
// animals and the animals' visits loaded into both by the same INSERT
// statements (animals without an owner, owners without an animal, visits
// of no animal), then a table of joins of two and three tables, each run
// by both: through a result set and asked for live, the joined tables read
// through a temporary index and then through indexes of their own. An ON
// predicate besides the link chooses the partners: a record it refuses
// counts as not linked. A form the joins cannot give is refused.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/ColumnSpecs.h"
#include "tests/common/PublicStatements.h"
#include "tests/common/PublicWorkDir.h"

namespace {

namespace fs = std::filesystem;

using vdb::test::FromSpecs;
using vdb::test::kColFloat;
using vdb::test::kColLongInt;
using vdb::test::kColNullable;
using vdb::test::kColString;
using vdb::test::LastError;
using vdb::test::Spec;

using Rows = std::vector<std::string>;  // one "v1|v2|..." per row

// A value as both sides are compared: a number as %.10g, text as it is,
// NULL (and a field holding no value) as nothing.
std::string Normal(const char* text) {
  // SQLite hands back nullptr for a NULL column, and the empty string makes it equal to VdbRows'
  // empty rendering of a field with no value.
  if (text == nullptr) return std::string();
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // Only a string that parses to its end is treated as a number: for "" and "Alma", end stays at
  // text or short of the terminator, and the text is kept as it is.
  if (end == text || *end != '\0') return text;
  char buf[64];
  // Numbers written differently by the two sides meet here: "25" and "25.00" both parse to 25 and
  // print as "25", and "15.50" prints as "15.5".
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// The kind argument VdbRows passes to VdbTableGetRecordField, whose value is then read from a char
// buffer.
constexpr int32_t kKindText = 3;

// Run in this order against SQLite and the engine alike, so both hold the same records; a
// statement that leaves out a column (animal 17's OwnerId, visit 106's AnimalId) leaves a NULL in
// SQLite and a field without value in the engine.
const char* const kFixture[] = {
    "INSERT INTO owners (Id, Name) VALUES (1, 'Alma')",
    "INSERT INTO owners (Id, Name) VALUES (2, 'Bruno')",
    "INSERT INTO owners (Id, Name) VALUES (3, 'Cora')",
    "INSERT INTO owners (Id, Name) VALUES (4, 'Dirk')",
    "INSERT INTO owners (Id, Name) VALUES (5, 'Edda')",
    "INSERT INTO owners (Id, Name) VALUES (6, 'Falk')",
    "INSERT INTO owners (Id, Name) VALUES (7, 'Gert')",
    // Animals of owners 1, 2 and 4 (two of 1, three of 4), one of an owner
    // not on file, one without an owner.
    "INSERT INTO animals (Id, OwnerId, Keeper, Kind) VALUES (10, 1, 'Alma', 'cat')",
    "INSERT INTO animals (Id, OwnerId, Keeper, Kind) VALUES (11, 1, 'Alma', 'dog')",
    "INSERT INTO animals (Id, OwnerId, Keeper, Kind) VALUES (12, 2, 'Bruno', 'dog')",
    "INSERT INTO animals (Id, OwnerId, Keeper, Kind) VALUES (13, 4, 'Dirk', 'cat')",
    "INSERT INTO animals (Id, OwnerId, Keeper, Kind) VALUES (14, 4, 'Dirk', 'cat')",
    "INSERT INTO animals (Id, OwnerId, Keeper, Kind) VALUES (15, 4, 'Dirk', 'bird')",
    "INSERT INTO animals (Id, OwnerId, Keeper, Kind) VALUES (16, 9, 'Ivo', 'dog')",
    "INSERT INTO animals (Id, Keeper, Kind) VALUES (17, 'Zoe', 'fish')",
    // Visits of animals 10, 12 (twice), 13 and 16, and of an animal not on
    // file.
    "INSERT INTO visits (Id, AnimalId, Fee) VALUES (100, 10, 25)",
    "INSERT INTO visits (Id, AnimalId, Fee) VALUES (101, 12, 15.5)",
    "INSERT INTO visits (Id, AnimalId, Fee) VALUES (102, 12, 40)",
    "INSERT INTO visits (Id, AnimalId, Fee) VALUES (103, 13, 10)",
    "INSERT INTO visits (Id, AnimalId, Fee) VALUES (104, 16, 30)",
    "INSERT INTO visits (Id, AnimalId, Fee) VALUES (105, 99, 5)",
    // A visit of no animal: a blank, never the partner of an animal that
    // is not there.
    "INSERT INTO visits (Id, Fee) VALUES (106, 12)",
};

// Each query runs through both engines, with and without indexes, and through a result set and
// live; SQLite must return at least one row for each, or the test stops at the guard in the test
// body.
const char* const kJoins[] = {
    // Two tables.
    "SELECT o.Id, a.Id FROM owners o LEFT JOIN animals a ON o.Id = a.OwnerId",
    "SELECT o.Id, o.Name FROM owners o LEFT JOIN animals a ON o.Id = a.OwnerId WHERE a.Id IS NULL",
    "SELECT o.Id, a.Id FROM owners o LEFT OUTER JOIN animals a ON a.OwnerId = o.Id WHERE o.Id > 3",
    "SELECT o.Id, a.Id, a.Kind FROM owners o LEFT JOIN animals a ON o.Id = a.OwnerId AND a.Kind = 'cat'",
    "SELECT o.Id, a.Id FROM owners o LEFT JOIN animals a ON o.Id = a.OwnerId AND o.Name > 'B'",
    "SELECT o.Name, a.Id FROM owners o LEFT JOIN animals a ON o.Name = a.Keeper",
    "SELECT o.Id, a.Id FROM owners o RIGHT JOIN animals a ON o.Id = a.OwnerId",
    "SELECT a.Id, a.Keeper FROM owners o RIGHT JOIN animals a ON o.Id = a.OwnerId WHERE o.Id IS NULL",
    "SELECT o.Id, a.Id FROM owners o RIGHT JOIN animals a ON o.Id = a.OwnerId AND o.Name < 'C'",
    "SELECT o.Id, a.Id FROM owners o FULL JOIN animals a ON o.Id = a.OwnerId",
    "SELECT o.Id, a.Id FROM owners o FULL OUTER JOIN animals a ON a.OwnerId = o.Id AND a.Kind = 'dog'",
    "SELECT o.Id, COUNT(*) FROM owners o LEFT JOIN animals a ON o.Id = a.OwnerId GROUP BY o.Id",
    "SELECT a.Kind, COUNT(*) FROM owners o RIGHT JOIN animals a ON o.Id = a.OwnerId GROUP BY a.Kind",
    // Three tables.
    "SELECT o.Id, a.Id, v.Id FROM owners o LEFT JOIN animals a ON o.Id = a.OwnerId "
    "LEFT JOIN visits v ON v.AnimalId = a.Id",
    "SELECT o.Id, a.Id, v.Id FROM owners o LEFT JOIN animals a ON o.Id = a.OwnerId "
    "JOIN visits v ON v.AnimalId = a.Id",
    "SELECT o.Id, a.Id, v.Id FROM owners o JOIN animals a ON o.Id = a.OwnerId "
    "LEFT JOIN visits v ON v.AnimalId = a.Id",
    "SELECT o.Id, a.Id, v.Id FROM owners o JOIN animals a ON o.Id = a.OwnerId "
    "RIGHT JOIN visits v ON v.AnimalId = a.Id",
    "SELECT o.Id, a.Id, v.Id FROM owners o LEFT JOIN animals a ON o.Id = a.OwnerId "
    "FULL JOIN visits v ON v.AnimalId = a.Id",
    "SELECT o.Id, a.Id, v.Id FROM owners o LEFT JOIN animals a ON o.Id = a.OwnerId "
    "LEFT JOIN visits v ON v.AnimalId = a.Id AND v.Fee > 20",
    "SELECT o.Id, a.Id, v.Id FROM owners o LEFT JOIN animals a ON o.Id = a.OwnerId AND a.Kind = 'cat' "
    "LEFT JOIN visits v ON v.AnimalId = a.Id",
    "SELECT o.Id, a.Id, v.Id FROM owners o LEFT JOIN animals a ON o.Id = a.OwnerId "
    "LEFT JOIN visits v ON v.AnimalId = a.Id AND o.Id < 4",
    "SELECT o.Id FROM owners o LEFT JOIN animals a ON o.Id = a.OwnerId "
    "LEFT JOIN visits v ON v.AnimalId = a.Id WHERE v.Id IS NULL",
    "SELECT o.Id, COUNT(*) FROM owners o LEFT JOIN animals a ON o.Id = a.OwnerId "
    "LEFT JOIN visits v ON v.AnimalId = a.Id GROUP BY o.Id",
    // Both later joins linked from the first table (a fee equal to an
    // owner's number).
    "SELECT o.Id, a.Id, v.Id FROM owners o LEFT JOIN animals a ON o.Id = a.OwnerId "
    "LEFT JOIN visits v ON v.Fee = o.Id",
    "SELECT o.Id, a.Id, v.Id FROM owners o LEFT JOIN animals a ON o.Id = a.OwnerId "
    "RIGHT JOIN visits v ON v.Fee = o.Id",
    // A joined table without records.
    "SELECT o.Id, e.Id FROM owners o LEFT JOIN empty e ON e.OwnerId = o.Id",
    "SELECT o.Id, e.Id, a.Id FROM owners o LEFT JOIN empty e ON e.OwnerId = o.Id "
    "LEFT JOIN animals a ON a.OwnerId = e.OwnerId",
    "SELECT o.Id, e.Id FROM owners o FULL JOIN empty e ON e.OwnerId = o.Id",
};

// Holds a fresh work directory for the engine's relation files and an in-memory SQLite database,
// both filled with the same fixture, and renders each side's rows as sorted "v|v" strings so the
// two can be compared as text.
class SqlOuterJoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vdb::test::FreshPublicWorkDir("vdb-sqlouterjoin-" + std::to_string(::getpid()));
    // An in-memory database lives only until sqlite3_close in TearDown, so each test starts from
    // the same records.
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    Lite("CREATE TABLE owners (Id INTEGER, Name TEXT)");
    Lite("CREATE TABLE animals (Id INTEGER, OwnerId INTEGER, Keeper TEXT, Kind TEXT)");
    Lite("CREATE TABLE visits (Id INTEGER, AnimalId INTEGER, Fee REAL)");
    Lite("CREATE TABLE empty (Id INTEGER, OwnerId INTEGER)");
    // Given to the ids and to Fee so that an INSERT leaving them out stores a blank; Name, Keeper
    // and Kind are created without it.
    const uint8_t n = kColNullable;
    std::vector<vdb::TFieldSpec> owners = {Spec("Id", kColLongInt, 0, "", n),
                                           Spec("Name", kColString, 10)};
    std::vector<vdb::TFieldSpec> animals = {
        Spec("Id", kColLongInt, 0, "", n), Spec("OwnerId", kColLongInt, 0, "", n),
        Spec("Keeper", kColString, 10), Spec("Kind", kColString, 6)};
    std::vector<vdb::TFieldSpec> visits = {Spec("Id", kColLongInt, 0, "", n),
                                           Spec("AnimalId", kColLongInt, 0, "", n),
                                           Spec("Fee", kColFloat, 2, "", n)};
    // The field count is taken from specs.size(), so it cannot disagree with the list handed to
    // FromSpecs.
    auto create = [&](const char* table, std::vector<vdb::TFieldSpec>& specs) {
      return vdb::VdbRltnCreate(File(table).c_str(), "", "", 0, 3,
                                static_cast<uint16_t>(specs.size()), FromSpecs, &specs, 0);
    };
    ASSERT_EQ(create("owners", owners), 0);
    ASSERT_EQ(create("animals", animals), 0);
    ASSERT_EQ(create("visits", visits), 0);
    // A relation that receives no fixture rows, so the joins on it test a side with no records at
    // all.
    std::vector<vdb::TFieldSpec> empty = {Spec("Id", kColLongInt, 0, "", n),
                                          Spec("OwnerId", kColLongInt, 0, "", n)};
    ASSERT_EQ(create("empty", empty), 0);
    for (const char* sql : kFixture) {
      Lite(sql);
      // An INSERT must return 0 here; the fixture stops at the first statement the engine does not
      // take.
      ASSERT_EQ(vdb::test::ExecuteIn(dir_, sql), 0) << sql << ": " << LastError();
    }
  }
  void TearDown() override {
    sqlite3_close(db_);
    vdb::VdbRltnCloseAll();
    fs::remove_all(dir_);
  }

  std::string File(const std::string& table) { return (dir_ / (table + ".dat")).string(); }
  // A fatal ASSERT here returns only from Lite, not from SetUp, so later setup still runs after a
  // failed SQLite statement.
  void Lite(const std::string& sql) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
  }
  // Indexes on every column a join reads.
  void IndexJoinColumns() {
    // One index per column a link or an ON predicate reads, named table plus column, e.g.
    // "animalsOwnerId".
    const struct {
      const char* Table;
      const char* Column;
    } indexes[] = {{"owners", "Id"},     {"owners", "Name"},      {"animals", "Id"},
                   {"animals", "OwnerId"}, {"animals", "Keeper"}, {"visits", "AnimalId"},
                   {"visits", "Fee"},      {"empty", "OwnerId"}};
    for (const auto& x : indexes) {
      // The table is found by name among the open relations; the handle must be positive before it
      // is narrowed for VdbRltnCreateIndex.
      const int16_t r = vdb::VdbGetRltnHdl(x.Table);
      ASSERT_GT(r, 0) << x.Table;
      const std::string name = std::string(x.Table) + x.Column;
      ASSERT_EQ(vdb::VdbRltnCreateIndex(static_cast<int8_t>(r), name.c_str(), x.Column, false,
                                        nullptr),
                0)
          << LastError();
    }
  }

  // SQLite's rows, sorted.
  Rows LiteRows(const std::string& sql) {
    Rows rows;
    sqlite3_stmt* st = nullptr;
    // On a failed prepare st stays null, sqlite3_step then returns SQLITE_MISUSE instead of
    // SQLITE_ROW and sqlite3_finalize of null does nothing, so the call yields no rows and the
    // caller's emptiness check reports it.
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(st); ++c)
        row += (c > 0 ? "|" : "") +
               Normal(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
      rows.push_back(row);
    }
    sqlite3_finalize(st);
    // No query in kJoins has ORDER BY, so both sides are sorted before being compared.
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // The engine's rows, sorted, or its refusal as the one row.
  Rows VdbRows(const std::string& sql, bool live) {
    const int32_t r = vdb::test::ExecuteIn(dir_, sql, live);
    // A result of zero or below is rendered as a single "refused" row, so a refusal can never
    // match SQLite's rows.
    if (r <= 0) return {"refused " + std::to_string(r) + ": " + LastError()};
    const int8_t h = static_cast<int8_t>(r);
    Rows rows;
    const int16_t fields = vdb::VdbTableGetNumFields(h);
    for (int32_t m = vdb::VdbTableFirst(h); m >= 0; m = vdb::VdbTableMoveBy(h, 1)) {
      std::string row;
      for (int16_t f = 1; f <= fields; ++f) {
        char value[256] = {};
        // Starts at 1; a field reported with hasValue 0 is rendered empty, just as Normal renders
        // a SQLite NULL.
        int32_t hasValue = 1;
        // The 256-byte buffer is zeroed and 255 is passed as its size, so a value that fills the
        // limit still ends in a terminator.
        EXPECT_EQ(vdb::VdbTableGetRecordField(h, nullptr, f, kKindText, value, 255, hasValue), 0);
        row += (f > 1 ? "|" : "") + (hasValue != 0 ? Normal(value) : std::string());
      }
      rows.push_back(row);
    }
    vdb::VdbTableDelete(h);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // Joins the rows with ';' so each side compares as one string and a failure prints every row.
  static std::string Text(const Rows& rows) {
    std::string out;
    for (const std::string& r : rows) out += r + ";";
    return out;
  }

  fs::path dir_;
  sqlite3* db_ = nullptr;
};

// With 28 queries, two index passes and two modes, the loop makes 112 executions; the mismatch
// count is printed at the end as one summary beside the individual failures.
TEST_F(SqlOuterJoinTest, EveryJoinAnswersAsSQLiteDoes) {
  int executions = 0, mismatches = 0;
  for (const bool indexed : {false, true}) {
    // The indexes are created only before the second pass, so the first pass joins without them;
    // once created they stay for the rest of the test.
    if (indexed) IndexJoinColumns();
    for (const char* sql : kJoins) {
      const std::string want = Text(LiteRows(sql));
      ASSERT_FALSE(want.empty()) << sql;
      for (const bool live : {false, true}) {
        ++executions;
        const std::string got = Text(VdbRows(sql, live));
        // Counted apart from EXPECT_EQ only for the summary line; the failure itself is reported
        // by the EXPECT below.
        if (got != want) ++mismatches;
        EXPECT_EQ(got, want) << sql << (indexed ? " (indexed)" : "") << (live ? " (live)" : "");
      }
    }
  }
  std::printf("outer joins: %d executions, %d mismatches\n", executions, mismatches);
}

// The owners without an animal, as the user asked for them, and
// written into a table by INSERT ... SELECT.
TEST_F(SqlOuterJoinTest, OwnersWithoutAnimals) {
  // Owners 1, 2 and 4 have animals; 3, 5, 6 and 7 have none, and animal 16's owner 9 is not an
  // owner, so it adds no row to this left side.
  const std::string sql =
      "SELECT o.Id FROM owners o LEFT JOIN animals a ON o.Id = a.OwnerId WHERE a.Id IS NULL";
  EXPECT_EQ(Text(VdbRows(sql, false)), "3;5;6;7;");
  std::vector<vdb::TFieldSpec> lonely = {Spec("Id", kColLongInt)};
  ASSERT_EQ(vdb::VdbRltnCreate(File("lonely").c_str(), "", "", 0, 3, 1, FromSpecs, &lonely, 0), 0);
  const int8_t s = static_cast<int8_t>(vdb::VdbStmtCreate());
  // The same SELECT, prefixed so its rows are written into lonely.
  ASSERT_EQ(vdb::VdbStmtSetSQLText(s, ("INSERT INTO lonely (Id) " + sql).c_str()), 0);
  ASSERT_EQ(vdb::VdbStmtPrepare(s, dir_.string().c_str()), 0) << LastError();
  EXPECT_GE(vdb::VdbStmtExecute(s, false), 0) << LastError();
  // Four rows affected, one per owner in "3;5;6;7;".
  EXPECT_EQ(vdb::VdbStmtRowsAffected(s), 4);
  vdb::VdbStmtDelete(s);
  // Reading lonely back must give exactly the ids the SELECT gave.
  EXPECT_EQ(Text(VdbRows("SELECT Id FROM lonely", false)), "3;5;6;7;");
}

// What the joins cannot give is refused, never answered with other rows.
TEST_F(SqlOuterJoinTest, FormsTheJoinsCannotGiveAreRefused) {
  // Each form must be refused, and its error text must contain the given reason.
  const struct {
    const char* Sql;
    const char* Reason;
  } refused[] = {
      {"SELECT o.Id FROM owners o RIGHT JOIN animals a ON o.Id = a.OwnerId "
       "LEFT JOIN visits v ON v.AnimalId = a.Id",
       "RIGHT or FULL join followed by another join"},
      {"SELECT o.Id FROM owners o FULL JOIN animals a ON o.Id = a.OwnerId "
       "JOIN visits v ON v.AnimalId = a.Id",
       "RIGHT or FULL join followed by another join"},
      {"SELECT o.Id FROM owners o LEFT JOIN animals a ON o.Id = a.OwnerId AND v.Fee > 1 "
       "LEFT JOIN visits v ON v.AnimalId = a.Id",
       "ON names a table joined after it"},
      {"SELECT o.Id FROM owners o LEFT JOIN animals a ON o.Id = a.OwnerId, visits v",
       "outer join beside another table"},
  };
  for (const auto& c : refused) {
    for (const bool live : {false, true}) {
      const Rows got = VdbRows(c.Sql, live);
      // VdbRows turns a refusal into exactly one row, so any other size means the engine answered
      // with rows.
      ASSERT_EQ(got.size(), 1u) << c.Sql;
      // rfind from position 0 checks that the refusal row starts with this prefix; the codes are
      // compared as literal text.
      EXPECT_EQ(got[0].rfind("refused -46: -146 Invalid join", 0), 0u) << c.Sql << ": " << got[0];
      EXPECT_NE(got[0].find(c.Reason), std::string::npos) << c.Sql << ": " << got[0];
    }
  }
}

}  // namespace
