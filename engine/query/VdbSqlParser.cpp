/*
 * A recursive-descent parser that turns the token stream of one SQL statement into statement
 * objects built from the expression and condition nodes of VdbSqlNodes.h. ParseCommand starts the
 * tokenizer and ParseStatement dispatches on the leading keyword to the DELETE, INSERT, UPDATE or
 * SELECT routine. Each of these first calls StartStatement, so that every factor parsed afterwards
 * carries that statement's column-type callback. Each routine expects its first token to be
 * current and leaves the token after its last one current. Sums, products, AND lists and OR lists
 * are built right-nested by parsing a head and recursing on the operator token.
 */
#include "engine/query/VdbSqlParser.h"

namespace vdb {

namespace {

using T = TSqlTokenType;

// Builds a one-factor expression holding the string literal " " with the given callback; TRIM
// takes it as the trim characters when none are written, so TRIM(FROM s) trims blanks.
std::unique_ptr<TSqlExpression> BlankLiteral(const TSqlGetColumnTypeEvent& onGetColumnType) {
  auto factor = std::make_unique<TSqlFactor>();
  factor->IsLiteral = true;
  factor->Value = " ";
  factor->ColumnType = kSqlTypeString;
  factor->OnGetColumnType = onGetColumnType;
  auto e = std::make_unique<TSqlExpression>();
  e->Term = std::make_unique<TSqlTerm>();
  e->Term->Factor = std::move(factor);
  return e;
}

}  // namespace

// Reports code at the row and column of the last token read, with token as the text shown.
void TSqlParser::Error(int16_t code, const std::string& token) const {
  RaiseSqlError(code, GetLastTokenRow(), GetLastTokenColumn(), token);
}

// Consumes a required token; any other kind gives code 50 with the text of the token found.
void TSqlParser::SkipToken(TSqlTokenType kind) {
  if (!Is(kind)) Error(kSqlErrUnknownIdentifier, Token);
  ReadNextToken();
}

void TSqlParser::Start() {
  // Over-long text is refused with code 75 before any token is read, so no position is reported
  // (row and column 0).
  if (Text.size() > kSqlMaxStatementText) RaiseSqlError(kSqlErrStringTooLong, 0, 0, "");
  Position = 1;
  ReadNextToken();
}

std::unique_ptr<TSqlStatement> TSqlParser::ParseCommand() {
  Start();
  return ParseStatement();
}

// Parses Text as a single factor rather than a statement: no StartStatement runs, so the factor
// gets whatever callback the parser already holds, and no EndCheck follows, so tokens after the
// factor are left unread.
std::unique_ptr<TSqlFactor> TSqlParser::ParseParameter() {
  Start();
  return ParseFactor();
}

// ParseFactor copies OnGetColumnType into each factor it builds, so this must run before any
// expression of the statement is parsed; a nested SELECT calls it again and replaces the parser's
// callback with its own.
void TSqlParser::StartStatement(TSqlStatement& statement) {
  statement.TableColumnType = tableColumnType_;
  OnGetColumnType = statement.ColumnTypeEvent();
}

void TSqlParser::EndCheck() const {
  // Only the first character of the leftover token is reported, with code 45.
  if (!Is(T::sqltEndOfStatement)) Error(kSqlErrInvalidCharacter, Token.substr(0, 1));
}

std::unique_ptr<TSqlStatement> TSqlParser::ParseStatement() {
  switch (TokenType) {
    case T::sqltDelete: ReadNextToken(); return ParseDelete();
    case T::sqltInsert: ReadNextToken(); return ParseInsert();
    case T::sqltSelect: ReadNextToken(); return ParseSelect();
    case T::sqltUpdate: ReadNextToken(); return ParseUpdate();
    // No statement keyword: code 56 names "select" as the expected token.
    default: Error(kSqlErrExpected, "select");
  }
}

std::unique_ptr<TSqlDeleteStatement> TSqlParser::ParseDelete() {
  auto statement = std::make_unique<TSqlDeleteStatement>();
  StartStatement(*statement);
  SkipToken(T::sqltFrom);
  // The table name is kept as the raw token text; unlike ParseTableName, no quotes or ".dat" are
  // removed here.
  if (!Is(T::sqltIdentifier) && !Is(T::sqltString)) Error(kSqlErrTableNameExpected, "");
  statement->TableName = Token;
  ReadNextToken();
  if (Is(T::sqltWhere)) {
    ReadNextToken();
    statement->Where = ParseSearchCondition();
  }
  EndCheck();
  return statement;
}

std::unique_ptr<TSqlSelectStatement> TSqlParser::ParseNestedSelect() {
  // ParseSelect ends with its own EndCheck, so a SELECT inside an INSERT must be the last part of
  // the statement.
  SkipToken(T::sqltSelect);
  return ParseSelect();
}

// Appends each value with AddValue; with a column list, a value beyond its size raises code 150
// before it is parsed: columns (a, b) and VALUES (1, 2, 3) fail at the third pass with count 2 and
// token "3".
void TSqlParser::ParseValueList(TSqlInsertStatement& insert) {
  SkipToken(T::sqltLeftParantheses);
  size_t count = 0;
  do {
    if (!insert.Columns.empty() && count >= insert.Columns.size()) {
      Error(kSqlErrTooManyValues, Token);
    }
    // The comma that kept the loop going is consumed at the top of the next pass; the same pattern
    // drives every comma list in this parser.
    if (Is(T::sqltComma)) ReadNextToken();
    insert.AddValue(ParseExpression());
    ++count;
  } while (Is(T::sqltComma));
  SkipToken(T::sqltRightParantheses);
}

std::unique_ptr<TSqlInsertStatement> TSqlParser::ParseInsert() {
  auto statement = std::make_unique<TSqlInsertStatement>();
  StartStatement(*statement);
  SkipToken(T::sqltInto);
  if (!Is(T::sqltIdentifier) && !Is(T::sqltString)) Error(kSqlErrTableNameExpected, "");
  statement->TableName = Token;
  ReadNextToken();
  // Three forms: a column list followed by VALUES or SELECT, VALUES without a column list, or a
  // bare SELECT.
  if (Is(T::sqltLeftParantheses)) {
    SkipToken(T::sqltLeftParantheses);
    do {
      if (Is(T::sqltComma)) ReadNextToken();
      if (!Is(T::sqltIdentifier)) Error(kSqlErrUnknownIdentifier, Token);
      statement->AddColumn(Token);
      ReadNextToken();
    } while (Is(T::sqltComma));
    SkipToken(T::sqltRightParantheses);
    if (Is(T::sqltValues)) {
      SkipToken(T::sqltValues);
      if (Is(T::sqltLeftParantheses)) {
        ParseValueList(*statement);
      } else if (Is(T::sqltSelect)) {
        statement->Select = ParseNestedSelect();
      }
    } else if (Is(T::sqltSelect)) {
      statement->Select = ParseNestedSelect();
    } else {
      Error(kSqlErrExpected, "values");
    }
  } else if (Is(T::sqltValues)) {
    SkipToken(T::sqltValues);
    if (Is(T::sqltLeftParantheses)) {
      ParseValueList(*statement);
    } else if (Is(T::sqltSelect)) {
      statement->Select = ParseNestedSelect();
    } else {
      Error(kSqlErrExpected, "(");
    }
  } else if (Is(T::sqltSelect)) {
    statement->Select = ParseNestedSelect();
  } else {
    Error(kSqlErrExpected, "(");
  }
  EndCheck();
  return statement;
}

std::unique_ptr<TSqlUpdateStatement> TSqlParser::ParseUpdate() {
  auto statement = std::make_unique<TSqlUpdateStatement>();
  StartStatement(*statement);
  if (!Is(T::sqltIdentifier) && !Is(T::sqltString)) Error(kSqlErrTableNameExpected, "");
  statement->TableName = Token;
  ReadNextToken();
  SkipToken(T::sqltSet);
  // Each SET pair adds its column and its expression in the same pass, so the two lists stay
  // paired by index.
  do {
    if (Is(T::sqltComma)) ReadNextToken();
    if (!Is(T::sqltIdentifier)) Error(kSqlErrUnknownIdentifier, Token);
    statement->AddColumn(Token);
    ReadNextToken();
    if (!Is(T::sqltEqual)) Error(kSqlErrExpected, "=");
    ReadNextToken();
    statement->AddExpression(ParseExpression());
  } while (Is(T::sqltComma));
  if (Is(T::sqltWhere)) {
    ReadNextToken();
    statement->Where = ParseSearchCondition();
  }
  EndCheck();
  return statement;
}

std::unique_ptr<TSqlSelectStatement> TSqlParser::ParseSelect() {
  auto statement = std::make_unique<TSqlSelectStatement>();
  StartStatement(*statement);
  if (Is(T::sqltDistinct)) {
    statement->Distinct = true;
    ReadNextToken();
  }
  // "*" adds no select expression at all.
  if (Is(T::sqltAsterics)) {
    ReadNextToken();
  } else {
    do {
      if (Is(T::sqltComma)) ReadNextToken();
      auto e = ParseExpression();
      // The raw pointer is kept before ownership moves, so that a label after AS can be attached
      // to the expression the statement now owns.
      const TSqlExpression* added = e.get();
      statement->AddSelectExpression(std::move(e));
      if (Is(T::sqltAs)) {
        ReadNextToken();
        statement->AddLabelToSelectExpression(ParseTableOrColumnAlias(), added);
      }
    } while (Is(T::sqltComma));
  }
  SkipToken(T::sqltFrom);
  do {
    if (Is(T::sqltComma)) ReadNextToken();
    statement->AddTableReference(ParseTableReference());
  } while (Is(T::sqltComma));
  // The clauses are tried only in this order (WHERE, GROUP BY, HAVING, ORDER BY); a clause written
  // out of order is left unread and EndCheck raises code 45 on it.
  if (Is(T::sqltWhere)) {
    ReadNextToken();
    statement->SetSearchCondition(ParseSearchCondition());
  }
  if (Is(T::sqltGroup)) {
    ReadNextToken();
    SkipToken(T::sqltBy);
    do {
      if (Is(T::sqltComma)) ReadNextToken();
      statement->AddGroupBySortSpecification(ParseSortSpecification());
    } while (Is(T::sqltComma));
  }
  if (Is(T::sqltHaving)) {
    ReadNextToken();
    statement->SetHavingCondition(ParseSearchCondition());
  }
  if (Is(T::sqltOrder)) {
    ReadNextToken();
    SkipToken(T::sqltBy);
    do {
      if (Is(T::sqltComma)) ReadNextToken();
      statement->AddOrderBySortSpecification(ParseSortSpecification());
    } while (Is(T::sqltComma));
  }
  EndCheck();
  // Runs only after FROM has been read, because select expressions and conditions name aliases
  // that FROM defines later in the text.
  statement->ReplaceAliases();
  return statement;
}

TSqlSortSpecification TSqlParser::ParseSortSpecification() {
  TSqlSortSpecification spec;
  // A column's name may read as a keyword; the end of the statement or a
  // comma is none (a list that ends in a comma).
  auto name = [this] {
    if (Is(T::sqltEndOfStatement) || Is(T::sqltComma)) Error(kSqlErrExpected, "<identifier>");
    std::string text = Token;
    ReadNextToken();
    return text;
  };
  // A qualified name is joined into one text: t . price gives "t.price".
  spec.ColumnName = name();
  if (Is(T::sqltDot)) {
    ReadNextToken();
    spec.ColumnName += "." + name();
  }
  // Ascending unless DESC is written; ASC is optional and only consumed.
  if (Is(T::sqltDesc)) {
    spec.Ascending = false;
    ReadNextToken();
  } else {
    spec.Ascending = true;
  }
  if (Is(T::sqltAsc)) ReadNextToken();
  return spec;
}

// Reads a table name as identifier or string, consumes an optional ".dat" suffix token, strips a
// leading quote up to the next quote, and then cuts the last four characters when the text holds
// ".dat": "orders.dat" in quotes gives orders.dat and then orders.
std::string TSqlParser::ParseTableName() {
  if (!Is(T::sqltIdentifier) && !Is(T::sqltString)) Error(kSqlErrTableNameExpected, "");
  std::string name = Token;
  ReadNextToken();
  if (Is(T::sqltDot)) {
    ReadNextToken();
    // A dot after the name must be followed by the DAT token, else code 50.
    SkipToken(T::sqltDat);
  }
  if (!name.empty() && name[0] == '"') {
    const size_t close = name.find('"', 1);
    name = name.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  if (name.find(".dat") != std::string::npos) name.resize(name.size() - 4);
  return name;
}

// Joins dotted identifiers into one alias text: a . b . c gives "a.b.c"; every part must be an
// identifier.
std::string TSqlParser::ParseTableOrColumnAlias() {
  if (!Is(T::sqltIdentifier)) Error(kSqlErrUnknownIdentifier, Token);
  std::string alias = Token;
  ReadNextToken();
  while (Is(T::sqltDot)) {
    alias += ".";
    ReadNextToken();
    if (!Is(T::sqltIdentifier)) Error(kSqlErrUnknownIdentifier, Token);
    alias += Token;
    ReadNextToken();
  }
  return alias;
}

// A parenthesised reference is parsed recursively; any join keywords that follow wrap the
// reference built so far as the left side, so A JOIN B ON x JOIN C ON y nests as ((A join B) join
// C).
std::unique_ptr<TSqlTableReference> TSqlParser::ParseTableReference() {
  std::unique_ptr<TSqlTableReference> ref;
  if (Is(T::sqltLeftParantheses)) {
    ReadNextToken();
    ref = ParseTableReference();
    if (!Is(T::sqltRightParantheses)) Error(kSqlErrExpected, ")");
    ReadNextToken();
  } else {
    ref = std::make_unique<TSqlTableReference>();
    ref->TableName = ParseTableName();
    if (Is(T::sqltAs)) ReadNextToken();
    // An identifier after the table name is its alias, with or without AS.
    ref->Alias = Is(T::sqltIdentifier) ? ParseTableOrColumnAlias() : ref->TableName;
  }
  while (Is(T::sqltJoin) || Is(T::sqltInner) || Is(T::sqltLeft) || Is(T::sqltRight) ||
         Is(T::sqltFull)) {
    ref = ParseJoin(std::move(ref));
  }
  return ref;
}

// Wraps left in a new join node whose kind comes from the current keyword; both a bare JOIN and
// INNER fall to the default inner join.
std::unique_ptr<TSqlTableReference> TSqlParser::ParseJoin(std::unique_ptr<TSqlTableReference> left) {
  auto join = std::make_unique<TSqlTableReference>();
  join->IsJoin = true;
  join->Left = std::move(left);
  switch (TokenType) {
    case T::sqltLeft: join->JoinType = TJoinType::jtLeft; break;
    case T::sqltRight: join->JoinType = TJoinType::jtRight; break;
    case T::sqltFull: join->JoinType = TJoinType::jtFull; break;
    default: join->JoinType = TJoinType::jtInner; break;
  }
  // For LEFT, RIGHT and FULL the keyword and an optional OUTER are read; after INNER no OUTER is
  // accepted, so INNER OUTER JOIN fails at the following SkipToken with code 50.
  if (!Is(T::sqltJoin)) {
    const bool outerAllowed = !Is(T::sqltInner);
    ReadNextToken();
    if (outerAllowed && Is(T::sqltOuter)) ReadNextToken();
  }
  SkipToken(T::sqltJoin);
  join->Right = ParseTableReference();
  // Joins chain only on the left: a parenthesised join on the right, as in A JOIN (B JOIN C ON x)
  // ON y, is refused with code 58.
  if (join->Right->IsJoin) Error(kSqlErrTableNameExpected, "");
  SkipToken(T::sqltOn);
  join->OnCondition = ParseSearchCondition();
  return join;
}

// OR binds loosest: a AND b OR c gives an OR chain of the AND list (a, b) and the single predicate
// c.
std::unique_ptr<TSqlSearchCondition> TSqlParser::ParseSearchCondition() {
  auto condition = std::make_unique<TSqlSearchCondition>();
  condition->Term = ParseBooleanTerm();
  if (Is(T::sqltOr)) {
    ReadNextToken();
    condition->Next = ParseSearchCondition();
  }
  return condition;
}

std::unique_ptr<TSqlBooleanTerm> TSqlParser::ParseBooleanTerm() {
  auto term = std::make_unique<TSqlBooleanTerm>();
  term->Factor = ParseBooleanFactor();
  if (Is(T::sqltAnd)) {
    ReadNextToken();
    term->Next = ParseBooleanTerm();
  }
  return term;
}

std::unique_ptr<TSqlBooleanFactor> TSqlParser::ParseBooleanFactor() {
  auto factor = std::make_unique<TSqlBooleanFactor>();
  if (Is(T::sqltNot)) {
    factor->Negated = true;
    ReadNextToken();
  }
  // A leading "(" always opens a parenthesised condition, never a parenthesised value expression.
  if (Is(T::sqltLeftParantheses)) {
    ReadNextToken();
    factor->Condition = ParseSearchCondition();
    SkipToken(T::sqltRightParantheses);
    return factor;
  }
  factor->Left = ParseExpression();
  switch (TokenType) {
    // IS NULL and IS NOT NULL have no right operand, so the factor is returned without parsing
    // Right.
    case T::sqltIs:
      ReadNextToken();
      factor->Operator = "IS NULL";
      if (Is(T::sqltNot)) {
        factor->Operator = "IS NOT NULL";
        ReadNextToken();
      }
      SkipToken(T::sqltNull);
      return factor;
    case T::sqltLike: factor->Operator = "LIKE"; break;
    case T::sqltEqual: factor->Operator = "="; break;
    case T::sqltGreater: factor->Operator = ">"; break;
    case T::sqltLess: factor->Operator = "<"; break;
    case T::sqltEqualOrGreater: factor->Operator = ">="; break;
    case T::sqltEqualOrLess: factor->Operator = "<="; break;
    case T::sqltNotEqual: factor->Operator = "<>"; break;
    // Low is the lower bound; the AND after it is consumed here, before ParseBooleanTerm could
    // take it as a conjunction, and the upper bound becomes Right after the switch.
    case T::sqltBetween:
      factor->Operator = "BETWEEN";
      ReadNextToken();
      factor->Low = ParseExpression();
      SkipToken(T::sqltAnd);
      break;
    default: Error(kSqlErrUnknownIdentifier, Token);
  }
  // The other operators are still the current token; BETWEEN has already moved past its AND.
  if (factor->Operator != "BETWEEN") ReadNextToken();
  factor->Right = ParseExpression();
  return factor;
}

// Right-nested: a - b - c is stored as a, then " - " and the chain b - c, but GetVdbExpression
// joins the chain flat as "a - b - c", so grouping is left to the engine's own evaluation of that
// text.
std::unique_ptr<TSqlExpression> TSqlParser::ParseExpression() {
  auto expression = std::make_unique<TSqlExpression>();
  expression->Term = ParseTerm();
  if (Is(T::sqltPlus) || Is(T::sqltMinus)) {
    expression->IsMinus = Is(T::sqltMinus);
    ReadNextToken();
    expression->Next = ParseExpression();
  }
  return expression;
}

std::unique_ptr<TSqlTerm> TSqlParser::ParseTerm() {
  auto term = std::make_unique<TSqlTerm>();
  term->Factor = ParseFactor();
  if (Is(T::sqltAsterics) || Is(T::sqltDivisor)) {
    term->IsMultiply = Is(T::sqltAsterics);
    ReadNextToken();
    term->Next = ParseTerm();
  }
  return term;
}

// A sign written before a factor is kept in Sign rather than as an operator of the sum.
std::unique_ptr<TSqlFactor> TSqlParser::ParseFactor() {
  auto factor = std::make_unique<TSqlFactor>();
  factor->OnGetColumnType = OnGetColumnType;
  if (Is(T::sqltPlus)) {
    factor->Sign = TSqlFactorSign::sfsPlus;
    ReadNextToken();
  } else if (Is(T::sqltMinus)) {
    factor->Sign = TSqlFactorSign::sfsMinus;
    ReadNextToken();
  }
  switch (TokenType) {
    case T::sqltLeftParantheses:
      ReadNextToken();
      factor->SubExpression = ParseExpression();
      SkipToken(T::sqltRightParantheses);
      break;
    case T::sqltAvg:
    case T::sqltCast:
    case T::sqltCount:
    case T::sqltExtract:
    case T::sqltLower:
    case T::sqltMax:
    case T::sqltMin:
    case T::sqltSubString:
    case T::sqltSum:
    case T::sqltTrim:
    case T::sqltUpper: factor->Function = ParseFunction(); break;
    case T::sqltParameter:
      factor->ParamName = Token;
      ReadNextToken();
      break;
    case T::sqltNumber:
    case T::sqltString:
      factor->Value = Token;
      factor->IsLiteral = true;
      // A number literal is typed float and a string literal string; TRUE and FALSE below get no
      // type.
      factor->ColumnType = Is(T::sqltNumber) ? kSqlTypeFloat : kSqlTypeString;
      ReadNextToken();
      break;
    case T::sqltTrue:
    case T::sqltFalse:
      factor->Value = Token;
      factor->IsLiteral = true;
      ReadNextToken();
      break;
    case T::sqltIdentifier:
      factor->Value = Token;
      ReadNextToken();
      if (Is(T::sqltDot)) {
        ReadNextToken();
        // The qualifier goes through SqlTableFileName before being joined; the token after the dot
        // is taken as the column name whatever its kind.
        factor->Value = SqlTableFileName(factor->Value) + "." + Token;
        ReadNextToken();
      }
      break;
    default: Error(kSqlErrExpected, "<identifier>");
  }
  return factor;
}

// Simple functions take their keyword, "(", GetCountArgumentsExpected() arguments (one) and ")";
// EXTRACT, SUBSTRING and TRIM have their own grammars and read their keyword themselves.
std::unique_ptr<TSqlFunction> TSqlParser::ParseFunction() {
  TFunctionId id = TFunctionId::sftNone;
  switch (TokenType) {
    case T::sqltMax: id = TFunctionId::sftMax; break;
    case T::sqltMin: id = TFunctionId::sftMin; break;
    case T::sqltAvg: id = TFunctionId::sftAvg; break;
    case T::sqltSum: id = TFunctionId::sftSum; break;
    case T::sqltCount: id = TFunctionId::sftCount; break;
    case T::sqltUpper: id = TFunctionId::sftUpper; break;
    case T::sqltLower: id = TFunctionId::sftLower; break;
    case T::sqltExtract: return ParseFunctionExtract();
    case T::sqltSubString: return ParseFunctionSubString();
    case T::sqltTrim: return ParseFunctionTrim();
    default: Error(kSqlErrUnknownIdentifier, Token);
  }
  auto function = std::make_unique<TSqlFunction>();
  function->FunctionId = id;
  ReadNextToken();
  SkipToken(T::sqltLeftParantheses);
  for (int i = 0; i < TSqlFunction::GetCountArgumentsExpected(); ++i) {
    if (id == TFunctionId::sftCount && Is(T::sqltAsterics)) {
      // COUNT(*): all rows, kept as a column-like factor "*".
      auto all = std::make_unique<TSqlExpression>();
      all->Term = std::make_unique<TSqlTerm>();
      all->Term->Factor = std::make_unique<TSqlFactor>();
      all->Term->Factor->Value = "*";
      all->Term->Factor->OnGetColumnType = OnGetColumnType;
      function->AddArgument(std::move(all));
      ReadNextToken();
    } else {
      function->AddArgument(ParseExpression());
    }
  }
  SkipToken(T::sqltRightParantheses);
  return function;
}

// EXTRACT(field FROM expr): the field keyword chooses the function and the expression is its only
// argument.
std::unique_ptr<TSqlFunction> TSqlParser::ParseFunctionExtract() {
  auto function = std::make_unique<TSqlFunction>();
  ReadNextToken();
  SkipToken(T::sqltLeftParantheses);
  switch (TokenType) {
    case T::sqltYear: function->FunctionId = TFunctionId::sftExtractYear; break;
    case T::sqltMonth: function->FunctionId = TFunctionId::sftExtractMonth; break;
    case T::sqltDay: function->FunctionId = TFunctionId::sftExtractDay; break;
    case T::sqltHour: function->FunctionId = TFunctionId::sftExtractHour; break;
    case T::sqltMinute: function->FunctionId = TFunctionId::sftExtractMinute; break;
    case T::sqltSecond: function->FunctionId = TFunctionId::sftExtractSecond; break;
    default: Error(kSqlErrUnknownIdentifier, Token);
  }
  ReadNextToken();
  SkipToken(T::sqltFrom);
  function->AddArgument(ParseExpression());
  SkipToken(T::sqltRightParantheses);
  return function;
}

// SUBSTRING(s FROM start [FOR length]) gives two or three arguments in that order; any other token
// after the start gives code 56 naming "from".
std::unique_ptr<TSqlFunction> TSqlParser::ParseFunctionSubString() {
  auto function = std::make_unique<TSqlFunction>();
  function->FunctionId = TFunctionId::sftSubString;
  ReadNextToken();
  SkipToken(T::sqltLeftParantheses);
  function->AddArgument(ParseExpression());
  SkipToken(T::sqltFrom);
  function->AddArgument(ParseExpression());
  if (Is(T::sqltRightParantheses)) {
    ReadNextToken();
  } else if (Is(T::sqltFor)) {
    ReadNextToken();
    function->AddArgument(ParseExpression());
    SkipToken(T::sqltRightParantheses);
  } else {
    Error(kSqlErrExpected, "from");
  }
  return function;
}

// TRIM gives two arguments: the trim characters, then the source after FROM; BOTH, FROM or a
// string token selects trimming on both sides.
std::unique_ptr<TSqlFunction> TSqlParser::ParseFunctionTrim() {
  auto function = std::make_unique<TSqlFunction>();
  SkipToken(T::sqltTrim);
  SkipToken(T::sqltLeftParantheses);
  switch (TokenType) {
    case T::sqltBoth:
    case T::sqltFrom:
    case T::sqltString: function->FunctionId = TFunctionId::sftTrimBoth; break;
    case T::sqltLeading: function->FunctionId = TFunctionId::sftTrimLeading; break;
    case T::sqltTrailing: function->FunctionId = TFunctionId::sftTrimTrailing; break;
    default: Error(kSqlErrUnknownIdentifier, Token);
  }
  // A string token starts the characters itself and is not skipped, so TRIM('x' FROM s) keeps 'x';
  // a BOTH, LEADING or TRAILING keyword is read first. With FROM directly after "(", the blank
  // literal is used.
  if (!Is(T::sqltFrom)) {
    if (!Is(T::sqltString)) ReadNextToken();
    function->AddArgument(ParseExpression());
  } else {
    function->AddArgument(BlankLiteral(OnGetColumnType));
  }
  SkipToken(T::sqltFrom);
  function->AddArgument(ParseExpression());
  SkipToken(T::sqltRightParantheses);
  return function;
}

}  // namespace vdb
