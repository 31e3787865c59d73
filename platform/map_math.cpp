/*
 * Converts degrees to normalised Web-Mercator world coordinates, tile numbers and the marker
 * index's fixed-point units, and back. It also builds the arrow and graticule pieces the map
 * draws. Each conversion maps NaN and infinities to 0 and clamps to the world first, so any input
 * gives a point on it.
 */
#include "platform/map_math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace mapmath {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegToRad = kPi / 180.0;

double finiteOr0(double v) { return std::isfinite(v) ? v : 0.0; }

void replaceAll(std::string& s, const std::string& what, const std::string& with) {
  // The search resumes after the inserted text, so a replacement containing the pattern is not
  // scanned again.
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

}  // namespace

double lngToWorldX(double lngDeg) {
  return (std::clamp(finiteOr0(lngDeg), -180.0, 180.0) + 180.0) / 360.0;
}

double latToWorldY(double latDeg) {
  // The clamp keeps tan finite and puts the edges at 0 and 1: at kMaxLatitude, asinh(tan φ) is π,
  // so y is 0.
  const double phi = std::clamp(finiteOr0(latDeg), -kMaxLatitude, kMaxLatitude) * kDegToRad;
  return std::clamp(0.5 - std::asinh(std::tan(phi)) / (2 * kPi), 0.0, 1.0);
}

double worldXToLng(double x) { return std::clamp(finiteOr0(x), 0.0, 1.0) * 360.0 - 180.0; }

double worldYToLat(double y) {
  const double t = (0.5 - std::clamp(finiteOr0(y), 0.0, 1.0)) * 2 * kPi;
  return std::atan(std::sinh(t)) / kDegToRad;
}

double worldSizePx(int zoom) { return kTileSize * std::ldexp(1.0, zoom); }

TileXY tileForPoint(double latDeg, double lngDeg, int zoom) {
  const int n = 1 << zoom;
  // The east or south edge gives w = 1, which would be tile n. The clamp makes it n - 1, so
  // longitude 180 at zoom 2 lands in tile 3.
  auto tile = [n](double w) { return std::clamp(static_cast<int>(std::floor(w * n)), 0, n - 1); };
  return {tile(lngToWorldX(lngDeg)), tile(latToWorldY(latDeg))};
}

std::string tileUrl(const std::string& aTemplate, int zoom, int x, int y) {
  std::string url = aTemplate;
  replaceAll(url, "{z}", std::to_string(zoom));
  replaceAll(url, "{x}", std::to_string(x));
  replaceAll(url, "{y}", std::to_string(y));
  return url;
}

uint32_t toFixed(double world) {
  const double scaled = std::clamp(finiteOr0(world), 0.0, 1.0) * kFixedScale;
  // 1.0 scales to 2^32, which does not fit in 32 bits, so everything from 2^32 - 1 up maps to
  // UINT32_MAX. 0.5 gives 2^31.
  return scaled >= kFixedScale - 1 ? UINT32_MAX : static_cast<uint32_t>(scaled);
}

std::array<PointF, 3> directionArrow(int angleDeg, int width, int height) {
  // A long narrow triangle: the tip alone reaches the edge of the box, and it is the one sharp
  // corner, so the eye finds it at once; the broad flat tail has blunt corners nearer the centre.
  const double hw = width / 2.0, hh = height / 2.0;
  const std::array<PointF, 3> north = {{{0, -hh}, {0.4 * hw, 0.5 * hh}, {-0.4 * hw, 0.5 * hh}}};
  const double a = (angleDeg % 360) * kDegToRad;
  const double c = std::cos(a), s = std::sin(a);
  std::array<PointF, 3> out;
  for (size_t i = 0; i < north.size(); ++i)
    out[i] = {north[i].x * c - north[i].y * s, north[i].x * s + north[i].y * c};
  return out;
}

double graticuleStepDeg(int zoom) {
  static constexpr double kSteps[] = {0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01,
                                      0.02,   0.05,   0.1,    0.2,   0.5,   1,     2,
                                      5,      10,     15,     30,    45,    90};
  const double pxPerDeg = worldSizePx(zoom) / 360.0;
  // The steps ascend, so the first to reach 100 pixels is the finest. At zoom 2 (2.84 px per
  // degree), 30° gives 85 px and 45° gives 128, so 45. At zoom 0 none reaches 100, and 90 comes
  // back.
  for (double step : kSteps)
    if (step * pxPerDeg >= 100.0) return step;
  return kSteps[std::size(kSteps) - 1];
}

std::string graticuleLabel(double deg, bool isLatitude, double stepDeg) {
  // Step 0.2 gives 1 decimal and 45 gives 0. The epsilon keeps a log10 result a hair above a whole
  // number from adding a decimal.
  const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(stepDeg) - 1e-9)));
  const double scale = std::pow(10.0, decimals);
  const double rounded = std::round(std::fabs(deg) * scale) / scale;
  char text[32];
  std::snprintf(text, sizeof text, "%.*f\u00B0", decimals, rounded);
  std::string out = text;
  // A value that rounds to zero gets no hemisphere letter.
  if (rounded != 0) out += isLatitude ? (deg > 0 ? "N" : "S") : (deg > 0 ? "E" : "W");
  return out;
}

}  // namespace mapmath
