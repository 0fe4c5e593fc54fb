// Dates and times of the engine: packed dates, day numbers, times of day in
// minutes and milliseconds, time stamps, and their texts; plus the small part
// of the run-time date-time layer the engine talks to (the long day names;
// TDateTime, its time stamp and their building and splitting are public:
// engine/api/VdbDateTime.h).
//
// Representations:
//   PackedDate    year << 9 | month << 5 | day; 0 = no date; positive values
//                 order like the dates they hold.
//   DayNumber     days of the proleptic Gregorian calendar, day 1 = 1 January
//                 of year 0 (a leap year); 0 = no date. The arithmetic covers
//                 the years 0 to 65535 (the year is held in 16 bits).
//   time of day   minutes since midnight (0..1440, time columns) or
//                 milliseconds since midnight (0..86400000, time stamps);
//                 24:00 is a valid time.
//   TVdbTimeStamp a PackedDate and the milliseconds of the day.
//   VdbDateTime   DayNumber + milliseconds / 86400000.
//   TDateTime     the run-time date-time (engine/api/VdbDateTime.h).
//
// The engine writes dates as "dd.mm.yyyy" and reads d.m.y, m/d/y and y-m-d
// whatever scheme is selected; the scheme only chooses the long day names.
//
// DatumToString and ZeitToString return a scratch string of this unit which
// the next call of any text routine here overwrites. Process-global, used
// from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/api/VdbDateTime.h"

namespace vdb {

using PackedDate = int32_t;
using DayNumber = int32_t;
using VdbDateTime = double;

// The stored form of a date-time column (type 17): 8 bytes, Date then Time.
struct TVdbTimeStamp {
  int32_t Date;  // PackedDate
  int32_t Time;  // milliseconds since midnight
};

// Run-time time-stamp days + TimeStampDayOffset = DayNumber.
constexpr int32_t TimeStampDayOffset = 366;

// The split form of the last date handled: NormDate packs it, SplitDate and
// the routines that split a date fill it.
extern uint16_t Jahr;
extern uint16_t Monat;
extern uint16_t Tag;

// The run-time long day names, entries 1..7 = Sunday..Saturday (entry 0 is
// unused). SetDateTimeScheme fills them.
const std::array<std::string, 8>& LongDayNames();

// ---------------------------------------------------------------------------
// Calendar arithmetic.

// Packs Jahr, Monat, Tag.
PackedDate NormDate();
// Jahr := D >> 9 (low 16 bits), Monat := (D >> 5) & 15, Tag := D & 31.
void SplitDate(PackedDate D);
// Gregorian leap year; year 0 is one.
bool SchaltJahr(uint16_t Year);
// Day number of |D|; 0 for 0. Months 13..15 of a damaged date count as the
// whole year.
DayNumber DatumInTage(PackedDate D);
// Packed date of day |N|; 0 for 0 and for days after 31 December 65535.
PackedDate TageInDatum(DayNumber N);
// Today's date from the system clock (local time).
PackedDate Heute();
// The current time of day in minutes, with seconds and milliseconds as the
// fraction.
double jetzt();
// German weekday name of day |N| (Sunday first); "" for 0. Independent of the
// selected scheme.
const std::string& WoTag(DayNumber N);
// Calendar week: week 1 holds the year's first Thursday; days before it give
// 0, and the count runs on to 53 past the year's last week; 0 for 0.
uint8_t KWoche(PackedDate D);

// ---------------------------------------------------------------------------
// Conversions.

// Date and time of a TDateTime. A date outside 1..9999 gives date 0; a
// fraction that rounds to a whole day gives 24:00. Raises EDateTimeError for
// NaN and infinities.
TVdbTimeStamp DateTimeToVdbTimeStamp(TDateTime DT);
// TDateTime of a time stamp; the date part is 0 for year 0 (time alone).
// 24:00 gives midnight of the next day. Raises EDateTimeError for a date or
// time that has no TDateTime.
TDateTime VdbTimeStampToDateTime(const TVdbTimeStamp& TS);
VdbDateTime VdbTimeStampToVdbDateTime(const TVdbTimeStamp& TS);
// Date of |Trunc(X)|, time of |Frac(X)| (rounded to milliseconds); the zero
// stamp for NaN and infinities.
TVdbTimeStamp VdbDateTimeToVdbTimeStamp(VdbDateTime X);
// Today plus Minutes / 1440.
VdbDateTime VdbTimeToVdbDateTime(int16_t Minutes);
// Parts of the time of day of X.
uint16_t ExtractHour(VdbDateTime X);
uint16_t ExtractMinute(VdbDateTime X);
uint16_t ExtractSecond(VdbDateTime X);
uint16_t ExtractMSec(VdbDateTime X);
// DOS date word ((year - 1980) << 9 | month << 5 | day) to a day number.
DayNumber DosDateToVdbDate(uint16_t D);
// DOS time word (hour << 11 | minute << 5 | seconds / 2) to minutes; the
// seconds are dropped.
uint16_t DosTimeToVdbTime(uint16_t T);
// Run-time time-stamp days to a day number.
DayNumber TimeStampDateInTage(int32_t D);
// Milliseconds to whole minutes.
uint16_t TimeStampTimeInZeit(int32_t T);
// TS.Date := Days as given (no offset), TS.Time := Minutes * 60000.
void TageUndZeitInTimeStamp(int32_t Days, uint16_t Minutes, TTimeStamp& TS);

// ---------------------------------------------------------------------------
// Texts. Parsers return 0 for a valid text and 1 for an invalid one, and
// leave 0 in their result when the text is invalid. Only the first 20
// characters of a text are looked at.

// d.m.y, m/d/y or y-m-d; years 0..29 are 2000..2029, 30..99 are 1930..1999;
// the empty text is date 0.
uint16_t StringToDatum(const std::string& S, PackedDate& D);
// "dd.mm.yyyy"; "" for 0.
const std::string& DatumToString(PackedDate D);
// "hh:mm" (24:00 allowed), or hour with optional ".mm" and AM/PM; the empty
// text is 0.
uint16_t StringToZeit(const std::string& S, int16_t& Minutes);
// "hh:mm".
const std::string& ZeitToString(uint16_t Minutes);
// "h:m:s.ms" with any tail of parts left out, 24:00 allowed, or followed by
// " AM"/" PM"; the empty text is 0.
uint16_t StringToVdbMSecs(const std::string& S, int32_t& MS);
// "hh:nn" (Precision 1), "hh:nn:ss" (2) or "hh:nn:ss.zzz" (3); 86400000 gives
// hour 24. Raises EAssertionFailed for another precision and EDateTimeError
// for MS outside 0..86400000.
std::string VdbMSecsToString(int32_t MS, int32_t Precision);
// A date, a time (when the text has ':' but neither '_' nor a blank), or a
// date, '_' or a blank, and a time. A text that starts with the separator, or
// is empty, gives 1 and leaves TS unchanged.
uint16_t StringToVdbTimeStamp(const std::string& S, TVdbTimeStamp& TS);
// "dd.mm.yyyy_hh:nn:ss.zzz", or "hh:nn:ss.zzz" for date 0.
std::string VdbTimeStampToString(const TVdbTimeStamp& TS);

// Date schemes 0 and 1 put the German day names into LongDayNames, scheme 2
// the English ones; time schemes 0 to 2 are accepted. Raises EAssertionFailed
// ("Unknown date format" / "Unknown time format") and changes nothing for
// another scheme.
void SetDateTimeScheme(int16_t DateScheme, int16_t TimeScheme);

// ---------------------------------------------------------------------------
// Module start: date scheme 2 and time scheme 2 (English day names).
void StartVdbDate();

}  // namespace vdb
