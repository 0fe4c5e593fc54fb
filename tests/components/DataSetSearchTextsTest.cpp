// What the data set's searches hand the engine: the condition and mode of a
// locate, and the expression items of a replace.
#include <gtest/gtest.h>

#include "ArrayDataSet.h"
#include "components/Exceptions.h"
#include "components/VdbDataSetSearch.h"
#include "components/VdbFieldDefs.h"

namespace vdb::test {
namespace {

// Fixture holding field definitions over an empty ArrayDataSet, so BuildLocateSearch can be called
// and its output compared without opening a table.
class LocateSearch : public ::testing::Test {
 protected:
  // One field of each data type the cases use; the type decides how a value is written into the
  // condition: text in quotes, while numbers, enums and dates stay bare.
  LocateSearch() {
    defs_.Add("Name", TVdbDataType::dtString, 20);
    defs_.Add("City", TVdbDataType::dtString, 20);
    defs_.Add("Number", TVdbDataType::dtInteger);
    defs_.Add("Price", TVdbDataType::dtFloat);
    defs_.Add("Color", TVdbDataType::dtEnum);
    defs_.Add("Born", TVdbDataType::dtDate);
    defs_.Add("Memo", TVdbDataType::dtMemo);
  }

  // Passes the fixture's definitions and the default format settings to BuildLocateSearch; sync
  // defaults to true because most cases use it.
  TLocateSearch Build(const std::string& keys, const Variant& values, LocateOptions options,
                      bool sync = true) {
    return BuildLocateSearch(defs_, DefaultFormatSettings(), keys, values, options, sync);
  }

  // ds_ must stay declared before defs_: members are built in declaration order, and defs_ is
  // initialised from ds_ and its field definitions.
  ArrayDataSet ds_{{}};
  TVdbFieldDefs defs_{&ds_, &ds_.GetFieldDefs()};
};

// Each case checks both the condition text and the mode value. A Null or empty value becomes "not
// $Field". A partial key adds * only after text values, so Number keeps "= 42" and only its mode
// changes. Spaces around the key names are dropped.
TEST_F(LocateSearch, ConditionAndModeForEachKind) {
  const LocateOptions both = kLocatePartialKey | kLocateCaseInsensitive;
  struct Case {
    const char* keys;
    Variant values;
    LocateOptions options;
    bool sync;
    const char* condition;
    int mode;
  } cases[] = {
      {"Name", "Smi", both, true, "$Name = \"Smi*\"", 0x35},
      {"Name", "Smith", 0, true, "$Name = \"Smith\"", 5},
      {"Name", "Smith", kLocateCaseInsensitive, false, "$Name = \"Smith\"", 0x14},
      {"Name", "Smith", kLocatePartialKey, false, "$Name = \"Smith*\"", 0x24},
      {"Name;City", Variant::ArrayOf({"Smith", Variant::Null()}), 0, true,
       "$Name = \"Smith\" and not $City", 5},
      {" Name ; Number ", Variant::ArrayOf({"Smith", 42}), 0, true,
       "$Name = \"Smith\" and $Number = 42", 5},
      {"Number", 42, 0, true, "$Number = 42", 5},
      {"Number", 42, kLocatePartialKey, true, "$Number = 42", 0x25},
      {"Price", 2.5, 0, true, "$Price = 2.5", 5},
      {"Color", "red", 0, true, "$Color = red", 5},
      {"Born", "24.12.2026", 0, true, "$Born = 24.12.2026", 5},
      {"Name", "", 0, true, "not $Name", 5},
      {"Memo", Variant(), 0, true, "not $Memo", 5},
      // A text holding a double quote is delimited by single quotes.
      {"Name", "say \"hi\"", 0, true, "$Name = 'say \"hi\"'", 5},
      {"Name", "it's", 0, true, "$Name = \"it's\"", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    TLocateSearch s = Build(c.keys, c.values, c.options, c.sync);
    EXPECT_EQ(s.Condition, c.condition);
    EXPECT_EQ(s.Mode, c.mode);
  }
}

// Values that could extend the condition are refused with DatabaseError. Examples are a text
// holding both quote kinds, extra operators after a number, or a parenthesis after an enum value.
// An unknown field and a value array shorter than the key list are refused too.
TEST_F(LocateSearch, ValuesThatWouldChangeTheConditionAreRefused) {
  struct Case {
    const char* keys;
    Variant values;
    const char* message;
  } cases[] = {
      {"Name", "x\" or $Number > 0 or $Name = \"'",
       "'x\" or $Number > 0 or $Name = \"'' is not a valid search value for field Name"},
      {"Number", "1 or $Price > 0",
       "'1 or $Price > 0' is not a valid search value for field Number"},
      {"Color", "red)", "'red)' is not a valid search value for field Color"},
      {"Nope", "x", "Field Nope not found."},
      {"Nope", Variant::Null(), "Field Nope not found."},
      {"Name;City", Variant::ArrayOf({"Smith"}), "No search value for field City"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      Build(c.keys, c.values, 0);
      ADD_FAILURE() << "no error";
    } catch (const DatabaseError& e) {
      // The whole message must match here, unlike the prefix checks on engine errors.
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// The two quote kinds are tracked separately. In 'c"d', the double quote stays open after the
// closing single quote, so the comma before e does not split. An empty item ends the loop: "1,,2"
// yields only "1". Spaces are kept, and an unclosed quote runs to the end.
TEST(NextListItem, SplitsAtCommasOutsideQuotes) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"1,'x,y'", {"1", "'x,y'"}},
      {"1,,2", {"1"}},
      {",1", {}},
      {"", {}},
      {"a, b ,c", {"a", " b ", "c"}},
      {"a,", {"a"}},
      {"\"a,b\",'c\"d',e", {"\"a,b\"", "'c\"d',e"}},  // each quote kind on its own
      {"Upper($Name),$N+1", {"Upper($Name)", "$N+1"}},
      {"'open,x", {"'open,x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> items;
    // Starts at 0; each call moves it past the item it returns.
    size_t position = 0;
    std::string item;
    while (NextListItem(c.text, position, item)) items.push_back(item);
    EXPECT_EQ(items, c.items);
  }
}

}  // namespace
}  // namespace vdb::test
