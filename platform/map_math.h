#pragma once
// Web-Mercator slippy-map math and the shapes the map draws, without Qt.
//
// World coordinates are normalised: x runs 0..1 from 180° W to 180° E, y runs 0..1 from the
// northern edge of the square world (85.0511° N) to its southern edge. At zoom z the world is
// 256 * 2^z pixels across, cut into 2^z x 2^z tiles of 256 pixels, as OpenStreetMap documents.

#include <array>
#include <cstdint>
#include <string>

namespace mapmath {

inline constexpr int kTileSize = 256;
inline constexpr int kMinZoom = 0;
inline constexpr int kMaxZoom = 19;
// atan(sinh(pi)): the latitude at which the Mercator world becomes square.
inline constexpr double kMaxLatitude = 85.05112877980659;

// Out-of-range input is clamped to the world; NaN counts as 0.
double lngToWorldX(double lngDeg);
double latToWorldY(double latDeg);
double worldXToLng(double x);
double worldYToLat(double y);

double worldSizePx(int zoom);

struct TileXY {
  int x = 0, y = 0;
  friend bool operator==(const TileXY&, const TileXY&) = default;
};
TileXY tileForPoint(double latDeg, double lngDeg, int zoom);

// Fills {z}, {x} and {y} of a tile address template.
std::string tileUrl(const std::string& aTemplate, int zoom, int x, int y);

// Fixed-point world coordinate: the world is 2^32 units across, for the marker index.
uint32_t toFixed(double world);
inline constexpr double kFixedScale = 4294967296.0;

struct PointF {
  double x = 0, y = 0;
};

// A direction arrow of the given size around its centre, in screen coordinates (y down): tip,
// right tail corner, left tail corner. Angle 0 points north (up); angles turn clockwise. Only the
// tip touches the box.
std::array<PointF, 3> directionArrow(int angleDeg, int width, int height);

// The spacing of graticule lines, in degrees: the finest of a 1-2-5 series that leaves about
// 100 pixels between lines of longitude at the zoom.
double graticuleStepDeg(int zoom);
// A graticule label such as "52°N", "4.5°W" or "0°", with as many decimals as the step needs.
std::string graticuleLabel(double deg, bool isLatitude, double stepDeg);

}  // namespace mapmath
