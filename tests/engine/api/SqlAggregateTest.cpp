// Aggregates whose argument is one column or a literal are read straight
// from the record for each row; an argument the interpreter runs takes the
// general way. Both must give the same rows: every query here is run once
// as written and once with each argument turned into an expression of the
// same value, over columns of several types, nulls, an empty table and a
// condition that no record meets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/DeklaratSettings.h"
#include "engine/storage/LowFiles.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb::test {
namespace {

class SqlAggregateTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    // Grouped results go to a temporary table in the private directory.
    TVdbNetParams net;
    VdbGetDefaultNetParams(net);
    std::strncpy(net.PrivateDir, dir_.Path().c_str(), sizeof net.PrivateDir - 1);
    VdbSetNetParams(net);

    std::vector<TFieldSpec> specs = {Spec("I", kColSmallInt, 0), Spec("L", kColLongInt, 0),
                                     Spec("F", kColFloat, 2), Spec("T", kColString, 12)};
    specs[1].ColumnFlags = 0x08;  // L and F may hold NULL
    specs[2].ColumnFlags = 0x08;
    Create("nums", specs);
    Create("none", specs);
    // A column left out of the list holds no value.
    const char* const rows[] = {
        "VALUES (4, 10, 2.5, 'pear')",       "(I, F, T) VALUES (-3, 1.25, 'apple')",
        "(I, L, T) VALUES (7, -20, 'pear')", "VALUES (0, 5, -0.75, 'fig')",
        "(I, T) VALUES (12, 'apple')",       "VALUES (-8, 3, 10000000000, 'pear')",
        "VALUES (2, 2147483647, 0.1, 'fig')", "VALUES (2, 1, 0.2, 'Pear')",
    };
    for (const char* row : rows)
      ASSERT_EQ(RunStatement(dir_.Path(), std::string("INSERT INTO nums ") + row), 0) << row;
  }
  void TearDown() override {
    VdbRltnCloseAll();
    CursorTest::TearDown();
  }

  void Create(const std::string& name, std::vector<TFieldSpec> specs) {
    const std::string path = dir_.File(name + ".dat");
    ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, static_cast<uint16_t>(specs.size()),
                            FromSpecs, &specs, 0),
              0)
        << LastErrorMsg;
    ASSERT_GT(VdbRltnOpen(path.c_str(), "", 0, 0x10F), 0) << LastErrorMsg;
  }

  // The rows of a SELECT as SelectRows gives them.
  static std::string Rows(const std::string& sql) {
    return SelectRows(sql, TQueryEvaluation::ChooseIndex);
  }
};

// rows with every field that is a number written alike: MAX and MIN of a
// column give the column's type, of an expression a float.
std::string Numbers(const std::string& rows) {
  std::string out, field;
  for (const char ch : rows) {
    if (ch != '|' && ch != ';') {
      field += ch;
      continue;
    }
    char* end = nullptr;
    const double x = std::strtod(field.c_str(), &end);
    if (!field.empty() && end == field.c_str() + field.size()) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.6f", x);
      field = buf;
    }
    out += field + ch;
    field.clear();
  }
  return out + field;
}

TEST_F(SqlAggregateTest, AColumnArgumentGivesWhatItsExpressionGives) {
  struct Case {
    const char* direct;
    const char* interpreted;
  };
  const Case cases[] = {
      {"SELECT COUNT(*), SUM(I), MAX(I), MIN(I), AVG(I) FROM nums",
       "SELECT COUNT(*), SUM(I + 0), MAX(I + 0), MIN(I + 0), AVG(I + 0) FROM nums"},
      // Nullable integer and float columns.
      {"SELECT SUM(L), MAX(L), MIN(L), AVG(L), COUNT(L) FROM nums",
       "SELECT SUM(L + 0), MAX(L + 0), MIN(L + 0), AVG(L + 0), COUNT(L + 0) FROM nums"},
      {"SELECT SUM(F), MAX(F), MIN(F), AVG(F) FROM nums",
       "SELECT SUM(F + 0), MAX(F + 0), MIN(F + 0), AVG(F + 0) FROM nums"},
      {"SELECT SUM(I), SUM(F), MAX(L), MIN(F) FROM nums",
       "SELECT SUM(I + 0), SUM(F + 0), MAX(L + 0), MIN(F + 0) FROM nums"},
      {"SELECT COUNT(*), SUM(2.5), MAX(-1) FROM nums",
       "SELECT COUNT(*), SUM(2.5 + 0), MAX(-1 + 0) FROM nums"},
      {"SELECT COUNT(T), COUNT(*) FROM nums", "SELECT COUNT(T + ''), COUNT(*) FROM nums"},
      {"SELECT COUNT(*), SUM(F), MAX(I) FROM nums WHERE I > 99",
       "SELECT COUNT(*), SUM(F + 0), MAX(I + 0) FROM nums WHERE I > 99"},
      {"SELECT COUNT(*), SUM(F), MAX(I) FROM nums WHERE I > 0",
       "SELECT COUNT(*), SUM(F + 0), MAX(I + 0) FROM nums WHERE I > 0"},
      {"SELECT COUNT(*), SUM(F), MIN(L) FROM none",
       "SELECT COUNT(*), SUM(F + 0), MIN(L + 0) FROM none"},
      // Runs of rows with equal plain columns, and groups.
      {"SELECT T, SUM(I), MAX(F) FROM nums", "SELECT T, SUM(I + 0), MAX(F + 0) FROM nums"},
      {"SELECT T, COUNT(*), SUM(F), MIN(L) FROM nums GROUP BY T",
       "SELECT T, COUNT(*), SUM(F + 0), MIN(L + 0) FROM nums GROUP BY T"},
      {"SELECT T, SUM(I) FROM nums GROUP BY T HAVING SUM(I) > 0",
       "SELECT T, SUM(I + 0) FROM nums GROUP BY T HAVING SUM(I + 0) > 0"},
      {"SELECT I, AVG(L) FROM nums WHERE F IS NOT NULL GROUP BY I ORDER BY I DESC",
       "SELECT I, AVG(L + 0) FROM nums WHERE F IS NOT NULL GROUP BY I ORDER BY I DESC"},
  };
  for (const Case& c : cases) {
    const std::string direct = Rows(c.direct);
    EXPECT_EQ(direct.rfind("error", 0), std::string::npos) << c.direct << ": " << direct;
    EXPECT_EQ(Numbers(direct), Numbers(Rows(c.interpreted))) << c.direct;
  }
  // Only COUNT takes a text.
  EXPECT_EQ(Rows("SELECT MAX(T) FROM nums").rfind("error -46", 0), 0u);
  EXPECT_EQ(Rows("SELECT MAX(T + '') FROM nums").rfind("error -46", 0), 0u);
  // The values themselves, for one query of each kind.
  EXPECT_EQ(Rows("SELECT COUNT(*), SUM(I), MAX(F) FROM nums"),
            "8.000000000000000|16.000000000000000|10000000000.000000000000000;");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM none"), "");
  // Runs in record order (the two first rows form one), read in the order
  // of the first column.
  EXPECT_EQ(Rows("SELECT T, SUM(I) FROM nums WHERE I > 0"),
            "apple|12.000000000000000;fig|2.000000000000000;pear|11.000000000000000;"
            "Pear|2.000000000000000;");
}

// What an aggregate column tells about itself through the engine API: a
// count has no decimals, a sum, maximum or minimum of a column has that
// column's decimals (none for an integer column), an average of a float
// column two more, one of an integer column the short form of one decimal
// (up to nine decimals, no trailing zeros), any other aggregate keeps
// twelve; the engine's text of each value shows that many, so an average
// shows no noise beyond its column's decimals. The stored
// types stay float (a maximum or minimum: its column's type). Asked once of
// a single result and once of a grouped one (a temporary table).
TEST_F(SqlAggregateTest, AnAggregateColumnHasTheDecimalsOfWhatItCounts) {
  struct Case {
    const char* sql;
    std::vector<std::string> specs;  // "type/decimals" of each column
    std::string firstRow;            // the engine's texts, "|" between
  };
  const Case cases[] = {
      {"SELECT COUNT(*), SUM(F), SUM(I), SUM(L), AVG(I), MAX(F), SUM(F * 1) FROM nums",
       {"3/0", "3/2", "3/0", "3/0", "3/1", "3/2", "3/12"},
       "8|10000000003.30|16|2147483646|2.0|10000000000.00|10000000003.300001144409"},
      // Averages over the eight records of a float column (10000000003.3
      // in all), a long integer column and an expression.
      {"SELECT AVG(F), AVG(L), AVG(F * 1) FROM nums",
       {"3/4", "3/1", "3/12"},
       "1250000000.4125|268435455.75|1250000000.412500143051"},
      {"SELECT T, COUNT(*), SUM(F), AVG(F), AVG(I) FROM nums GROUP BY T ORDER BY T",
       {"1/12", "3/0", "3/2", "3/4", "3/1"},
       "apple|2|1.25|0.6250|4.5"},
  };
  for (const Case& c : cases) {
    const int8_t stmt = static_cast<int8_t>(VdbStmtCreate());
    ASSERT_EQ(VdbStmtSetSQLText(stmt, c.sql), 0) << c.sql;
    ASSERT_EQ(VdbStmtPrepare(stmt, dir_.Path().c_str()), 0) << c.sql;
    const int8_t table = VdbStmtExecute(stmt, false);
    ASSERT_GT(table, 0) << c.sql << ": " << LastErrorMsg;
    std::vector<std::string> specs;
    std::string row;
    ASSERT_GE(VdbTableFirst(table), 0) << c.sql;
    for (int16_t n = 1; n <= static_cast<int16_t>(c.specs.size()); ++n) {
      TFieldSpec spec{};
      ASSERT_EQ(VdbTableGetFieldSpec(table, n, spec), 0) << c.sql;
      specs.push_back(std::to_string(spec.DataType) + "/" +
                      std::to_string(spec.DataType == kColFloat ? spec.Size : 12));
      char text[256] = {};
      ASSERT_GE(VdbTableGetStr(table, spec.Name, text, sizeof text - 1), 0) << c.sql;
      row += (n > 1 ? "|" : "") + std::string(text);
    }
    EXPECT_EQ(specs, c.specs) << c.sql;
    EXPECT_EQ(row, c.firstRow) << c.sql;
    VdbTableDelete(table);
    VdbStmtDelete(stmt);
  }
}

// Records every change of names in a directory that the engine makes.
class NameChanges : public LowFileIo {
 public:
  std::vector<std::string> Names;
  ssize_t Read(LowFile&, int fd, uint8_t* buf, size_t n, int64_t pos) override {
    return SystemRead(fd, buf, n, pos);
  }
  ssize_t Write(LowFile&, int fd, const uint8_t* buf, size_t n, int64_t pos) override {
    return SystemWrite(fd, buf, n, pos);
  }
  int ChangeName(NameChange op, const char* from, const char* to) override {
    Names.push_back(std::to_string(static_cast<int>(op)) + " " + from);
    return SystemChangeName(op, from, to);
  }
};

// The temporary result table of an aggregate or a grouping is the
// statement's own: it goes with the statement, file by file, without the
// marker (nor its syncs) that a table other processes may open needs.
TEST_F(SqlAggregateTest, ATemporaryResultTableGoesWithoutAMarker) {
  for (const char* sql :
       {"SELECT COUNT(*), SUM(I) FROM nums", "SELECT T, COUNT(*) FROM nums GROUP BY T"}) {
    SCOPED_TRACE(sql);
    NameChanges io;
    SetDefaultLowFileIo(&io);
    const std::string rows = Rows(sql);
    SetDefaultLowFileIo(nullptr);
    EXPECT_EQ(rows.rfind("error", 0), std::string::npos) << rows;
    ASSERT_FALSE(io.Names.empty());
    for (const std::string& n : io.Names) {
      EXPECT_EQ(n.find("~"), std::string::npos) << n;
      EXPECT_EQ(n.rfind("1 ", 0), std::string::npos) << n;  // no link: only deletions
    }
    std::vector<std::string> left;
    ASSERT_TRUE(ListFiles(dir_.Path(), left));
    for (const std::string& f : left) EXPECT_EQ(f.find('~'), std::string::npos) << f;
  }
}

}  // namespace
}  // namespace vdb::test
