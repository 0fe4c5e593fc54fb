// Statements run through the public header, as the tests that see the engine
// from outside run them: prepared against a folder and executed at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/api/VdbEng.h"

namespace vdb::test {

// The last error as "<code> <text>".
inline std::string LastError() {
  char buf[256] = {};
  const int16_t code = VdbGetLastError(buf, 255);
  return std::to_string(code) + " " + buf;
}

// Prepares sql against dir and executes it (live asks for an editable
// cursor): the first failing call's result, or the execution's (a table
// handle for a SELECT). The statement is gone afterwards.
inline int32_t ExecuteIn(const std::filesystem::path& dir, const std::string& sql,
                         bool live = false) {
  const int8_t s = static_cast<int8_t>(VdbStmtCreate());
  if (s <= 0) return s;
  int32_t r = VdbStmtSetSQLText(s, sql.c_str());
  if (r == 0) r = VdbStmtPrepare(s, dir.string().c_str());
  if (r == 0) r = VdbStmtExecute(s, live);
  VdbStmtDelete(s);
  return r;
}

}  // namespace vdb::test
