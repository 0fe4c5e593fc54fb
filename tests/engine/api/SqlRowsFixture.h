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
  static std::string Sorted(std::vector<std::string> pairs) {
    std::sort(pairs.begin(), pairs.end());
    std::string out;
    for (const std::string& p : pairs) out += p + ";";
    return out;
  }
};

}  // namespace vdb::test
