// The expression nodes of a parsed SQL statement and their translation into
// the engine's own expression language. SQL is never evaluated directly:
// every node writes itself as a native text (GetVdbExpression) that the
// cursor layer compiles. Besides that the nodes work out column types (so
// that date and time literals can be brought into the engine's canonical
// text), report which tables their qualified columns name, take parameter
// values, and print themselves back as SQL.
//
// Value nodes: TSqlExpression (a sum, right-nested), TSqlTerm (a product,
// right-nested), TSqlFactor (literal, parameter, column, parenthesised
// expression or function) and TSqlFunction. Condition nodes:
// TSqlSearchCondition (OR list), TSqlBooleanTerm (AND list) and
// TSqlBooleanFactor (one predicate or a parenthesised condition). Every node
// owns its children.
//
// A column reference is written as "$" and its name, which the language
// resolves as a column before it tries built-ins, variables or procedures.
// Literals and parameter values reach the native text only as complete
// literals: a string is quoted so that no value can end the native string
// (see QuoteVdbString), and a value written without quotes must be a plain
// number, date, time or truth value (or, for an enumeration column, the
// bare name of one of its values); anything else is refused.
//
// Column type codes: 1 string, 3 float, 6 date, 8 enumeration, 13 time,
// 17 date-time; 0 means no type is known.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vdb {

constexpr int8_t kSqlTypeNone = 0;
constexpr int8_t kSqlTypeString = 1;
constexpr int8_t kSqlTypeFloat = 3;
constexpr int8_t kSqlTypeDate = 6;
constexpr int8_t kSqlTypeEnumeration = 8;
constexpr int8_t kSqlTypeTime = 13;
constexpr int8_t kSqlTypeDateTime = 17;

// Engine message numbers raised by the SQL layer (ESqlParser codes).
constexpr int16_t kSqlErrTypeMismatch = 44;
constexpr int16_t kSqlErrInvalidCharacter = 45;
constexpr int16_t kSqlErrInvalidNumber = 46;
constexpr int16_t kSqlErrUnknownIdentifier = 50;
constexpr int16_t kSqlErrExpected = 56;
constexpr int16_t kSqlErrTableNameExpected = 58;
constexpr int16_t kSqlErrStringTooLong = 75;
constexpr int16_t kSqlErrInvalidDate = 137;
constexpr int16_t kSqlErrInvalidTime = 140;
constexpr int16_t kSqlErrTooManyValues = 150;
constexpr int16_t kSqlErrSingleTableJoin = 151;
constexpr int16_t kSqlErrTooFewValues = 154;

// The longest text the engine's compiler and link layer take.
constexpr size_t kSqlMaxVdbText = 255;

// The column-type callback of a statement: gives the type code of a column
// name and leaves columnType unchanged when it does not know the name.
// Object is the statement; a callback without Method knows no column.
struct TSqlGetColumnTypeEvent {
  void* Object = nullptr;
  void (*Method)(void* object, const std::string& columnName, int8_t& columnType) = nullptr;

  void operator()(const std::string& columnName, int8_t& columnType) const {
    if (Method != nullptr) Method(Object, columnName, columnType);
  }
};

enum class TSqlFactorSign : uint8_t { sfsNone, sfsMinus, sfsPlus };

enum class TFunctionId : uint8_t {
  sftNone,
  sftMax,
  sftMin,
  sftAvg,
  sftSum,
  sftCount,
  sftUpper,
  sftLower,
  sftExtractYear,
  sftExtractMonth,
  sftExtractDay,
  sftExtractHour,
  sftExtractMinute,
  sftExtractSecond,
  sftSubString,
  sftTrimBoth,
  sftTrimLeading,
  sftTrimTrailing,
};

class TSqlTerm;
class TSqlFactor;
class TSqlFunction;
class TSqlSearchCondition;

// Qualifier replacement used for table aliases: a column reference that
// starts with From (letters compared without regard to case) gets To in its
// place. Only the leading qualifier is replaced, never text inside a name.
struct TSqlQualifierChange {
  std::string From;  // alias + "."
  std::string To;    // table name without directory + "."
  void Apply(std::string& columnName) const;
};

// The comma text of the table names in lists (comma texts), sorted and
// without duplicates.
std::string MergeTableLists(const std::vector<std::string>& lists);

// A right-nested chain of nodes joined by one operator each: the sum of an
// expression, the product of a term, the AND list of a boolean term, the OR
// list of a search condition. Self gives its head node through Head(), the
// rest of the chain through Next and the operator before Next through
// OperatorText(); the operations walk the chain without recursion. Only
// the operations a chain's head nodes have are used.
template <class Self, class Element>
class TSqlChain {
 public:
  std::string GetVdbExpression() const { return Join(&Element::GetVdbExpression); }
  std::string GetSqlExpression() const { return Join(&Element::GetSqlExpression); }
  std::string GetInvolvedTables() const {
    std::vector<std::string> lists;
    for (const Self* s = self(); s != nullptr; s = s->Next.get()) {
      lists.push_back(s->Head()->GetInvolvedTables());
    }
    return MergeTableLists(lists);
  }
  // The first node decides; the rest of the chain is not looked at.
  bool GetIsAggregation() const { return self()->Head()->GetIsAggregation(); }
  bool GetIsColumnName() const { return !self()->Next && self()->Head()->GetIsColumnName(); }
  bool GetIsLiteral() const { return !self()->Next && self()->Head()->GetIsLiteral(); }
  std::string GetLiteralValue() const {
    return GetIsLiteral() ? self()->Head()->GetLiteralValue() : std::string();
  }
  void Prepare() {
    Each([](Element& e) { e.Prepare(); });
  }
  void SetParameter(const std::string& name, const std::string& value, int8_t columnType) {
    Each([&](Element& e) { e.SetParameter(name, value, columnType); });
  }
  void ClearParameterValues() {
    Each([](Element& e) { e.ClearParameterValues(); });
  }
  void ReplaceQualifier(const TSqlQualifierChange& change) {
    Each([&](Element& e) { e.ReplaceQualifier(change); });
  }

 private:
  const Self* self() const { return static_cast<const Self*>(this); }
  template <class F>
  void Each(F f) {
    for (Self* s = static_cast<Self*>(this); s != nullptr; s = s->Next.get()) f(*s->Head());
  }
  std::string Join(std::string (Element::*text)() const) const {
    // A chain of one node is that node's text, handed on without a copy.
    if (!self()->Next) return (self()->Head()->*text)();
    std::string out;
    for (const Self* s = self(); s != nullptr; s = s->Next.get()) {
      out += (s->Head()->*text)();
      if (s->Next) out += s->OperatorText();
    }
    return out;
  }
};

// A sum: Term, then (IsMinus ? " - " : " + ") and the rest of the sum.
class TSqlExpression : public TSqlChain<TSqlExpression, TSqlTerm> {
 public:
  std::unique_ptr<TSqlTerm> Term;
  std::unique_ptr<TSqlExpression> Next;
  bool IsMinus = false;
  int8_t ColumnType = kSqlTypeNone;

  TSqlTerm* Head() const { return Term.get(); }
  const char* OperatorText() const { return IsMinus ? " - " : " + "; }
  // The type of the first term; the rest of a sum is computed but not
  // compared ("+" joins strings, dates and numbers).
  void CalcColumnType();
  // The factor of a single-factor expression; nullptr otherwise.
  TSqlFactor* GetSingleFactor() const;
  // Whether GetSqlExpression() is empty (a parameter bound to nothing),
  // found without printing.
  bool PrintsEmpty() const;
};

// A product: Factor, then (IsMultiply ? " * " : " / ") and the rest.
class TSqlTerm : public TSqlChain<TSqlTerm, TSqlFactor> {
 public:
  std::unique_ptr<TSqlFactor> Factor;
  std::unique_ptr<TSqlTerm> Next;
  bool IsMultiply = false;
  int8_t ColumnType = kSqlTypeNone;

  TSqlFactor* Head() const { return Factor.get(); }
  const char* OperatorText() const { return IsMultiply ? " * " : " / "; }
  // Raises code 44 when the factors of a "*" or "/" chain differ in type.
  void CalcColumnType();
};

class TSqlFactor {
 public:
  TSqlFactorSign Sign = TSqlFactorSign::sfsNone;
  bool IsLiteral = false;   // number, string, TRUE/FALSE, or a bound parameter
  std::string Value;        // literal text, parameter value or column name
  std::string ParamName;    // without colon; empty for no parameter
  std::unique_ptr<TSqlExpression> SubExpression;
  std::unique_ptr<TSqlFunction> Function;
  int8_t ColumnType = kSqlTypeNone;  // literal type, or the computed type
  TSqlGetColumnTypeEvent OnGetColumnType;

  std::string GetVdbExpression() const;
  std::string GetSqlExpression() const;
  void CalcColumnType();
  std::string GetInvolvedTables() const;
  bool GetIsAggregation() const;
  bool GetIsColumnName() const;
  bool GetIsLiteral() const { return IsLiteral; }
  bool GetIsFunction() const { return Function != nullptr; }
  bool GetIsParam() const { return !ParamName.empty(); }
  std::string GetLiteralValue() const;
  void SetParameter(const std::string& name, const std::string& value, int8_t columnType);
  void ClearParameterValues();
  void ReplaceQualifier(const TSqlQualifierChange& change);
  // A column named as it stands: no literal, parameter, sub-expression or
  // function.
  bool IsColumnReference() const;
};

class TSqlFunction {
 public:
  TFunctionId FunctionId = TFunctionId::sftNone;
  std::vector<std::unique_ptr<TSqlExpression>> Arguments;
  int8_t ColumnType = kSqlTypeNone;

  void AddArgument(std::unique_ptr<TSqlExpression> argument) {
    Arguments.push_back(std::move(argument));
  }
  static int GetCountArgumentsExpected() { return 1; }

  std::string GetVdbExpression() const;
  std::string GetSqlExpression() const;
  void CalcColumnType();
  std::string GetInvolvedTables() const;
  void SetParameter(const std::string& name, const std::string& value, int8_t columnType);
  void ClearParameterValues();
  void ReplaceQualifier(const TSqlQualifierChange& change);

 private:
  const TSqlExpression& Arg(size_t i) const;
};

// One predicate: Left Operator Right (BETWEEN: Left Low..Right; IS [NOT]
// NULL: no Right), or a parenthesised Condition.
class TSqlBooleanFactor {
 public:
  bool Negated = false;
  std::unique_ptr<TSqlExpression> Left;
  std::string Operator;  // "=", ">", "<", ">=", "<=", "<>", "LIKE", "BETWEEN",
                         // "IS NULL", "IS NOT NULL"
  std::unique_ptr<TSqlExpression> Right;
  std::unique_ptr<TSqlExpression> Low;
  std::unique_ptr<TSqlSearchCondition> Condition;

  std::string GetVdbExpression() const;
  std::string GetSqlExpression() const;
  // Computes the operands' types and brings literal operands into the
  // canonical text of the other operands' column types.
  void Prepare();
  void SetParameter(const std::string& name, const std::string& value, int8_t columnType);
  void ClearParameterValues();
  void ReplaceQualifier(const TSqlQualifierChange& change);
};

// An AND list of predicates.
class TSqlBooleanTerm : public TSqlChain<TSqlBooleanTerm, TSqlBooleanFactor> {
 public:
  std::unique_ptr<TSqlBooleanFactor> Factor;
  std::unique_ptr<TSqlBooleanTerm> Next;

  TSqlBooleanFactor* Head() const { return Factor.get(); }
  const char* OperatorText() const { return " AND "; }
};

// An OR list of AND lists.
class TSqlSearchCondition : public TSqlChain<TSqlSearchCondition, TSqlBooleanTerm> {
 public:
  std::unique_ptr<TSqlBooleanTerm> Term;
  std::unique_ptr<TSqlSearchCondition> Next;

  TSqlBooleanTerm* Head() const { return Term.get(); }
  const char* OperatorText() const { return " OR "; }
};

// Brings the literal text of factor into the engine's canonical text for a
// column of columnType (date, date-time, time) and gives the factor that
// type. Raises code 137 (dates) or 140 (times) with the literal as token.
// An unknown type (0) leaves the literal and its own type alone.
void FormatLiteralForColumn(TSqlFactor& factor, int8_t columnType);

// A string value as a literal of the engine's language. The language has no
// escape inside quotes, so a value that holds the quote character is written
// as a sum of pieces, each enclosed in a quote character it does not
// contain: abc gives "abc", x"y gives 'x"y', and a value with both kinds
// gives "a'b" + 'c"d'. The value must not hold a zero byte.
std::string QuoteVdbString(const std::string& value);

// text, or ESqlParser code 75 when it is longer than the engine takes: a
// translated text is refused, never cut.
const std::string& CheckVdbTextLength(const std::string& text);

}  // namespace vdb
