/*
 * Checks the converters that turn NMEA sentence fields into values. Latitude and longitude come in
 * degree-minute form with a hemisphere letter, and plain decimal speed and course ignore the
 * locale. An RMC date and time and a GGA time take their century or day from the one nearest
 * Clock::Now, and SplitFields is checked too. A field that cannot be read gives 0, or for times
 * the clock's current value, which PinnedClock fixes so that results compare exactly.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decoding/nmea_fields.h"
#include "test_clock.h"

using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

struct PositionRow {
  std::string_view field, dir;
  double expected;
};

// Table driver shared by both position converters; the trace quotes field and direction so that
// blanks and empty fields show in a failure.
void CheckPositions(double (*convert)(std::string_view, std::string_view),
                    std::initializer_list<PositionRow> rows) {
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << '"' << r.field << "\" \"" << r.dir << '"');
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so each expected value is written as
    // degrees plus minutes over 60: 4807.038 gives 48 + 7.038 / 60, about 48.1173.
    EXPECT_DOUBLE_EQ(convert(r.field, r.dir), r.expected);
  }
}

// A converter's answer when it cannot read its field: the pinned "now", exactly.
constexpr std::nullopt_t kNow = std::nullopt;

}  // namespace

TEST(NmeaFields, LatitudeReadsEveryFractionDigit) {
  // Latitude takes two characters as degrees and two as whole minutes, skips one separator
  // character, and needs at least one digit after it; any failure gives 0, never a partial value.
  CheckPositions(
      NMEAToLatitude,
      {
          {"4807.038", "N", 48 + 7.038 / 60},
          {"4807.0380", "N", 48 + 7.038 / 60},
          {"4807.03812", "N", 48 + 7.03812 / 60},
          {"4807.5", "N", 48 + 7.5 / 60},
          {"4807,038", "N", 48 + 7.038 / 60},  // the separator is skipped whatever it holds
          {"4807.038", "S", -(48 + 7.038 / 60)},
          {"4807.038", "s", 48 + 7.038 / 60},  // only exactly "S" is south
          {"4807.038", "S ", 48 + 7.038 / 60},
          {"9000.0000", "N", 90.0},
          {"", "S", 0.0},
          {"4807", "N", 0.0},  // no fraction digits: unreadable
          {"4807.", "N", 0.0},
          {"48a7.038", "N", 0.0},
          {"4807.03a", "N", 0.0},
          {"4807.-38", "N", 0.0},
          {"4 07.5", "N", 0.0},  // a trailing blank spoils a whole number
          {"48\xB0"
           "7.5",
           "N", 0.0},
          {"48\0"
           "7.5"sv,
           "N", 0.0},
          // Degrees and minutes read like platform integers: blanks, sign, hex prefixes.
          {" 807.5", "N", 8 + 7.5 / 60},
          {"-107.5", "N", -1 + 7.5 / 60},
          {"$F07.5", "N", 15 + 7.5 / 60},
          {"48x9.5", "N", 48 + 9.5 / 60},
      });
}

TEST(NmeaFields, LongitudeReadsEveryFractionDigit) {
  // Longitude works the same way with three degree characters, so the separator must be the sixth
  // character and "0113.1000" fails although it holds a number.
  CheckPositions(NMEAToLongitude,
                 {
                     {"01131.000", "E", 11 + 31.0 / 60},
                     {"01131.0000", "W", -11.516666666666667},
                     {"01131X5", "E", 11 + 31.5 / 60},
                     {"12345.6789", "W", -(123 + 45.6789 / 60)},
                     {"00000.01", "E", 0.01 / 60},
                     {"18000.000", "E", 180.0},
                     {"01131.000", "w", 11 + 31.0 / 60},
                     {"", "W", 0.0},
                     {"0113.1000", "E", 0.0},  // degrees and minutes keep their places
                     {"01131.", "E", 0.0},
                 });
}

TEST(NmeaFields, VeryLongFractionStaysExactEnough) {
  // A 10000-digit fraction must neither overflow nor lose its value: 7.333... minutes comes within
  // 1e-13, and 59.999... minutes reaches a full 180 degrees.
  const std::string thirds = "4807." + std::string(10000, '3');
  EXPECT_NEAR(NMEAToLatitude(thirds, "N"), 48 + (7 + 1.0 / 3) / 60, 1e-13);
  const std::string nines = "17959." + std::string(10000, '9');
  EXPECT_NEAR(NMEAToLongitude(nines, "W"), -180.0, 1e-13);
  EXPECT_EQ(NMEAToLatitude("4807." + std::string(10000, '3') + "x", "N"), 0.0);
}

// Speed and course share one strict decimal grammar: optional sign and surrounding blanks, digits
// with at most one point, and an optional exponent with digits. Commas, hex, inf, nan, a trailing
// checksum, an embedded NUL and an overflowing value all give 0.
TEST(NmeaFields, DecimalFieldsAcceptOnlyPlainNumbers) {
  struct Row {
    std::string_view text;
    double expected;
  } rows[] = {
      {"5.4", 5.4},     {"022.4", 22.4},  {"-1.5", -1.5},     {"+2", 2.0},    {" 7.5  ", 7.5},
      {"361.5", 361.5}, {"5.", 5.0},      {".5", 0.5},        {"1e2", 100.0}, {"1.5E-1", 0.15},
      {"2e+1", 20.0},   {"", 0.0},        {" ", 0.0},         {".", 0.0},     {"-", 0.0},
      {"5,4", 0.0},     {"1,000.5", 0.0}, {"abc", 0.0},       {"1e", 0.0},    {"1e+", 0.0},
      {"e5", 0.0},      {"inf", 0.0},     {"nan", 0.0},       {"0x1A", 0.0},  {"5.4.1", 0.0},
      {"5 4", 0.0},     {"+-5", 0.0},     {"274.07*03", 0.0}, {"1e999", 0.0}, {"5\0"sv, 0.0},
      {"\xB5", 0.0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << '"' << r.text << '"');
    EXPECT_DOUBLE_EQ(NMEAToSoG(r.text), r.expected);
    EXPECT_DOUBLE_EQ(NMEAToCourse(r.text), r.expected);
  }
  EXPECT_DOUBLE_EQ(NMEAToSoG(std::string(10000, '0') + "5.4"), 5.4);
}

// A receiver on a PC set up for a comma locale still reads "5.4" as five point four.
TEST(NmeaFields, DecimalFieldsIgnoreTheLocale) {
  struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  const std::locale oldGlobal = std::locale::global(std::locale(std::locale(), new CommaDecimal));
  // The C locale name is copied into a string because the pointer setlocale returns may be
  // overwritten by the later calls.
  const std::string oldC = std::setlocale(LC_ALL, nullptr);
  bool cLocaleSet = false;
  // Keeps the first of these locales whose decimal point really is a comma, since which ones are
  // installed varies by machine.
  for (const char* name : {"de_DE.UTF-8", "nl_NL.UTF-8", "fr_FR.UTF-8", "de_DE", "nl_NL"})
    if (std::setlocale(LC_NUMERIC, name) && *std::localeconv()->decimal_point == ',') {
      cLocaleSet = true;
      break;
    }
  EXPECT_DOUBLE_EQ(NMEAToSoG("5.4"), 5.4);
  // With a comma locale active, the comma form must still be rejected, so neither direction
  // depends on the locale.
  EXPECT_DOUBLE_EQ(NMEAToCourse("5,4"), 0.0);
  // Both locales are restored before the possible skip, so later tests run in the locale they
  // started with.
  std::setlocale(LC_ALL, oldC.c_str());
  std::locale::global(oldGlobal);
  if (!cLocaleSet) GTEST_SKIP() << "no comma C locale installed; only the C++ locale was tried";
}

// The two-digit year goes to the century whose year is nearest the clock's year, comparing years
// only. With a 2026 clock, 75 gives 2075 (49 ahead against 51 back), while 76 is 50 either way.
// Leap days are checked in the resolved year, so 29 February 24 passes and 29 February 26 does
// not.
TEST(NmeaFields, RmcDateKeepsItsOwnYearInTheNearestCentury) {
  struct Row {
    TDateTime now;
    std::string_view ymd, hms;
    std::optional<TDateTime> expected;
  };
  const TDateTime june2026 = MakeDateTime(2026, 6, 15, 10, 0, 0);
  // Fractional seconds in the RMC time are dropped, so 123519.75 gives 12:35:19 exactly.
  const Row rows[] = {
      {june2026, "230394", "123519", MakeDateTime(1994, 3, 23, 12, 35, 19)},
      {june2026, "150650", "000000", MakeDateTime(2050, 6, 15)},
      {june2026, "010175", "000000", MakeDateTime(2075, 1, 1)},
      {june2026, "010176", "000000", MakeDateTime(1976, 1, 1)},       // a tie goes to the past
      {june2026, "290224", "120000", MakeDateTime(2024, 2, 29, 12)},  // leap in its own year
      {june2026, "230394", "123519.75", MakeDateTime(1994, 3, 23, 12, 35, 19)},
      {MakeDateTime(2027, 1, 1, 0, 0, 5), "311226", "235959",
       MakeDateTime(2026, 12, 31, 23, 59, 59)},
      {MakeDateTime(2099, 12, 31), "010101", "000000", MakeDateTime(2101, 1, 1)},
      {MakeDateTime(2001, 1, 1), "311299", "000000", MakeDateTime(1999, 12, 31)},
      {june2026, "290226", "120000", kNow},
      {june2026, "310226", "120000", kNow},
      {june2026, "231394", "120000", kNow},
      {june2026, "000126", "120000", kNow},
      {june2026, "230394", "240000", kNow},
      {june2026, "230394", "123560", kNow},
      {june2026, "230394", "", kNow},
      {june2026, "", "123519", kNow},
      {june2026, "2303", "123519", kNow},  // no year digits
      {june2026, "2303-4", "123519", kNow},
      {june2026, "23O394", "123519", kNow},
  };
  PinnedClock clock(june2026);
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << '"' << r.ymd << "\" \"" << r.hms << '"');
    clock.Set(r.now);
    // A row without an expected value expects the pinned now, which the converter returns when
    // either field is unreadable.
    EXPECT_EQ(NMEAToDateTime(r.ymd, r.hms), r.expected.value_or(r.now));
  }
}

// Up to two fraction digits are kept as tenths and hundredths and the rest are dropped, so
// 123519.256 gives 250 ms. The separator may be any character, but the fraction characters read
// must be digits.
TEST(NmeaFields, GgaTimeReadsTenthsAndHundredths) {
  const TDateTime noon = MakeDateTime(2026, 6, 15, 12, 0, 0);
  struct Row {
    std::string_view hms;
    std::optional<TDateTime> expected;
  } rows[] = {
      {"123519", MakeDateTime(2026, 6, 15, 12, 35, 19)},
      {"123519.", MakeDateTime(2026, 6, 15, 12, 35, 19)},
      {"123519.5", MakeDateTime(2026, 6, 15, 12, 35, 19, 500)},
      {"123519.25", MakeDateTime(2026, 6, 15, 12, 35, 19, 250)},
      {"123519.256", MakeDateTime(2026, 6, 15, 12, 35, 19, 250)},
      {"123519,25", MakeDateTime(2026, 6, 15, 12, 35, 19, 250)},
      {"123519.2x", kNow},
      {"123519. 5", kNow},
      {"123519.+5", kNow},
      {"240000.00", kNow},
      {"126000", kNow},
      {"123560", kNow},
      {"1235", kNow},
      {"", kNow},
  };
  PinnedClock clock(noon);
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << '"' << r.hms << '"');
    EXPECT_EQ(NMEAToDateTime2(r.hms), r.expected.value_or(noon));
  }
}

// The time is put on whichever day is nearest the clock. At 00:00:01, a time of 23:59:59 lies 2
// seconds back on the previous day rather than almost a day ahead. At 12:00:00.001, today's
// midnight is 1 ms more than twelve hours back, so tomorrow's midnight wins.
TEST(NmeaFields, GgaTimeJoinsTheUtcDayNearestToTheClock) {
  struct Row {
    TDateTime now;
    std::string_view hms;
    TDateTime expected;
  } rows[] = {
      {MakeDateTime(2026, 12, 15, 0, 0, 1), "235959", MakeDateTime(2026, 12, 14, 23, 59, 59)},
      {MakeDateTime(2026, 12, 15, 23, 59, 59), "000001", MakeDateTime(2026, 12, 16, 0, 0, 1)},
      {MakeDateTime(2027, 1, 1, 0, 0, 2), "235958.50", MakeDateTime(2026, 12, 31, 23, 59, 58, 500)},
      {MakeDateTime(2024, 3, 1, 0, 0, 1), "235959", MakeDateTime(2024, 2, 29, 23, 59, 59)},
      {MakeDateTime(2026, 12, 31, 23, 0, 0), "010000", MakeDateTime(2027, 1, 1, 1)},
      // Exactly twelve hours either way stays today.
      {MakeDateTime(2026, 12, 15, 12, 0, 0), "000000", MakeDateTime(2026, 12, 15)},
      {MakeDateTime(2026, 12, 15, 11, 59, 59), "235959", MakeDateTime(2026, 12, 15, 23, 59, 59)},
      {MakeDateTime(2026, 12, 15, 12, 0, 0, 1), "000000", MakeDateTime(2026, 12, 16)},
  };
  PinnedClock clock(rows[0].now);
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << '"' << r.hms << "\" read at " << r.now);
    clock.Set(r.now);
    EXPECT_EQ(NMEAToDateTime2(r.hms), r.expected);
  }
}

// Every byte value, NUL runs, high bytes and 10000-byte fields must give 0 or the pinned now.
TEST(NmeaFields, HostileFieldsGiveNeutralResults) {
  PinnedClock clock(2026, 6, 15, 12, 0, 0);
  std::string binary;
  for (int b = 0; b < 256; ++b) binary.push_back(static_cast<char>(b));
  const std::string fields[] = {
      "$",
      "\0\0\0\0\0\0\0\0\0\0"s,
      "\xFF\xFE\x80\x81\xC0.\xC1",
      binary,
      std::string(10000, 'x'),
      std::string(10000, '\x80'),
      std::string(10000, ','),
  };
  for (const std::string& f : fields) {
    SCOPED_TRACE(f.size());
    EXPECT_EQ(NMEAToLatitude(f, "S"), 0.0);
    EXPECT_EQ(NMEAToLongitude(f, f), 0.0);
    EXPECT_EQ(NMEAToSoG(f), 0.0);
    EXPECT_EQ(NMEAToCourse(f), 0.0);
    EXPECT_EQ(NMEAToDateTime(f, f), clock.Now());
    EXPECT_EQ(NMEAToDateTime2(f), clock.Now());
  }
}

// n commas make n + 1 fields, empty ones included.
TEST(NmeaFields, SentencesSplitAtEveryCommaWithEmptyFieldsCounted) {
  struct Row {
    std::string_view sentence;
    std::size_t count;
    std::vector<std::string_view> first;
  };
  const Row rows[] = {
      {"", 1, {""}},
      {",", 2, {"", ""}},
      {"$GPHDT,274.07,T*03", 3, {"$GPHDT", "274.07", "T*03"}},
      {"$GPGLL,4916.45,N,12311.12,W,225444,A,*1D",
       8,
       {"$GPGLL", "4916.45", "N", "12311.12", "W", "225444", "A", "*1D"}},
      {" a , b ,", 3, {" a ", " b ", ""}},  // untrimmed: the processors trim what they use
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sentence);
    const TNMEAFields f = SplitFields(r.sentence);
    EXPECT_EQ(f.size(), r.count);
    for (std::size_t i = 0; i < r.first.size(); ++i) EXPECT_EQ(f[i], r.first[i]) << i;
  }
  // Past the kept fields only the count goes on.
  const std::string many(10000, ',');
  // Ten thousand commas give 10001 fields, and the loop below reads only the stored ones.
  const TNMEAFields f = SplitFields(many);
  EXPECT_EQ(f.size(), 10001u);
  for (std::size_t i = 0; i < TNMEAFields::kKept; ++i) EXPECT_EQ(f[i], "");
}
