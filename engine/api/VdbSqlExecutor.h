// The SQL executor: runs a prepared SELECT, INSERT, UPDATE or DELETE
// statement (VdbSqlStatements.h) against the open tables through the engine
// API's table-handle routines. A SELECT becomes a table handle: a live table
// cursor on its one table where that is possible, a read-only query result
// set otherwise, or a cursor on a temporary result table in the private
// directory when the query groups or aggregates (the table is deleted with
// its last cursor). INSERT, UPDATE and DELETE change the table and return a
// result code.
//
// The statement's tables must be open (VdbStmtPrepare opens them); a table
// name is found among the open tables by its file name. Every routine gives
// the tables it touches back in the state it found them: the current table,
// the extended-evaluation flag and the tables' navigation state. An
// ESqlParser raised while a statement is translated passes through to the
// caller (VdbStmtExecute turns it into -46).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/query/VdbResultSet.h"
#include "engine/query/VdbSqlStatements.h"
#include "engine/storage/Deklarat.h"

namespace vdb {

// What ExecuteSelect keeps for a statement between its executions: the
// set-up of its query result set and the columns of its live cursor.
struct TSelectSetups {
  TResultSetSetup ResultSet;
  TResultSetSetup LiveCursor;
};

// A SELECT: a table handle (1..50) or a negative result code (-2 no free
// cursor slot, -46 a query or condition the cursor layer refuses, -44 a
// HAVING condition that does not compile, a condition or a join's ON
// comparison that the check run refuses (a text against a number: "Type
// mismatch"), or the failure of creating or opening the temporary result
// table). live asks for an editable cursor.
// how says how a query result set finds its records (the rows are the same
// either way).
int16_t ExecuteSelect(const TSqlSelectStatement& statement, bool live,
                      TQueryEvaluation how = TQueryEvaluation::ChooseIndex);

// A cursor over the rows of a query given as native texts: columns and
// labels one per line (an empty label line keeps the column's own name),
// links the FROM list's join texts one per line, where a search condition,
// order the sort keys joined by ",". With live set, one table and no join,
// and either no order or an index whose key is exactly the order (with the
// same directions), a table cursor on the matching records; otherwise a
// query result set evaluated as how says; either takes the set-up kept in
// keep where it fits and keeps its own there (TResultSet::Prepare). The
// table handle or a negative result code (-44 for a join comparison that
// the same comparison in a condition refuses: joinComparisons, one line
// per join, as TResultSet::Prepare takes them; joinConditions as it takes
// them for outer joins).
int16_t OpenQueryCursor(const std::string& columns, const std::string& labels,
                        const std::string& links, const std::string& where,
                        const std::string& order, bool live,
                        TQueryEvaluation how = TQueryEvaluation::ChooseIndex,
                        TSelectSetups* keep = nullptr, const std::string& joinComparisons = {},
                        const std::vector<std::string>& joinConditions = {});

// A grouped query: the rows of the query sorted by group (the GROUP BY keys
// joined by ","), one record per run of rows with equal non-aggregate
// columns written to a temporary table with the aggregates of the run, kept
// when having (a condition over the query's tables, the aggregates and the
// result columns by their names in the temporary table, empty: every group)
// holds for the run; the records are read through a new table
// cursor in the order of order (empty: the first column); joinComparisons
// and joinConditions as for OpenQueryCursor. The handle of that cursor or a negative result
// code.
int16_t ExecuteGroupedSelect(const std::string& columns, const std::string& labels,
                             const std::string& links, const std::string& where,
                             const std::string& order, const std::string& group,
                             const std::string& having,
                             TQueryEvaluation how = TQueryEvaluation::ChooseIndex,
                             const std::string& joinComparisons = {},
                             const std::vector<std::string>& joinConditions = {});

// INSERT ... VALUES appends one record: 1; -10 an unknown column (last
// error 50 with its name); -25 a memo or blob that cannot be written; -46 a
// value that does not compile or evaluate, a value count that differs from
// the column count, or a failed append; -17 the table is not open. INSERT
// ... SELECT appends the rows of the query: the number of records appended
// or a negative result code.
// changed (all three) := the records appended, changed or deleted that stay
// so: on a refusal part way the ones before it, which stay as they are.
int32_t ExecuteInsert(const TSqlInsertStatement& statement, int32_t* changed = nullptr);
// UPDATE: the number of records changed; -7 a condition that does not
// compile (nothing changed); -31 a record that another cursor or process
// edits (the walk stops, records changed before stay changed); -10, -25,
// -46 as for INSERT; -26 a duplicate key.
int32_t ExecuteUpdate(const TSqlUpdateStatement& statement, int32_t* changed = nullptr);
// DELETE: the number of records deleted (0 when nothing matched); -7 a
// condition that does not compile; the failure of creating the cursor or
// deleting the records.
int32_t ExecuteDelete(const TSqlDeleteStatement& statement, int32_t* changed = nullptr);

// Assigns values[i] to column columns[i] of the record buffer of table t,
// which must be the current table with extended evaluation on. A memo or
// blob column takes only a literal (other values leave it alone). 0, or
// the first failure (-10, -25, -46 as for INSERT); the assignments before
// it stay in the buffer.
int16_t AssignColumnValues(FNr t, const std::vector<std::string>& columns,
                           const std::vector<std::unique_ptr<TSqlExpression>>& values);

}  // namespace vdb
