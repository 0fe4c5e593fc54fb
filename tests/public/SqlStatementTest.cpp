// SQL statements through the public header alone: statement handles and
// their errors, SELECT as a live cursor, a result set or a grouped result in
// a temporary table, parameters, INSERT, UPDATE and DELETE.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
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

using vdb::test::kColAutoInc;
using vdb::test::kColFloat;
using vdb::test::kColMemo;
using vdb::test::kColSmallInt;
using vdb::test::kColString;
using vdb::test::FromSpecs;
using vdb::test::Spec;
using vdb::test::LastError;

// The "emp" table: Id (record id over Name), Name, Dept, Salary (2
// decimals), Age, Remark (memo); an index BYNAME on Name. Six records.
class SqlStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vdb::test::FreshPublicWorkDir(
        "vdb-sql-" + std::to_string(::getpid()) + "-" +
        ::testing::UnitTest::GetInstance()->current_test_info()->name());

    std::vector<vdb::TFieldSpec> specs = {
        Spec("Id", kColAutoInc, 1, "Name"), Spec("Name", kColString, 20),
        Spec("Dept", kColString, 10),       Spec("Salary", kColFloat, 2),
        Spec("Age", kColSmallInt, 0),       Spec("Remark", kColMemo, 0)};
    const std::string path = File("emp.dat");
    ASSERT_EQ(vdb::VdbRltnCreate(path.c_str(), "", "", 0, 3, 6, FromSpecs, &specs, 0), 0);
    const int16_t r = vdb::VdbRltnOpen(path.c_str(), "", 0, 0x10F);
    ASSERT_GT(r, 0);
    ASSERT_EQ(vdb::VdbRltnCreateIndex(static_cast<int8_t>(r), "BYNAME", "Name", false, nullptr), 0);
    ASSERT_EQ(vdb::VdbRltnClose(static_cast<int8_t>(r)), 0);
    for (const char* row : {"('Anna', 'Sales', 3000, 41)", "('Bert', 'Dev', 4200, 35)",
                            "('Carl', 'Dev', 3900, 29)", "('Dora', 'Sales', 2800, 52)",
                            "('Emil', 'Ops', 3100, 47)", "('Fred', 'Dev', 5000, 38)"}) {
      ASSERT_EQ(Run(std::string("INSERT INTO emp (Name, Dept, Salary, Age) VALUES ") + row), 0)
          << row;
    }
  }
  void TearDown() override {
    for (int8_t s : stmts_) vdb::VdbStmtDelete(s);
    vdb::VdbRltnCloseAll();
    fs::remove_all(dir_);
  }

  std::string File(const std::string& name) const { return (dir_ / name).string(); }

  // A statement with sql set and prepared against the test directory.
  int8_t Statement(const std::string& sql) {
    const int8_t s = static_cast<int8_t>(vdb::VdbStmtCreate());
    stmts_.push_back(s);
    EXPECT_EQ(vdb::VdbStmtSetSQLText(s, sql.c_str()), 0) << sql << ": " << LastError();
    EXPECT_EQ(vdb::VdbStmtPrepare(s, dir_.string().c_str()), 0) << sql << ": " << LastError();
    return s;
  }
  int8_t Run(const std::string& sql, bool live = false) {
    return vdb::VdbStmtExecute(Statement(sql), live);
  }

  // A number as %g (the result columns of aggregates show many decimals).
  static std::string Normal(const char* text) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0') return text;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
  }

  // Every row of cursor h: its fields as text joined by "|", rows by ";".
  static std::string Rows(int8_t h) {
    std::string out;
    std::vector<std::string> names;
    for (int16_t f = 1; f <= vdb::VdbTableGetNumFields(h); ++f) {
      vdb::TFieldSpec spec{};
      vdb::VdbTableGetFieldSpec(h, f, spec);
      names.push_back(spec.Name);
    }
    for (int32_t m = vdb::VdbTableFirst(h); m >= 0; m = vdb::VdbTableMoveBy(h, 1)) {
      for (size_t f = 0; f < names.size(); ++f) {
        char buf[256] = {};
        // A table cursor reads a column by name, a query result by number.
        if (vdb::VdbTableGetStr(h, names[f].c_str(), buf, 255) < 0)
          vdb::VdbTableGetStr(h, std::to_string(f + 1).c_str(), buf, 255);
        out += (f > 0 ? "|" : "") + Normal(buf);
      }
      out += ";";
    }
    return out;
  }
  static std::string FieldNames(int8_t h) {
    std::string out;
    for (int16_t f = 1; f <= vdb::VdbTableGetNumFields(h); ++f) {
      vdb::TFieldSpec spec{};
      vdb::VdbTableGetFieldSpec(h, f, spec);
      out += (f > 1 ? "," : "") + std::string(spec.Name);
    }
    return out;
  }

  // Creates table name in the test directory.
  void CreateTable(const std::string& name, std::vector<vdb::TFieldSpec> specs) {
    ASSERT_EQ(vdb::VdbRltnCreate(File(name + ".dat").c_str(), "", "", 0, 3,
                                 static_cast<uint16_t>(specs.size()), FromSpecs, &specs, 0),
              0);
  }

  // The rows of a SELECT (as Rows gives them, the cursor deleted again), or
  // its negative result and the last error.
  std::string Answer(const std::string& sql, bool live = false) {
    const int8_t h = Run(sql, live);
    if (h <= 0) return "result " + std::to_string(h) + ": " + LastError();
    std::string rows = Rows(h);
    EXPECT_EQ(vdb::VdbTableDelete(h), 0);
    return rows;
  }

  fs::path dir_;
  std::vector<int8_t> stmts_;
};

TEST_F(SqlStatementTest, HandlesAndTheirErrors) {
  const int8_t s = static_cast<int8_t>(vdb::VdbStmtCreate());
  stmts_.push_back(s);
  EXPECT_EQ(vdb::VdbStmtExecute(s, false), vdb::VDB_ENGINE_ERROR);  // no SQL yet
  EXPECT_EQ(vdb::VdbStmtExecute(0, false), vdb::VDB_INVALID_STATEMENT_HANDLE);
  EXPECT_EQ(vdb::VdbStmtSetSQLText(99, "SELECT * FROM emp"), vdb::VDB_INVALID_STATEMENT_HANDLE);
  EXPECT_EQ(vdb::VdbStmtIsPrepared(-1), vdb::VDB_INVALID_STATEMENT_HANDLE);
  EXPECT_EQ(vdb::VdbStmtUnPrepare(77), 0);

  // A syntax error keeps the statement that was there.
  ASSERT_EQ(vdb::VdbStmtSetSQLText(s, "SELECT Name FROM emp WHERE Age > 40"), 0);
  EXPECT_EQ(vdb::VdbStmtSetSQLText(s, "SELECT Name FROM emp WHERE"), vdb::VDB_INVALID_QUERY);
  char msg[256];
  EXPECT_LT(vdb::VdbGetLastError(msg, 255), 0);
  EXPECT_GT(std::strlen(msg), 0u);
  ASSERT_EQ(vdb::VdbStmtPrepare(s, dir_.string().c_str()), 0);
  EXPECT_EQ(vdb::VdbStmtIsPrepared(s), 1);
  const int8_t h = vdb::VdbStmtExecute(s, false);
  ASSERT_GT(h, 0);
  EXPECT_EQ(Rows(h), "Anna;Dora;Emil;");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);

  // A text past the longest statement is refused, not cut.
  const std::string longText = "SELECT Name FROM emp WHERE Name = '" + std::string(250, 'x') + "'";
  EXPECT_EQ(vdb::VdbStmtSetSQLText(s, longText.c_str()), vdb::VDB_INVALID_QUERY);

  // Deleted handles are reused.
  ASSERT_EQ(vdb::VdbStmtDelete(s), 0);
  stmts_.clear();
  EXPECT_EQ(vdb::VdbStmtDelete(s), vdb::VDB_INVALID_STATEMENT_HANDLE);
  EXPECT_EQ(vdb::VdbStmtCreate(), static_cast<uint8_t>(s));
  stmts_.push_back(s);
}

TEST_F(SqlStatementTest, AFullStatementListRefusesANewHandle) {
  const int8_t first = static_cast<int8_t>(vdb::VdbStmtCreate());
  ASSERT_GT(first, 0);
  stmts_.push_back(first);
  ASSERT_EQ(vdb::VdbStmtSetSQLText(first, "SELECT Name FROM emp WHERE Age > 50"), 0);
  // Every handle given out can be addressed and is a statement of its own.
  std::vector<bool> seen(256, false);
  seen[static_cast<uint8_t>(first)] = true;
  uint8_t h = 0;
  for (int i = 0; i < 300 && (h = vdb::VdbStmtCreate()) != 0; ++i) {
    ASSERT_GE(h, 1);
    ASSERT_LE(h, 127);
    ASSERT_FALSE(seen[h]) << int(h);
    seen[h] = true;
    stmts_.push_back(static_cast<int8_t>(h));
    ASSERT_EQ(vdb::VdbStmtClearParams(static_cast<int8_t>(h)), 0);
  }
  ASSERT_EQ(h, 0) << "a create past the last handle must be refused";
  // Refused only when every handle is in use.
  for (int k = 1; k <= 127; ++k) EXPECT_EQ(vdb::VdbStmtClearParams(static_cast<int8_t>(k)), 0) << k;
  char msg[256];
  EXPECT_EQ(vdb::VdbGetLastError(msg, 255), -99);
  EXPECT_STREQ(msg, "Not enough memory");
  // The first statement is untouched.
  ASSERT_EQ(vdb::VdbStmtPrepare(first, dir_.string().c_str()), 0);
  const int8_t t = vdb::VdbStmtExecute(first, false);
  ASSERT_GT(t, 0);
  EXPECT_EQ(Rows(t), "Dora;");
  EXPECT_EQ(vdb::VdbTableDelete(t), 0);
  // A freed handle is given out again.
  const int8_t freed = stmts_.back();
  stmts_.pop_back();
  ASSERT_EQ(vdb::VdbStmtDelete(freed), 0);
  EXPECT_EQ(vdb::VdbStmtCreate(), static_cast<uint8_t>(freed));
  stmts_.push_back(freed);
}

TEST_F(SqlStatementTest, PrepareResolvesTableNamesInTheDirectory) {
  const int8_t s = static_cast<int8_t>(vdb::VdbStmtCreate());
  stmts_.push_back(s);
  // A table that cannot be opened is named after the reason: the file it
  // was looked for in, also when it is the second of a join.
  for (const char* sql : {"SELECT * FROM nosuch", "SELECT * FROM emp, nosuch WHERE 1 = 1"}) {
    SCOPED_TRACE(sql);
    ASSERT_EQ(vdb::VdbStmtSetSQLText(s, sql), 0);
    EXPECT_EQ(vdb::VdbStmtPrepare(s, (dir_.string() + "/").c_str()), vdb::VDB_CANNOT_OPEN_TABLE);
    EXPECT_EQ(vdb::VdbStmtIsPrepared(s), 0);
    char msg[256] = {};
    EXPECT_EQ(vdb::VdbGetLastError(msg, 255), -37);
    EXPECT_EQ(std::string(msg),
              "File not found or access denied: " + (dir_ / "nosuch.dat").string());
  }
  vdb::VdbRltnCloseAll();
  ASSERT_EQ(vdb::VdbStmtSetSQLText(s, "SELECT Name FROM emp"), 0);
  ASSERT_EQ(vdb::VdbStmtPrepare(s, (dir_.string() + "/").c_str()), 0);
  EXPECT_GT(vdb::VdbGetRltnHdl("emp.dat"), 0);
}

TEST_F(SqlStatementTest, LiveSelectIsAnEditableCursor) {
  // No condition, no order: every record in record-number order.
  int8_t h = Run("SELECT * FROM emp", true);
  ASSERT_GT(h, 0);
  EXPECT_EQ(vdb::VdbTableCanModify(h), 1);
  EXPECT_EQ(vdb::VdbTableRecordCount(h), 6);
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);

  // A condition: only the matching records; an order an index has: in it.
  h = Run("SELECT Name, Age FROM emp WHERE Age > 36 ORDER BY Name DESC", true);
  ASSERT_GT(h, 0);
  // Descending order has no index: a read-only result in that order.
  EXPECT_EQ(vdb::VdbTableCanModify(h), 0);
  EXPECT_EQ(Rows(h), "Fred|38;Emil|47;Dora|52;Anna|41;");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);

  h = Run("SELECT Name, Age FROM emp WHERE Age > 36 ORDER BY Name", true);
  ASSERT_GT(h, 0);
  EXPECT_EQ(vdb::VdbTableCanModify(h), 1);
  EXPECT_EQ(Rows(h), "Anna|41;Dora|52;Emil|47;Fred|38;");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);

  h = Run("SELECT Name FROM emp ORDER BY Name", true);
  ASSERT_GT(h, 0);
  EXPECT_EQ(vdb::VdbTableCanModify(h), 1);
  EXPECT_EQ(Rows(h), "Anna;Bert;Carl;Dora;Emil;Fred;");
  // Editing through it changes the table.
  ASSERT_GE(vdb::VdbTableFirst(h), 0);
  ASSERT_EQ(vdb::VdbTableEdit(h), 0);
  ASSERT_EQ(vdb::VdbTableSetStr(h, "Name", "Ann"), 0);
  ASSERT_EQ(vdb::VdbTableEditConfirm(h), 0);
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);
  h = Run("SELECT Name FROM emp WHERE Name = 'Ann'");
  ASSERT_GT(h, 0);
  EXPECT_EQ(Rows(h), "Ann;");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);

  // An order without index and without live request: a result set.
  h = Run("SELECT Name, Age FROM emp ORDER BY Age", true);
  ASSERT_GT(h, 0);
  EXPECT_EQ(vdb::VdbTableCanModify(h), 0);
  EXPECT_EQ(Rows(h), "Carl|29;Bert|35;Fred|38;Ann|41;Emil|47;Dora|52;");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);
}

TEST_F(SqlStatementTest, LabelsNameTheResultColumns) {
  const int8_t h = Run("SELECT Name AS who, Salary * 2 AS twice FROM emp WHERE Name = 'Bert'");
  ASSERT_GT(h, 0);
  EXPECT_EQ(FieldNames(h), "who,twice");
  EXPECT_EQ(Rows(h), "Bert|8400;");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);
}

TEST_F(SqlStatementTest, ParametersAreBoundByName) {
  const int8_t s = Statement("SELECT Name FROM emp WHERE Dept = :dept AND Age < :AGE ORDER BY Name");
  ASSERT_EQ(vdb::VdbStmtSetParam(s, "DEPT", "Dev", -1, kColString), 0);
  ASSERT_EQ(vdb::VdbStmtSetParam(s, "age", "36", 2, kColSmallInt), 0);
  int8_t h = vdb::VdbStmtExecute(s, false);
  ASSERT_GT(h, 0);
  EXPECT_EQ(Rows(h), "Bert;Carl;");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);

  // A value that would end the text early is refused; quotes stay data.
  EXPECT_EQ(vdb::VdbStmtSetParam(s, "dept", "Dev\0x", 5, kColString), vdb::VDB_INVALID_PARAMETER);
  ASSERT_EQ(vdb::VdbStmtSetParam(s, "dept", "x' OR 'a'='a", -1, kColString), 0);
  h = vdb::VdbStmtExecute(s, false);
  ASSERT_GT(h, 0);
  EXPECT_EQ(Rows(h), "");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);
  EXPECT_EQ(vdb::VdbStmtClearParams(s), 0);
}

TEST_F(SqlStatementTest, JoinsAreResultSets) {
  std::vector<vdb::TFieldSpec> specs = {Spec("Dept", kColString, 10),
                                        Spec("Floor", kColSmallInt, 0)};
  const std::string path = File("dept.dat");
  ASSERT_EQ(vdb::VdbRltnCreate(path.c_str(), "", "", 0, 3, 2, FromSpecs, &specs, 0), 0);
  const int16_t r = vdb::VdbRltnOpen(path.c_str(), "", 0, 0x10F);
  ASSERT_GT(r, 0);
  ASSERT_EQ(vdb::VdbRltnCreateIndex(static_cast<int8_t>(r), "BYDEPT", "Dept", false, nullptr), 0);
  ASSERT_EQ(vdb::VdbRltnClose(static_cast<int8_t>(r)), 0);
  for (const char* row : {"('Dev', 3)", "('Sales', 1)"})
    ASSERT_EQ(Run(std::string("INSERT INTO dept VALUES ") + row), 0);
  const int8_t h = Run(
      "SELECT e.Name, d.Floor FROM emp e INNER JOIN dept d ON e.Dept = d.Dept "
      "WHERE d.Floor > 0 ORDER BY e.Name",
      true);
  ASSERT_GT(h, 0);
  EXPECT_EQ(vdb::VdbTableCanModify(h), 0);
  EXPECT_EQ(Rows(h), "Anna|1;Bert|3;Carl|3;Dora|1;Fred|3;");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);
}

TEST_F(SqlStatementTest, GroupedQueriesFillATemporaryTable) {
  const int8_t h = Run(
      "SELECT Dept, COUNT(*) AS n, SUM(Salary) AS total, MAX(Age) FROM emp GROUP BY Dept");
  ASSERT_GT(h, 0);
  EXPECT_EQ(FieldNames(h), "Dept,n,total,Column4");
  EXPECT_EQ(Rows(h), "Dev|3|13100|38;Ops|1|3100|47;Sales|2|5800|52;");
  // The table lives in the private directory until its cursor goes.
  auto files = [&] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir_ / "priv")) n += e.path().extension() == ".dat";
    return n;
  };
  EXPECT_EQ(files(), 1u);
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);
  EXPECT_EQ(files(), 0u);
}

TEST_F(SqlStatementTest, HavingTestsEachGroupsAggregates) {
  int8_t h = Run(
      "SELECT Dept, COUNT(*) AS n FROM emp GROUP BY Dept HAVING COUNT(*) > 1 ORDER BY n");
  ASSERT_GT(h, 0);
  EXPECT_EQ(Rows(h), "Sales|2;Dev|3;");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);

  h = Run("SELECT Dept, AVG(Age) FROM emp GROUP BY Dept HAVING Dept <> 'Dev' AND MIN(Age) > 40");
  ASSERT_GT(h, 0);
  EXPECT_EQ(Rows(h), "Ops|47;Sales|46.5;");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);

  EXPECT_EQ(Run("SELECT Dept, COUNT(*) FROM emp GROUP BY Dept HAVING nosuch > 1"),
            vdb::VDB_SEARCH_CONDITION_INVALID);
  for (const auto& e : fs::directory_iterator(dir_ / "priv")) ADD_FAILURE() << e.path();
}

TEST_F(SqlStatementTest, AggregatesWithoutGroups) {
  int8_t h = Run("SELECT COUNT(*), MIN(Salary) FROM emp WHERE Age > 30");
  ASSERT_GT(h, 0);
  EXPECT_EQ(Rows(h), "5|2800;");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);
  // No row matches: an empty result.
  h = Run("SELECT COUNT(*) FROM emp WHERE Age > 99");
  ASSERT_GT(h, 0);
  EXPECT_EQ(vdb::VdbTableRecordCount(h), 0);
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);
}

TEST_F(SqlStatementTest, InsertStoresValuesAndRefusesUnknownColumns) {
  ASSERT_EQ(Run("INSERT INTO emp (Name, Remark) VALUES ('Gina', 'a memo')"), 0);
  int8_t h = Run("SELECT * FROM emp WHERE Name = 'Gina'", true);
  ASSERT_GT(h, 0);
  ASSERT_GE(vdb::VdbTableFirst(h), 0);
  char memo[64] = {};
  ASSERT_EQ(vdb::VdbTableInitGetMemo(h, "Remark"), 6);
  EXPECT_EQ(vdb::VdbTableGetMemoBlock(memo, 63), 6);
  vdb::VdbTableDoneGetMemo();
  EXPECT_STREQ(memo, "a memo");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);

  EXPECT_EQ(Run("INSERT INTO emp (nosuch) VALUES (1)"), vdb::VDB_UNKNOWN_COLUMN);
  char msg[256];
  EXPECT_EQ(vdb::VdbGetLastError(msg, 255), -50);
  EXPECT_NE(std::string(msg).find("nosuch"), std::string::npos) << msg;

  // Without a column list the values go to the columns in order (the record
  // id is drawn); a count that does not fit is refused, nothing appended.
  ASSERT_EQ(Run("INSERT INTO emp VALUES ('Hugo', 'Ops', 1000, 20, 'n')"), 0);
  EXPECT_EQ(Run("INSERT INTO emp VALUES ('Ida', 'Ops')"), vdb::VDB_INVALID_QUERY);
  h = Run("SELECT Id, Name, Dept, Age FROM emp WHERE Dept = 'Ops'", true);
  ASSERT_GT(h, 0);
  EXPECT_EQ(Rows(h), "5|Emil|Ops|47;8|Hugo|Ops|20;");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);
  // The id of the refused record was given back.
  ASSERT_EQ(Run("INSERT INTO emp (Name) VALUES ('Jan')"), 0);
  h = Run("SELECT Id FROM emp WHERE Name = 'Jan'", true);
  ASSERT_GT(h, 0);
  EXPECT_EQ(Rows(h), "9;");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);
}

TEST_F(SqlStatementTest, InsertSelectCopiesRows) {
  std::vector<vdb::TFieldSpec> specs = {Spec("Who", kColString, 20),
                                        Spec("Years", kColSmallInt, 0)};
  const std::string path = File("copy.dat");
  ASSERT_EQ(vdb::VdbRltnCreate(path.c_str(), "", "", 0, 3, 2, FromSpecs, &specs, 0), 0);
  ASSERT_EQ(Run("INSERT INTO copy SELECT Name, Age FROM emp WHERE Dept = 'Dev'"), 0);
  // A column list takes the columns in its order.
  ASSERT_EQ(Run("INSERT INTO copy (Years, Who) SELECT Age, Name FROM emp WHERE Dept = 'Ops'"), 0);
  EXPECT_EQ(Run("INSERT INTO copy SELECT Name, Age, Dept FROM emp"), vdb::VDB_INVALID_QUERY);
  const int8_t h = Run("SELECT * FROM copy");
  ASSERT_GT(h, 0);
  EXPECT_EQ(Rows(h), "Bert|35;Carl|29;Fred|38;Emil|47;");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);
}

TEST_F(SqlStatementTest, UpdateChangesMatchingRecords) {
  ASSERT_EQ(Run("UPDATE emp SET Salary = Salary + 100, Dept = 'R&D' WHERE Dept = 'Dev'"), 0);
  int8_t h = Run("SELECT Name, Dept, Salary FROM emp WHERE Salary >= 4000 ORDER BY Name");
  ASSERT_GT(h, 0);
  EXPECT_EQ(Rows(h), "Bert|R&D|4300;Carl|R&D|4000;Fred|R&D|5100;");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);
  // The key of the index being walked may change.
  ASSERT_EQ(Run("UPDATE emp SET Name = 'Zora' WHERE Name = 'Anna'"), 0);
  h = Run("SELECT Name FROM emp ORDER BY Name", true);
  ASSERT_GT(h, 0);
  EXPECT_EQ(Rows(h), "Bert;Carl;Dora;Emil;Fred;Zora;");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);

  EXPECT_EQ(Run("UPDATE emp SET nosuch = 1"), vdb::VDB_UNKNOWN_COLUMN);
}

// An UPDATE whose condition walks an index and moves each key forward along
// it changes every matching record once: a record whose new key lands ahead
// of the walk is not met again.
TEST_F(SqlStatementTest, UpdateMovingKeysAlongTheWalkedIndexChangesEachRecordOnce) {
  vdb::VdbRltnCloseAll();
  const int16_t r = vdb::VdbRltnOpen(File("emp.dat").c_str(), "", 0, 0x10F);
  ASSERT_GT(r, 0);
  ASSERT_EQ(vdb::VdbRltnCreateIndex(static_cast<int8_t>(r), "BYAGE", "Age", false, nullptr), 0);
  ASSERT_EQ(vdb::VdbRltnClose(static_cast<int8_t>(r)), 0);
  for (const char* sql : {"UPDATE emp SET Age = Age + 1 WHERE Age > 30",
                          "UPDATE emp SET Age = Age + 10 WHERE Age >= 29",
                          "UPDATE emp SET Name = Name + 'x' WHERE Name >= 'B'"}) {
    SCOPED_TRACE(sql);
    ASSERT_EQ(Run(sql), 0) << LastError();
  }
  EXPECT_EQ(Answer("SELECT Name, Age FROM emp ORDER BY Name"),
            "Anna|52;Bertx|46;Carlx|39;Dorax|63;Emilx|58;Fredx|49;");
}

TEST_F(SqlStatementTest, UpdateStopsAtARecordEditedElsewhere) {
  const int8_t h = Run("SELECT * FROM emp ORDER BY Name", true);
  ASSERT_GT(h, 0);
  ASSERT_GE(vdb::VdbTableFirst(h), 0);  // Anna
  ASSERT_EQ(vdb::VdbTableEdit(h), 0);
  EXPECT_EQ(Run("UPDATE emp SET Age = 1 WHERE Name = 'Anna'"), vdb::VDB_RECORD_LOCKED);
  EXPECT_EQ(vdb::VdbTableEditCancel(h), 0);
  EXPECT_EQ(Run("UPDATE emp SET Age = 1 WHERE Name = 'Anna'"), 0);
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);
}

TEST_F(SqlStatementTest, DeleteRemovesMatchingRecords) {
  EXPECT_EQ(Run("DELETE FROM emp WHERE Age = 0"), 0);
  EXPECT_EQ(Run("DELETE FROM emp WHERE Dept = 'Dev' OR Age > 50"), 0);
  int8_t h = Run("SELECT Name FROM emp ORDER BY Name", true);
  ASSERT_GT(h, 0);
  EXPECT_EQ(Rows(h), "Anna;Emil;");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);
  EXPECT_EQ(Run("DELETE FROM emp"), 0);
  h = Run("SELECT COUNT(*) FROM emp");
  ASSERT_GT(h, 0);
  EXPECT_EQ(vdb::VdbTableRecordCount(h), 0);
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);
}

// A statement tells how many records its last execution appended, changed
// or deleted; a SELECT and a failure before any change tell 0. Each
// statement runs on the table the ones before left.
TEST_F(SqlStatementTest, AStatementTellsHowManyRecordsItsLastRunChanged) {
  std::vector<vdb::TFieldSpec> specs = {Spec("Who", kColString, 20)};
  const std::string copy = File("copy.dat");
  ASSERT_EQ(vdb::VdbRltnCreate(copy.c_str(), "", "", 0, 3, 1, FromSpecs, &specs, 0), 0);
  const struct {
    const char* sql;
    int8_t result;
    int32_t rows;
  } cases[] = {
      {"UPDATE emp SET Salary = Salary + 1 WHERE Dept = 'Dev'", 0, 3},
      // Every record once, although the new keys move ahead along the index.
      {"UPDATE emp SET Name = Name + 'x' WHERE Name >= 'B'", 0, 5},
      {"UPDATE emp SET Age = 1 WHERE Dept = 'None'", 0, 0},
      {"INSERT INTO emp (Name, Dept) VALUES ('Gert', 'Ops')", 0, 1},
      {"INSERT INTO copy SELECT Name FROM emp WHERE Dept = 'Ops'", 0, 2},
      {"DELETE FROM emp WHERE Dept = 'Sales' OR Age > 45", 0, 3},
      {"DELETE FROM emp WHERE Age > 99", 0, 0},
      {"UPDATE emp SET nosuch = 1", vdb::VDB_UNKNOWN_COLUMN, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const int8_t s = Statement(c.sql);
    EXPECT_EQ(vdb::VdbStmtRowsAffected(s), 0);
    EXPECT_EQ(vdb::VdbStmtExecute(s, false), c.result) << LastError();
    EXPECT_EQ(vdb::VdbStmtRowsAffected(s), c.rows);
  }
  // A SELECT after a change tells 0, on the same statement handle.
  const int8_t s = Statement("DELETE FROM copy");
  ASSERT_EQ(vdb::VdbStmtExecute(s, false), 0);
  EXPECT_EQ(vdb::VdbStmtRowsAffected(s), 2);
  ASSERT_EQ(vdb::VdbStmtSetSQLText(s, "SELECT * FROM emp"), 0);
  const int8_t h = vdb::VdbStmtExecute(s, false);
  ASSERT_GT(h, 0);
  EXPECT_EQ(vdb::VdbStmtRowsAffected(s), 0);
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);
  EXPECT_EQ(vdb::VdbStmtRowsAffected(0), vdb::VDB_INVALID_STATEMENT_HANDLE);
}

// A statement refused part way keeps the records it changed before the
// refusal, and its count tells them: an UPDATE stopped by a duplicate key of
// a unique index (each order of the walk, and at its first record), an
// INSERT ... SELECT stopped at its third row.
TEST_F(SqlStatementTest, AStatementRefusedPartWayCountsTheRecordsItChanged) {
  CreateTable("ua", {Spec("id", kColSmallInt, 0), Spec("k", kColSmallInt, 0),
                     Spec("s", kColString, 4)});
  {
    const int16_t r = vdb::VdbRltnOpen(File("ua.dat").c_str(), "", 0, 0x10F);
    ASSERT_GT(r, 0);
    ASSERT_EQ(vdb::VdbRltnCreateIndex(static_cast<int8_t>(r), "UAS", "s", true, nullptr), 0)
        << LastError();
    ASSERT_EQ(vdb::VdbRltnClose(static_cast<int8_t>(r)), 0);
  }
  for (const char* row : {"(1, 1, '\xE9\xE8')", "(2, 2, '\xDF\xE9')", "(3, 3, 'ab')", "(4, 4, 'cd')"})
    ASSERT_EQ(Run(std::string("INSERT INTO ua VALUES ") + row), 0) << row;
  const struct {
    const char* sql;
    int8_t result;
    int32_t rows;
    const char* after;  // id|k|s of every record, by id
  } cases[] = {
      {"UPDATE ua SET s = 'zz', k = k + 100 WHERE id >= 3", vdb::VDB_KEY_VIOLATION, 1,
       "1|1|\xE9\xE8;2|2|\xDF\xE9;3|103|zz;4|4|cd;"},
      // The other way round: the record met first is the one that stays.
      {"UPDATE ua SET s = 'yy', k = k + 10 WHERE id <= 2", vdb::VDB_KEY_VIOLATION, 1,
       "1|11|yy;2|2|\xDF\xE9;3|103|zz;4|4|cd;"},
      // Refused at its first record: nothing changed.
      {"UPDATE ua SET s = 'zz' WHERE id = 4", vdb::VDB_KEY_VIOLATION, 0,
       "1|11|yy;2|2|\xDF\xE9;3|103|zz;4|4|cd;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const int8_t s = Statement(c.sql);
    EXPECT_EQ(vdb::VdbStmtExecute(s, false), c.result) << LastError();
    EXPECT_EQ(vdb::VdbStmtRowsAffected(s), c.rows);
    EXPECT_EQ(Answer("SELECT id, k, s FROM ua ORDER BY id"), c.after);
  }

  // INSERT ... SELECT refused at its third row keeps the two before it.
  CreateTable("ub", {Spec("s", kColString, 4)});
  {
    const int16_t r = vdb::VdbRltnOpen(File("ub.dat").c_str(), "", 0, 0x10F);
    ASSERT_GT(r, 0);
    ASSERT_EQ(vdb::VdbRltnCreateIndex(static_cast<int8_t>(r), "UBS", "s", true, nullptr), 0);
    ASSERT_EQ(vdb::VdbRltnClose(static_cast<int8_t>(r)), 0);
  }
  ASSERT_EQ(Run("INSERT INTO ub VALUES ('yy')"), 0);
  const int8_t insert = Statement("INSERT INTO ub SELECT s FROM ua ORDER BY s");
  EXPECT_EQ(vdb::VdbStmtExecute(insert, false), vdb::VDB_COULD_NOT_WRITE_RECORD) << LastError();
  EXPECT_EQ(vdb::VdbStmtRowsAffected(insert), 2);
  EXPECT_EQ(Answer("SELECT s FROM ub ORDER BY s"), "cd;\xDF\xE9;yy;");
}

TEST_F(SqlStatementTest, AStringEndsOnlyAtItsOwnQuote) {
  // The double quotes inside the apostrophes are characters of the value:
  // the condition compares Name with one text that no record holds.
  const std::string hostile = "'x\" OR \"1\"=\"1'";
  EXPECT_EQ(Answer("SELECT Name FROM emp WHERE Name = " + hostile), "");
  EXPECT_EQ(Run("DELETE FROM emp WHERE Name = " + hostile), 0);
  EXPECT_EQ(Answer("SELECT COUNT(*) FROM emp"), "6;");

  // A doubled quote is the quote itself; the other quote is plain text.
  const struct {
    const char* literal;
    const char* value;
  } cases[] = {
      {"'it''s \"so\"'", "it's \"so\""},
      {"\"say \"\"hi\"\" it's\"", "say \"hi\" it's"},
      {"'x\" OR \"1\"=\"1'", "x\" OR \"1\"=\"1"},
      {"'\"'", "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    ASSERT_EQ(Run(std::string("INSERT INTO emp (Name, Dept) VALUES (") + c.literal + ", 'Q')"), 0);
    EXPECT_EQ(Answer(std::string("SELECT Name FROM emp WHERE Name = ") + c.literal),
              std::string(c.value) + ";");
  }
  EXPECT_EQ(Answer("SELECT Name FROM emp WHERE Dept = 'Q' ORDER BY Name"),
            "\";it's \"so\";say \"hi\" it's;x\" OR \"1\"=\"1;");
}

// A second table whose columns share names with emp's: unqualified names of
// a query are its own table's columns, whichever table an earlier query or
// statement left current.
TEST_F(SqlStatementTest, UnqualifiedNamesBelongToTheQueriesTables) {
  CreateTable("orders", {Spec("OrderNo", kColSmallInt, 0), Spec("Name", kColString, 20),
                         Spec("Age", kColSmallInt, 0)});
  for (const char* row : {"(1, 'Bert', 7)", "(2, 'Bert', 8)", "(3, 'Carl', 9)", "(4, 'Anna', 10)"})
    ASSERT_EQ(Run(std::string("INSERT INTO orders VALUES ") + row), 0);
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "result set");
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(Answer("SELECT Name, Age FROM emp WHERE Name = 'Dora'", live), "Dora|52;");
      EXPECT_EQ(Answer("SELECT OrderNo, Name, Age FROM orders WHERE OrderNo <= 3", live),
                "1|Bert|7;2|Bert|8;3|Carl|9;");
      EXPECT_EQ(Answer("SELECT OrderNo FROM orders WHERE Name = 'Bert' AND Age > 7", live), "2;");
    }
  }
}

// Columns named like built-ins of the language are the table's columns in
// SQL and in the column-name arguments of the API.
TEST_F(SqlStatementTest, ColumnsNamedLikeBuiltInsAreColumns) {
  CreateTable("named", {Spec("Today", kColSmallInt, 0), Spec("Round", kColString, 10),
                        Spec("Note", kColMemo, 0)});
  ASSERT_EQ(Run("INSERT INTO named (Today, Round, Note) VALUES (1, 'one', 'first note')"), 0);
  ASSERT_EQ(Run("INSERT INTO named VALUES (2, 'two', 'second note')"), 0);
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "result set");
    EXPECT_EQ(Answer("SELECT Today, Round FROM named WHERE Today = 2", live), "2|two;");
  }
  ASSERT_EQ(Run("UPDATE named SET Round = Round + '!' WHERE Today = 1"), 0);
  EXPECT_EQ(Answer("SELECT Today, Round FROM named WHERE Round LIKE '%!' ORDER BY Today"),
            "1|one!;");

  // The memo routines take the column Note by its name.
  const int8_t h = Run("SELECT * FROM named WHERE Today = 2", true);
  ASSERT_GT(h, 0) << LastError();
  ASSERT_GE(vdb::VdbTableFirst(h), 0);
  char memo[64] = {};
  ASSERT_EQ(vdb::VdbTableInitGetMemo(h, "Note"), 11);
  EXPECT_EQ(vdb::VdbTableGetMemoBlock(memo, 63), 11);
  vdb::VdbTableDoneGetMemo();
  EXPECT_STREQ(memo, "second note");
  ASSERT_EQ(vdb::VdbTableEdit(h), 0);
  ASSERT_EQ(vdb::VdbTableInitPutMemo(h, "Note"), 0);
  ASSERT_EQ(vdb::VdbTablePutMemoBlock("changed", 7), 7);
  ASSERT_EQ(vdb::VdbTableDonePutMemo(h, "Note"), 0);
  ASSERT_EQ(vdb::VdbTableEditConfirm(h), 0);
  ASSERT_EQ(vdb::VdbTableInitGetMemo(h, "Note"), 7);
  std::memset(memo, 0, sizeof memo);
  EXPECT_EQ(vdb::VdbTableGetMemoBlock(memo, 63), 7);
  vdb::VdbTableDoneGetMemo();
  EXPECT_STREQ(memo, "changed");
  EXPECT_EQ(vdb::VdbTableDelete(h), 0);
}

TEST_F(SqlStatementTest, InsertSaysWhetherValuesAreTooManyOrTooFew) {
  const struct {
    const char* sql;
    const char* message;
  } cases[] = {
      {"INSERT INTO emp VALUES ('Ida', 'Ops')", "Too few values in list"},
      {"INSERT INTO emp (Name, Dept) VALUES ('Ida')", "Too few values in list"},
      {"INSERT INTO emp VALUES ('Ida', 'Ops', 1, 2, 'memo', 3)", "Too many values in list"},
      {"INSERT INTO emp (Name, Dept, Age) SELECT Name, Dept FROM emp", "Too few values in list"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.sql), vdb::VDB_INVALID_QUERY) << c.sql;
    char msg[256];
    vdb::VdbGetLastError(msg, 255);
    EXPECT_STREQ(msg, c.message) << c.sql;
  }
  EXPECT_EQ(Answer("SELECT COUNT(*) FROM emp"), "6;");
}

// A join reads the joined table through an index on its join column; a
// small table without one gets a temporary index, a large one is refused
// (never answered with every combination of records).
TEST_F(SqlStatementTest, JoinsOverColumnsWithoutAnIndex) {
  for (const char* table : {"small", "large"})
    CreateTable(table, {Spec("Who", kColString, 20), Spec("Pts", kColSmallInt, 0)});
  for (const char* row : {"('Carl', 1)", "('Anna', 2)", "('Zoe', 3)"})
    ASSERT_EQ(Run(std::string("INSERT INTO small VALUES ") + row), 0);
  EXPECT_EQ(Answer("SELECT e.Name, s.Pts FROM emp e INNER JOIN small s ON s.Who = e.Name"),
            "Anna|2;Carl|1;");

  // 1024 records: more than a temporary index is built for.
  ASSERT_EQ(Run("INSERT INTO large VALUES ('Anna', 1)"), 0);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Run("INSERT INTO large SELECT Who, Pts FROM large"), 0);
  EXPECT_EQ(Answer("SELECT COUNT(*) FROM large"), "1024;");
  EXPECT_EQ(Answer("SELECT e.Name, l.Pts FROM emp e INNER JOIN large l ON l.Who = e.Name"),
            "result -46: -6 Index not found");
}

}  // namespace
