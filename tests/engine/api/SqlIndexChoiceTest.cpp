// A SELECT answered through an index range finds exactly the rows, in
// exactly the order, that evaluating every record finds: the SELECTs of the
// SQL suites run both ways over tables with an index on nearly every
// column, their records stored out of key order. A keyed query reads only
// the records it returns.
#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/api/VdbSqlExecutor.h"
#include "engine/query/VdbSqlParser.h"
#include "engine/storage/LowFiles.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb::test {
namespace {

// Counts the bytes read from the file it is put on.
class ReadCounter : public LowFileIo {
 public:
  ssize_t Read(LowFile&, int fd, uint8_t* buf, size_t n, int64_t pos) override {
    const ssize_t got = SystemRead(fd, buf, n, pos);
    if (got > 0) bytes += got;
    return got;
  }
  ssize_t Write(LowFile&, int fd, const uint8_t* buf, size_t n, int64_t pos) override {
    return SystemWrite(fd, buf, n, pos);
  }
  int64_t bytes = 0;
};

// Stored in this order: neither names, ages, cities nor departments come in
// key order, and several keys repeat.
const char* const kEmployees[] = {
    "('Mona', 'Sales', 3600, 36, 'Oslo')",  "('Bert', 'Dev', 4200, 35, 'Oslo')",
    "('Olga', 'Dev', 3950, 31, 'Lima')",    "('Anna', 'Sales', 3000.5, 41, 'Rome')",
    "(Name, Dept, Age, City) VALUES ('Gina', 'Ops', 23, 'Oslo')",
    "('Hans', 'Sales', 2500, 61, 'Rome')",  "('Carl', 'Dev', 3900, 29, 'Rome')",
    "('Dora', 'Sales', 2800, 52, 'Oslo')",  "('Nils', 'Legal', 4100, 49, 'Rome')",
    "('Emil', 'Ops', 3100, 47, 'Rome')",    "('Fred', 'Dev', 5000, 38, 'Lima')",
    "('Ida', 'Dev', 4700.25, 44, 'Oslo')",  "('Jan', 'Legal', 3300, 33, 'Lima')",
    "(Name, Dept, Age, City) VALUES ('Karl', 'Dev', 27, 'Rome')",
    "('Lena', 'Ops', 2900, 58, 'Lima')",    "('Paul', 'Sales', 2700, 26, 'Rome')",
    "('Anna', 'Ops', 3100, 35, 'Bern')",    "('Bert', 'Sales', 2900, 41, 'Lima')",
};
const char* const kDepartments[] = {"('Sales', 1, 'Hans')", "('Ops', 2, 'Lena')",
                                    "('Dev', 3, 'Ida')",    "('Admin', 4, 'Zoe')",
                                    "('Dev', 5, 'Olga')"};

// The SELECTs of the SQL suites, and more that an index can answer.
const char* const kSelects[] = {
    // Comparisons, AND / OR / NOT.
    "SELECT Name, Age FROM emp WHERE Age > 40",
    "SELECT Name FROM emp WHERE Age >= 38 AND Dept = 'Dev'",
    "SELECT Name FROM emp WHERE Age < 28 OR Age > 55",
    "SELECT Name FROM emp WHERE NOT (Dept = 'Dev')",
    "SELECT Name FROM emp WHERE NOT Dept = 'Dev' AND Age < 45",
    "SELECT Name, Dept FROM emp WHERE Age <> 35 AND City = 'Oslo'",
    "SELECT Name FROM emp WHERE Age = 41",
    "SELECT Name FROM emp WHERE Age = 41 AND City = 'Lima'",
    "SELECT Name FROM emp WHERE Name <= 'Carl'",
    "SELECT Name FROM emp WHERE Name > 'M'",
    "SELECT Name, City FROM emp WHERE Name = 'Anna'",
    "SELECT Name, City FROM emp WHERE Name = 'anna'",
    "SELECT Name FROM emp WHERE Name = 'Nobody'",
    "SELECT Name FROM emp WHERE City = 'Rome' AND (Age < 30 OR Salary > 4000)",
    "SELECT Name FROM emp WHERE (Dept = 'Dev' OR Dept = 'Ops') AND NOT City = 'Lima'",
    "SELECT Name FROM emp WHERE Dept = 'dev'",
    "SELECT Name, Salary FROM emp WHERE Salary > 3500",
    "SELECT Name FROM emp WHERE Salary < 3000 OR Age > 50",
    "SELECT Name FROM emp WHERE Salary >= 2900 AND Salary <= 3100",
    "SELECT Name FROM emp WHERE Age > 30 AND Age < 40 AND Dept <> 'Dev'",
    "SELECT Name FROM emp WHERE 40 < Age",
    // LIKE, BETWEEN, IS NULL.
    "SELECT Name FROM emp WHERE Name LIKE 'A%'",
    "SELECT Name FROM emp WHERE Name LIKE 'a%'",
    "SELECT Name FROM emp WHERE Name LIKE '%an%'",
    "SELECT Name FROM emp WHERE Name LIKE '_o%'",
    "SELECT Name FROM emp WHERE Name LIKE 'k%'",
    "SELECT Name FROM emp WHERE Name LIKE '%a'",
    "SELECT Name FROM emp WHERE City LIKE 'Ro%' AND Age > 40",
    "SELECT Name FROM emp WHERE Age BETWEEN 30 AND 40",
    "SELECT Name FROM emp WHERE Name BETWEEN 'B' AND 'H'",
    "SELECT Name FROM emp WHERE Salary BETWEEN 2800 AND 3600",
    "SELECT Name FROM emp WHERE Salary IS NULL",
    "SELECT Name FROM emp WHERE Salary IS NOT NULL AND Age < 35",
    "SELECT Name, Salary FROM emp WHERE Age < 30",
    // Select items and ORDER BY.
    "SELECT * FROM emp WHERE Dept = 'Legal'",
    "SELECT Name, Salary * 2 FROM emp WHERE Salary IS NOT NULL",
    "SELECT Name, Salary + 100 FROM emp WHERE Age > 45",
    "SELECT UPPER(Name), LOWER(City) FROM emp WHERE Dept = 'Ops'",
    "SELECT Name FROM emp ORDER BY Name",
    "SELECT Name, Age FROM emp ORDER BY Age DESC",
    "SELECT Dept, Name FROM emp ORDER BY Dept, Name",
    "SELECT Dept, Age, Name FROM emp ORDER BY Dept DESC, Age",
    "SELECT Name, Salary FROM emp WHERE Salary IS NOT NULL ORDER BY Salary DESC",
    "SELECT City, Name FROM emp WHERE Age > 30 ORDER BY City, Name DESC",
    "SELECT Name, Age FROM emp WHERE Age > 36 ORDER BY Name DESC",
    "SELECT Name, Age FROM emp WHERE Name >= 'C' ORDER BY Age",
    "SELECT Name, Dept FROM emp WHERE Dept = 'Dev' ORDER BY Name",
    // Orders with missing values, ties, descending and several keys.
    "SELECT Name, Salary FROM emp ORDER BY Salary",
    "SELECT Name, Salary FROM emp ORDER BY Salary DESC, Name",
    "SELECT Age, Name FROM emp WHERE Age BETWEEN 33 AND 41 ORDER BY Age DESC",
    "SELECT Dept, City, Name FROM emp ORDER BY Dept DESC, City, Name DESC",
    "SELECT City, Salary, Name FROM emp WHERE Name > 'B' ORDER BY City, Salary DESC",
    // Aggregates.
    "SELECT COUNT(*) FROM emp",
    "SELECT COUNT(*) FROM emp WHERE Age > 40",
    "SELECT SUM(Age), MIN(Age), MAX(Age) FROM emp",
    "SELECT AVG(Age) FROM emp WHERE Dept = 'Dev'",
    "SELECT MIN(Salary), MAX(Salary) FROM emp WHERE Salary IS NOT NULL",
    "SELECT COUNT(*) FROM emp WHERE Age > 99",
    "SELECT SUM(Age) FROM emp WHERE Dept = 'None'",
    "SELECT Dept, COUNT(*) FROM emp WHERE Age > 40",
    "SELECT COUNT(*), MAX(d.Floor) FROM emp e INNER JOIN dept d ON e.Dept = d.Dept",
    "SELECT COUNT(*), SUM(Salary), MIN(Salary) FROM emp WHERE Name >= 'H'",
    // GROUP BY and HAVING.
    "SELECT Dept, COUNT(*) FROM emp GROUP BY Dept",
    "SELECT Dept, SUM(Age), AVG(Age) FROM emp GROUP BY Dept",
    "SELECT Dept, MIN(Age), MAX(Age) FROM emp GROUP BY Dept",
    "SELECT City, Dept, COUNT(*) FROM emp GROUP BY City, Dept",
    "SELECT Dept, COUNT(*) FROM emp WHERE Age > 30 GROUP BY Dept ORDER BY Dept DESC",
    "SELECT Dept, COUNT(*) AS n FROM emp GROUP BY Dept HAVING COUNT(*) > 2",
    "SELECT Dept, MAX(Age) FROM emp GROUP BY Dept HAVING MAX(Age) < 55",
    "SELECT Dept, SUM(Age) FROM emp GROUP BY Dept HAVING SUM(Age) > 100 AND Dept <> 'Sales'",
    "SELECT Dept, COUNT(*) AS n FROM emp GROUP BY Dept HAVING n > 3",
    "SELECT City, COUNT(*) FROM emp GROUP BY City HAVING Column2 > 4",
    "SELECT Dept, MAX(Age) AS oldest FROM emp GROUP BY Dept HAVING oldest > 50 AND COUNT(*) > 3",
    "SELECT City, AVG(Salary) FROM emp WHERE Salary IS NOT NULL GROUP BY City",
    "SELECT Salary, COUNT(*) FROM emp WHERE Age < 40 GROUP BY Salary",
    "SELECT City, COUNT(*) FROM emp WHERE Name >= 'D' GROUP BY City",
    "SELECT Dept, COUNT(*) AS n, SUM(Salary) AS total, MAX(Age) FROM emp GROUP BY Dept",
    "SELECT Dept, COUNT(*) AS n FROM emp GROUP BY Dept HAVING COUNT(*) > 1 ORDER BY n",
    "SELECT Dept, AVG(Age) FROM emp GROUP BY Dept HAVING Dept <> 'Dev' AND MIN(Age) > 40",
    "SELECT Salary, COUNT(*) FROM emp GROUP BY Salary",
    "SELECT Salary, COUNT(*) FROM emp GROUP BY Salary ORDER BY Salary DESC",
    "SELECT City, Dept, MAX(Age) FROM emp GROUP BY City, Dept ORDER BY City DESC, Dept",
    // Joins: the first table's condition through its index, the joined
    // table's records through the index on the join column.
    "SELECT e.Name, d.Floor FROM emp e INNER JOIN dept d ON e.Dept = d.Dept",
    "SELECT e.Name, d.Boss FROM emp e INNER JOIN dept d ON d.Dept = e.Dept "
    "WHERE d.Floor > 1 ORDER BY e.Name",
    "SELECT e.Name, d.Boss FROM emp e LEFT JOIN dept d ON e.Dept = d.Dept ORDER BY e.Name",
    "SELECT d.Dept, COUNT(*) FROM emp e INNER JOIN dept d ON e.Dept = d.Dept GROUP BY d.Dept",
    "SELECT e.Name, d.Dept FROM emp e INNER JOIN dept d ON d.Boss = e.Name",
    "SELECT d.Dept, e.Age FROM dept d INNER JOIN emp e ON e.Name = d.Boss ORDER BY e.Age",
    "SELECT e.Name, d.Floor FROM emp e INNER JOIN dept d ON e.Dept = d.Dept WHERE e.Age > 40",
    "SELECT e.Name, d.Floor FROM emp e INNER JOIN dept d ON e.Dept = d.Dept "
    "WHERE e.Name = 'Bert' AND d.Floor > 2",
    "SELECT e.Name, d.Floor FROM emp e INNER JOIN dept d ON e.Dept = d.Dept "
    "WHERE e.City = 'Oslo' OR d.Floor = 5",
    "SELECT d.Dept, e.Name FROM dept d INNER JOIN emp e ON e.Dept = d.Dept WHERE d.Dept = 'Dev'",
    "SELECT d.Floor, e.Name FROM dept d INNER JOIN emp e ON e.Dept = d.Dept "
    "WHERE d.Floor BETWEEN 2 AND 3 AND e.Age < 45",
    // Unqualified names are the columns of the query's own table.
    "SELECT Dept, Boss FROM dept WHERE Floor >= 2",
    "SELECT Name, Dept FROM emp WHERE Dept = 'Ops'",
    "SELECT Dept FROM dept WHERE Dept <> 'Dev'",
    "SELECT Dept, Boss FROM dept WHERE Dept = 'Dev'",
};

class SqlIndexChoiceTest : public CursorTest {
 protected:
  // With the default network settings every table is shared; without
  // them a table opened exclusively is the process's alone.
  virtual bool SharedTables() const { return true; }

  void SetUp() override {
    CursorTest::SetUp();
    if (SharedTables()) {
      TVdbNetParams net;
      VdbGetDefaultNetParams(net);
      std::strncpy(net.PrivateDir, dir_.Path().c_str(), sizeof net.PrivateDir - 1);
      VdbSetNetParams(net);
    }

    const std::vector<TFieldSpec> emp = {
        Spec("Name", kColString, 20), Spec("Dept", kColString, 10), Spec("Salary", kColFloat, 2),
        Spec("Age", kColSmallInt, 0), Spec("City", kColString, 12)};
    std::vector<TFieldSpec> empSpecs = emp;
    empSpecs[2].ColumnFlags = 0x08;  // Salary may hold NULL
    std::vector<TFieldSpec> dept = {Spec("Dept", kColString, 10), Spec("Floor", kColSmallInt, 0),
                                    Spec("Boss", kColString, 20)};
    CreateIndexed("emp", empSpecs,
                  {{"BYNAME", "Name"}, {"BYDEPT", "Dept"}, {"BYSAL", "Salary"},
                   {"BYAGE", "Age"}, {"BYCITY", "City"}});
    CreateIndexed("dept", dept, {{"DEPTDEPT", "Dept"}, {"DEPTFLR", "Floor"}});
    for (const char* row : kEmployees)
      ASSERT_EQ(Sql(std::string("INSERT INTO emp ") + (row[1] == '\'' ? "VALUES " : "") + row), 0)
          << row;
    for (const char* row : kDepartments)
      ASSERT_EQ(Sql(std::string("INSERT INTO dept VALUES ") + row), 0) << row;
  }
  void TearDown() override {
    VdbRltnCloseAll();
    CursorTest::TearDown();
  }

  void CreateIndexed(const std::string& name, std::vector<TFieldSpec> specs,
                     const std::vector<std::pair<const char*, const char*>>& indexes) {
    const std::string path = dir_.File(name + ".dat");
    ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, static_cast<uint16_t>(specs.size()),
                            FromSpecs, &specs, 0),
              0)
        << LastErrorMsg;
    const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
    ASSERT_GT(r, 0) << LastErrorMsg;
    for (const auto& [index, key] : indexes)
      ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), index, key, false, nullptr), 0)
          << index << ": " << LastErrorMsg;
  }

  int32_t Sql(const std::string& sql) { return RunStatement(dir_.Path(), sql); }

  // Opens sql as a result, reads Carl's age, changes it by UPDATE and reads
  // it again: the change is seen.
  void ExpectChangeSeen(const char* sql) {
    std::unique_ptr<TSqlStatement> parsed = TSqlParser(sql).ParseCommand();
    parsed->Prepare();
    const int16_t h = ExecuteSelect(dynamic_cast<TSqlSelectStatement&>(*parsed), false);
    ASSERT_GT(h, 0) << sql;
    const int8_t c = static_cast<int8_t>(h);
    auto ageOfCarl = [&] {
      for (int32_t m = VdbTableFirst(c); m >= 0; m = VdbTableMoveBy(c, 1)) {
        char name[32] = {}, age[32] = {};
        int32_t hasValue = 0;
        VdbTableGetRecordField(c, nullptr, 1, 3, name, 31, hasValue);
        VdbTableGetRecordField(c, nullptr, 2, 3, age, 31, hasValue);
        if (std::string(name) == "Carl") return std::string(age);
      }
      return std::string("none");
    };
    EXPECT_EQ(ageOfCarl(), "29") << sql;
    ASSERT_EQ(Sql("UPDATE emp SET Age = 28 WHERE Name = 'Carl'"), 0);
    EXPECT_EQ(ageOfCarl(), "28") << sql;
    ASSERT_EQ(Sql("UPDATE emp SET Age = 29 WHERE Name = 'Carl'"), 0);
    VdbTableDelete(c);
  }

  // The rows of a SELECT evaluated as how says, one "v1|v2|..." per row
  // ("<n>" for a field without a value); "error ..." when it fails.
  std::string Rows(const std::string& sql, TQueryEvaluation how) { return SelectRows(sql, how); }

  // The rows of cursor c as Rows gives them; the cursor is deleted.
  static std::string RowsOf(int8_t c) { return CursorRows(c); }
};

TEST_F(SqlIndexChoiceTest, EverySelectFindsTheSameRowsInTheSameOrderBothWays) {
  for (const char* sql : kSelects) {
    const std::string full = Rows(sql, TQueryEvaluation::Full);
    EXPECT_EQ(full.rfind("error", 0), std::string::npos) << sql << ": " << full;
    EXPECT_EQ(Rows(sql, TQueryEvaluation::ChooseIndex), full) << sql;
  }
}

// The index range is walked in key order, but the rows come in the order of
// evaluating every record (record order, then the order asked for).
TEST_F(SqlIndexChoiceTest, RowsOfAnIndexRangeComeInRecordOrder) {
  EXPECT_EQ(Rows("SELECT Name, City FROM emp WHERE Name = 'Anna'", TQueryEvaluation::ChooseIndex),
            "Anna|Rome;Anna|Bern;");
  EXPECT_EQ(Rows("SELECT Name FROM emp WHERE Name < 'D'", TQueryEvaluation::ChooseIndex),
            "Bert;Anna;Carl;Anna;Bert;");
  EXPECT_EQ(Rows("SELECT Name, Age FROM emp WHERE Age BETWEEN 35 AND 36 ORDER BY Name",
                 TQueryEvaluation::ChooseIndex),
            "Anna|35;Bert|35;Mona|36;");
}

// Rows with equal order keys keep the order in which the records are
// stored, also in a descending order and behind a first key that ties; an
// aggregate without GROUP BY forms one group per run of rows with equal
// plain columns, in record order.
TEST_F(SqlIndexChoiceTest, TiesKeepRecordOrderAndRunsFormGroups) {
  struct Case {
    const char* sql;
    const char* rows;
  };
  const Case cases[] = {
      {"SELECT Age, Name FROM emp WHERE Age BETWEEN 33 AND 41 ORDER BY Age DESC",
       "41|Anna;41|Bert;38|Fred;36|Mona;35|Bert;35|Anna;33|Jan;"},
      {"SELECT Dept, Name FROM emp WHERE Dept = 'Legal' OR Dept = 'Ops' ORDER BY Dept DESC",
       "Ops|Gina;Ops|Emil;Ops|Lena;Ops|Anna;Legal|Nils;Legal|Jan;"},
      {"SELECT City, Age, Name FROM emp WHERE City = 'Lima' ORDER BY City, Age",
       "Lima|31|Olga;Lima|33|Jan;Lima|38|Fred;Lima|41|Bert;Lima|58|Lena;"},
      {"SELECT COUNT(*), SUM(Age), MAX(Age) FROM emp WHERE Age > 40", "8.000000000000000|393.000000000000000|61;"},
      {"SELECT COUNT(*) FROM emp WHERE Age > 99", ""},
  };
  for (const Case& c : cases) {
    for (const TQueryEvaluation how : {TQueryEvaluation::Full, TQueryEvaluation::ChooseIndex})
      EXPECT_EQ(Rows(c.sql, how), c.rows) << c.sql;
  }
}

// A statement kept under its handle and executed again answers from the
// table as it is then: after rows were added, changed and deleted, and after
// an index was added and dropped, its rows are those of a full evaluation
// of the same SELECT.
TEST_F(SqlIndexChoiceTest, StatementExecutedAgainSeesTheTableAsItIsThen) {
  const int8_t emp = static_cast<int8_t>(VdbGetRltnHdl("emp"));
  ASSERT_GT(emp, 0);
  const char* const selects[] = {"SELECT Name, Age FROM emp WHERE Age BETWEEN :a AND 45",
                                 "SELECT Name, COUNT(*) FROM emp WHERE Age BETWEEN :a AND 45 "
                                 "GROUP BY Name ORDER BY Name DESC",
                                 "SELECT COUNT(*), MIN(Age), SUM(Salary) FROM emp WHERE Age BETWEEN :a AND 45"};
  // One step between two executions of each statement.
  const char* const steps[] = {
      "INSERT INTO emp VALUES ('Zeno', 'Ops', 3000, 40, 'Oslo')",
      "UPDATE emp SET Age = 44 WHERE Name = 'Carl'",
      "DELETE FROM emp WHERE Name = 'Bert'",
      "index+",
      "UPDATE emp SET Age = 30 WHERE Age = 41",
      "index-",
      "INSERT INTO emp VALUES ('Abel', 'Dev', 2000, 34, 'Rome')",
  };
  for (const char* sql : selects) {
    const int8_t s = static_cast<int8_t>(VdbStmtCreate());
    ASSERT_GT(s, 0);
    ASSERT_EQ(VdbStmtSetSQLText(s, sql), 0) << sql;
    ASSERT_EQ(VdbStmtPrepare(s, dir_.Path().c_str()), 0) << sql;
    auto executed = [&](const char* a) {
      EXPECT_EQ(VdbStmtSetParam(s, "a", a, -1, 3), 0);
      const int8_t h = VdbStmtExecute(s, false);
      return h > 0 ? RowsOf(h) : "error " + std::to_string(h);
    };
    auto full = [&](const char* a) {
      std::string text = sql;
      text.replace(text.find(":a"), 2, a);
      return Rows(text, TQueryEvaluation::Full);
    };
    // Live, the statement kept under its handle gives what a statement
    // prepared afresh gives.
    auto executedLive = [&](const char* a) {
      EXPECT_EQ(VdbStmtSetParam(s, "a", a, -1, 3), 0);
      const int8_t h = VdbStmtExecute(s, true);
      return h > 0 ? RowsOf(h) : "error " + std::to_string(h);
    };
    auto freshLive = [&](const char* a) {
      const int8_t f = static_cast<int8_t>(VdbStmtCreate());
      EXPECT_GT(f, 0);
      EXPECT_EQ(VdbStmtSetSQLText(f, sql), 0);
      EXPECT_EQ(VdbStmtPrepare(f, dir_.Path().c_str()), 0);
      EXPECT_EQ(VdbStmtSetParam(f, "a", a, -1, 3), 0);
      const int8_t h = VdbStmtExecute(f, true);
      VdbStmtDelete(f);
      return h > 0 ? RowsOf(h) : "error " + std::to_string(h);
    };
    EXPECT_EQ(executed("30"), full("30")) << sql;
    EXPECT_EQ(executedLive("30"), freshLive("30")) << sql;
    for (const char* step : steps) {
      if (std::string(step) == "index+") {
        ASSERT_EQ(VdbRltnCreateIndex(emp, "BYAGENAME", "Age,Name", false, nullptr), 0);
      } else if (std::string(step) == "index-") {
        ASSERT_EQ(VdbRltnDeleteIndex(emp, "BYAGE.ind"), 0);
      } else {
        ASSERT_EQ(Sql(step), 0) << step;
      }
      EXPECT_EQ(executed("30"), full("30")) << sql << " after " << step;
      EXPECT_EQ(executed("35"), full("35")) << sql << " after " << step;
      EXPECT_EQ(executedLive("30"), freshLive("30")) << sql << " live after " << step;
      EXPECT_EQ(executedLive("35"), freshLive("35")) << sql << " live after " << step;
    }
    ASSERT_EQ(Sql("DELETE FROM emp WHERE Name = 'Zeno' OR Name = 'Abel'"), 0);
    ASSERT_EQ(VdbRltnDeleteIndex(emp, "BYAGENAME.ind"), 0);
    ASSERT_EQ(VdbRltnCreateIndex(emp, "BYAGE", "Age", false, nullptr), 0);
    VdbStmtDelete(s);
  }
}

// A statement executed again after its table was closed and made anew
// under the same name with other columns (in another order, one more, a
// renamed one) reads the table as it is then: all its columns, in their
// new order, under their new names.
TEST_F(SqlIndexChoiceTest, StatementExecutedAgainSeesATableMadeAnewUnderItsName) {
  struct Shape {
    std::vector<TFieldSpec> specs;
    const char* rows;  // the row of key 2
    const char* name;  // the name of the last column
  };
  const Shape shapes[] = {
      {{Spec("K", kColSmallInt, 0), Spec("Name", kColString, 10)}, "2|two;", "Name"},
      {{Spec("Name", kColString, 10), Spec("Note", kColString, 8), Spec("K", kColSmallInt, 0)},
       "two|new|2;", "K"},
      {{Spec("K", kColSmallInt, 0), Spec("Label", kColString, 10)}, "2|two;", "Label"},
  };
  const int8_t s = static_cast<int8_t>(VdbStmtCreate());
  ASSERT_GT(s, 0);
  const char* const sql = "SELECT * FROM swap WHERE K = :k";
  ASSERT_EQ(VdbStmtSetSQLText(s, sql), 0);
  const std::string path = dir_.File("swap.dat");
  for (const Shape& shape : shapes) {
    const int16_t old = VdbGetRltnHdl("swap");
    if (old > 0) {
      ASSERT_EQ(VdbRltnClose(static_cast<int8_t>(old)), 0);
      ASSERT_EQ(VdbDeleteDatFile(path.c_str(), "", 0), 0);
    }
    CreateIndexed("swap", shape.specs, {{"SWAPK", "K"}});
    const bool keyFirst = shape.specs[0].Name == std::string("K");
    for (int k = 1; k <= 3; ++k) {
      const char* const names[] = {"one", "two", "three"};
      const std::string key = std::to_string(k), name = std::string("'") + names[k - 1] + "'";
      const std::string values =
          keyFirst ? key + ", " + name : name + ", 'new', " + key;
      ASSERT_EQ(Sql("INSERT INTO swap VALUES (" + values + ")"), 0) << values;
    }
    if (old <= 0) {
      ASSERT_EQ(VdbStmtPrepare(s, dir_.Path().c_str()), 0);
    }
    for (const bool live : {false, true}) {
      ASSERT_EQ(VdbStmtSetParam(s, "k", "2", -1, 3), 0);
      const int8_t h = VdbStmtExecute(s, live);
      ASSERT_GT(h, 0) << shape.rows;
      const int16_t fields = VdbTableGetNumFields(h);
      ASSERT_EQ(fields, static_cast<int16_t>(shape.specs.size()));
      TFieldSpec spec{};
      ASSERT_EQ(VdbTableGetFieldSpec(h, fields, spec), 0);
      EXPECT_EQ(std::string(spec.Name).rfind(shape.name, 0), 0u) << spec.Name;
      EXPECT_EQ(RowsOf(h), shape.rows) << "live " << live;
    }
  }
  VdbStmtDelete(s);
}

// An equality on a unique integer key finds its one record, or none, as a
// full evaluation does, through a result set and through a live cursor;
// a key range over several keys of the same index finds them all, and a
// range on a column that may hold no value finds the fields without one
// where a full evaluation does, live too.
TEST_F(SqlIndexChoiceTest, EqualityOnAUniqueKeyFindsItsOneRecord) {
  const std::string path = dir_.File("uniq.dat");
  std::vector<TFieldSpec> specs = {Spec("Id", kColLongInt, 0), Spec("Code", kColSmallInt, 0),
                                   Spec("Name", kColString, 10), Spec("Opt", kColLongInt, 0)};
  specs[3].ColumnFlags = 0x08;  // Opt may hold NULL
  ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, static_cast<uint16_t>(specs.size()),
                          FromSpecs, &specs, 0),
            0);
  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
  ASSERT_GT(r, 0);
  for (const char* row : {"(40, 4, 'd', 400)", "(-7, -3, 'm', -70)", "(0, 0, 'z', 0)",
                          "(10, 1, 'a', 100)", "(30, 3, 'c', 300)", "(20, 2, 'b', 200)",
                          "(Id, Code, Name) VALUES (11, 9, 'k')"})
    ASSERT_EQ(Sql(std::string("INSERT INTO uniq ") + (row[1] == 'I' ? "" : "VALUES ") + row), 0)
        << row;
  ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), "UID", "Id", true, nullptr), 0);
  ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), "UOPT", "Opt", true, nullptr), 0);
  ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), "UCODE", "Code", true, nullptr), 0);
  struct Case {
    const char* sql;
    const char* rows;
    const char* liveRows = nullptr;  // a live cursor's, where they come in another order
  };
  const Case cases[] = {
      {"SELECT Name FROM uniq WHERE Id = 20", "b;"},
      {"SELECT Name FROM uniq WHERE Id = 10", "a;"},
      {"SELECT Name FROM uniq WHERE Id = 21", ""},
      {"SELECT Name FROM uniq WHERE Id = 99", ""},
      {"SELECT Name FROM uniq WHERE Id = -7", "m;"},
      {"SELECT Name FROM uniq WHERE Id = 0", "z;"},
      {"SELECT Name FROM uniq WHERE Code = 3", "c;"},
      {"SELECT Name FROM uniq WHERE Code = -3", "m;"},
      {"SELECT Name FROM uniq WHERE Code = 3.5", ""},
      {"SELECT Name FROM uniq WHERE Id = 20.5", ""},
      {"SELECT Name FROM uniq WHERE Id = 4294967316", ""},
      {"SELECT Name FROM uniq WHERE Code = 65539", ""},
      {"SELECT Name FROM uniq WHERE Opt = 300", "c;"},
      {"SELECT Name FROM uniq WHERE Opt = -70", "m;"},
      // A field without a value reads as 0 in a comparison, as a full
      // evaluation finds.
      {"SELECT Name FROM uniq WHERE Opt = 0", "z;k;"},
      {"SELECT Name FROM uniq WHERE Opt >= 0 AND Opt <= 100", "z;a;k;"},
      {"SELECT Name FROM uniq WHERE 200 = Opt", "b;"},
      {"SELECT Name FROM uniq WHERE Opt IS NULL", "k;"},
      {"SELECT Name FROM uniq WHERE Code = 2 AND Name = 'x'", ""},
      {"SELECT Name FROM uniq WHERE Id = 20 OR Id = 40", "d;b;", "b;d;"},
      {"SELECT Name FROM uniq WHERE Id >= 10 AND Id <= 11", "a;k;"},
      {"SELECT Name FROM uniq WHERE Id BETWEEN 20 AND 20", "b;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rows(c.sql, TQueryEvaluation::Full), c.rows) << c.sql;
    EXPECT_EQ(Rows(c.sql, TQueryEvaluation::ChooseIndex), c.rows) << c.sql;
    std::unique_ptr<TSqlStatement> parsed = TSqlParser(c.sql).ParseCommand();
    parsed->Prepare();
    const int16_t h = ExecuteSelect(dynamic_cast<TSqlSelectStatement&>(*parsed), true);
    ASSERT_GT(h, 0) << c.sql;
    EXPECT_EQ(RowsOf(static_cast<int8_t>(h)), c.liveRows != nullptr ? c.liveRows : c.rows)
        << "live " << c.sql;
  }
}

// Ranges that could leave records out: a bound on the first part of a
// two-part index whose later part is negative or descending, texts with
// one and two '^', case and accent variants under a case-blind index,
// columns without a value. A SELECT finds through a result set and live
// what a full evaluation finds; an UPDATE and a DELETE change exactly
// those records.
TEST_F(SqlIndexChoiceTest, RangesHoldEveryMatchLiveAndInResultsUpdatesAndDeletes) {
  std::vector<TFieldSpec> specs = {Spec("Id", kColLongInt, 0), Spec("K", kColSmallInt, 0),
                                   Spec("F", kColFloat, 2), Spec("S", kColString, 10),
                                   Spec("N", kColSmallInt, 0)};
  specs[4].ColumnFlags = 0x08;  // N may hold NULL
  CreateIndexed("edge", specs,
                {{"EKF", "K,F"}, {"ES", "S"}, {"ESK", "S,-K"}, {"EN", "N"}, {"EKN", "K,N"}});
  const char* const rows[] = {
      "VALUES (1, 7, -19.05, 'a^b^c', 0)", "VALUES (2, 7, 2.5, 'b', 3)",
      "VALUES (3, 8, -1, '^^u', -2)",      "(Id, K, F, S) VALUES (4, 7, 0, 'Z')",
      "VALUES (5, 6, -3, 'a', 1)",         "VALUES (6, 7, -0.5, '\xE9', 0)",
      "VALUES (7, 8, 4, 'E', 5)",          "(Id, K, F, S) VALUES (8, 8, -7, 'a^b')",
  };
  for (const char* row : rows) ASSERT_EQ(Sql(std::string("INSERT INTO edge ") + row), 0) << row;
  const char* const conditions[] = {
      "K = 7",       "K >= 7",          "K < 8",           "K BETWEEN 7 AND 7", "K = 7 AND F < 0",
      "S = 'a^b^c'", "S = 'a^b'",       "S <> ' u^'",      "S < 'b'",           "S > 'a^b'",
      "S LIKE 'a%'", "S = '\xE9'",     "S >= 'a'",        "N = 0",             "N BETWEEN 0 AND 0",
      "N < 1",       "K = 7 AND N = 0", "S = 'b' AND K > 0",
  };
  auto sorted = [](std::string rows) {
    std::vector<std::string> list;
    for (size_t p = 0, q; (q = rows.find(';', p)) != std::string::npos; p = q + 1)
      list.push_back(rows.substr(p, q - p));
    std::sort(list.begin(), list.end());
    std::string out;
    for (const std::string& r : list) out += r + ";";
    return out;
  };
  for (const char* where : conditions) {
    const std::string sql = std::string("SELECT Id FROM edge WHERE ") + where;
    const std::string full = Rows(sql, TQueryEvaluation::Full);
    EXPECT_EQ(full.rfind("error", 0), std::string::npos) << sql << ": " << full;
    EXPECT_EQ(Rows(sql, TQueryEvaluation::ChooseIndex), full) << sql;
    std::unique_ptr<TSqlStatement> parsed = TSqlParser(sql).ParseCommand();
    parsed->Prepare();
    const int16_t h = ExecuteSelect(dynamic_cast<TSqlSelectStatement&>(*parsed), true);
    ASSERT_GT(h, 0) << sql;
    EXPECT_EQ(sorted(RowsOf(static_cast<int8_t>(h))), sorted(full)) << "live " << sql;
    // An UPDATE marks exactly those records, a DELETE removes them; the
    // records are put back as they were.
    ASSERT_EQ(Sql(std::string("UPDATE edge SET Id = Id + 100 WHERE ") + where), 0) << where;
    std::string changed;
    for (size_t p = 0, q; (q = full.find(';', p)) != std::string::npos; p = q + 1)
      changed += std::to_string(std::stoi(full.substr(p, q - p)) + 100) + ";";
    EXPECT_EQ(Rows("SELECT Id FROM edge WHERE Id > 100", TQueryEvaluation::Full), changed)
        << "update " << where;
    ASSERT_EQ(Sql(std::string("DELETE FROM edge WHERE ") + where), 0) << where;
    EXPECT_EQ(Rows("SELECT Id FROM edge WHERE Id > 100", TQueryEvaluation::Full), "")
        << "delete " << where;
    ASSERT_EQ(Sql("DELETE FROM edge"), 0);
    for (const char* row : rows) ASSERT_EQ(Sql(std::string("INSERT INTO edge ") + row), 0) << row;
  }
}

// A keyed SELECT reads the records it returns, not the whole data file.
TEST_F(SqlIndexChoiceTest, KeyedSelectReadsOnlyItsRecords) {
  const std::vector<TFieldSpec> specs = {Spec("Code", kColString, 10), Spec("Num", kColSmallInt, 0),
                                         Spec("Pad", kColString, 200)};
  CreateIndexed("big", specs, {{"BYCODE", "Code"}});
  for (int i = 0; i < 400; ++i) {
    char row[96];
    std::snprintf(row, sizeof row, "INSERT INTO big VALUES ('K%04d', %d, 'padding')",
                  (i * 37) % 400, i);
    ASSERT_EQ(Sql(row), 0) << row;
  }
  TVdbRelation* big = OpenTable(FileNumber("big"));
  ASSERT_NE(big, nullptr);
  ASSERT_NE(big->DataFile, nullptr);
  const int64_t fileBytes = int64_t{big->RecordCount} * big->RecordSize;
  ReadCounter counter;
  big->DataFile->Io = &counter;
  struct Case {
    const char* sql;
    const char* rows;
  };
  // Alone and joined (the joined table's records looked up by key).
  const Case cases[] = {
      {"SELECT Code, Num FROM big WHERE Code = 'K0111'", "K0111|3;"},
      {"SELECT b.Code, d.Boss FROM big b INNER JOIN dept d ON b.Num = d.Floor "
       "WHERE b.Code = 'K0111'",
       "K0111|Ida;"},
  };
  for (const Case& c : cases) {
    auto bytesRead = [&](TQueryEvaluation how) {
      ClrCache(FileNumber("big"));
      counter.bytes = 0;
      EXPECT_EQ(Rows(c.sql, how), c.rows) << c.sql;
      return counter.bytes;
    };
    const int64_t full = bytesRead(TQueryEvaluation::Full);
    const int64_t keyed = bytesRead(TQueryEvaluation::ChooseIndex);
    EXPECT_GE(full, fileBytes) << c.sql;
    EXPECT_LT(keyed, fileBytes / 10) << c.sql;
  }
  big->DataFile->Io = nullptr;
}

// An UPDATE over many records, close together or scattered, along an
// index range or in record order, changes each matching record once, and
// its changed keys are found through the index afterwards.
TEST_F(SqlIndexChoiceTest, UpdateChangesEveryMatchingRecordOnceWithItsKeys) {
  const std::vector<TFieldSpec> specs = {Spec("Code", kColString, 10), Spec("Num", kColSmallInt, 0),
                                         Spec("Pad", kColString, 40)};
  CreateIndexed("many", specs, {{"MBYCODE", "Code"}, {"MBYNUM", "Num"}});
  for (int i = 0; i < 600; ++i) {
    char row[96];
    std::snprintf(row, sizeof row, "INSERT INTO many VALUES ('K%04d', %d, 'pad')", (i * 37) % 600,
                  i % 50);
    ASSERT_EQ(Sql(row), 0) << row;
  }
  struct Case {
    const char* update;
    const char* check;  // a SELECT whose rows show the change
    const char* rows;
  };
  const Case cases[] = {
      // Every fifth record, in record order.
      {"UPDATE many SET Num = Num + 100 WHERE Num < 10", "SELECT COUNT(*), MIN(Num) FROM many WHERE Num >= 100",
       "120.000000000000000|100;"},
      // A range of the key index, changing the key itself.
      {"UPDATE many SET Code = 'X' + Code WHERE Code BETWEEN 'K0100' AND 'K0199'",
       "SELECT COUNT(*) FROM many WHERE Code LIKE 'XK01%'", "100.000000000000000;"},
      {"UPDATE many SET Pad = 'changed' WHERE Code = 'K0007' OR Code = 'K0590'",
       "SELECT Code, Pad FROM many WHERE Pad = 'changed' ORDER BY Code", "K0007|changed;K0590|changed;"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Sql(c.update), 0) << c.update;
    for (const TQueryEvaluation how : {TQueryEvaluation::Full, TQueryEvaluation::ChooseIndex})
      EXPECT_EQ(Rows(c.check, how), c.rows) << c.update;
  }
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM many", TQueryEvaluation::Full), "600.000000000000000;");
}

// The index orders text without regard to letter case, a comparison with
// <, <=, >, >= or BETWEEN does not: a SELECT or UPDATE with such a
// comparison on an indexed text column finds the records of either case
// that a full evaluation finds, and an equality or prefix still uses the
// index.
TEST_F(SqlIndexChoiceTest, TextRangesFindRecordsOfEitherLetterCase) {
  const std::vector<TFieldSpec> specs = {Spec("Word", kColString, 12), Spec("Num", kColSmallInt, 0)};
  CreateIndexed("words", specs, {{"WBYWORD", "Word"}, {"WBYNUMWORD", "Num,Word"}});
  const char* const words[] = {"apple", "Banana", "cherry", "Mango", "melon", "Zebra",
                               "zoo",   "Apple",  "MANGO",  "kiwi",  "Kiwi",  "peach"};
  for (size_t i = 0; i < std::size(words); ++i) {
    const std::string row = "INSERT INTO words VALUES ('" + std::string(words[i]) + "', " +
                            std::to_string(i % 3) + ")";
    ASSERT_EQ(Sql(row), 0) << row;
  }
  const char* const selects[] = {
      "SELECT Word FROM words WHERE Word > 'M'",
      "SELECT Word FROM words WHERE Word < 'a'",
      "SELECT Word FROM words WHERE Word >= 'Mango' AND Word <= 'melon'",
      "SELECT Word FROM words WHERE Word BETWEEN 'B' AND 'l'",
      "SELECT Word FROM words WHERE Num = 1 AND Word > 'L'",
      "SELECT Word, Num FROM words WHERE Num = 2 AND Word BETWEEN 'a' AND 'z' ORDER BY Word",
      "SELECT Word FROM words WHERE Word = 'mango'",
      "SELECT Word FROM words WHERE Word LIKE 'M%'",
  };
  for (const char* sql : selects) {
    const std::string full = Rows(sql, TQueryEvaluation::Full);
    EXPECT_EQ(full.rfind("error", 0), std::string::npos) << sql << ": " << full;
    EXPECT_EQ(Rows(sql, TQueryEvaluation::ChooseIndex), full) << sql;
  }
  EXPECT_EQ(Rows("SELECT Word FROM words WHERE Word > 'M'", TQueryEvaluation::ChooseIndex),
            "apple;cherry;Mango;melon;Zebra;zoo;MANGO;kiwi;peach;");
  // An UPDATE changes what a full evaluation of its condition selects.
  const std::string before = Rows("SELECT COUNT(*) FROM words WHERE Word > 'M'", TQueryEvaluation::Full);
  ASSERT_EQ(Sql("UPDATE words SET Num = 9 WHERE Word > 'M'"), 0);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM words WHERE Num = 9", TQueryEvaluation::Full), before);

  // Sorted with many rows to a key: words that differ in letter case only
  // are equal keys and keep the order of their records.
  for (const char* w : words) ASSERT_EQ(Sql(std::string("INSERT INTO words VALUES ('") + w + "', 5)"), 0);
  std::vector<std::string> sorted(std::begin(words), std::end(words));
  sorted.insert(sorted.end(), std::begin(words), std::end(words));
  auto upper = [](std::string w) {
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return w;
  };
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const std::string& a, const std::string& b) { return upper(a) > upper(b); });
  std::string want;
  for (const std::string& w : sorted) want += w + ";";
  for (const TQueryEvaluation how : {TQueryEvaluation::Full, TQueryEvaluation::ChooseIndex})
    EXPECT_EQ(Rows("SELECT Word FROM words ORDER BY Word DESC", how), want);
}

// Groups enough to fill many pages of the result table's index, written
// while its pages stay in memory: every group once, with its count and sum,
// in the order of its key, whichever way the rows are found.
TEST_F(SqlIndexChoiceTest, ManyGroupsComeOnceEachInKeyOrder) {
  CreateIndexed("many", {Spec("Grp", kColString, 10), Spec("Num", kColSmallInt, 0)},
                {{"MANYGRP", "Grp"}});
  std::map<std::string, std::pair<int, int>> want;  // group -> count, sum
  for (int i = 0; i < 1500; ++i) {
    const std::string grp = "g" + std::to_string(i * 7 % 701);
    ASSERT_EQ(Sql("INSERT INTO many VALUES ('" + grp + "', " + std::to_string(i % 10) + ")"), 0);
    ++want[grp].first;
    want[grp].second += i % 10;
  }
  auto number = [](int n) { return std::to_string(n) + ".000000000000000"; };
  std::string expected;
  for (const auto& [grp, v] : want) expected += grp + "|" + number(v.first) + "|" + number(v.second) + ";";
  for (const TQueryEvaluation how : {TQueryEvaluation::Full, TQueryEvaluation::ChooseIndex}) {
    EXPECT_EQ(Rows("SELECT Grp, COUNT(*), SUM(Num) FROM many GROUP BY Grp", how), expected);
    EXPECT_EQ(Rows("SELECT Grp, COUNT(*), SUM(Num) FROM many WHERE Grp >= 'g' GROUP BY Grp", how),
              expected);
  }
}

class SqlIndexChoiceExclusiveTest : public SqlIndexChoiceTest {
 protected:
  bool SharedTables() const override { return false; }
};

// Which rows a result has is fixed when it is opened, but a row shows its
// records as they are when the cursor moves to it: a change made after
// opening is seen, in a sorted result too, on a shared table and on one the
// process holds alone.
const char* const kChangedSelects[] = {"SELECT Name, Age FROM emp WHERE Name = 'Carl'",
                                       "SELECT Name, Age FROM emp WHERE Age < 30 ORDER BY Name"};

TEST_F(SqlIndexChoiceTest, RowsShowTheirRecordsAsTheyAreWhenRead) {
  for (const char* sql : kChangedSelects) ExpectChangeSeen(sql);
}

TEST_F(SqlIndexChoiceExclusiveTest, RowsShowTheirRecordsAsTheyAreWhenRead) {
  for (const char* sql : kChangedSelects) ExpectChangeSeen(sql);
}

}  // namespace
}  // namespace vdb::test
