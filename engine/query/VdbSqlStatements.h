// The statement classes of the SQL layer: TSqlStatement and its SELECT,
// INSERT, UPDATE and DELETE forms, with the sort specifications and table
// references they own. A statement tells the executor which tables it
// needs, prepares itself once they are open (column types, canonical date
// and time literals), takes and clears parameter values, and hands out the
// native texts the executor runs: conditions, select items, sort and group
// keys, and the link texts of joins.
//
// Column types come from a table-column lookup (TSqlTableColumnTypeProc):
// by default the engine's open tables; tests give their own. A statement
// owns its whole tree; it is created by the parser and lives until its
// statement slot is reused or emptied.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/query/VdbSqlNodes.h"

namespace vdb {

struct TSelectSetups;

// Result of SetParameter for a value that cannot be bound.
constexpr int16_t kSqlInvalidParameter = -53;

// The type code of column `column` of table `table` (a table name of the
// statement, possibly with a directory): true and columnType set when the
// table is known and has the column; false otherwise.
using TSqlTableColumnTypeProc = bool (*)(const std::string& table, const std::string& column,
                                         int8_t& columnType);

// The default lookup: the open table with that file name (directory
// ignored), its column of that name; a character column reads as a string.
bool OpenTableColumnType(const std::string& table, const std::string& column, int8_t& columnType);

// Splits a comma text; "" gives no item.
std::vector<std::string> SplitSqlList(const std::string& commaText);

// The file name of a table name: without directory (after the last '/' or
// '\\' or ':'), with a trailing ".dat" removed.
std::string SqlTableFileName(const std::string& tableName);

// A statement slot's content: the placeholder for a handle without SQL text,
// and the base of the four statement kinds.
class TSqlStatement {
 public:
  TSqlStatement() = default;
  TSqlStatement(const TSqlStatement&) = delete;
  TSqlStatement& operator=(const TSqlStatement&) = delete;
  virtual ~TSqlStatement() = default;

  std::string TableName;  // for SELECT the first table reference's table
  bool Prepared = false;
  TSqlTableColumnTypeProc TableColumnType = OpenTableColumnType;

  // The tables the statement needs, comma-separated, in order.
  virtual std::string GetTableList() const { return TableName; }
  // Computes column types and brings literals into canonical form; raises
  // ESqlParser (44, 137, 140) for a statement that cannot run.
  virtual void Prepare() { Prepared = true; }
  virtual void ClearParameterValues() {}
  // Binds the parameter `name` (any letter case) in every node. value holds
  // len bytes, or is zero-terminated when len < 0 (nullptr: empty). A value
  // with a zero byte is refused with kSqlInvalidParameter and binds nothing;
  // else 0.
  int16_t SetParameter(const std::string& name, const char* value, int32_t len, int8_t columnType);

  // The column-type callback of the statement's nodes. A qualified name
  // (table.column or alias.column) is looked up in the table it names; a
  // plain name in the statement's tables in order, the first that has the
  // column giving the type. columnType stays unchanged when none has it.
  void GetColumnType(const std::string& columnName, int8_t& columnType) const;
  TSqlGetColumnTypeEvent ColumnTypeEvent();

  // Pairs (table, alias) of the statement's tables, in the order of
  // GetTableList; the alias is the table name where none was written.
  virtual std::vector<std::pair<std::string, std::string>> GetTableAliases() const;

 protected:
  virtual void BindParameter(const std::string&, const std::string&, int8_t) {}
};

class TSqlSortSpecification {
 public:
  std::string ColumnName;  // may be qualified as table.column
  bool Ascending = true;

  // The cursor layer's order key: "$" + column, "-" first when descending.
  std::string GetVdbExpression() const;
  std::string GetSqlExpression() const;
};

enum class TJoinType : uint8_t { jtNone, jtInner, jtLeft, jtRight, jtFull };

// A plain table reference, or a join of Left with a plain Right on
// OnCondition. Joins nest to the left.
class TSqlTableReference {
 public:
  bool IsJoin = false;
  std::string TableName;  // plain reference: without ".dat"
  TJoinType JoinType = TJoinType::jtNone;
  std::unique_ptr<TSqlTableReference> Left;
  std::unique_ptr<TSqlTableReference> Right;
  std::unique_ptr<TSqlSearchCondition> OnCondition;
  std::string Alias;  // plain reference: the table name when none was written

  std::string GetTableList() const;
  std::string GetTableAliasList() const;
  // A plain reference gives its table name; a join the left side's text
  // followed by "," and the link text of the first predicate of the ON
  // condition: J table[operand]=J table[operand] with J one of I, L, R, F.
  // Raises ESqlParser 56 ("=") for a predicate that is no equality and 151
  // when the predicate does not name the joined table on one side and a
  // table of the left side on the other.
  std::string GetVdbExpression() const;
  std::string GetSqlExpression() const;
  // Appends, for each join (the left side's first), the comparison its
  // link makes, as a search condition writes it: the two operands of the
  // first predicate of the ON condition in the order written, joined by
  // " = ". Raises ESqlParser 56 as GetVdbExpression does.
  void AddJoinComparisons(std::vector<std::string>& into) const;
  // Appends, for each join (the left side's first), the search-condition
  // text of the predicates its ON condition joins to the link by AND (none
  // for a bare equality). Raises ESqlParser 56 as GetVdbExpression does.
  void AddOnConditions(std::vector<std::string>& into) const;
  // Appends, for each join (the left side's first), the AND lists its ON
  // condition joins to the link predicate (those AddOnConditions writes),
  // where the condition has the link's shape; a condition of another shape
  // adds none (GetVdbExpression refuses it).
  void AddOnTails(std::vector<TSqlBooleanTerm*>& into);
  // Appends, for each join (the left side's first), the search-condition
  // text of its ON condition's predicates besides the link, joined by AND
  // ("" for a bare equality). Raises ESqlParser 56 as GetVdbExpression does.
  void AddJoinConditions(std::vector<std::string>& into) const;
  // Whether a join of this reference is LEFT, RIGHT or FULL.
  bool HasOuterJoin() const;

 private:
  // The first predicate of the ON condition (looked into one level of
  // parentheses): an equality of two operands, else ESqlParser 56 ("=");
  // an OR in the condition raises ESqlParser 56 ("AND"). rest := the AND
  // lists that follow the link predicate, when given.
  const TSqlBooleanFactor& LinkPredicate(std::vector<const TSqlBooleanTerm*>* rest = nullptr) const;
};

class TSqlDeleteStatement : public TSqlStatement {
 public:
  std::unique_ptr<TSqlSearchCondition> Where;

  void Prepare() override;
  void ClearParameterValues() override;

 protected:
  void BindParameter(const std::string& name, const std::string& value, int8_t type) override;
};

class TSqlSelectStatement : public TSqlStatement {
 public:
  std::vector<std::unique_ptr<TSqlExpression>> SelectExpressions;  // empty for "*"
  std::vector<std::string> Labels;  // parallel; "" for no label
  std::vector<std::unique_ptr<TSqlTableReference>> TableReferences;
  std::unique_ptr<TSqlSearchCondition> Where;
  std::vector<TSqlSortSpecification> OrderBy;
  std::vector<TSqlSortSpecification> GroupBy;
  std::unique_ptr<TSqlSearchCondition> Having;
  bool Distinct = false;

  void AddSelectExpression(std::unique_ptr<TSqlExpression> expression);
  void AddLabelToSelectExpression(const std::string& label, const TSqlExpression* expression);
  void AddTableReference(std::unique_ptr<TSqlTableReference> reference);
  void AddGroupBySortSpecification(TSqlSortSpecification spec) { GroupBy.push_back(std::move(spec)); }
  void AddOrderBySortSpecification(TSqlSortSpecification spec) { OrderBy.push_back(std::move(spec)); }
  void SetSearchCondition(std::unique_ptr<TSqlSearchCondition> c) { Where = std::move(c); }
  void SetHavingCondition(std::unique_ptr<TSqlSearchCondition> c) { Having = std::move(c); }

  std::string GetTableList() const override;
  std::vector<std::pair<std::string, std::string>> GetTableAliases() const override;
  void Prepare() override;
  void ClearParameterValues() override;
  // Replaces each alias by its table's file name in the column references
  // of ON conditions, select expressions and WHERE, and in ORDER BY and
  // GROUP BY; HAVING and the labels stay as written.
  void ReplaceAliases();

  // The executor's set-ups for this statement's cursors, kept between its
  // executions; each checks for itself whether it still fits the tables.
  mutable std::shared_ptr<TSelectSetups> Setups;

  // The native texts the executor runs, each refused (ESqlParser 75) when
  // longer than the engine takes.
  struct TVdbTexts {
    std::string Links;    // join translations of the FROM list, LF-separated
    // The comparison of each join (AddJoinComparisons), LF-separated: the
    // query refuses what the same comparison in a search condition refuses.
    std::string JoinComparisons;
    std::string Columns;  // select items, LF-separated; a non-column in ( )
    std::string Labels;   // "label" or an empty line per select item
    std::string Where;
    std::string Order;    // ORDER BY keys joined by ","
    std::string Group;    // GROUP BY keys joined by ","
    std::string Having;
    // With a LEFT, RIGHT or FULL join: each join's ON predicates besides its
    // link (AddJoinConditions), which choose its pairs before WHERE applies;
    // else empty, the predicates joined to WHERE.
    std::vector<std::string> JoinConditions;
    bool Grouped = false;  // GROUP BY given or an aggregate selected
  };
  // Only Where and Having take parameter values: where the other texts
  // cannot change between executions either (no join, every select item a
  // plain column or value), they are built once and kept, and only Where and
  // Having are made again, in place. The texts stay valid until the next
  // call or the statement's end.
  const TVdbTexts& GetVdbTexts() const;

 protected:
  void BindParameter(const std::string& name, const std::string& value, int8_t type) override;

 private:
  // Whether the texts but Where and Having stay as they are once built.
  bool FixedTexts() const;
  mutable TVdbTexts texts_;      // what the last GetVdbTexts gave
  mutable bool textsKept_ = false;  // texts_ but Where and Having hold
};

class TSqlInsertStatement : public TSqlStatement {
 public:
  std::vector<std::string> Columns;
  std::vector<std::unique_ptr<TSqlExpression>> Values;
  std::unique_ptr<TSqlSelectStatement> Select;  // INSERT ... SELECT

  void AddColumn(const std::string& name) { Columns.push_back(name); }
  void AddValue(std::unique_ptr<TSqlExpression> value) { Values.push_back(std::move(value)); }

  std::string GetTableList() const override;
  std::vector<std::pair<std::string, std::string>> GetTableAliases() const override;
  void Prepare() override;
  void ClearParameterValues() override;

 protected:
  void BindParameter(const std::string& name, const std::string& value, int8_t type) override;
};

class TSqlUpdateStatement : public TSqlStatement {
 public:
  std::vector<std::string> Columns;
  std::vector<std::unique_ptr<TSqlExpression>> Expressions;  // parallel to Columns
  std::unique_ptr<TSqlSearchCondition> Where;

  void AddColumn(const std::string& name) { Columns.push_back(name); }
  void AddExpression(std::unique_ptr<TSqlExpression> e) { Expressions.push_back(std::move(e)); }

  void Prepare() override;
  void ClearParameterValues() override;

 protected:
  void BindParameter(const std::string& name, const std::string& value, int8_t type) override;
};

// The native text of an optional condition (empty without one), refused
// when longer than the engine takes.
std::string SqlConditionText(const TSqlSearchCondition* condition);

}  // namespace vdb
