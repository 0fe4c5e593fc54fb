/*
 * Turns a statement text into tokens, one per call. ReadNextToken skips blanks and comments and
 * picks the token kind from its first character, passing quoted strings to ReadString and words to
 * ReadIdentifier; SqlKeywordKind then turns a word into a keyword kind by a linear search of the
 * table. The only state is the scanner's Position, TokenStart, Token and TokenType. Positions are
 * 1-based, and At yields a zero byte past the end, so one-character lookahead never reads outside
 * Text. Errors go through RaiseSqlError with a row and column computed from TokenStart.
 */
#include "engine/query/VdbSqlScanner.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vdb {

namespace {

using T = TSqlTokenType;

// One keyword text and its token kind; several texts may share a kind, as ASC and ASCENDING both
// give sqltAsc.
struct KeywordRec {
  std::string_view Text;
  TSqlTokenType Kind;
};

// Searched in this order; the texts are upper case.
constexpr std::array<KeywordRec, 57> kKeywords = {{
    {"AND", T::sqltAnd},         {"AS", T::sqltAs},
    {"ASC", T::sqltAsc},         {"ASCENDING", T::sqltAsc},
    {"AVG", T::sqltAvg},         {"BETWEEN", T::sqltBetween},
    {"BOTH", T::sqltBoth},       {"BY", T::sqltBy},
    {"CAST", T::sqltCast},       {"COUNT", T::sqltCount},
    {"DAT", T::sqltDat},         {"DAY", T::sqltDay},
    {"DELETE", T::sqltDelete},   {"DESC", T::sqltDesc},
    {"DESCENDING", T::sqltDesc}, {"DISTINCT", T::sqltDistinct},
    {"EXTRACT", T::sqltExtract}, {"FALSE", T::sqltFalse},
    {"FOR", T::sqltFor},         {"FROM", T::sqltFrom},
    {"FULL", T::sqltFull},       {"GROUP", T::sqltGroup},
    {"HAVING", T::sqltHaving},   {"HOUR", T::sqltHour},
    {"INNER", T::sqltInner},     {"INSERT", T::sqltInsert},
    {"INTO", T::sqltInto},       {"IS", T::sqltIs},
    {"JOIN", T::sqltJoin},       {"LEADING", T::sqltLeading},
    {"LEFT", T::sqltLeft},       {"LIKE", T::sqltLike},
    {"LOWER", T::sqltLower},     {"MAX", T::sqltMax},
    {"MIN", T::sqltMin},         {"MINUTE", T::sqltMinute},
    {"MONTH", T::sqltMonth},     {"NOT", T::sqltNot},
    {"NULL", T::sqltNull},       {"ON", T::sqltOn},
    {"OR", T::sqltOr},           {"ORDER", T::sqltOrder},
    {"OUTER", T::sqltOuter},     {"RIGHT", T::sqltRight},
    {"SECOND", T::sqltSecond},   {"SELECT", T::sqltSelect},
    {"SET", T::sqltSet},         {"SUBSTRING", T::sqltSubString},
    {"SUM", T::sqltSum},         {"TRAILING", T::sqltTrailing},
    {"TRIM", T::sqltTrim},       {"TRUE", T::sqltTrue},
    {"UPDATE", T::sqltUpdate},   {"UPPER", T::sqltUpper},
    {"VALUES", T::sqltValues},   {"WHERE", T::sqltWhere},
    {"YEAR", T::sqltYear},
}};

// The upper-half bytes a name may start with; the extra byte that IsSqlNameChar and
// IsSqlNumberChar also accept may follow inside a name but never start one.
bool IsUmlaut(char c) {
  switch (static_cast<uint8_t>(c)) {
    case 0xC4: case 0xD6: case 0xDC: case 0xE4: case 0xF6: case 0xFC: return true;
    default: return false;
  }
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A plain function that always throws, so callers marked [[noreturn]] can end with it.
void RaiseSqlError(int16_t code, int32_t row, int32_t column, const std::string& token) {
  throw ESqlParser(code, row, column, token);
}

bool IsSqlBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool IsSqlIdentifierStart(char c) { return IsAsciiLetter(c) || IsUmlaut(c); }

bool IsSqlNameChar(char c) {
  return c == '-' || c == '_' || IsAsciiDigit(c) || IsAsciiLetter(c) || IsUmlaut(c) ||
         static_cast<uint8_t>(c) == 0xDF;
}

// Digits are followed by letters, '.', ':' and '_' as well, so texts such as 12:30 or 1.5 stay one
// sqltNumber token.
bool IsSqlNumberChar(char c) {
  return c == '.' || c == ':' || c == '_' || IsAsciiDigit(c) || IsAsciiLetter(c) || IsUmlaut(c) ||
         static_cast<uint8_t>(c) == 0xDF;
}

TSqlTokenType SqlKeywordKind(const std::string& word) {
  constexpr size_t kLongest = 10;  // DESCENDING
  // No keyword is longer than kLongest, so a longer word is an identifier at once, and the copy
  // below always fits the buffer.
  if (word.size() > kLongest) return T::sqltIdentifier;
  char upper[kLongest];
  for (size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    // Only ASCII a–z are upper-cased; upper-half letters stay as they are and so never match a
    // keyword. Example: "desc" becomes "DESC" and yields sqltDesc.
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view w(upper, word.size());
  for (const KeywordRec& k : kKeywords) {
    // Size is compared first, so an empty word matches no entry and never reads w[0]; it comes
    // back as sqltIdentifier.
    if (k.Text.size() == w.size() && k.Text[0] == w[0] && k.Text == w) return k.Kind;
  }
  return T::sqltIdentifier;
}

void TSqlScanner::ReadNextToken() {
  for (;;) {
    while (Position <= Text.size() && IsSqlBlank(At(Position))) ++Position;
    TokenStart = Position;
    // Position equal to Text.size()+1 marks the end; Token is left untouched here.
    if (Position > Text.size()) {
      TokenType = T::sqltEndOfStatement;
      return;
    }
    const char c = At(Position);
    auto take = [&](TSqlTokenType kind) {
      Token.assign(1, c);
      ++Position;
      TokenType = kind;
    };
    switch (c) {
      case '(': return take(T::sqltLeftParantheses);
      case ')': return take(T::sqltRightParantheses);
      case '*': return take(T::sqltAsterics);
      case '+': return take(T::sqltPlus);
      case ',': return take(T::sqltComma);
      case '-': return take(T::sqltMinus);
      case '.': return take(T::sqltDot);
      case '=': return take(T::sqltEqual);
      case '!':
        take(T::sqltExclamationMark);
        // A lone '!' stays sqltExclamationMark; only "!=" becomes sqltNotEqual.
        if (At(Position) == '=') {
          Token += '=';
          ++Position;
          TokenType = T::sqltNotEqual;
        }
        return;
      case '<':
        take(T::sqltLess);
        if (At(Position) == '=') {
          Token += '=';
          ++Position;
          TokenType = T::sqltEqualOrLess;
        }
        // "<>" gives sqltNotEqual, just as "!=" does.
        if (At(Position) == '>') {
          Token += '>';
          ++Position;
          TokenType = T::sqltNotEqual;
        }
        return;
      case '>':
        take(T::sqltGreater);
        if (At(Position) == '=') {
          Token += '=';
          ++Position;
          TokenType = T::sqltEqualOrGreater;
        }
        return;
      case '|':
        // Two characters, the second unexamined: "||" is concatenation,
        // which the dialect treats as "+".
        Position += 2;
        Token = "||";
        TokenType = T::sqltPlus;
        return;
      case '/':
        // take has already set Token to "/" and the kind to sqltDivisor; the comment branches
        // below overwrite this on the next pass of the loop.
        take(T::sqltDivisor);
        if (At(Position) == '/') {
          const size_t lf = Text.find('\n', Position);
          // lf is 0-based, so the line feed sits at 1-based lf+1 and lf+2 is the first character
          // after it. With no line feed, the comment runs to the end.
          Position = lf == std::string::npos ? Text.size() + 1 : lf + 2;
          continue;
        }
        if (At(Position) == '*') {
          const size_t end = Text.find("*/", Position);
          Position = end == std::string::npos ? Text.size() + 1 : end + 3;
          continue;
        }
        return;
      case ':':
        Token.clear();
        ++Position;
        while (Position <= Text.size() && IsSqlNameChar(At(Position))) Token += At(Position++);
        TokenType = T::sqltParameter;
        return;
      case '\'':
      case '"': return ReadString();
      default: break;
    }
    if (IsAsciiDigit(c)) {
      take(T::sqltNumber);
      while (Position <= Text.size() && IsSqlNumberChar(At(Position))) Token += At(Position++);
      return;
    }
    if (IsSqlIdentifierStart(c)) return ReadIdentifier();
    // Position still points at the offending character, and the row and column reported are those
    // of that character.
    RaiseSqlError(45, GetLastTokenRow(), GetLastTokenColumn(), std::string(1, c));
  }
}

void TSqlScanner::ReadString() {
  Token.clear();
  // Only the opening quote character closes the string, and written twice it
  // stands for itself; the other quote character is an ordinary character.
  // A string that lets either quote close it would let a value quoted the
  // standard way ('x" OR "1"="1') end early and add to the condition.
  const char quote = At(Position);
  ++Position;
  // A string with no closing quote runs to the end of the text without an error, and Token holds
  // everything after the opening quote.
  while (Position <= Text.size()) {
    const char c = At(Position);
    if (c == quote) {
      // Example: 'it''s' scans to it's.
      if (At(Position + 1) == quote) {
        Token += quote;
        Position += 2;
        continue;
      }
      ++Position;
      break;
    }
    // The loop stops at Text.size(), so this test only catches real zero bytes inside Text, never
    // the zero that At returns past the end.
    if (c == '\0') {
      // A zero byte cannot travel in the engine's zero-terminated texts:
      // it would cut the condition the literal ends up in.
      TokenStart = Position;
      RaiseSqlError(45, GetLastTokenRow(), GetLastTokenColumn(), std::string(1, c));
    }
    Token += c;
    ++Position;
  }
  TokenType = T::sqltString;
}

void TSqlScanner::ReadIdentifier() {
  Token.assign(1, At(Position++));
  while (Position <= Text.size() && IsSqlNameChar(At(Position))) Token += At(Position++);
  // Every word goes through the keyword table, so a column named like a keyword is scanned as that
  // keyword.
  TokenType = SqlKeywordKind(Token);
}

int32_t TSqlScanner::GetLastTokenRow() const {
  const size_t end = std::min(TokenStart, Text.size());
  // The first TokenStart characters are counted. Example: in "SELECT\n x", x starts at 9 and one
  // line feed lies before it, so the row is 2.
  return 1 + static_cast<int32_t>(std::count(Text.begin(), Text.begin() + end, '\n'));
}

int32_t TSqlScanner::GetLastTokenColumn() const {
  const size_t end = std::min(TokenStart, Text.size() + 1);
  // The last line feed before TokenStart (1-based position; 0 when none).
  size_t lastLf = 0;
  // Guards the end-2 below against wrapping when the token starts at position 1; the search starts
  // just before TokenStart.
  if (end > 1) {
    const size_t lf = Text.rfind('\n', end - 2);
    if (lf != std::string::npos) lastLf = lf + 1;
  }
  // Example: in "SELECT\n x", the line feed is at 1-based 7 and x at 9, so the column is 2. On the
  // first row the column is TokenStart itself.
  return static_cast<int32_t>(TokenStart - lastLf);
}

}  // namespace vdb
