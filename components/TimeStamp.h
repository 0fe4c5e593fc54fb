// The layer's time stamp and its conversions. Field data of date and time
// fields use it (see Field.h):
//   TDateTime    days since 30 December 1899 plus the fraction of the day
//                (engine/storage/VdbDate.h); a negative value counts its whole
//                days backwards and its fraction forwards from midnight.
//   TTimeStamp   Date: days with day 1 = 1 January of year 1;
//                Time: milliseconds since midnight (0 .. 86399999).
//   milliseconds Date * 86400000 + Time, held in a double.
#pragma once

#include <cstdint>

#include "engine/api/VdbDateTime.h"

namespace vdb {

constexpr int32_t kMSecsPerDay = 86400000;
// TTimeStamp.Date of 30 December 1899 (TDateTime 0).
constexpr int32_t kDateDelta = 693594;

// Raises EDateTimeError for NaN, infinities and values whose date lies before
// 1 January 0001 or after 31 December 9999.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
// Raises ConvertError for Date < 1 or Time outside 0 .. 86399999.
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
double TimeStampToMSecs(const TTimeStamp& stamp);
// Raises ConvertError for a negative count or one whose date has no TTimeStamp.
TTimeStamp MSecsToTimeStamp(double msecs);

}  // namespace vdb
