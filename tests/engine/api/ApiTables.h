// Tables for the engine API's tests and their helper programs: column
// descriptions handed to VdbRltnCreate and VdbRltnRestructure, filling a
// table through the record layer, reading it back as one text, running an
// SQL statement, reading the rows of a cursor or a SELECT as one text, and
// checking a table file as a further station would find it.
//
// The "people" table: Id (record id over Name), Name (string of 20), Num
// (small integer), Note (memo); the user index BYNAME.ind on Name. Its
// restructured form (PeopleRestructured): Id, Title (Name's values), Num
// as a string of 8, Note, Extra (Boolean, new).
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/VdbEng.h"
#include "engine/api/VdbSqlExecutor.h"
#include "engine/query/VdbSqlParser.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/NetWare.h"
#include "engine/storage/Vdb01.h"
#include "engine/storage/VdbMemos.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/ScopedGuards.h"
#include "tests/engine/storage/TableCheck.h"

namespace vdb::test {

inline TFieldSpec Spec(const char* name, uint16_t type, uint16_t size, uint16_t from = 0,
                       const char* specification = "") {
  TFieldSpec s{};
  std::strncpy(s.Name, name, 40);
  s.DataType = type;
  s.Size = size;
  s.FieldNo = from;
  std::strncpy(s.Specification, specification, 255);
  return s;
}

// Points the engine's private directory (its temporary tables) at path,
// which the caller makes.
inline void UsePrivateDir(const std::string& path) {
  TVdbNetParams net;
  VdbGetDefaultNetParams(net);
  std::strncpy(net.PrivateDir, path.c_str(), sizeof net.PrivateDir - 1);
  VdbSetNetParams(net);
}

// A TFieldSpecCallback over a std::vector<TFieldSpec>.
inline void FromSpecs(uint16_t fieldNo, TFieldSpec& spec, void* data) {
  spec = (*static_cast<std::vector<TFieldSpec>*>(data))[fieldNo - 1];
}

inline std::vector<TFieldSpec> PeopleSpecs() {
  return {Spec("Id", kColAutoInc, 1, 0, "Name"), Spec("Name", kColString, 20),
          Spec("Num", kColSmallInt, 0), Spec("Note", kColMemo, 0)};
}

inline std::vector<TFieldSpec> PeopleRestructured() {
  return {Spec("Id", kColAutoInc, 1, 1, "Title"), Spec("Title", kColString, 20, 2),
          Spec("Num", kColString, 8, 3), Spec("Note", kColMemo, 0, 4),
          Spec("Extra", kColBoolean, 0, 0)};
}

// Appends one record: each text into its column (a memo column gets the
// text as a memo), a fresh record id. The record layer's result.
inline int16_t AddRow(FNr t, const std::vector<std::string>& values) {
  TVdbRelation& rel = *DF[t];
  WaitWrite(t);
  NewDat(t);
  std::memset(rel.RecordBuffer, 0, rel.RecordSize);
  for (size_t i = 0; i < values.size() && i < rel.Columns.size(); ++i) {
    const uint16_t c = static_cast<uint16_t>(i + 1);
    std::string v = values[i];
    if (rel.Columns[i].DataType == kColAutoInc || v.empty()) continue;
    if (rel.Columns[i].DataType == kColMemo) {
      SetMemoStr(t, c, rel.RecordBuffer, v);
    } else {
      CopyStringToRec(t, c, rel.RecordBuffer, v, rel.Columns);
    }
  }
  SetAutoNum(t);
  const int16_t e = AppendRec(t, true, -1);
  FlushFile(t, true);
  EndWrite(t);
  return e;
}

// The crash and failing-device tests' table at path: Id (record id over
// Name), Name "n<i>", Num i % 20 and Notes (a memo of 40 i letters in every
// second record), indexes BYNAME and BYNUM, rows records; all tables closed
// after. "" when made, else what failed.
inline std::string CreateNotedPeople(const std::string& path, int rows) {
  std::vector<TFieldSpec> specs = {Spec("Id", kColAutoInc, 1, 0, "Name"),
                                   Spec("Name", kColString, 20), Spec("Num", kColSmallInt, 0),
                                   Spec("Notes", kColMemo, 0)};
  if (VdbRltnCreate(path.c_str(), "", "", 0, 3, 4, FromSpecs, &specs, 0) != 0)
    return "create: " + std::string(LastErrorMsg);
  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  if (r <= 0) return "open: " + std::to_string(r);
  const auto t = static_cast<int8_t>(r);
  if (VdbRltnCreateIndex(t, "BYNAME", "Name", false, nullptr) != 0 ||
      VdbRltnCreateIndex(t, "BYNUM", "Num", false, nullptr) != 0)
    return "index: " + std::string(LastErrorMsg);
  for (int i = 1; i <= rows; ++i)
    if (AddRow(static_cast<FNr>(t), {"", "n" + std::to_string(i), std::to_string(i % 20),
                                     i % 2 == 0 ? std::string(40 * i, 'a' + i % 26) : ""}) != 0)
      return "row " + std::to_string(i);
  VdbRltnCloseAll();
  return "";
}

// "v1|v2|...;" for every record in record-number order: every column as
// text, a memo as its text.
inline std::string TableText(FNr t) {
  TVdbRelation& rel = *DF[t];
  std::string out;
  WaitRead(t);
  DoGetFileSize(t);
  for (int32_t n = 1; n <= rel.RecordCount; ++n) {
    if (ReadRec(t, n) != 0) {
      out += "<unreadable>";
      break;
    }
    rel.CurrentRecord = n;
    for (uint16_t c = 1; c <= rel.Columns.size(); ++c) {
      std::string v;
      if (rel.Columns[c - 1].DataType == kColMemo) {
        GetMemoStr(t, c, v, 100000, false);
      } else {
        CopyRecToString(t, c, rel.RecordBuffer, v, rel.Columns);
      }
      out += (c > 1 ? "|" : "") + v;
    }
    out += ";";
  }
  EndRead(t);
  return out;
}

// Runs one SQL statement (no SELECT) with dir as the directory of its
// tables: the first failing step's result, else VdbStmtExecute's.
inline int32_t RunStatement(const std::string& dir, const std::string& sql) {
  const int8_t s = static_cast<int8_t>(VdbStmtCreate());
  int32_t r = VdbStmtSetSQLText(s, sql.c_str());
  if (r == 0) r = VdbStmtPrepare(s, dir.c_str());
  if (r == 0) r = VdbStmtExecute(s, false);
  VdbStmtDelete(s);
  return r;
}

// The rows of cursor c, one "v1|v2|..." per row with every field as text
// ("<n>" for a field without a value); the cursor is deleted.
inline std::string CursorRows(int8_t c) {
  std::string out;
  const int16_t fields = VdbTableGetNumFields(c);
  for (int32_t m = VdbTableFirst(c); m >= 0; m = VdbTableMoveBy(c, 1)) {
    for (int16_t f = 1; f <= fields; ++f) {
      char value[256] = {};
      int32_t hasValue = 1;
      VdbTableGetRecordField(c, nullptr, f, 3, value, 255, hasValue);
      out += (f > 1 ? "|" : "") + (hasValue != 0 ? std::string(value) : std::string("<n>"));
    }
    out += ";";
  }
  VdbTableDelete(c);
  return out;
}

// The rows of a SELECT (its tables open) evaluated as how says, as
// CursorRows gives them; "error parsing", or "error <result> <message>"
// when it fails.
inline std::string SelectRows(const std::string& sql, TQueryEvaluation how) {
  std::unique_ptr<TSqlStatement> parsed;
  try {
    TSqlParser parser(sql);
    parsed = parser.ParseCommand();
    parsed->Prepare();
  } catch (const ESqlParser&) {
    return "error parsing";
  }
  auto* select = dynamic_cast<TSqlSelectStatement*>(parsed.get());
  if (select == nullptr) return "error: no SELECT";
  const int16_t h = ExecuteSelect(*select, false, how);
  if (h <= 0) return "error " + std::to_string(h) + " " + LastErrorMsg;
  return CursorRows(static_cast<int8_t>(h));
}

// Opens the table file at path as a further station (which purges a dead
// station and rolls back its journal), checks its indexes and memo chains
// under its read lock and closes every open table: "" when sound, else what
// is wrong. state, when given, gets the records with their memos; with
// shape also the count of columns and the index names.
inline std::string CheckTableFile(const std::string& path, std::string* state,
                                  bool shape = false) {
  const int16_t r = VdbRltnOpen(path.c_str(), "", 0, 0x0F);
  if (r <= 0) return "open failed: " + std::to_string(r);
  const FNr t = static_cast<FNr>(r);
  std::string problem;
  {
    ScopedReadLock read(t);
    ScopedTableFlag memo(t, F_Memo);
    problem = VerifyTable(t);
    if (problem.empty()) problem = MemoProblem(t);
    if (state != nullptr) {
      *state = StateText(t);
      if (shape) {
        char names[512] = "";
        VdbRltnGetIndexNames(static_cast<int8_t>(r), names, sizeof names - 1);
        *state += "|" + std::to_string(TableAt(t).Columns.size()) + "|" + names;
      }
    }
  }
  VdbRltnCloseAll();
  return problem;
}

// The description of host function or procedure `name` for
// VdbRegisterCommands: its parameter letters and result letter.
inline TCommand HostCommand(uint16_t id, const char* name, const char* params, char result) {
  TCommand c{};
  c.Id = id;
  std::strncpy(c.Name, name, 40);
  std::strncpy(c.Params, params, 20);
  c.ResultType = result;
  return c;
}

}  // namespace vdb::test
