#include "engine/storage/VdbDate.h"

#include <time.h>

#include <cmath>
#include <cstdlib>

#include "engine/storage/Deklarat.h"

namespace vdb {

uint16_t Jahr = 0;
uint16_t Monat = 0;
uint16_t Tag = 0;

namespace {

std::array<std::string, 8> longDayNames = {"",          "Sunday",   "Monday", "Tuesday",
                                           "Wednesday", "Thursday", "Friday", "Saturday"};

constexpr int32_t kMSecsPerDay = 86400000;
constexpr int32_t kMSecsPerHour = 3600000;
constexpr int32_t kMSecsPerMinute = 60000;
constexpr size_t kScratchLen = 20;  // characters of a text that the parsers look at

const std::array<std::string, 7> kGermanDays = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                                "Donnerstag", "Freitag", "Samstag"};
const std::array<std::string, 7> kEnglishDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};
// WoTag's own copy, so that nothing that changes the scheme tables reaches it.
const std::array<std::string, 7> kWoTagNames = kGermanDays;
const std::string kEmpty;

// Holds the text being parsed and the results of DatumToString and
// ZeitToString. Its contents never exceed kScratchLen characters, so the
// buffer reserved here is never reallocated.
std::string Scratch = [] {
  std::string s;
  s.reserve(32);
  return s;
}();

constexpr bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Leap years among 0 .. y - 1.
constexpr int64_t LeapsBefore(int64_t y) {
  return y <= 0 ? 0 : (y + 3) / 4 - (y + 99) / 100 + (y + 399) / 400;
}

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr int MonthDays(int64_t y, unsigned m) { return m == 2 && IsLeap(y) ? 29 : kMonthDays[m - 1]; }

// Day number of year y, month m, day d. Month 0 counts no month before the
// day, months above 12 count the whole year (a damaged date never walks off
// the month table).
constexpr int64_t DaysOf(int64_t y, unsigned m, unsigned d) {
  int64_t n = y * 365 + LeapsBefore(y) + d;
  for (unsigned i = 1; i < m && i <= 12; ++i) n += MonthDays(y, i);
  return n;
}

static_assert(DaysOf(0, 1, 1) == 1);
static_assert(DaysOf(1, 1, 1) == 367);

constexpr int64_t kMaxDayNumber = DaysOf(65535, 12, 31);
// TDateTime 0 = 30 December 1899.
constexpr int64_t kDateTimeDay0 = DaysOf(1899, 12, 30);
constexpr int64_t kFirstDateTimeDay = DaysOf(1, 1, 1);
constexpr int64_t kLastDateTimeDay = DaysOf(9999, 12, 31);
static_assert(kDateTimeDay0 - TimeStampDayOffset == 693594);

struct Ymd {
  int64_t y;
  unsigned m;
  unsigned d;
};

// Date of day n, 1 <= n <= kMaxDayNumber.
Ymd YmdOf(int64_t n) {
  int64_t y = n / 365;
  int64_t d = n % 365 - LeapsBefore(y);
  while (d <= 0) {
    --y;
    d += IsLeap(y) ? 366 : 365;
  }
  unsigned m = 1;
  while (MonthDays(y, m) < d) {
    d -= MonthDays(y, m);
    ++m;
  }
  return {y, m, static_cast<unsigned>(d)};
}

PackedDate Pack(uint32_t y, uint32_t m, uint32_t d) {
  return static_cast<PackedDate>((y << 9) | (m << 5) | d);
}

// Day number of a packed date as DatumInTage sees it (|D|, 16-bit year),
// without touching Jahr, Monat, Tag.
int64_t DaysOfPacked(PackedDate D) {
  uint32_t a = D < 0 ? 0u - static_cast<uint32_t>(D) : static_cast<uint32_t>(D);
  return DaysOf(static_cast<uint16_t>(a >> 9), (a >> 5) & 15, a & 31);
}

// Reads the numbers of a date or time text: digits into a 16-bit value that
// stops at 65535 (more digits cannot turn an out-of-range number into a
// valid one), optionally after a separator.
class NumberReader {
 public:
  explicit NumberReader(const std::string& s) : s_(s) {}

  // When sep is given and the text does not continue with it, 0 and the
  // position stays; otherwise sep is stepped over and the digits read. A
  // missing number reads as 0.
  uint32_t Number(char sep = 0) {
    if (sep != 0) {
      if (pos_ >= s_.size() || s_[pos_] != sep) return 0;
      ++pos_;
    }
    uint32_t v = 0;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
      v = v * 10 + static_cast<uint32_t>(s_[pos_] - '0');
      if (v > 65535) v = 65535;
      ++pos_;
    }
    return v;
  }
  bool AtEnd() const { return pos_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }
  size_t Remaining() const { return AtEnd() ? 0 : s_.size() - pos_; }
  void SkipBlanks() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }
  // The next character upper-cased (ASCII letters only), and steps over it.
  char TakeUpper() {
    char c = s_[pos_++];
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }

 private:
  const std::string& s_;
  size_t pos_ = 0;
};

// Copies the first kScratchLen characters of s into Scratch (s may be
// Scratch itself).
void LoadScratch(const std::string& s) {
  std::string cut = s.substr(0, kScratchLen);
  Scratch.assign(cut);
}

// At least two digits, with a leading zero.
void AppendPad2(std::string& out, uint32_t v) {
  if (v < 10) out += '0';
  out += std::to_string(v);
}
void AppendPad3(std::string& out, uint32_t v) {
  if (v < 100) out += '0';
  if (v < 10) out += '0';
  out += std::to_string(v);
}

struct ClockReading {
  int year, month, day, hour, minute, second, msec;
};

// The one place that reads the system clock: local date and time.
ClockReading ReadClock() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
          t.tm_min,         t.tm_sec,     static_cast<int>(ts.tv_nsec / 1000000)};
}

// Milliseconds of the fraction of X, rounded half to even; X is finite.
int32_t FractionMSecs(double x) {
  double frac = std::fabs(x - std::trunc(x));
  return static_cast<int32_t>(std::nearbyint(frac * kMSecsPerDay));
}

}  // namespace

const std::array<std::string, 8>& LongDayNames() { return longDayNames; }

// ---------------------------------------------------------------------------
// Calendar arithmetic.

PackedDate NormDate() { return Pack(Jahr, Monat, Tag); }

void SplitDate(PackedDate D) {
  uint32_t u = static_cast<uint32_t>(D);
  Jahr = static_cast<uint16_t>(u >> 9);
  Monat = static_cast<uint16_t>((u >> 5) & 15);
  Tag = static_cast<uint16_t>(u & 31);
}

bool SchaltJahr(uint16_t Year) { return IsLeap(Year); }

DayNumber DatumInTage(PackedDate D) {
  if (D == 0) return 0;
  uint32_t a = D < 0 ? 0u - static_cast<uint32_t>(D) : static_cast<uint32_t>(D);
  SplitDate(static_cast<PackedDate>(a));
  return static_cast<DayNumber>(DaysOf(Jahr, Monat, Tag));
}

PackedDate TageInDatum(DayNumber N) {
  if (N == 0) return 0;
  int64_t n = std::llabs(static_cast<int64_t>(N));
  if (n > kMaxDayNumber) return 0;
  Ymd v = YmdOf(n);
  Jahr = static_cast<uint16_t>(v.y);
  Monat = static_cast<uint16_t>(v.m);
  Tag = static_cast<uint16_t>(v.d);
  return NormDate();
}

PackedDate Heute() {
  ClockReading c = ReadClock();
  Jahr = static_cast<uint16_t>(c.year);
  Monat = static_cast<uint16_t>(c.month);
  Tag = static_cast<uint16_t>(c.day);
  return NormDate();
}

double jetzt() {
  ClockReading c = ReadClock();
  return c.hour * 60.0 + c.minute + c.second / 60.0 + c.msec / 60000.0;
}

const std::string& WoTag(DayNumber N) {
  if (N == 0) return kEmpty;
  int64_t n = std::llabs(static_cast<int64_t>(N));
  return kWoTagNames[static_cast<size_t>((n + 5) % 7)];
}

uint8_t KWoche(PackedDate D) {
  if (D == 0) return 0;
  uint32_t a = D < 0 ? 0u - static_cast<uint32_t>(D) : static_cast<uint32_t>(D);
  int64_t y = static_cast<uint16_t>(a >> 9);
  int64_t day = DaysOfPacked(D);
  int64_t jan1 = DaysOf(y, 1, 1);
  int64_t n = day - jan1 + 1;      // day of the year
  int64_t w = (jan1 + 4) % 7;      // weekday of 1 January, 0 = Monday
  int64_t week = (n + w - 1) / 7;  // truncating, as for a day 0
  if (w < 4) ++week;
  return static_cast<uint8_t>(week);
}

// ---------------------------------------------------------------------------
// Run-time date-time pieces.

TDateTime EncodeDate(uint16_t Year, uint16_t Month, uint16_t Day) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > MonthDays(Year, Month)) {
    throw EDateTimeError("Invalid date " + std::to_string(Year) + "-" + std::to_string(Month) + "-" +
                         std::to_string(Day));
  }
  return static_cast<double>(DaysOf(Year, Month, Day) - kDateTimeDay0);
}

TDateTime EncodeTime(uint16_t Hour, uint16_t Min, uint16_t Sec, uint16_t MSec) {
  if (Hour > 23 || Min > 59 || Sec > 59 || MSec > 999) {
    throw EDateTimeError("Invalid time " + std::to_string(Hour) + ":" + std::to_string(Min) + ":" +
                         std::to_string(Sec) + "." + std::to_string(MSec));
  }
  int32_t ms = Hour * kMSecsPerHour + Min * kMSecsPerMinute + Sec * 1000 + MSec;
  return static_cast<double>(ms) / kMSecsPerDay;
}

void DecodeDate(TDateTime DT, uint16_t& Year, uint16_t& Month, uint16_t& Day) {
  if (!std::isfinite(DT)) throw EDateTimeError("Invalid date-time value");
  Year = Month = Day = 0;
  double day = std::trunc(DT) + static_cast<double>(kDateTimeDay0);
  if (day < static_cast<double>(kFirstDateTimeDay) || day > static_cast<double>(kLastDateTimeDay)) return;
  Ymd v = YmdOf(static_cast<int64_t>(day));
  Year = static_cast<uint16_t>(v.y);
  Month = static_cast<uint16_t>(v.m);
  Day = static_cast<uint16_t>(v.d);
}

void DecodeTime(TDateTime DT, uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec) {
  if (!std::isfinite(DT)) throw EDateTimeError("Invalid date-time value");
  int32_t ms = FractionMSecs(DT);
  Hour = static_cast<uint16_t>(ms / kMSecsPerHour);
  Min = static_cast<uint16_t>(ms / kMSecsPerMinute % 60);
  Sec = static_cast<uint16_t>(ms % kMSecsPerMinute / 1000);
  MSec = static_cast<uint16_t>(ms % 1000);
}

// ---------------------------------------------------------------------------
// Conversions.

TVdbTimeStamp DateTimeToVdbTimeStamp(TDateTime DT) {
  uint16_t h, mi, s, ms;
  DecodeDate(DT, Jahr, Monat, Tag);
  DecodeTime(DT, h, mi, s, ms);
  return {NormDate(), h * kMSecsPerHour + mi * kMSecsPerMinute + s * 1000 + ms};
}

TDateTime VdbTimeStampToDateTime(const TVdbTimeStamp& TS) {
  SplitDate(TS.Date);
  double date = Jahr == 0 ? 0.0 : EncodeDate(Jahr, Monat, Tag);
  // 24:00 is midnight of the next day; the run-time time encoder has no
  // hour 24, and for a negative date part adding a whole day is the only
  // form that reads back as that midnight.
  if (TS.Time == kMSecsPerDay) return date + 1.0;
  if (TS.Time < 0 || TS.Time > kMSecsPerDay) {
    throw EDateTimeError("Invalid time of day " + std::to_string(TS.Time) + " ms");
  }
  int32_t t = TS.Time;
  double time = EncodeTime(static_cast<uint16_t>(t / kMSecsPerHour),
                           static_cast<uint16_t>(t / kMSecsPerMinute % 60),
                           static_cast<uint16_t>(t % kMSecsPerMinute / 1000), static_cast<uint16_t>(t % 1000));
  return date >= 0 ? date + time : date - time;
}

VdbDateTime VdbTimeStampToVdbDateTime(const TVdbTimeStamp& TS) {
  return DatumInTage(TS.Date) + static_cast<double>(TS.Time) / kMSecsPerDay;
}

TVdbTimeStamp VdbDateTimeToVdbTimeStamp(VdbDateTime X) {
  if (!std::isfinite(X)) return {0, 0};
  double whole = std::trunc(X);
  PackedDate date = std::fabs(whole) > static_cast<double>(kMaxDayNumber)
                        ? 0
                        : TageInDatum(static_cast<DayNumber>(whole));
  // The fraction is taken as a distance from midnight also for a negative X;
  // a negative time in a stamp would have no text and no parts.
  return {date, FractionMSecs(X)};
}

VdbDateTime VdbTimeToVdbDateTime(int16_t Minutes) {
  return DatumInTage(Heute()) + static_cast<double>(Minutes) / 1440;
}

uint16_t ExtractHour(VdbDateTime X) {
  return static_cast<uint16_t>(VdbDateTimeToVdbTimeStamp(X).Time / kMSecsPerHour);
}
uint16_t ExtractMinute(VdbDateTime X) {
  return static_cast<uint16_t>(VdbDateTimeToVdbTimeStamp(X).Time / kMSecsPerMinute % 60);
}
uint16_t ExtractSecond(VdbDateTime X) {
  return static_cast<uint16_t>(VdbDateTimeToVdbTimeStamp(X).Time % kMSecsPerMinute / 1000);
}
uint16_t ExtractMSec(VdbDateTime X) { return static_cast<uint16_t>(VdbDateTimeToVdbTimeStamp(X).Time % 1000); }

DayNumber DosDateToVdbDate(uint16_t D) {
  // The year is taken as the full year rather than as years since 1980 so
  // that 2100 (not a leap year) is counted right; for 1980..2099 both give
  // the same day.
  return static_cast<DayNumber>(DaysOf((D >> 9) + 1980, (D >> 5) & 15u, D & 31u));
}

uint16_t DosTimeToVdbTime(uint16_t T) { return static_cast<uint16_t>((T >> 11) * 60 + ((T >> 5) & 63)); }

DayNumber TimeStampDateInTage(int32_t D) { return D + TimeStampDayOffset; }

uint16_t TimeStampTimeInZeit(int32_t T) { return static_cast<uint16_t>(T / kMSecsPerMinute); }

void TageUndZeitInTimeStamp(int32_t Days, uint16_t Minutes, TTimeStamp& TS) {
  TS.Date = Days;
  TS.Time = static_cast<int32_t>(static_cast<uint32_t>(Minutes) * static_cast<uint32_t>(kMSecsPerMinute));
}

// ---------------------------------------------------------------------------
// Texts.

uint16_t StringToDatum(const std::string& S, PackedDate& D) {
  D = 0;
  LoadScratch(S);
  if (Scratch.empty()) return 0;
  NumberReader r(Scratch);
  uint32_t y, m, d;
  if (Scratch.find('.') != std::string::npos) {
    d = r.Number();
    m = r.Number('.');
    y = r.Number('.');
  } else if (Scratch.find('/') != std::string::npos) {
    m = r.Number();
    d = r.Number('/');
    y = r.Number('/');
  } else {
    y = r.Number();
    m = r.Number('-');
    d = r.Number('-');
  }
  if (!r.AtEnd() || y > 9999) return 1;
  if (y < 30) {
    y += 2000;
  } else if (y < 100) {
    y += 1900;
  }
  if (m < 1 || m > 12 || d < 1 || d > static_cast<uint32_t>(MonthDays(y, m))) return 1;
  Jahr = static_cast<uint16_t>(y);
  Monat = static_cast<uint16_t>(m);
  Tag = static_cast<uint16_t>(d);
  D = NormDate();
  return 0;
}

const std::string& DatumToString(PackedDate D) {
  Scratch.clear();
  if (D == 0) return Scratch;
  SplitDate(D);
  AppendPad2(Scratch, Tag);
  Scratch += '.';
  AppendPad2(Scratch, Monat);
  Scratch += '.';
  AppendPad2(Scratch, Jahr / 100u);
  AppendPad2(Scratch, Jahr % 100u);
  return Scratch;
}

uint16_t StringToZeit(const std::string& S, int16_t& Minutes) {
  Minutes = 0;
  LoadScratch(S);
  if (Scratch.empty()) return 0;
  NumberReader r(Scratch);
  uint32_t h = r.Number();
  uint32_t m;
  if (r.Peek() == ':') {
    m = r.Number(':');
    if (!r.AtEnd()) return 1;
  } else {
    m = r.Number('.');
    r.SkipBlanks();
    if (r.Remaining() < 2) return 1;
    char c1 = r.TakeUpper();
    char c2 = r.TakeUpper();
    if ((c1 != 'A' && c1 != 'P') || c2 != 'M') return 1;
    if (h == 12) h = 0;
    if (c1 == 'P') h += 12;
  }
  bool valid = (h <= 23 && m <= 59) || (h == 24 && m == 0);
  if (!valid) return 1;
  Minutes = static_cast<int16_t>(h * 60 + m);
  return 0;
}

const std::string& ZeitToString(uint16_t Minutes) {
  Scratch.clear();
  AppendPad2(Scratch, Minutes / 60u);
  Scratch += ':';
  AppendPad2(Scratch, Minutes % 60u);
  return Scratch;
}

uint16_t StringToVdbMSecs(const std::string& S, int32_t& MS) {
  MS = 0;
  LoadScratch(S);
  NumberReader r(Scratch);
  uint32_t h = r.Number();
  uint32_t m = r.Number(':');
  uint32_t s = r.Number(':');
  uint32_t ms = r.Number('.');
  bool partsValid = m <= 59 && s <= 59 && ms <= 999;
  if (r.AtEnd()) {
    bool valid = (h <= 23 && partsValid) || (h == 24 && m == 0 && s == 0 && ms == 0);
    if (!valid) return 1;
  } else {
    if (r.Remaining() != 3 || r.Peek() != ' ') return 1;
    r.TakeUpper();
    char c1 = r.TakeUpper();
    char c2 = r.TakeUpper();
    if ((c1 != 'A' && c1 != 'P') || c2 != 'M') return 1;
    if (h < 1 || h > 12 || !partsValid) return 1;
    if (h == 12) h = 0;
    if (c1 == 'P') h += 12;
  }
  MS = static_cast<int32_t>(h * kMSecsPerHour + m * kMSecsPerMinute + s * 1000 + ms);
  return 0;
}

std::string VdbMSecsToString(int32_t MS, int32_t Precision) {
  Check(Precision >= 1 && Precision <= 3, "Invalid precision in VdbMSecsToString");
  if (MS < 0 || MS > kMSecsPerDay) {
    throw EDateTimeError("Invalid time of day " + std::to_string(MS) + " ms");
  }
  // 24:00 (which the parsers accept) is written with hour 24, so that it
  // reads back as the same time.
  std::string out;
  AppendPad2(out, static_cast<uint32_t>(MS / kMSecsPerHour));
  out += ':';
  AppendPad2(out, static_cast<uint32_t>(MS / kMSecsPerMinute % 60));
  if (Precision >= 2) {
    out += ':';
    AppendPad2(out, static_cast<uint32_t>(MS % kMSecsPerMinute / 1000));
  }
  if (Precision == 3) {
    out += '.';
    AppendPad3(out, static_cast<uint32_t>(MS % 1000));
  }
  return out;
}

uint16_t StringToVdbTimeStamp(const std::string& S, TVdbTimeStamp& TS) {
  // p: 1-based position of the separator; 0 = time alone, length + 1 = date
  // alone.
  size_t p;
  size_t sep = S.find('_');
  if (sep == std::string::npos) sep = S.find(' ');
  if (sep != std::string::npos) {
    p = sep + 1;
  } else if (S.find(':') != std::string::npos) {
    p = 0;
  } else {
    p = S.size() + 1;
  }
  if (p == 1) return 1;
  TVdbTimeStamp result{0, 0};
  uint16_t rc = 0;
  if (p > 0) rc = StringToDatum(S.substr(0, p - 1), result.Date);
  if (rc == 0 && p <= S.size()) rc = StringToVdbMSecs(S.substr(p), result.Time);
  if (rc != 0) result = {0, 0};
  TS = result;
  return rc;
}

std::string VdbTimeStampToString(const TVdbTimeStamp& TS) {
  std::string out = DatumToString(TS.Date);
  if (!out.empty()) out += '_';
  out += VdbMSecsToString(TS.Time, 3);
  return out;
}

void SetDateTimeScheme(int16_t DateScheme, int16_t TimeScheme) {
  Check(DateScheme >= 0 && DateScheme <= 2, "Unknown date format");
  Check(TimeScheme >= 0 && TimeScheme <= 2, "Unknown time format");
  const std::array<std::string, 7>& names = DateScheme == 2 ? kEnglishDays : kGermanDays;
  for (size_t i = 0; i < names.size(); ++i) longDayNames[i + 1] = names[i];
}

void StartVdbDate() { SetDateTimeScheme(2, 2); }

}  // namespace vdb
