// Time stamps, number and date texts, formatting and variants.
#include <gtest/gtest.h>

#include <cmath>

#include "components/Exceptions.h"
#include "components/Format.h"
#include "components/TextConversions.h"
#include "components/TimeStamp.h"
#include "components/Variant.h"

namespace vdb {
namespace {

// Value counts days from 30.12.1899, with the fraction giving the time of day. Date counts days
// with 1.1.0001 as day 1, and Time counts milliseconds since midnight. For example, 36892.5 gives
// Date 730486 and Time 0.5*86400000 = 43200000. The negative value -1.25 gives 693593, the day
// before 693594, with 0.25 day = 21600000 as its time.
TEST(TimeStamp, ConversionTable) {
  struct Case {
    TDateTime value;
    int32_t date;
    int32_t time;
  } cases[] = {
      {0.0, 693594, 0},                    // 30.12.1899
      {1.0, 693595, 0},
      {36892.0, 730486, 0},                // 1.1.2001
      {36892.5, 730486, 43200000},
      {36892.75, 730486, 64800000},
      {-1.25, 693593, 21600000},           // 29.12.1899 06:00
      {-693593.0, 1, 0},                   // 1.1.0001
      {2958465.0, 3652059, 0},             // 31.12.9999
      {36892.0 + 37845500.0 / 86400000.0, 730486, 37845500},
  };
  for (const auto& c : cases) {
    TTimeStamp s = DateTimeToTimeStamp(c.value);
    EXPECT_EQ(s.Date, c.date) << c.value;
    EXPECT_EQ(s.Time, c.time) << c.value;
    EXPECT_NEAR(TimeStampToDateTime(s), c.value, 1e-9) << c.value;
    double msecs = TimeStampToMSecs(s);
    // The millisecond value is Date*86400000+Time, and converting it back must give the same pair.
    EXPECT_EQ(msecs, static_cast<double>(c.date) * 86400000.0 + c.time);
    TTimeStamp back = MSecsToTimeStamp(msecs);
    EXPECT_EQ(back.Date, c.date);
    EXPECT_EQ(back.Time, c.time);
  }
}

TEST(TimeStamp, OutOfRangeValuesAreRefused) {
  // -693594 is one day before the table's -693593 (1.1.0001), and 2958466 is one day after
  // 31.12.9999, so both limits are exact.
  EXPECT_THROW(DateTimeToTimeStamp(-693594.0), EDateTimeError);
  EXPECT_THROW(DateTimeToTimeStamp(2958466.0), EDateTimeError);
  EXPECT_THROW(DateTimeToTimeStamp(NAN), EDateTimeError);
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{0, 0}), ConvertError);
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{86400000, 5}), ConvertError);
  EXPECT_THROW(MSecsToTimeStamp(-1), ConvertError);
  // A fraction that rounds to the next midnight moves to the next day.
  TTimeStamp s = DateTimeToTimeStamp(36892.9999999999);
  // 0.9999999999 of a day is 86399999.99 ms, which rounds to 86400000, so the time wraps to 0 on
  // day 730487.
  EXPECT_EQ(s.Date, 730487);
  EXPECT_EQ(s.Time, 0);
}

TEST(TextConversions, NumbersUnderTheSettings) {
  FormatSettings fs;
  EXPECT_EQ(FloatToStr(0.1, fs), "0.1");
  EXPECT_EQ(FloatToStr(100, fs), "100");
  EXPECT_EQ(FloatToStr(123456789012345.0, fs), "123456789012345");
  // Fifteen digits print in full, while 1e15 and values below 0.0001 switch to exponent notation
  // without leading zeros.
  EXPECT_EQ(FloatToStr(1e15, fs), "1E15");
  EXPECT_EQ(FloatToStr(0.0001, fs), "0.0001");
  EXPECT_EQ(FloatToStr(0.00001, fs), "1E-5");
  EXPECT_EQ(FloatToStr(-2.5e-7, fs), "-2.5E-7");
  EXPECT_EQ(FloatToStr(1.0 / 3, fs), "0.333333333333333");
  EXPECT_DOUBLE_EQ(StrToFloat(" -1.5e3 ", fs), -1500);
  // DecimalSeparator governs both formatting and parsing, and once it is a comma a period is
  // refused.
  fs.DecimalSeparator = ',';
  EXPECT_EQ(FloatToStr(2.5, fs), "2,5");
  EXPECT_DOUBLE_EQ(StrToFloat("2,5", fs), 2.5);
  EXPECT_THROW(StrToFloat("2.5", fs), ConvertError);
  EXPECT_THROW(StrToFloat("e5", fs), ConvertError);
  // StrToInt accepts the whole 32-bit range but refuses one past the maximum and empty text.
  EXPECT_EQ(StrToInt("-2147483648"), INT32_MIN);
  EXPECT_THROW(StrToInt("2147483648"), ConvertError);
  EXPECT_THROW(StrToInt(""), ConvertError);
  EXPECT_EQ(FloatToFixed(0.5, 15), "0.500000000000000");
}

TEST(TextConversions, DatesFollowTheOrderOfTheShortDateFormat) {
  FormatSettings fs;  // dd.mm.yyyy
  // 1/86400000 of a day is one millisecond, which zzz shows as 001.
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy_hh:nn:ss.zzz", 36892.5 + 1.0 / 86400000, fs),
            "01.01.2001_12:00:00.001");
  // Single-letter fields print without padding, and quoted text is copied as it is.
  EXPECT_EQ(FormatDateTime("d.m.yy \"at\" h:n", 36892.25, fs), "1.1.01 at 6:0");
  // With a day-first format, 2/1/2001 is 2 January, that is 36892+1.
  EXPECT_DOUBLE_EQ(StrToDate("2/1/2001", fs), 36893);  // day first
  fs.ShortDateFormat = "mm/dd/yyyy";
  fs.DateSeparator = '/';
  // Month first gives 1 February, that is 36892+31 = 36923.
  EXPECT_DOUBLE_EQ(StrToDate("2/1/2001", fs), 36923);  // month first
  EXPECT_EQ(DateToStr(36923, fs), "02/01/2001");
  fs.ShortDateFormat = "yyyy-mm-dd";
  EXPECT_DOUBLE_EQ(StrToDate("2001-02-01", fs), 36923);
  EXPECT_DOUBLE_EQ(StrToDateTime("2001-02-01 12:00", fs), 36923.5);
  // A time alone gives a fraction with day zero: 18:00 gives 0.75.
  EXPECT_DOUBLE_EQ(StrToDateTime("18:00", fs), 0.75);
  EXPECT_THROW(StrToDate("2001-02-30", fs), ConvertError);
  EXPECT_THROW(StrToTime("7:60", fs), ConvertError);
  // Hour 13 is refused with PM, while 12:00 PM is noon, 0.5.
  EXPECT_THROW(StrToTime("13:00 PM", fs), ConvertError);
  EXPECT_DOUBLE_EQ(StrToTime("12:00 PM", fs), 0.5);
}

TEST(Format, DirectivesAndErrors) {
  EXPECT_EQ(Format("%s: %s.", {"Op", "text"}), "Op: text.");
  EXPECT_EQ(Format("%3d\t%s", {7, "x"}), "  7\tx");
  // %-4d left-justifies in four places, %.3d pads to three digits, %x prints uppercase hex, and %%
  // prints one percent sign.
  EXPECT_EQ(Format("%-4d|%.3d|%x|%%", {5, 7, 255}), "5   |007|FF|%");
  EXPECT_EQ(Format("%.15f", {0.5}), "0.500000000000000");
  EXPECT_EQ(Format("%g", {1e20}), "1E20");
  EXPECT_EQ(Format("%d.%d.%d/%d.%d.%d", {3, 5, 55, 5, 1, 0}), "3.5.55/5.1.0");
  // A wrong argument type or too few arguments throws ConvertError.
  EXPECT_THROW(Format("%d", {"text"}), ConvertError);
  EXPECT_THROW(Format("%s %s", {"one"}), ConvertError);
}

TEST(Variant, ConversionsAndEquality) {
  // An empty variant converts to 0 and empty text. Null also gives empty text but refuses AsString
  // and AsInteger.
  EXPECT_EQ(Variant().AsInteger(), 0);
  EXPECT_EQ(Variant().ToText(), "");
  EXPECT_EQ(Variant::Null().ToText(), "");
  EXPECT_THROW(Variant::Null().AsString(), ConvertError);
  EXPECT_THROW(Variant::Null().AsInteger(), ConvertError);
  EXPECT_EQ(Variant("42").AsInteger(), 42);
  EXPECT_THROW(Variant("4x").AsInteger(), ConvertError);
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_TRUE(Variant("false") == Variant("false"));
  EXPECT_FALSE(Variant("False").AsBoolean());
  // Currency keeps four decimals, so 1.23456 becomes 1.2346.
  EXPECT_EQ(Variant::Currency(1.23456).AsFloat(), 1.2346);
  EXPECT_EQ(Variant::Date(36892.5).AsString(), "01.01.2001 12:00:00");
  // 2.5 converts to the integer 3.
  EXPECT_EQ(Variant(2.5).AsInteger(), 3);
  // Numbers compare by value across types. Strings compare as text, so "2" differs from "02", and
  // Null equals only Null.
  EXPECT_TRUE(Variant(2) == Variant(2.0));
  EXPECT_TRUE(Variant::SmallInt(2) == Variant(2));
  EXPECT_FALSE(Variant::Null() == Variant());
  EXPECT_TRUE(Variant::Null() == Variant::Null());
  EXPECT_FALSE(Variant("2") == Variant("02"));
  // Arrays compare element by element under the same rules, so 1 matches 1.0.
  EXPECT_TRUE(Variant::ArrayOf({Variant(1), Variant("a")}) == Variant::ArrayOf({Variant(1.0), Variant("a")}));
  EXPECT_THROW(Variant::ArrayOf({}).AsInteger(), ConvertError);
  // 2^40 lies outside the 32-bit range of AsInteger.
  EXPECT_THROW(Variant(int64_t{1} << 40).AsInteger(), ConvertError);
}

}  // namespace
}  // namespace vdb
