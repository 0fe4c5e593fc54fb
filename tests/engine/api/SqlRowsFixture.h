// A fixture for the tests that run SQL statements through the statement
// API and compare the rows they answer: a scratch directory that is the
// statements' table directory and the engine's private directory, a run of
// one statement, and a SELECT's rows as texts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/VdbEng.h"
#include "tests/engine/api/ApiTables.h"
#include "tests/engine/query/CursorFixture.h"

namespace vdb::test {

class SqlRowsTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    UsePrivateDir(dir_.Path());
  }

  // The last error's code and text (taking it clears it).
  std::string LastError() {
    char buf[256];
    const int16_t code = VdbGetLastError(buf, 255);
    return std::to_string(code) + " " + buf;
  }

  // Prepares and runs one statement; VdbStmtExecute's answer (or the
  // failing step's).
  int32_t Execute(const std::string& sql, bool live = false) {
    const int8_t s = static_cast<int8_t>(VdbStmtCreate());
    int32_t r = VdbStmtSetSQLText(s, sql.c_str());
    if (r == 0) r = VdbStmtPrepare(s, dir_.Path().c_str());
    if (r == 0) r = VdbStmtExecute(s, live);
    VdbStmtDelete(s);
    return r;
  }

  // The rows of a SELECT, each its fields as texts; empty after a failure
  // (recorded).
  std::vector<std::vector<std::string>> Select(const std::string& sql, bool live = false) {
    std::vector<std::vector<std::string>> rows;
    const int32_t r = Execute(sql, live);
    EXPECT_GT(r, 0) << sql << ": " << LastError();
    if (r <= 0) return rows;
    const int8_t h = static_cast<int8_t>(r);
    const int16_t fields = VdbTableGetNumFields(h);
    for (int32_t m = VdbTableFirst(h); m >= 0; m = VdbTableMoveBy(h, 1)) {
      std::vector<std::string> row;
      for (int16_t f = 1; f <= fields; ++f) {
        char buf[256] = {};
        VdbTableGetStr(h, std::to_string(f).c_str(), buf, 255);
        row.emplace_back(buf);
      }
      rows.push_back(std::move(row));
    }
    VdbTableDelete(h);
    return rows;
  }

  // The pairs of a SELECT of two ids, "o|i;" sorted.
  std::string Pairs(const std::string& sql, bool live = false) {
    std::vector<std::string> pairs;
    for (const auto& row : Select(sql, live)) pairs.push_back(row.at(0) + "|" + row.at(1));
    return Sorted(std::move(pairs));
  }
  // The pairs (Pairs' form) that `kind` (" LEFT JOIN ", " RIGHT JOIN ",
  // " FULL JOIN "; anything else: inner) of tables left and right gives
  // where their inner join gives inner: a left id without a pair adds
  // "id|0" to LEFT and FULL, a right id without one "0|id" to RIGHT and FULL
  // (a table on no record shows its id as 0).
  std::string OuterPairs(const std::string& inner, const std::string& kind,
                         const std::string& left, const std::string& right) {
    std::vector<std::string> pairs;
    std::vector<std::string> lefts, rights;
    for (size_t at = 0; at < inner.size();) {
      const size_t end = inner.find(';', at);
      const std::string pair = inner.substr(at, end - at);
      pairs.push_back(pair);
      lefts.push_back(pair.substr(0, pair.find('|')));
      rights.push_back(pair.substr(pair.find('|') + 1));
      at = end + 1;
    }
    auto add = [&](const std::string& table, const std::vector<std::string>& paired, bool isLeft) {
      for (const auto& row : Select("SELECT id FROM " + table)) {
        if (std::find(paired.begin(), paired.end(), row.at(0)) != paired.end()) continue;
        pairs.push_back(isLeft ? row.at(0) + "|0" : "0|" + row.at(0));
      }
    };
    if (kind == " LEFT JOIN " || kind == " FULL JOIN ") add(left, lefts, true);
    if (kind == " RIGHT JOIN " || kind == " FULL JOIN ") add(right, rights, false);
    return Sorted(std::move(pairs));
  }
  static std::string Sorted(std::vector<std::string> pairs) {
    std::sort(pairs.begin(), pairs.end());
    std::string out;
    for (const std::string& p : pairs) out += p + ";";
    return out;
  }
};

}  // namespace vdb::test
