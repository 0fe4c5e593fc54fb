// SQL statements over indexed tables give or change exactly the records
// their condition matches, as evaluating every record does: a SELECT
// through a result set and as a live cursor, an UPDATE and a DELETE, each
// beside the same statement over a twin table without indexes. The cases
// are the shapes where an index range could leave records out: a bound on
// the first part of a multi-part index whose later part is negative,
// descending or without a value; texts with one and two '^'; case and
// accent variants of a text under a case-blind index; columns without a
// value. Joins and grouped joins name their columns qualified and take an
// index that begins with the join column.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/ColumnSpecs.h"
#include "tests/common/PublicStatements.h"
#include "tests/common/PublicWorkDir.h"

namespace {

namespace fs = std::filesystem;

using vdb::test::kColFloat;
using vdb::test::kColLongInt;
using vdb::test::kColNullable;
using vdb::test::kColSmallInt;
using vdb::test::kColString;
using vdb::test::FromSpecs;
using vdb::test::Spec;
using vdb::test::LastError;

struct Shape;

class SqlRangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vdb::test::FreshPublicWorkDir(
        "vdb-sqlrange-" + std::to_string(::getpid()) + "-" +
        ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    vdb::VdbRltnCloseAll();
    fs::remove_all(dir_);
  }

  // Creates table name with the rows (INSERT texts after the table name)
  // and indexes (name, description); the table stays closed.
  void MakeTable(const std::string& name, std::vector<vdb::TFieldSpec> specs,
                 const std::vector<std::string>& rows,
                 const std::vector<std::pair<std::string, std::string>>& indexes) {
    const std::string path = (dir_ / (name + ".dat")).string();
    ASSERT_EQ(vdb::VdbRltnCreate(path.c_str(), "", "", 0, 3, static_cast<uint16_t>(specs.size()),
                                 FromSpecs, &specs, 0),
              0)
        << LastError();
    const int16_t r = vdb::VdbRltnOpen(path.c_str(), "", 0, 0x10F);
    ASSERT_GT(r, 0) << LastError();
    for (const auto& [index, description] : indexes)
      ASSERT_EQ(vdb::VdbRltnCreateIndex(static_cast<int8_t>(r),
                                        ("I" + std::to_string(++indexes_)).c_str(),
                                        description.c_str(), false, nullptr),
                0)
          << index << ": " << LastError();
    ASSERT_EQ(vdb::VdbRltnClose(static_cast<int8_t>(r)), 0);
    for (const std::string& row : rows) ASSERT_EQ(Execute("INSERT INTO " + name + " " + row), 0) << row;
  }

  // Executes sql (prepared against the test directory): its result.
  int32_t Execute(const std::string& sql, bool live = false) {
    return vdb::test::ExecuteIn(dir_, sql, live);
  }

  // The first column of every row of a SELECT as sorted numbers "1,2,",
  // or "error <result> <last error>".
  std::string Ids(const std::string& sql, bool live) {
    const int32_t h = Execute(sql, live);
    if (h <= 0) return "error " + std::to_string(h) + " " + LastError();
    std::vector<long> ids;
    for (int32_t m = vdb::VdbTableFirst(static_cast<int8_t>(h)); m >= 0;
         m = vdb::VdbTableMoveBy(static_cast<int8_t>(h), 1)) {
      char buf[64] = {};
      vdb::VdbTableGetStr(static_cast<int8_t>(h), "1", buf, 63);
      ids.push_back(std::strtol(buf, nullptr, 10));
    }
    vdb::VdbTableDelete(static_cast<int8_t>(h));
    std::sort(ids.begin(), ids.end());
    std::string out;
    for (long id : ids) out += std::to_string(id) + ",";
    return out;
  }

  // Every row of a SELECT, its fields joined by "|", rows by ";" (numbers
  // as %g), or "error ...".
  std::string Rows(const std::string& sql, bool live = false) {
    const int32_t r = Execute(sql, live);
    if (r <= 0) return "error " + std::to_string(r) + " " + LastError();
    const int8_t h = static_cast<int8_t>(r);
    std::string out;
    for (int32_t m = vdb::VdbTableFirst(h); m >= 0; m = vdb::VdbTableMoveBy(h, 1)) {
      for (int16_t f = 1; f <= vdb::VdbTableGetNumFields(h); ++f) {
        char buf[256] = {};
        vdb::VdbTableGetStr(h, std::to_string(f).c_str(), buf, 255);
        char* end = nullptr;
        const double v = std::strtod(buf, &end);
        std::string text = buf;
        if (end != buf && *end == '\0') {
          char num[64];
          std::snprintf(num, sizeof num, "%g", v);
          text = num;
        }
        out += (f > 1 ? "|" : "") + text;
      }
      out += ";";
    }
    vdb::VdbTableDelete(h);
    return out;
  }

  // Every condition of every shape through a result set, a live cursor, an
  // UPDATE and a DELETE, over the indexed table and its twin.
  void MeetExactlyTheMatchingRecords(const std::vector<Shape>& shapes);

  fs::path dir_;
  int indexes_ = 0;  // indexes made, which names each one
};

// One shape: a table, its rows and indexes, and conditions with the ids of
// the records each matches.
struct Shape {
  const char* name;
  std::vector<vdb::TFieldSpec> specs;
  std::vector<std::string> rows;
  std::vector<std::pair<std::string, std::string>> indexes;
  std::vector<std::pair<const char*, const char*>> conditions;  // WHERE text, ids
};

std::vector<Shape> Shapes() {
  const auto nullable = [](const char* name, uint16_t type, uint16_t size = 0) {
    return Spec(name, type, size, "", kColNullable);
  };
  return {
      // A two-part index whose later part is a negative float.
      {"np",
       {Spec("id", kColLongInt), Spec("k", kColLongInt), Spec("f", kColFloat, 2)},
       {"VALUES (1, 7, -19.05)", "VALUES (2, 7, 2.5)", "VALUES (3, 8, -1)", "VALUES (4, 6, -3)"},
       {{"NPKF", "k,f"}},
       {{"k = 7", "1,2,"},
        {"k >= 7", "1,2,3,"},
        {"k <= 7", "1,2,4,"},
        {"k > 6", "1,2,3,"},
        {"k < 8", "1,2,4,"},
        {"k BETWEEN 7 AND 7", "1,2,"},
        {"k = 7 AND f < 0", "1,"},
        {"k = 7 AND f > -20", "1,2,"},
        {"k = 8 AND f = -1", "3,"}}},
      // A text first part, a descending number after it.
      {"nd",
       {Spec("id", kColLongInt), Spec("s", kColString, 8), Spec("n", kColSmallInt)},
       {"VALUES (1, 'b', 5)", "VALUES (2, 'b', -5)", "VALUES (3, 'c', 0)", "VALUES (4, 'a', 9)",
        "VALUES (5, 'B', -32768)", "VALUES (6, 'b', 32767)"},
       {{"NDSN", "s,-n"}},
       {{"s = 'b'", "1,2,6,"}, {"s = 'B'", "5,"}, {"s LIKE 'b%'", "1,2,5,6,"},
        {"s = 'b' AND n > 0", "1,6,"}}},
      // Three parts: the third negative behind two bounded.
      {"n3",
       {Spec("id", kColLongInt), Spec("k", kColSmallInt), Spec("s", kColString, 6),
        Spec("f", kColFloat, 2)},
       {"VALUES (1, 1, 'x', -2.5)", "VALUES (2, 1, 'x', 2.5)", "VALUES (3, 1, 'y', -7)",
        "VALUES (4, 2, 'x', -1)"},
       {{"N3KSF", "k,s,f"}},
       {{"k = 1", "1,2,3,"}, {"k = 1 AND s = 'x'", "1,2,"}, {"k >= 1 AND s = 'x'", "1,2,4,"}}},
      // Later parts without a value, an integer and a float.
      {"nl",
       {Spec("id", kColLongInt), Spec("k", kColSmallInt), nullable("n", kColLongInt),
        nullable("f", kColFloat, 2)},
       {"VALUES (1, 7, -4, -1.5)", "(id, k) VALUES (2, 7)", "VALUES (3, 7, 2, 0)",
        "(id, k) VALUES (4, 8)", "VALUES (5, 6, -9, -9)"},
       {{"NLKN", "k,n"}, {"NLKF", "k,-f"}},
       {{"k = 7", "1,2,3,"}, {"k >= 7", "1,2,3,4,"}, {"k <= 7", "1,2,3,5,"}}},
      // Texts with one and two '^' under an index of the text.
      {"tc",
       {Spec("id", kColLongInt), Spec("s", kColString, 10)},
       {"VALUES (1, 'a^b^c')", "VALUES (2, 'b')", "VALUES (3, '^^u')", "VALUES (4, 'x')",
        "VALUES (5, 'a^b')", "VALUES (6, 'c^a^b')"},
       {{"TCS", "s"}},
       {{"s = 'a^b^c'", "1,"},
        {"s = 'c^a^b'", "6,"},
        {"s = 'a^b'", "5,"},
        {"s = '^^u'", "3,"},
        {"s <> ' u^'", "1,2,3,4,5,6,"},
        {"s < 'c'", "1,2,3,5,6,"},
        {"s > 'a^b'", "1,4,"},
        {"s LIKE 'b%'", "1,2,5,"},
        {"s BETWEEN 'a^b^c' AND 'a^b^c'", "1,"}}},
      // The same in the first part of a two-part index.
      {"t2",
       {Spec("id", kColLongInt), Spec("s", kColString, 10), Spec("n", kColSmallInt)},
       {"VALUES (1, 'a^b^c', -1)", "VALUES (2, 'a^b^c', 1)", "VALUES (3, 'b', -2)"},
       {{"T2SN", "s,n"}},
       {{"s = 'a^b^c'", "1,2,"}, {"s = 'a^b^c' AND n < 0", "1,"}, {"s = 'b' AND n = -2", "3,"}}},
      // Case and accent variants under a case-blind index; the comparison
      // heeds the case.
      {"cr",
       {Spec("id", kColLongInt), Spec("s", kColString, 8), Spec("f", kColFloat, 2)},
       {"VALUES (1, 'Z', 1)", "VALUES (2, 'a', -1)", "VALUES (3, '\xE9', -2)",
        "VALUES (4, 'e', -3)", "VALUES (5, 'E', -4)", "VALUES (6, '\xC9', 5)"},
       {{"CRS", "s"}, {"CRSF", "s,f"}},
       {{"s < 'b'", "1,2,5,6,"},
        {"s > 'Y'", "1,2,3,4,"},
        {"s >= 'a'", "2,3,4,"},
        {"s BETWEEN 'A' AND 'Z'", "1,5,6,"},
        {"s = 'e'", "4,"},
        {"s = 'E'", "5,"},
        {"s = '\xE9'", "3,"},
        {"s = 'e' AND f < 0", "4,"}}},
      // A column without a value reads as 0 in a comparison.
      {"nr",
       {Spec("id", kColLongInt), nullable("n", kColSmallInt)},
       {"(id) VALUES (1)", "VALUES (2, 0)", "VALUES (3, 3)", "VALUES (4, -2)"},
       {{"NRN", "n"}},
       {{"n = 0", "1,2,"},
        {"n BETWEEN 0 AND 0", "1,2,"},
        {"n < 1", "1,2,4,"},
        {"n > -1", "1,2,3,"},
        {"n >= 3", "3,"},
        {"n = 3", "3,"},
        {"n IS NULL", "1,"}}},
  };
}

// Each condition gives the same records through a result set, a live
// cursor, an UPDATE and a DELETE, over the indexed table and its twin
// without indexes.
TEST_F(SqlRangeTest, EveryStatementMeetsExactlyTheMatchingRecords) {
  MeetExactlyTheMatchingRecords(Shapes());
}

void SqlRangeTest::MeetExactlyTheMatchingRecords(const std::vector<Shape>& shapes) {
  for (const Shape& shape : shapes) {
    int n = 0;
    for (const auto& [where, ids] : shape.conditions) {
      SCOPED_TRACE(std::string(shape.name) + " WHERE " + where);
      ++n;
      for (const bool indexed : {true, false}) {
        const std::string table = std::string(shape.name) + (indexed ? "i" : "p") + std::to_string(n);
        const auto indexes =
            indexed ? shape.indexes : std::vector<std::pair<std::string, std::string>>{};
        const std::string select = "SELECT id FROM " + table + " WHERE " + std::string(where);
        // SELECT, both ways.
        MakeTable(table, shape.specs, shape.rows, indexes);
        EXPECT_EQ(Ids(select, false), ids) << "result set, indexed " << indexed;
        EXPECT_EQ(Ids(select, true), ids) << "live, indexed " << indexed;
        // UPDATE: the changed records are those the condition matches.
        ASSERT_GE(Execute("UPDATE " + table + " SET id = id + 100 WHERE " + std::string(where)), 0)
            << LastError();
        std::string changed;
        for (const char* p = ids; *p != '\0';) {
          char* end = nullptr;
          changed += std::to_string(std::strtol(p, &end, 10) + 100) + ",";
          p = end + 1;
        }
        EXPECT_EQ(Ids("SELECT id FROM " + table + " WHERE id > 100", false), changed)
            << "update, indexed " << indexed;
        // DELETE: exactly the records changed before are gone.
        ASSERT_GE(Execute("DELETE FROM " + table + " WHERE " + std::string(where)), 0) << LastError();
        EXPECT_EQ(Ids("SELECT id FROM " + table + " WHERE id > 100", false), "")
            << "delete, indexed " << indexed;
        vdb::VdbRltnCloseAll();
      }
    }
  }
}

// A text with '^' stands turned around it in the key, and one that ends in
// blanks keeps them: an equality or a range over such a text meets what
// evaluating every record meets, under an index of the text alone and one
// with a later part.
std::vector<Shape> TurnedBlankShapes() {
  const std::vector<vdb::TFieldSpec> idText = {Spec("id", kColLongInt), Spec("c", kColString, 16)};
  const std::vector<std::string> rows = {
      "VALUES (1, 'a^b ')", "VALUES (2, 'B^x ')", "VALUES (3, 'ab ')",  "VALUES (4, 'a^b')",
      "VALUES (5, 'a b ')", "VALUES (6, 'a^b  ')", "VALUES (7, '^ab ')", "VALUES (8, 'a^^b ')"};
  // The comparison reads each text turned around its first '^', as the key
  // holds it: 'a^b ' reads "b ^a", which 'a b ' does not.
  const std::vector<std::pair<const char*, const char*>> conditions = {
      {"c = 'a^b '", "1,"},
      {"c = 'B^x '", "2,"},
      {"c = 'ab '", "3,"},
      {"c = 'a^b'", "4,"},
      {"c = 'a^b  '", "6,"},
      {"c = '^ab '", "7,"},
      {"c = 'a^^b '", "8,"},
      {"c BETWEEN 'a^b ' AND 'a^b '", "1,"},
      {"c BETWEEN 'b' AND 'a^c'", "1,4,6,"},
      {"c >= 'a^b ' AND c <= 'a^b '", "1,"},
      {"c > 'a^b'", "2,"},
      {"c = 'a^b ' OR c = 'ab '", "1,3,"}};
  return {{"tb", idText, rows, {{"TBC", "c"}}, conditions},
          {"tn", idText, rows, {{"TNC", "c,id"}}, conditions}};
}

TEST_F(SqlRangeTest, TurnedTextsEndingInBlanksMeetTheirRecords) {
  MeetExactlyTheMatchingRecords(TurnedBlankShapes());
}

// Texts that the collation calls equal though the index orders them apart:
// accents in other places ('\xE9\xE8' and 'e\xE9' both fold to "ee" with
// their last accent at 2), 'ß' for "ss" with a marked 's', and the thorns,
// which LIKE takes as one letter (it compares capitals) and the collation
// does not; over one-, two- and three-part indexes, as first and as second
// part.
std::vector<Shape> KeyClassShapes() {
  const std::vector<vdb::TFieldSpec> idText = {Spec("id", kColLongInt), Spec("s", kColString, 8)};
  return {
      {"ae",
       idText,
       {"VALUES (1, '\xE9\xE8')", "VALUES (2, 'e\xE9')", "VALUES (3, 'ee')",
        "VALUES (4, '\xE9\xE9')", "VALUES (5, '\xC9\xE8')", "VALUES (6, '\xE9" "e')",
        "VALUES (7, 'E\xC9')"},
       {{"AES", "s"}},
       {{"s = 'e\xE9'", "1,2,"},
        {"s = '\xE9\xE8'", "1,2,4,"},
        {"s = '\xE9" "e'", "6,"},
        {"s = 'E\xC9'", "7,"},
        {"s = 'e\xE9' AND id > 1", "2,"},
        {"s BETWEEN 'e\xE9' AND 'e\xE9'", "1,2,"},
        {"s LIKE '\xE9%'", "1,4,5,6,"}}},
      {"sz",
       idText,
       {"VALUES (1, '\xDF\xE9')", "VALUES (2, 's\x9A" "e')", "VALUES (3, 'sse')",
        "VALUES (4, 'ss\xE9')", "VALUES (5, 'SS\xC9')", "VALUES (6, '\xDF')", "VALUES (7, 'ss')"},
       {{"SZS", "s"}},
       {{"s = 's\x9A" "e'", "1,2,"},
        {"s = '\xDF\xE9'", "1,2,4,"},
        {"s = 'ss'", "6,7,"},
        {"s = '\xDF'", "6,7,"}}},
      {"th",
       {Spec("id", kColLongInt), Spec("s", kColString, 6)},
       {"VALUES (1, '\xDE')", "VALUES (2, '\xFE')", "VALUES (3, '\xFE\xDE" "a')",
        "VALUES (4, 'ta')", "VALUES (5, '\xDEx')"},
       {{"THS", "s"}},
       {{"s LIKE '\xFE%'", "1,2,3,5,"},
        {"s LIKE '\xDE%'", "1,2,3,5,"},
        {"s LIKE '\xDE'", "1,2,"},
        {"s LIKE '\xFE\xDE%'", "3,"},
        {"s = '\xFE'", "2,"}}},
      // Three parts, the second descending.
      {"a3",
       {Spec("id", kColLongInt), Spec("s", kColString, 8), Spec("f", kColFloat, 2)},
       {"VALUES (1, '\xE9\xE8', -1)", "VALUES (2, 'e\xE9', 2.5)", "VALUES (3, 'ee', -3)",
        "VALUES (4, 's\x9A" "e', -0.5)", "VALUES (5, '\xDF\xE9', 1)", "VALUES (6, '\xFE" "a', 0)",
        "VALUES (7, '\xDE" "b', -2)"},
       {{"A3S", "s,-id,f"}},
       {{"s = 'e\xE9'", "1,2,"},
        {"s = 'e\xE9' AND f < 0", "1,"},
        {"s = 's\x9A" "e'", "4,5,"},
        {"s = '\xDF\xE9' AND f < 0", "4,"},
        {"s LIKE '\xFE%'", "6,7,"}}},
      // A text of one character, kept as one byte and ordered by it.
      {"c1",
       {Spec("id", kColLongInt), Spec("c", kColString, 1)},
       {"VALUES (1, '\xE9')", "VALUES (2, '\xE8')", "VALUES (3, 'E')", "VALUES (4, 'e')",
        "VALUES (5, '\xC9')", "VALUES (6, 'f')"},
       {{"C1C", "c"}},
       {{"c = '\xE9'", "1,2,"},
        {"c = 'e'", "4,"},
        {"c = '\xC9'", "5,"},
        {"c LIKE 'e%'", "3,4,"},
        {"c LIKE '\xE9%'", "1,5,"}}},
      // The text as second part, behind an equality on the first.
      {"k2",
       {Spec("id", kColLongInt), Spec("k", kColSmallInt), Spec("s", kColString, 8)},
       {"VALUES (1, 1, '\xE9\xE8')", "VALUES (2, 1, 'e\xE9')", "VALUES (3, 2, 'e\xE9')",
        "VALUES (4, 1, 'ee')", "VALUES (5, 1, '\xDE')", "VALUES (6, 1, '\xFE" "a')"},
       {{"K2KS", "k,s"}},
       {{"k = 1 AND s = 'e\xE9'", "1,2,"},
        {"k = 1 AND s = '\xE9\xE8'", "1,2,"},
        {"k = 1 AND s LIKE '\xFE%'", "5,6,"}}},
  };
}

TEST_F(SqlRangeTest, TextsTheCollationCallsEqualAreMetWhereverTheIndexOrdersThem) {
  MeetExactlyTheMatchingRecords(KeyClassShapes());
}

// A grouped query, an aggregate and a join over such an equality or LIKE
// count every record the condition matches.
TEST_F(SqlRangeTest, GroupedAndJoinedQueriesOverAKeyClassCountEveryMatch) {
  MakeTable("ae", {Spec("id", kColLongInt), Spec("s", kColString, 8)},
            {"VALUES (1, '\xE9\xE8')", "VALUES (2, 'e\xE9')", "VALUES (3, 'ee')",
             "VALUES (4, '\xDF\xE9')", "VALUES (5, 's\x9A" "e')", "VALUES (6, '\xDE')",
             "VALUES (7, '\xFE" "a')"},
            {{"AES", "s"}});
  MakeTable("lab", {Spec("id", kColLongInt), Spec("label", kColString, 8)},
            {"VALUES (1, 'one')", "VALUES (2, 'two')", "VALUES (4, 'four')", "VALUES (5, 'five')",
             "VALUES (6, 'six')", "VALUES (7, 'seven')"},
            {{"LABID", "id"}});
  struct Case {
    const char* sql;
    const char* rows;
  };
  const Case cases[] = {
      {"SELECT COUNT(*) FROM ae WHERE s = 'e\xE9'", "2;"},
      {"SELECT id, COUNT(*) FROM ae WHERE s = 's\x9A" "e' GROUP BY id", "4|1;5|1;"},
      {"SELECT COUNT(*) FROM ae WHERE s LIKE '\xDE%'", "2;"},
      {"SELECT a.id, b.label FROM ae a JOIN lab b ON a.id = b.id WHERE a.s = '\xE9\xE8' "
       "ORDER BY a.id",
       "1|one;2|two;"},
      {"SELECT b.label, COUNT(*) FROM ae a JOIN lab b ON a.id = b.id WHERE a.s LIKE '\xFE%' "
       "GROUP BY b.label ORDER BY b.label",
       "seven|1;six|1;"},
  };
  for (const Case& c : cases) EXPECT_EQ(Rows(c.sql), c.rows) << c.sql;
}

// Two keys are equal as the index orders them, whichever came first: a
// unique index refuses the second of two texts equal in the key order and
// takes two that the collation calls equal while the key order puts them
// apart; a join meets a record of the other text exactly when their keys
// are equal.
TEST_F(SqlRangeTest, KeysAreEqualAsTheIndexOrdersThemWhicheverCameFirst) {
  const struct {
    const char* a;
    const char* b;
    bool equalKeys;
  } cases[] = {
      {"E\xC9", "e\xC9", true},         // accents in the same places
      {"\xE9\xE8", "e\xE9", false},     // equal to the collation, apart in the key order
      {"\xDF\xE9", "ss\xC9", true},     // apart to the collation, equal in the key order
      {"stra\xDF" "e", "Strasse", true},
      {"\xFE", "\xDE", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (const bool reversed : {false, true}) {
      const std::string first = reversed ? c.b : c.a, second = reversed ? c.a : c.b;
      SCOPED_TRACE(first + " then " + second);
      const std::string table = "u" + std::to_string(++n);
      MakeTable(table, {Spec("id", kColLongInt), Spec("s", kColString, 8)}, {}, {});
      {
        const std::string path = (dir_ / (table + ".dat")).string();
        const int16_t r = vdb::VdbRltnOpen(path.c_str(), "", 0, 0x10F);
        ASSERT_GT(r, 0) << LastError();
        ASSERT_EQ(vdb::VdbRltnCreateIndex(static_cast<int8_t>(r), ("U" + table).c_str(), "s",
                                          true, nullptr),
                  0)
            << LastError();
        ASSERT_EQ(vdb::VdbRltnClose(static_cast<int8_t>(r)), 0);
      }
      ASSERT_EQ(Execute("INSERT INTO " + table + " VALUES (1, '" + first + "')"), 0);
      // A record refused by a unique index: error 30.
      const int32_t inserted = Execute("INSERT INTO " + table + " VALUES (2, '" + second + "')");
      EXPECT_EQ(inserted, c.equalKeys ? vdb::VDB_INVALID_QUERY : 0);
      if (c.equalKeys) {
        EXPECT_EQ(LastError().substr(0, 4), "-30 ");
      }
      // A join through the index of the other side's text.
      const std::string from = "p" + table;
      MakeTable(from, {Spec("id", kColLongInt), Spec("s", kColString, 8)},
                {"VALUES (7, '" + second + "')"}, {});
      EXPECT_EQ(Rows("SELECT f.id, t.id FROM " + from + " f JOIN " + table + " t ON f.s = t.s"),
                c.equalKeys ? "7|1;" : "7|2;")
          << "join";
      vdb::VdbRltnCloseAll();
    }
  }
}

// An aggregate, a join and a grouped query over a range on the first part
// of a two-part index count the records whose later part is negative.
TEST_F(SqlRangeTest, AggregatesAndJoinsOverAFirstPartRangeCountEveryRecord) {
  MakeTable("np", {Spec("id", kColLongInt), Spec("k", kColLongInt), Spec("f", kColFloat, 2)},
            {"VALUES (1, 7, -19.05)", "VALUES (2, 7, 2.5)", "VALUES (3, 8, -1)"}, {{"NPKF", "k,f"}});
  MakeTable("kk", {Spec("k", kColLongInt), Spec("label", kColString, 8)},
            {"VALUES (7, 'seven')", "VALUES (8, 'eight')"}, {{"KKK", "k"}});
  EXPECT_EQ(Rows("SELECT COUNT(*), SUM(f) FROM np WHERE k = 7"), "2|-16.55;");
  EXPECT_EQ(Rows("SELECT k, COUNT(*) FROM np WHERE k >= 7 GROUP BY k"), "7|2;8|1;");
  EXPECT_EQ(Rows("SELECT n.id, x.label FROM np n INNER JOIN kk x ON n.k = x.k WHERE n.k = 7 "
                 "ORDER BY n.id"),
            "1|seven;2|seven;");
  // The joined table read through its two-part index, from its first part.
  EXPECT_EQ(Rows("SELECT x.label, n.id FROM kk x INNER JOIN np n ON x.k = n.k ORDER BY n.id"),
            "seven|1;seven|2;eight|3;");
}

// Joins over an index that begins with the join column, in either order
// of writing; qualified names in GROUP BY and ORDER BY of grouped joins.
TEST_F(SqlRangeTest, JoinsTakeAKeyPrefixAndGroupedJoinsTakeQualifiedNames) {
  MakeTable("kunden",
            {Spec("Nr", kColLongInt), Spec("Name", kColString, 12), Spec("Ort", kColString, 12)},
            {"VALUES (1, 'Abel', 'Rom')", "VALUES (2, 'Bohr', 'Oslo')", "VALUES (3, 'Curie', 'Rom')"},
            {{"KNR", "Nr"}});
  MakeTable("bestellungen",
            {Spec("BNr", kColLongInt), Spec("KundeNr", kColLongInt), Spec("Datum", kColSmallInt)},
            {"VALUES (10, 1, -3)", "VALUES (11, 1, 4)", "VALUES (12, 3, 1)", "VALUES (13, 2, -1)"},
            {{"BKD", "KundeNr,Datum"}});
  const char* const joins[] = {
      "SELECT k.Name, b.BNr FROM kunden k JOIN bestellungen b ON k.Nr = b.KundeNr ORDER BY b.BNr",
      "SELECT k.Name, b.BNr FROM kunden k JOIN bestellungen b ON b.KundeNr = k.Nr ORDER BY b.BNr",
  };
  for (const char* sql : joins)
    EXPECT_EQ(Rows(sql), "Abel|10;Abel|11;Curie|12;Bohr|13;") << sql;
  struct Case {
    const char* sql;
    const char* rows;
  };
  const Case grouped[] = {
      {"SELECT k.Ort, COUNT(*) FROM kunden k JOIN bestellungen b ON k.Nr = b.KundeNr "
       "GROUP BY k.Ort",
       "Oslo|1;Rom|3;"},
      {"SELECT Ort, COUNT(*) FROM kunden k JOIN bestellungen b ON k.Nr = b.KundeNr GROUP BY Ort",
       "Oslo|1;Rom|3;"},
      {"SELECT k.Ort, COUNT(*) FROM kunden k JOIN bestellungen b ON k.Nr = b.KundeNr "
       "GROUP BY k.Ort ORDER BY k.Ort DESC",
       "Rom|3;Oslo|1;"},
      {"SELECT b.BNr, COUNT(*) FROM kunden k JOIN bestellungen b ON k.Nr = b.KundeNr "
       "GROUP BY b.BNr ORDER BY b.BNr DESC",
       "13|1;12|1;11|1;10|1;"},
  };
  for (const Case& c : grouped) EXPECT_EQ(Rows(c.sql), c.rows) << c.sql;
}

// A sort list that ends in a comma is a syntax error that tells its row
// and column.
TEST_F(SqlRangeTest, ATrailingCommaInASortListIsASyntaxErrorWithItsPosition) {
  MakeTable("kunden", {Spec("Nr", kColLongInt), Spec("Name", kColString, 12)},
            {"VALUES (1, 'Abel')"}, {});
  for (const char* sql : {"SELECT Name FROM kunden ORDER BY Name DESC,",
                          "SELECT Name FROM kunden GROUP BY Name,",
                          "SELECT Name FROM kunden ORDER BY kunden."}) {
    const int8_t s = static_cast<int8_t>(vdb::VdbStmtCreate());
    ASSERT_GT(s, 0);
    EXPECT_EQ(vdb::VdbStmtSetSQLText(s, sql), vdb::VDB_INVALID_QUERY) << sql;
    char msg[256] = {};
    vdb::VdbGetLastError(msg, 255);
    const std::string text = msg;
    EXPECT_NE(text.find("<identifier>"), std::string::npos) << sql << ": " << text;
    // The position is the end of the statement, where a name was expected.
    int32_t row = 0, column = 0;
    EXPECT_EQ(vdb::VdbStmtGetErrorPos(s, row, column), 0);
    EXPECT_EQ(row, 1) << sql;
    EXPECT_GE(column, static_cast<int32_t>(std::strlen(sql))) << sql;
    vdb::VdbStmtDelete(s);
  }
}

}  // namespace

// A condition that compares two columns, or a column with a formula of
// the record, takes no index range, whatever statement ran before it in
// the process: the earlier statement's reading state must not make the
// other column look like a constant bound.
TEST_F(SqlRangeTest, AComparisonOfTwoColumnsMeetsEveryMatchAfterAnyStatement) {
  // id 60, 57, ..., 3; k 0 for the first ten, 100 for the last ten.
  std::vector<std::string> rows;
  std::string all;
  for (int id = 60; id > 0; id -= 3)
    rows.push_back("VALUES (" + std::to_string(id) + ", " + (id > 30 ? "0" : "100") + ")");
  for (int id = 3; id <= 60; id += 3) all += std::to_string(id) + ",";
  const std::vector<vdb::TFieldSpec> specs = {Spec("id", kColLongInt), Spec("k", kColLongInt)};
  MakeTable("dca", specs, rows, {});
  MakeTable("dcb", specs, rows, {{"DCBID", "id"}});
  const std::string low = "3,6,9,12,15,18,21,24,27,30,";
  const std::pair<const char*, std::string> conditions[] = {
      {"id <= k", low},
      {"k >= id", low},
      {"id <= k + 0", low},
      {"id < k AND id > 0", low},
      {"id BETWEEN 1 AND k", low},
      {"id <= id", all},
  };
  // What ran before, each statement a case.
  const char* const before[] = {
      "",
      "DELETE FROM dca WHERE id = 6",
      "UPDATE dca SET k = k WHERE id = 9",
      "INSERT INTO dca VALUES (99, 1)",
      "SELECT id FROM dca WHERE id = 12",
  };
  for (const char* earlier : before) {
    for (const bool liveBefore : {false, true}) {
      SCOPED_TRACE(std::string("after ") + earlier + (liveBefore ? " (live)" : ""));
      auto run = [&] {
        if (*earlier == '\0') return;
        const int32_t r = Execute(earlier, liveBefore);
        ASSERT_GE(r, 0) << LastError();
        if (r > 0 && std::string(earlier).rfind("SELECT", 0) == 0)
          vdb::VdbTableDelete(static_cast<int8_t>(r));
      };
      for (const auto& [where, ids] : conditions) {
        SCOPED_TRACE(where);
        run();
        EXPECT_EQ(Ids(std::string("SELECT id FROM dcb WHERE ") + where, false), ids);
        run();
        EXPECT_EQ(Ids(std::string("SELECT id FROM dcb WHERE ") + where, true), ids);
      }
    }
  }
  // The changes: an UPDATE and a DELETE after a DELETE on the other table.
  ASSERT_GE(Execute("DELETE FROM dca WHERE id = 15"), 0) << LastError();
  ASSERT_GE(Execute("UPDATE dcb SET k = k + 1 WHERE id <= k"), 0) << LastError();
  EXPECT_EQ(Ids("SELECT id FROM dcb WHERE k = 101", false), low);
  ASSERT_GE(Execute("DELETE FROM dca WHERE id = 18"), 0) << LastError();
  ASSERT_GE(Execute("DELETE FROM dcb WHERE id <= k"), 0) << LastError();
  EXPECT_EQ(Ids("SELECT id FROM dcb", false), "33,36,39,42,45,48,51,54,57,60,");

  // A kept statement executed again after its table was dropped and made
  // again, a statement on the other table between.
  const int8_t kept = static_cast<int8_t>(vdb::VdbStmtCreate());
  ASSERT_EQ(vdb::VdbStmtSetSQLText(kept, "DELETE FROM dcb WHERE id <= id"), 0);
  ASSERT_EQ(vdb::VdbStmtPrepare(kept, dir_.string().c_str()), 0) << LastError();
  vdb::VdbRltnCloseAll();
  ASSERT_EQ(vdb::VdbDeleteDatFile((dir_ / "dcb.dat").string().c_str(), "", 0), 0) << LastError();
  MakeTable("dcb", specs, rows, {{"DCBID", "id"}});
  ASSERT_GE(Execute("DELETE FROM dca WHERE id = 21"), 0) << LastError();
  ASSERT_EQ(vdb::VdbStmtPrepare(kept, dir_.string().c_str()), 0) << LastError();
  EXPECT_EQ(vdb::VdbStmtExecute(kept, false), 0) << LastError();
  EXPECT_EQ(Ids("SELECT id FROM dcb", false), "");
  vdb::VdbStmtDelete(kept);
}
