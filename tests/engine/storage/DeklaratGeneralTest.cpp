/*
 * Checks the general helpers: bit sets of table numbers, the duplicate-free SaveRec list,
 * character and word scanning over 1-based positions, label and link-name extraction, bracket
 * skipping that reports through Missed, and number formatting. Several helpers return their text
 * and also leave it in the global StatStr. Several also read globals such as ExtChar and the
 * decimal char, so tests that change Missed or the decimal char set them back afterwards. Most
 * texts are capped at 255 characters, which many cases probe.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/storage/Deklarat.h"
#include "engine/storage/VdbString.h"

namespace vdb {
namespace {

// ---------------------------------------------------------------------------
// Table sets and lists.

TEST(DeklaratTableSet, IncludeExcludeAndInSet) {
  // TableSet is a bit mask with table n at bit n, so including 62, 1 and 0 gives (1 << 62) | 2 |
  // 1.
  TableSet s = 0;
  Include(s, 62);
  EXPECT_TRUE(InSet(s, 62));
  Include(s, 1);
  Include(s, 0);
  EXPECT_EQ(s, (TableSet{1} << 62) | 2u | 1u);
  Exclude(s, 1);
  EXPECT_TRUE(InSet(s, 62));
  EXPECT_TRUE(InSet(s, 0));
  EXPECT_FALSE(InSet(s, 1));
  Exclude(s, 5);  // clearing a clear bit changes nothing
  EXPECT_EQ(s, (TableSet{1} << 62) | 1u);
  // numbers outside the set's range are never members and change nothing
  Include(s, -1);
  Include(s, 64);
  EXPECT_EQ(s, (TableSet{1} << 62) | 1u);
  // Even a set with every bit on reports no membership for -3 or 100.
  EXPECT_FALSE(InSet(~TableSet{0}, -3));
  EXPECT_FALSE(InSet(~TableSet{0}, 100));
}

TEST(DeklaratList, AppendListRefusesDuplicatesAndKeepsOrder) {
  // SaveRec keeps values in insertion order. AppendList returns false and leaves the list
  // unchanged for a value already present.
  SaveRec list;
  EXPECT_TRUE(list.Empty());
  EXPECT_TRUE(AppendList(list, 7));
  EXPECT_TRUE(AppendList(list, -3));
  EXPECT_TRUE(AppendList(list, 12));
  EXPECT_FALSE(AppendList(list, 7));
  EXPECT_FALSE(AppendList(list, 12));
  EXPECT_EQ(list.Values(), (std::vector<int32_t>{7, -3, 12}));
  EXPECT_TRUE(list.Contains(-3));
  EXPECT_FALSE(list.Contains(8));
  // DeleteList empties the list; afterwards Count is 0 and former values can be appended again.
  DeleteList(list);
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_TRUE(AppendList(list, 7));  // a value deleted may come again
}

TEST(DeklaratList, LongChainsStayFast) {
  // a block chain of a large blob: every block number is checked on the way
  SaveRec list;
  // 200000 distinct multiples of 3 each pass the duplicate check against every earlier value.
  for (int32_t i = 0; i < 200000; ++i) ASSERT_TRUE(AppendList(list, i * 3));
  // 3 * 199999 was the last value appended, so appending it again must fail.
  EXPECT_FALSE(AppendList(list, 3 * 199999));
  EXPECT_EQ(list.Count(), 200000u);
}

// ---------------------------------------------------------------------------
// Characters and words.

TEST(DeklaratChars, PositionsAndEditing) {
  // Positions are 1-based: CPos gives 2 for the first b in abcb and 0 when the character is
  // absent. nChar gives one past the length when the character is missing, e.g. 4 for abc and 1
  // for an empty text.
  EXPECT_EQ(CPos('b', "abcb"), 2);
  EXPECT_EQ(CPos('x', "abc"), 0);
  // PPos gives the position of the point, here 5.
  EXPECT_EQ(PPos("name.ext"), 5);
  EXPECT_EQ(nChar('x', "abc"), 4);
  EXPECT_EQ(nChar('c', "abc"), 3);
  EXPECT_EQ(nChar('.', ""), 1);

  // The text starts at 254 characters. ChrConcat adds b to reach 255, then c is dropped, and
  // StrConcat adds nothing. Ins1Char puts z in front and drops the last character to stay at 255.
  std::string s(254, 'a');
  ChrConcat(s, 'b');
  ChrConcat(s, 'c');
  EXPECT_EQ(s.size(), 255u);
  EXPECT_EQ(s.back(), 'b');
  StrConcat(s, "xyz");
  EXPECT_EQ(s.size(), 255u);
  Ins1Char(s, 'z');
  EXPECT_EQ(s.size(), 255u);
  EXPECT_EQ(s.front(), 'z');
  EXPECT_EQ(s.back(), 'a');  // the insertion pushed the last character out

  std::string t = "a.b.c";
  ChangeChar(t, '.', '/');
  EXPECT_EQ(t, "a/b/c");
  // The two control bytes are not counted, so six bytes give a length of 4.
  EXPECT_EQ(l_length(std::string("ab\x01\x1F" "c\xE4", 6)), 4);
}

TEST(DeklaratChars, LetterAcceptsTheNameCharacters) {
  // The accepted cases probe the ends of the digit and letter ranges plus '-', '@', '_' and some
  // bytes above 127. The rejected cases include punctuation and other bytes above 127.
  const std::string yes = "-09@AZaz_\xC4\xD6\xDC\xDF\xE4\xF6\xFC";
  for (char c : yes) EXPECT_TRUE(Letter(c)) << int(static_cast<unsigned char>(c));
  const std::string no = " .,:;!/^*[(\x7F\xE9\xC9\xFF";
  for (char c : no) EXPECT_FALSE(Letter(c)) << int(static_cast<unsigned char>(c));
  EXPECT_FALSE(Letter('\0'));
}

TEST(DeklaratWords, LabStringTakesTheLabelOfAStoredName) {
  struct Case {
    const char* name;
    const char* label;
  };
  // A label ends at the first space or ':', and trailing underscores are dropped. For example,
  // "Kunden Nr: " gives "Kunden" and "a__b__:" gives "a__b", while a point stays inside the label.
  const Case cases[] = {
      {"Kunden Nr: ", "Kunden"},
      {"Preis_:", "Preis"},
      {"Datum.Jahr:", "Datum.Jahr"},
      {"Gr\xF6\xDF" "e", "Gr\xF6\xDF" "e"},
      {":x", ""},
      {"a__b__:", "a__b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // LabString and VLabString agree, and both leave the label in StatStr.
    EXPECT_EQ(LabString(c.name), c.label) << c.name;
    EXPECT_EQ(VLabString(c.name), c.label);
    EXPECT_EQ(StatStr, c.label);
  }
  // the stored name is read as at most 40 characters
  EXPECT_EQ(LabString(std::string(50, 'n')), std::string(40, 'n'));
}

TEST(DeklaratWords, NextWordReadsNamesAndQuotedTexts) {
  struct Case {
    const char* text;
    uint16_t start;
    const char* word;
    uint16_t endPos;
  };
  // Leading spaces are skipped. A quoted text comes back without its quotes, with pos on the
  // closing quote, e.g. 7. A name ends at the first character that cannot continue it, with pos on
  // that character, e.g. 9 for the comma. A start of 0 behaves like 1.
  const Case cases[] = {
      {"  'a b'x", 1, "a b", 7},        // on the closing quote
      {"name.ext,", 1, "name.ext", 9},
      {"\"abc", 1, "abc", 5},            // closing quote missing: past the end
      {"x.. y", 1, "x", 4},              // trailing points go from the word, not from pos
      {"  ,", 1, "", 3},
      {"ab", 3, "", 3},
      {"ab cd", 0, "ab", 3},
      {"''", 1, "", 2},
  };
  for (const Case& c : cases) {
    uint16_t pos = c.start;
    std::string word = "junk";
    NextWord(c.text, pos, word);
    EXPECT_EQ(word, c.word) << c.text;
    EXPECT_EQ(pos, c.endPos) << c.text;
  }
}

TEST(DeklaratWords, NextIdentifierStopsAtThePoint) {
  struct Case {
    const char* text;
    const char* ident;
    uint16_t endPos;
  };
  // Only Letter characters are read, so pos stops on the first other one. In "  Kunde.Name" that
  // is the point at 8; in an empty text it stays at 1.
  const Case cases[] = {
      {"  Kunde.Name", "Kunde", 8},
      {"x1_-+", "x1_-", 5},
      {"a^b", "a", 2},
      {"", "", 1},
  };
  for (const Case& c : cases) {
    uint16_t pos = 1;
    std::string ident;
    NextIdentifier(c.text, pos, ident);
    EXPECT_EQ(ident, c.ident) << c.text;
    EXPECT_EQ(pos, c.endPos) << c.text;
  }
}

TEST(DeklaratWords, ExtCharJoinsNamesWhileSet) {
  uint16_t pos = 1;
  std::string word;
  // While ExtChar is '^', NextWord keeps '^' inside a name. NextIdentifier also joins across it
  // but leaves pos 5 on the space.
  ExtChar = '^';
  NextWord("a^b c", pos, word);
  EXPECT_EQ(word, "a^b");
  pos = 1;
  NextIdentifier("a^b^ c", pos, word);
  EXPECT_EQ(word, "a^b");  // a trailing ExtChar is not a Letter and goes
  EXPECT_EQ(pos, 5);
  // With ExtChar set to 'A', '^' again ends the word.
  ExtChar = 'A';
  pos = 1;
  NextWord("a^b c", pos, word);
  EXPECT_EQ(word, "a");
}

TEST(DeklaratWords, NameExtraktTakesTheLinkText) {
  // NameExtrakt returns the text inside the brackets, unquoted and without leading spaces, and
  // stores it in StatStr. It returns empty when there is no bracket or nothing follows '('.
  EXPECT_EQ(NameExtrakt("Kunde(Name)"), "Name");
  EXPECT_EQ(StatStr, "Name");
  EXPECT_EQ(NameExtrakt("Kunde( 'Voller Name')"), "Voller Name");
  EXPECT_EQ(NameExtrakt("Kunde"), "");
  EXPECT_EQ(NameExtrakt("K("), "");
}

TEST(DeklaratWords, SkipFormSkipsOneConstruct) {
  struct Case {
    const char* text;
    uint16_t start;
    uint16_t result;
    uint16_t endPos;     // checked on success
    const char* missed;  // checked on failure
  };
  // SkipForm returns 0 with pos just past one construct, or 56 with Missed set to the closer it
  // expected. Missed becomes " " when the text ends before a construct starts or the start is a
  // closer. For example, "{[(\"]\")]}z" ends on z at 10, and "^" skips two characters to 3.
  const Case cases[] = {
      {"(a[b]c)", 1, 0, 8, ""},
      {"(a]", 1, 56, 0, ")"},
      {"'abc", 1, 56, 0, "'"},
      {"x(y)", 1, 0, 2, ""},            // a construct not opened is one character
      {"x(y)", 2, 0, 5, ""},
      {"('a)b')", 1, 0, 8, ""},         // brackets inside quotes do not count
      {"(a^)b)", 1, 0, 7, ""},          // '^' takes the next character literally
      {"{[(\"]\")]}z", 1, 0, 10, ""},
      {"([)]", 1, 56, 0, "]"},
      {"(((", 1, 56, 0, ")"},
      {"", 1, 56, 0, " "},              // ended before any character
      {"abc", 4, 56, 0, " "},
      {")", 1, 56, 0, " "},
      {"^", 1, 0, 3, ""},
  };
  for (const Case& c : cases) {
    uint16_t pos = c.start;
    // Missed is set to "?" first, so the test can see that success leaves it untouched.
    Missed = "?";
    EXPECT_EQ(SkipForm(c.text, pos), c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(pos, c.endPos) << c.text;
      EXPECT_EQ(Missed, "?") << c.text;  // left alone on success
    } else {
      EXPECT_EQ(Missed, c.missed) << c.text;
    }
  }
  Missed = " ";
}

TEST(DeklaratWords, SkipFormErrorReadsAsExpectedMessage) {
  uint16_t pos = 1;
  // Error 56's text is "\"%s\" expected" and DoError fills %s from Missed, so the unclosed bracket
  // reads as ")" expected.
  ASSERT_EQ(SkipForm("(a", pos), 56);
  DoError(56);
  EXPECT_EQ(LastErrorMsg, "\")\" expected");
  // This test has no fixture, so it clears the error globals itself.
  LastErrorCode = 0;
  LastErrorMsg.clear();
  Missed = " ";
}

TEST(DeklaratWords, RandomStringGivesSmallLetters) {
  // RandomString gives only a to z. Zero and negative lengths give an empty text, and lengths over
  // 255 are cut to 255.
  const std::string s = RandomString(200);
  ASSERT_EQ(s.size(), 200u);
  for (char c : s) EXPECT_TRUE(c >= 'a' && c <= 'z') << c;
  EXPECT_NE(s, std::string(200, s[0]));  // not one repeated letter
  EXPECT_EQ(RandomString(0), "");
  EXPECT_EQ(RandomString(-4), "");
  EXPECT_EQ(RandomString(999).size(), 255u);
}

// ---------------------------------------------------------------------------
// Numbers and formatting.

TEST(DeklaratNumbers, DecimalCharStartsAsComma) {
  // The decimal char starts as ','; the test puts it back because it is global state.
  EXPECT_EQ(GetDecimalChar(), ',');
  SetDecimalChar('.');
  EXPECT_EQ(GetDecimalChar(), '.');
  SetDecimalChar(',');
}

TEST(DeklaratNumbers, RroundTakesTheEvenNeighbourOfAHalf) {
  struct Case {
    double x;
    int32_t r;
  };
  // RROUND rounds halves to the even neighbour (2.5 gives 2, 3.5 gives 4) and clamps to plus or
  // minus 2147483647. So -2147483648.0 gives -2147483647, and NaN gives 0.
  const Case cases[] = {
      {2.5, 2},          {3.5, 4},          {-2.5, -2},       {-3.5, -4},
      {0.5, 0},          {1.5, 2},          {2.4999, 2},      {2.5001, 3},
      {-0.4, 0},         {1e12, 2147483647}, {-1e12, -2147483647},
      {2147483647.0, 2147483647}, {-2147483648.0, -2147483647}, {2147483646.5, 2147483646},
      {-7.0, -7},
  };
  for (const Case& c : cases) EXPECT_EQ(RROUND(c.x), c.r) << c.x;
  EXPECT_EQ(RROUND(std::nan("")), 0);
  EXPECT_EQ(RROUND(HUGE_VAL), 2147483647);
  EXPECT_EQ(RROUND(-HUGE_VAL), -2147483647);
}

TEST(DeklaratNumbers, StrFormFormatsWithSeparators) {
  struct Case {
    double x;
    uint16_t width, decimals;
    char thousands, fill, decChar;
    const char* text;
  };
  // StrForm groups thousands with the separator and rounds to the decimals; 0.125 becomes 0,13,
  // unlike RROUND's even rule. It pads on the left with fill up to width and caps decimals at 11
  // and width at 80. Widths 0 and 1 here give the unpadded text.
  const Case cases[] = {
      {1234567.891, 0, 2, '.', ' ', ',', "1.234.567,89"},
      {1234567.891, 1, 2, '\0', ' ', ',', "1234567,89"},
      {-1234567.891, 0, 2, '.', ' ', ',', "-1.234.567,89"},
      {-123456.0, 0, 0, '.', ' ', ',', "-123.456"},   // no separator after the sign
      {-1234.0, 0, 0, '.', ' ', ',', "-1.234"},
      {999.5, 0, 0, ',', ' ', '.', "1,000"},
      {12.5, 8, 1, '\0', '*', ',', "****12,5"},
      {3.0, 5, 0, '\0', ' ', ',', "    3"},
      {1.0 / 3.0, 1, 15, '\0', ' ', '.', "0.33333333333"},  // at most 11 decimals
      {7.0, 200, 0, '\0', '0', ',', nullptr},            // width at most 80
      {0.125, 1, 2, '\0', ' ', ',', "0,13"},
  };
  for (const Case& c : cases) {
    const std::string s = StrForm(c.x, c.width, c.decimals, c.thousands, c.fill, c.decChar);
    // StrForm also leaves its result in StatStr.
    EXPECT_EQ(StatStr, s);
    if (c.text != nullptr) {
      EXPECT_EQ(s, c.text) << c.x;
    } else {
      // Width 200 is cut to 80, which gives 79 fill zeros and then the digit.
      EXPECT_EQ(s, std::string(79, '0') + "7");
    }
  }
  // a huge number with separators stays a short string
  EXPECT_EQ(StrForm(1e300, 1, 2, '.', ' ', ',').size(), 255u);
}

TEST(DeklaratNumbers, SmallNumberTexts) {
  // NumToStr pads on the right and RNumStr on the left, both capped at 10 characters. RNumStr(1,
  // 12) is therefore ten spaces with the digit cut off.
  EXPECT_EQ(NumToStr(7, 3), "7  ");
  EXPECT_EQ(NumToStr(-12, 1), "-12");
  EXPECT_EQ(NumToStr(5, 40), "5         ");  // at most 10 characters
  EXPECT_EQ(RNumStr(7, 3), "  7");
  EXPECT_EQ(RNumStr(65535, 1), "65535");
  EXPECT_EQ(RNumStr(1, 12), "          ");  // cut to 10
  // ZahlString spells each digit, joins them with '*' and ignores the sign.
  EXPECT_EQ(ZahlString(305), "three*zero*five");
  EXPECT_EQ(ZahlString(-40), "four*zero");
  EXPECT_EQ(StatStr, "four*zero");
  EXPECT_EQ(ZahlString(0), "zero");
  // The lowest int32 value still spells all ten of its digits.
  EXPECT_EQ(ZahlString(-2147483647 - 1), "two*one*four*seven*four*eight*three*six*four*eight");
}

TEST(DeklaratNumbers, VdbFloatToStrWritesFifteenDecimals) {
  // VdbFloatToStr writes fixed point with 15 decimals and caps the result at 255 characters.
  EXPECT_EQ(VdbFloatToStr(1.5), "1.500000000000000");
  EXPECT_EQ(VdbFloatToStr(-2.0), "-2.000000000000000");
  EXPECT_EQ(VdbFloatToStr(1e20), "100000000000000000000.000000000000000");
  EXPECT_EQ(VdbFloatToStr(1e300).size(), 255u);
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // VdbFloatToPChar writes at most the given count of characters and terminates the text. So 5
  // gives "1.500" in the 8-byte buffer, and 0 gives an empty string.
  VdbFloatToPChar(buffer, 5, 1.5);
  EXPECT_STREQ(buffer, "1.500");
  VdbFloatToPChar(buffer, 0, 1.5);
  EXPECT_STREQ(buffer, "");
}

TEST(DeklaratNumbers, FormLinksAndFormRechtsCountPrintableCharacters) {
  struct Case {
    const char* in;
    uint8_t len;
    const char* left;
    const char* right;
  };
  // FormLinks pads on the right and FormRechts on the left up to len printable characters. Longer
  // texts are cut from the end, and control characters are kept but not counted.
  const Case cases[] = {
      {"abc", 5, "abc..", "..abc"},
      {"abcdef", 3, "abc", "abc"},
      {"\x01" "ab", 3, "\x01" "ab.", ".\x01" "ab"},   // the control character takes no room
      {"", 2, "..", ".."},
      {"abc", 0, "", ""},
  };
  for (const Case& c : cases) {
    std::string l = c.in;
    FormLinks(l, c.len, '.');
    EXPECT_EQ(l, c.left) << c.in;
    std::string r = c.in;
    FormRechts(r, c.len, '.');
    EXPECT_EQ(r, c.right) << c.in;
  }
  // a control character as fill never counts, and still ends
  std::string s = "a";
  FormLinks(s, 4, '\x02');
  EXPECT_EQ(s, "a\x02\x02\x02");
}

TEST(DeklaratNumbers, MemoryAnswers) {
  // MemFree answers true for 1 << 30 bytes, and StackFree reports 30000.
  EXPECT_TRUE(MemFree(1 << 30));
  EXPECT_EQ(StackFree(), 30000);
}

}  // namespace
}  // namespace vdb
