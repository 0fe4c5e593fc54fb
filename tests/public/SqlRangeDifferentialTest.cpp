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
#include <utility>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/common/ColumnSpecs.h"
#include "tests/common/PublicStatements.h"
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
using vdb::test::LastError;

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

// The column description of a column of the random schemas.
vdb::TFieldSpec SpecOf(const Column& c) {
  const uint8_t flags = c.Nullable ? kColNullable : 0;
  switch (c.Type) {
    case Kind::kInt: return Spec(c.Name.c_str(), kColSmallInt, 0, "", flags);
    case Kind::kFloat: return Spec(c.Name.c_str(), kColFloat, 2, "", flags);
    case Kind::kText: return Spec(c.Name.c_str(), kColString, 8, "", flags);
    case Kind::kDate: break;
  }
  return Spec(c.Name.c_str(), kColDate, 0, "", flags);
}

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

  int32_t Execute(const std::string& sql, bool live = false) {
    return vdb::test::ExecuteIn(dir_, sql, live);
  }

  // The rows of a SELECT, each its fields joined by "|", sorted; or
  // "error ...".
  // pairs ("a|b;" sorted) with "a|0" added for each id of ids ("a;")
  // that no pair has first, sorted.
  static std::string WithUnpaired(const std::string& pairs, const std::string& ids) {
    std::vector<std::string> rows, firsts;
    for (size_t at = 0; at < pairs.size();) {
      const size_t end = pairs.find(';', at);
      rows.push_back(pairs.substr(at, end - at));
      firsts.push_back(rows.back().substr(0, rows.back().find('|')));
      at = end + 1;
    }
    for (size_t at = 0; at < ids.size();) {
      const size_t end = ids.find(';', at);
      const std::string id = ids.substr(at, end - at);
      if (std::find(firsts.begin(), firsts.end(), id) == firsts.end()) rows.push_back(id + "|0");
      at = end + 1;
    }
    std::sort(rows.begin(), rows.end());
    std::string out;
    for (const std::string& row : rows) out += row + ";";
    return out;
  }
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
    for (const Column& c : cols) specs.push_back(SpecOf(c));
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

// ---------------------------------------------------------------------------
// Statement sequences over several tables in one process. Three tables,
// each with an indexed twin, a plain twin and a copy in SQLite, take a
// seeded random sequence of statements: SELECTs through result sets and
// live, UPDATEs, DELETEs and INSERTs, fresh ones and kept prepared ones run
// again and again, with conditions that compare a column with a constant,
// with another column (itself too) and with a formula of the record. Now
// and then every table is closed, so that the tables come back under other
// numbers, or a table is dropped and made again under the kept statements,
// its columns in another order and with other indexes. The statements that
// check a result run in random order among those they check, and the
// contents of the twins are compared at random points, so that a statement
// often follows one on another table, as in a program.
//
// VDB_SQLSEQ_STATEMENTS (default 300) and VDB_SQLSEQ_SEED (default 11) set
// the run; it reports its figures on stdout.

bool IsNumber(Kind k) { return k == Kind::kInt || k == Kind::kFloat; }

// One table of the sequence: "<base>i" indexed, "<base>p" plain, "<base>"
// in SQLite with the number columns alone (a NULL as 0).
struct SeqTable {
  std::string Base;
  std::vector<Column> Cols;  // in the order of the table's columns
  std::vector<std::string> Indexes;
  int NextId = 1;
  // The SQLite copy holds what the twins hold (every change since it was
  // filled was one that SQLite makes alike).
  bool LiteValid = true;
  // The statements that changed the table since its twins were compared.
  std::vector<std::string> Since;

  // The number columns, joined by ", ".
  std::string Numbers() const {
    std::string out;
    for (const Column& c : Cols)
      if (IsNumber(c.Type)) out += (out.empty() ? "" : ", ") + c.Name;
    return out;
  }
};

// A kept statement pair: the same text over the indexed and the plain twin,
// prepared once and executed again and again.
struct SeqKept {
  size_t Table = 0;
  std::string Text;  // "@" for the table
  bool Param = false;  // Text compares a column with the parameter "p"
  bool Select = false;
  bool Live = false;
  bool Numeric = false;  // SQLite reads it alike
  bool Tracked = false;  // a change SQLite makes alike
  int8_t Indexed = 0;
  int8_t Plain = 0;
};

// text with every `mark` replaced by `by`.
std::string Replaced(const std::string& text, const std::string& mark, const std::string& by) {
  std::string out;
  for (size_t start = 0;;) {
    const size_t at = text.find(mark, start);
    out += text.substr(start, at - start);
    if (at == std::string::npos) return out;
    out += by;
    start = at + mark.size();
  }
}

// The rows sorted, each followed by ";", as Rows gives them.
std::string Sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  std::string out;
  for (const std::string& row : rows) out += row + ";";
  return out;
}

// A statement text with its table named.
std::string Named(const std::string& text, const std::string& table) {
  return Replaced(text, "@", table);
}

class SqlSequenceDifferentialTest : public SqlRangeDifferentialTest {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / (name + ".dat")).string(); }

  // The statement as the log of the run keeps it.
  void Note(const std::string& sql, bool live) {
    recent_.push_back((live ? "live " : "") + sql);
    if (recent_.size() > 10) recent_.erase(recent_.begin());
  }
  std::string Recent() const {
    std::string out = "\nstatements before, the last last:";
    for (const std::string& s : recent_) out += "\n  " + s;
    return out;
  }
  std::string Select(const std::string& sql, bool live) {
    Note(sql, live);
    return Rows(sql, live);
  }
  // The ids of the rows of a "SELECT id" cursor h (deleted), sorted as
  // Rows sorts them: a live cursor numbers the table's columns, not the
  // selected ones, and is asked for the column by its name; a result set
  // by its number.
  static std::string IdsOf(int8_t h, bool live) {
    std::vector<std::string> rows;
    for (int32_t m = vdb::VdbTableFirst(h); m >= 0; m = vdb::VdbTableMoveBy(h, 1)) {
      char buf[256] = {};
      vdb::VdbTableGetStr(h, live ? "id" : "1", buf, 255);
      rows.push_back(buf);
    }
    vdb::VdbTableDelete(h);
    return Sorted(std::move(rows));
  }
  // A fresh SELECT of ids: the ids, or "error ...".
  std::string Ids(const std::string& sql, bool live) {
    Note(sql, live);
    const int32_t r = Execute(sql, live);
    if (r <= 0) return "error " + std::to_string(r) + " " + LastError();
    return IdsOf(static_cast<int8_t>(r), live);
  }
  int32_t Change(const std::string& sql) {
    Note(sql, false);
    return Execute(sql);
  }

  // Numeric columns of the SQLite rows, as Rows gives them.
  std::string LiteRows(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(lite_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "lite error";
    std::vector<std::string> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        char num[64];
        std::snprintf(num, sizeof num, "%.10g", sqlite3_column_double(st, c));
        row += (c > 0 ? "|" : "") + std::string(num);
      }
      rows.push_back(row);
    }
    sqlite3_finalize(st);
    return Sorted(std::move(rows));
  }
  void Lite(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(lite_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }

  // Closes the twins where they are open and deletes their files.
  void Drop(const SeqTable& t) {
    for (const char* twin : {"i", "p"}) {
      const std::string path = Path(t.Base + twin);
      const int16_t h = vdb::VdbGetRltnHdl(path.c_str());
      if (h > 0) {
        ASSERT_EQ(vdb::VdbRltnClose(static_cast<int8_t>(h)), 0) << LastError();
      }
      ASSERT_EQ(vdb::VdbDeleteDatFile(path.c_str(), "", 0), 0) << path << ": " << LastError();
    }
    Lite("DROP TABLE " + t.Base);
  }

  // Makes the twins and the SQLite copy with the columns in a new order,
  // new indexes of one to three parts (later parts at times descending)
  // and new records.
  void Make(SeqTable& t, Random& r) {
    for (size_t i = t.Cols.size(); i > 1; --i)
      std::swap(t.Cols[i - 1], t.Cols[static_cast<size_t>(r.Int(0, static_cast<int>(i) - 1))]);
    std::vector<vdb::TFieldSpec> specs;
    for (Column& c : t.Cols) {
      c.Nullable = c.Name != "id" && r.Chance(40);
      specs.push_back(c.Name == "id" ? Spec("id", kColLongInt) : SpecOf(c));
    }
    t.Indexes.clear();
    for (int i = r.Int(1, 3); i > 0; --i) {
      std::string d;
      for (int part = r.Int(1, 3); part > 0; --part) {
        const std::string name = t.Cols[static_cast<size_t>(r.Int(0, static_cast<int>(t.Cols.size()) - 1))].Name;
        if (d.find(name) != std::string::npos) continue;
        d += d.empty() ? name : std::string(",") + (r.Chance(30) ? "-" : "") + name;
      }
      t.Indexes.push_back(d);
    }
    for (const char* twin : {"i", "p"}) {
      const std::string path = Path(t.Base + twin);
      ASSERT_EQ(vdb::VdbRltnCreate(path.c_str(), "", "", 0, 3, static_cast<uint16_t>(specs.size()),
                                   FromSpecs, &specs, 0),
                0)
          << LastError();
      if (*twin == 'p') continue;
      const int16_t h = vdb::VdbRltnOpen(path.c_str(), "", 0, 0x10F);
      ASSERT_GT(h, 0) << LastError();
      for (const std::string& d : t.Indexes)
        ASSERT_EQ(vdb::VdbRltnCreateIndex(static_cast<int8_t>(h), ("Q" + std::to_string(++indexes_)).c_str(),
                                          d.c_str(), false, nullptr),
                  0)
            << d << ": " << LastError();
      ASSERT_EQ(vdb::VdbRltnClose(static_cast<int8_t>(h)), 0);
    }
    Lite("CREATE TABLE " + t.Base + " (" + t.Numbers() + ")");
    t.LiteValid = true;
    t.Since.clear();
    Insert(t, r, r.Int(8, 30));
  }

  void Insert(SeqTable& t, Random& r, int count) {
    for (int i = 0; i < count; ++i) {
      std::string names, values, liteNames, liteValues;
      for (const Column& c : t.Cols) {
        const std::string v = c.Name == "id" ? std::to_string(t.NextId++) : Literal(c.Type, r);
        const bool null = c.Nullable && r.Chance(25);
        if (IsNumber(c.Type)) {
          liteNames += (liteNames.empty() ? "" : ", ") + c.Name;
          liteValues += (liteValues.empty() ? "" : ", ") + (null ? std::string("0") : v);
        }
        if (null) continue;
        names += (names.empty() ? "" : ", ") + c.Name;
        values += (values.empty() ? "" : ", ") + v;
      }
      const std::string sql = "INSERT INTO @ (" + names + ") VALUES (" + values + ")";
      for (const char* twin : {"i", "p"})
        ASSERT_EQ(Change(Named(sql, t.Base + twin)), 0) << sql << ": " << LastError() << Recent();
      t.Since.push_back(sql);
      Lite("INSERT INTO " + t.Base + " (" + liteNames + ") VALUES (" + liteValues + ")");
    }
  }

  // A random column of t for which keep holds; nullptr when none does.
  template <class Keep>
  const Column* PickColumn(const SeqTable& t, Random& r, Keep keep) {
    std::vector<const Column*> fit;
    for (const Column& c : t.Cols)
      if (keep(c)) fit.push_back(&c);
    return fit.empty() ? nullptr : fit[static_cast<size_t>(r.Int(0, static_cast<int>(fit.size()) - 1))];
  }

  // A constant for column c: ids near those of the table.
  std::string Constant(const SeqTable& t, const Column& c, Random& r) {
    return c.Name == "id" ? std::to_string(r.Int(-1, t.NextId)) : Literal(c.Type, r);
  }

  // A formula of the record's number columns.
  std::string Formula(const SeqTable& t, Random& r) {
    auto number = [](const Column& c) { return IsNumber(c.Type); };
    const std::string a = PickColumn(t, r, number)->Name, b = PickColumn(t, r, number)->Name;
    const std::string k = std::to_string(r.Int(0, 4));
    switch (r.Int(0, 4)) {
      case 0: return a + " + " + k;
      case 1: return a + " - " + k;
      case 2: return a + " * 2";
      case 3: return a + " + " + b;
      default: return k + " - " + a;
    }
  }

  // One comparison on t; numeric tells whether SQLite reads it alike.
  std::string Term(const SeqTable& t, Random& r, bool& numeric) {
    const char* const ops[] = {"=", "<", "<=", ">", ">=", "<>"};
    const std::string op = ops[r.Int(0, 5)];
    const Column& c = *PickColumn(t, r, [](const Column&) { return true; });
    auto sameClass = [&c](const Column& d) {
      return IsNumber(c.Type) ? IsNumber(d.Type) : d.Type == c.Type;
    };
    numeric = IsNumber(c.Type);
    std::string term;
    const int shape = r.Int(0, 99);
    if (shape < 22) {
      term = c.Name + " " + op + " " + Constant(t, c, r);
    } else if (shape < 46) {
      term = c.Name + " " + op + " " + PickColumn(t, r, sameClass)->Name;
    } else if (shape < 52) {
      // A column compared with itself.
      term = c.Name + " " + op + " " + c.Name;
    } else if (shape < 72 && numeric) {
      const std::string f = Formula(t, r);
      term = r.Chance(70) ? c.Name + " " + op + " " + f : f + " " + op + " " + c.Name;
    } else if (shape < 82) {
      // Each bound a column of the same class or a constant.
      auto bound = [&] { return r.Chance(60) ? PickColumn(t, r, sameClass)->Name : Constant(t, c, r); };
      const std::string low = bound();
      term = c.Name + " BETWEEN " + low + " AND " + bound();
    } else if (shape < 90) {
      term = c.Name + (r.Chance(50) ? " IS NULL" : " IS NOT NULL");
      numeric = false;
    } else if (c.Type == Kind::kText) {
      std::string prefix = r.Pick(kTexts);
      prefix.resize(std::min<size_t>(prefix.size(), 2));
      term = c.Name + " LIKE '" + prefix + "%'";
    } else {
      term = c.Name + " " + op + " " + Constant(t, c, r);
    }
    if (r.Chance(10)) term = "NOT (" + term + ")";
    return term;
  }

  std::string Condition(const SeqTable& t, Random& r, bool& numeric) {
    numeric = true;
    std::string text;
    for (int n = r.Int(1, 3), i = 0; i < n; ++i) {
      bool termNumeric = false;
      const std::string term = Term(t, r, termNumeric);
      numeric = numeric && termNumeric;
      text += (i > 0 ? (r.Chance(70) ? " AND " : " OR ") : "") + term;
    }
    return text;
  }

  // An UPDATE's assignment: a constant, or a number column a whole number
  // from a whole number column of the record (every number a column holds
  // is then one that a literal gives, or a whole number). tracked tells
  // whether SQLite makes it alike (not from a column that may hold no
  // value).
  std::string Assignment(const SeqTable& t, Random& r, bool& tracked) {
    const Column& c = *PickColumn(t, r, [](const Column&) { return true; });
    tracked = true;
    if (!IsNumber(c.Type) || r.Chance(40)) return c.Name + " = " + Constant(t, c, r);
    const Column& d = *PickColumn(t, r, [](const Column& d) { return d.Type == Kind::kInt; });
    tracked = !d.Nullable;
    return c.Name + " = " + d.Name + (r.Chance(50) ? " + " : " - ") + std::to_string(r.Int(0, 3));
  }

  // The twins hold the same records, and SQLite the same numbers where it
  // follows the table (else it is filled anew from them); a difference
  // reports the changes since the last comparison and makes the table
  // anew.
  void Compare(SeqTable& t, Random& r) {
    const std::string plain = Select("SELECT * FROM " + t.Base + "p", false);
    const std::string indexed = Select("SELECT * FROM " + t.Base + "i", false);
    bool same = plain == indexed;
    Check(same, t.Base + " after " + ::testing::PrintToString(t.Since), indexed, plain);
    const std::string engine = Select("SELECT " + t.Numbers() + " FROM " + t.Base + "p", false);
    if (t.LiteValid) {
      const std::string lite = LiteRows("SELECT " + t.Numbers() + " FROM " + t.Base);
      Check(engine == lite, t.Base + " (SQLite) after " + ::testing::PrintToString(t.Since), engine, lite);
      same = same && engine == lite;
    }
    t.Since.clear();
    if (!same) {
      Drop(t);
      Make(t, r);
      return;
    }
    if (t.LiteValid) return;
    // "a|b;c|d;" gives the rows (a, b) and (c, d).
    Lite("DELETE FROM " + t.Base);
    for (size_t start = 0, end; (end = engine.find(';', start)) != std::string::npos; start = end + 1) {
      std::string row = engine.substr(start, end - start);
      std::replace(row.begin(), row.end(), '|', ',');
      Lite("INSERT INTO " + t.Base + " (" + t.Numbers() + ") VALUES (" + row + ")");
    }
    t.LiteValid = true;
  }

  // A SELECT over t run fresh, plain and indexed, through a result set and
  // live, in random order, and asked of SQLite where it reads it alike.
  void FreshSelect(SeqTable& t, Random& r, const std::string& where, bool numeric) {
    const std::string what = r.Chance(50) ? "id" : "*";
    const std::string text = "SELECT " + what + " FROM @ WHERE " + where;
    int order[4] = {0, 1, 2, 3};
    std::shuffle(order, order + 4, std::mt19937(static_cast<uint32_t>(r.Int(0, 1 << 30))));
    std::string got[4];
    for (int k : order) {
      const bool live = k >= 2;
      const std::string sql = Named(live ? "SELECT id FROM @ WHERE " + where : text, t.Base + (k % 2 == 0 ? "p" : "i"));
      got[k] = live ? Ids(sql, true) : Select(sql, false);
    }
    // 0 plain result set, 1 indexed result set, 2 plain live, 3 indexed live.
    if (got[0].rfind("error", 0) == 0) {
      ++refused_;
      EXPECT_EQ(got[1].substr(0, got[1].find(' ', 6)), got[0].substr(0, got[0].find(' ', 6))) << text;
      return;
    }
    const std::string ids = what == "id" ? got[0] : Ids(Named("SELECT id FROM @ WHERE " + where, t.Base + "p"), false);
    Check(got[1] == got[0], "result set: " + text + " on " + t.Base, got[1], got[0]);
    Check(got[2] == ids, "plain live: " + text + " on " + t.Base, got[2], ids);
    Check(got[3] == ids, "live: " + text + " on " + t.Base, got[3], ids);
    if (numeric && t.LiteValid) {
      ++liteChecked_;
      const std::string lite = LiteIds(Named("SELECT id FROM @ WHERE " + where, t.Base));
      Check(lite == ids, "SQLite: " + text + " on " + t.Base, ids, lite);
    }
  }

  void Check(bool same, const std::string& what, const std::string& got, const std::string& want) {
    ++checked_;
    if (same) return;
    ++mismatches_;
    ADD_FAILURE() << what << "\n  got  " << got << "\n  want " << want << Recent();
  }

  // An UPDATE or DELETE over both twins in random order; SQLite follows
  // where it makes the change alike.
  void FreshChange(SeqTable& t, Random& r, const std::string& text, bool tracked) {
    const bool indexedFirst = r.Chance(50);
    int32_t result[2];
    for (int k = 0; k < 2; ++k) {
      const bool indexed = (k == 0) == indexedFirst;
      result[indexed ? 1 : 0] = Change(Named(text, t.Base + (indexed ? "i" : "p")));
    }
    Check(result[0] == result[1], text + " on " + t.Base, std::to_string(result[1]), std::to_string(result[0]));
    Follow(t, text, tracked, result[0]);
  }

  void Follow(SeqTable& t, const std::string& text, bool tracked, int32_t result) {
    t.Since.push_back(text);
    if (result != 0) return;
    t.LiteValid = t.LiteValid && tracked &&
                  sqlite3_exec(lite_, Named(text, t.Base).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  // Prepares a kept statement of text over twin; its handle.
  int8_t Keep(const std::string& text) {
    const int8_t s = static_cast<int8_t>(vdb::VdbStmtCreate());
    EXPECT_GT(s, 0);
    EXPECT_EQ(vdb::VdbStmtSetSQLText(s, text.c_str()), 0) << text << ": " << LastError();
    return s;
  }

  // Runs a kept pair again: prepared again where a twin is not open (or at
  // random), else executed as it stands; a new value for its parameter.
  void RunKept(SeqKept& k, std::vector<SeqTable>& tables, Random& r) {
    SeqTable& t = tables[k.Table];
    std::string text = k.Text;
    if (k.Param) {
      const std::string value = std::to_string(r.Int(-4, t.NextId));
      for (const int8_t s : {k.Indexed, k.Plain})
        ASSERT_EQ(vdb::VdbStmtSetParam(s, "p", value.c_str(), -1, kColLongInt), 0) << LastError();
      text = Replaced(text, ":p", value);
    }
    const bool open = vdb::VdbGetRltnHdl(Path(t.Base + "i").c_str()) > 0 &&
                      vdb::VdbGetRltnHdl(Path(t.Base + "p").c_str()) > 0;
    const bool prepare = !open || r.Chance(50);
    const bool indexedFirst = r.Chance(50);
    std::string got[2];
    int32_t result[2] = {0, 0};
    for (int n = 0; n < 2; ++n) {
      const bool indexed = (n == 0) == indexedFirst;
      const int8_t s = indexed ? k.Indexed : k.Plain;
      const std::string sql = Named(text, t.Base + (indexed ? "i" : "p"));
      Note("kept " + sql, k.Live);
      int32_t& res = result[indexed ? 1 : 0];
      res = prepare ? vdb::VdbStmtPrepare(s, dir_.string().c_str()) : 0;
      if (res == 0) res = vdb::VdbStmtExecute(s, k.Live);
      if (!k.Select || res <= 0) continue;
      got[indexed ? 1 : 0] = IdsOf(static_cast<int8_t>(res), k.Live);
      res = 1;
    }
    ++keptRuns_;
    Check(result[0] == result[1], "kept " + text + " on " + t.Base, std::to_string(result[1]),
          std::to_string(result[0]));
    if (!k.Select) {
      Follow(t, text, k.Tracked, result[0]);
      return;
    }
    if (result[0] <= 0) return;
    // The plain twin's ids through a fresh result set.
    const size_t where = text.find(" WHERE ");
    const std::string fresh = Ids(Named("SELECT id FROM @" + text.substr(where), t.Base + "p"), false);
    Check(got[0] == fresh, "kept plain " + text + " on " + t.Base, got[0], fresh);
    Check(got[1] == fresh, "kept " + std::string(k.Live ? "live " : "") + text + " on " + t.Base, got[1], fresh);
    if (k.Numeric && t.LiteValid) {
      ++liteChecked_;
      const std::string lite = LiteIds(Named("SELECT id FROM @" + text.substr(where), t.Base));
      Check(lite == fresh, "SQLite: " + text + " on " + t.Base, fresh, lite);
    }
  }

  std::vector<std::string> recent_;
  int indexes_ = 0;
  long checked_ = 0, mismatches_ = 0, refused_ = 0, liteChecked_ = 0, keptRuns_ = 0;
};

TEST_F(SqlSequenceDifferentialTest, StatementSequencesOverSeveralTablesMeetWhatEvaluatingEveryRecordMeets) {
  const long statements = Setting("VDB_SQLSEQ_STATEMENTS", 300);
  Random r(static_cast<uint32_t>(Setting("VDB_SQLSEQ_SEED", 11)));
  // Every table has an id and two number columns; the others of any kind.
  std::vector<SeqTable> tables(3);
  for (size_t i = 0; i < tables.size(); ++i) {
    SeqTable& t = tables[i];
    t.Base = "q" + std::to_string(i);
    t.Cols = {{"id", Kind::kInt, false}, {"k", Kind::kInt, false},
              {"f", r.Chance(50) ? Kind::kFloat : Kind::kInt, false}};
    for (int extra = r.Int(1, 3), c = 0; c < extra; ++c)
      t.Cols.push_back({"c" + std::to_string(c), static_cast<Kind>(r.Int(0, 3)), false});
    Make(t, r);
  }
  std::vector<SeqKept> kept;
  long drops = 0, closes = 0;
  for (long n = 0; n < statements && mismatches_ < 20; ++n) {
    SeqTable& t = tables[static_cast<size_t>(r.Int(0, static_cast<int>(tables.size()) - 1))];
    const int what = r.Int(0, 99);
    bool numeric = false;
    if (what < 2) {
      // Every table closed: the next statements open them under other numbers.
      ++closes;
      vdb::VdbRltnCloseAll();
    } else if (what < 5) {
      ++drops;
      Compare(t, r);
      Drop(t);
      Make(t, r);
    } else if (what < 20 && !kept.empty()) {
      RunKept(kept[static_cast<size_t>(r.Int(0, static_cast<int>(kept.size()) - 1))], tables, r);
    } else if (what < 26) {
      // A new kept pair, run at once (in place of an old one when there are
      // many).
      SeqKept k;
      k.Table = static_cast<size_t>(&t - tables.data());
      std::string where = Condition(t, r, numeric);
      k.Numeric = numeric;
      k.Param = r.Chance(50);
      if (k.Param) where = "(" + where + ") AND " + (r.Chance(50) ? "id" : "k") + " <= :p";
      const int kind = r.Int(0, 3);
      k.Select = kind < 2;
      k.Live = kind == 1;
      bool tracked = false;
      if (k.Select) k.Text = "SELECT id FROM @ WHERE " + where;
      else if (kind == 2) k.Text = "UPDATE @ SET " + Assignment(t, r, tracked) + " WHERE " + where;
      else k.Text = "DELETE FROM @ WHERE " + where;
      k.Tracked = tracked && numeric;
      k.Indexed = Keep(Named(k.Text, t.Base + "i"));
      k.Plain = Keep(Named(k.Text, t.Base + "p"));
      if (kept.size() >= 12) {
        const size_t old = static_cast<size_t>(r.Int(0, static_cast<int>(kept.size()) - 1));
        vdb::VdbStmtDelete(kept[old].Indexed);
        vdb::VdbStmtDelete(kept[old].Plain);
        kept[old] = k;
        RunKept(kept[old], tables, r);
      } else {
        kept.push_back(k);
        RunKept(kept.back(), tables, r);
      }
    } else if (what < 60) {
      const std::string where = Condition(t, r, numeric);
      FreshSelect(t, r, where, numeric);
    } else if (what < 75) {
      bool tracked = false;
      const std::string set = Assignment(t, r, tracked);
      const std::string where = Condition(t, r, numeric);
      FreshChange(t, r, "UPDATE @ SET " + set + " WHERE " + where, tracked && numeric);
    } else if (what < 85) {
      const std::string where = Condition(t, r, numeric);
      FreshChange(t, r, "DELETE FROM @ WHERE " + where, numeric);
    } else {
      Insert(t, r, r.Int(1, 4));
    }
    if (what >= 5 && r.Chance(30)) Compare(t, r);
  }
  for (SeqTable& t : tables) Compare(t, r);
  for (const SeqKept& k : kept) {
    vdb::VdbStmtDelete(k.Indexed);
    vdb::VdbStmtDelete(k.Plain);
  }
  std::printf("sql statement sequences: %ld statements, %ld checks, %ld kept runs, %ld asked of "
              "SQLite, %ld refused alike, %ld drops, %ld closes, %ld mismatches\n",
              statements, checked_, keptRuns_, liteChecked_, refused_, drops, closes, mismatches_);
  EXPECT_EQ(mismatches_, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Seeded random joins on text columns of different sizes (one character,
// two, three, nine): two tables of texts (each cut to its column, so that
// many fill it), the joined one indexed on a text column, on a text column
// and a later part, or not at all; random inner and left joins over any
// pair of text columns, either way round, now and then with a condition,
// through result sets and live, between random changes of both tables.
// Each join must link exactly the pairs that the same equality in WHERE,
// evaluated on every pair of records (a join on a column that holds the
// same number in every record), calls equal. A join compares texts in the
// key order, WHERE by the collation: the texts are those on which the two
// agree (no capitals, at most one accent, no 'ß' beside an accent; 'ß' for
// "ss", '^' for a blank and texts that fill their column abound). The
// engine's own tests compare joins over any texts with the key order.
//
// VDB_SQLJOIN_SCHEMAS (default 3) and VDB_SQLJOIN_SEED (default 23) set the
// run; it reports its figures on stdout.
TEST_F(SqlRangeDifferentialTest, RandomJoinsOnTextsOfDifferentSizesMeetTheirEquality) {
  const long schemas = Setting("VDB_SQLJOIN_SCHEMAS", 3);
  Random r(static_cast<uint32_t>(Setting("VDB_SQLJOIN_SEED", 23)));
  const uint16_t sizes[] = {1, 2, 3, 9};
  const char* const innerIndexes[] = {"", "a", "b", "a,id", "b,-id", "a,b"};
  const char* const joinTexts[] = {"e",  "\xE9", "\xE8", "ee",  "e\xE9", "\xE9" "e", "e\xE8",
                                   "ss", "\xDF", "s\xDF", "\xDFs", "\xDF\xDF", "ssss", "s",
                                   "a",  "ab",   "abc",  "a b", "a^b",  "b^a",  "b a",  "ab ",
                                   "a^", "a ",   "\xE0", "sse", "\xDF" "e", "",   "abcdefghij"};
  long statements = 0, mismatches = 0, pairs = 0;
  for (long schema = 0; schema < schemas; ++schema) {
    const std::string o = "jo" + std::to_string(schema), i = "ji" + std::to_string(schema);
    std::vector<uint16_t> size;  // a and b of the outer table, then of the inner
    for (int c = 0; c < 4; ++c) size.push_back(r.Pick(sizes));
    const std::string innerIndex = r.Pick(innerIndexes);
    for (const std::string& name : {o, i}) {
      const size_t at = name == o ? 0 : 2;
      std::vector<vdb::TFieldSpec> specs = {Spec("id", kColLongInt), Spec("k", kColSmallInt),
                                            Spec("a", kColString, size[at]),
                                            Spec("b", kColString, size[at + 1])};
      const std::string path = (dir_ / (name + ".dat")).string();
      ASSERT_EQ(vdb::VdbRltnCreate(path.c_str(), "", "", 0, 3, 4, FromSpecs, &specs, 0), 0);
      if (name == i && *innerIndex.c_str() != '\0') {
        const int16_t h = vdb::VdbRltnOpen(path.c_str(), "", 0, 0x10F);
        ASSERT_GT(h, 0);
        ASSERT_EQ(vdb::VdbRltnCreateIndex(static_cast<int8_t>(h), ("J" + std::to_string(schema)).c_str(),
                                          innerIndex.c_str(), false, nullptr),
                  0)
            << innerIndex << ": " << LastError();
        ASSERT_EQ(vdb::VdbRltnClose(static_cast<int8_t>(h)), 0);
      }
    }
    int nextId = 1;
    // A text for column c (0..3 as in size), cut to it; now and then one
    // that the other table holds already, cut to this column.
    std::vector<std::string> seen;
    auto text = [&](size_t c) {
      std::string t = !seen.empty() && r.Chance(30) ? seen[static_cast<size_t>(r.Int(0, int(seen.size()) - 1))]
                                                     : std::string(r.Pick(joinTexts));
      seen.push_back(t);
      return t.substr(0, size[c]);
    };
    auto insert = [&](const std::string& name, int count) {
      const size_t at = name == o ? 0 : 2;
      for (int n = 0; n < count; ++n) {
        const std::string sql = "INSERT INTO " + name + " (id, k, a, b) VALUES (" +
                                std::to_string(nextId++) + ", 1, '" + text(at) + "', '" +
                                text(at + 1) + "')";
        ASSERT_EQ(Execute(sql), 0) << sql << ": " << LastError();
      }
    };
    insert(o, r.Int(10, 25));
    insert(i, r.Int(10, 25));
    for (int s = 0; s < 40; ++s) {
      const int what = r.Int(0, 9);
      ++statements;
      if (what < 7) {
        const char* oc = r.Chance(50) ? "a" : "b";
        const char* ic = r.Chance(50) ? "a" : "b";
        std::string on = o + "." + oc + " = " + i + "." + ic;
        if (r.Chance(50)) on = i + "." + ic + " = " + o + "." + oc;
        const std::string extra =
            r.Chance(25) ? " AND " + o + ".id > " + std::to_string(r.Int(1, nextId)) : "";
        const std::string where = extra.empty() ? "" : " WHERE" + extra.substr(4);
        const std::string cols = "SELECT " + o + ".id, " + i + ".id FROM " + o;
        const std::string reference = Rows(cols + " JOIN " + i + " ON " + o + ".k = " + i +
                                               ".k WHERE " + o + "." + oc + " = " + i + "." + ic +
                                               extra,
                                           false);
        ASSERT_EQ(reference.rfind("error", 0), std::string::npos) << reference;
        pairs += static_cast<long>(std::count(reference.begin(), reference.end(), ';'));
        const std::string join = r.Chance(20) ? " LEFT JOIN " : " JOIN ";
        const std::string sql = cols + join + i + " ON " + on + where;
        // A left join keeps besides the records WHERE takes that no record
        // links, the joined table's id 0.
        const std::string expected =
            join == " JOIN "
                ? reference
                : WithUnpaired(reference, Rows("SELECT " + o + ".id FROM " + o + where, false));
        const bool live = r.Chance(30);
        const std::string got = Rows(sql, live);
        if (got != expected) ++mismatches;
        EXPECT_EQ(got, expected) << (live ? "live: " : "") << sql << "; index " << innerIndex
                                  << ", sizes " << size[0] << " " << size[1] << " / " << size[2]
                                  << " " << size[3];
      } else if (what < 8) {
        const std::string& name = r.Chance(50) ? o : i;
        const size_t c = r.Int(0, 1);
        const std::string sql = "UPDATE " + name + " SET " + (c == 0 ? "a" : "b") + " = '" +
                                text((name == o ? 0 : 2) + c) + "' WHERE id = " +
                                std::to_string(r.Int(1, nextId));
        ASSERT_GE(Execute(sql), 0) << sql << ": " << LastError();
      } else if (what < 9) {
        const std::string& name = r.Chance(50) ? o : i;
        const std::string sql = "DELETE FROM " + name + " WHERE id = " + std::to_string(r.Int(1, nextId));
        ASSERT_GE(Execute(sql), 0) << sql << ": " << LastError();
      } else {
        insert(r.Chance(50) ? o : i, r.Int(1, 3));
      }
    }
    vdb::VdbRltnCloseAll();
  }
  std::printf("sql text joins: %ld schemas, %ld statements, %ld pairs, %ld mismatches\n", schemas,
              statements, pairs, mismatches);
  EXPECT_EQ(mismatches, 0);
}
