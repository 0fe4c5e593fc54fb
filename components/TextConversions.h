// Text forms of numbers, dates and times under a FormatSettings, as fields
// and parameters show and read them. Readers trim blanks at both ends and
// raise ConvertError for a text that is not a value of the type (with the
// text in the message); writers never fail for a finite value.
#pragma once

#include <cstdint>
#include <string>

#include "components/FormatSettings.h"
#include "engine/api/VdbDateTime.h"

namespace vdb {

std::string IntToStr(int64_t value);
// Decimal with an optional sign, or '$' and hexadecimal digits; must fit
// 32 bits.
int32_t StrToInt(const std::string& text);
// General form: up to 15 significant digits (see FormatFloatGeneral).
std::string FloatToStr(double value, const FormatSettings& fs);
// [sign] digits [DecimalSeparator digits] [E [sign] digits]; at least one
// digit before the exponent.
double StrToFloat(const std::string& text, const FormatSettings& fs);
// Fixed notation with `decimals` places and '.' as decimal point.
std::string FloatToFixed(double value, int decimals);

std::string FormatDateTime(const std::string& format, TDateTime value,
                           const FormatSettings& fs);
std::string DateToStr(TDateTime value, const FormatSettings& fs);   // ShortDateFormat
std::string TimeToStr(TDateTime value, const FormatSettings& fs);   // LongTimeFormat
// The date, and a blank and the time when the time of day is not midnight.
std::string DateTimeToStr(TDateTime value, const FormatSettings& fs);

// Day, month and year in the order of ShortDateFormat, separated by the
// DateSeparator (or '/', '-' or '.'); a two-digit year follows the pivot.
TDateTime StrToDate(const std::string& text, const FormatSettings& fs);
// h[:n[:s[.zzz]]] with the TimeSeparator (or ':'), optionally followed by
// AM or PM; 12 AM is midnight.
TDateTime StrToTime(const std::string& text, const FormatSettings& fs);
// A date, or a time (a text without date separator but with a time
// separator), or a date, blanks and a time.
TDateTime StrToDateTime(const std::string& text, const FormatSettings& fs);

// ASCII letter case, the comparison of names (field, parameter, index and
// component names compare ignoring case).
std::string UpperCase(const std::string& text);
std::string LowerCase(const std::string& text);
bool SameText(const std::string& a, const std::string& b);
int CompareText(const std::string& a, const std::string& b);
std::string Trim(const std::string& text);

}  // namespace vdb
