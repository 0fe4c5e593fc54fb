// A join whose ON clause compares two text columns links exactly the pairs
// whose whole texts its equality, the key order, calls equal: whatever the
// two columns' sizes (one character, a text that fills its column or not),
// 'ß' for "ss" either way round, accents, case, '^' and blanks; through an
// index on the joined column, an index that begins with it and the
// temporary one a join builds without either; through a result set and
// live. The reference evaluates the equality on every pair of records:
// each text turned around its '^' as a key holds it, compared in the key
// order (StrCmpIDefKeys).
//
// The seeded run: VDB_SQLJOIN_SCHEMAS (default 6) and VDB_SQLJOIN_SEED
// (default 23) set its length; it reports its figures on stdout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/storage/VdbString.h"
#include "tests/engine/api/SqlRowsFixture.h"

namespace vdb::test {
namespace {

long Setting(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : fallback;
}

// How the joined table is indexed on its text column.
enum class InnerIndex { kNone, kText, kTextThenId };

const char* IndexText(InnerIndex x) {
  return x == InnerIndex::kNone ? "" : x == InnerIndex::kText ? "c" : "c,id";
}

// Texts in Windows-1252: prefixes of each other, 'ß' and "ss" each way
// round, accents in one place and in another, case, '^' and blanks.
const char* const kPool[] = {
    "a",        "A",          "ab",       "aB",          "abc",      "AS",         "ass",
    "ss",       "\xDF",       "s\xDF",    "\xDFs",       "\xDF\xDF", "ssss",       "SS",
    "s",        "b",          "\xE8",     "e",           "\xE9",     "\xC9",       "\xE8" "E",
    "\xE8" "E\xEB", "e\xE9",  "a b",      "a^b",         "b^a",      "ab ",        "x^y",
    "y x",      "",           "ss\xC9",   "\xDF\xE9",    "\xE9\xE8", "E\xC9",      "e\xC9",
    "stra\xDF" "e", "Strasse", "\xFE",    "\xDE",        "abcdefghi"};

// A text as a key holds it: turned around its first '^'.
std::string Turned(std::string s) {
  if (s.find('^') != std::string::npos) SwitchString(s);
  return s;
}

// The join's equality of two whole texts.
bool JoinEqual(const std::string& a, const std::string& b) {
  return StrCmpIDefKeys(Turned(a), Turned(b)) == 0;
}

class SqlJoinTextTest : public SqlRowsTest {
 protected:
  // Table name of the given level (id, a small integer below level 3; k;
  // c a text of `size`, a one-character column at 1) with the index on c
  // that index names (text, as VdbRltnCreateIndex reads it).
  void MakeTable(const std::string& name, uint16_t size, const std::string& index,
                 int16_t level = 3) {
    std::vector<TFieldSpec> specs = {Spec("id", level < 3 ? kColSmallInt : kColLongInt, 0),
                                     Spec("k", kColSmallInt, 0),
                                     Spec("c", kColString, size)};
    const std::string path = dir_.File(name + ".dat");
    ASSERT_EQ(VdbRltnCreate(path.c_str(), "", "", 0, level, 3, FromSpecs, &specs, 0), 0)
        << LastError();
    if (!index.empty()) {
      const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x10F);
      ASSERT_GT(r, 0) << LastError();
      ASSERT_EQ(VdbRltnCreateIndex(static_cast<int8_t>(r), ("X" + name).c_str(), index.c_str(),
                                   false, nullptr),
                0)
          << LastError();
      ASSERT_EQ(VdbRltnClose(static_cast<int8_t>(r)), 0);
    }
  }
  // Appends (id, k, text cut to size).
  void Add(const std::string& name, int id, const std::string& text, uint16_t size, int k = 1) {
    const std::string sql = "INSERT INTO " + name + " (id, k, c) VALUES (" + std::to_string(id) +
                            ", " + std::to_string(k) + ", '" + text.substr(0, size) + "')";
    ASSERT_EQ(Execute(sql), 0) << sql << ": " << LastError();
  }

  // The pairs of records of o and i whose texts the join's equality calls
  // equal, each pair evaluated.
  std::string Reference(const std::string& o, const std::string& i) {
    const auto outer = Select("SELECT id, c FROM " + o);
    const auto inner = Select("SELECT id, c FROM " + i);
    std::vector<std::string> pairs;
    for (const auto& a : outer)
      for (const auto& b : inner)
        if (JoinEqual(a.at(1), b.at(1))) pairs.push_back(a.at(0) + "|" + b.at(0));
    return Sorted(std::move(pairs));
  }

  // The join written either way round, through a result set and live,
  // links the reference's pairs; the number of mismatches.
  int ExpectJoinMeetsEquality(const std::string& o, const std::string& i, const std::string& what,
                              const std::string& kind = " JOIN ") {
    const std::string reference = OuterPairs(Reference(o, i), kind, o, i);
    int mismatches = 0;
    for (const bool swapped : {false, true}) {
      const std::string on = swapped ? i + ".c = " + o + ".c" : o + ".c = " + i + ".c";
      const std::string sql = "SELECT " + o + ".id, " + i + ".id FROM " + o + kind + i + " ON " + on;
      for (const bool live : {false, true}) {
        const std::string got = Pairs(sql, live);
        if (got != reference) ++mismatches;
        EXPECT_EQ(got, reference) << what << (live ? " live: " : ": ") << sql;
      }
    }
    return mismatches;
  }
};

// The reported fixtures, with and without the joined table's index.
TEST_F(SqlJoinTextTest, TheReportedPairsAreExactlyTheEqualOnes) {
  struct Case {
    uint16_t outerSize, innerSize;
    std::vector<std::string> outer, inner;
    const char* expected;  // outer id | inner id
  };
  const Case cases[] = {
      // An outer text that fills its column links no longer inner text.
      {2, 3, {"ab", "\xE8" "E", "a"}, {"abc", "\xE8" "E\xEB", "a"}, "3|3;"},
      {2, 3, {"AS"}, {"ass", "AS"}, "1|2;"},
      // 'ß' for "ss" where the inner column is shorter than "ss" spelt out.
      {9, 2, {"ssss", "s\xDF"}, {"\xDF\xDF", "\xDFs"}, "1|1;2|2;"},
      // A one-character column is a text too, on either side.
      {1, 3, {"b", "\xDF"}, {"b", "ss"}, "1|1;2|2;"},
      {3, 1, {"b", "ss"}, {"b", "\xDF"}, "1|1;2|2;"},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (const InnerIndex index : {InnerIndex::kNone, InnerIndex::kText, InnerIndex::kTextThenId}) {
      const std::string o = "o" + std::to_string(++n), i = "i" + std::to_string(n);
      MakeTable(o, c.outerSize, "");
      MakeTable(i, c.innerSize, IndexText(index));
      for (size_t k = 0; k < c.outer.size(); ++k) Add(o, int(k) + 1, c.outer[k], c.outerSize);
      for (size_t k = 0; k < c.inner.size(); ++k) Add(i, int(k) + 1, c.inner[k], c.innerSize);
      const std::string sql =
          "SELECT " + o + ".id, " + i + ".id FROM " + o + " JOIN " + i + " ON " + o + ".c = " + i + ".c";
      EXPECT_EQ(Pairs(sql), c.expected) << sql << ", index '" << IndexText(index) << "'";
      EXPECT_EQ(Reference(o, i), c.expected) << sql;
      ExpectJoinMeetsEquality(o, i, std::string("index '") + IndexText(index) + "'");
      VdbRltnCloseAll();
    }
  }
}

// Every pair of column sizes of 1, 2, 3 and 9 characters, the joined table
// indexed on its text, on its text and then the id, and not at all, over
// the awkward texts (each cut to its column, so that many fill it); inner,
// left, right and full joins alike (an outer join keeps besides the records
// of its kept side that have no joined record).
TEST_F(SqlJoinTextTest, EverySizePairLinksWhatTheEqualityMeets) {
  const uint16_t sizes[] = {1, 2, 3, 9};
  const int count = static_cast<int>(std::size(kPool));
  int n = 0;
  for (const uint16_t outerSize : sizes) {
    for (const uint16_t innerSize : sizes) {
      for (const InnerIndex index :
           {InnerIndex::kNone, InnerIndex::kText, InnerIndex::kTextThenId}) {
        const std::string o = "p" + std::to_string(++n), i = "q" + std::to_string(n);
        MakeTable(o, outerSize, "");
        MakeTable(i, innerSize, IndexText(index));
        // The inner records in the other order: a walk meets them out of
        // record order.
        for (int k = 0; k < count; ++k) {
          Add(o, k + 1, kPool[k], outerSize);
          Add(i, k + 1, kPool[count - 1 - k], innerSize);
        }
        char what[96];
        std::snprintf(what, sizeof what, "outer size %u, inner size %u, index '%s'", outerSize,
                      innerSize, IndexText(index));
        const char* const kinds[] = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN "};
        ExpectJoinMeetsEquality(o, i, what, kinds[n % 4]);
        VdbRltnCloseAll();
      }
    }
  }
}

// A one-character text column of a level-1 table, whose records and keys
// hold code page 850, beside the same tables at level 3: letters with and
// without accents, a 'ß', through the joined table's index and without.
TEST_F(SqlJoinTextTest, LevelOneCharacterColumns) {
  const char* const texts[] = {"\xDF", "\xE0", "a", "\xE9", "e", "\xE4", "A", "\xC9", "s"};
  int n = 0;
  for (const int16_t level : {1, 3}) {
    for (const InnerIndex index : {InnerIndex::kNone, InnerIndex::kText}) {
      const std::string o = "lo" + std::to_string(++n), i = "li" + std::to_string(n);
      MakeTable(o, 1, "", level);
      MakeTable(i, 1, IndexText(index), level);
      const int count = static_cast<int>(std::size(texts));
      for (int k = 0; k < count; ++k) {
        Add(o, k + 1, texts[k], 1);
        Add(i, k + 1, texts[count - 1 - k], 1);
      }
      ExpectJoinMeetsEquality(o, i, "level " + std::to_string(level) + ", index '" +
                                        IndexText(index) + "'");
      VdbRltnCloseAll();
    }
  }
}

// Seeded random joins over texts of random sizes, between random changes
// of both tables: random texts of the awkward ones, of letters written in
// any of their ways, and of texts the other table holds, cut to the column,
// some of them many times over; the joined table indexed on its text
// (alone, cut short, descending, under UPPER, before or after other
// parts, whose values run negative too) or not at all; tables of the
// oldest level, whose keys hold their texts in code page 850, as well.
TEST_F(SqlJoinTextTest, RandomJoinsBetweenChangesLinkWhatTheEqualityMeets) {
  const long schemas = Setting("VDB_SQLJOIN_SCHEMAS", 6);
  std::mt19937 gen(static_cast<uint32_t>(Setting("VDB_SQLJOIN_SEED", 23)));
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  // '\x8A' and '\x9A' (an S with a caron) are letters that code page 850
  // lacks.
  const std::vector<std::vector<const char*>> letters = {
      {"e", "E", "\xE9", "\xC9", "\xE8"}, {"a", "A", "\xE0"}, {"ss", "S", "\xDF", "s"},
      {" ", "^"}, {"b"}, {"u", "U", "\xFC", "\xDC", "\xFB"}, {"s", "\x8A", "\x9A"}};
  const uint16_t sizes[] = {1, 2, 3, 9};
  const char* const indexes[] = {"",   "c",    "c,id",         "c,-id", "c,k", "-c",
                                 "c:3", "c:1", "(Upper(c))", "-c,id", "k,c", "id,c"};
  const int lastIndex = static_cast<int>(std::size(indexes)) - 1;
  long statements = 0, joins = 0, pairs = 0, mismatches = 0;
  for (long schema = 0; schema < schemas; ++schema) {
    const std::string o = "ro" + std::to_string(schema), i = "ri" + std::to_string(schema);
    const int16_t outerLevel = pick(0, 3) == 0 ? 1 : 3, level = pick(0, 3) == 0 ? 1 : 3;
    const uint16_t outerSize = sizes[pick(0, 3)];
    const uint16_t innerSize = sizes[pick(0, 3)];
    const std::string index = indexes[pick(0, lastIndex)];
    MakeTable(o, outerSize, pick(0, 3) == 0 ? "c" : "", outerLevel);
    MakeTable(i, innerSize, index, level);
    std::vector<std::string> seen;
    auto text = [&] {
      std::string t;
      const int way = pick(0, 9);
      if (way < 3) {
        t = kPool[pick(0, static_cast<int>(std::size(kPool)) - 1)];
      } else if (way < 5 && !seen.empty()) {
        t = seen[static_cast<size_t>(pick(0, static_cast<int>(seen.size()) - 1))];
      } else {
        for (int k = pick(1, 4); k > 0; --k) {
          const auto& forms = letters[static_cast<size_t>(pick(0, int(letters.size()) - 1))];
          t += forms[static_cast<size_t>(pick(0, int(forms.size()) - 1))];
        }
      }
      seen.push_back(t);
      return t;
    };
    int nextId = 1;
    // A text added once, or many times over.
    auto add = [&](const std::string& table, uint16_t size) {
      const std::string t = text();
      for (int n = pick(0, 5) == 0 ? pick(2, 8) : 1; n > 0; --n)
        Add(table, nextId++, t, size, pick(-3, 3));
    };
    for (int k = pick(8, 25); k > 0; --k) add(o, outerSize);
    for (int k = pick(8, 25); k > 0; --k) add(i, innerSize);
    for (int s = 0; s < 40; ++s) {
      ++statements;
      const int what = pick(0, 9);
      const std::string& table = pick(0, 1) == 0 ? o : i;
      const uint16_t size = table == o ? outerSize : innerSize;
      if (what < 6) {
        ++joins;
        const std::string on = pick(0, 1) == 0 ? o + ".c = " + i + ".c" : i + ".c = " + o + ".c";
        const std::string kind = pick(0, 4) == 0 ? " LEFT JOIN " : " JOIN ";
        const std::string reference = OuterPairs(Reference(o, i), kind, o, i);
        pairs += static_cast<long>(std::count(reference.begin(), reference.end(), ';'));
        const std::string sql = "SELECT " + o + ".id, " + i + ".id FROM " + o + kind + i + " ON " + on;
        const bool live = pick(0, 2) == 0;
        const std::string got = Pairs(sql, live);
        if (got != reference) ++mismatches;
        EXPECT_EQ(got, reference) << (live ? "live: " : "") << sql << "; sizes " << outerSize
                                  << "/" << innerSize << ", index '" << index << "', level "
                                  << level;
      } else if (what < 8) {
        const std::string sql = "UPDATE " + table + " SET c = '" + text().substr(0, size) +
                                "' WHERE id = " + std::to_string(pick(1, nextId));
        ASSERT_GE(Execute(sql), 0) << sql << ": " << LastError();
      } else if (what < 9) {
        const std::string sql = "DELETE FROM " + table + " WHERE id = " + std::to_string(pick(1, nextId));
        ASSERT_GE(Execute(sql), 0) << sql << ": " << LastError();
      } else {
        add(table, size);
      }
    }
    VdbRltnCloseAll();
  }
  std::printf("sql text joins: %ld schemas, %ld statements, %ld joins, %ld pairs, %ld mismatches\n",
              schemas, statements, joins, pairs, mismatches);
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace vdb::test
