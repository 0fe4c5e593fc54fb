// The field-definition helpers: type names, the name rules for tables and
// columns, the comparison of two definitions and the column descriptions.
#include <gtest/gtest.h>

#include "ArrayDataSet.h"
#include "components/VdbFieldDefs.h"
#include "components/VdbProcs.h"

namespace vdb::test {
namespace {

// names is indexed by the numeric value of TVdbDataType from 0 to 15; any value outside that range
// gets the same text as 0.
TEST(FieldDefHelpers, TypeNames) {
  const char* names[] = {"unknown data type",
                         "String",
                         "Integer",
                         "SmallInt",
                         "Float",
                         "Byte",
                         "Boolean",
                         "Date",
                         "Memo",
                         "Enumeration",
                         "AutoInc",
                         "Link",
                         "Blob",
                         "Time",
                         "Relation",
                         "DateTime"};
  for (int v = 0; v < 16; ++v)
    EXPECT_EQ(GetDataTypeName(static_cast<TVdbDataType>(v)), names[v]) << v;
  for (int v : {16, 17, 100, 255})
    EXPECT_EQ(GetDataTypeName(static_cast<TVdbDataType>(v)), "unknown data type") << v;
}

// For each of the 256 byte values, the first-character rule allows only ASCII letters and the six
// extra bytes listed. The inner-character rule also allows digits, '_', '-' and 0xDF.
TEST(FieldDefHelpers, NameCharacters) {
  // Every byte: may it begin a name, may it stand inside one?
  for (int b = 0; b < 256; ++b) {
    // The byte goes through char, the type the helpers take, so values above 127 are tested as
    // they arrive in a name.
    const char c = static_cast<char>(b);
    const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == 0xC4 ||
                        b == 0xE4 || b == 0xD6 || b == 0xF6 || b == 0xDC || b == 0xFC;
    const bool inner = letter || (b >= '0' && b <= '9') || b == '_' || b == '-' || b == 0xDF;
    EXPECT_EQ(IsInvalidVdbIdentFirstChar(c), !letter) << b;
    EXPECT_EQ(IsInvalidVdbIdentChar(c), !inner) << b;
  }
}

// IsValidVdbName gives 0 for a valid name, 1 for an empty name or one of 40 or more characters,
// and 2 for a bad character. Thirty-nine x's pass, and forty digits give 1 because length is
// checked before characters.
TEST(FieldDefHelpers, NameRules) {
  struct Case {
    std::string name;
    int result;
  } cases[] = {
      {"", 1},
      {"A", 0},
      {std::string(39, 'x'), 0},
      {std::string(40, 'x'), 1},
      {std::string(40, '1'), 1},  // the length is tested first
      {"Customer_No-2", 0},
      {"\xC4nderung", 0},
      {"Stra\xDF"
       "e",
       0},
      {"\xDF"
       "x",
       2},
      {"1abc", 2},
      {"_abc", 2},
      {"-abc", 2},
      {"first name", 2},
      {"file.dat", 2},
      {"abc$", 2},
      {"\xE9t\xE9", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidVdbName(c.name), c.result) << c.name;
}

// A column definition as the cases below give it.
struct Def {
  const char* name;
  TVdbDataType type;
  // The defaults let a case give only a name and a type; required is false and spec empty unless
  // stated.
  int size = 0;
  const char* spec = "";
  bool required = false;
  int precision = 0;
};

// Definitions on a data set's field definitions, as the designer holds them.
class DefsFixture : public ::testing::Test {
 protected:
  // Adds the definition to defs_ and then sets the specification and precision, which Add does not
  // take.
  TVdbFieldDef* Make(const Def& d) {
    TVdbFieldDef* def = defs_.Add(d.name, d.type, d.size, d.required);
    def->SetSpecification(d.spec);
    def->SetPrecision(d.precision);
    return def;
  }

  // The column-less data set only supplies the field definitions that defs_ wraps. It is declared
  // before defs_ because defs_ takes its address and its definitions during construction.
  ArrayDataSet ds_{{}};
  TVdbFieldDefs defs_{&ds_, &ds_.GetFieldDefs()};
};

using FieldDefCompare = DefsFixture;

// The result is 0 for equal definitions, otherwise the code of the first difference. Checks run in
// order: name (-6, case-sensitive), type (-2), size (-1 smaller, 1 larger), then the specification
// (-5 enum, case-insensitive; -7 autoinc; -4 link or relation; -100 otherwise), then required (-8
// autoinc, -3 otherwise). Precision is not compared.
TEST_F(FieldDefCompare, FirstDifferenceDecides) {
  using T = TVdbDataType;
  struct Case {
    Def a, b;
    int result;
  } cases[] = {
      {{"Name", T::dtString, 20}, {"Name", T::dtString, 20}, 0},
      {{"Name", T::dtString, 20}, {"NAME", T::dtString, 20}, -6},
      {{"Name", T::dtString, 20}, {"Other", T::dtInteger, 4}, -6},
      {{"N", T::dtString, 20}, {"N", T::dtMemo, 10}, -2},  // type before size
      {{"N", T::dtByte}, {"N", T::dtSmallInt}, -2},
      {{"N", T::dtEnum, 40, "a,b"}, {"N", T::dtLink, 255, "a,b"}, -2},
      {{"N", T::dtString, 20}, {"N", T::dtString, 10}, -1},
      {{"N", T::dtString, 20}, {"N", T::dtString, 30}, 1},
      {{"N", T::dtString, 20, "", true}, {"N", T::dtString, 30, "x", false}, 1},
      {{"N", T::dtEnum, 40, "red,green"}, {"N", T::dtEnum, 40, "RED,Green"}, 0},
      {{"N", T::dtEnum, 40, "red,green"}, {"N", T::dtEnum, 40, "red,blue"}, -5},
      {{"N", T::dtAutoInc, 0, "$Name"}, {"N", T::dtAutoInc, 0, "$1"}, -7},
      {{"N", T::dtLink, 255, "cust"}, {"N", T::dtLink, 255, "orders"}, -4},
      {{"N", T::dtRelation, 255, "cust"}, {"N", T::dtRelation, 255, ""}, -4},
      {{"N", T::dtInteger, 0, "x"}, {"N", T::dtInteger, 0, "y"}, -100},
      {{"N", T::dtEnum, 40, "a", true}, {"N", T::dtEnum, 40, "b", false}, -5},  // spec first
      {{"N", T::dtAutoInc, 0, "$1", true}, {"N", T::dtAutoInc, 0, "$1", false}, -8},
      {{"N", T::dtInteger, 0, "", true}, {"N", T::dtInteger, 0, "", false}, -3},
      {{"N", T::dtFloat, 0, "", false, 2}, {"N", T::dtFloat, 0, "", false, 4}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a.name) + " / " + c.b.name + " " + GetDataTypeName(c.a.type) + " " +
                 c.a.spec + " / " + c.b.spec);
    // Both definitions are added to the same defs_, so two with the same name coexist there during
    // a case.
    EXPECT_EQ(VdbCompareFieldDefs(*Make(c.a), *Make(c.b)), c.result);
  }
}

using FieldDescription = DefsFixture;

// The description replaces the text and its length is returned. A trailing " U" marks a definition
// that is not required. A link or relation spec beginning with '@' reads as Self, and the
// precision of a float is not shown.
TEST_F(FieldDescription, OneLinePerType) {
  using T = TVdbDataType;
  struct Case {
    Def def;
    const char* text;
  } cases[] = {
      {{"N", T::dtString, 20, "", true}, "String with 20 characters"},
      {{"N", T::dtString, 20, "", false}, "String with 20 characters U"},
      {{"N", T::dtEnum, 40, "red,green", true}, "Enumeration from red,green"},
      {{"N", T::dtLink, 255, "@", true}, "Link to Self"},
      {{"N", T::dtLink, 255, "@customer", false}, "Link to Self U"},
      {{"N", T::dtLink, 255, "customer", true}, "Link to customer"},
      {{"N", T::dtLink, 255, "", true}, "Link to "},
      {{"N", T::dtRelation, 255, "@", true}, "Relation with Self"},
      {{"N", T::dtRelation, 255, "parts", false}, "Relation with parts U"},
      {{"N", T::dtInteger, 0, "", true}, "Integer"},
      {{"N", T::dtFloat, 0, "", false, 2}, "Float U"},
      {{"N", T::dtAutoInc, 0, "$1", true}, "AutoInc"},
      {{"N", T::dtDateTime, 0, "", false}, "DateTime U"},
      {{"N", T::dtBlob, 0, "", false}, "Blob U"},
  };
  for (const Case& c : cases) {
    // The text starts non-empty to show that the description replaces it instead of being
    // appended.
    std::string text = "previous";
    EXPECT_EQ(VdbGetFieldDescription(7, *Make(c.def), text), std::string(c.text).size());
    EXPECT_EQ(text, c.text);
  }
}

}  // namespace
}  // namespace vdb::test
