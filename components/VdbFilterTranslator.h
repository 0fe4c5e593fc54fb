// The filter translator: reads the filter text of a data set (field names,
// the comparison operators = <> < > <= >=, "has" and "like", quoted
// literals, numbers, True and False, and, or, not, parentheses) into a small
// tree and writes the tree back as the engine's search-condition text. Every
// literal compared with a field is rewritten into the form that the field's
// column type needs in a condition: dates as dd.mm.yyyy, times as hh:nn,
// date-times as dd.mm.yyyy_hh:nn:ss.zzz, booleans and enumeration values as
// bare words, floats in fixed notation with '.'.
//
// Tokens: blanks, line feeds and carriage returns separate tokens (a tab is
// an unexpected character). A token is a number (a character of
// ",.+-0123456789", then characters of ",.0123456789"), an operator run of
// '=', '<' and '>', a single-quoted string (a doubled quote stands for one;
// an unclosed string ends at the end of the text), a name (a letter, also
// the Latin-1 letters of the umlauts and sharp s, then letters, digits, '_'
// and '-', and a point followed by a letter: a column qualified by its
// table, as "fees.Year"), or a parenthesis.
//
// Grammar (keywords ignore case, operators are matched exactly):
//   filter     := empty | expression            (nothing may follow)
//   expression := term ["or" expression]
//   term       := bfactor ["and" term]
//   bfactor    := ["not"] ( "(" expression ")" | factor [op factor] )
//   factor     := any token
// Errors raise DatabaseError: "Unexpected character in filter expression: %s",
// "Unexpected token in filter expression: %s", "( expected", ") expected";
// the field lookup raises for an unknown name next to a literal (a
// qualified name is known when it is one of the data set's fields
// qualified by the data set's table), and a
// literal that is no date, time or number of the settings raises
// ConvertError.
//
// Literals are read with the data set's FormatSettings (date order, date,
// time and decimal separators); the written forms never depend on them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/FormatSettings.h"
#include "components/VdbDataType.h"

namespace vdb {

class TFilterParser;
class TVdbFieldDefs;

// One operand: a field name, a number, True/False or a string literal. For
// a string, Text holds the opening quote and the content (quotes inside
// already undoubled), without a closing quote.
struct TFilterFactor {
  enum TKind : uint8_t { fkName = 0, fkNumber = 1, fkBoolean = 2, fkString = 3 };
  TKind Kind = fkName;
  std::string Text;
  // A string literal rewritten into a bare word (date, time, boolean, ...).
  bool Bare = false;

  void Parse(TFilterParser& parser);
  // Rewrites the literal for a column of `type` (see the header comment).
  void ConvertLiteral(TVdbDataType type, const FormatSettings& settings);
  std::string GetText() const;
};

struct TFilterBooleanExpression;

// ["not"] followed by a parenthesised expression or a comparison.
struct TFilterBooleanFactor {
  bool Negated = false;
  std::unique_ptr<TFilterFactor> Left;
  std::unique_ptr<TFilterFactor> Right;  // null without an operator
  std::string Operator;                  // as written
  std::unique_ptr<TFilterBooleanExpression> SubExpression;

  void Parse(TFilterParser& parser);
  std::string GetText() const;
};

struct TFilterBooleanTerm {
  std::unique_ptr<TFilterBooleanFactor> Factor;
  std::unique_ptr<TFilterBooleanTerm> Rest;  // after "and"

  void Parse(TFilterParser& parser);
  std::string GetText() const;
};

struct TFilterBooleanExpression {
  std::unique_ptr<TFilterBooleanTerm> Term;
  std::unique_ptr<TFilterBooleanExpression> Rest;  // after "or"

  void Parse(TFilterParser& parser);
  std::string GetText() const;
};

class TFilterParser {
 public:
  // Names refer to the definitions `fields` (a data set's FieldDefsVdb),
  // alone or qualified by `tableName` (the name the engine knows the data
  // set's table by; empty when it has none); literals are read with
  // `settings`. Fields and settings must outlive the parser.
  TFilterParser(TVdbFieldDefs& fields, const FormatSettings& settings,
                std::string tableName = std::string());
  TFilterParser(const TFilterParser&) = delete;
  TFilterParser& operator=(const TFilterParser&) = delete;

  // Builds the tree for `text`, replacing the previous one (none is left
  // when parsing fails).
  void Parse(const std::string& text);
  // The native condition text of the tree; empty without a tree.
  std::string GetText() const;
  // The column type of a field, named alone or qualified by the table;
  // raises "Field %s not found." for a name the definitions do not have.
  TVdbDataType GetFieldType(const std::string& name) const;

  // For the node classes: the current token (empty at the end of the text)
  // and the step to the next one.
  const std::string& Token() const { return token_; }
  void NextToken();
  const FormatSettings& Settings() const { return settings_; }

 private:
  TVdbFieldDefs& fields_;
  const FormatSettings& settings_;
  std::string tableName_;
  std::string source_;
  size_t pos_ = 0;  // 0-based index of the next character to read
  std::string token_;
  std::unique_ptr<TFilterBooleanExpression> root_;
};

}  // namespace vdb
