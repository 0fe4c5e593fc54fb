// A join whose ON compares a text column with a number, date or Boolean
// column answers as the same comparison does in WHERE: the statement is
// refused with the type mismatch the search condition gives, in the order
// the comparison is written ("STRING->REAL" or "REAL->STRING"), never
// rows; inner, left and right joins, ON written either way, the text table
// outer or inner, with and without indexes on the joined columns, through
// a result set, asked for live and grouped. A join of two columns of one
// kind keeps its rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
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
using vdb::test::kColBoolean;
using vdb::test::kColDate;
using vdb::test::kColFloat;
using vdb::test::kColLongInt;
using vdb::test::kColString;
using vdb::test::Spec;
using vdb::test::LastError;

// tx (id, c a text of 10) and ty (id, n, f a float of 2 decimals, b, d) as
// the report has them, record k of one beside record k of the other; txi
// and tyi the same, indexed on c and on each of n, f, b and d.
class SqlJoinTypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vdb::test::FreshPublicWorkDir("vdb-sqljointype-" + std::to_string(::getpid()));
    for (const bool indexed : {false, true}) {
      const std::string x = indexed ? "txi" : "tx", y = indexed ? "tyi" : "ty";
      std::vector<vdb::TFieldSpec> texts = {Spec("id", kColLongInt), Spec("c", kColString, 10)};
      std::vector<vdb::TFieldSpec> values = {Spec("id", kColLongInt), Spec("n", kColLongInt),
                                             Spec("f", kColFloat, 2), Spec("b", kColBoolean),
                                             Spec("d", kColDate)};
      ASSERT_EQ(vdb::VdbRltnCreate(File(x).c_str(), "", "", 0, 3, 2, FromSpecs, &texts, 0), 0);
      ASSERT_EQ(vdb::VdbRltnCreate(File(y).c_str(), "", "", 0, 3, 5, FromSpecs, &values, 0), 0);
      const char* const c[] = {"1", "01", "", "0", "True", "3.5", "15.01.2021", "2"};
      const char* const n[] = {"1", "1", "0", "0", "1", "3", "15", "7"};
      const char* const b[] = {"TRUE", "TRUE", "FALSE", "FALSE", "TRUE", "TRUE", "TRUE", "FALSE"};
      const char* const d[] = {"", "", "", "", "", "", "'15.01.2021'", "'16.01.2021'"};
      for (int k = 0; k < 8; ++k) {
        const std::string id = std::to_string(k + 1);
        ASSERT_EQ(Run("INSERT INTO " + x + " (id, c) VALUES (" + id + ", '" + c[k] + "')"), 0);
        const bool dated = *d[k] != '\0';
        ASSERT_EQ(Run("INSERT INTO " + y + " (id, n, f, b" + (dated ? ", d" : "") + ") VALUES (" +
                      id + ", " + n[k] + ", " + (k == 5 ? "3.5" : n[k]) + ", " + b[k] +
                      (dated ? std::string(", ") + d[k] : "") + ")"),
                  0)
            << LastError();
      }
      if (indexed) {
        Index(x, "c");
        for (const char* column : {"n", "f", "b", "d"}) Index(y, column);
      }
    }
  }
  void TearDown() override {
    vdb::VdbRltnCloseAll();
    fs::remove_all(dir_);
  }

  std::string File(const std::string& table) { return (dir_ / (table + ".dat")).string(); }
  void Index(const std::string& table, const std::string& column) {
    const int16_t r = vdb::VdbGetRltnHdl(table.c_str());
    ASSERT_GT(r, 0) << table;
    ASSERT_EQ(vdb::VdbRltnCreateIndex(static_cast<int8_t>(r), ("by" + column).c_str(),
                                      column.c_str(), false, nullptr),
              0)
        << LastError();
  }
  // Prepares and runs sql: its result (a table handle for a SELECT).
  int32_t Run(const std::string& sql, bool live = false) {
    return vdb::test::ExecuteIn(dir_, sql, live);
  }
  // The answer to a SELECT: its rows ("v|v;"), or its refusal (the result
  // and the last error).
  std::string Answer(const std::string& sql, bool live = false) {
    const int32_t r = Run(sql, live);
    if (r <= 0) return "refused " + std::to_string(r) + ": " + LastError();
    const int8_t h = static_cast<int8_t>(r);
    std::string rows;
    const int16_t fields = vdb::VdbTableGetNumFields(h);
    for (int32_t m = vdb::VdbTableFirst(h); m >= 0; m = vdb::VdbTableMoveBy(h, 1)) {
      for (int16_t f = 1; f <= fields; ++f) {
        char buf[256] = {};
        vdb::VdbTableGetStr(h, std::to_string(f).c_str(), buf, 255);
        rows += (f > 1 ? "|" : "") + std::string(buf);
      }
      rows += ";";
    }
    vdb::VdbTableDelete(h);
    return rows;
  }

  fs::path dir_;
};

TEST_F(SqlJoinTypeTest, TextAgainstNumberDateOrBooleanIsRefusedAsInWhere) {
  for (const bool indexed : {false, true}) {
    const std::string x = indexed ? "txi" : "tx", y = indexed ? "tyi" : "ty";
    for (const std::string column : {"n", "f", "b", "d"}) {
      const std::string text = x + ".c", value = y + "." + column;
      for (const bool swapped : {false, true}) {
        const std::string comparison = swapped ? value + " = " + text : text + " = " + value;
        // The comparison in WHERE, beside a join of compatible columns.
        const std::string where = Answer("SELECT " + x + ".id, " + y + ".id FROM " + x +
                                         " JOIN " + y + " ON " + x + ".id = " + y +
                                         ".id WHERE " + comparison);
        ASSERT_EQ(where, std::string("refused -44: -44 Type mismatch: ") +
                             (swapped ? "REAL->STRING" : "STRING->REAL"));
        for (const char* kind : {" JOIN ", " LEFT JOIN ", " RIGHT JOIN "}) {
          // The text table outer and the other inner, and the other way round.
          const std::string queries[] = {
              "SELECT " + x + ".id, " + y + ".id FROM " + x + kind + y + " ON " + comparison,
              "SELECT " + y + ".id, " + x + ".id FROM " + y + kind + x + " ON " + comparison};
          for (const std::string& sql : queries) {
            for (const bool live : {false, true}) {
              EXPECT_EQ(Answer(sql, live), where) << sql << (live ? " (live)" : "");
            }
          }
        }
        const std::string grouped = "SELECT COUNT(*) FROM " + x + " JOIN " + y + " ON " + comparison;
        EXPECT_EQ(Answer(grouped), where) << grouped;
      }
    }
  }
}

// The join is refused where the condition is: preparing either statement
// succeeds, executing it (again after the first refusal as well) gives the
// type mismatch.
TEST_F(SqlJoinTypeTest, RefusedAtTheStepTheConditionIsRefusedAt) {
  const std::string forms[] = {"SELECT tx.id FROM tx JOIN ty ON tx.id = ty.id WHERE tx.c = ty.n",
                               "SELECT tx.id FROM tx JOIN ty ON tx.c = ty.n"};
  std::string steps[2];
  for (int k = 0; k < 2; ++k) {
    const int8_t s = static_cast<int8_t>(vdb::VdbStmtCreate());
    ASSERT_GT(s, 0);
    ASSERT_EQ(vdb::VdbStmtSetSQLText(s, forms[k].c_str()), 0) << LastError();
    steps[k] = "prepare " + std::to_string(vdb::VdbStmtPrepare(s, dir_.string().c_str()));
    for (int run = 0; run < 2; ++run) {
      const int32_t r = vdb::VdbStmtExecute(s, false);
      steps[k] += ", execute " + std::to_string(r) + " " + LastError();
    }
    vdb::VdbStmtDelete(s);
  }
  EXPECT_EQ(steps[1], steps[0]);
  EXPECT_EQ(steps[0], "prepare 0, execute -44 -44 Type mismatch: STRING->REAL, execute -44 -44 "
                      "Type mismatch: STRING->REAL");
}

// The check refuses only what the comparison refuses: columns of one kind
// join as before, whether the link reads an index or a temporary one.
TEST_F(SqlJoinTypeTest, ColumnsOfOneKindStillJoin) {
  for (const bool indexed : {false, true}) {
    const std::string x = indexed ? "txi" : "tx", y = indexed ? "tyi" : "ty";
    EXPECT_EQ(Answer("SELECT " + x + ".id, " + y + ".id FROM " + x + " JOIN " + y + " ON " + x +
                     ".id = " + y + ".n WHERE " + y + ".id <> 5"),
              "1|1;1|2;3|6;7|8;")
        << x;
  }
  // The other text table's copy of a text links its record.
  EXPECT_EQ(Answer("SELECT tx.id, txi.id FROM tx JOIN txi ON txi.c = tx.c WHERE tx.id < 4"),
            "1|1;2|2;3|3;");
}

}  // namespace
