// Helpers of the SQL tests: a column-type lookup over a few made-up tables
// (no table is opened), parsing with it, and catching the SQL layer's error.
//
// Tables and column types (1 string, 3 float, 5 boolean, 6 date,
// 8 enumeration, 13 time, 17 date-time):
//   t          name code s b: 1; a c x w: 3; d: 6; tm: 13; ts: 17; flag: 5;
//              status: 8 (enumeration)
//   orders     custno total: 3; date: 6
//   customers  custno: 3; name: 1; since: 6
//   a, b, c    x y z w: 3
//   s          a: 3; name: 1
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/query/VdbSqlParser.h"
#include "engine/storage/VdbString.h"

namespace vdb::test {

inline bool SqlTestColumnType(const std::string& table, const std::string& column,
                              int8_t& type) {
  static const std::map<std::string, std::map<std::string, int8_t>> tables = {
      {"t",
       {{"name", 1}, {"code", 1}, {"s", 1}, {"b", 1}, {"a", 3}, {"c", 3}, {"x", 3}, {"w", 3},
        {"d", 6}, {"tm", 13}, {"ts", 17}, {"flag", 5}, {"status", 8}}},
      {"orders", {{"custno", 3}, {"total", 3}, {"date", 6}}},
      {"customers", {{"custno", 3}, {"name", 1}, {"since", 6}}},
      {"a", {{"x", 3}, {"y", 3}, {"z", 3}, {"w", 3}}},
      {"b", {{"x", 3}, {"y", 3}, {"z", 3}, {"w", 3}}},
      {"c", {{"x", 3}, {"y", 3}, {"z", 3}, {"w", 3}}},
      {"s", {{"a", 3}, {"name", 1}}},
  };
  std::string key = SqlTableFileName(table);
  ToLowerL(key);
  const auto t = tables.find(key);
  if (t == tables.end()) return false;
  std::string col = column;
  ToLowerL(col);
  const auto c = t->second.find(col);
  if (c == t->second.end()) return false;
  type = c->second;
  return true;
}

inline std::unique_ptr<TSqlStatement> ParseSql(const std::string& sql) {
  TSqlParser parser(sql, SqlTestColumnType);
  return parser.ParseCommand();
}

template <class S>
std::unique_ptr<S> ParseAs(const std::string& sql) {
  std::unique_ptr<TSqlStatement> st = ParseSql(sql);
  auto* typed = dynamic_cast<S*>(st.get());
  if (typed == nullptr) {
    ADD_FAILURE() << "wrong statement kind: " << sql;
    return nullptr;
  }
  st.release();
  return std::unique_ptr<S>(typed);
}

// The error that f raises, or none.
inline std::optional<ESqlParser> SqlErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ESqlParser& e) {
    return e;
  }
  return std::nullopt;
}

}  // namespace vdb::test
