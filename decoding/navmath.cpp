#include "navmath.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

constexpr double ToRadians(double degrees) { return degrees / 360.0 * 2.0 * kPi; }

// Points the great-circle routines can measure. The no-previous-value mark (2147483647) and
// anything not finite fall outside, so a fix derived from the mark has speed 0 and course 0
// instead of thousands of knots.
bool Measurable(double bA, double lA, double bB, double lB) {
  return std::isfinite(bA) && std::isfinite(bB) && std::isfinite(lA) && std::isfinite(lB) &&
         std::fabs(lA) <= 180.0 && std::fabs(lB) <= 180.0;
}

}  // namespace

double SING(double invoer) { return std::sin(ToRadians(invoer)); }

double COSG(double invoer) {
  // Only the exact 270 is swapped, which makes its cosine the tiny positive one of -90.
  if (invoer == 270.0) invoer = -90.0;
  return std::cos(ToRadians(invoer));
}

double TANG(double invoer, bool& fout) {
  fout = false;
  const double radians = ToRadians(invoer);
  const double cosine = std::cos(radians);
  if (cosine == 0.0) {
    fout = true;
    return 0.0;
  }
  return std::sin(radians) / cosine;
}

double ARCCOSG(double invoer, bool& fout) {
  fout = false;
  if (!(std::fabs(invoer) <= 1.0)) {  // also catches NaN
    fout = true;
    return 0.0;
  }
  if (invoer == 1.0) return 0.0;
  if (invoer == -1.0) return 180.0;
  if (invoer == 0.0) return 90.0;
  return (kPi / 2.0 - std::atan(invoer / std::sqrt(1.0 - invoer * invoer))) * 180.0 / kPi;
}

double ARCTANG(double invoer) { return std::atan(invoer) / (2.0 * kPi) * 360.0; }

double LENGTE_VERSCHIL(double lA, double lB) {
  double dlab = lB - lA;
  if (!std::isfinite(dlab)) return 0.0;
  if (std::fabs(dlab) > 180.0) {
    // For longitudes within ±180 this is the single step dlab - 360 * sign(dlab); fmod keeps
    // any other input within -180..180 without a loop.
    dlab = std::fmod(dlab, 360.0) + 0.0;  // + 0.0 turns the -0 of fmod(-360, 360) into 0
    if (dlab > 180.0)
      dlab -= 360.0;
    else if (dlab < -180.0)
      dlab += 360.0;
  }
  return dlab;
}

double GROOTCIRKELVERHEID(double bA, double lA, double bB, double lB) {
  if (!Measurable(bA, lA, bB, lB)) return 0.0;
  const double CosAB = SING(bA) * SING(bB) + COSG(bA) * COSG(bB) * COSG(LENGTE_VERSCHIL(lA, lB));
  // Rounding can put CosAB just beyond ±1; ARCCOSG then gives 0, which is the right distance
  // for the usual case of two identical points.
  bool fout;
  return std::fabs(ARCCOSG(CosAB, fout)) * 60.0;
}

double GROOTCIRKELKOERS(double bA, double lA, double bB, double lB) {
  if (!Measurable(bA, lA, bB, lB)) return 0.0;
  const double lAB = LENGTE_VERSCHIL(lA, lB);
  bool fout;
  const double KB = TANG(bB, fout) * COSG(bA) - COSG(lAB) * SING(bA);
  double KA = 0.0;
  if (KB != 0.0) {
    KA = ARCTANG(SING(lAB) / KB);
    if (KA > 0.0 && lAB < 0.0)
      KA += 180.0;
    else if (KA < 0.0 && lAB > 0.0)
      KA += 180.0;
    else if (KA < 0.0 && lAB < 0.0)
      KA += 360.0;
  } else if (lAB > 0.0) {
    KA = 90.0;
  } else if (lAB < 0.0) {
    KA = 270.0;
  } else {
    KA = 180.0;
  }
  if (lAB == 0.0) KA = bB - bA >= 0.0 ? 0.0 : 180.0;  // one meridian: due north or due south
  return KA;
}

double CalcDistance(double aLat, double aLng, double aOldLat, double aOldLng) {
  // The converters give 0, 0 for empty position fields: no previous fix to measure from.
  if (aOldLat == 0.0 && aOldLng == 0.0) return 0.0;
  return GROOTCIRKELVERHEID(aOldLat, aOldLng, aLat, aLng);
}

double CalcSpeed(TDateTime aDateTime, double aLat, double aLng, TDateTime aOldDateTime,
                 double aOldLat, double aOldLng) {
  if (aOldDateTime == cUnassignedDate) return 0.0;
  const double Distance = CalcDistance(aLat, aLng, aOldLat, aOldLng);
  const double Time = static_cast<double>(MillisecondsBetween(aDateTime, aOldDateTime));
  return Time > 0.0 ? Distance / Time * 3600000.0 : 0.0;
}

double CalcCourse(double aLat, double aLng, double aOldLat, double aOldLng) {
  return GROOTCIRKELKOERS(aOldLat, aOldLng, aLat, aLng);
}
