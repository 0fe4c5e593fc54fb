// A condition whose left operand of an AND or OR guards its right one
// ("n <> 0 AND n / n = 1") answers in every statement kind (a SELECT as a
// result set and live, UPDATE, DELETE) wherever the guarded record stands:
// first, last or in between. An evaluation that fails on a record answers
// the failure in every kind, with the evaluation's own error as the last
// error, and changes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/engine/api/SqlRowsFixture.h"

namespace vdb::test {
namespace {

class SqlGuardedConditionTest : public SqlRowsTest {
 protected:
  // Table name: id, n, k (0 in every record); the records hold n as the
  // texts say, in order ("" a blank n), their ids 1, 2, ... With an index
  // on the column `indexed` when one is named.
  void MakeTable(const std::string& name, const std::vector<std::string>& ns,
                 const char* indexed = nullptr) {
    std::vector<TFieldSpec> specs = {Spec("id", kColLongInt, 0), Spec("n", kColLongInt, 0),
                                     Spec("k", kColLongInt, 0)};
    const std::string path = dir_.File(name + ".dat");
    ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 3, FromSpecs, &specs, 0), 0) << LastError();
    if (indexed != nullptr) {
      const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
      ASSERT_GT(r, 0) << LastError();
      ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), (name + "x").c_str(), indexed, false,
                                   nullptr),
                0)
          << LastError();
      ASSERT_EQ(VdbRltnClose(static_cast<int8_t>(r)), 0) << LastError();
    }
    for (size_t i = 0; i < ns.size(); ++i) {
      const std::string sql = "INSERT INTO " + name + " (id, k" + (ns[i].empty() ? "" : ", n") +
                              ") VALUES (" + std::to_string(i + 1) + ", 0" +
                              (ns[i].empty() ? "" : ", " + ns[i]) + ")";
      ASSERT_EQ(Execute(sql), 0) << sql << ": " << LastError();
    }
  }

  // The ids of the table's records, sorted, "1;3;".
  std::string Ids(const std::string& sql, bool live) {
    std::vector<std::string> ids;
    for (const auto& row : Select(sql, live)) ids.push_back(row.at(0));
    return Sorted(std::move(ids));
  }
};

// The records of the table in the given order of n values, and the ids that
// the conditions accept.
struct Layout {
  std::vector<std::string> Ns;
  const char* NonZero;  // the ids of 5 and -3
};

const Layout kLayouts[] = {
    {{"0", "5", "", "-3"}, "2;4;"},  // the guarded record first
    {{"5", "", "-3", "0"}, "1;3;"},  // last
    {{"5", "0", "-3", ""}, "1;3;"},  // in between
};

TEST_F(SqlGuardedConditionTest, AGuardAnswersInEveryStatementKind) {
  const struct {
    const char* Where;
    bool NonZeroOnly;  // else every record
  } conditions[] = {
      {"n <> 0 AND n / n = 1", true},
      {"(n < 0 OR n > 0) AND n / n <> 0", true},
      {"(n <> 0 AND n / n = 1)", true},
      {"n = 0 OR n / n = 1", false},
  };
  int table = 0;
  for (const Layout& layout : kLayouts) {
    for (const auto& c : conditions) {
      const std::string expected = c.NonZeroOnly ? layout.NonZero : "1;2;3;4;";
      const std::string what = std::string(c.Where) + ", n " + layout.Ns[0] + "," +
                               layout.Ns[1] + "," + layout.Ns[2] + "," + layout.Ns[3];
      const std::string t = "ev" + std::to_string(++table);
      MakeTable(t, layout.Ns);
      for (const bool live : {false, true})
        EXPECT_EQ(Ids("SELECT id FROM " + t + " WHERE " + c.Where, live), expected)
            << what << (live ? " live" : "");
      EXPECT_EQ(Execute("UPDATE " + t + " SET k = k + 1 WHERE " + c.Where), 0)
          << what << ": " << LastError();
      EXPECT_EQ(Ids("SELECT id FROM " + t + " WHERE k = 1", false), expected) << what;
      EXPECT_EQ(Execute("DELETE FROM " + t + " WHERE " + c.Where), 0) << what << ": " << LastError();
      EXPECT_EQ(Ids("SELECT id FROM " + t + " WHERE k = 0", false),
                Ids("SELECT id FROM " + t, false))
          << what << ": the records changed are the ones deleted";
      EXPECT_EQ(Ids("SELECT id FROM " + t + " WHERE k = 1", false), "") << what;
    }
  }
}

// A division by zero that no guard keeps from running fails the statement
// in every kind: the last error is the evaluation's own (43, "Real
// overflow"), and nothing is changed or deleted.
TEST_F(SqlGuardedConditionTest, AFailedEvaluationIsTheAnswerInEveryKind) {
  int table = 0;
  for (const Layout& layout : kLayouts) {
    const std::string t = "er" + std::to_string(++table);
    MakeTable(t, layout.Ns);
    const std::string where = " WHERE n / n = 0";
    const struct {
      std::string Sql;
      bool Live;
      int32_t Answer;
    } statements[] = {{"SELECT id FROM " + t + where, false, VDB_INVALID_QUERY},
                      {"SELECT id FROM " + t + where, true, VDB_INVALID_QUERY},
                      {"UPDATE " + t + " SET k = 1" + where, false, VDB_INVALID_EXPRESSION},
                      {"DELETE FROM " + t + where, false, VDB_INVALID_EXPRESSION}};
    for (const auto& s : statements) {
      LastError();
      EXPECT_EQ(Execute(s.Sql, s.Live), s.Answer) << s.Sql << (s.Live ? " live" : "");
      char text[256] = {};
      EXPECT_EQ(VdbGetLastError(text, 255), -43) << s.Sql << (s.Live ? " live" : "");
      EXPECT_STREQ(text, "Real overflow") << s.Sql << (s.Live ? " live" : "");
    }
    EXPECT_EQ(Ids("SELECT id FROM " + t + " WHERE k = 0", false), "1;2;3;4;");
  }
}

// The same failed evaluation with an index on the table, on the column the
// condition divides by or on the other one: every access path fails the
// statement on the record it cannot evaluate, wherever that record stands,
// and the DELETE deletes nothing.
TEST_F(SqlGuardedConditionTest, AFailedEvaluationIsTheAnswerWithAnIndexToo) {
  int table = 0;
  for (const char* indexed : {"n", "k"}) {
    for (const Layout& layout : kLayouts) {
      const std::string t = "ix" + std::to_string(++table);
      MakeTable(t, layout.Ns, indexed);
      for (const char* where : {" WHERE k / n > 1", " WHERE n / n = 0", " WHERE n / n = 0 AND n > -9"}) {
        const struct {
          std::string Sql;
          bool Live;
          int32_t Answer;
        } statements[] = {{"SELECT id FROM " + t + where, false, VDB_INVALID_QUERY},
                          {"SELECT id FROM " + t + where, true, VDB_INVALID_QUERY},
                          {"UPDATE " + t + " SET k = 1" + where, false, VDB_INVALID_EXPRESSION},
                          {"DELETE FROM " + t + where, false, VDB_INVALID_EXPRESSION}};
        for (const auto& s : statements) {
          const std::string what = s.Sql + (s.Live ? " live" : "") + ", index on " + indexed;
          LastError();
          EXPECT_EQ(Execute(s.Sql, s.Live), s.Answer) << what;
          char text[256] = {};
          EXPECT_EQ(VdbGetLastError(text, 255), -43) << what;
        }
        EXPECT_EQ(Ids("SELECT id FROM " + t + " WHERE k = 0", false), "1;2;3;4;")
            << t << where << ", index on " << indexed;
      }
    }
  }
}

}  // namespace
}  // namespace vdb::test
