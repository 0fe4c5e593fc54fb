// Fuzz target: SQL text. An input is a statement text (up to its first zero
// byte): it is set, prepared in the scratch directory (which holds the
// sample table T with its index and memo files, and a control file T.net as
// a station left it), run with a parameter :p bound, and a result is read
// back. A text of odd length asks for a live cursor. Table names may name
// any of those files: a file that is not a table is refused unchanged.
#include "engine/api/VdbEng.h"
#include "tests/fuzz/FuzzReadBack.h"
#include "tests/fuzz/FuzzScratch.h"
#include "tests/fuzz/FuzzTarget.h"

namespace vdb::fuzz {

int FuzzOne(const uint8_t* data, size_t size) {
  Scratch& scratch = Scratch::Get();
  scratch.Reset();
  // A control file of one station, logged in and holding a read lock.
  static const uint8_t kControl[43] = {5, 0, 0, 0, 1, 1, 7, 0, 0, 0, 1, 0, 0, 0, 0,
                                       9, 0, 0, 0, 1, 'u', 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 1, 0, 1, 10, 0, 0, 0, 0, 0, 0, 0};
  scratch.Put("T.net", kControl, sizeof kControl);
  const std::string sql = InputText(data, size, 300);
  const bool live = (sql.size() & 1) != 0;
  const int8_t stmt = static_cast<int8_t>(VdbStmtCreate());
  if (stmt <= 0) return 0;
  if (VdbStmtSetSQLText(stmt, sql.c_str()) == 0) {
    VdbStmtSetParam(stmt, "p", "3", -1, 2);
    if (VdbStmtPrepare(stmt, scratch.Dir().c_str()) == 0) {
      const int8_t cursor = VdbStmtExecute(stmt, live);
      if (cursor > 0) {
        ReadEverything(cursor);
        VdbTableDelete(cursor);
      }
    }
  }
  VdbStmtDelete(stmt);
  return 0;
}

std::vector<std::string> FuzzTokens() {
  return {"SELECT ", "FROM T ", "WHERE ", " AND ", " OR ", "NOT ", "ORDER BY ", "GROUP BY ",
          "HAVING ", "DISTINCT ", "COUNT(*)", "SUM(Num)", "MAX(Price)", "INSERT INTO T ",
          "VALUES (", "UPDATE T SET ", "DELETE FROM T ", " JOIN T b ON ", " LEFT OUTER ",
          "Name", "Num", "Price", "Day", "Note", "Flag", "Color", "Big", "Id", "a.", "b.",
          " LIKE '%a%'", " IS NULL", " BETWEEN 1 AND 3", ":p", "'x'", "''", "\"", "'", "(",
          ")", ",", "*", "=", "<>", "<=", "||", "UPPER(", "SUBSTRING(", " FROM ", " FOR ",
          "TRIM(", "CAST(", " AS ", "EXTRACT(YEAR FROM Day)", "1.5", "-32768", "99999999999",
          "'01.02.2003'", "/*", "*/", "\xC4", "\xFF", "FROM \"T.id\" ", "FROM \"T.mmo\" ",
          "FROM \"T.net\" ", "FROM \"T.mov\" ", "FROM \"T.dat\" ", ".ind\" "};
}

}  // namespace vdb::fuzz
