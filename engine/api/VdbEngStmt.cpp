// The engine API's statement routines: parsed SQL statements kept under
// small integer handles in the statement list, their tables opened, their
// parameters bound, and their execution through the SQL executor.
#include <exception>
#include <memory>
#include <string>

#include "engine/api/VdbEngEntrance.h"
#include "engine/api/VdbEngInternal.h"
#include "engine/api/VdbSqlExecutor.h"
#include "engine/query/VdbSqlParser.h"
#include "engine/query/VdbSqlScanner.h"
#include "engine/query/VdbSqlStatements.h"
#include "engine/storage/BulkCall.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/ScopedGuards.h"
#include "engine/storage/VdbRelation.h"

namespace vdb {

namespace {

// The highest statement handle a caller can pass (a signed byte).
constexpr size_t kMaxStatements = 127;
constexpr uint16_t kErrNoMemory = 99;  // "Not enough memory"

// A statement slot of the statement list: the placeholder until SQL text is
// set, then the parsed statement.
class TSqlStatementSlot : public TVdbObject {
 public:
  std::unique_ptr<TSqlStatement> Statement = std::make_unique<TSqlStatement>();
  // Row and column of the token of the last syntax error (0: none).
  int32_t ErrorRow = 0;
  int32_t ErrorColumn = 0;
  // The records the last execution appended, changed or deleted.
  int32_t RowsAffected = 0;
};

// The slot of a valid statement handle, else nullptr.
TSqlStatementSlot* SlotOf(int8_t stmt) {
  if (!ValidStmtHdl(stmt)) return nullptr;
  return static_cast<TSqlStatementSlot*>((*StatementList)[static_cast<size_t>(stmt - 1)].get());
}

TSqlStatement* StatementOf(int8_t stmt) {
  TSqlStatementSlot* slot = SlotOf(stmt);
  return slot != nullptr ? slot->Statement.get() : nullptr;
}

int16_t ParserError(const ESqlParser& e) {
  SetLastError(static_cast<uint16_t>(e.Code), e.Token);
  return VDB_INVALID_QUERY;
}

// Notes in the statement's slot where its last error was found (0, 0:
// nowhere in the text).
void SetErrorPos(int8_t stmt, int32_t row, int32_t column) {
  TSqlStatementSlot* slot = SlotOf(stmt);
  if (slot == nullptr) return;
  slot->ErrorRow = row;
  slot->ErrorColumn = column;
}

// ParserError, noting where the error was found.
int16_t ParserError(const ESqlParser& e, int8_t stmt) {
  SetErrorPos(stmt, e.Row, e.Column);
  return ParserError(e);
}

// A name without a path is taken from dir; a name without extension is a
// data file.
std::string ResolveTableName(const std::string& name, const std::string& dir) {
  std::string path = name;
  if (!dir.empty() && !path.empty() && path[0] != '/') {
    path = dir + (dir.back() == '/' ? "" : "/") + path;
  }
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) path += ".dat";
  return path;
}

// A result of 0 or more is 0; a negative one keeps its code where it fits
// a signed byte and is -100 otherwise, never turned positive.
int8_t NarrowResult(int32_t r) {
  if (r >= 0) return 0;
  return r >= -128 ? static_cast<int8_t>(r) : static_cast<int8_t>(VDB_ENGINE_ERROR);
}

// Runs the statement; rowsAffected gets the number of records an INSERT,
// UPDATE or DELETE appended, changed or deleted, also when it was refused
// part way (those before the refusal stay).
int8_t Execute(TSqlStatement& statement, bool live, int32_t& rowsAffected) {
  if (auto* s = dynamic_cast<TSqlSelectStatement*>(&statement)) {
    const int16_t h = ExecuteSelect(*s, live);
    return h > 0 ? static_cast<int8_t>(h) : NarrowResult(h);
  }
  int32_t r = VDB_ENGINE_ERROR;
  if (auto* s = dynamic_cast<TSqlDeleteStatement*>(&statement))
    r = ExecuteDelete(*s, &rowsAffected);
  else if (auto* s = dynamic_cast<TSqlInsertStatement*>(&statement))
    r = ExecuteInsert(*s, &rowsAffected);
  else if (auto* s = dynamic_cast<TSqlUpdateStatement*>(&statement))
    r = ExecuteUpdate(*s, &rowsAffected);
  return NarrowResult(r);
}

}  // namespace

namespace calls {

uint8_t VdbStmtCreate() {
  auto& list = *StatementList;
  // Handles travel as signed bytes: only 1..127 can be addressed, so a
  // statement is never put where no later call could reach it, and a full
  // list is refused instead of wrapping onto a live statement.
  size_t slot = 0;
  while (slot < list.size() && slot < kMaxStatements && list[slot] != nullptr) ++slot;
  if (slot >= kMaxStatements) {
    SetLastError(kErrNoMemory, "");
    return 0;
  }
  if (slot == list.size()) list.emplace_back();
  list[slot] = std::make_unique<TSqlStatementSlot>();
  return static_cast<uint8_t>(slot + 1);
}

int16_t VdbStmtDelete(int8_t stmt) {
  if (!ValidStmtHdl(stmt)) return VDB_INVALID_STATEMENT_HANDLE;
  if (HostHoldsStatement(stmt)) return VDB_RECORD_LOCKED;
  (*StatementList)[static_cast<size_t>(stmt - 1)].reset();
  return VDB_OK;
}

int16_t VdbStmtSetSQLText(int8_t stmt, const char* sql) {
  if (!ValidStmtHdl(stmt)) return VDB_INVALID_STATEMENT_HANDLE;
  if (HostHoldsStatement(stmt)) return VDB_RECORD_LOCKED;
  SetErrorPos(stmt, 0, 0);
  try {
    // The whole text: the parser refuses one that is too long rather than
    // running a cut statement.
    TSqlParser parser(sql != nullptr ? std::string(sql) : std::string());
    std::unique_ptr<TSqlStatement> parsed = parser.ParseCommand();
    SlotOf(stmt)->Statement = std::move(parsed);
    return VDB_OK;
  } catch (const ESqlParser& e) {
    return ParserError(e, stmt);
  } catch (...) {
    return ApiException(ResultCode::UnspecifiedError);
  }
}

int16_t VdbStmtPrepare(int8_t stmt, const char* dir) {
  TSqlStatement* statement = StatementOf(stmt);
  if (statement == nullptr) return VDB_INVALID_STATEMENT_HANDLE;
  if (HostHoldsStatement(stmt)) return VDB_RECORD_LOCKED;
  SetErrorPos(stmt, 0, 0);
  try {
    const std::string directory = dir != nullptr ? std::string(dir) : std::string();
    int16_t result = VDB_OK;
    {
      // The relations are built again however the opening ends.
      VdbUnBuildRelations();
      ScopedExit rebuild([] { (void)VdbBuildRelations(""); });
      for (const std::string& item : SplitSqlList(statement->GetTableList())) {
        if (item.empty()) continue;
        const std::string name = ResolveTableName(item, directory);
        if (FileNumber(name) != 0) continue;
        const int16_t r = VdbRltnOpen(name.c_str(), "", 0, 0xFEFF);
        if (r <= 0) {
          result = r == 0 ? VDB_CANNOT_OPEN_TABLE : r;
          // The reason (a missing file, a wrong password) names no table:
          // the file the statement's table was looked for in follows it.
          LastErrorMsg = LastErrorMsg.empty() ? name : LastErrorMsg + ": " + name;
          break;
        }
      }
    }
    if (result != VDB_OK) return result;
    statement->Prepare();
    return VDB_OK;
  } catch (const ESqlParser& e) {
    return ParserError(e, stmt);
  } catch (...) {
    return ApiException(ResultCode::UnspecifiedError);
  }
}

int16_t VdbStmtUnPrepare(int8_t) { return VDB_OK; }

int16_t VdbStmtGetErrorPos(int8_t stmt, int32_t& row, int32_t& column) {
  row = 0;
  column = 0;
  const TSqlStatementSlot* slot = SlotOf(stmt);
  if (slot == nullptr) return VDB_INVALID_STATEMENT_HANDLE;
  row = slot->ErrorRow;
  column = slot->ErrorColumn;
  return VDB_OK;
}

int16_t VdbStmtIsPrepared(int8_t stmt) {
  TSqlStatement* statement = StatementOf(stmt);
  if (statement == nullptr) return VDB_INVALID_STATEMENT_HANDLE;
  return statement->Prepared ? 1 : 0;
}

int16_t VdbStmtSetParam(int8_t stmt, const char* name, const char* value, int32_t len,
                        int16_t paramType) {
  TSqlStatement* statement = StatementOf(stmt);
  if (statement == nullptr) return VDB_INVALID_STATEMENT_HANDLE;
  return statement->SetParameter(name != nullptr ? std::string(name) : std::string(), value, len,
                                 static_cast<int8_t>(paramType));
}

int16_t VdbStmtClearParams(int8_t stmt) {
  TSqlStatement* statement = StatementOf(stmt);
  if (statement == nullptr) return VDB_INVALID_STATEMENT_HANDLE;
  statement->ClearParameterValues();
  return VDB_OK;
}

int32_t VdbStmtRowsAffected(int8_t stmt) {
  const TSqlStatementSlot* slot = SlotOf(stmt);
  return slot != nullptr ? slot->RowsAffected : VDB_INVALID_STATEMENT_HANDLE;
}

int8_t VdbStmtExecute(int8_t stmt, bool live) {
  TSqlStatementSlot* slot = SlotOf(stmt);
  if (slot == nullptr) return static_cast<int8_t>(VDB_INVALID_STATEMENT_HANDLE);
  TSqlStatement* statement = slot->Statement.get();
  SetErrorPos(stmt, 0, 0);
  slot->RowsAffected = 0;
  // Host code the run calls (a host function of a condition) leaves the
  // statement in place.
  const TableUse use(0, stmt);
  try {
    statement->Prepare();
  } catch (const ESqlParser& e) {
    return static_cast<int8_t>(ParserError(e, stmt));
  } catch (...) {
    return static_cast<int8_t>(ApiException(ResultCode::InvalidQuery));
  }
  try {
    // Set also when the statement fails: a refusal part way keeps the
    // records changed before it, and the count tells them.
    const int8_t result = Execute(*statement, live, slot->RowsAffected);
    return result;
  } catch (const ESqlParser& e) {
    return static_cast<int8_t>(ParserError(e, stmt));
  } catch (...) {
    // A failed read or evaluation while the result was built (the cursors
    // and tables made for it are gone already), no memory, no file handle:
    // the code with the exception's text.
    return static_cast<int8_t>(ApiException());
  }
}

}  // namespace calls

// ---------------------------------------------------------------------------
// Entrances.

namespace {

// The cursor of a SELECT whose evaluation met a failed transfer: its rows
// are not what the table holds.
void DeleteMadeCursor(int8_t table) { (void)VdbTableDelete(table); }

}  // namespace

uint8_t VdbStmtCreate() { return Entered(calls::VdbStmtCreate); }
int16_t VdbStmtDelete(int8_t stmt) { return Entered(calls::VdbStmtDelete, stmt); }
int16_t VdbStmtSetSQLText(int8_t stmt, const char* sql) {
  return Entered(calls::VdbStmtSetSQLText, stmt, sql);
}
int16_t VdbStmtPrepare(int8_t stmt, const char* dir) {
  return Entered(calls::VdbStmtPrepare, stmt, dir);
}
int16_t VdbStmtUnPrepare(int8_t p1) { return Entered(calls::VdbStmtUnPrepare, p1); }
int16_t VdbStmtGetErrorPos(int8_t stmt, int32_t& row, int32_t& column) {
  return Entered(calls::VdbStmtGetErrorPos, stmt, row, column);
}
int16_t VdbStmtIsPrepared(int8_t stmt) { return Entered(calls::VdbStmtIsPrepared, stmt); }
int16_t VdbStmtSetParam(int8_t stmt, const char* name, const char* value, int32_t len,
                        int16_t paramType) {
  return Entered(calls::VdbStmtSetParam, stmt, name, value, len, paramType);
}
int16_t VdbStmtClearParams(int8_t stmt) { return Entered(calls::VdbStmtClearParams, stmt); }
int32_t VdbStmtRowsAffected(int8_t stmt) { return Entered(calls::VdbStmtRowsAffected, stmt); }
int8_t VdbStmtExecute(int8_t stmt, bool live) {
  return EnteredMaking(calls::VdbStmtExecute, DeleteMadeCursor, stmt, live);
}

}  // namespace vdb
