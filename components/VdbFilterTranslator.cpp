/*
 * Parses a filter text by recursive descent into a tree of or-chains, and-chains, factors and
 * operands, and writes the tree back as text. TFilterParser holds the source, the position and the
 * current token; each node's Parse starts at the current token and leaves the parser on the first
 * token it does not consume. When a comparison pairs a field name with a literal, the literal is
 * rewritten into a fixed form chosen by that field's engine type from the field definitions.
 */
#include "components/VdbFilterTranslator.h"

#include <cstring>
#include <utility>

#include "components/Exceptions.h"
#include "components/Format.h"
#include "components/TextConversions.h"
#include "components/VdbFieldDefs.h"
#include "components/VdbMessages.h"

namespace vdb {

namespace {

// Besides the ASCII letters, seven further single-byte character codes are accepted as the start
// of a name.
bool IsNameStart(char c) {
  switch (static_cast<unsigned char>(c)) {
    case 0xE4:
    case 0xF6:
    case 0xFC:
    case 0xDF:
    case 0xC4:
    case 0xD6:
    case 0xDC:
      return true;
    default:
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
}

// Digits, '_' and '-' may follow the first character, so "a-b" is read as one name.
bool IsNamePart(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

// strchr would also match the terminating zero of set, so '\0' is excluded explicitly.
bool IsOneOf(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

bool IsComparison(const std::string& op) {
  return op == "=" || op == ">" || op == "<" || op == "<>" || op == ">=" || op == "<=";
}

bool IsOperator(const std::string& token) {
  return IsComparison(token) || SameText(token, "has") || SameText(token, "like");
}

bool IsLiteral(const TFilterFactor& f) {
  return f.Kind == TFilterFactor::fkString || f.Kind == TFilterFactor::fkNumber;
}

}  // namespace

TFilterParser::TFilterParser(TVdbFieldDefs& fields, const FormatSettings& settings,
                             std::string tableName)
    : fields_(fields), settings_(settings), tableName_(std::move(tableName)) {}

TVdbDataType TFilterParser::GetFieldType(const std::string& name) const {
  // Only the data set's own table qualifies one of its fields; any other
  // qualified name is no field the definitions know.
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return fields_.FieldByName(name)->DataTypeVdb();
  const std::string column = name.substr(dot + 1);
  // With the table "fees", "fees.Year" finds Year, while "other.Year" or "fees.a.b" raise field
  // not found.
  TVdbFieldDef* def = !tableName_.empty() && SameText(name.substr(0, dot), tableName_) &&
                              column.find('.') == std::string::npos
                          ? fields_.Find(column)
                          : nullptr;
  if (def == nullptr) throw DatabaseError(Format(msg::SFieldNotFound, {name}));
  return def->DataTypeVdb();
}

void TFilterParser::NextToken() {
  const size_t n = source_.size();
  // Only space, CR and LF are skipped; a tab reaches the last branch and raises.
  while (pos_ < n && (source_[pos_] == '\n' || source_[pos_] == '\r' || source_[pos_] == ' '))
    ++pos_;
  token_.clear();
  if (pos_ >= n) return;
  const char c = source_[pos_];
  // A number token may contain commas and several points, so "1,5" or "1.2.3" is one token; a sign
  // is accepted only as its first character.
  if (IsOneOf(c, ",.+-0123456789")) {
    token_ += source_[pos_++];
    while (pos_ < n && IsOneOf(source_[pos_], ",.0123456789")) token_ += source_[pos_++];
  } else if (IsOneOf(c, "=<>")) {
    while (pos_ < n && IsOneOf(source_[pos_], "=<>")) token_ += source_[pos_++];
  } else if (c == '\'') {
    // The string token keeps its opening quote but not the closing one, and a doubled quote is
    // stored once: 'it''s' becomes the token 'it's. An unterminated string ends at the end of the
    // text.
    token_ += source_[pos_++];
    while (pos_ < n) {
      if (source_[pos_] != '\'') {
        token_ += source_[pos_++];
      } else if (pos_ + 1 < n && source_[pos_ + 1] == '\'') {
        token_ += '\'';
        pos_ += 2;
      } else {
        ++pos_;  // the closing quote
        break;
      }
    }
  } else if (IsNameStart(c)) {
    // A point followed by a letter goes on with the name: a column
    // qualified by its table ("fees.Year").
    while (pos_ < n && (IsNamePart(source_[pos_]) ||
                        (source_[pos_] == '.' && pos_ + 1 < n && IsNameStart(source_[pos_ + 1]))))
      token_ += source_[pos_++];
  } else if (c == '(' || c == ')') {
    token_ += source_[pos_++];
  } else {
    RaiseDatabaseError(
        Format("Unexpected character in filter expression: %s", {std::string(1, c)}));
  }
}

void TFilterParser::Parse(const std::string& text) {
  root_.reset();
  source_ = text;
  pos_ = 0;
  NextToken();
  // An empty or blank filter leaves no tree, so GetText returns the empty string.
  if (token_.empty()) return;
  auto root = std::make_unique<TFilterBooleanExpression>();
  root->Parse(*this);
  // Input left over after a complete expression raises, e.g. a ')' without a matching '('.
  if (!token_.empty())
    RaiseDatabaseError(Format("Unexpected token in filter expression: %s", {token_}));
  // The tree is kept only after a complete parse; on any error root_ stays reset.
  root_ = std::move(root);
}

std::string TFilterParser::GetText() const { return root_ ? root_->GetText() : std::string(); }

void TFilterBooleanExpression::Parse(TFilterParser& parser) {
  Term = std::make_unique<TFilterBooleanTerm>();
  Term->Parse(parser);
  // Both levels recurse to the right, so "a or b or c" becomes a right-leaning chain; and binds
  // tighter because each term is a chain of factors.
  if (SameText(parser.Token(), "or")) {
    parser.NextToken();
    Rest = std::make_unique<TFilterBooleanExpression>();
    Rest->Parse(parser);
  }
}

std::string TFilterBooleanExpression::GetText() const {
  std::string text = Term->GetText();
  if (Rest) text += " or " + Rest->GetText();
  return text;
}

void TFilterBooleanTerm::Parse(TFilterParser& parser) {
  Factor = std::make_unique<TFilterBooleanFactor>();
  Factor->Parse(parser);
  if (SameText(parser.Token(), "and")) {
    parser.NextToken();
    Rest = std::make_unique<TFilterBooleanTerm>();
    Rest->Parse(parser);
  }
}

std::string TFilterBooleanTerm::GetText() const {
  std::string text = Factor->GetText();
  if (Rest) text += " and " + Rest->GetText();
  return text;
}

void TFilterBooleanFactor::Parse(TFilterParser& parser) {
  if (SameText(parser.Token(), "not")) {
    Negated = true;
    parser.NextToken();
  }
  // Reached at the end of the input, e.g. after a trailing "and" or "not".
  if (parser.Token().empty()) RaiseDatabaseError("( expected");
  if (parser.Token() == "(") {
    parser.NextToken();
    SubExpression = std::make_unique<TFilterBooleanExpression>();
    SubExpression->Parse(parser);
    if (parser.Token() != ")") RaiseDatabaseError(") expected");
    parser.NextToken();
    return;
  }
  Left = std::make_unique<TFilterFactor>();
  Left->Parse(parser);
  // A factor without an operator stands alone, e.g. a Boolean field name or True.
  if (!IsOperator(parser.Token())) return;
  Operator = parser.Token();
  parser.NextToken();
  Right = std::make_unique<TFilterFactor>();
  Right->Parse(parser);
  if (!IsComparison(Operator)) return;  // "has" and "like" keep their literals
  // Only a name compared with a string or number literal is converted, whichever side the literal
  // is on; two names or two literals stay as written.
  if (Right->Kind == TFilterFactor::fkName && IsLiteral(*Left))
    Left->ConvertLiteral(parser.GetFieldType(Right->Text), parser.Settings());
  else if (Left->Kind == TFilterFactor::fkName && IsLiteral(*Right))
    Right->ConvertLiteral(parser.GetFieldType(Left->Text), parser.Settings());
}

std::string TFilterBooleanFactor::GetText() const {
  std::string text;
  if (SubExpression) {
    text = "(" + SubExpression->GetText() + ")";
  } else {
    text = Left->GetText();
    if (Right) text += " " + Operator + " " + Right->GetText();
  }
  return Negated ? "not " + text : text;
}

void TFilterFactor::Parse(TFilterParser& parser) {
  Text = parser.Token();
  // The kind comes from the first character only; a string token still carries its opening quote
  // here.
  const char first = Text.empty() ? '\0' : Text[0];
  if (first == '\'')
    Kind = fkString;
  else if (first == '+' || first == '-' || (first >= '0' && first <= '9') ||
           (first != '\0' && first == parser.Settings().DecimalSeparator))
    Kind = fkNumber;
  else if (SameText(Text, "True") || SameText(Text, "False"))
    Kind = fkBoolean;
  else
    Kind = fkName;
  parser.NextToken();
}

void TFilterFactor::ConvertLiteral(TVdbDataType type, const FormatSettings& settings) {
  // The written forms are fixed: format them with the default settings,
  // whose time separator is ':'.
  const FormatSettings& out = DefaultFormatSettings();
  // Bare marks a converted string whose Text no longer holds the opening quote, so a second
  // conversion is skipped and GetText writes it unquoted.
  if (Kind == fkString && !Bare) {
    const std::string content = Text.substr(1);
    switch (type) {
      case TVdbDataType::dtBoolean: {
        const std::string upper = UpperCase(content);
        // Any other text given for a Boolean field is kept in upper case.
        Text = upper == "TRUE" ? "True" : upper == "FALSE" ? "False" : upper;
        break;
      }
      case TVdbDataType::dtDate:
        Text = FormatDateTime("dd.mm.yyyy", StrToDate(content, settings), out);
        break;
      case TVdbDataType::dtTime:
        Text = FormatDateTime("hh:nn", StrToTime(content, settings), out);
        break;
      case TVdbDataType::dtDateTime:
        Text = FormatDateTime("dd.mm.yyyy_hh:nn:ss.zzz", StrToDateTime(content, settings), out);
        break;
      case TVdbDataType::dtEnum:
        Text = content;
        break;
      // Strings compared with fields of other types keep their quoted form.
      default:
        return;
    }
    Bare = true;
  } else if (Kind == fkNumber && type == TVdbDataType::dtFloat) {
    // The number is parsed with the given settings' separators, so "1,5" works where ',' is the
    // decimal separator, and is written back through FloatToFixed with 15.
    Text = FloatToFixed(StrToFloat(Text, settings), 15);
  }
}

std::string TFilterFactor::GetText() const {
  if (Kind != fkString || Bare) return Text;
  const std::string content = Text.substr(1);
  // Content that holds a single quote is wrapped in double quotes instead, since NextToken already
  // reduced doubled quotes; the token 'it's is written as "it's".
  const char quote = content.find('\'') != std::string::npos ? '"' : '\'';
  return quote + content + quote;
}

}  // namespace vdb
