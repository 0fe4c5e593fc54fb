// The SQL parser: turns one statement text into a SELECT, INSERT, UPDATE or
// DELETE statement object (VdbSqlStatements.h) whose expression nodes
// (VdbSqlNodes.h) translate themselves into the engine's own expression
// language. Recursive descent with exactly one token of lookahead, the
// current token of the scanner (VdbSqlScanner.h) the parser derives from.
//
// The parser opens no table and checks no name; the only table knowledge it
// passes on is the column-type callback of the statement being built, which
// every factor receives. Syntax errors raise ESqlParser with the engine
// message number, the row and column of the current token and the text the
// message inserts; parsing stops at the first error and the partial tree is
// freed. A parser object serves one statement text.
//
// Usage:
//   TSqlParser parser(sqlText);
//   std::unique_ptr<TSqlStatement> statement = parser.ParseCommand();
#pragma once

#include <memory>
#include <string>

#include "engine/query/VdbSqlNodes.h"
#include "engine/query/VdbSqlScanner.h"
#include "engine/query/VdbSqlStatements.h"

namespace vdb {

// The longest statement text the engine takes; a longer one is refused
// (ESqlParser 75), never cut: a cut statement can do something other than
// asked.
constexpr size_t kSqlMaxStatementText = 255;

class TSqlParser : public TSqlScanner {
 public:
  // tableColumnType is handed to every statement the parser creates; the
  // default reads the engine's open tables.
  explicit TSqlParser(std::string text,
                      TSqlTableColumnTypeProc tableColumnType = OpenTableColumnType)
      : TSqlScanner(std::move(text)), tableColumnType_(tableColumnType) {}
  TSqlParser(const TSqlParser&) = delete;
  TSqlParser& operator=(const TSqlParser&) = delete;

  // The column-type callback of the statement being built.
  TSqlGetColumnTypeEvent OnGetColumnType;

  // Parses the whole text as one statement.
  std::unique_ptr<TSqlStatement> ParseCommand();
  // Parses the whole text as one factor (a literal, parameter, column,
  // function or parenthesised expression); text after it is ignored.
  std::unique_ptr<TSqlFactor> ParseParameter();

  std::unique_ptr<TSqlStatement> ParseStatement();
  std::unique_ptr<TSqlSelectStatement> ParseSelect();
  std::unique_ptr<TSqlInsertStatement> ParseInsert();
  std::unique_ptr<TSqlUpdateStatement> ParseUpdate();
  std::unique_ptr<TSqlDeleteStatement> ParseDelete();
  std::unique_ptr<TSqlSearchCondition> ParseSearchCondition();
  std::unique_ptr<TSqlBooleanTerm> ParseBooleanTerm();
  std::unique_ptr<TSqlBooleanFactor> ParseBooleanFactor();
  std::unique_ptr<TSqlExpression> ParseExpression();
  std::unique_ptr<TSqlTerm> ParseTerm();
  std::unique_ptr<TSqlFactor> ParseFactor();
  std::unique_ptr<TSqlFunction> ParseFunction();
  std::unique_ptr<TSqlFunction> ParseFunctionExtract();
  std::unique_ptr<TSqlFunction> ParseFunctionSubString();
  std::unique_ptr<TSqlFunction> ParseFunctionTrim();
  TSqlSortSpecification ParseSortSpecification();
  std::unique_ptr<TSqlTableReference> ParseTableReference();
  std::string ParseTableName();
  std::string ParseTableOrColumnAlias();

  // Reads the next token when the current one is of kind; else raises 50
  // with the current token text.
  void SkipToken(TSqlTokenType kind);

 private:
  [[noreturn]] void Error(int16_t code, const std::string& token) const;
  bool Is(TSqlTokenType kind) const { return TokenType == kind; }
  void Start();
  void StartStatement(TSqlStatement& statement);
  void EndCheck() const;
  std::unique_ptr<TSqlTableReference> ParseJoin(std::unique_ptr<TSqlTableReference> left);
  void ParseValueList(TSqlInsertStatement& insert);
  std::unique_ptr<TSqlSelectStatement> ParseNestedSelect();

  TSqlTableColumnTypeProc tableColumnType_;
};

}  // namespace vdb
