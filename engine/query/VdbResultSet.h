// The query result set: TResultSet, the read-only cursor over the rows of a
// query that joins one or more open tables. Preparing names the tables and
// their joins, the columns, the search condition and the order; opening
// evaluates the join under read locks, keeps every combination of linked
// records that satisfies the condition as a row and sorts the rows.
//
// A row holds one record number per query table (in the order of Tables):
// moving to a row makes those records current in their tables and reads
// them, then the cursor's columns are fetched into RecBuf. Which rows there
// are is fixed at Open; the values are those of the tables when the cursor
// moves. While no table of the query has changed since Open (no change by
// this process reported to the cursors, no change counter of a shared table
// moved), the records come from the images Open kept of them, within a
// memory budget, instead of the files.
//
// Row numbers are 1-based positions in the result order. Marks of a result
// set hold row numbers. Access paths: 0 row order, 1 marked rows.
//
// Move results: 1 after reading a row, -11 no row or an end reached, -201
// reading failed. The cursor owns its rows; all state is process-global
// and used from one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/query/VdbCursor.h"
#include "engine/storage/Vdb00.h"

namespace vdb {

// Bound of the table list and of the join list of one query.
constexpr int kMaxQueryTables = 62;
// Bound of the order list; later items are ignored.
constexpr int kMaxOrderParts = 10;

// How a query finds the records of its first table. ChooseIndex lets the
// condition pick an index range of that table (as a table cursor's search
// does) and evaluates only the records in it; Full evaluates every record.
// Both give the same rows in the same order.
enum class TQueryEvaluation : uint8_t { ChooseIndex, Full };

// What an evaluation reports to its visitor. Expect comes once, before any
// record, with the number of records of the first table that will be read
// (an upper bound of the rows without joins). Read: the records of a
// combination the joins reach are in the tables' record buffers, before
// the condition runs. Matched: the condition holds for it (the buffers are
// as the condition left them).
enum class TCombinationStep : uint8_t { Expect, Read, Matched };
using TCombinationVisitor = std::function<void(TCombinationStep step, int32_t expected)>;

// What TResultSet::Prepare builds from its table list, columns, names and
// order, kept for a caller that prepares result sets from the same texts
// again and again with other conditions (a prepared statement run with new
// parameter values). Kept only for tables without joins whose columns are
// all table columns of the query's tables; it stands while each table name
// still names the open table it named then, with the same columns.
struct TResultSetSetup {
  bool Kept = false;
  std::string Columns, Names, Tables, OrderBy;  // the texts it was built from
  std::vector<std::string> TableNames;  // the first item of each line of Tables
  std::vector<FNr> TableNos;            // what they named
  std::vector<std::vector<TColumnDefinition>> TableColumns;  // their columns then
  TableSet RelationSet = 0;
  std::vector<TCursorColumn> CursorColumns;
  IndexDefinition OrderKey{};
  uint16_t OrderKeySize = 4;

  // Whether it was built from these texts and its tables are as they were.
  // named, when not 0, is the table that the one table name of `tables` was
  // just found to name: taken instead of looking the name up again.
  bool Fits(const std::string& columns, const std::string& names, const std::string& tables,
            const std::string& orderBy, FNr named = 0) const;
  // Keeps the columns that cursor c built from columns and names over the
  // tables `tables` names (tableNos, each the first item of a line, in
  // tableNames), where they may be kept; Kept tells. The order key and
  // the relation set are the caller's.
  void KeepColumns(const TCursor& c, const std::string& columns, const std::string& names,
                   const std::string& tables, const std::string& orderBy,
                   std::vector<std::string> tableNames, const std::vector<FNr>& tableNos);
};

class TResultSet : public TCursor {
 public:
  explicit TResultSet(int16_t handle);

  // --- Preparing and evaluating.

  // tables: lines "table, join, join..." where a join is a link text whose
  // one side names a table already listed and whose other side adds a
  // table. condition: source text of the search condition (blank: every
  // combination). orderBy: up to 10 "+col" / "-col" items. Unqualified
  // names in the columns and the condition are columns of the query's
  // tables, the first table first. A joined table is read through an index
  // on its join columns: one it lacks is built as a temporary index where
  // the index layer can. 0; -46 with the last error recorded (unknown table,
  // bad join, too many tables, a joined table without such an index, column
  // list, order column, key size); -44 for a condition that does not
  // compile or whose check run fails, and for such a join comparison.
  // With keep, the set-up kept there is taken where it fits (only the
  // condition is compiled), and a set-up built anew is kept there.
  // joinComparisons: lines, each the comparison a join's link makes as a
  // condition writes it (an SQL statement's ON, as written), compiled and
  // run as the condition is before it, so that a join refuses what the same
  // comparison in the condition refuses (a text against a number).
  //
  // A join whose link text is marked L, R or F (the letter before each
  // side's table) is outer: L keeps every combination of the tables before
  // it, with the joined table on no record where none links; R keeps every
  // record of the joined table, the tables before it on no record where it
  // links to no combination of them; F both. Such a query takes one table
  // list line, and R and F only on its last join; otherwise, and for a join
  // condition that names a table joined after its own, -46 with error 146.
  // joinConditions: for an outer query, one source text per join (empty:
  // none), the condition its pairs must meet besides the link: a record the
  // link reaches that fails it counts as not linked. Each is compiled and
  // checked as the condition is (-44). The condition then applies to the
  // rows the joins give.
  int16_t Prepare(const std::string& columns, const std::string& names, const std::string& tables,
                  const std::string& condition, const std::string& orderBy,
                  TResultSetSetup* keep = nullptr, const std::string& joinComparisons = {},
                  const std::vector<std::string>& joinConditions = {});
  // Drops the columns and tables of the last Prepare.
  void UnPrepare();
  // Evaluates the query into the rows. A failed read throws
  // std::runtime_error, a failed evaluation of the condition
  // EEvaluationFailed (VdbResult.h) with its error recorded; running out of
  // memory for the sort records error 99 and leaves no rows. Open
  // evaluates with ChooseIndex.
  void Open() override { Open(TQueryEvaluation::ChooseIndex); }
  void Open(TQueryEvaluation how);
  // Makes the cursor ready for an evaluation (no rows, row buffers sized to
  // the columns).
  void StartEvaluation();
  // Evaluates the query under the tables' read locks without keeping rows:
  // visit sees the combinations as they are read and matched. The matched
  // ones are the same, in the same order (record order of the first table),
  // whichever way how finds them. The tables' links and the current table
  // are given back. A failed read or evaluation throws std::runtime_error.
  void Evaluate(TQueryEvaluation how, const TCombinationVisitor& visit);
  void Close() override;
  // RecBuf := the cursor's columns from the tables' current records.
  void FetchFields();
  // rec (RecSize bytes) := OldRecBuf with every aggregate column computed.
  void FillAggregateRecord(uint8_t* rec);
  bool IsAggregateField(int16_t fieldNo) const;

  // --- Navigation, search and reading.

  int16_t GetMBRec(const std::string& columnName, uint16_t type, FNr& tableNo, int32_t& linkValue,
                   uint16_t& colNo) override;
  void SetToRelations(bool readAll) override;
  void GetFromRelations() override { FetchFields(); }
  int32_t GetRecordCount() override { return RowCount(); }
  int32_t GetRecordNo() override { return HasRow() ? pos_ + 1 : 0; }
  int16_t ReadRel() override;
  int16_t FirstRecNo(bool first) override;
  int16_t NextRecNo(bool forward) override;
  bool CanModify() override { return false; }
  int16_t GetDataType(int16_t fieldNo) override;
  int32_t GetPhysicalRecordNo() override { return HasRow() ? RowAt(pos_)[0] : 0; }
  int16_t First() override { return FirstOrLast(true); }
  int16_t Last() override { return FirstOrLast(false); }
  int16_t MoveBy(int32_t distance) override;
  // MoveBy for a caller that holds the read locks of RelationSet for as
  // long as it moves (a walk over every row): each row is read without
  // taking them again.
  int16_t MoveByLocked(int32_t distance);
  int32_t SetRecordNo(int32_t recNo) override;
  bool IsSequenced() override { return true; }
  int32_t GetSequenceNo() override { return -1; }
  int32_t SetSequenceNo(int32_t) override { return -1; }
  void GetRecord(uint8_t* dest) override;
  int16_t GetRecordField(const uint8_t* rec, int32_t fieldNo, int16_t kind, void* dest,
                         int32_t destSize, int32_t& hasValue) override;
  // The field of the current row, read from RecBuf in place.
  int16_t GetCurrentField(int32_t fieldNo, int16_t kind, void* dest, int32_t destSize,
                          int32_t& hasValue) override;
  int16_t GetFieldAsString(const uint8_t* rec, const std::string& name, char* buf,
                           int32_t bufLen) override;
  int16_t SetAccess(const std::string& name, bool takeMarks) override;
  void RecordDeleted(FNr, int32_t, int32_t) override {}
  void Update() override {}
  void RelationEmptied(FNr) override {}
  void TableChanged(FNr) override { DropImages(); }

  // Current row := row n (1-based; outside 1..count: no current row),
  // without reading.
  void SetDateiZeiger(int32_t n);
  // Steps to the next (previous) row that is in SearchMarks; 1 or 0 after
  // reading it (0 when a linked record was missing), -11 when there is none
  // (the cursor stays where it was).
  int16_t GotoMark(int32_t direction, bool fromEnd) override;
  // Evaluates condition (source text) on every row in row order and acts on
  // the matches by mode's low four bits: 1 mark, 2 flip, 3 unmark the row in
  // SearchMarks, 4 stop at the first match, 5 stop there and stay on it.
  // Bits 0x10 / 0x20 choose the string comparison as for a table cursor.
  // The number of matches; -7 for a condition that does not compile, -46
  // for a mode without an action (nothing examined).
  int32_t Search(const std::string& condition, uint16_t mode, TSearchCallback callback);
  // The search over compiled p-code (what Mark and SetFilter run); the
  // compile and its errors are the caller's.
  int32_t SearchCode(std::string& code, uint16_t mode, TSearchCallback callback,
                     TRangeUse use) override;
  // Compiles with exactly the query's tables active.
  int16_t CompileSearch(const std::string& condition, std::string& code) override;
  // The memo of a table column of the current row; its length, -1 for
  // another column or a memo read error.
  int32_t GetMemo(int16_t fieldNo, std::string& text);

  // --- Prepared state.
  std::vector<FNr> Tables;  // query tables in the order named; [0] is TableNo
  int32_t BaseTableCount = 0;
  std::vector<std::string> Joins;
  // Per join: its kind ('I' inner, 'L', 'R', 'F' outer), the place in Tables
  // of the table its link starts from (the joined table is the one after
  // the tables before it), and its compiled join condition (empty: none).
  std::vector<char> JoinKinds;
  std::vector<size_t> JoinSources;
  std::vector<std::string> JoinConditions;
  std::string Condition;  // compiled p-code; empty: every combination
  IndexDefinition OrderKey{};
  uint16_t OrderKeySize = 4;

  int32_t RowCount() const {
    return Tables.empty() ? 0 : static_cast<int32_t>(rows_.size() / Tables.size());
  }
  // The record numbers of row n (0-based), one per query table.
  const int32_t* RowAt(int32_t n) const { return rows_.data() + static_cast<size_t>(n) * Tables.size(); }

 private:
  bool HasRow() const { return pos_ >= 0 && pos_ < RowCount(); }
  bool Marked(int32_t index) const { return Marks.Contains(index + 1); }
  int16_t FirstOrLast(bool first);
  // ReadRel, under the read locks of RelationSet taken for the read when
  // takeLocks is set (else the caller holds them).
  int16_t ReadRow(bool takeLocks);
  // The records of the current row (there must be one) into the tables'
  // record buffers, from the images while they are current; 0 or the
  // read's error.
  int16_t ReadRowRecords();
  int16_t Move(int32_t distance, bool takeLocks);
  // One step in the access path; false past an end.
  bool Step(bool forward);
  // Writes the sort record of the row with 1-based index id (found in that
  // order) from RecBuf: the id, then the order columns (OrderKeySize bytes).
  void AppendOrderKey(uint32_t id, uint8_t* item) const;
  // Compiles text with exactly the query's tables active; the error or 0.
  // files, when given, := the tables the text names.
  int16_t CompileCondition(const std::string& text, std::string& code, TableSet* files = nullptr);
  // The steps of Prepare: the tables and joins, the condition (compiled and
  // given a check run), the order key. 0 or Prepare's result.
  int16_t PrepareTables(const std::string& tables, std::vector<std::string>& names);
  int16_t PrepareCondition(const std::string& condition);
  // Compiles text into code and gives it the check run (made for its error
  // alone); 0, or -44 with the error recorded and code empty.
  int16_t CheckedCondition(const std::string& text, std::string& code, TableSet* files = nullptr);
  // The outer joins' checks and conditions of Prepare (see there).
  int16_t PrepareOuterJoins(const std::vector<std::string>& joinConditions);
  bool OuterJoins() const;
  // Evaluate for a query with outer joins, its tables' links set: per
  // record of the first table, every combination the links reach (each
  // joined table allowed to stay on no record), then the joins applied in
  // order with their conditions, then the condition.
  void EvaluateOuter(const TCombinationVisitor& visit);
  // Reads record tuple[i] (0: none, an empty record) of Tables[i] for
  // i < count into its record buffer and makes it current.
  void ReadTuple(const int32_t* tuple, size_t count);
  int16_t PrepareOrder(const std::string& orderBy);
  // Takes the set-up (tables, columns, order key) of keep, which fits.
  void TakeSetup(const TResultSetSetup& keep);

  // The row images no longer stand for the tables' records.
  void DropImages();
  // Whether the images still stand for the records: no table's change
  // counter moved since Open (the caller holds the tables' read locks).
  bool ImagesCurrent();

  // Record numbers, Tables.size() per row, in result order.
  std::vector<int32_t> rows_;
  // The records of each row as Open read them, imageSize_ bytes per row
  // (the tables' records in the order of Tables), in the order the rows
  // were found; empty when the rows did not fit the budget.
  std::vector<uint8_t> images_;
  // For each row in result order, the 0-based place of its image in
  // images_; empty when the rows keep the order they were found in.
  std::vector<uint32_t> imageOf_;
  std::vector<uint16_t> imageSizes_;    // record size of each query table at Open
  std::vector<int32_t> imageChanges_;   // change counter of each query table at Open
  size_t imageSize_ = 0;
  // 0-based current row; RowCount() = past the end.
  int32_t pos_ = 0;
};

}  // namespace vdb
