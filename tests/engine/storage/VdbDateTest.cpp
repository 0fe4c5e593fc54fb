/*
 * Checks the engine's date and time routines against fixed cases and an independent proleptic
 * Gregorian calendar. The routines covered convert between day numbers and packed dates, give
 * weekdays and calendar weeks, and parse and format date, minute, millisecond and time-stamp
 * texts. Other routines covered convert the engine's day-number-plus-fraction doubles, run-time
 * date-time doubles counted from 30 December 1899, DOS words and the clock. Some routines share
 * global state: SplitDate fills Jahr, Monat and Tag, NormDate packs them, and SetDateTimeScheme
 * sets a scheme that tests changing it restore with StartVdbDate. The helpers P, DaysFromCivil,
 * RefDay, RefLeap, RefMonthLen and RefMonday0 compute expectations without calling the code under
 * test.
 */
#include "engine/storage/VdbDate.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/storage/Deklarat.h"

namespace vdb {
namespace {

// Packs the day into the low 5 bits, the month into the next 4 and the year above them; P(2024, 3,
// 5) = 1036288 + 96 + 5 = 1036389, and months up to 15 still fit, which the damaged-date cases
// use.
PackedDate P(uint32_t y, uint32_t m, uint32_t d) { return static_cast<PackedDate>((y << 9) | (m << 5) | d); }

// Independent calendar: days since 1 January 1970 of a proleptic Gregorian
// date (the era-based method, valid for any year).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, so the leap day falls at the end of
  // a year and the month index below runs from 0 for March to 11 for February.
  y -= m <= 2;
  // Floor division into 400-year eras of 146097 days each (400 × 365 + 97 leap days); subtracting
  // 399 first makes negative years round down, so year -1 lands in era -1.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the year counted from 1 March; (153 × index + 2) / 5 sums the repeating 31/30 month
  // lengths, e.g. index 10 (January) gives 306.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The constant shifts the count so 1 January 1970 yields 0; traced, DaysFromCivil(0, 1, 1) gives
  // era -1, year-of-era 399, day-of-year 306, day-of-era 146037, so -146097 + 146037 - 719468 =
  // -719528, and RefDay(1970, 1, 1) = 0 + 719528 + 1 = 719529.
  return era * 146097 + doe - 719468;
}

// Day number by the independent calendar.
int64_t RefDay(int64_t y, unsigned m, unsigned d) { return DaysFromCivil(y, m, d) - DaysFromCivil(0, 1, 1) + 1; }

// Every fourth year except centuries not divisible by 400, so 1900 is common, 2000 is leap and
// year 0 is leap.
bool RefLeap(int64_t y) { return y % 400 == 0 || (y % 4 == 0 && y % 100 != 0); }

// m must be 1..12 because it indexes kLen directly; only February depends on the year.
unsigned RefMonthLen(int64_t y, unsigned m) {
  static const unsigned kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && RefLeap(y) ? 29 : kLen[m - 1];
}

// The highest day number the engine is expected to convert; one day more must give packed date 0,
// and the whole-range walk ends here.
constexpr int64_t kLastDay = 23936532;  // 31 December 65535

// ---------------------------------------------------------------------------
// Calendar arithmetic.

struct AnchorCase {
  uint32_t y, m, d;
  DayNumber day;
  // nullptr where a case checks no weekday.
  const char* weekday;
};

// Each anchor is checked three ways, by the engine, by RefDay and by the reverse conversion, so a
// wrong table entry and a wrong engine result cannot hide each other; day 1 is 1 January 0, and
// year 0 is a leap year, so its 31 December is day 366.
TEST(VdbDateCalendar, AnchorDatesGiveKnownDayNumbersAndWeekdays) {
  const AnchorCase kCases[] = {
      {0, 1, 1, 1, "Samstag"},              {0, 2, 29, 60, "Dienstag"},
      {0, 12, 31, 366, "Sonntag"},          {1, 1, 1, 367, "Montag"},
      {1899, 12, 30, 693960, "Samstag"},    {1900, 3, 1, 694021, "Donnerstag"},
      {1970, 1, 1, 719529, "Donnerstag"},   {1980, 1, 1, 723181, "Dienstag"},
      {2000, 2, 29, 730545, "Dienstag"},    {2024, 1, 1, 739252, "Montag"},
      {9999, 12, 31, 3652425, "Freitag"},   {65535, 12, 31, 23936532, nullptr},
  };
  for (const auto& c : kCases) {
    // Labels every failure inside this iteration with the date being checked.
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    EXPECT_EQ(DatumInTage(P(c.y, c.m, c.d)), c.day);
    EXPECT_EQ(RefDay(c.y, c.m, c.d), c.day);
    EXPECT_EQ(TageInDatum(c.day), P(c.y, c.m, c.d));
    if (c.weekday != nullptr) {
      EXPECT_EQ(WoTag(c.day), c.weekday);
    }
  }
}

// Every day of the whole range, walked with an independent calendar: the
// day number maps to the next date, back again, and packed dates keep order.
TEST(VdbDateCalendar, EveryDayRoundTripsAcrossTheWholeRange) {
  // The walk starts at day 1 = 1 January 0 and advances y/m/d only with RefMonthLen, never with
  // the engine.
  uint32_t y = 0, m = 1, d = 1;
  PackedDate previous = 0;
  int failures = 0;
  // Stops after five mismatches so a systematic error does not print millions of failures.
  for (int64_t n = 1; n <= kLastDay && failures < 5; ++n) {
    PackedDate want = P(y, m, d);
    PackedDate got = TageInDatum(static_cast<DayNumber>(n));
    // got <= previous checks that packed dates rise strictly with the day number; previous starts
    // at 0 and P(0, 1, 1) = 33, so day 1 passes.
    if (got != want || DatumInTage(want) != n || got <= previous) {
      ADD_FAILURE() << "day " << n << ": want " << y << "-" << m << "-" << d << " packed " << want << ", got "
                    << got << ", back " << DatumInTage(want);
      ++failures;
    }
    // RefDay is compared only on a sparse sample of days, enough to tie the walk to the era
    // formula.
    if (n % 9973 == 0) {
      EXPECT_EQ(RefDay(y, m, d), n);
    }
    previous = got;
    // Month and year roll over only here, after the checks, so y/m/d always name day n during its
    // iteration.
    if (++d > RefMonthLen(y, m)) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
  }
  // After the last iteration the date has moved past 31 December 65535, so the year reads 65536; y
  // is 32-bit and does not wrap.
  EXPECT_EQ(y, 65536u);  // the walk ended on 31 December 65535
}

// Day 0 and any day number beyond kLastDay give packed date 0, which the text tests show as the
// empty date.
TEST(VdbDateCalendar, OutOfRangeAndNegativeDayNumbers) {
  EXPECT_EQ(TageInDatum(0), 0);
  EXPECT_EQ(DatumInTage(0), 0);
  EXPECT_EQ(TageInDatum(kLastDay + 1), 0);
  EXPECT_EQ(TageInDatum(std::numeric_limits<int32_t>::max()), 0);
  EXPECT_EQ(TageInDatum(std::numeric_limits<int32_t>::min()), 0);
  // A negative day number or packed date counts as its absolute value.
  EXPECT_EQ(TageInDatum(-739252), P(2024, 1, 1));
  EXPECT_EQ(TageInDatum(-kLastDay), P(65535, 12, 31));
  EXPECT_EQ(DatumInTage(-P(2024, 1, 1)), 739252);
  // WoTag also takes the absolute value: -739252 is 1 January 2024, a Monday.
  EXPECT_EQ(WoTag(-739252), "Montag");
  // Bounded and defined for every 32-bit value.
  (void)DatumInTage(std::numeric_limits<int32_t>::min());
  (void)KWoche(std::numeric_limits<int32_t>::min());
  (void)WoTag(std::numeric_limits<int32_t>::min());
}

TEST(VdbDateCalendar, DamagedPackedDatesStayInsideTheMonthTable) {
  // Months 13..15 count the whole year, month 0 none.
  EXPECT_EQ(DatumInTage(P(2023, 13, 1)), DatumInTage(P(2024, 1, 1)));
  EXPECT_EQ(DatumInTage(P(2024, 15, 1)), DatumInTage(P(2025, 1, 1)));
  EXPECT_EQ(DatumInTage(P(2024, 0, 5)), DatumInTage(P(2024, 1, 5)));
  // Day 0 counts as no day of the month, so 0 March lands on the last day of February, the 29th in
  // leap year 2024.
  EXPECT_EQ(DatumInTage(P(2024, 3, 0)), DatumInTage(P(2024, 2, 29)));
}

TEST(VdbDateCalendar, LeapYears) {
  struct {
    uint16_t year;
    bool leap;
  } const kCases[] = {{0, true},     {1, false},    {4, true},     {100, false},  {400, true},
                      {1900, false}, {2000, true},  {2023, false}, {2024, true},  {2100, false},
                      {9996, true},  {65532, true}, {65535, false}};
  // The cases cover each branch of the leap rule and both ends of the 16-bit year range.
  for (const auto& c : kCases) EXPECT_EQ(SchaltJahr(c.year), c.leap) << c.year;
}

TEST(VdbDateCalendar, PackAndSplitThroughTheGlobals) {
  // NormDate packs whatever the three globals hold, and SplitDate overwrites all three, so each
  // check must read them before the next SplitDate.
  Jahr = 2024;
  Monat = 3;
  Tag = 5;
  EXPECT_EQ(NormDate(), 1036389);  // 2024 << 9 | 3 << 5 | 5
  struct {
    uint32_t y, m, d;
  } const kCases[] = {{0, 1, 1}, {1899, 12, 30}, {2024, 2, 29}, {9999, 12, 31}, {65535, 12, 31}};
  for (const auto& c : kCases) {
    SplitDate(P(c.y, c.m, c.d));
    EXPECT_EQ(Jahr, c.y);
    EXPECT_EQ(Monat, c.m);
    EXPECT_EQ(Tag, c.d);
    EXPECT_EQ(NormDate(), P(c.y, c.m, c.d));
  }
}

TEST(VdbDateCalendar, WeekdaysAreGermanWhateverTheScheme) {
  const char* kWeek[] = {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"};
  // Schemes 0 and 2 choose different long day names in the scheme tests below, yet WoTag keeps the
  // German names under both.
  for (int16_t scheme : {0, 2}) {
    SetDateTimeScheme(scheme, 0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(WoTag(739252 + i), kWeek[i]);  // from Monday 1 January 2024
  }
  // Restores the default scheme, since this test is outside the fixture that resets it; day 0 then
  // has an empty weekday.
  StartVdbDate();
  EXPECT_EQ(WoTag(0), "");
}

// Weekday of a day number by the independent calendar, 0 = Monday.
int64_t RefMonday0(int64_t dayNumber) {
  int64_t z = dayNumber + DaysFromCivil(0, 1, 1) - 1;  // days since 1970-01-01, a Thursday
  // Adding 3 makes Thursday 3 and Monday 0; the second modulo lifts the negative remainders of
  // days before 1970, e.g. day 1 gives z = -719528, remainder -2, then 5 (Saturday).
  return ((z + 3) % 7 + 7) % 7;
}

// KWoche keeps every day in its own year: 1 to 3 January 2021 belong to the previous year's last
// week and give 0, and 30 and 31 December 2024 begin the next year's week 1 and give 53, while
// 2020 and 2015 have a real week 53.
TEST(VdbDateCalendar, CalendarWeeks) {
  struct {
    uint32_t y, m, d;
    uint8_t week;
  } const kCases[] = {
      {2021, 1, 1, 0},  {2021, 1, 3, 0},   {2021, 1, 4, 1},    {2024, 1, 1, 1},  {2024, 12, 29, 52},
      {2024, 12, 30, 53}, {2024, 12, 31, 53}, {2020, 12, 31, 53}, {2015, 12, 31, 53}, {2023, 1, 1, 0},
      {2023, 1, 2, 1},  {2026, 1, 1, 1},   {2027, 1, 1, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(KWoche(P(c.y, c.m, c.d)), c.week) << c.y << "-" << c.m << "-" << c.d;
  }
  // The empty packed date has week 0.
  EXPECT_EQ(KWoche(0), 0);
}

// Against the international week numbering: the same week inside the year,
// 0 for days that belong to the previous year's last week, 53 for days that
// belong to the next year's week 1.
TEST(VdbDateCalendar, CalendarWeeksAgreeWithIsoWeeksInsideTheYear) {
  // Years 1890..2110 include 1900, 2000 and 2100, so both century rules are covered; ASSERT stops
  // at the first mismatch instead of printing thousands.
  for (int64_t y = 1890; y <= 2110; ++y) {
    for (unsigned m = 1; m <= 12; ++m) {
      for (unsigned d = 1; d <= RefMonthLen(y, m); ++d) {
        int64_t day = RefDay(y, m, d);
        // The Thursday of the day's Monday-based week decides which year the week belongs to;
        // Monday 30 December 2024 has its Thursday on 2 January 2025, so isoYear is 2025 and want
        // is 53.
        int64_t thursday = day - RefMonday0(day) + 3;
        int64_t isoYear = thursday < RefDay(y, 1, 1) ? y - 1 : thursday >= RefDay(y + 1, 1, 1) ? y + 1 : y;
        int want = isoYear < y ? 0 : isoYear > y ? 53 : static_cast<int>((thursday - RefDay(y, 1, 1)) / 7 + 1);
        ASSERT_EQ(KWoche(P(static_cast<uint32_t>(y), m, d)), want) << y << "-" << m << "-" << d;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Date texts.

TEST(VdbDateText, DatumToStringFormats) {
  // DatumToString pads day and month to two digits and the year to at least four, while 65535
  // keeps its five; packed 0 is the empty text.
  struct {
    PackedDate date;
    const char* text;
  } const kCases[] = {
      {0, ""},
      {P(2024, 3, 5), "05.03.2024"},
      {P(1999, 12, 31), "31.12.1999"},
      {P(5, 1, 1), "01.01.0005"},
      {P(0, 1, 1), "01.01.0000"},
      {P(9999, 12, 31), "31.12.9999"},
      {P(65535, 12, 31), "31.12.65535"},
  };
  for (const auto& c : kCases) EXPECT_EQ(DatumToString(c.date), c.text);
}

TEST(VdbDateText, ValidDateTexts) {
  // StringToDatum reads d.m.y, m/d/y and y-m-d; a missing year gives 2000, and a year below 100
  // folds into 1930..2029 however many digits it has, while "0100" stays 100.
  struct {
    const char* text;
    PackedDate date;
  } const kCases[] = {
      {"", 0},
      {"31.12.99", P(1999, 12, 31)},
      {"1.1.29", P(2029, 1, 1)},
      {"1.1.30", P(1930, 1, 1)},
      {"1.1.0", P(2000, 1, 1)},
      {"1.2", P(2000, 2, 1)},
      {"1.2.", P(2000, 2, 1)},
      {"2/29/2024", P(2024, 2, 29)},
      {"12/31", P(2000, 12, 31)},
      {"2024-03-15", P(2024, 3, 15)},
      {"05.03.2024", P(2024, 3, 5)},
      {"29.2.2000", P(2000, 2, 29)},
      {"29.2.00", P(2000, 2, 29)},
      {"1.1.100", P(100, 1, 1)},
      {"01.01.0100", P(100, 1, 1)},
      {"31.12.9999", P(9999, 12, 31)},
      {"9999-12-31", P(9999, 12, 31)},
      {"0000000001.1.2024", P(2024, 1, 1)},
      // Only the first 20 characters count: the year reads as 20.
      {"1.1.0000000000000020241", P(2020, 1, 1)},
  };
  for (const auto& c : kCases) {
    // Starts at -1 so even the empty text is seen to write 0 to the output.
    PackedDate d = -1;
    EXPECT_EQ(StringToDatum(c.text, d), 0) << '"' << c.text << '"';
    EXPECT_EQ(d, c.date) << '"' << c.text << '"';
  }
}

TEST(VdbDateText, InvalidDateTextsAreRefused) {
  // Each text must return 1 and zero the output: days past the month end, 29 February of common
  // years including centuries, stray characters or spaces at either end, zero or oversized fields,
  // wrong part counts and years above 9999.
  const char* kBad[] = {
      "2/29/2023", "31.4.2024",  "31.6.2024",  "31.9.2024",   "31.11.2024", "30.2.2024",   "29.2.2100",
      "29.2.1900", "1.2.2024x",  " 1.2.2024",  "1.2.2024 ",   "0.1.2024",   "1.0.2024",    "32.1.2024",
      "1.13.2024", "1.1.10000",  "1..2024",    "1.1.2024.5",  "-1.1.2024",  "abc",         "15",
      "2024-3",    "2024-13-01", "1/2/3/4",    "2024/1/1",    "x",          " ",           "2024-02-30",
      // Digits past 65535 do not wrap round into a valid year or day.
      "1.1.65537", "1.1.131072", "65537.1.2024",
  };
  for (const char* text : kBad) {
    // A non-zero start value shows that the output is cleared on failure.
    PackedDate d = 12345;
    EXPECT_EQ(StringToDatum(text, d), 1) << '"' << text << '"';
    EXPECT_EQ(d, 0) << '"' << text << '"';
  }
}

// Every date format reads back what DatumToString wrote, over the years the
// parser keeps as they are (100..9999), every 11th day plus all of the leap
// days.
TEST(VdbDateText, DateTextsRoundTrip) {
  // Years below 100 fold into the window and years above 9999 are refused, so only 100..9999 can
  // round-trip.
  for (int64_t n = RefDay(100, 1, 1); n <= RefDay(9999, 12, 31); n += 11) {
    PackedDate date = TageInDatum(static_cast<DayNumber>(n));
    SplitDate(date);
    // SplitDate gives the parts as numbers, so the m/d/y and y-m-d texts use unpadded fields,
    // unlike DatumToString.
    uint32_t y = Jahr, m = Monat, d = Tag;
    const std::string texts[] = {
        DatumToString(date),
        std::to_string(m) + "/" + std::to_string(d) + "/" + std::to_string(y),
        std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d),
    };
    for (const auto& text : texts) {
      PackedDate back = 0;
      ASSERT_EQ(StringToDatum(text, back), 0) << text;
      ASSERT_EQ(back, date) << text;
    }
  }
  // Every fourth year from 104 to 9996 includes each century, where RefLeap decides: 29.02.2000
  // must parse and 29.02.1900 must fail.
  for (uint32_t y = 104; y <= 9996; y += 4) {
    PackedDate back = 0;
    std::string text = "29.02." + std::to_string(y);
    EXPECT_EQ(StringToDatum(text, back), RefLeap(y) ? 0 : 1) << text;
  }
}

// Two-digit years (and the text of years 0..99) map to 1930..2029.
TEST(VdbDateText, ShortYearsMapIntoTheWindow) {
  for (uint32_t y = 0; y <= 99; ++y) {
    // For y = 5, DatumToString writes "14.07.0005", which reads back as 2005; y = 30 reads back as
    // 1930.
    uint32_t want = y < 30 ? 2000 + y : 1900 + y;
    PackedDate back = 0;
    ASSERT_EQ(StringToDatum(DatumToString(P(y, 7, 14)), back), 0) << y;
    EXPECT_EQ(back, P(want, 7, 14)) << y;
  }
}

// ---------------------------------------------------------------------------
// Times of day in minutes.

TEST(VdbDateText, MinuteTimesRoundTrip) {
  // ZeitToString does not stop at a day: 1440 writes "24:00" and 6000 minutes "100:00".
  EXPECT_EQ(ZeitToString(0), "00:00");
  EXPECT_EQ(ZeitToString(1439), "23:59");
  EXPECT_EQ(ZeitToString(1440), "24:00");
  EXPECT_EQ(ZeitToString(6000), "100:00");
  // The loop includes 1440, the one value above 23:59 the parser accepts.
  for (int m = 0; m <= 1440; ++m) {
    int16_t back = -1;
    std::string text = ZeitToString(static_cast<uint16_t>(m));
    ASSERT_EQ(StringToZeit(text, back), 0) << text;
    ASSERT_EQ(back, m) << text;
  }
}

TEST(VdbDateText, MinuteTimeTexts) {
  // AM/PM is read only after an hour or an hour.minute with a dot; 12 AM is 0 and 12 PM is 720, so
  // "10.30 PM" = (10 + 12) × 60 + 30 = 1350, and text after the suffix is ignored.
  struct {
    const char* text;
    int16_t minutes;
  } const kValid[] = {
      {"", 0},           {"24:00", 1440},   {"9:5", 545},      {"10:", 600},     {"10.30 PM", 1350},
      {"10 pm", 1320},   {"12 AM", 0},      {"12 PM", 720},    {"12.30 am", 30}, {"11.59PM", 1439},
      {"10 pmxyz", 1320}, {"1   AM", 60},   {"0 AM", 0},       {"00:00", 0},
  };
  for (const auto& c : kValid) {
    int16_t m = -1;
    EXPECT_EQ(StringToZeit(c.text, m), 0) << '"' << c.text << '"';
    EXPECT_EQ(m, c.minutes) << '"' << c.text << '"';
  }
  // A colon time takes no suffix and a bare hour needs one; "65556:00" and "65548 PM" would read
  // as 20:00 and 12 PM if the digits were taken modulo 65536, and both must fail.
  const char* kBad[] = {"10:30 PM", "24:01",   "23:60",  "25:00",    "10",       "10 P",   "10 XM",
                        "13 PM",    "1:2:3",   "ab",     "10:30x",   " 10:30",   "10.60 AM", "65556:00",
                        "12:65596", "65548 PM"};
  for (const char* text : kBad) {
    int16_t m = 77;
    EXPECT_EQ(StringToZeit(text, m), 1) << '"' << text << '"';
    EXPECT_EQ(m, 0) << '"' << text << '"';
  }
}

// ---------------------------------------------------------------------------
// Times of day in milliseconds.

TEST(VdbDateText, MillisecondTimeTexts) {
  // Unlike minute times, a bare hour is valid here and AM/PM follows a colon time after exactly
  // one space; fraction digits count as written, so "1:2:3.4" = 3600000 + 120000 + 3000 + 4 =
  // 3723004.
  struct {
    const char* text;
    int32_t ms;
  } const kValid[] = {
      {"", 0},
      {"24:00", 86400000},
      {"24", 86400000},
      {"24:00:00.000", 86400000},
      {"12:30 AM", 1800000},
      {"12:30 PM", 45000000},
      {"12:30", 45000000},
      {"23:59:59.999", 86399999},
      {"11:59:59.999 pm", 86399999},
      {"12:00:00.000 AM", 0},
      {"1 am", 3600000},
      {"1:2:3.4", 3723004},
      {"10", 36000000},
  };
  for (const auto& c : kValid) {
    int32_t ms = -1;
    EXPECT_EQ(StringToVdbMSecs(c.text, ms), 0) << '"' << c.text << '"';
    EXPECT_EQ(ms, c.ms) << '"' << c.text << '"';
  }
  // 24:00 is the only time past 23:59:59.999 accepted; 12-hour times need hour 1..12, and a
  // fraction above 999 fails.
  const char* kBad[] = {"24:00:01",  "24:00:00.001", "24:01",     "0:30 PM",   "13:00 PM",  "12:30  PM",
                        "12:30 PMX", "12:30PM",      "23:60",     "23:59:60",  "23:59:59.1000", "10:00 XM",
                        "10:00 AX",  "x",            " 10:00",    "10:00 ",    "10:00 AMX", "10:00:00:00",
                        // 65560 would wrap to 24 in a 16-bit number.
                        "65560:00"};
  for (const char* text : kBad) {
    int32_t ms = 77;
    EXPECT_EQ(StringToVdbMSecs(text, ms), 1) << '"' << text << '"';
    EXPECT_EQ(ms, 0) << '"' << text << '"';
  }
}

TEST(VdbDateText, MillisecondTimesFormatAtEachPrecision) {
  // Precision 1 writes HH:MM, 2 adds seconds and 3 adds milliseconds; lower precisions cut off
  // digits, so 86399999 writes 23:59 and not 24:00.
  struct {
    int32_t ms;
    const char *p1, *p2, *p3;
  } const kCases[] = {
      {0, "00:00", "00:00:00", "00:00:00.000"},
      {3723004, "01:02", "01:02:03", "01:02:03.004"},
      {45296789, "12:34", "12:34:56", "12:34:56.789"},
      {86399999, "23:59", "23:59:59", "23:59:59.999"},
      {86400000, "24:00", "24:00:00", "24:00:00.000"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(VdbMSecsToString(c.ms, 1), c.p1);
    EXPECT_EQ(VdbMSecsToString(c.ms, 2), c.p2);
    EXPECT_EQ(VdbMSecsToString(c.ms, 3), c.p3);
  }
}

TEST(VdbDateText, MillisecondTimesRoundTrip) {
  // A step of 997 never lands on 86400000, so the last millisecond and 24:00 are checked
  // separately below.
  for (int32_t ms = 0; ms <= 86400000; ms += 997) {
    int32_t back = -1;
    std::string text = VdbMSecsToString(ms, 3);
    ASSERT_EQ(StringToVdbMSecs(text, back), 0) << text;
    ASSERT_EQ(back, ms) << text;
  }
  for (int32_t ms : {86399999, 86400000}) {
    int32_t back = -1;
    ASSERT_EQ(StringToVdbMSecs(VdbMSecsToString(ms, 3), back), 0);
    EXPECT_EQ(back, ms);
  }
}

TEST(VdbDateText, MillisecondFormatterRefusesBadArguments) {
  // A precision outside 1..3 raises EAssertionFailed with a fixed message, while a time outside
  // 0..86400000 raises EDateTimeError, also inside a time stamp.
  for (int32_t precision : {0, 4, -1}) {
    try {
      VdbMSecsToString(1000, precision);
      ADD_FAILURE() << "precision " << precision << " accepted";
    } catch (const EAssertionFailed& e) {
      EXPECT_STREQ(e.what(), "Invalid precision in VdbMSecsToString");
    }
  }
  EXPECT_THROW(VdbMSecsToString(-1, 3), EDateTimeError);
  EXPECT_THROW(VdbMSecsToString(86400001, 1), EDateTimeError);
  EXPECT_THROW(VdbTimeStampToString({P(2024, 1, 1), -5}), EDateTimeError);
}

// ---------------------------------------------------------------------------
// Time stamps.

TEST(VdbDateStamp, TimeStampTexts) {
  // Date and time are joined by '_' or a space and either half may stand alone: a date alone gives
  // time 0, a time alone gives date 0.
  struct {
    const char* text;
    PackedDate date;
    int32_t time;
  } const kValid[] = {
      {"05.03.2024_10:00", P(2024, 3, 5), 36000000},
      {"05.03.2024 10:00", P(2024, 3, 5), 36000000},
      {"10:00:05", 0, 36005000},
      {"05.03.2024", P(2024, 3, 5), 0},
      {"05.03.2024_", P(2024, 3, 5), 0},
      {"2024-03-05_23:59:59.999", P(2024, 3, 5), 86399999},
      {"3/5/2024 12:00 AM", P(2024, 3, 5), 0},
      {"05.03.2024_24:00", P(2024, 3, 5), 86400000},
      {"1.1.0_00:00:00.001", P(2000, 1, 1), 1},
  };
  for (const auto& c : kValid) {
    // Both fields start at -1 so the parser is seen to write each one.
    TVdbTimeStamp ts{-1, -1};
    EXPECT_EQ(StringToVdbTimeStamp(c.text, ts), 0) << '"' << c.text << '"';
    EXPECT_EQ(ts.Date, c.date) << '"' << c.text << '"';
    EXPECT_EQ(ts.Time, c.time) << '"' << c.text << '"';
  }
}

TEST(VdbDateStamp, InvalidTimeStampTextsAreRefused) {
  // A text that starts with the separator (or is empty) leaves the stamp as
  // it was.
  for (const char* text : {"_10:00", " 10:00", "", "_"}) {
    TVdbTimeStamp ts{123, 456};
    EXPECT_EQ(StringToVdbTimeStamp(text, ts), 1) << '"' << text << '"';
    EXPECT_EQ(ts.Date, 123) << '"' << text << '"';
    EXPECT_EQ(ts.Time, 456) << '"' << text << '"';
  }
  // Any other invalid text leaves the zero stamp, also when the date half
  // was valid.
  const char* kBad[] = {"05.03.2024_25:00", "31.02.2024_10:00", "10:00 AM",     "05.03.2024_10:00_x",
                        "05.03.2024x",      "99:00",            "05.03.2024_x", "05.03.2024 13:00:00.000 PM"};
  for (const char* text : kBad) {
    TVdbTimeStamp ts{123, 456};
    EXPECT_EQ(StringToVdbTimeStamp(text, ts), 1) << '"' << text << '"';
    EXPECT_EQ(ts.Date, 0) << '"' << text << '"';
    EXPECT_EQ(ts.Time, 0) << '"' << text << '"';
  }
}

TEST(VdbDateStamp, TimeStampsFormatAndRoundTrip) {
  // VdbTimeStampToString always writes milliseconds, joins with '_' and leaves out a zero date
  // entirely.
  EXPECT_EQ(VdbTimeStampToString({P(2024, 3, 5), 36000000}), "05.03.2024_10:00:00.000");
  EXPECT_EQ(VdbTimeStampToString({0, 45296789}), "12:34:56.789");
  EXPECT_EQ(VdbTimeStampToString({0, 0}), "00:00:00.000");
  EXPECT_EQ(VdbTimeStampToString({P(9999, 12, 31), 86400000}), "31.12.9999_24:00:00.000");
  int32_t time = 0;
  for (int64_t n = RefDay(100, 1, 1); n <= RefDay(9999, 12, 31); n += 811) {
    // The modulo lets the time range over 0..86400000, 24:00 included.
    time = (time + 7654321) % 86400001;
    TVdbTimeStamp ts{TageInDatum(static_cast<DayNumber>(n)), time};
    std::string text = VdbTimeStampToString(ts);
    TVdbTimeStamp back{-1, -1};
    ASSERT_EQ(StringToVdbTimeStamp(text, back), 0) << text;
    ASSERT_EQ(back.Date, ts.Date) << text;
    ASSERT_EQ(back.Time, ts.Time) << text;
  }
}

// ---------------------------------------------------------------------------
// Engine date-time numbers.

TEST(VdbDateStamp, EngineDateTimeNumbers) {
  // The engine value is the day number plus the fraction of the day, 739252 + 43200000 / 86400000
  // = 739252.5; date 0 leaves only the fraction.
  EXPECT_EQ(VdbTimeStampToVdbDateTime({P(2024, 1, 1), 43200000}), 739252.5);
  EXPECT_EQ(VdbTimeStampToVdbDateTime({0, 21600000}), 0.25);
  TVdbTimeStamp ts = VdbDateTimeToVdbTimeStamp(739252.75);
  EXPECT_EQ(ts.Date, P(2024, 1, 1));
  EXPECT_EQ(ts.Time, 64800000);
  // Negative numbers: the date of the absolute day, the fraction as a
  // distance from midnight.
  ts = VdbDateTimeToVdbTimeStamp(-739252.25);
  EXPECT_EQ(ts.Date, P(2024, 1, 1));
  EXPECT_EQ(ts.Time, 21600000);
  // Non-finite or huge values give the zero stamp here instead of raising, unlike the run-time
  // conversion further down.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
    ts = VdbDateTimeToVdbTimeStamp(bad);
    EXPECT_EQ(ts.Date, 0) << bad;
    EXPECT_EQ(ts.Time, 0) << bad;
  }
}

TEST(VdbDateStamp, EngineDateTimeNumbersRoundTripAcrossTheRange) {
  // The first and last milliseconds of the first and last days, date 0 and a leap day must all
  // come back unchanged through the double.
  const TVdbTimeStamp kEdges[] = {
      {P(0, 1, 1), 0},         {P(0, 1, 1), 86399999},         {P(0, 2, 29), 1},
      {P(1, 1, 1), 43200000},  {P(65535, 12, 31), 86399999},   {P(65535, 12, 31), 1},
      {0, 86399999},           {P(2024, 2, 29), 12345678},
  };
  for (const auto& ts : kEdges) {
    TVdbTimeStamp back = VdbDateTimeToVdbTimeStamp(VdbTimeStampToVdbDateTime(ts));
    EXPECT_EQ(back.Date, ts.Date) << ts.Date << " " << ts.Time;
    EXPECT_EQ(back.Time, ts.Time) << ts.Date << " " << ts.Time;
  }
  int32_t time = 0;
  // Day numbers up to kLastDay are covered, and even there the millisecond must survive the double
  // exactly.
  for (int64_t n = 1; n <= kLastDay; n += 4999) {
    time = (time + 3333331) % 86400000;
    TVdbTimeStamp ts{TageInDatum(static_cast<DayNumber>(n)), time};
    TVdbTimeStamp back = VdbDateTimeToVdbTimeStamp(VdbTimeStampToVdbDateTime(ts));
    ASSERT_EQ(back.Date, ts.Date) << n;
    ASSERT_EQ(back.Time, ts.Time) << n;
  }
}

TEST(VdbDateStamp, ExtractParts) {
  // A negative value uses the fraction of its absolute value, so the last case reads back
  // 01:02:03.004.
  struct {
    double x;
    uint16_t h, m, s, ms;
  } const kCases[] = {
      {739252.0, 0, 0, 0, 0},
      {739252.5, 12, 0, 0, 0},
      {739252.0 + 45296789.0 / 86400000, 12, 34, 56, 789},
      {0.0 + 86399999.0 / 86400000, 23, 59, 59, 999},
      {-(739252.0 + 3723004.0 / 86400000), 1, 2, 3, 4},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ExtractHour(c.x), c.h) << c.x;
    EXPECT_EQ(ExtractMinute(c.x), c.m) << c.x;
    EXPECT_EQ(ExtractSecond(c.x), c.s) << c.x;
    EXPECT_EQ(ExtractMSec(c.x), c.ms) << c.x;
  }
}

// ---------------------------------------------------------------------------
// Run-time date-time values.

struct DateTimeCase {
  double dt;
  PackedDate date;
  int32_t time;
};

// Run-time values count days from 0.0 = 30 December 1899; a negative value keeps its integer part
// as the day and its fraction as time after midnight, so -1.25 is 29 December 1899 at 06:00.
const DateTimeCase kDateTimeAnchors[] = {
    {0.0, P(1899, 12, 30), 0},
    {2.0, P(1900, 1, 1), 0},
    {45292.0, P(2024, 1, 1), 0},
    {45292.75, P(2024, 1, 1), 64800000},
    {-1.25, P(1899, 12, 29), 21600000},
    {-693593.0, P(1, 1, 1), 0},
    {-693593.5, P(1, 1, 1), 43200000},
    {2958465.0, P(9999, 12, 31), 0},
    {2958465.0 + 86399999.0 / 86400000, P(9999, 12, 31), 86399999},
};

TEST(VdbDateRunTime, KnownDateTimesConvertBothWays) {
  for (const auto& c : kDateTimeAnchors) {
    TVdbTimeStamp ts = DateTimeToVdbTimeStamp(c.dt);
    EXPECT_EQ(ts.Date, c.date) << c.dt;
    EXPECT_EQ(ts.Time, c.time) << c.dt;
    // EXPECT_DOUBLE_EQ allows a few units of rounding in the last place.
    EXPECT_DOUBLE_EQ(VdbTimeStampToDateTime({c.date, c.time}), c.dt) << c.dt;
  }
}

TEST(VdbDateRunTime, StampsRoundTripThroughDateTime) {
  int32_t time = 0;
  for (int64_t n = RefDay(1, 1, 1); n <= RefDay(9999, 12, 31); n += 997) {
    time = (time + 7777777) % 86400000;
    TVdbTimeStamp ts{TageInDatum(static_cast<DayNumber>(n)), time};
    TDateTime dt = VdbTimeStampToDateTime(ts);
    TVdbTimeStamp back = DateTimeToVdbTimeStamp(dt);
    ASSERT_EQ(back.Date, ts.Date) << n << " " << time;
    ASSERT_EQ(back.Time, ts.Time) << n << " " << time;
    // Day number 693960 is 30 December 1899, so truncation gives the whole days; before that date,
    // n = 693959 at 06:00 gives -1.25, truncated toward zero to -1.
    ASSERT_EQ(std::trunc(dt), static_cast<double>(n - 693960)) << n;
  }
}

TEST(VdbDateRunTime, YearZeroAndMidnightOfTheNextDay) {
  // Year 0 has no run-time date: the time alone.
  EXPECT_DOUBLE_EQ(VdbTimeStampToDateTime({P(0, 6, 1), 36000000}), 36000000.0 / 86400000);
  EXPECT_DOUBLE_EQ(VdbTimeStampToDateTime({0, 21600000}), 0.25);
  // 24:00 is midnight of the next day, also before 30 December 1899.
  EXPECT_EQ(VdbTimeStampToDateTime({P(2024, 1, 1), 86400000}), 45293.0);
  EXPECT_EQ(VdbTimeStampToDateTime({P(1899, 12, 29), 86400000}), 0.0);
  EXPECT_EQ(VdbTimeStampToDateTime({P(1899, 12, 28), 86400000}), -1.0);
  // Dates outside 0001..9999 read as date 0.
  for (double dt : {-693594.0, -693594.5, 2958466.0, 1e18, -1e18}) {
    EXPECT_EQ(DateTimeToVdbTimeStamp(dt).Date, 0) << dt;
  }
  // A fraction that rounds to a whole day is 24:00.
  TVdbTimeStamp ts = DateTimeToVdbTimeStamp(45292.0 + 0.9999999999);
  EXPECT_EQ(ts.Date, P(2024, 1, 1));
  EXPECT_EQ(ts.Time, 86400000);
}

TEST(VdbDateRunTime, InvalidValuesRaise) {
  // Month 0 or 13, day 0, a common-year 29 February, year 10000 and times outside 0..86400000 all
  // raise, as do NaN and infinity, hour 24 in EncodeTime and year 0 in EncodeDate.
  const TVdbTimeStamp kBad[] = {
      {P(2024, 13, 1), 0}, {P(2024, 0, 1), 0},  {P(2023, 2, 29), 0},        {P(10000, 1, 1), 0},
      {P(2024, 1, 0), 0},  {P(2024, 1, 1), -1}, {P(2024, 1, 1), 86400001},
  };
  for (const auto& ts : kBad) {
    EXPECT_THROW(VdbTimeStampToDateTime(ts), EDateTimeError) << ts.Date << " " << ts.Time;
  }
  EXPECT_THROW(DateTimeToVdbTimeStamp(std::nan("")), EDateTimeError);
  EXPECT_THROW(DateTimeToVdbTimeStamp(-std::numeric_limits<double>::infinity()), EDateTimeError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EDateTimeError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EDateTimeError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EDateTimeError);
  EXPECT_THROW(EncodeDate(2024, 4, 31), EDateTimeError);
}

// ---------------------------------------------------------------------------
// DOS words and run-time time stamps.

uint16_t DosDate(uint32_t y, uint32_t m, uint32_t d) { return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d); }

TEST(VdbDateRunTime, DosDatesAndTimes) {
  struct {
    uint32_t y, m, d;
  } const kDates[] = {{1980, 1, 1},  {1980, 2, 29}, {2000, 2, 29}, {2024, 3, 5},
                      {2099, 12, 31}, {2100, 2, 28}, {2100, 3, 1},  {2107, 12, 31}};
  // DOS dates keep year - 1980 in the top 7 bits, so 2107 is the last year; the result is a day
  // number compared with RefDay, and the 2100 cases check that 2100 is common.
  for (const auto& c : kDates) {
    EXPECT_EQ(DosDateToVdbDate(DosDate(c.y, c.m, c.d)), RefDay(c.y, c.m, c.d)) << c.y << "-" << c.m << "-" << c.d;
  }
  EXPECT_EQ(DosDateToVdbDate(0), 723180);  // the day before 1 January 1980
  // DOS times keep seconds in 2-second units in the low 5 bits, and the conversion drops them:
  // 23:59:58 gives 23 × 60 + 59 = 1439.
  EXPECT_EQ(DosTimeToVdbTime(static_cast<uint16_t>((23 << 11) | (59 << 5) | 29)), 1439);
  EXPECT_EQ(DosTimeToVdbTime(static_cast<uint16_t>((10 << 11) | (30 << 5))), 630);
  EXPECT_EQ(DosTimeToVdbTime(0), 0);

  // Time-stamp days are 366 fewer than engine day numbers, as 1 → 367 and 693594 → 693960 show;
  // times go from milliseconds to whole minutes by truncation, so 86399999 gives 1439.
  EXPECT_EQ(TimeStampDateInTage(1), 367);
  EXPECT_EQ(TimeStampDateInTage(693594), 693960);
  EXPECT_EQ(TimeStampTimeInZeit(86399999), 1439);
  EXPECT_EQ(TimeStampTimeInZeit(60000), 1);
  TTimeStamp ts{-1, -1};
  // The day number is stored unchanged and the minutes are multiplied by 60000: 90 → 5400000.
  TageUndZeitInTimeStamp(739252, 90, ts);
  EXPECT_EQ(ts.Date, 739252);
  EXPECT_EQ(ts.Time, 5400000);
}

// ---------------------------------------------------------------------------
// Schemes and the clock.

class VdbDateSchemeTest : public ::testing::Test {
 protected:
  // The scheme is global, so resetting it after each test keeps a changed scheme from leaking into
  // later tests.
  void TearDown() override { StartVdbDate(); }
};

// Date schemes 0 and 1 give German names, 2 English, and the time scheme changes nothing; index 0
// is empty and index 1 is Sunday, and the default after StartVdbDate is English.
TEST_F(VdbDateSchemeTest, SchemesChooseTheLongDayNames) {
  const std::array<std::string, 8> kGerman = {"",        "Sonntag", "Montag",  "Dienstag",
                                              "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
  const std::array<std::string, 8> kEnglish = {"",          "Sunday",   "Monday", "Tuesday",
                                               "Wednesday", "Thursday", "Friday", "Saturday"};
  for (int16_t timeScheme = 0; timeScheme <= 2; ++timeScheme) {
    SetDateTimeScheme(0, timeScheme);
    EXPECT_EQ(LongDayNames(), kGerman);
    SetDateTimeScheme(2, timeScheme);
    EXPECT_EQ(LongDayNames(), kEnglish);
    SetDateTimeScheme(1, timeScheme);
    EXPECT_EQ(LongDayNames(), kGerman);
  }
  StartVdbDate();
  EXPECT_EQ(LongDayNames(), kEnglish);
  // The engine's own texts do not follow the scheme.
  SetDateTimeScheme(0, 0);
  EXPECT_EQ(DatumToString(P(2024, 3, 5)), "05.03.2024");
  PackedDate d = 0;
  EXPECT_EQ(StringToDatum("3/5/2024", d), 0);
  EXPECT_EQ(d, P(2024, 3, 5));
}

// The date scheme is checked before the time scheme, so {7, 7} reports the date; after each
// refusal the names stay English, so neither value was stored.
TEST_F(VdbDateSchemeTest, UnknownSchemesRaiseAndChangeNothing) {
  struct {
    int16_t date, time;
    const char* message;
  } const kCases[] = {{3, 0, "Unknown date format"},  {-1, 0, "Unknown date format"},
                      {0, 3, "Unknown time format"},  {0, -1, "Unknown time format"},
                      {7, 7, "Unknown date format"}};
  for (const auto& c : kCases) {
    StartVdbDate();
    try {
      SetDateTimeScheme(c.date, c.time);
      ADD_FAILURE() << c.date << "/" << c.time << " accepted";
    } catch (const EAssertionFailed& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(LongDayNames()[1], "Sunday") << c.date << "/" << c.time;
  }
}

struct LocalNow {
  PackedDate date;
  double minutes;
};

// Reads the local date and the minutes since midnight, seconds kept as a fraction, through the
// POSIX localtime_r.
LocalNow ReadLocalNow() {
  time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  return {P(static_cast<uint32_t>(t.tm_year + 1900), static_cast<uint32_t>(t.tm_mon + 1),
            static_cast<uint32_t>(t.tm_mday)),
          t.tm_hour * 60.0 + t.tm_min + t.tm_sec / 60.0};
}

// The clock routines agree with the local clock; a read that straddles
// midnight is repeated.
TEST(VdbDateClock, TodayAndNowFollowTheLocalClock) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    LocalNow before = ReadLocalNow();
    PackedDate today = Heute();
    double now = jetzt();
    // The minutes become a fraction of today's day number: 720 minutes adds 0.5.
    VdbDateTime noon = VdbTimeToVdbDateTime(720);
    LocalNow after = ReadLocalNow();
    // If the date changed between the two local reads, the clock values cannot be compared and the
    // attempt is repeated.
    if (before.date != after.date) continue;
    EXPECT_EQ(today, before.date);
    // time() reads a coarse clock that may lag the fine one by a tick, and
    // it drops the fraction of the second: allow two seconds either way.
    EXPECT_GE(now, before.minutes - 2.0 / 60);
    EXPECT_LE(now, after.minutes + 2.0 / 60);
    EXPECT_EQ(noon, DatumInTage(today) + 0.5);
    return;
  }
  ADD_FAILURE() << "the date changed during every attempt";
}

}  // namespace
}  // namespace vdb
