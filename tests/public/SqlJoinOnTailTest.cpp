// A predicate joined to a join's link by AND in ON answers as the same
// predicate in WHERE: its literals are read for the type of the column they
// meet (a date, a time, a date-time, a number against a text), its
// parameters are bound, and what WHERE refuses it refuses with the same
// error. Compared for literals of every type and for parameters, in a plain
// join, a grouped query and an INSERT ... SELECT.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/ColumnSpecs.h"
#include "tests/common/PublicStatements.h"
#include "tests/common/PublicWorkDir.h"

namespace {

namespace fs = std::filesystem;

using vdb::test::FromSpecs;
using vdb::test::kColBoolean;
using vdb::test::kColDate;
using vdb::test::kColDateTime;
using vdb::test::kColFloat;
using vdb::test::kColLongInt;
using vdb::test::kColNullable;
using vdb::test::kColString;
using vdb::test::kColTime;
using vdb::test::LastError;
using vdb::test::Spec;

using Params = std::vector<std::pair<std::string, std::pair<std::string, int16_t>>>;

// ta (id, k) and tb (id, k, n, s, d, t, dt, b, f): ta's records 1..3 with
// k 1, 2, 3; tb's records 11..16 linked to them, one with every column
// blank (n blank), tc a table INSERT ... SELECT fills.
class SqlJoinOnTailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vdb::test::FreshPublicWorkDir("vdb-sqljointail-" + std::to_string(::getpid()));
    std::vector<vdb::TFieldSpec> a = {Spec("id", kColLongInt), Spec("k", kColLongInt)};
    std::vector<vdb::TFieldSpec> b = {
        Spec("id", kColLongInt),    Spec("k", kColLongInt),
        Spec("n", kColLongInt, 0, "", kColNullable), Spec("s", kColString, 10),
        Spec("d", kColDate),        Spec("t", kColTime),
        Spec("dt", kColDateTime),   Spec("b", kColBoolean),
        Spec("f", kColFloat, 2)};
    std::vector<vdb::TFieldSpec> c = {Spec("x", kColLongInt), Spec("y", kColLongInt)};
    ASSERT_EQ(vdb::VdbRltnCreate(File("ta").c_str(), "", "", 0, 3, 2, FromSpecs, &a, 0), 0);
    ASSERT_EQ(vdb::VdbRltnCreate(File("tb").c_str(), "", "", 0, 3, 9, FromSpecs, &b, 0), 0);
    ASSERT_EQ(vdb::VdbRltnCreate(File("tc").c_str(), "", "", 0, 3, 2, FromSpecs, &c, 0), 0);
    for (int k = 1; k <= 3; ++k)
      ASSERT_EQ(Run("INSERT INTO ta (id, k) VALUES (" + std::to_string(k) + ", " +
                    std::to_string(k) + ")"),
                0)
          << LastError();
    const char* const rows[] = {
        "11, 1, 5, 'abc', '01.01.2020', '08:30', '01.01.2020 08:30', TRUE, 1.5",
        "12, 1, 7, 'b9', '02.01.2020', '12:00', '02.01.2020 12:00', FALSE, 2.25",
        "13, 2, 2, '50', '03.01.2020', '18:45', '03.01.2020 18:45', TRUE, 0.5",
        "14, 2, 5, 'Abd', '31.12.2019', '00:15', '31.12.2019 23:59', FALSE, 7",
        "15, 3, 9, '6', '15.02.2020', '23:00', '15.02.2020 00:01', TRUE, -1",
    };
    for (const char* row : rows)
      ASSERT_EQ(Run(std::string("INSERT INTO tb (id, k, n, s, d, t, dt, b, f) VALUES (") + row +
                    ")"),
                0)
          << row << ": " << LastError();
    // Every column but the link blank.
    ASSERT_EQ(Run("INSERT INTO tb (id, k) VALUES (16, 1)"), 0) << LastError();
  }
  void TearDown() override {
    vdb::VdbRltnCloseAll();
    fs::remove_all(dir_);
  }

  std::string File(const std::string& table) { return (dir_ / (table + ".dat")).string(); }
  int32_t Run(const std::string& sql) { return vdb::test::ExecuteIn(dir_, sql); }

  // The answer to sql with the parameters bound: the rows of a SELECT
  // ("v|v;"), the count of an INSERT and tc's rows after it, or the refusal
  // (the step, its result and the last error).
  std::string Answer(const std::string& sql, const Params& params = {}) {
    const int8_t s = static_cast<int8_t>(vdb::VdbStmtCreate());
    if (s <= 0) return "no statement";
    std::string answer;
    int32_t r = vdb::VdbStmtSetSQLText(s, sql.c_str());
    if (r == 0) r = vdb::VdbStmtPrepare(s, dir_.string().c_str());
    if (r != 0) answer = "prepare refused " + std::to_string(r) + ": " + LastError();
    for (const auto& [name, value] : params) {
      if (r == 0) {
        EXPECT_EQ(vdb::VdbStmtSetParam(s, name.c_str(), value.first.c_str(), -1, value.second), 0);
      }
    }
    if (r == 0) {
      r = vdb::VdbStmtExecute(s, false);
      const bool insert = sql.rfind("INSERT", 0) == 0;
      if (r < 0) {
        answer = "refused " + std::to_string(r) + ": " + LastError();
      } else if (insert) {
        answer = std::to_string(r) + " inserted: " + Rows("SELECT x, y FROM tc");
        EXPECT_GE(Run("DELETE FROM tc"), 0);
      } else {
        answer = Read(static_cast<int8_t>(r));
      }
    }
    vdb::VdbStmtDelete(s);
    return answer;
  }
  std::string Rows(const std::string& sql) {
    const int32_t h = Run(sql);
    return h > 0 ? Read(static_cast<int8_t>(h)) : "refused " + LastError();
  }
  // The rows of cursor h ("v|v;"), sorted; the cursor is deleted.
  static std::string Read(int8_t h) {
    std::vector<std::string> rows;
    const int16_t fields = vdb::VdbTableGetNumFields(h);
    for (int32_t m = vdb::VdbTableFirst(h); m >= 0; m = vdb::VdbTableMoveBy(h, 1)) {
      std::string row;
      for (int16_t f = 1; f <= fields; ++f) {
        char buf[256] = {};
        vdb::VdbTableGetStr(h, std::to_string(f).c_str(), buf, 255);
        row += (f > 1 ? "|" : "") + std::string(buf);
      }
      rows.push_back(row + ";");
    }
    vdb::VdbTableDelete(h);
    std::sort(rows.begin(), rows.end());
    std::string out;
    for (const std::string& r : rows) out += r;
    return out;
  }

  fs::path dir_;
};

struct TailCase {
  const char* Predicate;
  Params Bound;
  const char* Pairs;  // what the join gives (WHERE gives it too), or null: refused alike
};

const TailCase kTails[] = {
    // Numbers, and a blank number.
    {"tb.n = 5", {}, "1|11;2|14;"},
    {"tb.n <> 5", {}, "1|12;1|16;2|13;3|15;"},
    {"tb.n > 6", {}, "1|12;3|15;"},
    {"tb.n BETWEEN 2 AND 5", {}, "1|11;2|13;2|14;"},
    {"tb.n IS NULL", {}, "1|16;"},
    {"tb.f >= 1.5", {}, "1|11;1|12;2|14;"},
    // Texts, and a number against a text (read as a text).
    {"tb.s = 'abc'", {}, "1|11;"},
    {"tb.s LIKE 'ab%'", {}, "1|11;2|14;"},
    {"tb.s > 5", {}, "1|11;1|12;2|13;2|14;3|15;"},
    // Dates, times and date-times written as texts.
    {"tb.d > '02.01.2020'", {}, "2|13;3|15;"},
    {"tb.d BETWEEN '01.01.2020' AND '02.01.2020'", {}, "1|11;1|12;"},
    {"tb.t < '09:00'", {}, "1|11;1|16;2|14;"},
    {"tb.dt >= '02.01.2020 12:00'", {}, "1|12;2|13;3|15;"},
    {"tb.d > 5", {}, nullptr},
    {"tb.t > '25:99'", {}, nullptr},
    // Truth values.
    {"tb.b = TRUE", {}, "1|11;2|13;3|15;"},
    {"tb.b = FALSE", {}, "1|12;1|16;2|14;"},
    // The left side's columns.
    {"ta.id > 1 AND tb.n < 9", {}, "2|13;2|14;"},
    // A text against a number column of the other table.
    {"tb.s = ta.id", {}, nullptr},
    // Parameters of every kind.
    {"tb.n = :m", {{"m", {"5", kColFloat}}}, "1|11;2|14;"},
    {"tb.n <> :m", {{"m", {"5", kColFloat}}}, "1|12;1|16;2|13;3|15;"},
    {"tb.n = :m", {{"m", {"", kColFloat}}}, "1|16;"},
    {"tb.s = :s", {{"s", {"b9", kColString}}}, "1|12;"},
    {"tb.d > :d", {{"d", {"02.01.2020", kColDate}}}, "2|13;3|15;"},
    {"tb.t >= :t", {{"t", {"18:45", kColTime}}}, "2|13;3|15;"},
    {"tb.b = :b", {{"b", {"TRUE", kColBoolean}}}, "1|11;2|13;3|15;"},
    {"tb.n > :lo AND tb.n < :hi", {{"lo", {"2", kColFloat}}, {"hi", {"9", kColFloat}}},
     "1|11;1|12;2|14;"},
};

TEST_F(SqlJoinOnTailTest, ATailAnswersAsTheSamePredicateInWhere) {
  for (const TailCase& c : kTails) {
    const std::string p = c.Predicate;
    const std::string head = "SELECT ta.id, tb.id FROM ta JOIN tb ON ta.k = tb.k";
    const std::string order;
    const std::string where = Answer(head + " WHERE " + p + order, c.Bound);
    if (c.Pairs != nullptr)
      EXPECT_EQ(where, c.Pairs) << p;
    else
      EXPECT_NE(where.find("refused"), std::string::npos) << p << ": " << where;
    EXPECT_EQ(Answer(head + " AND " + p + order, c.Bound), where) << p;
    // In parentheses with the link, and the link written the other way.
    EXPECT_EQ(Answer("SELECT ta.id, tb.id FROM ta JOIN tb ON (tb.k = ta.k AND " + p + ")" + order,
                     c.Bound),
              where)
        << p;
    // Grouped.
    const std::string count = "SELECT ta.id, COUNT(*) FROM ta JOIN tb ON ta.k = tb.k";
    EXPECT_EQ(Answer(count + " AND " + p + " GROUP BY ta.id", c.Bound),
              Answer(count + " WHERE " + p + " GROUP BY ta.id", c.Bound))
        << p;
    // INSERT ... SELECT.
    const std::string insert =
        "INSERT INTO tc (x, y) SELECT ta.id, tb.id FROM ta JOIN tb ON ta.k = tb.k";
    EXPECT_EQ(Answer(insert + " AND " + p, c.Bound), Answer(insert + " WHERE " + p, c.Bound)) << p;
  }
}

// An outer join's tail chooses the partners, and what WHERE refuses it
// refuses alike: a left join keeps every record of ta, its partners those
// the tail takes.
TEST_F(SqlJoinOnTailTest, AnOuterJoinsTailChoosesThePartnersOrIsRefusedAsWhere) {
  for (const TailCase& c : kTails) {
    const std::string p = c.Predicate;
    const std::string left =
        Answer("SELECT ta.id, tb.id FROM ta LEFT JOIN tb ON ta.k = tb.k AND " + p, c.Bound);
    if (c.Pairs == nullptr) {
      EXPECT_EQ(left, Answer("SELECT ta.id, tb.id FROM ta JOIN tb ON ta.k = tb.k WHERE " + p,
                             c.Bound))
          << p;
      continue;
    }
    // The pairs the tail takes, and "id|0" for each of ta's records without one.
    std::string expected = c.Pairs;
    for (const std::string id : {"1", "2", "3"})
      if (expected.find(id + "|") == std::string::npos) expected += id + "|0;";
    std::vector<std::string> rows;
    for (size_t at = 0; at < expected.size();) {
      const size_t end = expected.find(';', at);
      rows.push_back(expected.substr(at, end + 1 - at));
      at = end + 1;
    }
    std::sort(rows.begin(), rows.end());
    expected.clear();
    for (const std::string& r : rows) expected += r;
    EXPECT_EQ(left, expected) << p;
  }
}

// A statement run again with other values takes them in its tail too.
TEST_F(SqlJoinOnTailTest, ATailTakesNewValuesOnEveryRun) {
  const int8_t s = static_cast<int8_t>(vdb::VdbStmtCreate());
  ASSERT_GT(s, 0);
  ASSERT_EQ(vdb::VdbStmtSetSQLText(
                s, "SELECT ta.id, tb.id FROM ta JOIN tb ON ta.k = tb.k AND tb.n = :m"),
            0);
  ASSERT_EQ(vdb::VdbStmtPrepare(s, dir_.string().c_str()), 0) << LastError();
  std::string seen;
  for (const char* m : {"5", "7", "9", "4"}) {
    ASSERT_EQ(vdb::VdbStmtSetParam(s, "m", m, -1, kColFloat), 0);
    const int8_t h = vdb::VdbStmtExecute(s, false);
    ASSERT_GT(h, 0) << LastError();
    seen += std::string(m) + ": " + Read(h) + " ";
    ASSERT_EQ(vdb::VdbStmtClearParams(s), 0);
  }
  vdb::VdbStmtDelete(s);
  EXPECT_EQ(seen, "5: 1|11;2|14; 7: 1|12; 9: 3|15; 4:  ");
}

}  // namespace
