#include "engine/storage/ColumnNumbers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/storage/Coding.h"
#include "engine/storage/DeklaratErrors.h"
#include "engine/storage/DeklaratFormat.h"
#include "engine/storage/DeklaratReal48.h"
#include "engine/storage/DeklaratScan.h"
#include "engine/storage/VdbDate.h"

namespace vdb {

namespace {

constexpr int32_t kMSecsPerDay = 86400000;

}  // namespace

double ValueNumber(const uint8_t* value, uint8_t type) {
  switch (type) {
    case kColSmallInt:
    case kColTime:
      return static_cast<int16_t>(DecodeFixed16(value));
    case kColByte:
    case kColBoolean:
    case kColEnum:
      return value[0];
    case kColDate: {
      const PackedDate d = DecodeInt32(value);
      return d == 0 ? 0.0 : DatumInTage(d);
    }
    case kColAutoInc:
    case kColLink:
    case kColLongInt:
      return DecodeInt32(value);
    case kColDateTime: {
      const TVdbTimeStamp ts{DecodeInt32(value), DecodeInt32(value + 4)};
      return (ts.Date == 0 && ts.Time == 0) ? 0.0 : VdbTimeStampToVdbDateTime(ts);
    }
    case kColRelation:
      return 0.0;
    default:  // float, and the codes no column has
      return DecodeDouble(value);
  }
}

double DayOfNumber(double x) {
  // A millisecond of a day is about 1.2e-8: the margin keeps 23:59:59.999
  // on its own day.
  return std::floor(x + 1e-9);
}

bool ColumnHoldsNumber(double x, uint8_t type) {
  if (!std::isfinite(x)) return false;
  // Rounded to the nearest whole number, as RROUND rounds.
  const auto rounds = [x](double low, double high) { return x >= low - 0.5 && x < high + 0.5; };
  switch (type) {
    case kColSmallInt:
      return IntegerColumnHolds(x, type);
    case kColTime:
      return rounds(0, INT16_MAX);
    case kColByte:
      return IntegerColumnHolds(x, type);
    case kColEnum:
      return rounds(0, UINT8_MAX);
    case kColLongInt:
      return IntegerColumnHolds(x, type);
    case kColAutoInc:
    case kColLink:
      return rounds(INT32_MIN, INT32_MAX);
    case kColBoolean:
    case kColFloat:
      return true;
    case kColDate: {
      const double day = DayOfNumber(x);
      return day == 0 || (day > 0 && day <= INT32_MAX &&
                          TageInDatum(static_cast<DayNumber>(day)) != 0);
    }
    case kColDateTime: {
      const double day = std::floor(x);
      return x >= 0 && (day < 1 || (day <= INT32_MAX &&
                                    TageInDatum(static_cast<DayNumber>(day)) != 0));
    }
    default:
      return false;
  }
}

int32_t ColumnInteger(double x) { return x <= -2147483647.5 ? INT32_MIN : RROUND(x); }

uint16_t RefuseNamingColumn(uint16_t n, const TColumnDefinition& def) {
  const std::string column = LabString(def.Name);
  SetLastError(n, column);
  // The message has no place for a name: the column follows it.
  LastErrorMsg += ": " + column;
  CutShortString(LastErrorMsg);
  return n;
}

uint16_t RefuseOutOfRange(const TColumnDefinition& def) {
  return RefuseNamingColumn(kErrRangeOverflow, def);
}

bool ReadsTextAsNumber(uint8_t type) {
  return type == kColSmallInt || type == kColFloat || type == kColByte || type == kColLongInt;
}

std::string NoNumberArgument(const TColumnDefinition& def, const std::string& text) {
  return "\"" + text + "\" (column " + LabString(def.Name) + ")";
}

uint16_t RefuseNoNumber(const TColumnDefinition& def, const std::string& text) {
  SetLastError(kErrInvalidNumber, NoNumberArgument(def, text));
  return kErrInvalidNumber;
}

bool FieldAtOrBelow(double x, const TColumnDefinition& def, int16_t level, uint8_t* value) {
  if (std::isnan(x)) return false;
  const bool whole = x == std::trunc(x);
  const auto within = [&](double low, double high) { return whole && x >= low && x <= high; };
  switch (def.DataType) {
    case kColSmallInt:
    case kColTime:
      if (!within(INT16_MIN, INT16_MAX)) return false;
      EncodeFixed16(value, static_cast<uint16_t>(static_cast<int16_t>(x)));
      return true;
    case kColByte:
    case kColBoolean:
    case kColEnum:
      if (!within(0, UINT8_MAX)) return false;
      value[0] = static_cast<uint8_t>(x);
      return true;
    case kColAutoInc:
    case kColLink:
    case kColLongInt:
      if (!within(INT32_MIN, INT32_MAX)) return false;
      EncodeInt32(value, static_cast<int32_t>(x));
      return true;
    case kColDate: {
      // No date is a day before day 1; no date reads 0.
      if (!within(0, INT32_MAX)) return false;
      const PackedDate d = x == 0 ? 0 : TageInDatum(static_cast<DayNumber>(x));
      if (x != 0 && d == 0) return false;
      EncodeInt32(value, d);
      return true;
    }
    case kColDateTime: {
      // A stamp reads its day number and the fraction of its day: the
      // stamps without a date read below 1, and 24:00 of a day reads as
      // 0:00 of the next. The field is that of the day before x's at
      // 24:00 where x is a whole day, else of x's day a millisecond before
      // its time (the fraction read back may be a little off).
      if (!(x >= 0 && x <= INT32_MAX)) return false;
      const double day = std::floor(x);
      int32_t time = kMSecsPerDay;
      DayNumber date = static_cast<DayNumber>(day) - 1;
      if (!whole) {
        date = static_cast<DayNumber>(day);
        time = std::max<int32_t>(0, static_cast<int32_t>((x - day) * kMSecsPerDay) - 1);
      }
      const PackedDate d = date <= 0 ? 0 : TageInDatum(date);
      if (date > 0 && d == 0) return false;
      EncodeInt32(value, d);
      EncodeInt32(value + 4, date < 0 ? 0 : time);
      return true;
    }
    case kColFloat: {
      if (x == 0) return true;  // +0 and -0 alike: the zero bytes sort first
      if (level >= 2) {
        EncodeDouble(value, x);
        return true;
      }
      uint8_t real[6];
      DoubleToReal48(x, real);
      if (Real48ToDouble(real) != x) return false;
      std::memcpy(value, real, sizeof real);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace vdb
