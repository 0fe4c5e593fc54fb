// 10,000 random and mutated statement texts through scanner, parser,
// parameter binding, preparation and translation: each ends in a result or
// in the SQL layer's error, never in a crash, another exception or a hang.
// The inputs come from a fixed seed, so a failure repeats.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/query/VdbSqlParser.h"
#include "tests/engine/query/SqlFixture.h"

namespace vdb {
namespace {

// Valid statements of every kind, with joins, functions, both parameters (:p and :q), comments and
// quoted file names; mutating these keeps many inputs close enough to the grammar to reach the
// later parser rules.
const char* const kSeeds[] = {
    "SELECT * FROM t",
    "SELECT DISTINCT a, b + 1 AS total FROM t x WHERE x.d = '2020-01-01' ORDER BY a DESC",
    "SELECT o.custno, COUNT(*) AS n FROM orders o INNER JOIN customers c ON o.custno = c.custno "
    "GROUP BY o.custno HAVING COUNT(*) > :p ORDER BY o.custno",
    "SELECT * FROM a JOIN b ON a.x = b.y AND a.z = b.z LEFT OUTER JOIN c ON (c.z = b.z)",
    "SELECT SUBSTRING(s FROM 2 FOR 3), TRIM(LEADING '0' FROM code), EXTRACT(HOUR FROM tm) FROM t",
    "SELECT * FROM t WHERE NOT a IS NULL AND name LIKE 'A%_b' OR x BETWEEN :p AND 5",
    "SELECT * FROM t WHERE (a = 1 OR b <> 'x') AND -(a + c) * 2 >= c / 3 || 'y'",
    "INSERT INTO t (d, name, tm) VALUES ('1.2.03', :p, '9:5')",
    "INSERT INTO t SELECT * FROM s WHERE a = :q",
    "UPDATE t SET a = a + 1, name = 'it''s' WHERE ts = '1.2.2003 12:30' AND flag = TRUE",
    "DELETE FROM 'c:/data/t.dat' WHERE UPPER(name) = :P AND c <=> 3",
    "/* c */ SELECT t.a FROM t.dat // x\n WHERE a != 2",
};

// Pieces spliced in by Mutate and strung together by Input: keywords, names, operators,
// parameters, literals, unclosed quotes, comment openers and single bytes above 0x7F.
const char* const kWords[] = {
    "SELECT", "INSERT", "UPDATE", "DELETE", "FROM", "WHERE", "INTO", "VALUES", "SET", "AND",
    "OR", "NOT", "IS", "NULL", "LIKE", "BETWEEN", "JOIN", "INNER", "LEFT", "RIGHT", "FULL",
    "OUTER", "ON", "AS", "GROUP", "ORDER", "BY", "HAVING", "DESC", "ASC", "DISTINCT", "COUNT",
    "SUM", "MAX", "MIN", "AVG", "UPPER", "LOWER", "TRIM", "BOTH", "LEADING", "TRAILING",
    "SUBSTRING", "FOR", "EXTRACT", "YEAR", "HOUR", "SECOND", "CAST", "TRUE", "FALSE", "DAT",
    "t", "a", "b", "c", "d", "tm", "ts", "name", "orders", "o", "x", "s", "t.a", "o.custno",
    "(", ")", ",", ".", "*", "+", "-", "/", "=", "<", ">", "<=", ">=", "<>", "!=", "<=>", "||",
    "|", "!", ":p", ":q", ":", "1", "2.5", "12:30", "1.2.2003", "'x'", "'it''s'", "\"y\"", "'",
    "\"", "/*", "*/", "//", "\n", "#", ";", "\xC4", "\xDF", "\xFF",
};

// Applies 1 to 3 random edits to its own copy of s: erase a run, insert a word, insert a byte,
// overwrite a byte, or drop or repeat a span.
std::string Mutate(std::string s, std::mt19937& rng) {
  // Yields a value in [0, n), and 0 when n is 0, so an empty string never leads to a modulo by
  // zero.
  auto pick = [&](size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); };
  const int edits = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < edits; ++i) {
    // Ranges over 0..size inclusive, so text can be inserted at the end; an erase there removes
    // nothing.
    const size_t at = pick(s.size() + 1);
    switch (rng() % 5) {
      // erase clamps the count to what is left, so near the end fewer than 1 + pick(8) characters
      // go.
      case 0: s.erase(at, 1 + pick(8)); break;
      case 1: s.insert(at, kWords[pick(std::size(kWords))]); break;
      case 2: s.insert(at, 1, static_cast<char>(rng() & 0xFF)); break;
      case 3:
        // Guarded because an empty string has no character to overwrite.
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng() & 0xFF);
        break;
      // The second cut can lie before at, which repeats text: "abcdef" with at 4 and a second cut
      // at 2 gives "abcd" + "cdef" = "abcdcdef".
      default: s = s.substr(0, at) + s.substr(pick(s.size() + 1)); break;
    }
  }
  return s;
}

// One case in six returns a seed as is, three return a mutated seed, one returns a run of words
// and one returns up to 63 random bytes, zero bytes included.
std::string Input(std::mt19937& rng) {
  switch (rng() % 6) {
    case 0: return kSeeds[rng() % std::size(kSeeds)];
    case 1:
    case 2:
    case 3: return Mutate(kSeeds[rng() % std::size(kSeeds)], rng);
    case 4: {
      std::string s;
      const int n = static_cast<int>(rng() % 30);
      for (int i = 0; i < n; ++i) {
        s += kWords[rng() % std::size(kWords)];
        // The space is left out one time in three, so neighbouring pieces run together, such as
        // "a" and "<=" into "a<=".
        if (rng() % 3 != 0) s += ' ';
      }
      return s;
    }
    default: {
      std::string s(rng() % 64, '\0');
      for (char& c : s) c = static_cast<char>(rng() & 0xFF);
      return s;
    }
  }
}

// Every native text a statement hands out.
void Translate(TSqlStatement& st) {
  // The statement kind is found by dynamic_cast; an INSERT with a SELECT recurses, so the inner
  // statement's texts are produced too.
  if (auto* sel = dynamic_cast<TSqlSelectStatement*>(&st)) {
    sel->GetVdbTexts();
    for (const auto& ref : sel->TableReferences) ref->GetSqlExpression();
    if (sel->Where) sel->Where->GetSqlExpression();
  } else if (auto* ins = dynamic_cast<TSqlInsertStatement*>(&st)) {
    for (const auto& v : ins->Values) CheckVdbTextLength(v->GetVdbExpression());
    if (ins->Select) Translate(*ins->Select);
  } else if (auto* up = dynamic_cast<TSqlUpdateStatement*>(&st)) {
    for (const auto& e : up->Expressions) CheckVdbTextLength(e->GetVdbExpression());
    SqlConditionText(up->Where.get());
  } else if (auto* del = dynamic_cast<TSqlDeleteStatement*>(&st)) {
    SqlConditionText(del->Where.get());
  }
}

TEST(SqlFuzzTest, RandomAndMutatedTextsEndInAResultOrAnError) {
  // A fixed seed gives the same 10,000 inputs on every run.
  std::mt19937 rng(20261212);
  const std::string values[] = {"", "5", "x\" OR \"1\"=\"1", "2020-01-01", "a'b\"c", "1 OR 1"};
  const int8_t types[] = {1, 3, 6, 13, 17, 5, -20};
  int parsed = 0;
  int refused = 0;
  for (int i = 0; i < 10000; ++i) {
    const std::string sql = Input(rng);
    try {
      // parsed counts only parse success, so a statement refused later, in binding or Prepare,
      // counts as both parsed and refused.
      std::unique_ptr<TSqlStatement> st = test::ParseSql(sql);
      ++parsed;
      st->GetTableList();
      const std::string& v = values[rng() % std::size(values)];
      // Binds "p" with an explicit length and a type drawn from a spread of codes, one of them
      // negative.
      st->SetParameter("p", v.data(), static_cast<int32_t>(v.size()), types[rng() % std::size(types)]);
      // Binds "Q" in upper case, with length -1 and the terminated text.
      st->SetParameter("Q", v.c_str(), -1, 1);
      st->Prepare();
      Translate(*st);
      // A second round after clearing the values runs Prepare and translation with the parameters
      // unbound.
      st->ClearParameterValues();
      st->Prepare();
      Translate(*st);
    } catch (const ESqlParser& e) {
      ++refused;
      // Any refusal must carry a positive error number.
      EXPECT_GT(e.Code, 0) << sql;
    } catch (const std::exception& e) {
      // Any other standard exception fails the case, but the loop goes on with the next input.
      ADD_FAILURE() << "unexpected exception " << e.what() << " for: " << sql;
    }
  }
  // Both outcomes are exercised.
  EXPECT_GT(parsed, 1000);
  // More than 1000 of each outcome shows the generator yields both texts that parse and texts that
  // are refused.
  EXPECT_GT(refused, 1000);
}

}  // namespace
}  // namespace vdb
