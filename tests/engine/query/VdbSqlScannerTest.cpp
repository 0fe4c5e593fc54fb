// The SQL scanner: token kinds and texts, comments, literals, parameters,
// the operator spellings, positions, and its one error.
#include "engine/query/VdbSqlScanner.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vdb {
namespace {

using T = TSqlTokenType;
using Tokens = std::vector<std::pair<TSqlTokenType, std::string>>;

// Every token of text up to the end of the statement.
Tokens Scan(const std::string& text) {
  TSqlScanner s(text);
  Tokens out;
  for (s.ReadNextToken(); s.TokenType != T::sqltEndOfStatement; s.ReadNextToken()) {
    out.emplace_back(s.TokenType, s.Token);
  }
  return out;
}

TEST(SqlScannerTest, TokensOfTexts) {
  struct Case {
    std::string text;
    Tokens want;
  };
  const Case cases[] = {
      // Keywords in any letter case; the token keeps the letters as written.
      {"select SeLeCt", {{T::sqltSelect, "select"}, {T::sqltSelect, "SeLeCt"}}},
      {"ASCENDING descending Dat",
       {{T::sqltAsc, "ASCENDING"}, {T::sqltDesc, "descending"}, {T::sqltDat, "Dat"}}},
      {"customers.dat", {{T::sqltIdentifier, "customers"}, {T::sqltDot, "."}, {T::sqltDat, "dat"}}},
      {"selects", {{T::sqltIdentifier, "selects"}}},
      // The operator spellings.
      {"a<>b", {{T::sqltIdentifier, "a"}, {T::sqltNotEqual, "<>"}, {T::sqltIdentifier, "b"}}},
      {"a!=b", {{T::sqltIdentifier, "a"}, {T::sqltNotEqual, "!="}, {T::sqltIdentifier, "b"}}},
      {"a<=>b", {{T::sqltIdentifier, "a"}, {T::sqltNotEqual, "<=>"}, {T::sqltIdentifier, "b"}}},
      {"a<=b>=c<d>e!f",
       {{T::sqltIdentifier, "a"}, {T::sqltEqualOrLess, "<="}, {T::sqltIdentifier, "b"},
        {T::sqltEqualOrGreater, ">="}, {T::sqltIdentifier, "c"}, {T::sqltLess, "<"},
        {T::sqltIdentifier, "d"}, {T::sqltGreater, ">"}, {T::sqltIdentifier, "e"},
        {T::sqltExclamationMark, "!"}, {T::sqltIdentifier, "f"}}},
      {"(*+,-./=)",
       {{T::sqltLeftParantheses, "("}, {T::sqltAsterics, "*"}, {T::sqltPlus, "+"},
        {T::sqltComma, ","}, {T::sqltMinus, "-"}, {T::sqltDot, "."}, {T::sqltDivisor, "/"},
        {T::sqltEqual, "="}, {T::sqltRightParantheses, ")"}}},
      // "||" is "+"; a single bar takes the next character with it.
      {"x||y", {{T::sqltIdentifier, "x"}, {T::sqltPlus, "||"}, {T::sqltIdentifier, "y"}}},
      {"x|y", {{T::sqltIdentifier, "x"}, {T::sqltPlus, "||"}}},
      {"x|", {{T::sqltIdentifier, "x"}, {T::sqltPlus, "||"}}},
      // Strings: only the opening quote closes, doubled it is the character
      // itself, the other quote is an ordinary character; an unclosed
      // string runs to the end.
      {"'O''Brien'", {{T::sqltString, "O'Brien"}}},
      {"\"say \"\"hi\"\"\"", {{T::sqltString, "say \"hi\""}}},
      {"\"abc'", {{T::sqltString, "abc'"}}},
      {"\"it's\" 'a\"b'", {{T::sqltString, "it's"}, {T::sqltString, "a\"b"}}},
      {"'a' \"b\"", {{T::sqltString, "a"}, {T::sqltString, "b"}}},
      {"'a\"\"b'", {{T::sqltString, "a\"\"b"}}},
      {"'x\" OR \"1\"=\"1'", {{T::sqltString, "x\" OR \"1\"=\"1"}}},
      {"'open", {{T::sqltString, "open"}}},
      {"''", {{T::sqltString, ""}}},
      // Parameters.
      {":p1", {{T::sqltParameter, "p1"}}},
      {":a-b", {{T::sqltParameter, "a-b"}}},
      {": x", {{T::sqltParameter, ""}, {T::sqltIdentifier, "x"}}},
      // Numbers take letters, points and colons without checking the form.
      {"12:30:00 1e5 1.5 3a", {{T::sqltNumber, "12:30:00"}, {T::sqltNumber, "1e5"},
                               {T::sqltNumber, "1.5"}, {T::sqltNumber, "3a"}}},
      // '-' is a name character.
      {"price-tax", {{T::sqltIdentifier, "price-tax"}}},
      {"price - tax",
       {{T::sqltIdentifier, "price"}, {T::sqltMinus, "-"}, {T::sqltIdentifier, "tax"}}},
      {"\xC4pfel_\xDF", {{T::sqltIdentifier, "\xC4pfel_\xDF"}}},
      // Comments yield no token.
      {"// note\nSELECT", {{T::sqltSelect, "SELECT"}}},
      {"/* a\n b */SELECT/**/x", {{T::sqltSelect, "SELECT"}, {T::sqltIdentifier, "x"}}},
      {"a / b", {{T::sqltIdentifier, "a"}, {T::sqltDivisor, "/"}, {T::sqltIdentifier, "b"}}},
      {" \t\r\n // only a comment", {}},
      {"/* never closed SELECT", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(c.text), c.want) << c.text;
  }
}

TEST(SqlScannerTest, RowAndColumnOfTokens) {
  TSqlScanner s("SELECT\n  x\r\n,\n\n   y");
  s.ReadNextToken();
  EXPECT_EQ(s.GetLastTokenRow(), 1);
  EXPECT_EQ(s.GetLastTokenColumn(), 1);
  s.ReadNextToken();
  EXPECT_EQ(s.Token, "x");
  EXPECT_EQ(s.GetLastTokenRow(), 2);
  EXPECT_EQ(s.GetLastTokenColumn(), 3);
  s.ReadNextToken();
  EXPECT_EQ(s.Token, ",");
  EXPECT_EQ(s.GetLastTokenRow(), 3);
  EXPECT_EQ(s.GetLastTokenColumn(), 1);
  s.ReadNextToken();
  EXPECT_EQ(s.Token, "y");
  EXPECT_EQ(s.GetLastTokenRow(), 5);
  EXPECT_EQ(s.GetLastTokenColumn(), 4);
  // The end keeps the last token text and lies behind the text.
  s.ReadNextToken();
  EXPECT_EQ(s.TokenType, T::sqltEndOfStatement);
  EXPECT_EQ(s.Token, "y");
  EXPECT_EQ(s.GetLastTokenRow(), 5);
  EXPECT_EQ(s.GetLastTokenColumn(), 5);
}

TEST(SqlScannerTest, CharactersThatStartNoTokenRaise45) {
  struct Case {
    std::string text;
    std::string token;
    int32_t row, column;
  };
  const Case cases[] = {
      {"#", "#", 1, 1},
      {"SELECT\n x $", "$", 2, 4},
      {"a;", ";", 1, 2},
      {"[", "[", 1, 1},
      {"\xDF", "\xDF", 1, 1},  // sharp s continues names but starts none
      {"\xE9t\xE9", "\xE9", 1, 1},
      {std::string("a ") + '\0', std::string(1, '\0'), 1, 3},
      // A zero byte cannot be carried in a string literal.
      {std::string("'ab") + '\0' + "c'", std::string(1, '\0'), 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TSqlScanner s(c.text);
    try {
      for (int i = 0; i < 10; ++i) s.ReadNextToken();
      ADD_FAILURE() << "no error";
    } catch (const ESqlParser& e) {
      EXPECT_EQ(e.Code, 45);
      EXPECT_EQ(e.Token, c.token);
      EXPECT_EQ(e.Row, c.row);
      EXPECT_EQ(e.Column, c.column);
      EXPECT_EQ(s.Text[s.Position - 1], c.token[0]);  // left on the character
    }
  }
}

}  // namespace
}  // namespace vdb
