#pragma once
// The texts of the value labels and the whole-degree angles of the map markers, as pure functions.
// Numbers are fixed-point and correctly rounded from the binary value (an exact half goes to the
// even digit), with the user's decimal separator, no thousands separators and an ASCII minus.

#include <QString>
#include <cstdint>
#include <optional>

namespace ValueFormat {

// "52.50000000 °": latitude or longitude, eight decimals.
QString Position(double aDegrees, const QString& aDecimalPoint);
// "5.3 '": speed in knots, one decimal, at least two characters.
QString Speed(double aKnots, const QString& aDecimalPoint);
// "212.5 °": course or heading, one decimal, at least three characters.
QString Direction(double aDegrees, const QString& aDecimalPoint);

// The decimal separator of the user's regional settings (QLocale's default).
QString DecimalPoint();

// aDegrees rounded to a whole number, an exact half to the even neighbour; none when the value is
// not finite or does not fit a marker's 16-bit angle.
std::optional<int16_t> WholeDegrees(double aDegrees);

}  // namespace ValueFormat
