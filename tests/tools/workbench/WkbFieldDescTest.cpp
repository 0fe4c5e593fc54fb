// The field descriptor language: parsing descriptors into column records
// (with every error code) and printing column records back.
#include "tools/workbench/WkbFieldDesc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace vdb::wkb {
namespace {

// One descriptor text, the return code ParseFieldDesc must give, and every TFieldSpec field it
// must leave behind. The two strings are compared as C strings.
struct ParseCase {
  const char* text;
  int32_t result;
  uint16_t type;
  uint8_t flags;
  uint16_t size;
  const char* specification;
  const char* name;
};

// Columns are text, result, type, flags, size, specification, name. For example, "S0Name" gives
// -998 with flag 8 and size 0, because the 0 is read as the null mark and leaves no length.
// "S99999999999X" gives -998 with size 0, and the digits stay in the name. "A'male,female'" gives
// -995, and the quoted part becomes the name. Record ids always get size 1, and their u (either
// case) sets flag 8.
const ParseCase kParseCases[] = {
    {"S40Name", 0, 1, 0, 40, "", "Name"},
    {"s40Name", 0, 1, 0, 40, "", "Name"},
    {"S255Town", 0, 1, 0, 255, "", "Town"},
    {"S0Name", -998, 1, 8, 0, "", "Name"},
    {"SName", -998, 1, 0, 0, "", "Name"},
    {"S40", -994, 1, 0, 40, "", ""},
    {"S99999999999X", -998, 1, 0, 0, "", "99999999999X"},
    {"CInitial", 0, 0, 0, 0, "", "Initial"},
    {"HCount", 0, 2, 0, 0, "", "Count"},
    {"H0Count", 0, 2, 8, 0, "", "Count"},
    {"I0Number", 0, 16, 8, 0, "", "Number"},
    {"F0Av-Weight", 0, 3, 8, 0, "", "Av-Weight"},
    {"F2Price", 0, 3, 0, 2, "", "Price"},
    {"F02Price", 0, 3, 8, 2, "", "Price"},
    {"FAmount", 0, 3, 0, 0, "", "Amount"},
    {"BSmall", 0, 4, 0, 0, "", "Small"},
    {"JMarried", 0, 5, 0, 0, "", "Married"},
    {"D0Born", 0, 6, 8, 0, "", "Born"},
    {"MNotes", 0, 7, 0, 0, "", "Notes"},
    {"A'male,female'Sex", 0, 8, 0, 0, "male,female", "Sex"},
    {"A'male,female'", -995, 8, 0, 0, "", "'male,female'"},
    {"ASex", -995, 8, 0, 0, "", "Sex"},
    {"N'Name'Id", 0, 9, 0, 1, "Name", "Id"},
    {"Nu'Name'Id", 0, 9, 8, 1, "Name", "Id"},
    {"NU'LastName,FirstName'RecordId", 0, 9, 8, 1, "LastName,FirstName", "RecordId"},
    {"NId", -997, 9, 0, 1, "", "Id"},
    {"L'COMPANIES'Company", 0, 10, 0, 0, "COMPANIES", "Company"},
    {"LCompany", -996, 10, 0, 0, "", "Company"},
    {"R'words'keywords", 0, 12, 0, 0, "words", "keywords"},
    {"R''keywords", -996, 12, 0, 0, "", "keywords"},
    {"PPicture", 0, 11, 0, 0, "", "Picture"},
    {"ZStart", 0, 13, 0, 0, "", "Start"},
    {"X5Name", -999, 0, 0, 0, "", "5Name"},
    {"", -999, 0, 0, 0, "", ""},
    // Several errors: the last one met is the result.
    {"X", -994, 0, 0, 0, "", ""},
    {"A", -994, 8, 0, 0, "", ""},
    // Names are cut to 40 characters.
    {"SSName456789012345678901234567890123456789012345", -998, 1, 0, 0, "",
     "SName45678901234567890123456789012345678"},
    {"M 1234567890123456789012345678901234567890123", 0, 7, 0, 0, "",
     "1234567890123456789012345678901234567890"},
};

// Every field is checked even when parsing fails, so error results must still leave the TFieldSpec
// fully and predictably filled.
TEST(WorkbenchFieldDescTest, ParsesEveryTypeModifierAndError) {
  for (const ParseCase& c : kParseCases) {
    TFieldSpec spec;
    // Filling with 0x5A bytes means each expected zero or empty string below proves the parser
    // wrote that field itself. This holds for FieldNo, SizeHigh and Expression, which must come
    // out zero or empty in every case.
    std::memset(&spec, 0x5A, sizeof spec);
    EXPECT_EQ(ParseFieldDesc(c.text, spec), c.result) << c.text;
    EXPECT_EQ(spec.FieldNo, 0) << c.text;
    EXPECT_EQ(spec.DataType, c.type) << c.text;
    EXPECT_EQ(spec.ColumnFlags, c.flags) << c.text;
    EXPECT_EQ(spec.Size, c.size) << c.text;
    EXPECT_EQ(spec.SizeHigh, 0) << c.text;
    EXPECT_STREQ(spec.Specification, c.specification) << c.text;
    EXPECT_STREQ(spec.Name, c.name) << c.text;
    EXPECT_STREQ(spec.Expression, "") << c.text;
  }
}

// Three hundred values are given. The specification keeps only the first 255 characters, yet
// parsing still goes on past the cut to read the name after the closing quote.
TEST(WorkbenchFieldDescTest, LongSpecificationsAreCutTo255Characters) {
  const std::string values(300, 'v');
  TFieldSpec spec;
  EXPECT_EQ(ParseFieldDesc("A'" + values + "'Many", spec), 0);
  EXPECT_EQ(std::string(spec.Specification), values.substr(0, 255));
  EXPECT_STREQ(spec.Name, "Many");
}

// The record is zeroed first, so the fields not set here are 0 and each string stays terminated.
// Both strings must fit their arrays for strcpy.
TFieldSpec Spec(uint16_t type, uint8_t flags, uint16_t size, const char* name,
                const char* specification = "") {
  TFieldSpec s;
  std::memset(&s, 0, sizeof s);
  s.DataType = type;
  s.ColumnFlags = flags;
  s.Size = size;
  std::strcpy(s.Name, name);
  std::strcpy(s.Specification, specification);
  return s;
}

// The code is the type letter, then 0 when flag 8 is set, then the size or precision. It is padded
// with blanks to four characters and followed by one blank, so "S40" gives two blanks before the
// name. Longer codes such as "S1000" get only the one blank. Enum, link and relation columns
// append their specification; the relation suffix has no "=".
TEST(WorkbenchFieldDescTest, PrintsCodesPaddedToFourThenOneBlank) {
  struct {
    TFieldSpec spec;
    const char* text;
  } const cases[] = {
      {Spec(1, 0, 40, "Name"), "S40  Name"},
      {Spec(1, 0, 255, "Town"), "S255 Town"},
      {Spec(1, 8, 1000, "Long"), "S1000 Long"},
      {Spec(0, 0, 1, "Initial"), "C    Initial"},
      {Spec(3, 8, 2, "Price"), "F02  Price"},
      {Spec(3, 0, 0, "Amount"), "F    Amount"},
      {Spec(3, 0, 9, "Exact"), "F9   Exact"},
      {Spec(2, 8, 0, "Count"), "H0   Count"},
      {Spec(16, 0, 0, "Number"), "I    Number"},
      {Spec(4, 8, 0, "Small"), "B0   Small"},
      {Spec(5, 8, 0, "Married"), "J0   Married"},
      {Spec(6, 8, 0, "Born"), "D0   Born"},
      {Spec(13, 8, 0, "Start"), "Z0   Start"},
      {Spec(8, 0, 0, "Sex", "male,female"), "A    Sex, Values = male,female"},
      {Spec(8, 8, 0, "Sex", "male,female"), "A0   Sex, Values = male,female"},
      {Spec(10, 8, 0, "Company", "COMPANIES"), "L    Company, Table = COMPANIES"},
      {Spec(12, 0, 0, "keywords", "words"), "R    keywords, Table words"},
      // No null mark for memo, record id and blob; the unique record-id
      // index is not shown.
      {Spec(7, 8, 0, "Notes"), "M    Notes"},
      {Spec(9, 8, 1, "Id", "Name"), "N    Id"},
      {Spec(11, 8, 0, "Picture"), "P    Picture"},
      // The date-time type has no letter.
      {Spec(17, 0, 0, "Stamp"), "???  Stamp"},
  };
  // The streamed text names the failing case.
  for (const auto& c : cases) EXPECT_EQ(FieldSpecToDesc(c.spec), c.text) << c.text;
}

// These descriptors round-trip: parsing and then printing gives back the typed text once the
// padding is dropped. For example, "F02Price" is flag 8 and precision 2, which print again as
// "F02".
TEST(WorkbenchFieldDescTest, ParsedDescriptorsPrintAsWritten) {
  for (const char* text : {"S40Name", "F02Price", "I0Number", "HCount", "JMarried", "MNotes"}) {
    TFieldSpec spec;
    ASSERT_EQ(ParseFieldDesc(text, spec), 0) << text;
    std::string printed = FieldSpecToDesc(spec);
    // Removing every blank discards the padding and the separator before the name; this works only
    // because none of these names contain blanks.
    printed.erase(std::remove(printed.begin(), printed.end(), ' '), printed.end());
    EXPECT_EQ(printed, text);
  }
}

}  // namespace
}  // namespace vdb::wkb
