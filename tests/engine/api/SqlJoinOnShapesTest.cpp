// The ON condition of a join beyond a plain equality of two columns: an
// operand with a sign or in parentheses is a computed operand (refused
// where a sum is refused, else linking the pairs WHERE finds); predicates
// joined to the equality by AND hold for the linked pairs as WHERE holds
// them; an OR, which no link can follow, is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/engine/api/SqlRowsFixture.h"

namespace vdb::test {
namespace {

class SqlJoinOnShapesTest : public SqlRowsTest {
 protected:
  // Table name (id, n long integer, f float) with the rows given, and an
  // index on (n, id) when indexed.
  void MakeTable(const std::string& name, const std::vector<std::string>& rows, bool indexed) {
    std::vector<TFieldSpec> specs = {Spec("id", kColLongInt, 0), Spec("n", kColLongInt, 0),
                                     Spec("f", kColFloat, 2)};
    const std::string path = dir_.File(name + ".dat");
    ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, 3, 3, FromSpecs, &specs, 0), 0) << LastError();
    if (indexed) {
      const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
      ASSERT_GT(r, 0) << LastError();
      ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), ("X" + name).c_str(), "n,id", false,
                                   nullptr),
                0)
          << LastError();
      ASSERT_EQ(VdbRltnClose(static_cast<int8_t>(r)), 0);
    }
    for (const std::string& row : rows)
      ASSERT_EQ(Execute("INSERT INTO " + name + " (id, n, f) VALUES (" + row + ")"), 0)
          << LastError();
  }

  // Tables ca and cb, or xa and xb with indexes when indexed.
  void MakeTables(bool indexed) {
    VdbRltnCloseAll();
    a_ = indexed ? "xa" : "ca";
    b_ = indexed ? "xb" : "cb";
    MakeTable(a_, {"1, 1, 1", "2, -1, -1", "3, 0, 0", "4, 3, 3"}, indexed);
    MakeTable(b_, {"11, 1, 1", "12, -1, -1", "13, 2, 2", "14, 3, 3", "15, -3, -3"}, indexed);
  }
  // text with ca and cb named as the tables made last.
  std::string Named(std::string text) const {
    for (size_t p = 0; (p = text.find("ca.", p)) != std::string::npos; p += 3) text.replace(p, 2, a_);
    for (size_t p = 0; (p = text.find("cb.", p)) != std::string::npos; p += 3) text.replace(p, 2, b_);
    for (size_t p = 0; (p = text.find(" ca", p)) != std::string::npos; p += 3)
      if (p + 3 == text.size() || text[p + 3] == ' ' || text[p + 3] == ',') text.replace(p + 1, 2, a_);
    for (size_t p = 0; (p = text.find(" cb", p)) != std::string::npos; p += 3)
      if (p + 3 == text.size() || text[p + 3] == ' ' || text[p + 3] == ',') text.replace(p + 1, 2, b_);
    return text;
  }
  std::string a_, b_;
};

TEST_F(SqlJoinOnShapesTest, AComputedOrConditionedOnGivesWhatWhereGives) {
  const struct {
    const char* On;
    const char* Where;  // the same condition over the plain product
    const char* Pairs;  // what both give
  } cases[] = {
      {"-ca.f = cb.f", "-ca.f = cb.f", "1|12;2|11;4|15;"},
      {"cb.f = -ca.f", "cb.f = -ca.f", "1|12;2|11;4|15;"},
      {"cb.f = (ca.f + 1)", "cb.f = (ca.f + 1)", "1|13;3|11;"},
      {"cb.f = (ca.f)", "cb.f = (ca.f)", "1|11;2|12;4|14;"},
      {"ca.n = cb.n AND ca.n > 2", "ca.n = cb.n AND ca.n > 2", "4|14;"},
      {"(ca.n = cb.n) AND NOT ca.id = 1", "ca.n = cb.n AND NOT ca.id = 1", "2|12;4|14;"},
      {"(ca.n = cb.n AND cb.id > 11)", "ca.n = cb.n AND cb.id > 11", "2|12;4|14;"},
      {"ca.n = cb.n AND ca.n > 0 AND cb.id < 14", "ca.n = cb.n AND ca.n > 0 AND cb.id < 14",
       "1|11;"},
  };
  for (const bool indexed : {false, true}) {
    MakeTables(indexed);
    for (const auto& c : cases) {
      const std::string what = std::string(c.On) + (indexed ? " (indexed)" : "");
      const std::string expected =
          Pairs(Named(std::string("SELECT ca.id, cb.id FROM ca, cb WHERE ") + c.Where));
      EXPECT_EQ(expected, c.Pairs) << what << " by WHERE";
      EXPECT_EQ(Pairs(Named(std::string("SELECT ca.id, cb.id FROM ca INNER JOIN cb ON ") + c.On)),
                expected)
          << what;
      EXPECT_EQ(Pairs(Named(std::string("SELECT ca.id, cb.id FROM ca JOIN cb ON ") + c.On +
                            " WHERE ca.id > 0")),
                expected)
          << what << " with WHERE";
    }
  }
}

// Zero is one value: a negated zero links with zero (ON, through a result
// set and live, with and without an index on the column), an equality
// with zero or a negated zero finds a zero through an index as without,
// and a negated zero is stored as zero.
TEST_F(SqlJoinOnShapesTest, ANegatedZeroIsZeroInLinksKeysAndComparisons) {
  // Table name (id, n, f) with the rows given and, when indexed, an index
  // on f.
  auto make = [this](const std::string& name, const std::vector<std::string>& rows,
                     bool indexed) {
    MakeTable(name, rows, false);
    if (!indexed) return;
    VdbRltnCloseAll();
    const int16_t r = VdbRltnOpen(dir_.File(name + ".dat").c_str(), "", 0, 0x10F);
    ASSERT_GT(r, 0) << LastError();
    ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), ("F" + name).c_str(), "f", false,
                                 nullptr),
              0)
        << LastError();
    ASSERT_EQ(VdbRltnClose(static_cast<int8_t>(r)), 0);
  };
  auto ids = [this](const std::string& sql, bool live) {
    std::vector<std::string> out;
    for (const auto& row : Select(sql, live)) out.push_back(row.at(0));
    return Sorted(std::move(out));
  };
  for (const bool indexed : {false, true}) {
    VdbRltnCloseAll();
    a_ = indexed ? "za" : "ya";
    b_ = indexed ? "zb" : "yb";
    make(a_, {"1, 0, 0", "2, 1, 1"}, indexed);
    make(b_, {"11, 0, 0", "12, 1, -1"}, indexed);
    const std::string how = indexed ? " (indexed)" : "";
    const struct {
      const char* On;
      const char* Pairs;  // before the update, and after it
      const char* PairsAfter;
    } joins[] = {
        {"cb.f = -ca.f", "1|11;2|12;", "1|11;"},
        {"-ca.f = cb.f", "1|11;2|12;", "1|11;"},
        {"ca.f = cb.f", "1|11;", "1|11;2|12;"},
    };
    const struct {
      const char* Where;
      const char* Ids;
    } finds[] = {
        {"f = 0", "11;"},   {"f = -0", "11;"},     {"f = -0.0", "11;"},
        {"f + 0 = 0", "11;"}, {"-f = 0", "11;"},   {"f >= 0", "11;12;"},
        {"f <= 0", "11;"},  {"f > 0", "12;"},      {"f < 0", ""},
    };
    for (const bool after : {false, true}) {
      if (after) {
        ASSERT_EQ(Execute(Named("UPDATE cb SET f = -f")), 0) << LastError();
        // The negated zero is stored as zero.
        EXPECT_EQ(Select(Named("SELECT f FROM cb WHERE id = 11")),
                  Select(Named("SELECT f FROM ca WHERE id = 1")))
            << how;
      }
      const std::string when = after ? " after the update" : "";
      for (const auto& j : joins) {
        const std::string expected = after ? j.PairsAfter : j.Pairs;
        EXPECT_EQ(Pairs(Named(std::string("SELECT ca.id, cb.id FROM ca, cb WHERE ") + j.On)),
                  expected)
            << j.On << " by WHERE" << how << when;
        for (const bool live : {false, true})
          EXPECT_EQ(Pairs(Named(std::string("SELECT ca.id, cb.id FROM ca JOIN cb ON ") + j.On),
                          live),
                    expected)
              << j.On << how << when << (live ? " live" : "");
      }
      if (!after) continue;
      for (const auto& f : finds)
        for (const bool live : {false, true})
          EXPECT_EQ(ids(Named(std::string("SELECT id FROM cb WHERE ") + f.Where), live), f.Ids)
              << f.Where << how << (live ? " live" : "");
    }
  }
}

// LEFT and RIGHT joins, through a result set and live, link the pairs of
// WHERE as an inner join does, on a computed operand and with an AND tail,
// and keep the records of their kept side that no record links.
TEST_F(SqlJoinOnShapesTest, EveryKindOfJoinResultSetAndLiveGivesWhereFinds) {
  const struct {
    const char* On;
    const char* Pairs;
  } cases[] = {
      {"ca.f = cb.f", "1|11;2|12;4|14;"},
      {"-ca.f = cb.f", "1|12;2|11;4|15;"},
      {"cb.f = (ca.f + 1)", "1|13;3|11;"},
      {"ca.n = cb.n AND ca.n > 2", "4|14;"},
  };
  for (const bool indexed : {false, true}) {
    MakeTables(indexed);
    for (const auto& c : cases)
      for (const char* kind : {" JOIN ", " LEFT JOIN ", " RIGHT JOIN "})
        for (const bool live : {false, true}) {
          const std::string sql =
              Named(std::string("SELECT ca.id, cb.id FROM ca") + kind + "cb ON " + c.On);
          EXPECT_EQ(Pairs(sql, live), OuterPairs(c.Pairs, kind, a_, b_)) << sql << (indexed ? " (indexed)" : "")
                                               << (live ? " live" : "");
        }
  }
}

TEST_F(SqlJoinOnShapesTest, AnOperandComputedAgainstAnIntegerOrAnOrIsRefused) {
  const char* refused[] = {
      "-ca.n = cb.n",          "cb.n = -ca.n",         "cb.n = (ca.n + 1)",
      "cb.n = (ca.n)",         "ca.n = cb.n OR ca.n = 1", "(ca.n = cb.n OR ca.n = 1)",
  };
  for (const bool indexed : {false, true}) {
    MakeTables(indexed);
    for (const char* on : refused) {
      for (const char* join : {" INNER JOIN ", " LEFT JOIN "}) {
        const std::string sql =
            Named(std::string("SELECT ca.id, cb.id FROM ca") + join + "cb ON " + on);
        EXPECT_EQ(Execute(sql), VDB_INVALID_QUERY) << sql << (indexed ? " (indexed)" : "");
        LastError();
      }
    }
  }
}

}  // namespace
}  // namespace vdb::test
