// A value that a statement puts into a column of another type: INSERT ...
// SELECT stores what UPDATE SET stores for the same value (a float rounded
// into an integer, an integer as true or false, a time stamp's own day into
// a date), and both refuse, at that record, a number the column cannot hold
// (error 81) instead of storing another one (its low bytes, a day number as
// a time).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/engine/api/SqlRowsFixture.h"

namespace vdb::test {
namespace {

// The columns of the typed table, each a source and a destination, and the
// source record's values.
struct TypedColumn {
  const char* Name;
  uint8_t Type;
  uint16_t Size;
  bool Nullable;
  const char* Value;  // the source record's, as an SQL literal ("" none)
};

const TypedColumn kColumns[] = {
    {"si", kColSmallInt, 0, false, "-7"},
    {"sn", kColSmallInt, 0, true, ""},
    {"li", kColLongInt, 0, false, "737791"},
    {"ln", kColLongInt, 0, true, "5"},
    {"fl", kColFloat, 2, false, "2.50"},
    {"fb", kColFloat, 2, true, "-1.75"},
    {"bt", kColByte, 0, false, "200"},
    {"bo", kColBoolean, 0, false, "TRUE"},
    {"ti", kColTime, 0, false, "'10:30'"},
    {"da", kColDate, 0, false, "'1.1.2020'"},
    {"dt", kColDateTime, 0, false, "'2020-01-01 12:00'"},
    {"st", kColString, 20, false, "'12'"},
};

class SqlValueConversionTest : public SqlRowsTest {
 protected:
  // Table name with every typed column; one record holding the values when
  // filled, else none.
  void MakeTable(const std::string& name, bool filled) {
    std::vector<TFieldSpec> specs = {Spec("id", kColLongInt, 0)};
    for (const TypedColumn& c : kColumns) {
      specs.push_back(Spec(c.Name, c.Type, c.Size));
      if (c.Nullable) specs.back().ColumnFlags = kFlagByType;
    }
    const std::string path = dir_.File(name + ".dat");
    ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, static_cast<uint16_t>(specs.size()),
                            FromSpecs, &specs, 0),
              0)
        << LastError();
    if (!filled) return;
    std::string columns = "id", values = "1";
    for (const TypedColumn& c : kColumns) {
      if (*c.Value == '\0') continue;
      columns += std::string(", ") + c.Name;
      values += std::string(", ") + c.Value;
    }
    ASSERT_EQ(Execute("INSERT INTO " + name + " (" + columns + ") VALUES (" + values + ")"), 0)
        << LastError();
  }

  // The text of column `column` of the table's only record ("-" no record).
  std::string Stored(const std::string& table, const std::string& column) {
    const auto rows = Select("SELECT " + column + " FROM " + table);
    return rows.empty() ? "-" : rows.at(0).at(0);
  }
};

TEST_F(SqlValueConversionTest, InsertSelectStoresWhatUpdateStores) {
  int n = 0;
  for (const TypedColumn& to : kColumns) {
    for (const TypedColumn& from : kColumns) {
      if (to.Type == kColString || from.Type == kColString) continue;  // texts: their own forms
      const std::string what = std::string(from.Name) + " -> " + to.Name;
      const std::string u = "u" + std::to_string(++n), i = "i" + std::to_string(n);
      MakeTable(u, true);
      MakeTable(i, false);
      LastError();
      const int32_t updated =
          Execute("UPDATE " + u + " SET " + to.Name + " = " + from.Name);
      const std::string updateError = LastError();
      const int32_t inserted =
          Execute("INSERT INTO " + i + " (id, " + to.Name + ") SELECT id, " + from.Name +
                  " FROM " + u);
      const std::string insertError = LastError();
      if (updated == 0) {
        EXPECT_EQ(inserted, 0) << what << ": " << insertError;
        EXPECT_EQ(Stored(i, to.Name), Stored(u, to.Name)) << what;
      } else {
        EXPECT_EQ(updated, VDB_INVALID_QUERY) << what << ": " << updateError;
        EXPECT_LT(inserted, 0) << what;
        EXPECT_EQ(Stored(i, "id"), "-") << what << ": no record is added";
        EXPECT_EQ(insertError.substr(0, 3), updateError.substr(0, 3)) << what;
      }
      VdbRltnCloseAll();
    }
  }
}

// The values the conversions must give, spelled out.
TEST_F(SqlValueConversionTest, TheConvertedValues) {
  MakeTable("src", true);
  const struct {
    const char* To;
    const char* From;
    const char* Expected;  // nullptr: refused with error 81
  } cases[] = {
      {"sn", "ln", "5"},           {"si", "fl", "2"},          {"li", "fl", "2"},
      {"da", "dt", "01.01.2020"},  {"bo", "ln", "True"},       {"bo", "si", "True"},
      {"fb", "ti", "630.000000000000000"},     {"si", "li", nullptr},
      {"bt", "fb", nullptr},       {"bt", "si", nullptr},      {"ti", "da", nullptr},
      {"ti", "li", nullptr},       {"si", "bt", "200"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string what = std::string(c.From) + " -> " + c.To;
    const std::string u = "cu" + std::to_string(++n), i = "ci" + std::to_string(n);
    MakeTable(u, true);
    MakeTable(i, false);
    const int32_t updated = Execute("UPDATE " + u + " SET " + c.To + " = " + c.From);
    const std::string updateError = LastError();
    const int32_t inserted = Execute("INSERT INTO " + i + " (id, " + c.To + ") SELECT id, " +
                                     c.From + " FROM src");
    const std::string insertError = LastError();
    if (c.Expected != nullptr) {
      EXPECT_EQ(updated, 0) << what << ": " << updateError;
      EXPECT_EQ(inserted, 0) << what << ": " << insertError;
      EXPECT_EQ(Stored(u, c.To), c.Expected) << what << " by UPDATE";
      EXPECT_EQ(Stored(i, c.To), c.Expected) << what << " by INSERT ... SELECT";
    } else {
      EXPECT_EQ(updated, VDB_INVALID_QUERY) << what;
      EXPECT_EQ(updateError.substr(0, 3), "-81") << what;
      EXPECT_LT(inserted, 0) << what;
      EXPECT_EQ(insertError.substr(0, 3), "-81") << what;
      EXPECT_EQ(Stored(i, "id"), "-") << what;
    }
    VdbRltnCloseAll();
  }
}

// An UPDATE refused at a record keeps the records changed before it, as a
// refusal of a UNIQUE index does, and answers how many those are.
TEST_F(SqlValueConversionTest, AnUpdateIsRefusedAtTheRecordThatCannotHoldItsValue) {
  std::vector<TFieldSpec> specs = {Spec("id", kColLongInt, 0), Spec("v", kColLongInt, 0),
                                   Spec("s", kColSmallInt, 0)};
  const std::string path = dir_.File("rf.dat");
  ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 3, FromSpecs, &specs, 0), 0) << LastError();
  for (const char* row : {"1, 10", "2, 40000", "3, 30"})
    ASSERT_EQ(Execute(std::string("INSERT INTO rf (id, v) VALUES (") + row + ")"), 0);
  const int8_t s = static_cast<int8_t>(VdbStmtCreate());
  ASSERT_EQ(VdbStmtSetSQLText(s, "UPDATE rf SET s = v"), 0);
  ASSERT_EQ(VdbStmtPrepare(s, dir_.Path().c_str()), 0);
  EXPECT_EQ(VdbStmtExecute(s, false), VDB_INVALID_QUERY);
  EXPECT_EQ(VdbStmtRowsAffected(s), 1);
  VdbStmtDelete(s);
  char text[256] = {};
  EXPECT_EQ(VdbGetLastError(text, 255), -81);
  const auto rows = Select("SELECT id, s FROM rf");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1], "10");
  EXPECT_EQ(rows[1][1], "0");
  EXPECT_EQ(rows[2][1], "0");
}

// Reading a column in a kind it has no form for (a record id as text) is
// refused with -203 on a table handle and a live SELECT, as on a result set.
TEST_F(SqlValueConversionTest, AKindAColumnHasNoFormForIsRefused) {
  std::vector<TFieldSpec> specs = {Spec("id", kColLongInt, 0), Spec("r", kColAutoInc, 1, 0, "id")};
  const std::string path = dir_.File("ri.dat");
  ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 2, FromSpecs, &specs, 0), 0) << LastError();
  ASSERT_EQ(Execute("INSERT INTO ri (id) VALUES (1)"), 0);
  for (const bool live : {false, true}) {
    const int32_t h = Execute("SELECT id, r FROM ri", live);
    ASSERT_GT(h, 0) << LastError();
    ASSERT_GE(VdbTableFirst(static_cast<int8_t>(h)), 0);
    char buf[256] = {};
    int32_t present = 0;
    EXPECT_EQ(VdbTableGetRecordField(static_cast<int8_t>(h), nullptr, 2, kKindText, buf,
                                     sizeof buf, present),
              VDB_UNSPECIFIED_ERROR)
        << (live ? "live" : "result set");
    VdbTableDelete(static_cast<int8_t>(h));
  }
  VdbRltnCloseAll();
  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
  ASSERT_GT(r, 0);
  const int8_t h = VdbTableCreate(static_cast<int8_t>(r));
  ASSERT_GT(h, 0);
  ASSERT_GE(VdbTableFirst(h), 0);
  char buf[256] = {};
  int32_t present = 0;
  EXPECT_EQ(VdbTableGetRecordField(h, nullptr, 2, kKindText, buf, sizeof buf, present),
            VDB_UNSPECIFIED_ERROR);
  VdbTableDelete(h);
  VdbRltnClose(static_cast<int8_t>(r));
}

// A truth value compared with numbers outside 0 and 1 gives the same rows
// through an index on it as without one.
TEST_F(SqlValueConversionTest, ATruthValueComparedWithOtherNumbersAnswersAlikeThroughAnIndex) {
  for (const bool indexed : {false, true}) {
    const std::string t = indexed ? "bx" : "bb";
    std::vector<TFieldSpec> specs = {Spec("id", kColLongInt, 0), Spec("b", kColBoolean, 0)};
    const std::string path = dir_.File(t + ".dat");
    ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 2, FromSpecs, &specs, 0), 0);
    if (indexed) {
      const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
      ASSERT_GT(r, 0);
      ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), "BX", "b", false, nullptr), 0);
      VdbRltnClose(static_cast<int8_t>(r));
    }
    for (const char* row : {"1, TRUE", "2, FALSE", "3, TRUE"})
      ASSERT_EQ(Execute("INSERT INTO " + t + " (id, b) VALUES (" + row + ")"), 0);
  }
  for (const char* where : {"b BETWEEN -3 AND 3", "b >= -3", "b <= 3", "b > -1", "b < 2",
                            "b = 1", "b = 0", "b = 2", "b BETWEEN 0 AND 1", "b BETWEEN 1 AND 5"}) {
    for (const bool live : {false, true}) {
      std::vector<std::string> plain, indexed;
      for (const auto& row : Select(std::string("SELECT id FROM bb WHERE ") + where, live))
        plain.push_back(row.at(0));
      for (const auto& row : Select(std::string("SELECT id FROM bx WHERE ") + where, live))
        indexed.push_back(row.at(0));
      EXPECT_EQ(Sorted(indexed), Sorted(plain)) << where << (live ? " live" : "");
    }
  }
}

}  // namespace
}  // namespace vdb::test
