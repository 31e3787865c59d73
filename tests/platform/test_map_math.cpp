/*
 * Checks the mapmath helpers against fixed numbers. It covers the Web Mercator conversion between
 * degrees and world coordinates, in which both axes run from 0 to 1 and y grows southward, and
 * worldSizePx, which turns those into pixels at a zoom. It also covers the tile holding a point,
 * tile addresses filled in from a URL template, 32-bit fixed point, a marker's direction arrow,
 * and the graticule's spacing and labels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/map_math.h"

using namespace mapmath;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

TEST(MapMath, WorldPixelsOfKnownPoints) {
  // Expected pixels from the OpenStreetMap tile-name formulas, worked out independently.
  struct Row {
    double lat, lng;
    int zoom;
    double px, py;
  } rows[] = {
      {0, 0, 0, 128, 128},
      {0, 0, 9, 65536, 65536},
      {kMaxLatitude, -180, 4, 0, 0},
      {-kMaxLatitude, 180, 4, 4096, 4096},
      {52, 5, 9, 67356.444444, 43295.059951},
      {51.5074, -0.1278, 10, 130978.93888, 87169.570601},
      {-33.8688, 151.2093, 12, 964717.008213, 629242.332666},
      {40.7128, -74.006, 15, 2469839.212089, 3153955.532114},
      // Beyond the square world: clamped to its edge; NaN counts as 0.
      {89.9, -200, 2, 0, 0},
      {-90, 190, 2, 1024, 1024},
      {kNaN, kNaN, 1, 256, 256},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.lat << "," << r.lng << " z" << r.zoom);
    // The tolerance is 1e-5 px. At zoom 0 the centre is at 128, so the world is 256 px wide there
    // and doubles with each zoom: 131072 px at zoom 9, centre 65536. NaN at zoom 1 lands on the
    // centre of a 512 px world, 256.
    EXPECT_NEAR(lngToWorldX(r.lng) * worldSizePx(r.zoom), r.px, 1e-5);
    EXPECT_NEAR(latToWorldY(r.lat) * worldSizePx(r.zoom), r.py, 1e-5);
  }
}

TEST(MapMath, WorldCoordinatesTurnBackIntoDegrees) {
  for (double lat : {-85.0, -52.25, -1e-7, 0.0, 33.3, 60.0, 85.05}) {
    SCOPED_TRACE(lat);
    // The round trips include a latitude just south of the equator and one close to kMaxLatitude,
    // each held to 1e-10 degrees.
    EXPECT_NEAR(worldYToLat(latToWorldY(lat)), lat, 1e-10);
  }
  for (double lng : {-180.0, -4.5, 0.0, 5.0, 179.999}) {
    SCOPED_TRACE(lng);
    EXPECT_NEAR(worldXToLng(lngToWorldX(lng)), lng, 1e-10);
  }
  // World y 0 is the north edge and 1 the south edge, at plus and minus kMaxLatitude.
  EXPECT_NEAR(worldYToLat(0), kMaxLatitude, 1e-10);
  EXPECT_NEAR(worldYToLat(1), -kMaxLatitude, 1e-10);
}

TEST(MapMath, TileOfAPoint) {
  struct Row {
    double lat, lng;
    int zoom;
    TileXY tile;
  } rows[] = {
      {0, 0, 0, {0, 0}},
      {0.0001, -0.0001, 1, {0, 0}},
      {-0.0001, 0.0001, 1, {1, 1}},
      {52, 5, 9, {263, 169}},
      {51.5074, -0.1278, 10, {511, 340}},
      {-33.8688, 151.2093, 12, {3768, 2457}},
      {60, -150, 3, {0, 2}},
      {85, 179.9, 1, {1, 0}},
      {-85, -179.9, 1, {0, 1}},
      // The east and south edges belong to the last tile.
      {-90, 180, 19, {524287, 524287}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.lat << "," << r.lng << " z" << r.zoom);
    // A point a hair north-west of the centre at zoom 1 falls in tile (0,0), and a hair south-east
    // in (1,1). At zoom 19 there are 2^19 tiles across, so 524287 is the last. Without the edge
    // rule, longitude 180 would give the out-of-range 524288.
    const TileXY t = tileForPoint(r.lat, r.lng, r.zoom);
    EXPECT_EQ(t.x, r.tile.x);
    EXPECT_EQ(t.y, r.tile.y);
  }
}

TEST(MapMath, TileAddressFromTemplate) {
  struct Row {
    const char* tpl;
    const char* url;
  } rows[] = {
      {"https://tile.openstreetmap.org/{z}/{x}/{y}.png",
       "https://tile.openstreetmap.org/9/263/169.png"},
      {"http://127.0.0.1:8080/{z}/{x}/{y}.png", "http://127.0.0.1:8080/9/263/169.png"},
      {"file:///tiles/{z}-{y}-{x}", "file:///tiles/9-169-263"},
      {"http://h/{x}/{x}?z={z}", "http://h/263/263?z=9"},
      {"http://h/static.png", "http://h/static.png"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.tpl);
    // Each {z}, {x} and {y} is replaced wherever it stands and however often it repeats. A
    // template holding none of them comes back unchanged.
    EXPECT_EQ(tileUrl(r.tpl, 9, 263, 169), r.url);
  }
}

TEST(MapMath, FixedPointSpansTheWorld) {
  struct Row {
    double world;
    uint32_t fixed;
  } rows[] = {
      {0, 0},    {0.5, 0x80000000u}, {0.25, 0x40000000u}, {1, UINT32_MAX}, {1.5, UINT32_MAX},
      {-0.1, 0}, {kNaN, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.world);
    // 0.5 maps to 2^31, so the scale is 2^32. 1 would make 2^32, which does not fit, and gives
    // UINT32_MAX like anything above it. Negatives and NaN give 0.
    EXPECT_EQ(toFixed(r.world), r.fixed);
  }
}

TEST(MapMath, ArrowPointsClockwiseFromNorth) {
  // The tip of a 16 x 16 arrow, screen y down.
  struct Row {
    int angle;
    double tipX, tipY;
  } rows[] = {
      {0, 0, -8},
      {90, 8, 0},
      {180, 0, 8},
      {270, -8, 0},
      {-90, -8, 0},
      {360, 0, -8},
      {450, 8, 0},
      {45, 5.656854, -5.656854},
      {-32768, -1.113385, -7.922145},
      {32767, 0.974955, -7.940369},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.angle);
    // The tip lies half the box height from the centre, with negative y pointing up. Angles wrap
    // by 360: -32768 is 91 turns less 8, that is 352°, so x = 8·sin 352° ≈ -1.113; 32767 wraps to
    // 7°.
    const auto arrow = directionArrow(r.angle, 16, 16);
    EXPECT_NEAR(arrow[0].x, r.tipX, 1e-6);
    EXPECT_NEAR(arrow[0].y, r.tipY, 1e-6);
  }
}

TEST(MapMath, ArrowOfAnUnturnedMarkerReachesItsBoxAtTheTipAlone) {
  // The tip at the edge, the corners of the flat tail nearer the centre.
  const auto arrow = directionArrow(0, 16, 12);
  const PointF expected[] = {{0, -6}, {3.2, 3}, {-3.2, 3}};
  // In a 16 by 12 box the tip is at half the height, 6. The tail corners lie at x ±3.2 and y 3,
  // inside the half-width 8 and half-height 6.
  for (size_t i = 0; i < arrow.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(arrow[i].x, expected[i].x, 1e-12);
    EXPECT_NEAR(arrow[i].y, expected[i].y, 1e-12);
  }
}

TEST(MapMath, GraticuleSpacingFollowsTheZoom) {
  struct Row {
    int zoom;
    double stepDeg;
  } rows[] = {
      {0, 90}, {1, 90}, {2, 45},  {3, 30},    {4, 10},     {5, 5},       {6, 5},
      {7, 2},  {8, 1},  {9, 0.5}, {12, 0.05}, {15, 0.005}, {19, 0.0005},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.zoom);
    // EXPECT_DOUBLE_EQ allows only a few ulps, so steps such as 0.05 must come out as the same
    // doubles as these literals.
    EXPECT_DOUBLE_EQ(graticuleStepDeg(r.zoom), r.stepDeg);
  }
}

TEST(MapMath, GraticuleLabels) {
  struct Row {
    double deg;
    bool isLatitude;
    double step;
    const char* label;
  } rows[] = {
      {52, true, 1, "52°N"},        {-33, true, 5, "33°S"},   {4.5, false, 0.5, "4.5°E"},
      {-4.5, false, 0.5, "4.5°W"},  {0, true, 0.5, "0.0°"},   {0, false, 10, "0°"},
      {0.05, true, 0.05, "0.05°N"}, {-1e-12, false, 1, "0°"}, {180, false, 90, "180°E"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    // Latitudes take N or S, longitudes E or W, and zero takes neither. The decimals follow the
    // step: none for 10, one for 0.5, two for 0.05. -1e-12 rounds to zero and shows as 0° with no
    // W.
    EXPECT_EQ(graticuleLabel(r.deg, r.isLatitude, r.step), r.label);
  }
}
