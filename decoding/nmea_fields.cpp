#include "nmea_fields.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <system_error>

// Decimal fields are read with std::from_chars, which knows only '.' and ignores every locale.
static_assert(USFormatSettings.DecimalSeparator == '.');

namespace {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The characters from 0-based `at` on, at most `count`; shorter or empty near the end.
constexpr std::string_view Slice(std::string_view field, std::size_t at, std::size_t count) {
  return at < field.size() ? field.substr(at, count) : std::string_view{};
}

// The readers below answer "readable?" and write the value through a reference: on this hot
// path std::optional<int> results cost store-forwarding stalls with gcc.

// A slice read the way the host platform reads an integer: leading blanks, one sign, then
// decimal digits, or hex digits after "$", "x" or "0x"; nothing else, not even trailing blanks.
// Receivers never send the exotic forms, but the fix must not change with the reading rules.
bool ReadWholeAnyForm(std::string_view s, int& result) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == s.size()) return false;
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    const int digit = base == 16 ? HexValue(s[i]) : (IsDigit(s[i]) ? s[i] - '0' : -1);
    if (digit < 0) return false;
    value = value * base + digit;
    if (value > INT32_MAX) return false;  // the platform refuses what overflows
  }
  result = static_cast<int>(negative ? -value : value);
  return true;
}

// Receivers send plain digits, so those take the short way.
inline bool ReadWhole(std::string_view s, int& result) {
  if (s.empty() || s.size() > 3) return ReadWholeAnyForm(s, result);
  int value = 0;
  for (char c : s) {
    if (!IsDigit(c)) return ReadWholeAnyForm(s, result);
    value = value * 10 + (c - '0');
  }
  result = value;
  return true;
}

// Fraction digits as a fraction of one: "038" is 0.038. Digits beyond what a double resolves
// are checked but not summed, so no run of digits can overflow.
bool ReadFraction(std::string_view digits, double& result) {
  static constexpr std::array<double, 19> kPowersOfTen = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
      1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18,
  };
  if (digits.empty()) return false;
  uint64_t mantissa = 0;
  std::size_t used = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return false;
    if (used < kPowersOfTen.size() - 1) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      ++used;
    }
  }
  result = static_cast<double>(mantissa) / kPowersOfTen[used];
  return true;
}

// ddmm.mmm (latitude, two degree digits) or dddmm.mmm (longitude, three): degrees and minutes
// at fixed places, one separator skipped whatever it holds, then all fraction digits.
double ReadPosition(std::string_view field, std::size_t degreeDigits, std::string_view aDir,
                    std::string_view negativeDir) {
  int degrees = 0, minutes = 0;
  double fraction = 0.0;
  // No fraction at all is unreadable, as an empty slice is everywhere else.
  if (!ReadWhole(Slice(field, 0, degreeDigits), degrees) ||
      !ReadWhole(Slice(field, degreeDigits, 2), minutes) ||
      !ReadFraction(Slice(field, degreeDigits + 3, std::string_view::npos), fraction))
    return 0.0;
  const double value = degrees + (minutes + fraction) / 60.0;
  return aDir == negativeDir ? -value : value;
}

struct TTimeOfDay {
  int hour = 0, minute = 0, second = 0;
};

bool ReadTimeOfDay(std::string_view aHMS, TTimeOfDay& time) {
  return ReadWhole(Slice(aHMS, 0, 2), time.hour) && ReadWhole(Slice(aHMS, 2, 2), time.minute) &&
         ReadWhole(Slice(aHMS, 4, 2), time.second);
}

// The year of two digits that lies nearest to the current year; a tie (50 years either way)
// goes to the past, since a receiver reports a date it has seen.
int NearestYear(int twoDigits, int currentYear) {
  int year = currentYear - currentYear % 100 + twoDigits;
  if (year - currentYear >= 50)
    year -= 100;
  else if (currentYear - year > 50)
    year += 100;
  return year;
}

// Speed, course, heading: blanks, a sign, digits with an optional fraction and exponent, blanks.
// from_chars alone would also take "inf" and "nan", and refuse a leading '+'.
double ReadDecimal(std::string_view s) {
  std::size_t first = 0, last = s.size();
  while (first < last && s[first] == ' ') ++first;
  while (last > first && s[last - 1] == ' ') --last;
  const std::string_view text = s.substr(first, last - first);

  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t numberStart = i;
  std::size_t digits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == USFormatSettings.DecimalSeparator)
    for (++i; i < text.size() && IsDigit(text[i]); ++i) ++digits;
  if (digits == 0) return 0.0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) ++exponentDigits;
    if (exponentDigits == 0) return 0.0;
  }
  if (i != text.size()) return 0.0;

  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data() + numberStart, end, value);
  if (ec != std::errc{} || ptr != end) return 0.0;  // out of range counts as unreadable
  return negative ? -value : value;
}

}  // namespace

TDateTime NMEAToDateTime(std::string_view aYMD, std::string_view aHMS) {
  const TDateTime now = Clock::Now();
  int month = 0, day = 0, year = 0;
  TTimeOfDay time;
  if (!ReadWhole(Slice(aYMD, 2, 2), month) || !ReadWhole(Slice(aYMD, 0, 2), day) ||
      !ReadWhole(Slice(aYMD, 4, 2), year) || !ReadTimeOfDay(aHMS, time) || year < 0 || year > 99)
    return now;
  // Any fraction of the RMC time is ignored.
  const TDateParts parts{NearestYear(year, DecodeDateTime(now).year),
                         month,
                         day,
                         time.hour,
                         time.minute,
                         time.second,
                         0};
  return TryEncodeDateTime(parts).value_or(now);
}

TDateTime NMEAToDateTime2(std::string_view aHMSs) {
  const TDateTime now = Clock::Now();
  TTimeOfDay time;
  if (!ReadTimeOfDay(aHMSs, time)) return now;
  // Position 7 is the separator. One digit after it is tenths, two are hundredths, none is a
  // whole second; later digits are below what the fix time needs. Anything else is unreadable.
  int millisecond = 0;
  const std::string_view subSecond = Slice(aHMSs, 7, 2);
  if (!subSecond.empty()) {
    int Tenth = 0;
    for (char c : subSecond) {
      if (!IsDigit(c)) return now;
      Tenth = Tenth * 10 + (c - '0');
    }
    millisecond = subSecond.size() == 1 ? Tenth * 100 : Tenth * 10;
  }
  if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
      time.second > 59)
    return now;

  // GGA carries no date: take the UTC day that puts the fix nearest to the PC clock, so a fix
  // from just before midnight read just after it keeps its own day. A tie stays today.
  constexpr int64_t kMsPerDay = 86400000;
  const TDateParts today = DecodeDateTime(now);
  const int64_t nowMs =
      ((today.hour * 60LL + today.minute) * 60 + today.second) * 1000 + today.millisecond;
  const int64_t fixMs = ((time.hour * 60LL + time.minute) * 60 + time.second) * 1000 + millisecond;
  TDateParts date = today;
  if (fixMs - nowMs > kMsPerDay / 2 || nowMs - fixMs > kMsPerDay / 2) {
    const auto midnight = TryEncodeDateTime({today.year, today.month, today.day});
    if (!midnight) return now;
    date = DecodeDateTime(*midnight + (fixMs > nowMs ? -1.0 : 1.0));
  }
  return TryEncodeDateTime(
             {date.year, date.month, date.day, time.hour, time.minute, time.second, millisecond})
      .value_or(now);
}

double NMEAToLatitude(std::string_view aLat, std::string_view aDir) {
  return ReadPosition(aLat, 2, aDir, "S");
}

double NMEAToLongitude(std::string_view aLng, std::string_view aDir) {
  return ReadPosition(aLng, 3, aDir, "W");
}

double NMEAToSoG(std::string_view aSpeed) { return ReadDecimal(aSpeed); }

double NMEAToCourse(std::string_view aCourse) { return ReadDecimal(aCourse); }

TNMEAFields SplitFields(std::string_view aSentence) {
  TNMEAFields f;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = aSentence.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? aSentence.size() : comma;
    if (f.count < TNMEAFields::kKept) f.field[f.count] = aSentence.substr(start, end - start);
    ++f.count;
    if (comma == std::string_view::npos) return f;
    start = comma + 1;
  }
}
