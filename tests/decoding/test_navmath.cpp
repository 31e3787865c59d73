/*
 * Checks the navigation helpers that work in degrees: trigonometry that reduces angles before use,
 * the signed longitude difference kept within ±180, great-circle distance at 60 per degree of arc,
 * and great-circle course. It also checks CalcDistance, CalcCourse and CalcSpeed, which measure
 * from a previous fix. Positions off the globe, NaN, infinity, the kMark value and a previous fix
 * of 0, 0 all give 0 instead of a huge number or NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "decoding/navmath.h"
#include "test_clock.h"

namespace {

// What every start of an input writes into the previous position: no previous value.
constexpr double kMark = 2147483647.0;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(Navmath, DegreeTrigonometry) {
  // Starts true, so the check below shows that TANG clears the flag on success rather than leaving
  // it alone.
  bool fout = true;
  EXPECT_NEAR(SING(30), 0.5, 1e-15);
  EXPECT_NEAR(COSG(60), 0.5, 1e-15);
  EXPECT_NEAR(TANG(45, fout), 1.0, 1e-15);
  EXPECT_FALSE(fout);
  EXPECT_NEAR(ARCTANG(1), 45.0, 1e-13);
  EXPECT_NEAR(ARCTANG(-1), -45.0, 1e-13);
  // 270 alone is turned into -90, whose cosine is the tiny positive one.
  EXPECT_GT(COSG(270), 0.0);
  EXPECT_EQ(COSG(270), COSG(-90));
  // A plain radian cosine of 270 degrees comes out slightly negative, so the two checks above show
  // that COSG reduces the angle first.
  EXPECT_LT(std::cos(270.0 / 360 * 2 * std::numbers::pi), 0.0);
}

TEST(Navmath, ArcCosineFlagsArgumentsOutsideItsDomain) {
  struct Row {
    double invoer, expected;
    bool fout;
  } rows[] = {
      {0.5, 60.0, false}, {1.0, 0.0, false},    {-1.0, 180.0, false},
      {0.0, 90.0, false}, {-0.5, 120.0, false}, {1.0000001, 0.0, true},
      {-2.0, 0.0, true},  {kNaN, 0.0, true},    {kInf, 0.0, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.invoer);
    // Starting from the opposite of the expected flag makes the check fail if ARCCOSG leaves the
    // flag unwritten in either direction.
    bool fout = !r.fout;
    EXPECT_NEAR(ARCCOSG(r.invoer, fout), r.expected, 1e-12);
    EXPECT_EQ(fout, r.fout);
  }
}

TEST(Navmath, LongitudeDifferenceStaysWithinHalfACircle) {
  struct Row {
    double lA, lB, expected;
  } rows[] = {
      {170, -170, 20},
      {-170, 170, -20},
      {0, 180, 180},
      {10, -170, -180},
      {180, -180, 0},
      {-180, 180, 0},
      {4, 5, 1},
      {0, 0, 0},
      // Beyond ±180 the same reduction holds, without looping over the turns.
      {0, 370, 10},
      {0, -370, -10},
      {0, 540, 180},
      {0, -540, -180},
      {kMark, 0, -127},
      {0, kMark, 127},
      {-1e300, 1e300, 0},
      {0, kInf, 0},
      {kNaN, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.lA << " -> " << r.lB);
    // Worked case: 170 to -170 is -340, which one reduction by 360 turns into 20. For kMark,
    // 2147483647 leaves 127 after whole turns of 360, so 0 to kMark is 127.
    const double d = LENGTE_VERSCHIL(r.lA, r.lB);
    EXPECT_GE(d, -180.0);
    EXPECT_LE(d, 180.0);
    // Rows with magnitudes near 1e300 are checked only for range, not for an exact value.
    if (std::fabs(r.lA) < 1e299) {
      EXPECT_DOUBLE_EQ(d, r.expected);
    }
  }
}

TEST(Navmath, GreatCircleDistance) {
  EXPECT_NEAR(GROOTCIRKELVERHEID(0, 0, 0, 1), 60.0, 1e-9);
  EXPECT_NEAR(GROOTCIRKELVERHEID(52, 4, 53, 4), 60.0, 1e-9);
  // Across the antimeridian the shorter way is taken: 179 to -179 is two degrees, so 120. A half
  // circle is 180 times 60, which is 10800.
  EXPECT_NEAR(GROOTCIRKELVERHEID(0, 179, 0, -179), 120.0, 1e-9);
  EXPECT_NEAR(GROOTCIRKELVERHEID(0, 0, 0, 180), 10800.0, 1e-9);
  EXPECT_NEAR(GROOTCIRKELVERHEID(10, 4, 10, 4), 0.0, 1e-4);  // rounding may leave a trace
  EXPECT_EQ(GROOTCIRKELVERHEID(0, 0, 0, 0), 0.0);
}

TEST(Navmath, GreatCircleCourse) {
  struct Row {
    double bA, lA, bB, lB, expected;
  } rows[] = {
      {0, 0, 0, 1, 90},        {0, 0, 0, -1, 270},       {0, 0, 1, 0, 0},
      {1, 0, 0, 0, 180},       {0, 0, 0, 0, 0},          {0, 0, 1, 1, 44.9956},
      {0, 0, -1, 1, 135.0044}, {0, 0, -1, -1, 224.9956}, {0, 0, 1, -1, 315.0044},
      {0, 179, 0, -179, 90},   {0, -179, 0, 179, 270},   {52, 4, 52, 4, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.bA << "," << r.lA << " -> " << r.bB << "," << r.lB);
    // The diagonal rows are not exactly 45: on the sphere the course from 0, 0 to 1, 1 is about
    // 44.9956, and 5e-5 covers the four decimals given.
    EXPECT_NEAR(GROOTCIRKELKOERS(r.bA, r.lA, r.bB, r.lB), r.expected, 5e-5);
  }
}

// Whatever lies outside the measurable globe gives 0, never a huge number or NaN.
TEST(Navmath, UnmeasurablePointsGiveZeroDistanceAndCourse) {
  struct Row {
    double bA, lA, bB, lB;
  } rows[] = {
      {kMark, kMark, 52, 4}, {52, 4, kMark, kMark}, {0, 181, 0, 0},   {0, 0, 0, -180.5},
      {kNaN, 4, 52, 4},      {52, kNaN, 52, 4},     {52, 4, kInf, 4}, {52, 4, 52, -kInf},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.bA << "," << r.lA << " -> " << r.bB << "," << r.lB);
    EXPECT_EQ(GROOTCIRKELVERHEID(r.bA, r.lA, r.bB, r.lB), 0.0);
    EXPECT_EQ(GROOTCIRKELKOERS(r.bA, r.lA, r.bB, r.lB), 0.0);
  }
}

TEST(Navmath, FixDistanceAndCourseMeasureFromThePreviousFix) {
  EXPECT_EQ(CalcDistance(52, 4, 0, 0), 0.0);  // 0, 0 means no previous fix
  // The new fix comes first and the previous fix last: one degree east along the equator is 60.
  EXPECT_NEAR(CalcDistance(0, 2, 0, 1), 60.0, 1e-9);
  EXPECT_NEAR(CalcCourse(0, 2, 0, 1), 90.0, 1e-9);  // from 0,1 east to 0,2
  EXPECT_NEAR(CalcCourse(0, 1, 0, 2), 270.0, 1e-9);
  EXPECT_EQ(CalcCourse(52, 4, 52, 4), 0.0);
}

TEST(Navmath, SpeedOverTheTimeBetweenFixes) {
  const TDateTime t = MakeDateTime(2026, 6, 15, 12, 0, 0);
  const TDateTime hourBefore = MakeDateTime(2026, 6, 15, 11, 0, 0);
  const TDateTime minuteBefore = MakeDateTime(2026, 6, 15, 11, 59, 0);
  EXPECT_NEAR(CalcSpeed(t, 0, 2, hourBefore, 0, 1), 60.0, 1e-9);
  // 60 covered in one minute is 3600 per hour, since speed is distance over elapsed hours.
  EXPECT_NEAR(CalcSpeed(t, 0, 2, minuteBefore, 0, 1), 3600.0, 1e-6);
  EXPECT_NEAR(CalcSpeed(hourBefore, 0, 2, t, 0, 1), 60.0, 1e-9);  // elapsed time has no sign
  // No previous time, zero elapsed time and a previous fix of 0, 0 each give 0.
  EXPECT_EQ(CalcSpeed(t, 0, 2, cUnassignedDate, 0, 1), 0.0);
  EXPECT_EQ(CalcSpeed(t, 0, 2, t, 0, 1), 0.0);
  EXPECT_EQ(CalcSpeed(t, 0, 2, hourBefore, 0, 0), 0.0);
}

// The first fix after a start has the mark as its previous position.
TEST(Navmath, SpeedAndCourseFromTheNoPreviousValueMarkAreZero) {
  const TDateTime t = MakeDateTime(2026, 6, 15, 12, 0, 0);
  const TDateTime secondBefore = MakeDateTime(2026, 6, 15, 11, 59, 59);
  // The mark counts as no previous fix, so distance, course and speed from it are all 0.
  EXPECT_EQ(CalcSpeed(t, 52.5, 4.25, secondBefore, kMark, kMark), 0.0);
  EXPECT_EQ(CalcCourse(52.5, 4.25, kMark, kMark), 0.0);
  EXPECT_EQ(CalcDistance(52.5, 4.25, kMark, kMark), 0.0);
}
