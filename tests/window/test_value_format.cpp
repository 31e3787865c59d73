// The texts of the value labels and the markers' whole degrees.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "window/value_format.h"

namespace {

using namespace ValueFormat;

struct Row {
  double value;
  const char* point;
  const char* expected;
};

TEST(ValueFormat, Positions) {
  const double inf = std::numeric_limits<double>::infinity();
  const Row rows[] = {
      {52.5, ".", "52.50000000 °"},
      {52.5, ",", "52,50000000 °"},
      {-4.123456789, ".", "-4.12345679 °"},
      {0.0, ".", "0.00000000 °"},
      {179.999999999, ".", "180.00000000 °"},  // rounding carries into the whole degrees
      {1234567.0, ",", "1234567,00000000 °"},  // no range check, no thousands separator
      {inf, ".", "inf °"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Position(r.value, r.point).toStdString(), r.expected) << r.value;
}

TEST(ValueFormat, SpeedsKeepTheirDecimalAndWidth) {
  const Row rows[] = {
      {0.0, ".", "0.0 '"},                             // no fraction still shows its decimal
      {5.3, ",", "5,3 '"},      {0.25, ".", "0.2 '"},  // an exact half goes to the even digit
      {0.35, ".", "0.3 '"},                            // 0.35 is a little less than 0.35 in binary
      {-0.04, ".", "-0.0 '"},                          // the sign stays
      {102.96, ".", "103.0 '"},
  };
  for (const Row& r : rows) EXPECT_EQ(Speed(r.value, r.point).toStdString(), r.expected) << r.value;
}

TEST(ValueFormat, DirectionsPadToThreeCharacters) {
  const Row rows[] = {
      {0.0, ".", "0.0 °"},  // three characters already: no padding ever shows
      {212.46, ".", "212.5 °"},
      {359.96, ".", "360.0 °"},
      {12.5, "\u066B", "12\u066B5 °"},  // a separator of more than one byte
  };
  for (const Row& r : rows)
    EXPECT_EQ(Direction(r.value, QString::fromUtf8(r.point)).toStdString(), r.expected) << r.value;
}

TEST(ValueFormat, WholeDegreesRoundHalvesToEven) {
  struct Case {
    double degrees;
    std::optional<int16_t> expected;
  };
  const Case cases[] = {
      {2.5, 2},
      {3.5, 4},
      {359.5, 360},
      {12.49, 12},
      {-0.5, 0},
      {-1.5, -2},
      {32767.0, 32767},
      {32767.5, std::nullopt},  // beyond a marker's angle
      {-40000.0, std::nullopt},
      {std::nan(""), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(WholeDegrees(c.degrees), c.expected) << c.degrees;
}

}  // namespace
