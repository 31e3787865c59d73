/*
 * Converts between date-times counted in days from 1899-12-30, with the time of day as the
 * fraction, and calendar parts; measures gaps between two of them; and gives the current time.
 * Decoding and comparing both go through whole milliseconds: toMilliseconds turns an out-of-range
 * value into day 0 and rounds the rest. Clock::Now calls the source set by SetSource when there is
 * one, and otherwise reads the system clock.
 */
#include "datetime.h"

#include <chrono>
#include <cmath>
#include <utility>

namespace {

constexpr int64_t kMsPerDay = 86400000;

// Day 0 of a date-time is 1899-12-30.
const std::chrono::sys_days kEpoch =
    std::chrono::sys_days{std::chrono::year{1899} / std::chrono::December / 30};

// A function-local static is built on first use, whatever order static initialisation takes.
std::function<TDateTime()>& source() {
  static std::function<TDateTime()> s;
  return s;
}

TDateTime systemNow() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now() - kEpoch).count();
  return static_cast<double>(ms) / kMsPerDay;
}

// Date-times outside years 1..9999 (or not finite) count as day 0, so nothing overflows.
int64_t toMilliseconds(TDateTime aValue) {
  if (!std::isfinite(aValue) || aValue < -693594.0 || aValue > 2958466.0) return 0;
  return std::llround(aValue * kMsPerDay);
}

}  // namespace

bool IsLeapYear(int aYear) { return (aYear % 4 == 0 && aYear % 100 != 0) || aYear % 400 == 0; }

int DaysInMonth(int aYear, int aMonth) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (aMonth < 1 || aMonth > 12) return 0;
  return kDays[aMonth - 1] + (aMonth == 2 && IsLeapYear(aYear) ? 1 : 0);
}

std::optional<TDateTime> TryEncodeDateTime(const TDateParts& p) {
  if (p.year < 1 || p.year > 9999 || p.day < 1 || p.day > DaysInMonth(p.year, p.month)) return {};
  if (p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59 ||
      p.millisecond < 0 || p.millisecond > 999)
    return {};
  using namespace std::chrono;
  const sys_days date{year{p.year} / month{static_cast<unsigned>(p.month)} /
                      day{static_cast<unsigned>(p.day)}};
  const int64_t days = (date - kEpoch).count();
  // For 12:30:15.500 this gives ((12*60+30)*60+15)*1000+500 = 45015500, about 0.521 of a day.
  const int64_t msOfDay = ((p.hour * 60LL + p.minute) * 60 + p.second) * 1000 + p.millisecond;
  return static_cast<double>(days) + static_cast<double>(msOfDay) / kMsPerDay;
}

TDateParts DecodeDateTime(TDateTime aValue) {
  using namespace std::chrono;
  int64_t ms = toMilliseconds(aValue);
  int64_t days = ms / kMsPerDay;
  int64_t msOfDay = ms % kMsPerDay;
  // Integer division truncates toward zero, so a negative time of day borrows a day: -0.25 gives
  // ms -21600000, which becomes day -1 at 64800000 ms, 1899-12-29 18:00.
  if (msOfDay < 0) {
    msOfDay += kMsPerDay;
    --days;
  }
  const year_month_day ymd{kEpoch + std::chrono::days{days}};
  TDateParts p;
  p.year = static_cast<int>(ymd.year());
  p.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  p.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  p.hour = static_cast<int>(msOfDay / 3600000);
  p.minute = static_cast<int>(msOfDay / 60000 % 60);
  p.second = static_cast<int>(msOfDay / 1000 % 60);
  p.millisecond = static_cast<int>(msOfDay % 1000);
  return p;
}

int64_t MillisecondsBetween(TDateTime aNow, TDateTime aThen) {
  // Each end is rounded to whole milliseconds first, and out-of-range values count as 0.
  const int64_t d = toMilliseconds(aNow) - toMilliseconds(aThen);
  return d < 0 ? -d : d;
}

namespace Clock {

TDateTime Now() {
  auto& s = source();
  // An empty source means the system clock; passing an empty function to SetSource brings it back.
  return s ? s() : systemNow();
}

void SetSource(std::function<TDateTime()> aSource) { source() = std::move(aSource); }

}  // namespace Clock
