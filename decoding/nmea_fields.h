#pragma once
// Converters from the text of single NMEA fields to numbers. They never fail towards the caller:
// an unreadable field gives 0, or the current UTC time for date-times.

#include <array>
#include <cstddef>
#include <string_view>

#include "datetime.h"

struct TFormatSettings {
  char DecimalSeparator;
  char ThousandSeparator;
};

// The fixed format for the decimal fields (speed, course, heading), whatever the locale.
inline constexpr TFormatSettings USFormatSettings{'.', ','};

// RMC date ddmmyy and time hhmmss (any fraction ignored); the year lies in the century nearest
// to the current one.
TDateTime NMEAToDateTime(std::string_view aYMD, std::string_view aHMS);
// GGA time hhmmss, hhmmss.s or hhmmss.ss, on the UTC day that puts it nearest to the clock.
TDateTime NMEAToDateTime2(std::string_view aHMSs);
// ddmm.mmm and dddmm.mmm with any number of fraction digits; "S" and "W" make it negative.
double NMEAToLatitude(std::string_view aLat, std::string_view aDir);
double NMEAToLongitude(std::string_view aLng, std::string_view aDir);
double NMEAToSoG(std::string_view aSpeed);
double NMEAToCourse(std::string_view aCourse);

// The fields of a sentence, split at every comma, empty ones included, untrimmed; the checksum
// stays on the last field. All fields are counted, the first kKept kept: more than any processed
// kind has.
struct TNMEAFields {
  static constexpr std::size_t kKept = 16;
  std::array<std::string_view, kKept> field{};
  std::size_t count = 0;
  std::size_t size() const { return count; }
  std::string_view operator[](std::size_t i) const { return field[i]; }
};
TNMEAFields SplitFields(std::string_view aSentence);
