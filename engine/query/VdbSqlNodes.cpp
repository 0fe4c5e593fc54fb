/*
 * Turns a parsed SQL expression tree into the engine's native condition language
 * (GetVdbExpression) and back into SQL text (GetSqlExpression). The nodes are expressions built of
 * terms, factors, functions and Boolean factors, and each node forwards its work to its children.
 * CalcColumnType fixes types from the leaves upward. Prepare then uses those types to normalise
 * literals compared with date, time or timestamp operands, which is what lets GetVdbExpression
 * print a literal quoted or bare. SetParameter turns named parameter nodes into literals and
 * ClearParameterValues undoes that, while ReplaceQualifier renames table qualifiers of columns.
 * Every translation error is raised through RaiseSqlError and does not return.
 */
#include "engine/query/VdbSqlNodes.h"

#include <algorithm>

#include "engine/language/Vdb02.h"
#include "engine/query/VdbSqlScanner.h"
#include "engine/storage/Deklarat.h"
#include "engine/storage/VdbDate.h"
#include "engine/storage/VdbString.h"

namespace vdb {

namespace {

// Errors of translation and preparation carry no position.
[[noreturn]] void Fail(int16_t code, const std::string& token) { RaiseSqlError(code, 0, 0, token); }

// A factor without a sign prints no sign text.
const char* SignText(TSqlFactorSign sign) {
  switch (sign) {
    case TSqlFactorSign::sfsMinus: return "-";
    case TSqlFactorSign::sfsPlus: return "+";
    default: return "";
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A value that may stand unquoted in a native text: empty, a truth value, or
// a number, date or time (a digit, then digits, points, colons and
// underscores) with an optional sign. Nothing else can add code to the
// text it is written into.
bool IsPlainLiteral(const std::string& v) {
  // An empty value and the two truth words in any case pass. Otherwise an optional sign must be
  // followed by a digit and then only digits, '.', ':' or '_'. So "-12.5" and "12:30" pass, while
  // "+", "1e5" and "abc" fail.
  if (v.empty()) return true;
  size_t i = (v[0] == '+' || v[0] == '-') ? 1 : 0;
  // A number starts with a sign or a digit, which "true" and "false" do not.
  if (i == 0 && !IsDigit(v[0]))
    return StrCmpIAnsi(v, "true") == 0 || StrCmpIAnsi(v, "false") == 0;
  if (i >= v.size() || !IsDigit(v[i])) return false;
  for (; i < v.size(); ++i) {
    const char c = v[i];
    if (!IsDigit(c) && c != '.' && c != ':' && c != '_') return false;
  }
  return true;
}

// An enumeration value is written as its bare name; the compiler looks a
// name up as a built-in before it tries the column's values, so a name of a
// built-in is no value.
bool IsEnumerationName(const std::string& v) {
  if (v.empty() || !IsSqlIdentifierStart(v[0])) return false;
  for (char c : v) {
    if (!IsSqlNameChar(c)) return false;
  }
  uint8_t group = 0;
  uint8_t code = 0;
  // Group and code are found only for the lookups; a name known to either one is rejected.
  return !FindVdbFunc(v, group, code) && !FindStarFunc(v, code);
}

void ReplaceAll(std::string& s, char from, char to) { std::replace(s.begin(), s.end(), from, to); }

}  // namespace

// ---------------------------------------------------------------------------
// Helpers shared with the statements.

std::string MergeTableLists(const std::vector<std::string>& lists) {
  // Splits each comma-separated list, drops empty pieces, and returns the names sorted and without
  // exact duplicates. For example, {"b,a", "a,,c"} gives "a,b,c". Names differing only in case are
  // kept apart.
  std::vector<std::string> names;
  for (const std::string& list : lists) {
    size_t start = 0;
    while (start < list.size()) {
      size_t comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      if (comma > start) names.push_back(list.substr(start, comma - start));
      start = comma + 1;
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ',';
    out += n;
  }
  return out;
}

// Only the leading From part is replaced, matched without regard to case. With From "T1." and To
// "X.", "t1.Name" becomes "X.Name". An empty From changes nothing.
void TSqlQualifierChange::Apply(std::string& columnName) const {
  if (From.empty() || columnName.size() < From.size()) return;
  if (StrCmpIAnsi(std::string_view(columnName).substr(0, From.size()), From) != 0) return;
  columnName = To + columnName.substr(From.size());
}

// Cuts the value into the longest pieces that hold only one quote kind, wraps each piece in the
// other quote kind, and joins them with " + ". For example, a"b'c gives 'a"b' + "'c". The loop
// runs at least once, so an empty value still yields one pair of double quotes. A zero byte fails
// the check.
std::string QuoteVdbString(const std::string& value) {
  Check(value.find('\0') == std::string::npos, "Zero byte in a string literal");
  std::string out;
  size_t start = 0;
  do {
    // The longest piece from start that lacks one of the two quote kinds.
    bool hasDouble = false;
    bool hasSingle = false;
    size_t end = start;
    for (; end < value.size(); ++end) {
      const char c = value[end];
      if (c == '"' && hasSingle) break;
      if (c == '\'' && hasDouble) break;
      hasDouble = hasDouble || c == '"';
      hasSingle = hasSingle || c == '\'';
    }
    const char quote = hasDouble ? '\'' : '"';
    if (!out.empty()) out += " + ";
    out += quote;
    out.append(value, start, end - start);
    out += quote;
    start = end;
  } while (start < value.size());
  return out;
}

// Returns its argument unchanged so it can wrap an expression in place. Text longer than
// kSqlMaxVdbText raises kSqlErrStringTooLong.
const std::string& CheckVdbTextLength(const std::string& text) {
  if (text.size() > kSqlMaxVdbText) Fail(kSqlErrStringTooLong, "");
  return text;
}

// Date, timestamp and time literals are parsed and printed again in the engine's own form; text
// that does not parse raises an invalid date or time error. Every type except kSqlTypeNone becomes
// the literal's ColumnType, which then decides how GetVdbExpression writes it.
void FormatLiteralForColumn(TSqlFactor& factor, int8_t columnType) {
  switch (columnType) {
    case kSqlTypeNone:
      // An operand of unknown type says nothing about the literal: it keeps
      // its own type (a string literal stays quoted).
      return;
    case kSqlTypeDate: {
      PackedDate d = 0;
      if (StringToDatum(factor.Value, d) != 0) Fail(kSqlErrInvalidDate, factor.Value);
      factor.Value = DatumToString(d);
      break;
    }
    case kSqlTypeDateTime: {
      TVdbTimeStamp ts{};
      if (StringToVdbTimeStamp(factor.Value, ts) != 0) Fail(kSqlErrInvalidDate, factor.Value);
      factor.Value = VdbTimeStampToString(ts);
      break;
    }
    case kSqlTypeTime: {
      int32_t ms = 0;
      if (StringToVdbMSecs(factor.Value, ms) != 0) Fail(kSqlErrInvalidTime, factor.Value);
      try {
        factor.Value = VdbMSecsToString(ms, 1);
      } catch (const EDateTimeError&) {
        Fail(kSqlErrInvalidTime, factor.Value);
      }
      break;
    }
    default: break;
  }
  factor.ColumnType = columnType;
}

// ---------------------------------------------------------------------------
// TSqlExpression and TSqlTerm

void TSqlExpression::CalcColumnType() {
  // The expression takes the type of its own term only. Terms linked through Next are typed by
  // their own recursion and are not compared with it here.
  Term->CalcColumnType();
  ColumnType = Term->ColumnType;
  if (Next) Next->CalcColumnType();
}

// Returns a factor only when the expression is exactly one term holding one factor; otherwise it
// returns nullptr.
TSqlFactor* TSqlExpression::GetSingleFactor() const {
  if (Next || !Term || Term->Next) return nullptr;
  return Term->Factor.get();
}

bool TSqlExpression::PrintsEmpty() const {
  // An operator between two nodes prints, and so does a function, a
  // parenthesis, a sign or a value.
  const TSqlFactor* f = GetSingleFactor();
  return f != nullptr && f->Value.empty() && !f->SubExpression && !f->Function &&
         f->Sign == TSqlFactorSign::sfsNone;
}

// Each term is compared with the one after it, so the whole chain must share one type; otherwise
// kSqlErrTypeMismatch is raised.
void TSqlTerm::CalcColumnType() {
  Factor->CalcColumnType();
  ColumnType = Factor->ColumnType;
  if (Next) {
    Next->CalcColumnType();
    if (Next->ColumnType != ColumnType) Fail(kSqlErrTypeMismatch, "");
  }
}

// ---------------------------------------------------------------------------
// TSqlFactor

std::string TSqlFactor::GetVdbExpression() const {
  // The sign comes first. Then a sub-expression is printed in parentheses, a function through its
  // own translation, and a string literal through QuoteVdbString. Any other literal must be plain,
  // or for an enumeration also a bare value name, or kSqlErrInvalidNumber is raised.
  std::string s = SignText(Sign);
  if (SubExpression) return s + "(" + SubExpression->GetVdbExpression() + ")";
  if (Function) return s + Function->GetVdbExpression();
  if (IsLiteral) {
    if (ColumnType == kSqlTypeString) return s + QuoteVdbString(Value);
    const bool plain = ColumnType == kSqlTypeEnumeration ? IsEnumerationName(Value) || IsPlainLiteral(Value)
                                                          : IsPlainLiteral(Value);
    if (!plain) Fail(kSqlErrInvalidNumber, Value);
    s += Value;
    return s;
  }
  // A column is written as "$name": the language takes that for a column
  // before anything else, so that a column named like a built-in, a
  // variable or a procedure (Today, Round, Note) is the column.
  if (IsColumnReference() && Value != "*") s += '$';
  s += Value;
  return s;
}

std::string TSqlFactor::GetSqlExpression() const {
  std::string s = SignText(Sign);
  // Value is tested first: a literal prints in double quotes, and a column prints its name.
  if (!Value.empty()) return s + (IsLiteral ? "\"" + Value + "\"" : Value);
  if (SubExpression) return s + "(" + SubExpression->GetSqlExpression() + ")";
  if (Function) return s + Function->GetSqlExpression();
  return s;
}

// A literal keeps the type it was given when bound or formatted. A column name asks
// OnGetColumnType for its type.
void TSqlFactor::CalcColumnType() {
  if (SubExpression) {
    SubExpression->CalcColumnType();
    ColumnType = SubExpression->ColumnType;
  } else if (Function) {
    Function->CalcColumnType();
    ColumnType = Function->ColumnType;
  } else if (!IsLiteral) {
    OnGetColumnType(Value, ColumnType);
  }
}

bool TSqlFactor::IsColumnReference() const {
  // A parameter node, bound or not, is never a column reference.
  return !IsLiteral && ParamName.empty() && !SubExpression && !Function;
}

// A qualified column contributes the text before its first dot. An unqualified column contributes
// nothing, because MergeTableLists skips empty lists.
std::string TSqlFactor::GetInvolvedTables() const {
  if (SubExpression) return SubExpression->GetInvolvedTables();
  if (Function) return Function->GetInvolvedTables();
  if (IsColumnReference()) {
    const size_t dot = Value.find('.');
    if (dot != std::string::npos) return Value.substr(0, dot);
  }
  return std::string();
}

// Only the factor's own function is checked; an aggregate nested inside a sub-expression or an
// argument does not count.
bool TSqlFactor::GetIsAggregation() const {
  if (!Function) return false;
  switch (Function->FunctionId) {
    case TFunctionId::sftMax:
    case TFunctionId::sftMin:
    case TFunctionId::sftAvg:
    case TFunctionId::sftSum:
    case TFunctionId::sftCount: return true;
    default: return false;
  }
}

bool TSqlFactor::GetIsColumnName() const {
  // Unlike IsColumnReference, this rejects a signed factor but accepts a sub-expression or a
  // parameter.
  return !Function && Sign == TSqlFactorSign::sfsNone && !IsLiteral;
}

std::string TSqlFactor::GetLiteralValue() const {
  return IsLiteral ? SignText(Sign) + Value : std::string();
}

void TSqlFactor::SetParameter(const std::string& name, const std::string& value,
                              int8_t columnType) {
  // The name is matched without regard to case. Binding makes the node a literal with the given
  // value and type, and the recursion binds every occurrence in the tree.
  if (!ParamName.empty() && StrCmpIAnsi(ParamName, name) == 0) {
    Value = value;
    ColumnType = columnType;
    IsLiteral = true;
  }
  if (SubExpression) SubExpression->SetParameter(name, value, columnType);
  if (Function) Function->SetParameter(name, value, columnType);
}

void TSqlFactor::ClearParameterValues() {
  // An unbound parameter is neither a literal nor a value; its ColumnType stays as it was bound.
  if (!ParamName.empty()) {
    IsLiteral = false;
    Value.clear();
  }
  if (SubExpression) SubExpression->ClearParameterValues();
  if (Function) Function->ClearParameterValues();
}

void TSqlFactor::ReplaceQualifier(const TSqlQualifierChange& change) {
  // Only column references are renamed; literals and parameters keep their text.
  if (IsColumnReference()) change.Apply(Value);
  if (SubExpression) SubExpression->ReplaceQualifier(change);
  if (Function) Function->ReplaceQualifier(change);
}

// ---------------------------------------------------------------------------
// TSqlFunction

const TSqlExpression& TSqlFunction::Arg(size_t i) const {
  // Fails the check when the argument is absent or null.
  Check(i < Arguments.size() && Arguments[i] != nullptr, "Missing function argument");
  return *Arguments[i];
}

// Aggregates, UPPER, LOWER and the date parts keep their names. COUNT(*) becomes COUNT(0).
std::string TSqlFunction::GetVdbExpression() const {
  using F = TFunctionId;
  auto one = [&](const char* name) { return std::string(name) + "(" + Arg(0).GetVdbExpression() + ")"; };
  const bool onTime = !Arguments.empty() && Arg(0).ColumnType == kSqlTypeTime;
  switch (FunctionId) {
    case F::sftMax: return one("MAX");
    case F::sftMin: return one("MIN");
    case F::sftAvg: return one("AVG");
    case F::sftSum: return one("SUM");
    case F::sftCount: {
      const std::string a0 = Arg(0).GetVdbExpression();
      return a0 == "*" ? "COUNT(0)" : "COUNT(" + a0 + ")";
    }
    case F::sftUpper: return one("UPPER");
    case F::sftLower: return one("LOWER");
    case F::sftExtractYear: return one("YEAR");
    case F::sftExtractMonth: return one("MONTH");
    case F::sftExtractDay: return one("DAY");
    // A time column holds minutes; the hour, minute and second functions
    // read fractions of a day.
    case F::sftExtractHour:
      // A time column of 150 minutes divided by 1440 is 150/1440 of a day, which HOUR reads as 2.
      return onTime ? "HOUR((" + Arg(0).GetVdbExpression() + ")/1440)" : one("HOUR");
    case F::sftExtractMinute:
      return onTime ? "MINUTE((" + Arg(0).GetVdbExpression() + ")/1440)" : one("MINUTE");
    case F::sftExtractSecond:
      return onTime ? "SECOND(" + Arg(0).GetVdbExpression() + "/1440)" : one("SECOND");
    case F::sftSubString: {
      const std::string a0 = Arg(0).GetVdbExpression();
      // SUBSTRING(s FROM p FOR n) keeps the last Length - p + 1 characters, then the first n of
      // those. For "abcdef" with p 3, 6 - 3 + 1 = 4 gives "cdef", and n 2 gives "cd".
      std::string s = "RightStr(" + a0 + ", Length(" + a0 + ") - " + Arg(1).GetVdbExpression() + " + 1)";
      if (Arguments.size() > 2) s = "LeftStr(" + s + "," + Arg(2).GetVdbExpression() + ")";
      return s;
    }
    case F::sftTrimBoth: {
      const std::string a0 = Arg(0).GetVdbExpression();
      // Argument 0 holds the characters to trim and argument 1 the string; the native functions
      // take the string first. BOTH trims the right side, then the left.
      return "LTrim(RTrim(" + Arg(1).GetVdbExpression() + ", " + a0 + "), " + a0 + ")";
    }
    case F::sftTrimLeading:
      return "LTrim(" + Arg(1).GetVdbExpression() + ", " + Arg(0).GetVdbExpression() + ")";
    case F::sftTrimTrailing:
      return "RTrim(" + Arg(1).GetVdbExpression() + ", " + Arg(0).GetVdbExpression() + ")";
    case F::sftNone: break;
  }
  // sftNone and any value no case names end here.
  throw EAssertionFailed("Invalid SQL function");
}

std::string TSqlFunction::GetSqlExpression() const {
  using F = TFunctionId;
  auto wrap = [&](const char* head) { return std::string(head) + Arg(0).GetSqlExpression() + ")"; };
  switch (FunctionId) {
    case F::sftMax: return wrap("MAX(");
    case F::sftMin: return wrap("MIN(");
    case F::sftSum: return wrap("SUM(");
    case F::sftAvg: return wrap("AVG(");
    case F::sftCount: return wrap("COUNT(");
    case F::sftUpper: return wrap("UPPER(");
    case F::sftLower: return wrap("LOWER(");
    case F::sftExtractYear: return wrap("EXTRACT(YEAR FROM ");
    case F::sftExtractMonth: return wrap("EXTRACT( MONTH FROM ");
    case F::sftExtractDay: return wrap("EXTRACT(DAY FROM ");
    case F::sftExtractHour: return wrap("EXTRACT(HOUR FROM ");
    case F::sftExtractMinute: return wrap("EXTRACT(MINUTE FROM ");
    case F::sftExtractSecond: return wrap("EXTRACT(SECOND FROM ");
    case F::sftSubString: {
      std::string s = "SUBSTRING(" + Arg(0).GetSqlExpression() + " FROM " + Arg(1).GetSqlExpression();
      if (Arguments.size() > 2) s += " FOR " + Arg(2).GetSqlExpression();
      return s + ")";
    }
    case F::sftTrimBoth:
    case F::sftTrimLeading:
    case F::sftTrimTrailing: {
      const char* head = FunctionId == F::sftTrimBoth      ? "TRIM(BOTH "
                         : FunctionId == F::sftTrimLeading ? "TRIM(LEADING "
                                                           : "TRIM(TRAILING ";
      return head + Arg(0).GetSqlExpression() + " FROM " + Arg(1).GetSqlExpression() + ")";
    }
    case F::sftNone: break;
  }
  throw EAssertionFailed("Invalid SQL function");
}

// String functions give a string. Every other function, aggregates and EXTRACT included, gives a
// float whatever its argument type. The arguments are typed as well, so GetVdbExpression can test
// whether its first argument is a time.
void TSqlFunction::CalcColumnType() {
  switch (FunctionId) {
    case TFunctionId::sftUpper:
    case TFunctionId::sftLower:
    case TFunctionId::sftSubString:
    case TFunctionId::sftTrimBoth:
    case TFunctionId::sftTrimLeading:
    case TFunctionId::sftTrimTrailing: ColumnType = kSqlTypeString; break;
    default: ColumnType = kSqlTypeFloat; break;
  }
  for (auto& a : Arguments) a->CalcColumnType();
}

std::string TSqlFunction::GetInvolvedTables() const {
  std::vector<std::string> lists;
  // Each argument's tables are merged into one sorted list without duplicates.
  for (const auto& a : Arguments) lists.push_back(a->GetInvolvedTables());
  return MergeTableLists(lists);
}

void TSqlFunction::SetParameter(const std::string& name, const std::string& value,
                                int8_t columnType) {
  for (auto& a : Arguments) a->SetParameter(name, value, columnType);
}

void TSqlFunction::ClearParameterValues() {
  for (auto& a : Arguments) a->ClearParameterValues();
}

void TSqlFunction::ReplaceQualifier(const TSqlQualifierChange& change) {
  for (auto& a : Arguments) a->ReplaceQualifier(change);
}

// ---------------------------------------------------------------------------
// TSqlBooleanFactor

std::string TSqlBooleanFactor::GetVdbExpression() const {
  const std::string prefix = Negated ? "NOT " : "";
  // BETWEEN prints with VON and BIS, Low being the lower bound and Right the upper one. LIKE keeps
  // its name, and the printed pattern has % turned into * and _ into ?.
  if (Condition) return prefix + "(" + Condition->GetVdbExpression() + ")";
  if (Left && Right) {
    if (Operator == "BETWEEN") {
      Check(Low != nullptr, "Invalid Boolean factor");
      return prefix + Left->GetVdbExpression() + " VON " + Low->GetVdbExpression() + " BIS " +
             Right->GetVdbExpression();
    }
    if (Operator == "LIKE") {
      std::string pattern = Right->GetVdbExpression();
      ReplaceAll(pattern, '%', '*');
      ReplaceAll(pattern, '_', '?');
      return prefix + Left->GetVdbExpression() + " LIKE " + pattern;
    }
    // An operand that prints back empty and is no string is a parameter
    // bound to an empty value: equality with it means "the other side is
    // empty". The other side is written in the native language.
    const TSqlExpression* other = nullptr;
    // When both sides print empty, Left is tested first, so Right becomes the side that is
    // written.
    if (Left->PrintsEmpty() && Left->ColumnType != kSqlTypeString) {
      other = Right.get();
    } else if (Right->PrintsEmpty() && Right->ColumnType != kSqlTypeString) {
      other = Left.get();
    }
    if (other != nullptr) {
      if (Operator == "=") return prefix + "NOT " + other->GetVdbExpression();
      if (Operator == "<>") return prefix + other->GetVdbExpression();
      // Fail does not return, so no other operator gets past an empty operand.
      Fail(kSqlErrExpected, "= or <>");
    }
    std::string text = prefix;
    text += Left->GetVdbExpression();
    text += ' ';
    text += Operator;
    text += ' ';
    text += Right->GetVdbExpression();
    return text;
  }
  if (Left) {
    // With a single operand, IS NULL prints the operand negated and IS NOT NULL prints it as it
    // is; any other operator raises an error.
    if (Operator == "IS NULL") return prefix + "NOT " + Left->GetVdbExpression();
    if (Operator == "IS NOT NULL") return prefix + Left->GetVdbExpression();
    Fail(kSqlErrExpected, "IS NULL or IS NOT NULL");
  }
  // A factor without operands prints only its optional NOT.
  return prefix;
}

std::string TSqlBooleanFactor::GetSqlExpression() const {
  std::string s = Negated ? "NOT " : "";
  if (Condition) return s + "(" + Condition->GetSqlExpression() + ")";
  if (!Left) throw EAssertionFailed("Invalid Boolean factor");
  s += Left->GetSqlExpression() + " " + Operator;
  // With Low present, the text reads "x BETWEEN low AND high".
  if (Low) s += " " + Low->GetSqlExpression() + " AND";
  if (Right) s += " " + Right->GetSqlExpression();
  return s;
}

// Each operand is typed, and every other operand that is a literal is then formatted for that
// type. A literal compared with a time column is therefore parsed and printed again as a time.
// Operands are visited as Left, Right and then Low, so a later operand's type is applied after an
// earlier one's. A literal operand has its own type and usually gives kSqlTypeNone, which leaves
// the other literals unchanged.
void TSqlBooleanFactor::Prepare() {
  if (Condition) {
    Condition->Prepare();
    return;
  }
  TSqlExpression* operands[] = {Left.get(), Right.get(), Low.get()};
  for (TSqlExpression* x : operands) {
    if (x == nullptr) continue;
    x->CalcColumnType();
    for (TSqlExpression* y : operands) {
      if (y == nullptr || y == x || !y->GetIsLiteral()) continue;
      FormatLiteralForColumn(*y->GetSingleFactor(), x->ColumnType);
    }
  }
}

void TSqlBooleanFactor::SetParameter(const std::string& name, const std::string& value,
                                     int8_t columnType) {
  // A parameter is bound wherever it occurs: in either operand, the lower bound, or a nested
  // condition.
  if (Left) Left->SetParameter(name, value, columnType);
  if (Right) Right->SetParameter(name, value, columnType);
  if (Low) Low->SetParameter(name, value, columnType);
  if (Condition) Condition->SetParameter(name, value, columnType);
}

void TSqlBooleanFactor::ClearParameterValues() {
  // Clears in the same four places that SetParameter binds.
  if (Left) Left->ClearParameterValues();
  if (Right) Right->ClearParameterValues();
  if (Low) Low->ClearParameterValues();
  if (Condition) Condition->ClearParameterValues();
}

void TSqlBooleanFactor::ReplaceQualifier(const TSqlQualifierChange& change) {
  // Column qualifiers are renamed in all operands and in any nested condition.
  if (Left) Left->ReplaceQualifier(change);
  if (Right) Right->ReplaceQualifier(change);
  if (Low) Low->ReplaceQualifier(change);
  if (Condition) Condition->ReplaceQualifier(change);
}

}  // namespace vdb
