// The SQL dialect beside SQLite: one fixture loaded into both (an in-memory
// SQLite database) by the same INSERT statements, then a table of SELECT
// statements in the common subset of both dialects, each run by both; the
// rows must be the same, in the same order where ORDER BY fixes it. Where
// the dialect answers otherwise, the case states the dialect's answer: an
// aggregate over no rows gives no row; "=" compares strings with their case
// (LIKE without it, as SQLite's does); a NULL number takes part in a
// comparison as 0. Strings have no NULL in the dialect: the fixture has
// no NULL string.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/ColumnSpecs.h"
#include "tests/common/PublicWorkDir.h"

namespace {

namespace fs = std::filesystem;

using vdb::test::kColFloat;
using vdb::test::kColNullable;
using vdb::test::kColSmallInt;
using vdb::test::kColString;
using vdb::test::FromSpecs;
using vdb::test::Spec;

// A value as both sides are compared: a number as %.10g, text as it is.
std::string Normal(const char* text) {
  if (text == nullptr) return std::string();
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0') return text;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

using Rows = std::vector<std::string>;  // one "v1|v2|..." per row

// The kind of a field read as zero-terminated text.
constexpr int32_t kKindText = 3;

// Values for every column, or a column list and its values (a salary left
// out is NULL).
const char* const kEmployees[] = {
    "('Anna', 'Sales', 3000.5, 41, 'Rome')",  "('Bert', 'Dev', 4200, 35, 'Oslo')",
    "('Carl', 'Dev', 3900, 29, 'Rome')",      "('Dora', 'Sales', 2800, 52, 'Oslo')",
    "('Emil', 'Ops', 3100, 47, 'Rome')",      "('Fred', 'Dev', 5000, 38, 'Lima')",
    "(Name, Dept, Age, City) VALUES ('Gina', 'Ops', 23, 'Oslo')",      "('Hans', 'Sales', 2500, 61, 'Rome')",
    "('Ida', 'Dev', 4700.25, 44, 'Oslo')",    "('Jan', 'Legal', 3300, 33, 'Lima')",
    "(Name, Dept, Age, City) VALUES ('Karl', 'Dev', 27, 'Rome')",      "('Lena', 'Ops', 2900, 58, 'Lima')",
    "('Mona', 'Sales', 3600, 36, 'Oslo')",    "('Nils', 'Legal', 4100, 49, 'Rome')",
    "('Olga', 'Dev', 3950, 31, 'Lima')",      "('Paul', 'Sales', 2700, 26, 'Rome')",
};
const char* const kDepartments[] = {
    "('Dev', 3, 'Ida')", "('Sales', 1, 'Hans')", "('Ops', 2, 'Lena')", "('Admin', 4, 'Zoe')"};

struct Case {
  const char* sql;
  bool ordered;            // ORDER BY fixes the order of every row
  const char* vdbAnswer;   // the dialect's own answer ("r1;r2;"), or null: SQLite's
};

const Case kCases[] = {
    // WHERE: comparisons, AND / OR / NOT.
    {"SELECT Name, Age FROM emp WHERE Age > 40", false, nullptr},
    {"SELECT Name FROM emp WHERE Age >= 38 AND Dept = 'Dev'", false, nullptr},
    {"SELECT Name FROM emp WHERE Age < 28 OR Age > 55", false, nullptr},
    {"SELECT Name FROM emp WHERE NOT (Dept = 'Dev')", false, nullptr},
    {"SELECT Name FROM emp WHERE NOT Dept = 'Dev' AND Age < 45", false, nullptr},
    {"SELECT Name, Dept FROM emp WHERE Age <> 35 AND City = 'Oslo'", false, nullptr},
    {"SELECT Name FROM emp WHERE Age = 41", false, nullptr},
    {"SELECT Name FROM emp WHERE Name <= 'Carl'", false, nullptr},
    {"SELECT Name FROM emp WHERE Name > 'M'", false, nullptr},
    {"SELECT Name FROM emp WHERE City = 'Rome' AND (Age < 30 OR Salary > 4000)", false, nullptr},
    {"SELECT Name FROM emp WHERE (Dept = 'Dev' OR Dept = 'Ops') AND NOT City = 'Lima'", false,
     nullptr},
    {"SELECT Name FROM emp WHERE Dept = 'dev'", false, ""},
    {"SELECT Name, Salary FROM emp WHERE Salary > 3500", false, nullptr},
    {"SELECT Name FROM emp WHERE Salary < 3000 OR Age > 50", false,
     "Dora;Gina;Hans;Karl;Lena;Paul;"},
    // LIKE, BETWEEN, IS NULL.
    {"SELECT Name FROM emp WHERE Name LIKE 'A%'", false, nullptr},
    {"SELECT Name FROM emp WHERE Name LIKE '%an%'", false, nullptr},
    {"SELECT Name FROM emp WHERE Name LIKE '_o%'", false, nullptr},
    {"SELECT Name FROM emp WHERE Name LIKE 'k%'", false, nullptr},
    {"SELECT Name FROM emp WHERE Name LIKE '%a'", false, nullptr},
    {"SELECT Name FROM emp WHERE Age BETWEEN 30 AND 40", false, nullptr},
    {"SELECT Name FROM emp WHERE Salary BETWEEN 2800 AND 3600", false, nullptr},
    {"SELECT Name FROM emp WHERE Salary IS NULL", false, nullptr},
    {"SELECT Name FROM emp WHERE Salary IS NOT NULL AND Age < 35", false, nullptr},
    {"SELECT Name, Salary FROM emp WHERE Age < 30", false, nullptr},
    // Select items and ORDER BY.
    {"SELECT * FROM emp WHERE Dept = 'Legal'", false, nullptr},
    {"SELECT Name, Salary * 2 FROM emp WHERE Salary IS NOT NULL", false, nullptr},
    {"SELECT Name, Salary + 100 FROM emp WHERE Age > 45", false, nullptr},
    {"SELECT UPPER(Name), LOWER(City) FROM emp WHERE Dept = 'Ops'", false, nullptr},
    {"SELECT Name FROM emp ORDER BY Name", true, nullptr},
    {"SELECT Name, Age FROM emp ORDER BY Age DESC", true, nullptr},
    {"SELECT Dept, Name FROM emp ORDER BY Dept, Name", true, nullptr},
    {"SELECT Dept, Age, Name FROM emp ORDER BY Dept DESC, Age", true, nullptr},
    {"SELECT Name, Salary FROM emp WHERE Salary IS NOT NULL ORDER BY Salary DESC", true,
     nullptr},
    {"SELECT City, Name FROM emp WHERE Age > 30 ORDER BY City, Name DESC", true, nullptr},
    // Aggregates.
    {"SELECT COUNT(*) FROM emp", false, nullptr},
    {"SELECT COUNT(*) FROM emp WHERE Age > 40", false, nullptr},
    {"SELECT SUM(Age), MIN(Age), MAX(Age) FROM emp", false, nullptr},
    {"SELECT AVG(Age) FROM emp WHERE Dept = 'Dev'", false, nullptr},
    {"SELECT MIN(Salary), MAX(Salary) FROM emp WHERE Salary IS NOT NULL", false, nullptr},
    {"SELECT COUNT(*) FROM emp WHERE Age > 99", false, ""},
    {"SELECT SUM(Age) FROM emp WHERE Dept = 'None'", false, ""},
    // GROUP BY and HAVING.
    {"SELECT Dept, COUNT(*) FROM emp GROUP BY Dept", false, nullptr},
    {"SELECT Dept, SUM(Age), AVG(Age) FROM emp GROUP BY Dept", false, nullptr},
    {"SELECT Dept, MIN(Age), MAX(Age) FROM emp GROUP BY Dept", false, nullptr},
    {"SELECT City, Dept, COUNT(*) FROM emp GROUP BY City, Dept", false, nullptr},
    {"SELECT Dept, COUNT(*) FROM emp WHERE Age > 30 GROUP BY Dept ORDER BY Dept DESC", true,
     nullptr},
    {"SELECT Dept, COUNT(*) AS n FROM emp GROUP BY Dept HAVING COUNT(*) > 2", false, nullptr},
    {"SELECT Dept, MAX(Age) FROM emp GROUP BY Dept HAVING MAX(Age) < 55", false, nullptr},
    {"SELECT Dept, SUM(Age) FROM emp GROUP BY Dept HAVING SUM(Age) > 100 AND Dept <> 'Sales'",
     false, nullptr},
    // HAVING names a result column by its label or as the result names it.
    {"SELECT Dept, COUNT(*) AS n FROM emp GROUP BY Dept HAVING n > 3", false, nullptr},
    {"SELECT City, COUNT(*) FROM emp GROUP BY City HAVING Column2 > 4", false, "Oslo|5;Rome|7;"},
    {"SELECT Dept, MAX(Age) AS oldest FROM emp GROUP BY Dept HAVING oldest > 50 AND COUNT(*) > 3",
     false, nullptr},
    {"SELECT City, AVG(Salary) FROM emp WHERE Salary IS NOT NULL GROUP BY City", false, nullptr},
    {"SELECT Salary, COUNT(*) FROM emp WHERE Age < 40 GROUP BY Salary", false, nullptr},
    // Joins.
    {"SELECT e.Name, d.Floor FROM emp e INNER JOIN dept d ON e.Dept = d.Dept", false, nullptr},
    {"SELECT e.Name, d.Boss FROM emp e INNER JOIN dept d ON d.Dept = e.Dept "
     "WHERE d.Floor > 1 ORDER BY e.Name",
     true, nullptr},
    {"SELECT e.Name, d.Boss FROM emp e LEFT JOIN dept d ON e.Dept = d.Dept ORDER BY e.Name",
     true, nullptr},
    {"SELECT d.Dept, COUNT(*) FROM emp e INNER JOIN dept d ON e.Dept = d.Dept GROUP BY d.Dept",
     false, nullptr},
    // A join over a column that no index holds.
    {"SELECT e.Name, d.Dept FROM emp e INNER JOIN dept d ON d.Boss = e.Name", false, nullptr},
    {"SELECT d.Dept, e.Age FROM dept d INNER JOIN emp e ON e.Name = d.Boss ORDER BY e.Age", true,
     nullptr},
    // Unqualified names are the columns of the query's own table, whichever
    // table another query made current (both tables have a Dept).
    {"SELECT Dept, Boss FROM dept WHERE Floor >= 2", false, nullptr},
    {"SELECT Name, Dept FROM emp WHERE Dept = 'Ops'", false, nullptr},
    {"SELECT Dept FROM dept WHERE Dept <> 'Dev'", false, nullptr},
};

class SqlDifferentialTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(vdb::test::FreshPublicWorkDir("vdb-sqldiff-" + std::to_string(::getpid())));

    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    Lite(
        "CREATE TABLE emp (Name TEXT, Dept TEXT, Salary REAL, Age INTEGER, City TEXT);"
        "CREATE TABLE dept (Dept TEXT, Floor INTEGER, Boss TEXT);");

    std::vector<vdb::TFieldSpec> emp = {Spec("Name", kColString, 20), Spec("Dept", kColString, 10),
                                        Spec("Salary", kColFloat, 2, "", kColNullable),
                                        Spec("Age", kColSmallInt, 0), Spec("City", kColString, 12)};
    std::vector<vdb::TFieldSpec> dept = {Spec("Dept", kColString, 10),
                                         Spec("Floor", kColSmallInt, 0),
                                         Spec("Boss", kColString, 20)};
    ASSERT_EQ(vdb::VdbRltnCreate(File("emp").c_str(), "", "", 0, 3, 5, FromSpecs, &emp, 0), 0);
    ASSERT_EQ(vdb::VdbRltnCreate(File("dept").c_str(), "", "", 0, 3, 3, FromSpecs, &dept, 0), 0);
    // A join reads the joined table through an index on its key.
    const int16_t r = vdb::VdbRltnOpen(File("dept").c_str(), "", 0, 0x10F);
    ASSERT_GT(r, 0);
    ASSERT_EQ(vdb::VdbRltnCreateIndex(static_cast<int8_t>(r), "BYDEPT", "Dept", false, nullptr), 0);
    ASSERT_EQ(vdb::VdbRltnClose(static_cast<int8_t>(r)), 0);

    for (const char* row : kEmployees)
      Both(std::string("INSERT INTO emp ") + (row[1] == '\'' ? "VALUES " : "") + row);
    for (const char* row : kDepartments) Both(std::string("INSERT INTO dept VALUES ") + row);
  }
  static void TearDownTestSuite() {
    sqlite3_close(db_);
    vdb::VdbRltnCloseAll();
    fs::remove_all(*dir_);
    delete dir_;
  }

  static std::string File(const std::string& table) { return (*dir_ / (table + ".dat")).string(); }

  static void Lite(const std::string& sql) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
  }
  static void Both(const std::string& sql) {
    Lite(sql);
    const int8_t s = static_cast<int8_t>(vdb::VdbStmtCreate());
    ASSERT_EQ(vdb::VdbStmtSetSQLText(s, sql.c_str()), 0) << sql;
    ASSERT_EQ(vdb::VdbStmtPrepare(s, dir_->string().c_str()), 0) << sql;
    EXPECT_EQ(vdb::VdbStmtExecute(s, false), 0) << sql;
    vdb::VdbStmtDelete(s);
  }

  static Rows LiteRows(const std::string& sql) {
    Rows rows;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        row += (c > 0 ? "|" : "") +
               Normal(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
      }
      rows.push_back(row);
    }
    sqlite3_finalize(st);
    return rows;
  }

  static Rows VdbRows(const std::string& sql, std::string& error) {
    Rows rows;
    const int8_t s = static_cast<int8_t>(vdb::VdbStmtCreate());
    int16_t r = vdb::VdbStmtSetSQLText(s, sql.c_str());
    if (r == 0) r = vdb::VdbStmtPrepare(s, dir_->string().c_str());
    const int8_t h = r == 0 ? vdb::VdbStmtExecute(s, false) : static_cast<int8_t>(r);
    vdb::VdbStmtDelete(s);
    if (h <= 0) {
      char msg[256];
      const int16_t code = vdb::VdbGetLastError(msg, 255);
      error = "result " + std::to_string(h) + ", last error " + std::to_string(code) + " " + msg;
      return rows;
    }
    const int16_t fields = vdb::VdbTableGetNumFields(h);
    std::vector<std::string> names;
    for (int16_t f = 1; f <= fields; ++f) {
      vdb::TFieldSpec spec{};
      vdb::VdbTableGetFieldSpec(h, f, spec);
      names.push_back(spec.Name);
    }
    for (int32_t m = vdb::VdbTableFirst(h); m >= 0; m = vdb::VdbTableMoveBy(h, 1)) {
      std::string row;
      for (int16_t f = 1; f <= fields; ++f) {
        char buf[256] = {};
        // A table cursor reads a column by name, a query result by number.
        if (vdb::VdbTableGetStr(h, names[static_cast<size_t>(f - 1)].c_str(), buf, 255) < 0)
          vdb::VdbTableGetStr(h, std::to_string(f).c_str(), buf, 255);
        // A field flagged as holding no value is NULL, as SQLite shows it.
        char value[256] = {};
        int32_t hasValue = 1;
        EXPECT_EQ(vdb::VdbTableGetRecordField(h, nullptr, f, kKindText, value, 255, hasValue), 0)
            << sql;
        row += (f > 1 ? "|" : "") + (hasValue != 0 ? Normal(buf) : std::string());
      }
      rows.push_back(row);
    }
    vdb::VdbTableDelete(h);
    return rows;
  }

  static std::string Text(const Rows& rows) {
    std::string out;
    for (const std::string& r : rows) out += r + ";";
    return out;
  }

  static fs::path* dir_;
  static sqlite3* db_;
};

fs::path* SqlDifferentialTest::dir_ = nullptr;
sqlite3* SqlDifferentialTest::db_ = nullptr;

TEST_F(SqlDifferentialTest, SelectsAnswerAsSQLiteDoes) {
  for (const Case& c : kCases) {
    std::string error;
    Rows got = VdbRows(c.sql, error);
    EXPECT_TRUE(error.empty()) << c.sql << ": " << error;
    if (c.vdbAnswer != nullptr) {
      EXPECT_EQ(Text(got), c.vdbAnswer) << c.sql;
      continue;
    }
    Rows want = LiteRows(c.sql);
    ASSERT_FALSE(want.empty()) << "a case that selects nothing proves little: " << c.sql;
    if (!c.ordered) {
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(Text(got), Text(want)) << c.sql;
  }
}

// Changes made through the dialect are seen alike: the same UPDATE and
// DELETE on both sides leave the same rows.
TEST_F(SqlDifferentialTest, ChangesLeaveTheSameRows) {
  const char* const changes[] = {
      "UPDATE emp SET Salary = Salary * 1.5 WHERE Dept = 'Ops' AND Salary IS NOT NULL",
      "UPDATE emp SET City = 'Bern', Age = 30 WHERE Name LIKE '%l'",
      "DELETE FROM emp WHERE Age > 55 OR City = 'Lima'",
      "INSERT INTO emp (Name, Dept, Age, City) VALUES ('Quin', 'Ops', 22, 'Oslo')",
  };
  for (const char* sql : changes) Both(sql);
  std::string error;
  Rows got = VdbRows("SELECT * FROM emp", error);
  EXPECT_TRUE(error.empty()) << error;
  Rows want = LiteRows("SELECT Name, Dept, Salary, Age, City FROM emp");
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Text(got), Text(want));
}

}  // namespace
