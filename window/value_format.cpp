/*
 * Formats each value by writing its fixed-point digits with std::to_chars, replacing the '.' with
 * the given separator, and padding on the left with spaces to the minimum width. Units are
 * appended after the padding.
 */
#include "window/value_format.h"

#include <QLocale>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace ValueFormat {
namespace {

// std::to_chars is locale-independent, unlike printf, whose LC_NUMERIC Qt sets from the
// environment.
QString Fixed(double aValue, int aDecimals, int aMinWidth, const QString& aDecimalPoint) {
  // Also leaves room for a sign, the point and the eight decimals Position asks for; if to_chars
  // still fails, the text is empty.
  std::array<char, 400> text{};  // the largest double has 309 integer digits
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), aValue,
                                          std::chars_format::fixed, aDecimals);
  if (error != std::errc{}) return {};
  QString result = QString::fromLatin1(text.data(), end - text.data());
  result.replace(QLatin1Char('.'), aDecimalPoint);
  // rightJustified only pads: a longer text, such as 1234.5 as a speed, stays whole.
  return result.rightJustified(aMinWidth, QLatin1Char(' '));
}

}  // namespace

QString Position(double aDegrees, const QString& aDecimalPoint) {
  return Fixed(aDegrees, 8, 0, aDecimalPoint) + QStringLiteral(" °");
}

QString Speed(double aKnots, const QString& aDecimalPoint) {
  return Fixed(aKnots, 1, 2, aDecimalPoint) + QStringLiteral(" '");
}

QString Direction(double aDegrees, const QString& aDecimalPoint) {
  return Fixed(aDegrees, 1, 3, aDecimalPoint) + QStringLiteral(" °");
}

QString DecimalPoint() { return QLocale().decimalPoint(); }

std::optional<int16_t> WholeDegrees(double aDegrees) {
  if (!std::isfinite(aDegrees)) return std::nullopt;
  const double whole = std::nearbyint(aDegrees);  // the default rounding: half to even
  // The range is checked on the double before the cast, since casting an out-of-range value is
  // undefined: 32767.4 rounds to 32767 and fits, while 32767.6 rounds to 32768 and gives none.
  if (whole < std::numeric_limits<int16_t>::min() || whole > std::numeric_limits<int16_t>::max())
    return std::nullopt;
  return static_cast<int16_t>(whole);
}

}  // namespace ValueFormat
