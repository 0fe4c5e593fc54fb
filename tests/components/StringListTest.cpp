// String lists: comma text in both directions, name=value lines, lines of a
// text and change notification.
#include <gtest/gtest.h>

#include "components/Exceptions.h"
#include "components/StringList.h"

namespace vdb {
namespace {

TEST(StringList, ReadingCommaText) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"a b  c", {"a", "b", "c"}},            // blanks separate too
      {"  a , b ", {"a", "b"}},
      {"\"a b\",c", {"a b", "c"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},                     // a comma at the end adds an empty item
      {",a", {"", "a"}},
      {"\"unclosed, still", {"unclosed, still"}},
      {"\"q\"rest", {"q", "rest"}},
      {"", {}},
      {"\"\"", {""}},
      {"'single quotes' stay", {"'single", "quotes'", "stay"}},
  };
  // The cases cover blanks as separators, doubled quotes inside quotes, an unclosed quote running
  // to the end, a closing quote ending an item ("q"rest gives two items), and single quotes that
  // are plain characters.
  for (const Case& c : cases) {
    StringList list;
    // Each case starts from a list holding "old", so SetCommaText must replace the items, not add
    // to them.
    list.Add("old");
    list.SetCommaText(c.text);
    EXPECT_EQ(list.Items(), c.items) << c.text;
  }
}

// An item is quoted when it holds a blank, comma, quote or tab, or is empty; the empty list writes
// as "".
TEST(StringList, WritingCommaTextQuotesWhatWouldNotReadBack) {
  struct Case {
    std::vector<std::string> items;
    const char* text;
  } cases[] = {
      {{"a", "b"}, "a,b"},
      {{"a b", "c"}, "\"a b\",c"},
      {{"x,y"}, "\"x,y\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{""}, "\"\""},
      {{"a", "", "b"}, "a,,b"},
      {{}, ""},
      {{"tab\there"}, "\"tab\there\""},
  };
  for (const Case& c : cases) {
    StringList list(c.items);
    EXPECT_EQ(list.CommaText(), c.text);
    StringList back;
    // Reading the written text back must give the same items, so every quoting rule is checked as
    // a round trip.
    back.SetCommaText(list.CommaText());
    EXPECT_EQ(back.Items(), c.items) << c.text;
  }
}

TEST(StringList, NameValueLines) {
  StringList list;
  // The line "plain" has no "=", so its name is empty, and "red=second" repeats a name under
  // another case.
  list.SetText("Red=rot\nGreen=\nplain\nred=second\n");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Name(0), "Red");
  EXPECT_EQ(list.ValueFromIndex(0), "rot");
  EXPECT_EQ(list.Name(2), "");
  // Names are compared without case: "RED" finds "Red" at index 0, not the later "red" line.
  EXPECT_EQ(list.IndexOfName("RED"), 0);
  EXPECT_EQ(list.Value("green"), "");
  EXPECT_EQ(list.Value("Blue"), "");
  list.SetValue("Blue", "blau");
  EXPECT_EQ(list[4], "Blue=blau");
  // SetValue on a name that exists replaces the whole line with the spelling it was given, so
  // "Red=rot" becomes "red=ROT".
  list.SetValue("red", "ROT");
  EXPECT_EQ(list[0], "red=ROT");
  // An empty value removes the line: Count stays 4 because Blue was added and Green removed.
  list.SetValue("Green", "");
  EXPECT_EQ(list.IndexOfName("Green"), -1);
  EXPECT_EQ(list.Count(), 4);
}

TEST(StringList, TextLinesAndSearchCase) {
  StringList list;
  // SetText accepts CRLF, lone CR and LF as line ends, and Text writes LF after every line, the
  // last one included.
  list.SetText("one\r\ntwo\rthree\nfour");
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(list.Text(), "one\ntwo\nthree\nfour\n");
  // Searches ignore case until SetCaseSensitive(true).
  EXPECT_EQ(list.IndexOf("TWO"), 1);
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf("TWO"), -1);
  EXPECT_THROW(list[4], ListError);
  EXPECT_THROW(list.Delete(-1), ListError);
}

// Each change outside a scope fires OnChange once; an UpdateScope folds its Add and Delete into
// one notice when it ends, and a scope with no changes fires none.
TEST(StringList, ChangeEventOncePerUpdate) {
  StringList list;
  int changes = 0;
  list.OnChange = [&] { ++changes; };
  list.Add("a");
  EXPECT_EQ(changes, 1);
  list.SetCommaText("x,y,z");
  EXPECT_EQ(changes, 2);
  {
    StringList::UpdateScope scope(list);
    list.Add("1");
    list.Delete(0);
  }
  EXPECT_EQ(changes, 3);
  {
    StringList::UpdateScope scope(list);
  }
  EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace vdb
