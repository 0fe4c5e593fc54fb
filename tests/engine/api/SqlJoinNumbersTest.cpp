// A join whose ON clause compares two number columns (integers of every
// size, record ids, floats, bytes, Booleans, times, dates and date-times)
// links exactly the pairs of records for which the same equality holds in
// WHERE, where each side reads as a number (a date as its day number, a
// date-time as its day number and the fraction of its day, a blank as 0):
// every pair of types, either way round, INNER, LEFT and RIGHT (which add
// the records of their kept side that no record links), through
// the joined table's index on its column and through the temporary one a
// join builds without it, through a result set and live.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/engine/api/SqlRowsFixture.h"

namespace vdb::test {
namespace {

// A column type and the values its records hold, as SQL literals ("" a
// blank). The values meet across the types: 1 as an integer, a float, a
// Boolean, a record id and one minute; 600 and 10:00; a day number (731613
// is 1 February 2003), its date and its date-time at 0:00 (not at 6:00 or
// 10:00); a blank and 0.
struct NumberType {
  const char* Name;
  uint8_t Type;
  uint16_t Size;  // a float's decimals
  std::vector<std::string> Values;
};

const NumberType kTypes[] = {
    {"small", kColSmallInt, 0, {"1", "2", "0", "", "-1", "600"}},
    {"long", kColLongInt, 0, {"1", "2", "0", "", "-1", "600", "731613", "731614"}},
    {"recid", kColAutoInc, 1, {"", "", "", ""}},
    {"float", kColFloat, 2, {"1", "2", "0", "", "1.5", "-1", "600", "731613", "731613.25"}},
    {"byte", kColByte, 0, {"1", "2", "0", "", "255"}},
    {"bool", kColBoolean, 0, {"TRUE", "FALSE", ""}},
    {"time", kColTime, 0, {"'0:01'", "'0:02'", "'0:00'", "", "'10:00'"}},
    {"date", kColDate, 0, {"'1.2.2003'", "'2.2.2003'", "", "'1.1.0001'"}},
    {"stamp", kColDateTime, 0,
     {"'2003-02-01 00:00'", "'2003-02-01 06:00'", "'2003-02-01 10:00'", "'2003-02-02 00:00'",
      ""}},
};

class SqlJoinNumbersTest : public SqlRowsTest {
 protected:
  // Table name: id, k (a text, the same in every record: the reference's
  // join), v of the type, with an index on v when indexed. The records
  // hold the type's values in order, rotated by `shift`; a record id is
  // drawn.
  void MakeTable(const std::string& name, const NumberType& type, bool indexed, size_t shift) {
    std::vector<TFieldSpec> specs = {Spec("id", kColLongInt, 0), Spec("k", kColString, 2),
                                     Spec("v", type.Type, type.Size, 0,
                                          type.Type == kColAutoInc ? "id" : "")};
    const std::string path = dir_.File(name + ".dat");
    ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 3, FromSpecs, &specs, 0), 0) << LastError();
    if (indexed) {
      const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
      ASSERT_GT(r, 0) << LastError();
      ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), ("X" + name).c_str(), "v", false,
                                   nullptr),
                0)
          << LastError();
      ASSERT_EQ(VdbRltnClose(static_cast<int8_t>(r)), 0);
    }
    const size_t count = type.Values.size();
    for (size_t n = 0; n < count; ++n) {
      const std::string& value = type.Values[(n + shift) % count];
      const std::string sql = "INSERT INTO " + name + " (id, k" + (value.empty() ? "" : ", v") +
                              ") VALUES (" + std::to_string(n + 1) + ", 'x'" +
                              (value.empty() ? "" : ", " + value) + ")";
      ASSERT_EQ(Execute(sql), 0) << sql << ": " << LastError();
    }
  }
};

TEST_F(SqlJoinNumbersTest, EveryPairOfTypesLinksWhatWhereFinds) {
  const size_t count = std::size(kTypes);
  for (size_t t = 0; t < count; ++t) {
    MakeTable(std::string("o") + kTypes[t].Name, kTypes[t], false, 0);
    MakeTable(std::string("i") + kTypes[t].Name, kTypes[t], false, 3);
    MakeTable(std::string("x") + kTypes[t].Name, kTypes[t], true, 5);
  }
  int executions = 0, mismatches = 0;
  for (size_t a = 0; a < count; ++a) {
    for (size_t b = 0; b < count; ++b) {
      const std::string o = std::string("o") + kTypes[a].Name;
      for (const char* prefix : {"i", "x"}) {
        const std::string i = prefix + std::string(kTypes[b].Name);
        const std::string reference =
            Pairs("SELECT " + o + ".id, " + i + ".id FROM " + o + " JOIN " + i + " ON " + o +
                  ".k = " + i + ".k WHERE " + o + ".v = " + i + ".v");
        for (const char* kind : {" JOIN ", " LEFT JOIN ", " RIGHT JOIN "}) {
          for (const bool swapped : {false, true}) {
            const std::string on = swapped ? i + ".v = " + o + ".v" : o + ".v = " + i + ".v";
            const std::string sql =
                "SELECT " + o + ".id, " + i + ".id FROM " + o + kind + i + " ON " + on;
            const std::string expected = OuterPairs(reference, kind, o, i);
            for (const bool live : {false, true}) {
              ++executions;
              const std::string got = Pairs(sql, live);
              if (got != expected) ++mismatches;
              EXPECT_EQ(got, expected) << (live ? "live: " : "") << sql;
            }
          }
        }
      }
    }
  }
  std::printf("sql number joins: %d executions, %d mismatches\n", executions, mismatches);
}

// The reported tables: an integer against a float with two decimals either
// way round, and a record id against a float.
TEST_F(SqlJoinNumbersTest, IntegerAgainstFloat) {
  for (const char* t : {"ja", "jb"}) {
    std::vector<TFieldSpec> specs = {Spec("id", kColLongInt, 0), Spec("r", kColAutoInc, 1, 0, "id"),
                                     Spec("n", kColLongInt, 0), Spec("f", kColFloat, 2)};
    const std::string path = dir_.File(std::string(t) + ".dat");
    ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 4, FromSpecs, &specs, 0), 0) << LastError();
    for (const char* row : {"1, 1, 1.00", "2, 2, 2.00", "3, 0, 0.00"})
      ASSERT_EQ(Execute(std::string("INSERT INTO ") + t + " (id, n, f) VALUES (" + row + ")"), 0)
          << LastError();
  }
  const struct {
    const char* On;
    const char* Expected;
  } cases[] = {{"ja.n = jb.f", "1|1;2|2;3|3;"},
               {"ja.f = jb.n", "1|1;2|2;3|3;"},
               {"ja.r = jb.f", "1|1;2|2;"},
               {"jb.f = ja.r", "1|1;2|2;"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Pairs(std::string("SELECT ja.id, jb.id FROM ja, jb WHERE ") + c.On), c.Expected)
        << "WHERE " << c.On;
    for (const char* kind : {" JOIN ", " LEFT JOIN ", " RIGHT JOIN "})
      for (const bool live : {false, true}) {
        const std::string sql = std::string("SELECT ja.id, jb.id FROM ja") + kind + "jb ON " + c.On;
        EXPECT_EQ(Pairs(sql, live), OuterPairs(c.Expected, kind, "ja", "jb"))
            << (live ? "live: " : "") << sql;
      }
  }
}

// A date against a date-time: the same rows either way round, those of
// the date-times at 0:00.
TEST_F(SqlJoinNumbersTest, DateAgainstDateTime) {
  for (const char* t : {"a", "b"}) {
    std::vector<TFieldSpec> specs = {Spec("id", kColLongInt, 0), Spec("d", kColDate, 0),
                                     Spec("dt", kColDateTime, 0)};
    const std::string path = dir_.File(std::string(t) + ".dat");
    ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 3, FromSpecs, &specs, 0), 0) << LastError();
    for (const char* row : {"1, '1.2.2003', '2003-02-01 10:00'", "2, '2.2.2003', '2003-02-02 00:00'",
                            "3, '3.2.2003', '2003-02-02 10:00'", "4, '4.2.2003', '2003-02-04 00:00'"})
      ASSERT_EQ(Execute(std::string("INSERT INTO ") + t + " (id, d, dt) VALUES (" + row + ")"), 0)
          << LastError();
  }
  for (const bool live : {false, true}) {
    EXPECT_EQ(Pairs("SELECT a.id, b.id FROM a JOIN b ON a.d = b.dt", live), "2|2;4|4;");
    EXPECT_EQ(Pairs("SELECT a.id, b.id FROM a JOIN b ON a.dt = b.d", live), "2|2;4|4;");
    EXPECT_EQ(Pairs("SELECT a.id, b.id FROM a JOIN b ON b.d = a.dt", live), "2|2;4|4;");
  }
}

// A computed operand of the link (a sum or difference) links the pairs that
// the same equality finds in WHERE where the other side is a float column,
// and is refused (-46, type mismatch) against any other column, with and
// without an index on the joined table's column; a negated equality, which
// no link can follow, is refused as an inequality is.
TEST_F(SqlJoinNumbersTest, AComputedOperandLinksWhatWhereFinds) {
  for (const bool indexed : {false, true}) {
    const std::string a = indexed ? "xa" : "ca";
    const std::string b = indexed ? "xb" : "cb";
    for (const std::string& t : {a, b}) {
      std::vector<TFieldSpec> specs = {Spec("id", kColLongInt, 0), Spec("n", kColLongInt, 0),
                                       Spec("f", kColFloat, 2)};
      const std::string path = dir_.File(t + ".dat");
      ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 3, FromSpecs, &specs, 0), 0)
          << LastError();
      if (indexed) {
        const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
        ASSERT_GT(r, 0) << LastError();
        ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), ("N" + t).c_str(), "n", false, nullptr), 0);
        ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), ("F" + t).c_str(), "f", false, nullptr), 0);
        ASSERT_EQ(VdbRltnClose(static_cast<int8_t>(r)), 0);
      }
      for (const char* row : {"1, 1, 1.00", "2, 2, 2.50", "3, 0, 0.00"})
        ASSERT_EQ(Execute("INSERT INTO " + t + " (id, n, f) VALUES (" + row + ")"), 0) << LastError();
    }
    // Refused: a sum against an integer column, whose keys a float's key
    // cannot meet.
    const struct {
      std::string On;
      bool Refused;
    } cases[] = {{a + ".n + 1 = " + b + ".n", true},
                 {a + ".n = " + b + ".n + 1", true},
                 {b + ".n = " + a + ".n + 1", true},
                 {a + ".n - 1 = " + b + ".n", true},
                 {a + ".n + " + a + ".n = " + b + ".n", true},
                 {a + ".f + 1 = " + b + ".f", false},
                 {a + ".n + 1.5 = " + b + ".f", false},
                 {a + ".f = " + b + ".n + 0.5", false}};
    for (const auto& c : cases) {
      const std::string where = Pairs("SELECT " + a + ".id, " + b + ".id FROM " + a + ", " + b +
                                      " WHERE " + c.On);
      for (const bool live : {false, true}) {
        const std::string sql =
            "SELECT " + a + ".id, " + b + ".id FROM " + a + " JOIN " + b + " ON " + c.On;
        if (c.Refused) {
          const int32_t r = Execute(sql, live);
          if (r > 0) VdbTableDelete(static_cast<int8_t>(r));
          EXPECT_EQ(r, VDB_INVALID_QUERY) << (live ? "live: " : "") << sql;
        } else {
          EXPECT_EQ(Pairs(sql, live), where) << (live ? "live: " : "") << sql;
        }
      }
    }
    for (const std::string& on : {"NOT (" + a + ".n = " + b + ".n)", "NOT " + a + ".n = " + b + ".n",
                                 a + ".n <> " + b + ".n"})
      for (const bool live : {false, true}) {
        const std::string sql =
            "SELECT " + a + ".id, " + b + ".id FROM " + a + " JOIN " + b + " ON " + on;
        const int32_t r = Execute(sql, live);
        if (r > 0) VdbTableDelete(static_cast<int8_t>(r));
        EXPECT_EQ(r, VDB_INVALID_QUERY) << (live ? "live: " : "") << sql;
      }
  }
  // A float sum's pairs, spelled out.
  EXPECT_EQ(Pairs("SELECT ca.id, cb.id FROM ca JOIN cb ON ca.f + 1 = cb.f"), "3|1;");
}

}  // namespace
}  // namespace vdb::test
