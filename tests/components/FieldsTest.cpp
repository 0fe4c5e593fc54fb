// Fields: text and value conversions, calculated fields and lookup fields.
#include <gtest/gtest.h>

#include <memory>

#include "ArrayDataSet.h"
#include "components/Exceptions.h"
#include "components/TimeStamp.h"

namespace vdb::test {
namespace {

// A data set with one column of each kind the conversions cover.
std::unique_ptr<ArrayDataSet> MakeTyped() {
  auto ds = std::make_unique<ArrayDataSet>(std::vector<ArrayColumn>{
      {"S", FieldType::String, 8},
      {"I", FieldType::Integer},
      {"Small", FieldType::SmallInt},
      {"F", FieldType::Float},
      {"B", FieldType::Boolean},
      {"D", FieldType::Date},
      {"T", FieldType::Time},
      {"DT", FieldType::DateTime},
  });
  // An empty row gives a record whose fields are all null, so Edit has a record to work on.
  ds->AddRow({});
  ds->Open();
  ds->Edit();
  return ds;
}

struct TextCase {
  const char* field;
  const char* in;
  const char* out;
};

// Default settings give dd.mm.yyyy dates. Integers accept surrounding spaces and "$FF" reads as
// 255. Two-digit years 29 and 30 become 2029 and 1930. Times drop milliseconds, and "12:15 AM" is
// 00:15.
TEST(Fields, TextRoundTripsThroughEachFieldClass) {
  auto ds = MakeTyped();
  const TextCase cases[] = {
      {"S", "abcdefghij", "abcdefgh"},  // cut to the size
      {"I", " -42 ", "-42"},
      {"I", "$FF", "255"},
      {"Small", "-32768", "-32768"},
      {"F", "1.5", "1.5"},
      {"F", "-0.000125", "-0.000125"},
      {"F", "1e20", "1E20"},
      {"B", "true", "True"},
      {"B", "FALSE", "False"},
      {"D", "3.2.2001", "03.02.2001"},
      {"D", "31.12.29", "31.12.2029"},
      {"D", "1.1.30", "01.01.1930"},
      {"T", "8:05", "08:05:00"},
      {"T", "10:30:45.500", "10:30:45"},
      {"T", "12:15 AM", "00:15:00"},
      {"DT", "1.1.2001 08:30", "01.01.2001 08:30:00"},
      {"DT", "1.1.2001", "01.01.2001"},
  };
  for (const TextCase& c : cases) {
    Field* f = ds->FieldByName(c.field);
    f->SetAsString(c.in);
    EXPECT_EQ(f->AsString(), c.out) << c.field << " <- " << c.in;
  }
}

// Non-numbers, out-of-range integers (over 32767 for SmallInt), a comma under the default decimal
// point, impossible dates and times, and a date missing its year all raise.
TEST(Fields, UnreadableTextsAreRefusedAndEmptyTextClears) {
  auto ds = MakeTyped();
  const TextCase bad[] = {
      {"I", "12a", ""},      {"I", "99999999999", ""}, {"Small", "40000", ""},
      {"F", "1,5", ""},      {"B", "yes", ""},         {"D", "30.2.2001", ""},
      {"D", "1.2", ""},      {"T", "25:00", ""},       {"DT", "x", ""},
  };
  for (const TextCase& c : bad) {
    Field* f = ds->FieldByName(c.field);
    // The field is cleared first so the IsNull check shows that a refused text stores nothing.
    f->SetAsString("");
    EXPECT_ANY_THROW(f->SetAsString(c.in)) << c.field << " <- " << c.in;
    EXPECT_TRUE(f->IsNull()) << c.field;
  }
  // An empty text clears a field that holds a value; both the null flag and the Variant show null.
  ds->FieldByName("I")->SetAsInteger(5);
  ds->FieldByName("I")->SetAsString("");
  EXPECT_TRUE(ds->FieldByName("I")->IsNull());
  EXPECT_TRUE(ds->FieldByName("I")->Value().IsNull());
}

TEST(Fields, FieldDataFormats) {
  auto ds = MakeTyped();
  // GetData copies the raw stored form, and a true boolean is stored as all 16 bits set.
  uint16_t b = 0;
  ds->FieldByName("B")->SetAsBoolean(true);
  ASSERT_TRUE(ds->FieldByName("B")->GetData(&b));
  EXPECT_EQ(b, 0xFFFF);
  // A date is stored as a 32-bit day count: 2001-01-01 gives 730486.
  int32_t day = 0;
  ds->FieldByName("D")->SetAsDateTime(EncodeDate(2001, 1, 1));
  ds->FieldByName("D")->GetData(&day);
  EXPECT_EQ(day, 730486);
  // A time is stored as milliseconds since midnight: 10*3600000 + 30*60000 + 45*1000 + 500 =
  // 37845500.
  int32_t ms = 0;
  ds->FieldByName("T")->SetAsDateTime(EncodeTime(10, 30, 45, 500));
  ds->FieldByName("T")->GetData(&ms);
  EXPECT_EQ(ms, 37845500);
  // A date-time is stored as a double of milliseconds: days * 86400000 plus the time, where half a
  // day is 43200000.
  double stamp = 0;
  ds->FieldByName("DT")->SetAsDateTime(EncodeDate(2001, 1, 1) + 0.5);
  ds->FieldByName("DT")->GetData(&stamp);
  EXPECT_DOUBLE_EQ(stamp, 730486.0 * 86400000.0 + 43200000.0);
}

// The data set's Format is used both to read and to write texts, so with ',' as decimal separator
// "2,25" reads as 2.25.
TEST(Fields, FormatSettingsOfTheDataSetDecideTheText) {
  auto ds = MakeTyped();
  ds->Format().DecimalSeparator = ',';
  ds->Format().ShortDateFormat = "yyyy-mm-dd";
  ds->Format().DateSeparator = '-';
  ds->FieldByName("F")->SetAsString("2,25");
  EXPECT_EQ(ds->FieldByName("F")->AsString(), "2,25");
  EXPECT_DOUBLE_EQ(ds->FieldByName("F")->AsFloat(), 2.25);
  ds->FieldByName("D")->SetAsString("2001-02-03");
  EXPECT_EQ(ds->FieldByName("D")->AsString(), "2001-02-03");
  // The decoded date is packed as y*10000 + m*100 + d, so 2001-02-03 compares as 20010203.
  uint16_t y, m, d;
  DecodeDate(ds->FieldByName("D")->AsDateTime(), y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20010203);
}

// Conversion follows the Variant's type: an integer written to a string field, a numeric string to
// an integer field, and a currency rounded to four decimals (1.23456 becomes 1.2346). An array
// raises ConvertError.
TEST(Fields, AssignValueFollowsTheVariantType) {
  auto ds = MakeTyped();
  ds->FieldByName("S")->AssignValue(Variant(12));
  EXPECT_EQ(ds->FieldByName("S")->AsString(), "12");
  ds->FieldByName("I")->AssignValue(Variant("34"));
  EXPECT_EQ(ds->FieldByName("I")->AsInteger(), 34);
  ds->FieldByName("F")->AssignValue(Variant::Currency(1.23456));
  EXPECT_DOUBLE_EQ(ds->FieldByName("F")->AsFloat(), 1.2346);
  ds->FieldByName("I")->AssignValue(Variant::Null());
  EXPECT_TRUE(ds->FieldByName("I")->IsNull());
  EXPECT_THROW(ds->FieldByName("I")->AssignValue(Variant::ArrayOf({Variant(1)})), ConvertError);
  // Before any value is set, the SmallInt field's Value is Null; after one is set, it is SmallInt.
  EXPECT_EQ(ds->FieldByName("Small")->Value().Type(), VarType::Null);
  ds->FieldByName("Small")->SetAsInteger(3);
  EXPECT_EQ(ds->FieldByName("Small")->Value().Type(), VarType::SmallInt);
}

// Persistent fields: N and Name from the cursor, Double calculated, and
// Colour looked up in a second data set.
struct CalcAndLookup {
  // colours maps Code to Text, and items holds codes 2, 1, 7 (no match) and null. Persistent
  // fields are attached before Open, so DefaultFields is false and only these four fields exist.
  // The parameter turns the lookup cache on or off.
  CalcAndLookup(bool cache) {
    colours = std::make_unique<ArrayDataSet>(
        std::vector<ArrayColumn>{{"Code", FieldType::Integer}, {"Text", FieldType::String, 10}});
    colours->AddRow({Variant(1), Variant("red")});
    colours->AddRow({Variant(2), Variant("green")});
    colours->Open();

    items = std::make_unique<ArrayDataSet>(
        std::vector<ArrayColumn>{{"N", FieldType::Integer}, {"Code", FieldType::Integer}});
    items->AddRow({Variant(10), Variant(2)});
    items->AddRow({Variant(20), Variant(1)});
    items->AddRow({Variant(30), Variant(7)});
    items->AddRow({Variant(40), Variant::Null()});
    auto* n = new IntegerField(items.get());
    n->SetFieldName("N");
    n->SetDataSet(items.get());
    auto* code = new IntegerField(items.get());
    code->SetFieldName("Code");
    code->SetDataSet(items.get());
    auto* twice = new IntegerField(items.get());
    twice->SetFieldName("Double");
    twice->SetFieldKind(FieldKind::Calculated);
    twice->SetDataSet(items.get());
    auto* colour = new StringField(items.get());
    colour->SetFieldName("Colour");
    colour->SetSize(10);
    colour->SetFieldKind(FieldKind::Lookup);
    // KeyFields names the items field whose value is searched, LookupKeyFields the colours field
    // it must equal, and LookupResultField the field copied into Colour.
    colour->SetKeyFields("Code");
    colour->SetLookupDataSet(colours.get());
    colour->SetLookupKeyFields("Code");
    colour->SetLookupResultField("Text");
    colour->SetLookupCache(cache);
    colour->SetDataSet(items.get());
    // The event runs in the CalcFields state for each record whose calculated values are needed. A
    // null N is skipped, so Double stays null.
    items->OnCalcFields = [this](DataSet& d) {
      ++calcCalls;
      EXPECT_EQ(d.State(), DataSetState::CalcFields);
      if (!d.FieldByName("N")->IsNull())
        d.FieldByName("Double")->SetAsInteger(2 * d.FieldByName("N")->AsInteger());
    };
    // Open comes last, after all fields and the event are in place.
    items->Open();
  }
  std::string Colour() { return items->FieldByName("Colour")->AsString(); }
  int Double() { return items->FieldByName("Double")->AsInteger(); }
  std::unique_ptr<ArrayDataSet> colours;
  std::unique_ptr<ArrayDataSet> items;
  int calcCalls = 0;
};

class LookupTest : public ::testing::TestWithParam<bool> {};

TEST_P(LookupTest, CalculatedAndLookupValuesFollowTheRecord) {
  CalcAndLookup t(GetParam());
  EXPECT_FALSE(t.items->DefaultFields());
  // The two non-column fields each take their data size plus one byte: 4 for the integer, and 11
  // for the string of size 10.
  EXPECT_EQ(t.items->CalcFieldsSize(), (4 + 1) + (11 + 1));
  // Record 1 has N 10 and code 2, so Double is 20 and Colour is green; record 2 has N 20 and code
  // 1, so 40 and red.
  EXPECT_EQ(t.Double(), 20);
  EXPECT_EQ(t.Colour(), "green");
  t.items->Next();
  EXPECT_EQ(t.Double(), 40);
  EXPECT_EQ(t.Colour(), "red");
  t.items->Next();
  EXPECT_TRUE(t.items->FieldByName("Colour")->IsNull());  // no code 7
  t.items->Next();
  EXPECT_TRUE(t.items->FieldByName("Colour")->IsNull());  // Null key: no search
  EXPECT_EQ(t.items->FieldByName("Colour")->Value().Type(), VarType::Null);
}

// In Edit, changing Code or N recomputes the lookup and the calculated value at once. Writing to
// the calculated field raises, and Cancel brings back code 2, so Colour is green again.
TEST_P(LookupTest, EditingAKeyRecalculatesAtOnce) {
  CalcAndLookup t(GetParam());
  t.items->Edit();
  t.items->FieldByName("Code")->SetAsInteger(1);
  EXPECT_EQ(t.Colour(), "red");
  t.items->FieldByName("N")->SetAsInteger(7);
  EXPECT_EQ(t.Double(), 14);
  EXPECT_THROW(t.items->FieldByName("Double")->SetAsInteger(1), DatabaseError);
  t.items->Cancel();
  EXPECT_EQ(t.Colour(), "green");
}

// With the cache, both colours rows are read into the list; without it, the list stays empty.
// Either way colours is left on its first record, Code 1.
TEST_P(LookupTest, CacheIsReadOnceAndLeavesTheLookupDataSetWhereItWas) {
  CalcAndLookup t(GetParam());
  const LookupList& list = t.items->FieldByName("Colour")->GetLookupList();
  EXPECT_EQ(list.Count(), GetParam() ? 2 : 0);
  EXPECT_EQ(t.colours->FieldByName("Code")->AsInteger(), 1);
  EXPECT_EQ(list.ValueOfKey(Variant(2)).ToText(), GetParam() ? "green" : "");
}

// Runs every LookupTest once with the cache off and once with it on.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutCache, LookupTest, ::testing::Bool());

// Open raises and leaves the set closed when a persistent field has no column of its name. Names
// match regardless of case, a second field for the same column is refused, and a field cannot be
// detached while the set is open.
TEST(Fields, FieldsAreBoundToDefinitionsByName) {
  ArrayDataSet ds({{"A", FieldType::Integer}});
  ds.AddRow({Variant(1)});
  auto* missing = new IntegerField(&ds);
  missing->SetFieldName("B");
  missing->SetDataSet(&ds);
  EXPECT_THROW(ds.Open(), DatabaseError);
  EXPECT_FALSE(ds.Active());
  // Deleting the unmatched field takes it off the data set, which is why the next Open succeeds.
  delete missing;
  auto* a = new IntegerField(&ds);
  a->SetFieldName("a");
  a->SetDataSet(&ds);
  auto* dup = new IntegerField(&ds);
  dup->SetFieldName("A");
  EXPECT_THROW(dup->SetDataSet(&ds), DatabaseError);
  ds.Open();
  // FieldNo counts from 1, so the only column is 1.
  EXPECT_EQ(a->FieldNo(), 1);
  EXPECT_EQ(a->AsInteger(), 1);
  EXPECT_THROW(a->SetDataSet(nullptr), DatabaseError);  // the data set is open
  ds.Close();
  // Close keeps the persistent fields; only the one bound to A exists.
  EXPECT_EQ(ds.FieldCount(), 1);  // persistent fields stay
}

}  // namespace
}  // namespace vdb::test
