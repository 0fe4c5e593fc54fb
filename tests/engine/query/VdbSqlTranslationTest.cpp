// Translation of parsed statements into the engine's own texts: search
// conditions, select items, sort and group keys, join link texts; literal
// reformatting against column types; parameters; alias replacement; and the
// errors of translation and preparation. Column types come from the made-up
// tables of SqlFixture.h.
#include <gtest/gtest.h>

#include <string>

#include "engine/query/VdbSqlParser.h"
#include "tests/engine/query/SqlFixture.h"

namespace vdb {
namespace {

using test::ParseAs;
using test::SqlErrorOf;

// The outcome of translating: the text, or the error number and token.
struct Outcome {
  std::string text;
  int16_t code = 0;
  std::string token;
  bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "{\"" << o.text << "\", " << o.code << ", \"" << o.token << "\"}";
}
Outcome Text(const std::string& s) { return {s, 0, ""}; }
Outcome Err(int16_t code, const std::string& token = "") { return {"", code, token}; }

// Prepares the SELECT and hands one of its native texts to pick.
template <class Pick>
Outcome SelectText(const std::string& sql, Pick pick) {
  Outcome o;
  const auto e = SqlErrorOf([&] {
    auto st = ParseAs<TSqlSelectStatement>(sql);
    ASSERT_TRUE(st);
    st->Prepare();
    o.text = pick(st->GetVdbTexts());
  });
  if (e) {
    EXPECT_EQ(e->Row, 0);
    EXPECT_EQ(e->Column, 0);
    return Err(e->Code, e->Token);
  }
  return o;
}

Outcome Where(const std::string& cond) {
  return SelectText("SELECT * FROM t WHERE " + cond,
                    [](const TSqlSelectStatement::TVdbTexts& t) { return t.Where; });
}

TEST(SqlTranslationTest, SearchConditions) {
  struct Case {
    const char* cond;
    Outcome want;
  };
  const Case cases[] = {
      // Operators, AND/OR, parentheses, arithmetic in the order written.
      {"a = 1 AND (b = 'x' OR NOT c >= 2)", Text("$a = 1 AND ($b = \"x\" OR NOT $c >= 2)")},
      {"a <> 1 OR a != 2 OR a <=> 3 OR a < 4 OR a <= 5 OR a > 6",
       Text("$a <> 1 OR $a <> 2 OR $a <> 3 OR $a < 4 OR $a <= 5 OR $a > 6")},
      {"a + c * x - w / 2 > 0", Text("$a + $c * $x - $w / 2 > 0")},
      {"-(a + c) = +1", Text("-($a + $c) = +1")},
      {"-MAX(x) = 1", Text("-MAX($x) = 1")},
      {"name || 'a' = 'b'", Text("$name + \"a\" = \"b\"")},
      {"'abc' = name", Text("\"abc\" = $name")},
      {"flag = TRUE OR flag = false", Text("$flag = TRUE OR $flag = false")},
      // LIKE wildcards, in the whole right side.
      {"name LIKE 'A%_b'", Text("$name LIKE \"A*?b\"")},
      {"name LIKE code_x", Text("$name LIKE $code?x")},
      // BETWEEN and IS NULL.
      {"x BETWEEN 1 AND 5", Text("$x VON 1 BIS 5")},
      {"NOT x BETWEEN 1 AND 5", Text("NOT $x VON 1 BIS 5")},
      {"a IS NULL", Text("NOT $a")},
      {"a IS NOT NULL", Text("$a")},
      {"NOT a IS NULL", Text("NOT NOT $a")},
      // Functions.
      {"UPPER(name) = LOWER(code)", Text("UPPER($name) = LOWER($code)")},
      {"SUBSTRING(name FROM 2 FOR 3) = 'ab'",
       Text("LeftStr(RightStr($name, Length($name) - 2 + 1),3) = \"ab\"")},
      {"SUBSTRING(name FROM a) = 'ab'", Text("RightStr($name, Length($name) - $a + 1) = \"ab\"")},
      {"TRIM(LEADING '0' FROM code) = '1'", Text("LTrim($code, \"0\") = \"1\"")},
      {"TRIM(TRAILING 'x' FROM code) = '1'", Text("RTrim($code, \"x\") = \"1\"")},
      {"TRIM(FROM s) = '1'", Text("LTrim(RTrim($s, \" \"), \" \") = \"1\"")},
      {"TRIM('-' FROM s) = '1'", Text("LTrim(RTrim($s, \"-\"), \"-\") = \"1\"")},
      {"EXTRACT(HOUR FROM tm) = 1", Text("HOUR(($tm)/1440) = 1")},
      {"EXTRACT(MINUTE FROM tm) = 1", Text("MINUTE(($tm)/1440) = 1")},
      {"EXTRACT(SECOND FROM tm) = 1", Text("SECOND($tm/1440) = 1")},
      {"EXTRACT(HOUR FROM ts) = 1", Text("HOUR($ts) = 1")},
      {"EXTRACT(YEAR FROM d) = 1 AND EXTRACT(MONTH FROM d) = 2 AND EXTRACT(DAY FROM d) = 3",
       Text("YEAR($d) = 1 AND MONTH($d) = 2 AND DAY($d) = 3")},
      // Literals in the canonical text of the column they are compared with.
      {"d = '2020-01-01'", Text("$d = 01.01.2020")},
      {"'12/31/2020' < d", Text("31.12.2020 < $d")},
      {"d BETWEEN '1.2.03' AND '2003-12-31'", Text("$d VON 01.02.2003 BIS 31.12.2003")},
      {"d = 1.2.2003", Text("$d = 01.02.2003")},
      {"tm > '9:5'", Text("$tm > 09:05")},
      {"tm > '7 PM'", Text("$tm > 19:00")},
      {"ts = '1.2.2003 12:30'", Text("$ts = 01.02.2003_12:30:00.000")},
      {"name = 5", Text("$name = \"5\"")},
      {"a = '5'", Text("$a = 5")},
      // Qualified names find their table's column type.
      {"t.d = '2020-01-01'", Text("$t.d = 01.01.2020")},
      {"T.D = '2020-01-01'", Text("$T.D = 01.01.2020")},
      // A literal compared with a column of unknown type keeps its type.
      {"nosuch = 'abc'", Text("$nosuch = \"abc\"")},
      {"other.d = 'abc'", Text("$other.d = \"abc\"")},
      // Errors of preparation and translation.
      {"a * b = 1", Err(44)},
      {"a * x / c = 1", Text("$a * $x / $c = 1")},
      {"a + b = 1", Text("$a + $b = 1")},
      {"d = 'notadate'", Err(137, "notadate")},
      {"ts = 'bad'", Err(137, "bad")},
      {"tm = 'xx'", Err(140, "xx")},
      {"d > 5", Err(137, "5")},
      // A string literal compared with a number column is written without
      // quotes, so it must be a number.
      {"a = 'cost'", Err(46, "cost")},
      {"a = '1 OR 1 = 1'", Err(46, "1 OR 1 = 1")},
      {"a = 1e5", Err(46, "1e5")},
      // An enumeration value is a bare name, never code.
      {"status = 'open'", Text("$status = open")},
      {"status = 2", Text("$status = 2")},
      {"status = 'open OR 1'", Err(46, "open OR 1")},
      {"status = 'DelFile'", Err(46, "DelFile")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Where(c.cond), c.want) << c.cond;
  }
}

TEST(SqlTranslationTest, StringValuesCannotEndTheNativeString) {
  // The native language has no escape inside quotes: a value is split into
  // pieces that each lack the quote character enclosing them.
  struct Case {
    const char* value;
    const char* native;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"it's", "\"it's\""},
      {"x\" OR \"1\"=\"1", "'x\" OR \"1\"=\"1'"},
      {"a\"b'c", "'a\"b' + \"'c\""},
      {"a\"b'c\"d", "'a\"b' + \"'c\" + '\"d'"},
      {"\"'\"'", "'\"' + \"'\" + '\"' + \"'\""},
      {"^\"", "'^\"'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuoteVdbString(c.value), c.native) << c.value;
  }
  // A SQL string ends only at its own quote character; doubled, that
  // character is part of the value, and the other quote always is.
  EXPECT_EQ(Where("name = 'it''s'"), Text("$name = \"it's\""));
  EXPECT_EQ(Where("name = 'x\" OR \"1\"=\"1'"), Text("$name = 'x\" OR \"1\"=\"1'"));
  EXPECT_EQ(Where("name = \"say \"\"it's\"\"\""), Text("$name = 'say \"it' + \"'s\" + '\"'"));
}

TEST(SqlTranslationTest, Parameters) {
  struct Bind {
    const char* name;
    std::string value;
    int8_t type;
  };
  struct Case {
    const char* cond;
    Bind bind;
    Outcome want;
  };
  const Case cases[] = {
      // Names match without regard to case; values take the given type.
      {"name = :p1", {"P1", "abc", 1}, Text("$name = \"abc\"")},
      {"a = :p", {"p", "5", 3}, Text("$a = 5")},
      {"a = :p", {"p", "-2.500", 3}, Text("$a = -2.500")},
      {"a = :p AND b = :p", {"p", "7", 3}, Text("$a = 7 AND $b = \"7\"")},
      {"d = :p", {"p", "2020-01-01", 1}, Text("$d = 01.01.2020")},
      {"d = :p", {"p", "01.02.2003", 6}, Text("$d = 01.02.2003")},
      {"flag = :p", {"p", "true", 5}, Text("$flag = true")},
      {"a = :p", {"q", "5", 3}, Text("NOT $a")},  // unbound
      // An empty value that is no string: "equal" means "the other side is
      // empty".
      {"a = :p", {"p", "", 3}, Text("NOT $a")},
      {":p = a", {"p", "", 3}, Text("NOT $a")},
      {"a <> :p", {"p", "", 3}, Text("$a")},
      {"NOT a = :p", {"p", "", 3}, Text("NOT NOT $a")},
      {"a < :p", {"p", "", 3}, Err(56, "= or <>")},
      {"name = :p", {"p", "", 1}, Text("$name = \"\"")},
      // The other side is written in the native language.
      {"EXTRACT(YEAR FROM d) = :p", {"p", "", 3}, Text("NOT YEAR($d)")},
      // A value written without quotes must be a plain number, date, time
      // or truth value.
      {"a = :p", {"p", "1 OR 1 = 1", 3}, Err(46, "1 OR 1 = 1")},
      {"a = :p", {"p", "0 + DelFile('x')", -20}, Err(46, "0 + DelFile('x')")},
      {"a = :p", {"p", "5 OR 1", 1}, Err(46, "5 OR 1")},
      {"name = :p", {"p", "x\" OR \"1\"=\"1", 1}, Text("$name = 'x\" OR \"1\"=\"1'")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cond);
    auto st = ParseAs<TSqlSelectStatement>(std::string("SELECT * FROM t WHERE ") + c.cond);
    ASSERT_TRUE(st);
    ASSERT_EQ(st->SetParameter(c.bind.name, c.bind.value.data(),
                               static_cast<int32_t>(c.bind.value.size()), c.bind.type),
              0);
    Outcome o;
    const auto e = SqlErrorOf([&] {
      st->Prepare();
      o.text = st->GetVdbTexts().Where;
    });
    if (e) o = Err(e->Code, e->Token);
    EXPECT_EQ(o, c.want);
  }
}

TEST(SqlTranslationTest, ParameterValuesAreClearedAndRefusedWithZeroBytes) {
  auto st = ParseAs<TSqlSelectStatement>("SELECT * FROM t WHERE name = :p OR code = :p");
  ASSERT_TRUE(st);
  // A zero-terminated value; then a value with a zero byte binds nothing.
  EXPECT_EQ(st->SetParameter("p", "abc", -1, 1), 0);
  EXPECT_EQ(st->SetParameter("p", "x\0y", 3, 1), kSqlInvalidParameter);
  st->Prepare();
  EXPECT_EQ(st->GetVdbTexts().Where, "$name = \"abc\" OR $code = \"abc\"");
  st->ClearParameterValues();
  const TSqlFactor* p = st->Where->Term->Factor->Right->GetSingleFactor();
  EXPECT_FALSE(p->IsLiteral);
  EXPECT_EQ(p->Value, "");
  // A null value binds the empty text.
  EXPECT_EQ(st->SetParameter("p", nullptr, 0, 1), 0);
  EXPECT_EQ(st->GetVdbTexts().Where, "$name = \"\" OR $code = \"\"");
}

TEST(SqlTranslationTest, EveryStatementKindBindsItsParameters) {
  const std::string v = "5";
  auto bind = [&](TSqlStatement& st) {
    ASSERT_EQ(st.SetParameter("p", v.data(), 1, 3), 0);
    st.Prepare();
  };
  auto del = ParseAs<TSqlDeleteStatement>("DELETE FROM t WHERE a = :p");
  bind(*del);
  EXPECT_EQ(SqlConditionText(del->Where.get()), "$a = 5");

  auto up = ParseAs<TSqlUpdateStatement>("UPDATE t SET a = :p + 1 WHERE c = :p");
  bind(*up);
  EXPECT_EQ(SqlConditionText(up->Where.get()), "$c = 5");
  EXPECT_EQ(up->Expressions[0]->GetVdbExpression(), "5 + 1");

  auto ins = ParseAs<TSqlInsertStatement>("INSERT INTO t (a) VALUES (:p)");
  bind(*ins);
  EXPECT_EQ(ins->Values[0]->GetVdbExpression(), "5");

  // The source SELECT of an INSERT takes the parameter too: unbound, its
  // condition would select (and insert) other rows.
  ins = ParseAs<TSqlInsertStatement>("INSERT INTO t SELECT * FROM s WHERE a = :p");
  bind(*ins);
  EXPECT_EQ(ins->Select->GetVdbTexts().Where, "$a = 5");
  ins->ClearParameterValues();
  EXPECT_EQ(ins->Select->GetVdbTexts().Where, "NOT $a");

  auto sel = ParseAs<TSqlSelectStatement>(
      "SELECT a FROM t GROUP BY a HAVING COUNT(*) > :p ORDER BY a");
  bind(*sel);
  EXPECT_EQ(sel->GetVdbTexts().Having, "COUNT(0) > 5");
}

TEST(SqlTranslationTest, SelectItemsLabelsOrderAndGroup) {
  auto st = ParseAs<TSqlSelectStatement>(
      "SELECT o.custno, o.total * 2 AS twice, COUNT(*) AS n FROM orders o "
      "WHERE o.date > '1.1.2020' GROUP BY o.custno HAVING o.total > 1 "
      "ORDER BY o.date DESC, custno");
  ASSERT_TRUE(st);
  st->Prepare();
  const auto t = st->GetVdbTexts();
  EXPECT_EQ(t.Links, "orders");
  EXPECT_EQ(t.Columns, "$orders.custno\n($orders.total * 2)\n(COUNT(0))");
  EXPECT_EQ(t.Labels, "\n\"twice\"\n\"n\"");
  EXPECT_EQ(t.Where, "$orders.date > 01.01.2020");
  EXPECT_EQ(t.Order, "-$orders.date,$custno");
  EXPECT_EQ(t.Group, "$orders.custno");
  EXPECT_EQ(t.Having, "$o.total > 1");  // HAVING keeps the alias
  EXPECT_TRUE(t.Grouped);

  st = ParseAs<TSqlSelectStatement>("SELECT name, a FROM t");
  const auto plain = st->GetVdbTexts();
  EXPECT_EQ(plain.Columns, "$name\n$a");
  EXPECT_EQ(plain.Labels, "\n");
  EXPECT_FALSE(plain.Grouped);
  EXPECT_EQ(plain.Order, "");
  EXPECT_EQ(st->OrderBy.size(), 0u);
}

TEST(SqlTranslationTest, AliasesAreReplacedOnlyAsWholeQualifiers) {
  auto st = ParseAs<TSqlSelectStatement>(
      "SELECT s.name, orders.total, ss.x FROM orders, customers s "
      "WHERE orders.custno = S.custno AND UPPER(s.name) = 'X' "
      "GROUP BY s.name ORDER BY orders.custno, s.since");
  ASSERT_TRUE(st);
  st->Prepare();
  const auto t = st->GetVdbTexts();
  EXPECT_EQ(t.Columns, "$customers.name\n$orders.total\n$ss.x");
  EXPECT_EQ(t.Where, "$orders.custno = $customers.custno AND UPPER($customers.name) = \"X\"");
  EXPECT_EQ(t.Order, "$orders.custno,$customers.since");
  EXPECT_EQ(t.Group, "$customers.name");
}

TEST(SqlTranslationTest, JoinLinkTexts) {
  struct Case {
    const char* from;
    Outcome want;
  };
  const Case cases[] = {
      {"orders o INNER JOIN customers c ON o.custno = c.custno",
       Text("orders,Iorders[$orders.custno]=Icustomers[$customers.custno]")},
      {"a JOIN b ON a.x = b.y AND a.z = b.z", Text("a,Ia[$a.x]=Ib[$b.y]")},
      {"a JOIN b ON b.y = a.x", Text("a,Ia[$a.x]=Ib[$b.y]")},
      // An OR joins pairs that no link can follow.
      {"a JOIN b ON (a.x = b.y OR a.z = b.z)", Err(56, "AND")},
      {"a JOIN b ON a.x = b.y OR a.z = b.z", Err(56, "AND")},
      // A sign or parentheses make an operand computed.
      {"a JOIN b ON -a.x = b.y", Text("a,Ia[(-$a.x)]=Ib[$b.y]")},
      {"a LEFT JOIN b ON a.x = b.y", Text("a,La[$a.x]=Lb[$b.y]")},
      {"a RIGHT OUTER JOIN b ON a.x = b.y", Text("a,Ra[$a.x]=Rb[$b.y]")},
      {"a FULL JOIN b ON a.x = b.y", Text("a,Fa[$a.x]=Fb[$b.y]")},
      {"a JOIN b ON a.x + a.w = b.y", Text("a,Ia[($a.x + $a.w)]=Ib[$b.y]")},
      {"a JOIN b ON UPPER(a.x) = b.y * 2", Text("a,Ia[UPPER($a.x)]=Ib[$b.y * 2]")},
      // The sides come from the tables the predicate names, not from the
      // table joined last.
      {"a JOIN b ON a.x = b.x JOIN c ON a.z = c.z", Text("a,Ia[$a.x]=Ib[$b.x],Ia[$a.z]=Ic[$c.z]")},
      {"a JOIN b ON a.x = b.x JOIN c ON c.z = b.z", Text("a,Ia[$a.x]=Ib[$b.x],Ib[$b.z]=Ic[$c.z]")},
      {"a.dat x JOIN 'c:/d/b.dat' y ON y.y = x.x", Text("a,Ia[$a.x]=Ic:/d/b[$b.y]")},
      // Errors.
      {"a JOIN b ON a.x > b.y", Err(56, "=")},
      // A negated equality links the unequal pairs, which no link can.
      {"a JOIN b ON NOT (a.x = b.y)", Err(56, "=")},
      {"a JOIN b ON NOT a.x = b.y", Err(56, "=")},
      {"a JOIN b ON ((a.x = b.y))", Err(56, "=")},
      {"a JOIN b ON a.x IS NULL", Err(56, "=")},
      {"a JOIN b ON a.x = 5", Err(151)},
      {"a JOIN b ON x = b.y", Err(151)},
      {"a JOIN b ON a.x + b.x = b.y", Err(151)},
      {"a JOIN b ON a.x = c.y", Err(151)},
      {"a JOIN b ON a.x = a.y", Err(151)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectText(std::string("SELECT * FROM ") + c.from,
                         [](const TSqlSelectStatement::TVdbTexts& t) { return t.Links; }),
              c.want)
        << c.from;
  }
  // References of the FROM list are separate lines.
  EXPECT_EQ(SelectText("SELECT * FROM a, b JOIN c ON b.x = c.x",
                       [](const TSqlSelectStatement::TVdbTexts& t) { return t.Links; }),
            Text("a\nb,Ib[$b.x]=Ic[$c.x]"));
}

// Each join's comparison as a search condition would write it, in the
// order written, one line per join, for the result set to check as it
// checks the condition.
TEST(SqlTranslationTest, JoinComparisonsAreTheOnPredicatesAsWritten) {
  struct Case {
    const char* from;
    Outcome want;
  };
  const Case cases[] = {
      {"a", Text("")},
      {"a JOIN b ON b.y = a.x AND a.z = b.z", Text("$b.y = $a.x")},
      {"a x LEFT JOIN b y ON (x.x = y.y OR x.z = y.z)", Err(56, "AND")},
      {"a JOIN b ON a.x + a.w = b.y", Text("$a.x + $a.w = $b.y")},
      {"a JOIN b ON a.x = b.x JOIN c ON c.z = b.z", Text("$a.x = $b.x\n$c.z = $b.z")},
      {"a, b JOIN c ON b.x = c.x", Text("$b.x = $c.x")},
      {"a JOIN b ON a.x > b.y", Err(56, "=")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectText(std::string("SELECT * FROM ") + c.from,
                         [](const TSqlSelectStatement::TVdbTexts& t) { return t.JoinComparisons; }),
              c.want)
        << c.from;
  }
}

TEST(SqlTranslationTest, InsertAndUpdateLiteralsTakeTheColumnsDateForm) {
  auto ins = ParseAs<TSqlInsertStatement>(
      "INSERT INTO t (d, name, tm, ts, a) VALUES ('1.2.03', '1.2.03', '9:5', '2003-02-01', 1)");
  ASSERT_TRUE(ins);
  ins->Prepare();
  EXPECT_TRUE(ins->Prepared);
  std::vector<std::string> texts;
  for (const auto& v : ins->Values) texts.push_back(v->GetVdbExpression());
  EXPECT_EQ(texts, (std::vector<std::string>{"01.02.2003", "\"1.2.03\"", "09:05",
                                              "01.02.2003_00:00:00.000", "1"}));
  // Preparing again keeps the canonical text.
  ins->Prepare();
  EXPECT_EQ(ins->Values[0]->GetVdbExpression(), "01.02.2003");

  // Without a column list nothing is reformatted.
  ins = ParseAs<TSqlInsertStatement>("INSERT INTO t VALUES ('1.2.03')");
  ins->Prepare();
  EXPECT_EQ(ins->Values[0]->GetVdbExpression(), "\"1.2.03\"");

  auto up = ParseAs<TSqlUpdateStatement>("UPDATE t SET d = '2020-01-01', name = 'x' WHERE d = '1.1.20'");
  up->Prepare();
  EXPECT_EQ(up->Expressions[0]->GetVdbExpression(), "01.01.2020");
  EXPECT_EQ(SqlConditionText(up->Where.get()), "$d = 01.01.2020");

  up = ParseAs<TSqlUpdateStatement>("UPDATE t SET d = 'never'");
  const auto e = SqlErrorOf([&] { up->Prepare(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Code, 137);
  EXPECT_EQ(e->Token, "never");
}

TEST(SqlTranslationTest, TranslatedTextsLongerThanTheEngineTakesAreRefused) {
  // Each TRIM(FROM s) grows from 12 to 27 characters.
  std::string cond = "TRIM(FROM s) = ''";
  while (cond.size() < 200) cond += " OR TRIM(FROM s) = ''";
  auto st = ParseAs<TSqlSelectStatement>("SELECT * FROM t WHERE " + cond);
  ASSERT_TRUE(st);
  ASSERT_GT(st->Where->GetVdbExpression().size(), 255u);
  const auto e = SqlErrorOf([&] { st->GetVdbTexts(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Code, 75);

}

TEST(SqlTranslationTest, PrintBackAsSql) {
  auto st = ParseAs<TSqlSelectStatement>(
      "SELECT * FROM t WHERE NOT (a = 1 OR b LIKE 'x') AND c BETWEEN 1 AND 2 AND "
      "EXTRACT(MONTH FROM d) = SUBSTRING(s FROM 1 FOR 2) AND TRIM(LEADING '0' FROM s) IS NULL");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->Where->GetSqlExpression(),
            "NOT (a = \"1\" OR b LIKE \"x\") AND c BETWEEN \"1\" AND \"2\" AND "
            "EXTRACT( MONTH FROM d) = SUBSTRING(s FROM \"1\" FOR \"2\") AND "
            "TRIM(LEADING \"0\" FROM s) IS NULL");
  auto join = ParseAs<TSqlSelectStatement>("SELECT * FROM a x LEFT JOIN b ON x.x = b.x");
  EXPECT_EQ(join->TableReferences[0]->GetSqlExpression(),
            "a x LEFT OUTER JOIN b ON (a.x = b.x)");
  EXPECT_EQ(join->TableReferences[0]->GetTableAliasList(), "x,b");
}

TEST(SqlTranslationTest, InvolvedTables) {
  auto st = ParseAs<TSqlSelectStatement>(
      "SELECT b.x + UPPER(a.y) * (c.z - a.w) + q FROM a, b, c");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->SelectExpressions[0]->GetInvolvedTables(), "a,b,c");
}

}  // namespace
}  // namespace vdb
