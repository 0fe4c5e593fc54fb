/*
 * Converts between the header's three time forms. A TDateTime is split into whole days and a
 * rounded millisecond count, and the days are shifted by kDateDelta into a TTimeStamp; the reverse
 * puts the two parts back together. Stamps also map to and from one millisecond count.
 */
#include "components/TimeStamp.h"

#include <cmath>

#include "components/Exceptions.h"
#include "components/Format.h"

namespace vdb {

namespace {
// TTimeStamp.Date of 31 December 9999.
constexpr int32_t kMaxTimeStampDate = 3652059;
}  // namespace

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  if (!std::isfinite(value)) throw EDateTimeError("Invalid date-time value");
  double days = std::trunc(value);
  // The fraction is taken as a distance from midnight, so -1.25 gives days -1 and msecs 21600000.
  // This matches the header's rule of whole days backwards and the fraction forwards.
  double msecs = std::round(std::fabs(value - days) * kMSecsPerDay);
  if (msecs >= kMSecsPerDay) {  // a fraction that rounds to the next midnight
    msecs -= kMSecsPerDay;
    // The extra day follows the sign of the value, so the fraction stays a distance from midnight.
    days += value < 0 ? -1 : 1;
  }
  double date = days + kDateDelta;
  if (date < 1 || date > kMaxTimeStampDate)
    throw EDateTimeError("Date-time value out of range");
  return TTimeStamp{static_cast<int32_t>(msecs), static_cast<int32_t>(date)};
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  if (stamp.Date < 1 || stamp.Time < 0 || stamp.Time >= kMSecsPerDay)
    throw ConvertError(Format("'%d.%d' is not a valid timestamp", {stamp.Date, stamp.Time}));
  double days = static_cast<double>(stamp.Date) - kDateDelta;
  double fraction = static_cast<double>(stamp.Time) / kMSecsPerDay;
  // Date 693593 and Time 21600000 give days -1 and fraction 0.25, so the result is -1.25, the
  // inverse of DateTimeToTimeStamp's split.
  return days < 0 ? days - fraction : days + fraction;
}

double TimeStampToMSecs(const TTimeStamp& stamp) {
  // No range check. The largest valid stamp is about 3.16e14 ms, well inside a double's exact
  // integers.
  return static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
  if (!std::isfinite(msecs) || msecs < 0 ||
      msecs >= (static_cast<double>(kMaxTimeStampDate) + 1) * kMSecsPerDay)
    throw ConvertError(Format("'%g' is not a valid time stamp in milliseconds", {msecs}));
  double date = std::floor(msecs / kMSecsPerDay);
  double time = msecs - date * kMSecsPerDay;
  return TTimeStamp{static_cast<int32_t>(time), static_cast<int32_t>(date)};
}

}  // namespace vdb
