// The SQL parser: which texts it accepts, the error (number, token, row,
// column) of those it refuses, and the shape of the trees it builds.
#include "engine/query/VdbSqlParser.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/query/SqlFixture.h"

namespace vdb {
namespace {

using test::ParseAs;
using test::ParseSql;
using test::SqlErrorOf;

// Each refused text must raise the parser's error with exactly this number, token text, row and
// column.
TEST(SqlParserTest, SyntaxErrorsCarryNumberTokenAndPosition) {
  struct Case {
    std::string sql;
    int16_t code;
    std::string token;
    int32_t row, column;
  };
  // For code 56 the token is the expected word in lower case, or "<identifier>"; codes 50 and 45
  // carry the offending text as written, and code 58 carries none. In "DELETE FROM t WHERE a = 1
  // 'more'" the quote sits at column 27, yet the token is "m", the first character of the string's
  // contents. At the end of the text the column lies just behind it: "DELETE" gives column 7.
  const Case cases[] = {
      // Statement start.
      {"FOO", 56, "select", 1, 1},
      {"", 56, "select", 1, 1},
      {"-- x", 56, "select", 1, 1},
      // A label needs AS; AS needs an identifier.
      {"SELECT a b FROM t", 50, "b", 1, 10},
      {"SELECT a AS 5 FROM t", 50, "5", 1, 13},
      // Trailing text: the first character of the current token.
      {"SELECT x FROM t 5", 45, "5", 1, 17},
      {"SELECT x FROM t x y", 45, "y", 1, 19},
      {"DELETE FROM t WHERE a = 1 'more'", 45, "m", 1, 27},
      {"SELECT * FROM t WHERE a = #", 45, "#", 1, 27},
      // Expected keywords and names.
      {"DELETE t", 50, "t", 1, 8},
      {"DELETE FROM 5", 58, "", 1, 13},
      {"SELECT * FROM 5", 58, "", 1, 15},
      {"UPDATE t SET a 1", 56, "=", 1, 16},
      {"UPDATE t a = 1", 50, "a", 1, 10},
      {"UPDATE t SET 5 = 1", 50, "5", 1, 14},
      {"INSERT t VALUES (1)", 50, "t", 1, 8},
      {"INSERT INTO t (a, b) VALUES (1, 2, 3)", 150, ",", 1, 34},
      {"INSERT INTO t (a) x", 56, "values", 1, 19},
      {"INSERT INTO t x", 56, "(", 1, 15},
      {"INSERT INTO t VALUES x", 56, "(", 1, 22},
      {"INSERT INTO t (a, 5) VALUES (1)", 50, "5", 1, 19},
      {"SELECT * FROM (t", 56, ")", 1, 17},
      {"SELECT * FROM a JOIN (b JOIN c ON b.y = c.y) ON a.x = b.x", 58, "", 1, 46},
      {"SELECT * FROM a JOIN b = b.x", 50, "=", 1, 24},
      {"SELECT * FROM a LEFT b ON a.x = b.x", 50, "b", 1, 22},
      {"SELECT * FROM t.txt", 50, "txt", 1, 17},
      {"SELECT * FROM t ORDER x", 50, "x", 1, 23},
      // Predicates.
      {"SELECT * FROM t WHERE a NOT LIKE 'x%'", 50, "NOT", 1, 25},
      {"SELECT * FROM t WHERE (a + b) > c", 50, ")", 1, 29},
      {"SELECT * FROM t WHERE a IS 5", 50, "5", 1, 28},
      {"SELECT * FROM t WHERE a IN (1)", 50, "IN", 1, 25},
      {"SELECT * FROM t WHERE a BETWEEN 1 OR 2", 50, "OR", 1, 35},
      {"SELECT * FROM t\n  WHERE a ! b", 50, "!", 2, 11},
      {"SELECT * FROM t WHERE a LIKE", 56, "<identifier>", 1, 29},
      {"SELECT * FROM t WHERE a = )", 56, "<identifier>", 1, 27},
      // Functions.
      {"SELECT TRIM(BOTH FROM x) FROM t", 56, "<identifier>", 1, 18},
      {"SELECT TRIM(x) FROM t", 50, "x", 1, 13},
      {"SELECT TRIM('0' x) FROM t", 50, "x", 1, 17},
      {"SELECT SUBSTRING(s, 2) FROM t", 50, ",", 1, 19},
      {"SELECT SUBSTRING(s FROM 2 x) FROM t", 56, "from", 1, 27},
      {"SELECT COUNT(a, b) FROM t", 50, ",", 1, 15},
      {"SELECT COUNT(* + 1) FROM t", 50, "+", 1, 16},
      {"SELECT MAX(*) FROM t", 56, "<identifier>", 1, 12},
      {"SELECT CAST(a) FROM t", 50, "CAST", 1, 8},
      {"SELECT EXTRACT(WEEK FROM d) FROM t", 50, "WEEK", 1, 16},
      {"SELECT UPPER a FROM t", 50, "a", 1, 14},
      // At the end of the text the token is the last one read.
      {"DELETE", 50, "DELETE", 1, 7},
      {"SELECT * FROM t WHERE", 56, "<identifier>", 1, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // The lambda only parses; the returned optional holds the error when parsing raised one.
    const auto e = SqlErrorOf([&] { ParseSql(c.sql); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Code, c.code);
    EXPECT_EQ(e->Token, c.token);
    EXPECT_EQ(e->Row, c.row);
    EXPECT_EQ(e->Column, c.column);
  }
}

// Some lenient forms are accepted: a bare word after the table becomes its alias, INSERT may give
// fewer values than columns, an empty leading value or no values at all, and an ORDER BY item may
// carry both DESC and ASC.
TEST(SqlParserTest, AcceptedStatements) {
  const char* cases[] = {
      "SELECT * FROM t",
      "select distinct a, b as label, c AS x.y FROM t",
      "SELECT x FROM t extra",
      "SELECT x FROM t AS extra WHERE extra.x = 1",
      "SELECT * FROM t WHERE NOT a IS NULL AND b IS NOT NULL",
      "SELECT * FROM t WHERE a + b > c OR (a = 1 AND NOT (b <> 2))",
      "SELECT COUNT(*), SUM(a), MIN(a), MAX(a), AVG(a), UPPER(b), LOWER(b) FROM t",
      "SELECT SUBSTRING(s FROM 2 FOR 3), SUBSTRING(s FROM 2) FROM t",
      "SELECT TRIM(FROM s), TRIM('x' FROM s), TRIM(LEADING '0' FROM s), "
      "TRIM(TRAILING 'x' FROM s) FROM t",
      "SELECT EXTRACT(YEAR FROM d) FROM t GROUP BY t.x, y HAVING COUNT(*) > 1 ORDER BY 1 DESC",
      "SELECT * FROM t ORDER BY a ASC, b DESCENDING, c DESC ASC",
      "SELECT * FROM t WHERE a = :p AND b = -:q + +3 || 'x'",
      "INSERT INTO t (a, b) VALUES (1)",
      "INSERT INTO t VALUES (1, 2)",
      "INSERT INTO t (a, b) VALUES (, 1, 2)",
      "INSERT INTO t (a) VALUES SELECT a FROM s",
      "INSERT INTO t (a) VALUES",
      "INSERT INTO t SELECT * FROM s",
      "INSERT INTO t VALUES SELECT * FROM s",
      "INSERT INTO 'c:/data/t.dat' (a) SELECT a FROM s",
      "UPDATE t SET a = 1, b = 'x' WHERE c = 2",
      "DELETE FROM t",
      "DELETE FROM \"t.dat\" WHERE a BETWEEN 1 AND 2",
      "SELECT * FROM a JOIN b ON a.x = b.x JOIN c ON b.y = c.y",
      "SELECT * FROM a INNER JOIN b ON a.x = b.x LEFT OUTER JOIN c ON a.y = c.y "
      "RIGHT JOIN b ON a.z = b.z FULL OUTER JOIN c ON a.w = c.w",
      "SELECT * FROM (a JOIN b ON a.x = b.x), c",
      "/* head */ SELECT * // tail\n FROM t",
  };
  for (const char* sql : cases) {
    const auto e = SqlErrorOf([&] { ParseSql(sql); });
    // The message dereferences e, but gtest evaluates the streamed operands only when the
    // expectation fails, and that is when e holds an error.
    EXPECT_FALSE(e.has_value()) << sql << ": code " << e->Code << " token " << e->Token;
  }
}

// 255 characters pass and longer texts are refused with code 75, so a statement is never cut
// short.
TEST(SqlParserTest, TextsLongerThanTheEngineTakesAreRefused) {
  // A DELETE cut at 255 characters would lose its last condition.
  std::string sql = "DELETE FROM t WHERE a = 1";
  while (sql.size() < 255) sql += " ";
  // Padded with spaces to exactly 255 characters, the text still parses.
  EXPECT_FALSE(SqlErrorOf([&] { ParseSql(sql); }).has_value());
  sql += "AND b = 2";
  const auto e = SqlErrorOf([&] { ParseSql(sql); });
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->Code, 75);
  // This refusal carries row 0, whereas errors at a scanned position count rows from 1.
  EXPECT_EQ(e->Row, 0);
}

TEST(SqlParserTest, SelectShape) {
  auto st = ParseAs<TSqlSelectStatement>("SELECT * FROM t");
  ASSERT_TRUE(st);
  // "*" leaves SelectExpressions empty rather than adding an entry.
  EXPECT_TRUE(st->SelectExpressions.empty());
  ASSERT_EQ(st->TableReferences.size(), 1u);
  EXPECT_EQ(st->TableName, "t");
  EXPECT_EQ(st->GetTableList(), "t");
  EXPECT_FALSE(st->Distinct);
  EXPECT_FALSE(st->Where);

  st = ParseAs<TSqlSelectStatement>(
      "SELECT DISTINCT a, b + 1 AS total FROM t x, s GROUP BY a HAVING a > 1 ORDER BY b DESC");
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->Distinct);
  ASSERT_EQ(st->SelectExpressions.size(), 2u);
  // Labels runs parallel to SelectExpressions, with an empty label where no AS is given.
  EXPECT_EQ(st->Labels, (std::vector<std::string>{"", "total"}));
  EXPECT_EQ(st->TableReferences[0]->Alias, "x");
  // A table written without an alias gets its own name as its alias.
  EXPECT_EQ(st->TableReferences[1]->Alias, "s");
  // GetTableList joins the table names with commas, in FROM order and without spaces.
  EXPECT_EQ(st->GetTableList(), "t,s");
  ASSERT_EQ(st->GroupBy.size(), 1u);
  EXPECT_TRUE(st->Having);
  ASSERT_EQ(st->OrderBy.size(), 1u);
  EXPECT_FALSE(st->OrderBy[0].Ascending);
}

TEST(SqlParserTest, TableNames) {
  struct Case {
    const char* sql;
    const char* table;
  };
  // SELECT strips a ".dat" suffix in any letter case, also from a quoted path; DELETE keeps the
  // quoted name whole.
  const Case cases[] = {
      {"SELECT * FROM a.dat", "a"},
      {"SELECT * FROM A.DAT", "A"},
      {"SELECT * FROM 'c:/d/a.dat'", "c:/d/a"},
      {"DELETE FROM 'b.dat'", "b.dat"},  // DELETE takes the name as written
      {"UPDATE x.dat SET a = 1", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // The EXPECT inside the lambda runs only when parsing succeeds.
    const auto e = SqlErrorOf([&] {
      auto st = ParseSql(c.sql);
      EXPECT_EQ(st->TableName, c.table);
    });
    // UPDATE reads the name as one token: "x" then ".", which is no SET.
    if (std::string(c.sql).rfind("UPDATE", 0) == 0) {
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(e->Code, 50);
      EXPECT_EQ(e->Token, ".");
    } else {
      EXPECT_FALSE(e.has_value());
    }
  }
}

TEST(SqlParserTest, JoinsNestToTheLeft) {
  auto st = ParseAs<TSqlSelectStatement>(
      "SELECT * FROM a JOIN b ON a.x = b.x LEFT JOIN c ON b.y = c.y");
  ASSERT_TRUE(st);
  // "a JOIN b LEFT JOIN c" becomes a single reference: a LEFT join whose Left is the inner join of
  // a and b, and whose Right is c.
  ASSERT_EQ(st->TableReferences.size(), 1u);
  const TSqlTableReference& outer = *st->TableReferences[0];
  ASSERT_TRUE(outer.IsJoin);
  EXPECT_EQ(outer.JoinType, TJoinType::jtLeft);
  EXPECT_EQ(outer.Right->TableName, "c");
  ASSERT_TRUE(outer.Left->IsJoin);
  EXPECT_EQ(outer.Left->JoinType, TJoinType::jtInner);
  EXPECT_EQ(outer.Left->Left->TableName, "a");
  EXPECT_EQ(outer.Left->Right->TableName, "b");
  // The list walks the join's leaves from left to right.
  EXPECT_EQ(st->GetTableList(), "a,b,c");
  EXPECT_EQ(st->TableName, "");  // a join reference has no table name of its own
}

TEST(SqlParserTest, FunctionArguments) {
  auto st = ParseAs<TSqlSelectStatement>(
      "SELECT SUBSTRING(s FROM 2 FOR 3), SUBSTRING(s FROM 2), TRIM(FROM s), "
      "TRIM(LEADING '0' FROM s), COUNT(*) FROM t");
  ASSERT_TRUE(st);
  // Reaches the function call that forms the single factor of the i-th select expression.
  auto fn = [&](size_t i) { return st->SelectExpressions[i]->GetSingleFactor()->Function.get(); };
  // SUBSTRING takes 3 arguments with FOR and 2 without it.
  EXPECT_EQ(fn(0)->Arguments.size(), 3u);
  EXPECT_EQ(fn(1)->Arguments.size(), 2u);
  EXPECT_EQ(fn(2)->FunctionId, TFunctionId::sftTrimBoth);
  ASSERT_EQ(fn(2)->Arguments.size(), 2u);
  // TRIM(FROM s) becomes a both-sides trim with " " inserted as the first argument, so it also
  // ends up with two arguments.
  EXPECT_EQ(fn(2)->Arguments[0]->GetLiteralValue(), " ");
  EXPECT_EQ(fn(3)->FunctionId, TFunctionId::sftTrimLeading);
  EXPECT_EQ(fn(3)->Arguments[0]->GetLiteralValue(), "0");
  EXPECT_EQ(fn(4)->FunctionId, TFunctionId::sftCount);
  // An expression built on COUNT reports itself as an aggregation.
  EXPECT_TRUE(st->SelectExpressions[4]->GetIsAggregation());
}

TEST(SqlParserTest, InsertAndUpdateShape) {
  auto ins = ParseAs<TSqlInsertStatement>("INSERT INTO t (a, b) VALUES (1, 'x')");
  ASSERT_TRUE(ins);
  EXPECT_EQ(ins->Columns, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(ins->Values.size(), 2u);
  // A literal's value is its text without the quotes.
  EXPECT_EQ(ins->Values[1]->GetLiteralValue(), "x");
  EXPECT_FALSE(ins->Select);

  ins = ParseAs<TSqlInsertStatement>("INSERT INTO t SELECT * FROM s");
  ASSERT_TRUE(ins);
  ASSERT_TRUE(ins->Select);
  // With a SELECT, the list names the target table first and then the source tables.
  EXPECT_EQ(ins->GetTableList(), "t,s");

  auto up = ParseAs<TSqlUpdateStatement>("UPDATE t SET a = a + 1, b = 'y' WHERE c = 1");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->Columns, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(up->Expressions.size(), 2u);
  EXPECT_TRUE(up->Where);
  EXPECT_EQ(up->GetTableList(), "t");
}

TEST(SqlParserTest, ParseParameterReadsOneFactor) {
  // ParseParameter reads a single factor, so the trailing "ignored" raises no error.
  TSqlParser p("-(a + 1) ignored", test::SqlTestColumnType);
  auto f = p.ParseParameter();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Sign, TSqlFactorSign::sfsMinus);
  ASSERT_TRUE(f->SubExpression);
  // In the native text, column names get a "$" prefix and the sign and parentheses are kept.
  EXPECT_EQ(f->GetVdbExpression(), "-($a + 1)");
}

}  // namespace
}  // namespace vdb
