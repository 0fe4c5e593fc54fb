// The run-time date-time the engine exchanges with programs: TDateTime, its
// time stamp, the exception of its conversions and the routines that build
// and split one. Typed field access moves dates as TDateTime (value kind
// kKindDouble).
//
//   TDateTime   days since 30 December 1899 plus the fraction of the day. A
//               negative value counts its whole days backwards but its
//               fraction forwards from midnight of that day (-1.25 is
//               29 December 1899, 06:00). Dates from 1 January 0001 to
//               31 December 9999.
//   TTimeStamp  Time in milliseconds since midnight, Date in days with
//               day 1 = 1 January of year 1.
//
// Needs nothing but the standard library.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vdb {

using TDateTime = double;

struct TTimeStamp {
  int32_t Time;
  int32_t Date;
};

// Raised by the run-time date-time conversions for a date or time that has no
// TDateTime (month 13, year 10000, a time past 24:00, NaN, ...).
class EDateTimeError : public std::invalid_argument {
 public:
  explicit EDateTimeError(const std::string& what) : std::invalid_argument(what) {}
};

// Raise EDateTimeError for a date outside 1 January 0001 .. 31 December 9999
// or a time outside 00:00:00.000 .. 23:59:59.999.
TDateTime EncodeDate(uint16_t Year, uint16_t Month, uint16_t Day);
TDateTime EncodeTime(uint16_t Hour, uint16_t Min, uint16_t Sec, uint16_t MSec);
// Date of DT; 0, 0, 0 outside 1 January 0001 .. 31 December 9999.
void DecodeDate(TDateTime DT, uint16_t& Year, uint16_t& Month, uint16_t& Day);
// Time of day of DT rounded to milliseconds; a fraction that rounds to a whole
// day gives 24:00:00.000.
void DecodeTime(TDateTime DT, uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec);

}  // namespace vdb
