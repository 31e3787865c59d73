#pragma once
// Date-time values as the receivers' host expects them: days since 1899-12-30 with the time of
// day as the fraction. All "now" readings go through one replaceable clock, in UTC, the time base
// of the GPS sentences; tests pin it.

#include <cstdint>
#include <functional>
#include <optional>

using TDateTime = double;

struct TDateParts {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

bool IsLeapYear(int aYear);
int DaysInMonth(int aYear, int aMonth);  // 0 for a month outside 1..12

// Empty when the parts do not form a real date and time (month 13, 31 February, hour 24 ...).
std::optional<TDateTime> TryEncodeDateTime(const TDateParts& aParts);
TDateParts DecodeDateTime(TDateTime aValue);

// Whole milliseconds between two date-times, each rounded to the nearest millisecond; no sign.
int64_t MillisecondsBetween(TDateTime aNow, TDateTime aThen);

namespace Clock {
// The current UTC date and time.
TDateTime Now();
// Replace the source of Now(); an empty function restores the system clock.
void SetSource(std::function<TDateTime()> aSource);
}  // namespace Clock
