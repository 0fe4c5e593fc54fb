// The filter translator: filter texts as users write them, and the engine
// condition texts (or the errors) they become, for the literals of every
// column type.
#include <gtest/gtest.h>

#include "ArrayDataSet.h"
#include "components/Exceptions.h"
#include "components/Field.h"
#include "components/VdbDataSet.h"
#include "components/VdbFieldDefs.h"
#include "components/VdbFilterTranslator.h"
#include "tests/components/VdbTables.h"

namespace vdb::test {
namespace {

// One field of every column type, named after it, as a data set's
// definitions hold them.
class FilterTranslator : public ::testing::Test {
 protected:
  FilterTranslator() {
    const std::pair<const char*, TVdbDataType> fields[] = {
        {"S", TVdbDataType::dtString},    {"I", TVdbDataType::dtInteger},
        {"SI", TVdbDataType::dtSmallInt}, {"F", TVdbDataType::dtFloat},
        {"By", TVdbDataType::dtByte},     {"Bo", TVdbDataType::dtBoolean},
        {"D", TVdbDataType::dtDate},      {"M", TVdbDataType::dtMemo},
        {"E", TVdbDataType::dtEnum},      {"A", TVdbDataType::dtAutoInc},
        {"L", TVdbDataType::dtLink},      {"Bl", TVdbDataType::dtBlob},
        {"T", TVdbDataType::dtTime},      {"R", TVdbDataType::dtRelation},
        {"DT", TVdbDataType::dtDateTime}, {"\xC4nderung-1_\xDF", TVdbDataType::dtString},
    };
    for (const auto& [name, type] : fields) defs_.Add(name, type);
  }

  // The native text of filter for a data set whose table the engine knows
  // as `table`.
  std::string Translate(const std::string& filter, const FormatSettings& fs = FormatSettings(),
                        const std::string& table = std::string()) {
    TFilterParser parser(defs_, fs, table);
    parser.Parse(filter);
    return parser.GetText();
  }

  struct Case {
    const char* filter;
    const char* native;
  };

  void ExpectTranslations(const std::vector<Case>& cases, const FormatSettings& fs,
                          const std::string& table = std::string()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.filter);
      try {
        EXPECT_EQ(Translate(c.filter, fs, table), c.native);
      } catch (const Exception& e) {
        ADD_FAILURE() << "raised " << e.what();
      }
    }
  }

  // Translating filter raises the DatabaseError message.
  void ExpectRaises(const std::string& filter, const char* message,
                    const std::string& table = std::string()) {
    SCOPED_TRACE(filter);
    try {
      Translate(filter, FormatSettings(), table);
      ADD_FAILURE() << "no error";
    } catch (const DatabaseError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }

  ArrayDataSet ds_{{}};
  TVdbFieldDefs defs_{&ds_, &ds_.GetFieldDefs()};
};

TEST_F(FilterTranslator, LiteralsTakeTheFormOfTheComparedColumn) {
  ExpectTranslations(
      {
          {"", ""},
          {" \r\n ", ""},
          // Strings keep their quotes; a content with a single quote goes in
          // double quotes, doubled quotes in the filter become one.
          {"S = 'abc'", "S = 'abc'"},
          {"S = 'it''s'", "S = \"it's\""},
          {"S = 'say \"hi\"'", "S = 'say \"hi\"'"},
          {"S = 'unclosed", "S = 'unclosed'"},
          {"S = ''", "S = ''"},
          // Booleans: the quoted words become bare True / False, any case.
          {"Bo = 'true'", "Bo = True"},
          {"Bo = 'FaLsE'", "Bo = False"},
          {"Bo = 'yes'", "Bo = YES"},
          {"Bo = true", "Bo = true"},
          // Dates, times and date-times in the engine's fixed forms.
          {"D = '24.12.2026'", "D = 24.12.2026"},
          {"D >= '1.2.26'", "D >= 01.02.2026"},
          {"D < '3.4.75'", "D < 03.04.1975"},
          {"T = '10:30:45'", "T = 10:30"},
          {"T <> '7:05'", "T <> 07:05"},
          {"DT = '24.12.2026 10:30:45.5'", "DT = 24.12.2026_10:30:45.500"},
          {"DT > '24.12.2026'", "DT > 24.12.2026_00:00:00.000"},
          // Enumeration values bare; floats in fixed notation.
          {"E = 'red'", "E = red"},
          {"F = 3.5", "F = 3.500000000000000"},
          {"F > -2", "F > -2.000000000000000"},
          {"F <= +.25", "F <= 0.250000000000000"},
          // A literal on the left converts for the field on the right.
          {"'1.2.2026' < D", "01.02.2026 < D"},
          {".5 < F", "0.500000000000000 < F"},
          // Other types keep their literals as written.
          {"I = 42", "I = 42"},
          {"I = '42'", "I = '42'"},
          {"SI = -1", "SI = -1"},
          {"By = 7", "By = 7"},
          {"A = 5", "A = 5"},
          {"F = '3.5'", "F = '3.5'"},
          {"M = 'x'", "M = 'x'"},
          {"L = 'Smith'", "L = 'Smith'"},
          {"R = 'a/b'", "R = 'a/b'"},
          {"Bl = 'x'", "Bl = 'x'"},
          {"\xC4nderung-1_\xDF = 'x'", "\xC4nderung-1_\xDF = 'x'"},
          // has and like keep their literals; literal with literal and name
          // with name stay as written, also for names the data set lacks.
          {"D has '1.2.26'", "D has '1.2.26'"},
          {"S LIKE 'ab*'", "S LIKE 'ab*'"},
          {"F like 3", "F like 3"},
          {"'a' = 'b'", "'a' = 'b'"},
          {"1 = 2.5", "1 = 2.5"},
          {"S = Nope", "S = Nope"},
          {"Bo", "Bo"},
      },
      FormatSettings());
}

TEST_F(FilterTranslator, KeywordsParenthesesAndLineBreaks) {
  ExpectTranslations(
      {
          {"not (S = 'a' or I = 1)", "not (S = 'a' or I = 1)"},
          {"NOT S = 'a' AND I > 1 OR F <= 2", "not S = 'a' and I > 1 or F <= 2.000000000000000"},
          {"(S='a')and(I<>1)", "(S = 'a') and (I <> 1)"},
          {"((Bo = 'true'))", "((Bo = True))"},
          {"S\n=\r\n'a'\r\nor\nI=1", "S = 'a' or I = 1"},
          {"S = 'a' and I = 1 and Bo = 'false' or not D = '2.1.2027'",
           "S = 'a' and I = 1 and Bo = False or not D = 02.01.2027"},
      },
      FormatSettings());
}

TEST_F(FilterTranslator, LiteralsAreReadWithTheDataSetsSettings) {
  FormatSettings us;
  us.ShortDateFormat = "mm/dd/yyyy";
  us.DateSeparator = '/';
  us.DecimalSeparator = ',';
  ExpectTranslations(
      {
          {"D = '12/24/2026'", "D = 24.12.2026"},
          {"DT = '2/1/2026 13:15'", "DT = 01.02.2026_13:15:00.000"},
          {"F = 3,5", "F = 3.500000000000000"},
          {",25 > F", "0.250000000000000 > F"},
      },
      us);
  FormatSettings dots;
  dots.TimeSeparator = '.';
  ExpectTranslations({{"T = '10.30'", "T = 10:30"}}, dots);
}

TEST_F(FilterTranslator, SyntaxErrorsAndUnknownFieldsRaise) {
  struct ErrorCase {
    const char* filter;
    const char* message;
  } cases[] = {
      {"S = 'a' and", "( expected"},
      {"not", "( expected"},
      {"not not S = 'a'", "Unexpected token in filter expression: S"},
      {"(S = 'a'", ") expected"},
      {"(S = 'a' or (I = 1)", ") expected"},
      {"S = 'a')", "Unexpected token in filter expression: )"},
      {"S\t= 'a'", "Unexpected character in filter expression: \t"},
      {"S => 'a'", "Unexpected token in filter expression: =>"},
      {"S == 'a'", "Unexpected token in filter expression: =="},
      {"_S = 1", "Unexpected character in filter expression: _"},
      {"$S = 1", "Unexpected character in filter expression: $"},
      {"1S = 1", "Unexpected token in filter expression: S"},
      {"S = \"a\"", "Unexpected character in filter expression: \""},
      {"S = 'a' I = 1", "Unexpected token in filter expression: I"},
      {"Nope = 'a'", "Field Nope not found."},
      {"3 > Nope", "Field Nope not found."},
  };
  for (const ErrorCase& c : cases) ExpectRaises(c.filter, c.message);
}

TEST_F(FilterTranslator, LiteralsThatAreNoValueOfTheColumnRaiseConversionErrors) {
  for (const char* filter : {"D = 'garbage'", "D = '31.02.2026'", "T = 'noon'", "T = '25:00'",
                             "DT = '1.1.2026 x'", "F = 1.2.3", "F = -"}) {
    SCOPED_TRACE(filter);
    EXPECT_THROW(Translate(filter), ConvertError);
  }
}

// A column qualified by the data set's table (any case) is that field: its
// literals take the field's form, and the name stays qualified, which is
// how a condition reaches a column named like a built-in function. Another
// qualifier, a longer path or an unknown column is no field of the data set
// next to a literal; a point that no letter follows ends the name.
TEST_F(FilterTranslator, AColumnQualifiedByTheTableIsOneOfItsFields) {
  ExpectTranslations(
      {
          {"fees.D = '1.2.26'", "fees.D = 01.02.2026"},
          {"FEES.F > 2", "FEES.F > 2.000000000000000"},
          {"'7:05' < Fees.T and fees.I = 2026", "07:05 < Fees.T and fees.I = 2026"},
          {"not fees.Bo or fees.S = S", "not fees.Bo or fees.S = S"},
          {"fees.\xC4nderung-1_\xDF = 'x'", "fees.\xC4nderung-1_\xDF = 'x'"},
          {"other.D", "other.D"},
      },
      FormatSettings(), "fees");
  struct ErrorCase {
    const char* filter;
    const char* table;
    const char* message;
  } errors[] = {
      {"other.D = '1.2.26'", "fees", "Field other.D not found."},
      {"fees.Nope = 1", "fees", "Field fees.Nope not found."},
      {"fees.D.x = 1", "fees", "Field fees.D.x not found."},
      {"fees.D = '1.2.26'", "", "Field fees.D not found."},
      {"fees. D = 1", "fees", "Unexpected token in filter expression: ."},
      {"fees.1 = 1", "fees", "Unexpected token in filter expression: .1"},
  };
  for (const ErrorCase& c : errors) ExpectRaises(c.filter, c.message, c.table);
}

TEST_F(FilterTranslator, ParsingAgainReplacesTheTree) {
  TFilterParser parser(defs_, DefaultFormatSettings());
  parser.Parse("S = 'a'");
  EXPECT_EQ(parser.GetText(), "S = 'a'");
  parser.Parse("I = 1 or I = 2");
  EXPECT_EQ(parser.GetText(), "I = 1 or I = 2");
  EXPECT_THROW(parser.Parse("(I = 1"), DatabaseError);
  EXPECT_EQ(parser.GetText(), "");
  parser.Parse("I = 3");
  parser.Parse("");
  EXPECT_EQ(parser.GetText(), "");
}

}  // namespace
}  // namespace vdb::test

namespace vdb::test {
namespace {

// The Name of each record that filter passes on ds (filtered), as "a b ",
// or the message of the error the filter raised.
std::string FilteredNames(TableDataSet& ds, const std::string& filter) {
  std::string names;
  try {
    ds.SetFilter(filter);
    for (ds.First(); !ds.Eof(); ds.Next()) names += ds.FieldByName("Name")->AsString() + " ";
  } catch (const std::exception& e) {
    names = e.what();
  }
  return names;
}

// The engine takes the translated literals of every kind: each filter
// passes the records it names.
TEST_F(VdbTablesTest, TranslatedFiltersSelectTheRecordsOnARealTable) {
  const std::string path = CreateTable(
      "typed.dat",
      {Spec("Name", kColString, 20), Spec("Born", kColDate), Spec("At", kColTime),
       Spec("Stamp", kColDateTime), Spec("Ok", kColBoolean), Spec("Price", kColFloat, 2),
       Spec("Color", kColEnum, 0, "red,green,blue"), Spec("Num", kColLongInt)});
  AddRows(
      path, {"Name", "Born", "At", "Stamp", "Ok", "Price", "Color", "Num"},
      {
          {"a", "24.12.2026", "10:30", "24.12.2026_10:30:45.500", "True", "2.5", "red", "1"},
          {"b", "01.02.2003", "07:05", "01.02.2003_00:00:00.000", "False", "10", "green", "2"},
          {"it's", "31.12.1999", "23:59", "31.12.1999_23:59:59.999", "True", "0.25", "blue", "3"},
      });
  TableDataSet ds(path);
  ds.Open();
  struct Case {
    const char* filter;
    const char* names;
  } cases[] = {
      {"Born = '24.12.2026'", "a "},
      {"Born < '1.1.2000'", "it's "},
      {"At = '7:05'", "b "},
      {"At > '10:00:59'", "a it's "},
      {"Stamp = '24.12.2026 10:30:45.5'", "a "},
      {"Stamp < '1.2.2003 0:00:01'", "b it's "},
      {"Ok = 'true'", "a it's "},
      {"Ok = 'FALSE'", "b "},
      {"Price > 2", "a b "},
      {"Price = .25", "it's "},
      {"Color = 'green'", "b "},
      {"Name = 'it''s'", "it's "},
      {"not (Num = 2) and Ok = 'True'", "a it's "},
      {"Num >= 2 or Name = 'a'", "a b it's "},
  };
  ds.SetFiltered(true);
  for (const Case& c : cases) EXPECT_EQ(FilteredNames(ds, c.filter), c.names) << c.filter;
}

// A column named like a built-in function is reached through its table's
// name, as in the other programs' conditions; alone its name reads as the
// function, which the engine refuses.
TEST_F(VdbTablesTest, AFilterReachesAColumnNamedLikeABuiltInThroughItsTable) {
  const std::string path =
      CreateTable("fees.dat", {Spec("Name", kColString, 20), Spec("Year", kColSmallInt),
                               Spec("Due", kColDate)});
  AddRows(path, {"Name", "Year", "Due"},
          {{"Ann", "2026", "01.03.2026"}, {"Bob", "2025", "01.03.2025"}, {"Cid", "2026", ""}});
  TableDataSet ds(path);
  ds.Open();
  ds.SetFiltered(true);
  struct Case {
    const char* filter;
    const char* names;
  } cases[] = {
      {"fees.Year = 2026", "Ann Cid "},
      {"FEES.Year <> 2026", "Bob "},
      {"fees.Year = 2026 and fees.Due >= '1.1.2026'", "Ann "},
      {"not fees.Due", "Cid "},
  };
  for (const Case& c : cases) EXPECT_EQ(FilteredNames(ds, c.filter), c.names) << c.filter;
  EXPECT_THROW(ds.SetFilter("Year = 2026"), DatabaseError);
  EXPECT_THROW(ds.SetFilter("other.Year = 2026"), DatabaseError);
}

}  // namespace
}  // namespace vdb::test
