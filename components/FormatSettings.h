// The settings that turn numbers, dates and times into text and back. The
// layer never reads the process locale: every value here is a fixed default
// and changes only when a program (or a test) sets it, so results do not
// depend on the machine. Each data set holds its own copy, which its fields
// use; free conversions take the settings as a parameter.
//
// Format letters of the date and time formats (FormatDateTime):
//   d dd       day without / with leading zero
//   m mm       month without / with leading zero
//   yy yyyy    two- / four-digit year
//   h hh       hour without / with leading zero (24-hour clock)
//   n nn       minute;  s ss  second;  z zzz  milliseconds
//   /          the DateSeparator;  :  the TimeSeparator
//   "x" 'x'    quoted text, copied as it stands
// Any other character is copied as it stands. The order of d, m and y in
// ShortDateFormat also gives the order in which StrToDate reads the parts.
#pragma once

#include <string>

namespace vdb {

struct FormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '.';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd.mm.yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  // Two-digit years below the pivot are read as 20xx, the others as 19xx
  // (the engine's own rule: 0..29 -> 2000..2029, 30..99 -> 1930..1999).
  int TwoDigitYearPivot = 30;
  // Texts of a Boolean value.
  std::string TrueText = "True";
  std::string FalseText = "False";
};

// The fixed defaults above.
const FormatSettings& DefaultFormatSettings();

}  // namespace vdb
