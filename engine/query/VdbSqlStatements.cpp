/*
 * Builds the statement objects' behaviour on top of the parsed tree. Column types are looked up
 * through each statement's list of (table, alias) pairs; parameters are bound and cleared through
 * every condition and value list that can hold them; and a SELECT is translated into the engine's
 * texts. For joins, the ON condition is split into one equality that links two tables
 * (LinkPredicate) and the AND predicates around it. Those predicates are prepared and bound like
 * WHERE, and are added either to WHERE or, when any join is outer, to per-join conditions.
 * GetVdbTexts keeps its result, and when FixedTexts allows it, later calls rebuild only the
 * condition texts.
 */
#include "engine/query/VdbSqlStatements.h"

#include <cstring>

#include "engine/query/VdbSqlScanner.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/VdbRelation.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

// Table and alias names compare without regard to case.
bool SameName(const std::string& a, const std::string& b) { return StrCmpIAnsi(a, b) == 0; }

// Cuts everything up to the last '/', '\\' or ':', e.g. "C:\\data\\orders.dat" gives "orders.dat".
std::string WithoutDirectory(const std::string& name) {
  const size_t cut = name.find_last_of("/\\:");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

std::string JoinLines(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// Reformats literal value i against column i (date and time columns only),
// for INSERT values and UPDATE assignments.
void FormatValuesForColumns(const std::vector<std::string>& columns,
                            const std::vector<std::unique_ptr<TSqlExpression>>& values) {
  // Pairs value i with column i up to the shorter list; extra values or columns are left as they
  // are.
  for (size_t i = 0; i < values.size() && i < columns.size(); ++i) {
    TSqlFactor* factor = values[i]->GetSingleFactor();
    // Only values that are a single literal factor are reformatted; expressions and other factors
    // keep their text.
    if (factor == nullptr || !factor->IsLiteral) continue;
    // Starts at kSqlTypeNone, so a column whose type the callback cannot find leaves the literal
    // unformatted.
    int8_t type = kSqlTypeNone;
    factor->OnGetColumnType(columns[i], type);
    if (type == kSqlTypeDate || type == kSqlTypeTime || type == kSqlTypeDateTime) {
      FormatLiteralForColumn(*factor, type);
    }
  }
}

// Flattens a join tree into its leaf tables, left to right, as (table name, alias) pairs.
void CollectTables(const TSqlTableReference& ref,
                   std::vector<std::pair<std::string, std::string>>& into) {
  if (ref.IsJoin) {
    CollectTables(*ref.Left, into);
    CollectTables(*ref.Right, into);
  } else {
    into.emplace_back(ref.TableName, ref.Alias);
  }
}

// Visits the ON condition of each join node along the left chain; Right operands are not descended
// into.
void ReplaceInOnConditions(TSqlTableReference& ref, const TSqlQualifierChange& change) {
  if (!ref.IsJoin) return;
  ReplaceInOnConditions(*ref.Left, change);
  if (ref.OnCondition) ref.OnCondition->ReplaceQualifier(change);
}

// Whether a join operand is computed: a sum, or a factor with a sign or in
// parentheses.
bool ComputedOperand(const TSqlExpression& e) {
  // A non-null Next means the expression has more than one term, e.g. a.x + 1.
  if (e.Next != nullptr) return true;
  const TSqlFactor* f = e.GetSingleFactor();
  return f != nullptr && (f->Sign != TSqlFactorSign::sfsNone || f->SubExpression != nullptr);
}

std::string LinkOperand(const TSqlExpression& operand) {
  const std::string text = operand.GetVdbExpression();
  // Example: a plain column gives "[text]", a.x+1 gives "[(text)]", where text is the operand's
  // engine expression.
  return ComputedOperand(operand) ? "[(" + text + ")]" : "[" + text + "]";
}

}  // namespace

std::vector<std::string> SplitSqlList(const std::string& commaText) {
  std::vector<std::string> items;
  // An empty text gives no items rather than one empty item.
  if (commaText.empty()) return items;
  size_t start = 0;
  for (;;) {
    const size_t comma = commaText.find(',', start);
    // With no comma left, comma - start is huge and substr takes the rest. Empty items are kept:
    // "a,,b" gives {"a", "", "b"}, and "a," gives {"a", ""}.
    items.push_back(commaText.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

std::string SqlTableFileName(const std::string& tableName) {
  std::string name = WithoutDirectory(tableName);
  // Example: "data/orders.DAT" gives "orders"; the suffix test ignores case.
  if (name.size() >= 4 && SameName(name.substr(name.size() - 4), ".dat")) name.resize(name.size() - 4);
  return name;
}

bool OpenTableColumnType(const std::string& table, const std::string& column, int8_t& columnType) {
  const FNr f = FileNumber(table);
  const TVdbRelation* rel = OpenTable(f);
  // Returns false, leaving columnType unchanged, when the table is not open or the column number
  // is 0 or beyond the relation's columns.
  if (rel == nullptr) return false;
  const uint16_t colNo = RecNr(f, column);
  if (colNo == 0 || colNo > rel->Columns.size()) return false;
  const uint8_t type = rel->Columns[colNo - 1].DataType;
  // kColChar columns are reported as kColString; every other type passes through as it is.
  columnType = static_cast<int8_t>(type == kColChar ? kColString : type);
  return true;
}

// ---------------------------------------------------------------------------
// TSqlStatement

int16_t TSqlStatement::SetParameter(const std::string& name, const char* value, int32_t len,
                                    int8_t columnType) {
  std::string text;
  // A negative len means value is zero-terminated; a null value binds an empty text.
  if (value != nullptr) text = len >= 0 ? std::string(value, static_cast<size_t>(len)) : value;
  // A text with an embedded zero is refused before anything is bound, so no condition receives
  // part of the value.
  if (text.find('\0') != std::string::npos) return kSqlInvalidParameter;
  BindParameter(name, text, columnType);
  return 0;
}

std::vector<std::pair<std::string, std::string>> TSqlStatement::GetTableAliases() const {
  // Single-table statements use the table name as its own alias.
  return {{TableName, TableName}};
}

void TSqlStatement::GetColumnType(const std::string& columnName, int8_t& columnType) const {
  const auto tables = GetTableAliases();
  const size_t dot = columnName.find('.');
  // A qualified name such as o.id is resolved against each table's file name or alias. The first
  // table that matches decides, even when that table lacks the column, and an unknown qualifier
  // leaves columnType unchanged.
  if (dot != std::string::npos) {
    const std::string qualifier = columnName.substr(0, dot);
    const std::string column = columnName.substr(dot + 1);
    for (const auto& [table, alias] : tables) {
      if (SameName(qualifier, SqlTableFileName(table)) || SameName(qualifier, alias)) {
        TableColumnType(table, column, columnType);
        return;
      }
    }
    return;
  }
  // An unqualified name takes the type from the first table, in GetTableAliases order, whose
  // callback call succeeds.
  for (const auto& entry : tables) {
    if (TableColumnType(entry.first, columnName, columnType)) return;
  }
}

// The event holds this without owning it, so it is valid only while the statement lives; the
// lambda casts it back to call GetColumnType.
TSqlGetColumnTypeEvent TSqlStatement::ColumnTypeEvent() {
  TSqlGetColumnTypeEvent e;
  e.Object = this;
  e.Method = [](void* object, const std::string& name, int8_t& type) {
    static_cast<const TSqlStatement*>(object)->GetColumnType(name, type);
  };
  return e;
}

std::string SqlConditionText(const TSqlSearchCondition* condition) {
  if (condition == nullptr) return std::string();
  return CheckVdbTextLength(condition->GetVdbExpression());
}

// ---------------------------------------------------------------------------
// TSqlSortSpecification

std::string TSqlSortSpecification::GetVdbExpression() const {
  // Example: column a gives "$a" ascending and "-$a" descending.
  return (Ascending ? "$" : "-$") + ColumnName;
}

std::string TSqlSortSpecification::GetSqlExpression() const {
  return Ascending ? ColumnName : "-" + ColumnName;
}

// ---------------------------------------------------------------------------
// TSqlTableReference

std::string TSqlTableReference::GetTableList() const {
  // Leaf table names, comma separated, depth first from the left.
  return IsJoin ? Left->GetTableList() + "," + Right->GetTableList() : TableName;
}

std::string TSqlTableReference::GetTableAliasList() const {
  return IsJoin ? Left->GetTableAliasList() + "," + Right->GetTableAliasList() : Alias;
}

const TSqlBooleanFactor& TSqlTableReference::LinkPredicate(
    std::vector<const TSqlBooleanTerm*>* rest) const {
  // The first predicate of the ON condition links the tables; one level of
  // parentheses is looked into. The predicates joined to it by AND are the
  // rest; an OR joins pairs that no link can follow and is refused.
  Check(OnCondition && OnCondition->Term && OnCondition->Term->Factor, "Join without condition");
  // Next on the search condition is an OR, which is refused here.
  if (OnCondition->Next) RaiseSqlError(kSqlErrExpected, 0, 0, "AND");
  // A negated equality links the unequal pairs, which no link can: it is
  // refused as "<>" is.
  const TSqlBooleanFactor* p = OnCondition->Term->Factor.get();
  // The AND terms after the first predicate are the rest. Example: ON a.id = b.id AND b.x > 1
  // links by a.id = b.id and leaves b.x > 1 in rest.
  if (rest != nullptr && OnCondition->Term->Next) rest->push_back(OnCondition->Term->Next.get());
  bool negated = p->Negated;
  if (p->Condition) {
    const TSqlSearchCondition& inner = *p->Condition;
    if (inner.Next) RaiseSqlError(kSqlErrExpected, 0, 0, "AND");
    // Inside one level of parentheses, the inner AND tail is added after the outer one. Example:
    // ON (a.id = b.id AND c) AND d gives rest d, then c.
    if (rest != nullptr && inner.Term->Next) rest->push_back(inner.Term->Next.get());
    p = inner.Term->Factor.get();
    negated = negated || p->Negated;
  }
  // The link must be a plain equality with both operands and no further nesting; NOT (a = b), a <>
  // b and a doubly parenthesised condition all raise here.
  if (p->Operator != "=" || !p->Left || !p->Right || negated || p->Condition)
    RaiseSqlError(kSqlErrExpected, 0, 0, "=");
  return *p;
}

// One text per rest term, collected over the left chain and then this join.
void TSqlTableReference::AddOnConditions(std::vector<std::string>& into) const {
  if (!IsJoin) return;
  Left->AddOnConditions(into);
  std::vector<const TSqlBooleanTerm*> rest;
  (void)LinkPredicate(&rest);
  for (const TSqlBooleanTerm* term : rest) into.push_back(term->GetVdbExpression());
}

// Walks the same shapes as LinkPredicate but never raises: shapes it would refuse just add
// nothing. It hands out mutable terms so Prepare and parameter binding reach them.
void TSqlTableReference::AddOnTails(std::vector<TSqlBooleanTerm*>& into) {
  if (!IsJoin) return;
  Left->AddOnTails(into);
  // The same AND lists as LinkPredicate's rest.
  if (!OnCondition || OnCondition->Next || !OnCondition->Term) return;
  const TSqlBooleanTerm& term = *OnCondition->Term;
  if (term.Next) into.push_back(term.Next.get());
  const TSqlBooleanFactor* p = term.Factor.get();
  if (p == nullptr || !p->Condition || p->Condition->Next || !p->Condition->Term) return;
  if (p->Condition->Term->Next) into.push_back(p->Condition->Term->Next.get());
}

void TSqlTableReference::AddJoinConditions(std::vector<std::string>& into) const {
  if (!IsJoin) return;
  Left->AddJoinConditions(into);
  std::vector<const TSqlBooleanTerm*> rest;
  (void)LinkPredicate(&rest);
  std::string text;
  for (const TSqlBooleanTerm* term : rest)
    text += (text.empty() ? "(" : " AND (") + term->GetVdbExpression() + ")";
  // One entry per join, even when empty, e.g. "(x > 1) AND (y < 2)" or "".
  into.push_back(CheckVdbTextLength(text));
}

bool TSqlTableReference::HasOuterJoin() const {
  if (!IsJoin) return false;
  // Looks only at this node and its left chain.
  return JoinType == TJoinType::jtLeft || JoinType == TJoinType::jtRight ||
         JoinType == TJoinType::jtFull || Left->HasOuterJoin();
}

void TSqlTableReference::AddJoinComparisons(std::vector<std::string>& into) const {
  if (!IsJoin) return;
  Left->AddJoinComparisons(into);
  const TSqlBooleanFactor& p = LinkPredicate();
  // One "left = right" text per join, in the order the joins are visited.
  into.push_back(p.Left->GetVdbExpression() + " = " + p.Right->GetVdbExpression());
}

std::string TSqlTableReference::GetVdbExpression() const {
  if (!IsJoin) return TableName;
  std::string text = Left->GetVdbExpression();
  const char* j = JoinType == TJoinType::jtLeft    ? "L"
                  : JoinType == TJoinType::jtRight ? "R"
                  : JoinType == TJoinType::jtFull  ? "F"
                                                   : "I";
  // Raises unless the ON condition has the shape LinkPredicate accepts.
  const TSqlBooleanFactor* p = &LinkPredicate();

  // Each side names one table: the joined table on one side, a table of
  // the left side on the other. The left side's table comes first.
  const std::string leftNames = p->Left->GetInvolvedTables();
  const std::string rightNames = p->Right->GetInvolvedTables();
  auto single = [](const std::string& names) {
    return !names.empty() && names.find(',') == std::string::npos;
  };
  // Each side must name exactly one table; a constant operand, or one over two tables, is refused.
  if (!single(leftNames) || !single(rightNames)) RaiseSqlError(kSqlErrSingleTableJoin, 0, 0, "");
  std::vector<std::pair<std::string, std::string>> leftTables;
  CollectTables(*Left, leftTables);
  // Matches the qualifier against file names of the left side's tables only, not their aliases.
  auto leftTableNamed = [&](const std::string& qualifier, std::string& table) {
    for (const auto& entry : leftTables) {
      if (SameName(qualifier, SqlTableFileName(entry.first))) {
        table = entry.first;
        return true;
      }
    }
    return false;
  };
  const std::string joined = SqlTableFileName(Right->TableName);
  const TSqlExpression* first = nullptr;
  const TSqlExpression* second = nullptr;
  std::string leftTable;
  // Both orders are tried, so a.x = b.y and b.y = a.x give the same link, with the left side's
  // operand first.
  if (SameName(rightNames, joined) && leftTableNamed(leftNames, leftTable)) {
    first = p->Left.get();
    second = p->Right.get();
  } else if (SameName(leftNames, joined) && leftTableNamed(rightNames, leftTable)) {
    first = p->Right.get();
    second = p->Left.get();
  } else {
    RaiseSqlError(kSqlErrSingleTableJoin, 0, 0, "");
  }
  // A computed operand links by its value as a float: the other side's keys
  // must be floats too, or the link would compare a float's key with an
  // integer's, a date's or a text's and join other pairs than the equality
  // names.
  const auto computed = ComputedOperand;
  // Counts as non-float a single column whose type the callback does not give as kSqlTypeFloat, as
  // well as any other single factor.
  const auto plainNonFloat = [&](const TSqlExpression& e) {
    if (computed(e)) return false;
    const TSqlFactor* f = e.GetSingleFactor();
    int8_t type = kSqlTypeNone;
    if (f != nullptr && f->IsColumnReference()) f->OnGetColumnType(f->Value, type);
    return type != kSqlTypeFloat;
  };
  // Example: [(a.x+1)] against an integer column b.y raises a type mismatch.
  if ((computed(*first) && plainNonFloat(*second)) || (computed(*second) && plainNonFloat(*first)))
    RaiseSqlError(kSqlErrTypeMismatch, 0, 0, "");
  // The result has the form left-link-text,JleftTable[operand]=JjoinedTable[operand], where J is
  // one of L, R, F or I.
  return text + "," + j + leftTable + LinkOperand(*first) + "=" + j + Right->TableName +
         LinkOperand(*second);
}

std::string TSqlTableReference::GetSqlExpression() const {
  // The alias is written only when it is not empty and differs from the table name.
  if (!IsJoin) return Alias.empty() || Alias == TableName ? TableName : TableName + " " + Alias;
  const char* kind = JoinType == TJoinType::jtLeft    ? " LEFT OUTER JOIN "
                     : JoinType == TJoinType::jtRight ? " RIGHT OUTER JOIN "
                     : JoinType == TJoinType::jtFull  ? " FULL OUTER JOIN "
                                                      : " INNER JOIN ";
  // A join with no ON condition is written with empty parentheses.
  return Left->GetSqlExpression() + kind + Right->GetSqlExpression() + " ON (" +
         (OnCondition ? OnCondition->GetSqlExpression() : std::string()) + ")";
}

// ---------------------------------------------------------------------------
// DELETE

void TSqlDeleteStatement::Prepare() {
  if (Where) Where->Prepare();
  // Prepared is set only after Where has been prepared, so it stays false if that raises.
  Prepared = true;
}

void TSqlDeleteStatement::ClearParameterValues() {
  if (Where) Where->ClearParameterValues();
}

void TSqlDeleteStatement::BindParameter(const std::string& name, const std::string& value,
                                        int8_t type) {
  if (Where) Where->SetParameter(name, value, type);
}

// ---------------------------------------------------------------------------
// SELECT

void TSqlSelectStatement::AddSelectExpression(std::unique_ptr<TSqlExpression> expression) {
  SelectExpressions.push_back(std::move(expression));
  // Keeps Labels parallel to SelectExpressions: every expression gets an empty label slot that a
  // later label can fill.
  Labels.emplace_back();
}

void TSqlSelectStatement::AddLabelToSelectExpression(const std::string& label,
                                                     const TSqlExpression* expression) {
  for (size_t i = 0; i < SelectExpressions.size(); ++i) {
    // Finds the expression by pointer identity; a pointer not in the list leaves every label
    // unchanged.
    if (SelectExpressions[i].get() == expression) {
      Labels[i] = label;
      return;
    }
  }
}

void TSqlSelectStatement::AddTableReference(std::unique_ptr<TSqlTableReference> reference) {
  // The first reference gives the statement its TableName.
  if (TableReferences.empty()) TableName = reference->TableName;
  TableReferences.push_back(std::move(reference));
}

std::string TSqlSelectStatement::GetTableList() const {
  std::vector<std::string> lists;
  for (const auto& ref : TableReferences) lists.push_back(ref->GetTableList());
  return JoinLines(lists, ",");
}

std::vector<std::pair<std::string, std::string>> TSqlSelectStatement::GetTableAliases() const {
  std::vector<std::pair<std::string, std::string>> tables;
  for (const auto& ref : TableReferences) CollectTables(*ref, tables);
  return tables;
}

// The predicates an ON condition joins to its link are prepared and take
// parameters as WHERE does: they answer as the same predicates in WHERE.
void TSqlSelectStatement::Prepare() {
  // Order: select column types first, then the ON tails, then Where.
  for (auto& e : SelectExpressions) e->CalcColumnType();
  std::vector<TSqlBooleanTerm*> tails;
  for (auto& ref : TableReferences) ref->AddOnTails(tails);
  for (TSqlBooleanTerm* tail : tails) tail->Prepare();
  if (Where) Where->Prepare();
  Prepared = true;
}

void TSqlSelectStatement::ClearParameterValues() {
  std::vector<TSqlBooleanTerm*> tails;
  for (auto& ref : TableReferences) ref->AddOnTails(tails);
  for (TSqlBooleanTerm* tail : tails) tail->ClearParameterValues();
  if (Where) Where->ClearParameterValues();
  if (Having) Having->ClearParameterValues();
}

void TSqlSelectStatement::BindParameter(const std::string& name, const std::string& value,
                                        int8_t type) {
  // The same name and value go to every ON tail, to Where and to Having, so a parameter used in
  // several places gets one value.
  std::vector<TSqlBooleanTerm*> tails;
  for (auto& ref : TableReferences) ref->AddOnTails(tails);
  for (TSqlBooleanTerm* tail : tails) tail->SetParameter(name, value, type);
  if (Where) Where->SetParameter(name, value, type);
  if (Having) Having->SetParameter(name, value, type);
}

void TSqlSelectStatement::ReplaceAliases() {
  for (const auto& [table, alias] : GetTableAliases()) {
    if (alias == table) continue;
    // Example: table orders with alias o turns every "o." into "orders."; pairs whose alias equals
    // the table are skipped.
    const TSqlQualifierChange change{alias + ".", WithoutDirectory(table) + "."};
    for (auto& ref : TableReferences) ReplaceInOnConditions(*ref, change);
    for (auto& e : SelectExpressions) e->ReplaceQualifier(change);
    if (Where) Where->ReplaceQualifier(change);
    for (auto& s : OrderBy) change.Apply(s.ColumnName);
    for (auto& s : GroupBy) change.Apply(s.ColumnName);
  }
}

bool TSqlSelectStatement::FixedTexts() const {
  // Texts are kept only without joins, and only when each select entry is a single factor with
  // neither a subexpression nor a function.
  for (const auto& ref : TableReferences)
    if (ref->IsJoin) return false;
  for (const auto& e : SelectExpressions) {
    // A value's or a column's text is its own; an expression's may depend
    // on the column types found when the statement is prepared.
    const TSqlFactor* f = e->GetSingleFactor();
    if (f == nullptr || f->SubExpression || f->Function) return false;
  }
  return true;
}

const TSqlSelectStatement::TVdbTexts& TSqlSelectStatement::GetVdbTexts() const {
  // Cached texts are reused, but Where and Having are rebuilt because parameter values bound into
  // them may have changed since.
  if (textsKept_) {
    texts_.Where = SqlConditionText(Where.get());
    texts_.Having = SqlConditionText(Having.get());
    return texts_;
  }
  TVdbTexts t;
  std::vector<std::string> links, comparisons, onConditions;
  bool outer = false;
  // Whether any join is outer is decided over all references first, so every reference's ON
  // predicates go to the same place.
  for (const auto& ref : TableReferences) outer = outer || ref->HasOuterJoin();
  for (const auto& ref : TableReferences) {
    links.push_back(CheckVdbTextLength(ref->GetVdbExpression()));
    ref->AddJoinComparisons(comparisons);
    // An outer join's pairs are chosen before WHERE applies: its ON
    // predicates go with the joins.
    if (outer)
      ref->AddJoinConditions(t.JoinConditions);
    else
      ref->AddOnConditions(onConditions);
  }
  t.Links = JoinLines(links, "\n");
  t.JoinComparisons = JoinLines(comparisons, "\n");
  std::vector<std::string> columns;
  std::vector<std::string> labels;
  for (size_t i = 0; i < SelectExpressions.size(); ++i) {
    const TSqlExpression& e = *SelectExpressions[i];
    const std::string text = e.GetVdbExpression();
    // Non-column expressions are wrapped in parentheses before the length check, one column per
    // line.
    columns.push_back(CheckVdbTextLength(e.GetIsColumnName() ? text : "(" + text + ")"));
    // An empty label stays an empty line so the Labels lines stay aligned with the Columns lines.
    labels.push_back(Labels[i].empty() ? std::string() : "\"" + Labels[i] + "\"");
    t.Grouped = t.Grouped || e.GetIsAggregation();
  }
  t.Columns = JoinLines(columns, "\n");
  t.Labels = JoinLines(labels, "\n");
  // The query counts as grouped if any column is an aggregate or GROUP BY is given.
  t.Grouped = t.Grouped || !GroupBy.empty();
  t.Where = SqlConditionText(Where.get());
  // The predicates an ON condition joins to its link by AND hold for the
  // linked pairs as a search condition holds for the rows.
  if (!onConditions.empty()) {
    std::string where;
    // Example: ON predicates x > 1 and y < 2 with WHERE z = 3 give "(x > 1) AND (y < 2) AND (z =
    // 3)".
    for (const std::string& c : onConditions) where += (where.empty() ? "(" : " AND (") + c + ")";
    if (!t.Where.empty()) where += " AND (" + t.Where + ")";
    t.Where = CheckVdbTextLength(where);
  }
  std::vector<std::string> keys;
  for (const auto& s : OrderBy) keys.push_back(s.GetVdbExpression());
  // Example: ORDER BY a, b DESC gives "$a,-$b".
  t.Order = CheckVdbTextLength(JoinLines(keys, ","));
  keys.clear();
  for (const auto& s : GroupBy) keys.push_back(s.GetVdbExpression());
  t.Group = CheckVdbTextLength(JoinLines(keys, ","));
  t.Having = SqlConditionText(Having.get());
  texts_ = std::move(t);
  // Decided after storing, so the first call always builds everything and later calls reuse the
  // texts only when FixedTexts allows it.
  textsKept_ = FixedTexts();
  return texts_;
}

// ---------------------------------------------------------------------------
// INSERT

std::string TSqlInsertStatement::GetTableList() const {
  // The target table comes first, then the source SELECT's tables.
  return Select ? TableName + "," + Select->GetTableList() : TableName;
}

std::vector<std::pair<std::string, std::string>> TSqlInsertStatement::GetTableAliases() const {
  // The target table's pair comes first, so an unqualified column is typed from the target before
  // the source tables.
  auto tables = TSqlStatement::GetTableAliases();
  if (Select) {
    for (auto& entry : Select->GetTableAliases()) tables.push_back(std::move(entry));
  }
  return tables;
}

void TSqlInsertStatement::Prepare() {
  if (Select) Select->Prepare();
  // With a SELECT source, Values may be empty, and then nothing is reformatted.
  FormatValuesForColumns(Columns, Values);
  Prepared = true;
}

// The source SELECT takes the parameters too: left unbound, a condition on
// a parameter would select other rows than asked and insert them.
void TSqlInsertStatement::ClearParameterValues() {
  for (auto& v : Values) v->ClearParameterValues();
  if (Select) Select->ClearParameterValues();
}

void TSqlInsertStatement::BindParameter(const std::string& name, const std::string& value,
                                        int8_t type) {
  for (auto& v : Values) v->SetParameter(name, value, type);
  // The source SELECT is bound through the public SetParameter, so its value passes the zero-byte
  // check again before it is bound.
  if (Select) Select->SetParameter(name, value.data(), static_cast<int32_t>(value.size()), type);
}

// ---------------------------------------------------------------------------
// UPDATE

void TSqlUpdateStatement::Prepare() {
  if (Where) Where->Prepare();
  // Each SET expression is reformatted against its column, as INSERT values are.
  FormatValuesForColumns(Columns, Expressions);
  Prepared = true;
}

void TSqlUpdateStatement::ClearParameterValues() {
  if (Where) Where->ClearParameterValues();
  for (auto& e : Expressions) e->ClearParameterValues();
}

void TSqlUpdateStatement::BindParameter(const std::string& name, const std::string& value,
                                        int8_t type) {
  if (Where) Where->SetParameter(name, value, type);
  for (auto& e : Expressions) e->SetParameter(name, value, type);
}

}  // namespace vdb
