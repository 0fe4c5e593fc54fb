// The SQL scanner: token kinds, the keyword table, the error object of the
// SQL layer (ESqlParser) and TSqlScanner, which turns a statement text into
// one token at a time and computes the row and column that syntax errors
// report. The parser (VdbSqlParser.h) derives from the scanner and holds
// exactly one token of lookahead.
//
// Texts are bytes in Windows-1252; positions are 1-based indexes into Text.
// The scanner keeps no state outside its object.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace vdb {

// Token kinds. The order is fixed: the keyword table and callers store the
// ordinals.
enum class TSqlTokenType : uint8_t {
  sqltAnd,
  sqltAs,
  sqltAsc,
  sqltAsterics,
  sqltAvg,
  sqltBetween,
  sqltBoth,
  sqltBy,
  sqltCast,
  sqltComma,
  sqltCount,
  sqltDat,
  sqltDay,
  sqltDelete,
  sqltDesc,
  sqltDistinct,
  sqltDivisor,
  sqltDot,
  sqltEndOfStatement,
  sqltEqual,
  sqltEqualOrGreater,
  sqltEqualOrLess,
  sqltExtract,
  sqltExclamationMark,
  sqltFalse,
  sqltFor,
  sqltFrom,
  sqltFull,
  sqltGroup,
  sqltGreater,
  sqltHaving,
  sqltHour,
  sqltIdentifier,
  sqltInner,
  sqltInsert,
  sqltInto,
  sqltIs,
  sqltJoin,
  sqltLeading,
  sqltLeftParantheses,
  sqltLeft,
  sqltLess,
  sqltLike,
  sqltLower,
  sqltMax,
  sqltMin,
  sqltMinus,
  sqltMinute,
  sqltMonth,
  sqltNot,
  sqltNotEqual,
  sqltNull,
  sqltNumber,
  sqltOn,
  sqltOr,
  sqltOrder,
  sqltOuter,
  sqltParameter,
  sqltPipe,  // never produced: "||" scans as sqltPlus
  sqltPlus,
  sqltRight,
  sqltRightParantheses,
  sqltSecond,
  sqltSelect,
  sqltSet,
  sqltString,
  sqltSubString,
  sqltSum,
  sqltTrailing,
  sqltTrim,
  sqltTrue,
  sqltUpdate,
  sqltUpper,
  sqltValues,
  sqltWhere,
  sqltYear,
};

// The error of the SQL layer: an engine message number and the text that
// the message inserts for its "%s". Row and Column locate the offending
// token in the statement text (both 1-based); errors raised after parsing
// (translation, preparation) carry 0 and 0. Deliberately not derived from
// std::exception: callers catch it apart from every other failure.
class ESqlParser {
 public:
  ESqlParser(int16_t code, int32_t row, int32_t column, std::string token)
      : Row(row), Column(column), Code(code), Token(std::move(token)) {}

  int32_t Row;
  int32_t Column;
  int16_t Code;
  std::string Token;
};

[[noreturn]] void RaiseSqlError(int16_t code, int32_t row, int32_t column,
                                const std::string& token);

// Character classes of the dialect (the upper-half letters are the German
// umlauts and sharp s of Windows-1252).
bool IsSqlBlank(char c);
bool IsSqlIdentifierStart(char c);
bool IsSqlNameChar(char c);
bool IsSqlNumberChar(char c);

class TSqlScanner {
 public:
  TSqlScanner() = default;
  explicit TSqlScanner(std::string text) : Text(std::move(text)) {}

  // Reads the next token into Token, TokenStart and TokenType and advances
  // Position. Comments yield no token; at the end of the text the kind is
  // sqltEndOfStatement and Token keeps its previous text. Raises ESqlParser
  // code 45 (token: the character) for a character that starts no token,
  // leaving Position on it.
  void ReadNextToken();

  // Row and column (1-based) of TokenStart: the row counts the line feeds
  // before it, the column is its distance from the last one.
  int32_t GetLastTokenRow() const;
  int32_t GetLastTokenColumn() const;

  std::string Text;        // the whole statement text
  size_t Position = 1;     // next character to read (may lie past the end)
  std::string Token;       // without quotes (strings) or colon (parameters)
  size_t TokenStart = 1;
  TSqlTokenType TokenType = TSqlTokenType::sqltEndOfStatement;

 private:
  // The character at 1-based position p; 0 past the end.
  char At(size_t p) const { return p >= 1 && p <= Text.size() ? Text[p - 1] : '\0'; }
  void ReadString();
  void ReadIdentifier();
};

// The keyword kind of an identifier (its ASCII letters compared without
// regard to case); sqltIdentifier when it is no keyword.
TSqlTokenType SqlKeywordKind(const std::string& word);

}  // namespace vdb
