// Seeded random SQL over indexed tables against evaluating every record:
// each schema is made twice, with random one- and two-column indexes and
// without any, from the same random records (nullable columns, negative
// numbers, floats, dates, accented and mixed-case texts with '^', texts of
// the same letters with their accents elsewhere, 'ß' for "ss" and the
// thorns, many equal keys). Random SELECTs run live and through result
// sets over the indexed table and through a result set over the plain twin;
// random UPDATEs and DELETEs run over both, and the tables must hold the
// same records afterwards. Conditions on numbers alone are also asked of SQLite
// over the same rows, with a NULL read as 0 as the dialect reads it.
//
// VDB_SQLRANGE_SCHEMAS (default 6) and VDB_SQLRANGE_SEED (default 69) set
// the length of the run; a long run reports its figures on stdout.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/ColumnSpecs.h"
#include "tests/common/PublicWorkDir.h"

namespace {

namespace fs = std::filesystem;

using vdb::test::kColDate;
using vdb::test::kColFloat;
using vdb::test::kColLongInt;
using vdb::test::kColNullable;
using vdb::test::kColSmallInt;
using vdb::test::kColString;
using vdb::test::FromSpecs;
using vdb::test::Spec;

long Setting(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : fallback;
}

enum class Kind { kInt, kFloat, kText, kDate };

struct Column {
  std::string Name;
  Kind Type;
  bool Nullable;
};

// Awkward texts in Windows-1252: accents, case, 'ß', '^' (one and two),
// blanks, and prefixes of each other.
const char* const kTexts[] = {"a",     "A",   "e",      "E",    "\xE9",    "\xC9",  "\xE9\xC9",
                              "E\xC9", "ss",  "\xDF",   "^",    "a^b",     "a^b^c", "^^u",
                              "b^",    "z",   "Z",      "ab",   "aB",      "e e",   "\xFC",
                              "u",     "s^s", "\xE9t^", "x^y^", "\xDF^A^a", "e\xE9", "\xC9\xC9", "\xE9" "e",
                              "\xE9\xE8", "\xDF\xE9", "s\x9A" "e", "ss\xC9", "\xFE", "\xDE", "\xFE\xDE" "a"};
// Letters and the ways to write each: either case, accents, 'ß' for two
// 's', the thorns (one letter to LIKE, which compares capitals, and two to
// the collation); and words of them.
const std::vector<std::vector<const char*>> kLetterForms = {
    {"e", "E", "\xE9", "\xC9", "\xE8", "\xEA"},
    {"a", "A", "\xE0", "\xC1"},
    {"ss", "SS", "\xDF", "s\x9A", "\x9A" "s", "\x8A\x8A"},
    {"\xFE", "\xDE"}};
const std::vector<std::vector<int>> kWords = {{0, 0}, {2, 0}, {0, 0, 0}, {3, 1}, {0, 2}};
const double kFloats[] = {-19.05, -2.5, -1, -0.5, 0, 0.5, 2.5, 3, 7.25};
const char* const kDates[] = {"2020-01-01", "2020-01-03", "2019-12-31", "2021-06-15", "1999-02-28"};

class Random {
 public:
  explicit Random(uint32_t seed) : gen_(seed) {}
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
  bool Chance(int percent) { return Int(1, 100) <= percent; }
  template <class T, size_t N>
  const T& Pick(const T (&a)[N]) { return a[static_cast<size_t>(Int(0, N - 1))]; }

 private:
  std::mt19937 gen_;
};

// A word with each letter written one of its ways: texts of one word form
// a class, which the collation calls equal where their accents stand alike
// ('\xE9\xE8' and 'e\xE9'), the index orders by their accent marks, and
// LIKE cuts its own way (the thorns).
std::string ClassText(Random& r) {
  std::string s;
  for (const int letter : kWords[static_cast<size_t>(r.Int(0, int(kWords.size()) - 1))]) {
    const auto& forms = kLetterForms[static_cast<size_t>(letter)];
    s += forms[static_cast<size_t>(r.Int(0, int(forms.size()) - 1))];
  }
  return s;
}

// A text of the awkward ones or of a class.
std::string RandomText(Random& r) { return r.Chance(50) ? ClassText(r) : r.Pick(kTexts); }

// A value as SQL text (a NULL is left out of an INSERT's column list).
std::string Literal(Kind k, Random& r) {
  switch (k) {
    case Kind::kInt: return std::to_string(r.Int(-4, 4));
    case Kind::kFloat: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f", r.Pick(kFloats));
      return buf;
    }
    case Kind::kText: return "'" + RandomText(r) + "'";
    case Kind::kDate: return std::string("'") + r.Pick(kDates) + "'";
  }
  return "0";
}

class SqlRangeDifferentialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vdb::test::FreshPublicWorkDir("vdb-sqlrangediff-" + std::to_string(::getpid()));
    ASSERT_EQ(sqlite3_open(":memory:", &lite_), SQLITE_OK);
  }
  void TearDown() override {
    sqlite3_close(lite_);
    vdb::VdbRltnCloseAll();
    fs::remove_all(dir_);
  }

  static std::string LastError() {
    char buf[256];
    const int16_t code = vdb::VdbGetLastError(buf, 255);
    return std::to_string(code) + " " + buf;
  }

  int32_t Execute(const std::string& sql, bool live = false) {
    const int8_t s = static_cast<int8_t>(vdb::VdbStmtCreate());
    int32_t r = vdb::VdbStmtSetSQLText(s, sql.c_str());
    if (r == 0) r = vdb::VdbStmtPrepare(s, dir_.string().c_str());
    if (r == 0) r = vdb::VdbStmtExecute(s, live);
    vdb::VdbStmtDelete(s);
    return r;
  }

  // The rows of a SELECT, each its fields joined by "|", sorted; or
  // "error ...".
  std::string Rows(const std::string& sql, bool live) {
    const int32_t r = Execute(sql, live);
    if (r <= 0) return "error " + std::to_string(r) + " " + LastError();
    const int8_t h = static_cast<int8_t>(r);
    std::vector<std::string> rows;
    const int16_t fields = vdb::VdbTableGetNumFields(h);
    for (int32_t m = vdb::VdbTableFirst(h); m >= 0; m = vdb::VdbTableMoveBy(h, 1)) {
      std::string row;
      for (int16_t f = 1; f <= fields; ++f) {
        char buf[256] = {};
        vdb::VdbTableGetStr(h, std::to_string(f).c_str(), buf, 255);
        // A number as %.10g: a live cursor and a result show decimals
        // each in their own way.
        std::string text = buf;
        char* end = nullptr;
        const double v = std::strtod(buf, &end);
        if (end != buf && *end == '\0') {
          char num[64];
          std::snprintf(num, sizeof num, "%.10g", v);
          text = num;
        }
        row += (f > 1 ? "|" : "") + text;
      }
      rows.push_back(row);
    }
    vdb::VdbTableDelete(h);
    std::sort(rows.begin(), rows.end());
    std::string out;
    for (const std::string& row : rows) out += row + ";";
    return out;
  }

  // The ids SQLite selects, sorted, as Rows gives a one-column result.
  std::string LiteIds(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(lite_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "lite error";
    std::vector<std::string> rows;
    while (sqlite3_step(st) == SQLITE_ROW) rows.push_back(std::to_string(sqlite3_column_int(st, 0)));
    sqlite3_finalize(st);
    std::sort(rows.begin(), rows.end());
    std::string out;
    for (const std::string& row : rows) out += row + ";";
    return out;
  }

  fs::path dir_;
  sqlite3* lite_ = nullptr;
};

TEST_F(SqlRangeDifferentialTest, RandomStatementsMeetWhatEvaluatingEveryRecordMeets) {
  const long schemas = Setting("VDB_SQLRANGE_SCHEMAS", 6);
  Random r(static_cast<uint32_t>(Setting("VDB_SQLRANGE_SEED", 69)));
  long statements = 0, mismatches = 0, liteChecked = 0, errors = 0;
  int indexNo = 0;
  for (long schema = 0; schema < schemas; ++schema) {
    // The schema: an id, then two to four columns.
    std::vector<Column> cols;
    const int extra = r.Int(2, 4);
    for (int c = 0; c < extra; ++c) {
      const Kind k = static_cast<Kind>(r.Int(0, 3));
      cols.push_back({"c" + std::to_string(c), k, r.Chance(40)});
    }
    std::vector<vdb::TFieldSpec> specs = {Spec("id", kColLongInt)};
    for (const Column& c : cols) {
      const uint8_t flags = c.Nullable ? kColNullable : 0;
      switch (c.Type) {
        case Kind::kInt: specs.push_back(Spec(c.Name.c_str(), kColSmallInt, 0, "", flags)); break;
        case Kind::kFloat: specs.push_back(Spec(c.Name.c_str(), kColFloat, 2, "", flags)); break;
        case Kind::kText: specs.push_back(Spec(c.Name.c_str(), kColString, 8, "", flags)); break;
        case Kind::kDate: specs.push_back(Spec(c.Name.c_str(), kColDate, 0, "", flags)); break;
      }
    }
    const std::string base = "s" + std::to_string(schema);
    const std::string indexed = base + "i", plain = base + "p";
    // One or two indexes of one or two columns, the second part at times
    // descending.
    std::vector<std::string> indexes;
    for (int i = r.Int(1, 2); i > 0; --i) {
      std::string d = cols[static_cast<size_t>(r.Int(0, extra - 1))].Name;
      if (r.Chance(60)) {
        const std::string second = cols[static_cast<size_t>(r.Int(0, extra - 1))].Name;
        if (second != d) d += std::string(",") + (r.Chance(40) ? "-" : "") + second;
      }
      indexes.push_back(d);
    }
    for (const std::string& name : {indexed, plain}) {
      const std::string path = (dir_ / (name + ".dat")).string();
      ASSERT_EQ(vdb::VdbRltnCreate(path.c_str(), "", "", 0, 3, static_cast<uint16_t>(specs.size()),
                                   FromSpecs, &specs, 0),
                0);
      if (name == indexed) {
        const int16_t h = vdb::VdbRltnOpen(path.c_str(), "", 0, 0x10F);
        ASSERT_GT(h, 0);
        for (const std::string& d : indexes)
          ASSERT_EQ(vdb::VdbRltnCreateIndex(static_cast<int8_t>(h),
                                            ("D" + std::to_string(++indexNo)).c_str(), d.c_str(),
                                            false, nullptr),
                    0)
              << d << ": " << LastError();
        ASSERT_EQ(vdb::VdbRltnClose(static_cast<int8_t>(h)), 0);
      }
    }
    // SQLite holds the number columns, a NULL as 0.
    std::string liteCreate = "CREATE TABLE " + base + " (id INTEGER";
    for (const Column& c : cols) liteCreate += ", " + c.Name;
    liteCreate += ")";
    ASSERT_EQ(sqlite3_exec(lite_, liteCreate.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);

    int nextId = 1;
    auto insert = [&](int count) {
      for (int i = 0; i < count; ++i) {
        std::string names = "id", values = std::to_string(nextId), liteValues = values;
        for (const Column& c : cols) {
          const bool null = c.Nullable && r.Chance(25);
          const std::string v = Literal(c.Type, r);
          if (!null) {
            names += ", " + c.Name;
            values += ", " + v;
          }
          liteValues += ", " + (null ? std::string("0") : v);
        }
        ++nextId;
        for (const std::string& t : {indexed, plain})
          ASSERT_EQ(Execute("INSERT INTO " + t + " (" + names + ") VALUES (" + values + ")"), 0)
              << values << ": " << LastError();
        sqlite3_exec(lite_, ("INSERT INTO " + base + " VALUES (" + liteValues + ")").c_str(), nullptr,
                     nullptr, nullptr);
      }
    };
    insert(r.Int(20, 60));

    // A random condition; numeric tells whether SQLite reads it alike.
    std::vector<size_t> numbers;
    for (size_t c = 0; c < cols.size(); ++c)
      if (cols[c].Type == Kind::kInt || cols[c].Type == Kind::kFloat) numbers.push_back(c);
    auto condition = [&](bool& numeric) {
      numeric = true;
      std::string text;
      const int terms = r.Int(1, 2);
      // Now and then a condition on numbers alone, which SQLite reads alike.
      const bool onNumbers = !numbers.empty() && r.Chance(30);
      for (int t = 0; t < terms; ++t) {
        const Column& c = onNumbers ? cols[numbers[static_cast<size_t>(r.Int(0, static_cast<int>(numbers.size()) - 1))]]
                                    : cols[static_cast<size_t>(r.Int(0, extra - 1))];
        std::string term;
        const int op = r.Int(0, 9);
        const char* const ops[] = {"=", "<", "<=", ">", ">=", "<>"};
        if (op < 6) {
          term = c.Name + " " + ops[op] + " " + Literal(c.Type, r);
        } else if (op == 6) {
          std::string a = Literal(c.Type, r), b = Literal(c.Type, r);
          if (c.Type == Kind::kInt || c.Type == Kind::kFloat) {
            if (std::strtod(a.c_str(), nullptr) > std::strtod(b.c_str(), nullptr)) std::swap(a, b);
          }
          term = c.Name + " BETWEEN " + a + " AND " + b;
        } else if (op == 7 && c.Type == Kind::kText) {
          std::string prefix = RandomText(r);
          prefix.resize(std::min<size_t>(prefix.size(), 2));
          term = c.Name + " LIKE '" + prefix + "%'";
        } else if (op == 8) {
          term = c.Name + (r.Chance(50) ? " IS NULL" : " IS NOT NULL");
        } else {
          term = c.Name + " = " + Literal(c.Type, r);
        }
        if (c.Type == Kind::kText || c.Type == Kind::kDate || term.find("NULL") != std::string::npos)
          numeric = false;
        if (r.Chance(10)) term = "NOT (" + term + ")";
        text += (t > 0 ? (r.Chance(70) ? " AND " : " OR ") : "") + term;
      }
      return text;
    };
    // The records of both tables, as sorted rows.
    auto contents = [&](const std::string& t) { return Rows("SELECT * FROM " + t, false); };

    // SQLite follows the changes whose condition it reads alike.
    bool liteValid = true;
    auto liteChange = [&](bool numeric, const std::string& sql) {
      liteValid = liteValid && numeric &&
                  sqlite3_exec(lite_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    const int count = 40;
    for (int s = 0; s < count; ++s) {
      bool numeric = false;
      const std::string where = condition(numeric);
      const int what = r.Int(0, 9);
      ++statements;
      if (what < 7) {
        const std::string cols1 = r.Chance(50) ? "id" : "*";
        const std::string full = Rows("SELECT " + cols1 + " FROM " + plain + " WHERE " + where, false);
        if (full.rfind("error", 0) == 0) {
          ++errors;
          continue;
        }
        const std::string rs = Rows("SELECT " + cols1 + " FROM " + indexed + " WHERE " + where, false);
        // A live cursor shows a field without a value as blanks, a result
        // as 0: the live rows are compared by their ids.
        const std::string fullIds =
            cols1 == "id" ? full : Rows("SELECT id FROM " + plain + " WHERE " + where, false);
        const std::string live = Rows("SELECT id FROM " + indexed + " WHERE " + where, true);
        const bool same = rs == full && live == fullIds;
        if (!same) ++mismatches;
        EXPECT_EQ(rs, full) << "result set: WHERE " << where << " indexes " << indexes[0];
        EXPECT_EQ(live, fullIds) << "live: WHERE " << where << " indexes " << indexes[0];
        if (numeric && liteValid && cols1 == "id") {
          ++liteChecked;
          // full holds "id;" rows sorted as texts, as LiteIds sorts them.
          const std::string lite = LiteIds("SELECT id FROM " + base + " WHERE " + where);
          EXPECT_EQ(lite, full) << "SQLite: WHERE " << where;
          if (lite != full) ++mismatches;
        }
      } else if (what < 9) {
        const Column& c = cols[static_cast<size_t>(r.Int(0, extra - 1))];
        const std::string set = c.Name + " = " + Literal(c.Type, r);
        const int32_t a = Execute("UPDATE " + indexed + " SET " + set + " WHERE " + where);
        const int32_t b = Execute("UPDATE " + plain + " SET " + set + " WHERE " + where);
        EXPECT_EQ(a, b) << "UPDATE SET " << set << " WHERE " << where;
        liteChange(numeric && (c.Type == Kind::kInt || c.Type == Kind::kFloat),
                   "UPDATE " + base + " SET " + set + " WHERE " + where);
        const bool same = contents(indexed) == contents(plain);
        if (!same) ++mismatches;
        EXPECT_TRUE(same) << "after UPDATE SET " << set << " WHERE " << where;
        if (!same) break;
      } else {
        const int32_t a = Execute("DELETE FROM " + indexed + " WHERE " + where);
        const int32_t b = Execute("DELETE FROM " + plain + " WHERE " + where);
        EXPECT_EQ(a, b) << "DELETE WHERE " << where;
        liteChange(numeric, "DELETE FROM " + base + " WHERE " + where);
        const bool same = contents(indexed) == contents(plain);
        if (!same) ++mismatches;
        EXPECT_TRUE(same) << "after DELETE WHERE " << where;
        if (!same) break;
        insert(r.Int(0, 5));
      }
    }
    vdb::VdbRltnCloseAll();
  }
  std::printf("sql range differential: %ld schemas, %ld statements, %ld asked of SQLite, "
              "%ld refused alike, %ld mismatches\n",
              schemas, statements, liteChecked, errors, mismatches);
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
