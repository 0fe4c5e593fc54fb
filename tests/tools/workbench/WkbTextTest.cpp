// The text routines that take the workbench's arguments apart.
#include "tools/workbench/WkbText.h"

#include <gtest/gtest.h>

#include <string>

namespace vdb::wkb {
namespace {

// One row of a split table: the input text, the piece the routine must return and what must remain
// in the string afterwards; the extension test leaves rest as nullptr and checks only piece.
struct SplitCase {
  const char* text;
  const char* piece;
  const char* rest;
};

// A leading blank yields an empty word, blanks around the rest are dropped ("show   t  " leaves
// "t"), and a tab does not split ("a\tb c" gives "a\tb").
TEST(WorkbenchTextTest, NextWordSplitsAtTheFirstBlank) {
  const SplitCase cases[] = {
      {"newtable t S10A", "newtable", "t S10A"},
      {"show   t  ", "show", "t"},
      {"pwd", "pwd", ""},
      {"", "", ""},
      {" help", "", "help"},
      {"a\tb c", "a\tb", "c"},
  };
  for (const SplitCase& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(NextWord(text), c.piece) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

// A comma inside single quotes does not end an item, items and rest are trimmed, and an unclosed
// quote runs to the end ("A'open,x" is one item).
TEST(WorkbenchTextTest, NextListItemSkipsCommasInQuotes) {
  const SplitCase cases[] = {
      {"S40Name,N'Name'Id", "S40Name", "N'Name'Id"},
      {"A'male,female'Sex,HCount", "A'male,female'Sex", "HCount"},
      {"N'Last,First'Id", "N'Last,First'Id", ""},
      {" 3=S80Name , 5=,n=FAmount", "3=S80Name", "5=,n=FAmount"},
      {"5=,n=FAmount", "5=", "n=FAmount"},
      {",x", "", "x"},
      {"A'open,x", "A'open,x", ""},
  };
  for (const SplitCase& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(NextListItem(text), c.piece) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

// Succeeds only when text follows the closing quote; a failed read returns "" and leaves the
// string as it was, including text not starting with a quote.
TEST(WorkbenchTextTest, ReadQuotedNeedsTextAfterTheClosingQuote) {
  const SplitCase cases[] = {
      {"'Name'Id", "Name", "Id"},
      {"'a,b' Sex", "a,b", "Sex"},
      {"'male,female'", "", "'male,female'"},
      {"''x", "", "x"},
      {"Name'Id'", "", "Name'Id'"},
      {"'open", "", "'open"},
      {"", "", ""},
  };
  for (const SplitCase& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(ReadQuoted(text), c.piece) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

// Blanks after the digits are dropped ("3 =x" leaves "=x"); 2147483647 is the largest accepted,
// while one more, a sign or no digit throws and leaves the text unchanged.
TEST(WorkbenchTextTest, ReadNumberTakesLeadingDigitsOrThrows) {
  std::string text = "40Name";
  EXPECT_EQ(ReadNumber(text), 40);
  EXPECT_EQ(text, "Name");
  text = "3 =x";
  EXPECT_EQ(ReadNumber(text), 3);
  EXPECT_EQ(text, "=x");
  text = "2147483647";
  EXPECT_EQ(ReadNumber(text), 2147483647);
  EXPECT_EQ(text, "");
  for (const char* bad : {"Name", "", "-3", "2147483648"}) {
    text = bad;
    EXPECT_THROW(ReadNumber(text), ConvertError) << bad;
    EXPECT_EQ(text, bad);
  }
  text = "x";
  try {
    ReadNumber(text);
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'' is not a valid integer value");
  }
}

// Only a dot in the last path part counts as an extension ("my.dir/a" becomes "my.dir/a.dat");
// ".dat" in any case is lowered and other extensions stay.
TEST(WorkbenchTextTest, DefaultTableExtAddsOrNormalisesDat) {
  const SplitCase cases[] = {
      {"people", "people.dat", nullptr},
      {"people.DAT", "people.dat", nullptr},
      {"people.Dat", "people.dat", nullptr},
      {"people.txt", "people.txt", nullptr},
      {"data/a", "data/a.dat", nullptr},
      {"my.dir/a", "my.dir/a.dat", nullptr},
      {"/abs/x.dat", "/abs/x.dat", nullptr},
      {"a.b.c", "a.b.c", nullptr},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(DefaultTableExt(c.text, ".dat"), c.piece) << c.text;
}

// Unsigned values up to 4294967295 wrap into int32 (4294967295 gives -1) and "+" is allowed;
// 4294967296, "", "-" and trailing letters fail.
TEST(WorkbenchTextTest, ParseKeyTakesSignedAndUnsigned32BitNumbers) {
  struct {
    const char* text;
    bool ok;
    int32_t key;
  } const cases[] = {
      {"5", true, 5},          {"4294967295", true, -1}, {"-2147483648", true, INT32_MIN},
      {"4294967296", false, 0}, {"", false, 0},          {"12a", false, 0},
      {"-", false, 0},         {"+7", true, 7},
  };
  for (const auto& c : cases) {
    int32_t key = 0;
    EXPECT_EQ(ParseKey(c.text, key), c.ok) << c.text;
    // The key is checked only on success, as the failing cases expect nothing of it.
    if (c.ok) {
      EXPECT_EQ(key, c.key) << c.text;
    }
  }
}

}  // namespace
}  // namespace vdb::wkb
