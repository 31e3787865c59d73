/*
 * Checks the day-count encoding of dates. TryEncodeDateTime turns TDateParts into days since
 * 1899-12-30, with the time of day as a fraction, and returns an empty optional for any part that
 * is no real date or time. DecodeDateTime splits a count back into parts, and MillisecondsBetween
 * measures unsigned spans. PinnedClock holds Clock::Now at a set time until it goes out of scope.
 */
#include <gtest/gtest.h>

#include "decoding/datetime.h"
#include "test_clock.h"

TEST(DateTime, EncodesDayCountsFrom1899_12_30) {
  EXPECT_EQ(TryEncodeDateTime({1899, 12, 30}), 0.0);
  EXPECT_EQ(TryEncodeDateTime({1900, 1, 1}), 2.0);
  // Noon adds half a day: 36526 whole days from the epoch plus 0.5.
  EXPECT_EQ(TryEncodeDateTime({2000, 1, 1, 12}), 36526.5);
  EXPECT_EQ(TryEncodeDateTime({1, 1, 1}), -693593.0);
}

// 1900 is divisible by 100 but not by 400, so it has no February 29, while 2000 keeps it.
TEST(DateTime, RejectsPartsThatAreNoRealDateOrTime) {
  struct Row {
    TDateParts parts;
    bool valid;
  } rows[] = {
      {{2020, 2, 29}, true},
      {{2021, 2, 29}, false},
      {{1900, 2, 29}, false},
      {{2000, 2, 29}, true},
      {{2020, 13, 1}, false},
      {{2020, 0, 1}, false},
      {{2020, 4, 31}, false},
      {{2020, 1, 1, 24}, false},
      {{2020, 1, 1, 23, 60}, false},
      {{2020, 1, 1, 23, 59, 60}, false},
      {{2020, 1, 1, 23, 59, 59, 999}, true},
      {{2020, 1, 1, 0, 0, 0, 1000}, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.parts.year << "-" << r.parts.month << "-" << r.parts.day
                                    << " " << r.parts.hour << ":" << r.parts.minute << ":"
                                    << r.parts.second << "." << r.parts.millisecond);
    EXPECT_EQ(TryEncodeDateTime(r.parts).has_value(), r.valid);
  }
}

TEST(DateTime, DecodeRoundTripsToTheMillisecond) {
  const TDateParts p{2026, 12, 15, 23, 59, 59, 990};
  const TDateParts q = DecodeDateTime(*TryEncodeDateTime(p));
  EXPECT_EQ(q.year, 2026);
  EXPECT_EQ(q.month, 12);
  EXPECT_EQ(q.day, 15);
  EXPECT_EQ(q.hour, 23);
  EXPECT_EQ(q.minute, 59);
  EXPECT_EQ(q.second, 59);
  EXPECT_EQ(q.millisecond, 990);
  // The day is the floor of the count, and the fraction is measured up from it: -0.25 is day -1
  // plus 0.75, which is 18:00 on the day before the epoch.
  const TDateParts before = DecodeDateTime(-0.25);  // 1899-12-29 18:00
  EXPECT_EQ(before.day, 29);
  EXPECT_EQ(before.hour, 18);
}

TEST(DateTime, MillisecondsBetweenHasNoSign) {
  const TDateTime a = MakeDateTime(2026, 1, 1, 0, 0, 0);
  const TDateTime b = MakeDateTime(2026, 1, 1, 1, 0, 0);
  EXPECT_EQ(MillisecondsBetween(a, b), 3600000);
  EXPECT_EQ(MillisecondsBetween(b, a), 3600000);
}

TEST(DateTime, ClockCanBePinnedAndRestored) {
  {
    PinnedClock clock(2026, 12, 15, 10, 0, 0);
    EXPECT_EQ(Clock::Now(), MakeDateTime(2026, 12, 15, 10));
    clock.AdvanceMs(1500);
    // 10:00:00 plus 1500 ms is 10:00:01.500, so the seconds part reads 1.
    EXPECT_EQ(DecodeDateTime(Clock::Now()).second, 1);
  }
  EXPECT_GT(Clock::Now(), MakeDateTime(2026, 1, 1));  // the system clock again
}
