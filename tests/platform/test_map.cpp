#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/map.h"
#include "platform/map_math.h"
#include "window/target_marker.h"

using namespace mapmath;

namespace {

constexpr TMapColor kRed = kShipColor;
constexpr TMapColor kLightGreen = kTargetColor;

QColor q(TMapColor c) { return QColor(c.R, c.G, c.B); }

// An empty template means no tiles: no map of these tests asks a tile server.
std::unique_ptr<TECNativeMap> makeMap(int width = 400, int height = 300) {
  ::setenv(kTileUrlVariable, "", 1);
  auto map = std::make_unique<TECNativeMap>();
  map->resize(width, height);
  return map;
}

QImage render(TECNativeMap& map) {
  QImage image(map.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  map.render(&image);
  return image;
}

// Where the map draws a position, in widget pixels.
QPointF screenOf(const TECNativeMap& map, double lat, double lng) {
  const double worldPx = worldSizePx(map.Zoom());
  const double ox = std::round(map.width() / 2.0 - lngToWorldX(map.CenterLongitude()) * worldPx);
  const double oy = std::round(map.height() / 2.0 - latToWorldY(map.CenterLatitude()) * worldPx);
  return {ox + lngToWorldX(lng) * worldPx, oy + latToWorldY(lat) * worldPx};
}

// An AIS marker as the window makes it, pointing at angle; the oldest make way beyond aKeep.
TECShapeMarker* addAis(TECNativeMap& map, double lat, double lng, int angle = 0,
                       std::size_t aKeep = kMaxTargetMarkers) {
  TTarget t;
  t.lat = lat;
  t.long_ = lng;
  t.speed = 1;
  t.heading = angle;
  t.course = angle;
  return AddTargetMarker(map, t, aKeep);
}

std::vector<uint32_t> countsOf(const std::vector<TMapSymbol>& symbols) {
  std::vector<uint32_t> counts;
  for (const auto& s : symbols) counts.push_back(s.count);
  std::sort(counts.begin(), counts.end());
  return counts;
}

// What the view shows, sorted: a cluster as its count, a single marker by its "n" property.
std::vector<std::string> shown(TECNativeMap& map) {
  std::vector<std::string> out;
  for (const auto& s : map.SymbolsInView())
    out.push_back(s.count == 1 ? s.marker->property("n") : std::to_string(s.count));
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> namesIn(const TECMarkerGroup& group) {
  std::vector<std::string> out;
  for (size_t i = 0; i < group.Count(); ++i) out.push_back(group.Marker(i)->property("n"));
  return out;
}

TECShapeMarker* named(TECShapeMarker* m, const std::string& name) {
  m->setProperty("n", name);
  return m;
}

// WCAG relative luminance and contrast ratio.
double luminance(const QColor& c) {
  auto linear = [](double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int channelDistance(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                   std::abs(a.blue() - b.blue())});
}

// The most frequent colour of a picture: the plain background of an offline map.
QColor commonest(const QImage& image) {
  std::unordered_map<QRgb, int> seen;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++seen[image.pixel(x, y)];
  return QColor(std::max_element(seen.begin(), seen.end(), [](const auto& a, const auto& b) {
                  return a.second < b.second;
                })->first);
}

// A position that the map at this zoom draws on a pixel corner, near the one given.
std::pair<double, double> onPixelCorner(double lat, double lng, int zoom) {
  const double worldPx = worldSizePx(zoom);
  return {worldYToLat(std::round(latToWorldY(lat) * worldPx) / worldPx),
          worldXToLng(std::round(lngToWorldX(lng) * worldPx) / worldPx)};
}

// The window's own-ship marker, shown as from the second fix on.
TECShapeMarker* addShip(TECNativeMap& map, double lat, double lng, int angle) {
  TECShapeMarker* m = AddShipMarker(map, lat, lng);
  m->SetVisible(true);
  m->SetAngle(static_cast<int16_t>(angle));
  return m;
}

void send(QWidget& w, QEvent&& e) { QCoreApplication::sendEvent(&w, &e); }

void mouse(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButton button,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // A move names no button of its own, only those held.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
  const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : button;
  send(w, QMouseEvent(type, at, w.mapToGlobal(at), changed, held, modifiers));
}

void wheel(QWidget& w, QPointF at, int angleDelta) {
  send(w, QWheelEvent(at, w.mapToGlobal(at), QPoint(), QPoint(0, angleDelta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false));
}

}  // namespace

TEST(MapView, CentreAndZoomAreIndependent) {
  auto map = makeMap();
  map->SetZoom(9);
  map->setCenter(52.0, 5.0);
  EXPECT_EQ(map->Zoom(), 9);
  EXPECT_NEAR(map->CenterLatitude(), 52.0, 1e-9);
  EXPECT_NEAR(map->CenterLongitude(), 5.0, 1e-9);
  map->SetZoom(12);
  EXPECT_NEAR(map->CenterLatitude(), 52.0, 1e-9);
  EXPECT_NEAR(map->CenterLongitude(), 5.0, 1e-9);
  map->setCenter(-33.5, 151.25);
  EXPECT_EQ(map->Zoom(), 12);
  EXPECT_NEAR(map->CenterLatitude(), -33.5, 1e-9);
  EXPECT_NEAR(map->CenterLongitude(), 151.25, 1e-9);
}

TEST(MapView, ZoomAndCentreStayInsideTheWorld) {
  auto map = makeMap();
  struct Row {
    int zoom, expected;
  } zooms[] = {{-3, 0}, {0, 0}, {9, 9}, {19, 19}, {25, 19}};
  for (const auto& r : zooms) {
    map->SetZoom(r.zoom);
    EXPECT_EQ(map->Zoom(), r.expected) << r.zoom;
  }
  struct Place {
    double lat, lng, expectedLat, expectedLng;
  } places[] = {
      {90, 0, kMaxLatitude, 0},
      {-89, 200, -kMaxLatitude, 180},
      {0, -181, 0, -180},
  };
  for (const auto& r : places) {
    SCOPED_TRACE(testing::Message() << r.lat << "," << r.lng);
    map->setCenter(r.lat, r.lng);
    EXPECT_NEAR(map->CenterLatitude(), r.expectedLat, 1e-9);
    EXPECT_NEAR(map->CenterLongitude(), r.expectedLng, 1e-9);
  }
}

TEST(MapView, TileAddressComesFromTheEnvironmentAtConstruction) {
  ::setenv(kTileUrlVariable, "http://127.0.0.1:1/{z}/{x}/{y}.png", 1);
  TECNativeMap fromEnvironment;
  ::unsetenv(kTileUrlVariable);
  TECNativeMap byDefault;
  EXPECT_EQ(fromEnvironment.TileUrl(), "http://127.0.0.1:1/{z}/{x}/{y}.png");
  EXPECT_EQ(byDefault.TileUrl(), kDefaultTileUrl);
  byDefault.SetTileUrl("");  // painted by no test, but the address stays off the internet
  EXPECT_EQ(byDefault.TileUrl(), "");
  EXPECT_EQ(std::string(kTileUserAgent).rfind("Quaybench/", 0), 0u);
}

TEST(MapMarkers, AddMarkerMakesTheGroupWithItsFirstMarker) {
  auto map = makeMap();
  EXPECT_EQ(map->Group("_ship"), nullptr);
  TECShapeMarker* ship = map->AddMarker(52.1, 4.9, "_ship");
  TECShapeMarker* a = map->AddMarker(53, 3, "AISTargets");
  TECShapeMarker* b = map->AddMarker(53, 3, "AISTargets");  // the same ship again: a new marker
  ASSERT_NE(map->Group("_ship"), nullptr);
  ASSERT_NE(map->Group("AISTargets"), nullptr);
  EXPECT_EQ(map->GroupCount(), 2u);
  EXPECT_EQ(map->Group("_ship")->Count(), 1u);
  EXPECT_EQ(map->Group("_ship")->Marker(0), ship);
  EXPECT_EQ(map->Group("AISTargets")->Count(), 2u);
  EXPECT_EQ(map->Group("AISTargets")->Marker(1), b);
  EXPECT_EQ(map->Group("AISTargets")->Marker(2), nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->Group()->Name(), "AISTargets");
  EXPECT_EQ(map->Group("aistargets"), nullptr);  // names are exact
}

TEST(MapMarkers, DefaultsAndSettingsReadBack) {
  auto map = makeMap();
  TECShapeMarker* m = map->AddMarker(52.25, -4.5, "g");
  EXPECT_DOUBLE_EQ(m->Latitude(), 52.25);
  EXPECT_DOUBLE_EQ(m->Longitude(), -4.5);
  EXPECT_TRUE(m->Visible());
  EXPECT_EQ(m->Angle(), 0);  // north
  EXPECT_EQ(m->StyleIcon(), siCircle);
  EXPECT_EQ(m->Width(), 16);
  EXPECT_EQ(m->Height(), 16);
  EXPECT_FALSE(m->Clusterable());
  EXPECT_FALSE(m->OwnsGraphic());
  EXPECT_EQ(m->Graphic(), nullptr);
  EXPECT_EQ(m->property("mmsi"), "");

  m->SetVisible(false);
  m->SetAngle(-32768);
  m->SetStyleIcon(siDirection);
  m->SetWidth(20);
  m->SetHeight(12);
  m->SetColor(kRed);
  m->SetClusterable(true);
  m->SetOwnsGraphic(true);
  m->setProperty("mmsi", "2442012");
  m->setProperty("name", "ANNA");
  m->setProperty("mmsi", "244201234");
  EXPECT_FALSE(m->Visible());
  EXPECT_EQ(m->Angle(), -32768);
  EXPECT_EQ(m->StyleIcon(), siDirection);
  EXPECT_EQ(m->Width(), 20);
  EXPECT_EQ(m->Height(), 12);
  EXPECT_EQ(m->Color(), kRed);
  EXPECT_TRUE(m->Clusterable());
  EXPECT_TRUE(m->OwnsGraphic());
  EXPECT_EQ(m->property("mmsi"), "244201234");
  EXPECT_EQ(m->property("name"), "ANNA");
  m->SetPosition(-60.5, 179.25);
  EXPECT_DOUBLE_EQ(m->Latitude(), -60.5);
  EXPECT_DOUBLE_EQ(m->Longitude(), 179.25);
}

TEST(MapMarkers, GraphicIsDeletedOnlyWhenOwned) {
  struct Probe : TGraphic {
    explicit Probe(int& deaths) : m_deaths(deaths) {}
    ~Probe() override { ++m_deaths; }
    int& m_deaths;
  };
  struct Row {
    bool owns;
    int deathsOnReplace, deathsWithMap;
  } rows[] = {{true, 1, 2}, {false, 0, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.owns);
    int deaths = 0;
    Probe first(deaths), *keptFirst = r.owns ? new Probe(deaths) : &first;
    Probe second(deaths), *keptSecond = r.owns ? new Probe(deaths) : &second;
    {
      auto map = makeMap();
      TECShapeMarker* m = map->AddMarker(0, 0, "g");
      m->SetOwnsGraphic(r.owns);
      m->SetGraphic(keptFirst);
      m->SetGraphic(keptSecond);
      EXPECT_EQ(m->Graphic(), keptSecond);
      EXPECT_EQ(deaths, r.deathsOnReplace);
    }
    EXPECT_EQ(deaths, r.deathsWithMap);
  }
}

TEST(MapMarkers, SetPositionMovesTheDrawnMarker) {
  auto map = makeMap();
  map->SetZoom(9);
  map->setCenter(52.0, 5.0);
  TECShapeMarker* ship = map->AddMarker(52.0, 5.0, "_ship");
  struct Row {
    double lat, lng;
  } rows[] = {{52.0, 5.0}, {52.1, 5.2}, {51.95, 4.8}, {52.0, 5.0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.lat << "," << r.lng);
    ship->SetPosition(r.lat, r.lng);
    const auto symbols = map->SymbolsInView();
    ASSERT_EQ(symbols.size(), 1u);
    const QPointF at = screenOf(*map, r.lat, r.lng);
    EXPECT_NEAR(symbols[0].x, at.x(), 0.01);
    EXPECT_NEAR(symbols[0].y, at.y(), 0.01);
    EXPECT_EQ(symbols[0].marker, ship);
  }
  ship->SetPosition(40, 5.0);  // out of view
  EXPECT_TRUE(map->SymbolsInView().empty());
}

TEST(MapMarkers, OnlyVisibleMarkersAreDrawn) {
  auto map = makeMap();
  map->SetZoom(9);
  map->setCenter(52.0, 5.0);
  TECShapeMarker* ship = map->AddMarker(52.0, 5.0, "_ship");
  TECShapeMarker* target = addAis(*map, 52.05, 5.1);
  struct Row {
    bool shipVisible, targetVisible;
    size_t symbols;
  } rows[] = {{true, true, 2}, {false, true, 1}, {false, false, 0}, {true, false, 1}};
  for (const auto& r : rows) {
    ship->SetVisible(r.shipVisible);
    target->SetVisible(r.targetVisible);
    EXPECT_EQ(map->SymbolsInView().size(), r.symbols) << r.shipVisible << r.targetVisible;
  }
}

TEST(MapMarkers, AngleTurnsTheDrawnArrow) {
  // A large arrow alone: the pixel 10 px along its heading is inside it, 15 px behind is not.
  struct Row {
    int angle;
  } rows[] = {{0}, {45}, {90}, {180}, {225}, {-90}, {3600}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.angle);
    auto map = makeMap(120, 120);
    map->SetZoom(9);
    map->setCenter(52.3, 4.7);  // clear of graticule lines
    TECShapeMarker* m = map->AddMarker(52.3, 4.7, "_ship");
    m->SetStyleIcon(siDirection);
    m->SetWidth(40);
    m->SetHeight(40);
    m->SetColor(kRed);
    m->SetAngle(static_cast<int16_t>(r.angle));
    const QImage image = render(*map);
    const QPointF c = screenOf(*map, 52.3, 4.7);
    const double a = r.angle * std::acos(-1) / 180;
    auto pixel = [&](double along) {
      return image.pixelColor(static_cast<int>(std::floor(c.x() + along * std::sin(a))),
                              static_cast<int>(std::floor(c.y() - along * std::cos(a))));
    };
    EXPECT_EQ(pixel(10), q(kRed));
    EXPECT_NE(pixel(-15), q(kRed));
  }
}

TEST(MapMarkers, NearbyClusterableMarkersDrawAsOneSymbolWithACount) {
  // Distances are either a few pixels or over a cell's diagonal (64 px cells), so that where the
  // cell edges fall cannot change the answer.
  auto map = makeMap(1044, 780);
  addAis(*map, 52.0, 5.0);
  addAis(*map, 52.001, 5.001);
  addAis(*map, 52.3, 5.3);
  // On either side of longitude 0, a cell edge at every zoom: 29 px apart at zoom 12.
  addAis(*map, 51.8, -0.005);
  addAis(*map, 51.8, 0.005);
  for (int i = 0; i < 1000; ++i) addAis(*map, 54.0, 9.0);  // one ship, a thousand reports
  map->AddMarker(52.0, 5.0, "_ship");  // not clusterable, another group: always on its own
  TECShapeMarker* hidden = addAis(*map, 52.0, 5.0);
  hidden->SetVisible(false);
  map->AddMarker(52.0, 5.0, "AISTargets")->SetColor(kLightGreen);  // not clusterable
  struct Row {
    double lat, lng;
    int zoom;
    std::vector<uint32_t> counts;  // in view, sorted
  } rows[] = {
      {52, 5, 0, {1, 1, 1005}},
      {52, 5, 5, {1, 1, 2, 3, 1000}},
      {52, 5, 6, {1, 1, 2, 3, 1000}},
      {52, 5, 8, {1, 1, 1, 2}},  // the pair at 0° and the thousand are out of view
      {52, 5, 9, {1, 1, 1, 2}},
      {52, 5, 17, {1, 1, 1, 1}},
      {52, 5, 19, {1, 1, 1}},
      {51.8, 0, 9, {2}},
      {51.8, 0, 12, {2}},  // in two cells, but close enough to be joined
      {51.8, 0, 13, {1, 1}},
      {54, 9, 19, {1000}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.lat << "," << r.lng << " z" << r.zoom);
    map->SetZoom(r.zoom);
    map->setCenter(r.lat, r.lng);
    const auto symbols = map->SymbolsInView();
    EXPECT_EQ(countsOf(symbols), r.counts);
    for (const auto& s : symbols) EXPECT_EQ(s.marker != nullptr, s.count == 1);
  }
}

TEST(MapMarkers, ClusterSymbolSitsAtTheMeanPositionInTheMeanColour) {
  auto map = makeMap(200, 200);
  map->SetZoom(6);
  map->setCenter(52.3, 4.7);
  TECShapeMarker* a = addAis(*map, 52.30, 4.70);
  TECShapeMarker* b = addAis(*map, 52.32, 4.74);
  a->SetColor({100, 200, 0});
  b->SetColor({200, 100, 0});
  const auto symbols = map->SymbolsInView();
  ASSERT_EQ(symbols.size(), 1u);
  const QPointF pa = screenOf(*map, 52.30, 4.70), pb = screenOf(*map, 52.32, 4.74);
  EXPECT_NEAR(symbols[0].x, (pa.x() + pb.x()) / 2, 0.01);
  EXPECT_NEAR(symbols[0].y, (pa.y() + pb.y()) / 2, 0.01);
  const QImage image = render(*map);
  // Beside the count, inside the ring.
  EXPECT_EQ(image.pixelColor(static_cast<int>(symbols[0].x) - 8, static_cast<int>(symbols[0].y)),
            QColor(150, 150, 0));
}

TEST(MapRemoval, RemoveFirstTakesTheOldestOutOfTheGroupAndTheView) {
  auto map = makeMap();
  map->SetZoom(9);
  map->setCenter(52.0, 5.0);
  named(addAis(*map, 52.0, 5.0), "a");
  named(addAis(*map, 52.0005, 5.0005), "b");             // a pixel from a: one cluster with it
  named(map->AddMarker(52.05, 5.1, "AISTargets"), "c");  // not clusterable
  named(addAis(*map, 51.9, 4.7), "d");
  TECMarkerGroup& group = *map->Group("AISTargets");
  struct Step {
    std::vector<std::string> group, view;
  } steps[] = {
      {{"a", "b", "c", "d"}, {"2", "c", "d"}},
      {{"b", "c", "d"}, {"b", "c", "d"}},
      {{"c", "d"}, {"c", "d"}},
      {{"d"}, {"d"}},
      {{}, {}},
      {{}, {}},  // an empty group: nothing to remove
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    if (i > 0) group.RemoveFirst();
    EXPECT_EQ(namesIn(group), steps[i].group);
    EXPECT_EQ(shown(*map), steps[i].view);
  }
  EXPECT_EQ(map->Group("AISTargets"), &group);  // an emptied group stays

  // New markers take the ids of the removed ones: a single symbol must name the right one.
  named(addAis(*map, 52.0, 5.0), "e");
  TECShapeMarker* f = named(addAis(*map, 52.0005, 5.0005), "f");
  EXPECT_EQ(shown(*map), std::vector<std::string>{"2"});
  group.RemoveFirst();
  const auto symbols = map->SymbolsInView();
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0].marker, f);
  EXPECT_EQ(group.Marker(0), f);
}

TEST(MapRemoval, AMarkerRemovedWithItsChangeStillQueuedLeavesNoTrace) {
  // Each change moves the oldest marker in the index, or between its indexes, at the next sync.
  struct Row {
    const char* change;
    std::function<void(TECShapeMarker&)> apply;
  } rows[] = {
      {"moved in view", [](TECShapeMarker& m) { m.SetPosition(52.1, 5.2); }},
      {"moved out of view", [](TECShapeMarker& m) { m.SetPosition(10, 10); }},
      {"hidden", [](TECShapeMarker& m) { m.SetVisible(false); }},
      {"no longer clusterable", [](TECShapeMarker& m) { m.SetClusterable(false); }},
      {"recoloured", [](TECShapeMarker& m) { m.SetColor(kRed); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.change);
    auto map = makeMap();
    map->SetZoom(9);
    map->setCenter(52.0, 5.0);
    TECShapeMarker* oldest = named(addAis(*map, 52.0, 5.0), "oldest");
    named(addAis(*map, 52.0005, 5.0005), "near");
    named(addAis(*map, 51.9, 4.7), "far");
    ASSERT_EQ(shown(*map), (std::vector<std::string>{"2", "far"}));
    r.apply(*oldest);
    map->Group("AISTargets")->RemoveFirst();
    EXPECT_EQ(shown(*map), (std::vector<std::string>{"far", "near"}));
    render(*map);
    // The view again, after the index had its way with the freed id.
    named(addAis(*map, 52.1, 5.2), "new");
    EXPECT_EQ(shown(*map), (std::vector<std::string>{"far", "near", "new"}));
  }

  // Removed before anything indexed it, and the queue is applied later.
  auto map = makeMap();
  map->SetZoom(9);
  map->setCenter(52.0, 5.0);
  named(addAis(*map, 52.0, 5.0), "gone");
  map->Group("AISTargets")->RemoveFirst();
  EXPECT_TRUE(shown(*map).empty());
  render(*map);
  named(addAis(*map, 52.0, 5.0), "next");
  EXPECT_EQ(shown(*map), std::vector<std::string>{"next"});
}

TEST(MapRemoval, RemovedMarkerDeletesItsGraphicOnlyWhenItOwnsIt) {
  struct Probe : TGraphic {
    explicit Probe(int& deaths) : m_deaths(deaths) {}
    ~Probe() override { ++m_deaths; }
    int& m_deaths;
  };
  for (bool owns : {true, false}) {
    SCOPED_TRACE(owns);
    int deaths = 0;
    Probe kept(deaths);
    auto map = makeMap();
    TECShapeMarker* m = map->AddMarker(0, 0, "g");
    m->SetOwnsGraphic(owns);
    m->SetGraphic(owns ? new Probe(deaths) : &kept);
    map->AddMarker(1, 1, "g");
    map->Group("g")->RemoveFirst();
    EXPECT_EQ(deaths, owns ? 1 : 0);
    map.reset();
    EXPECT_EQ(deaths, owns ? 1 : 0);
  }
}

TEST(MapRemoval, AWindowOfMarkersSlidingAlongShowsWhatOnlyItsMarkersWould) {
  // The window's use: the oldest go as new come, the reports drift across the sea, one ship
  // reports from one spot many times, some markers are hidden or not clusterable, some move.
  // At checkpoints the view must equal that of a map given only the markers that are left.
  constexpr size_t kKeep = 400;
  constexpr int kReports = 3000;
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0, 0.05);
  std::uniform_int_distribution<int> pick(0, kKeep - 1);
  auto map = makeMap(1044, 780);
  TECMarkerGroup* group = nullptr;
  for (int i = 1; i <= kReports; ++i) {
    const double t = static_cast<double>(i) / kReports;
    const bool spot = i % 7 == 0;
    TECShapeMarker* m = named(addAis(*map, spot ? 54.0 + (i / 1000) : 51.0 + 6 * t + noise(rng),
                                     spot ? 6.0 : 2.0 + 5 * t + noise(rng), 0, kKeep),
                              std::to_string(i));
    group = m->Group();
    if (i % 11 == 0) m->SetVisible(false);
    if (i % 13 == 0) m->SetClusterable(false);
    if (i % 17 == 0) m->SetColor({static_cast<uint8_t>(i), 40, 200});
    if (i % 5 == 0 && group->Count() == kKeep) {  // an older marker moves, after its index entry
      TECShapeMarker* older = group->Marker(static_cast<size_t>(pick(rng)));
      older->SetPosition(older->Latitude() + 0.3, older->Longitude() - 0.2);
    }
    if (i % 3 == 0) map->SymbolsInView();  // some changes indexed, others still queued
    if (i % 1000 != 0) continue;

    SCOPED_TRACE(i);
    auto fresh = makeMap(1044, 780);
    for (size_t k = 0; k < group->Count(); ++k) {
      const TECShapeMarker& from = *group->Marker(k);
      TECShapeMarker* to = fresh->AddMarker(from.Latitude(), from.Longitude(), "AISTargets");
      to->SetVisible(from.Visible());
      to->SetClusterable(from.Clusterable());
      to->SetColor(from.Color());
      named(to, from.property("n"));
    }
    struct View {
      double lat, lng;
      int zoom;
    } views[] = {{54.0, 6.0, 0},
                 {51.0 + 6 * t, 2.0 + 5 * t, 6},
                 {51.0 + 6 * t, 2.0 + 5 * t, 9},
                 {54.0 + (i / 1000), 6.0, 14},
                 {54.0 + (i / 1000), 6.0, 19}};
    for (const View& v : views) {
      SCOPED_TRACE(v.zoom);
      for (TECNativeMap* each : {map.get(), fresh.get()}) {
        each->SetZoom(v.zoom);
        each->setCenter(v.lat, v.lng);
      }
      auto signature = [](TECNativeMap& on) {
        std::vector<std::tuple<double, double, uint32_t, std::string>> out;
        for (const auto& s : on.SymbolsInView())
          out.emplace_back(s.x, s.y, s.count, s.count == 1 ? s.marker->property("n") : "");
        std::sort(out.begin(), out.end());
        return out;
      };
      const auto got = signature(*map);
      EXPECT_EQ(got, signature(*fresh));
      if (v.zoom == 0) {
        uint32_t drawn = 0;
        for (const auto& s : got) drawn += std::get<2>(s);
        size_t visible = 0;
        for (size_t k = 0; k < group->Count(); ++k) visible += group->Marker(k)->Visible();
        EXPECT_EQ(drawn, visible);
      }
    }
    render(*map);
  }
}

TEST(MapInput, DragMovesTheMapWithTheHand) {
  struct Row {
    QPointF from, to;
    Qt::MouseButton button;
    QPointF movedPx;
  } rows[] = {
      {{100, 100}, {150, 120}, Qt::LeftButton, {50, 20}},
      {{300, 200}, {100, 250}, Qt::LeftButton, {-200, 50}},
      {{100, 100}, {150, 120}, Qt::RightButton, {0, 0}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.to.x() << "," << r.to.y() << " button " << r.button);
    auto map = makeMap();
    map->SetZoom(9);
    map->setCenter(52.0, 5.0);
    mouse(*map, QEvent::MouseButtonPress, r.from, r.button);
    mouse(*map, QEvent::MouseMove, (r.from + r.to) / 2, r.button);
    mouse(*map, QEvent::MouseMove, r.to, r.button);
    mouse(*map, QEvent::MouseButtonRelease, r.to, r.button);
    mouse(*map, QEvent::MouseMove, r.to + QPointF(30, 30), Qt::NoButton);  // after release
    // The place that was under the mouse is under it still.
    const double worldPx = worldSizePx(9);
    EXPECT_NEAR(map->CenterLongitude(), worldXToLng(lngToWorldX(5.0) - r.movedPx.x() / worldPx),
                1e-9);
    EXPECT_NEAR(map->CenterLatitude(), worldYToLat(latToWorldY(52.0) - r.movedPx.y() / worldPx),
                1e-9);
    EXPECT_EQ(map->Zoom(), 9);
  }
}

TEST(MapInput, WheelAndDoubleClickZoomAboutTheMouse) {
  enum Kind { kWheel, kDoubleClick, kShiftDoubleClick };
  struct Row {
    Kind kind;
    int startZoom;
    std::vector<int> wheelDeltas;
    int expectedZoom;
  } rows[] = {
      {kWheel, 9, {120}, 10},     {kWheel, 9, {-120}, 8},    {kWheel, 9, {240}, 11},
      {kWheel, 9, {60, 60}, 10},  {kWheel, 9, {60}, 9},      {kWheel, 19, {120}, 19},
      {kWheel, 0, {-120}, 0},     {kDoubleClick, 9, {}, 10}, {kShiftDoubleClick, 9, {}, 8},
      {kDoubleClick, 19, {}, 19},
  };
  const QPointF at(300, 80);
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind << " from " << r.startZoom);
    auto map = makeMap();
    map->SetZoom(r.startZoom);
    map->setCenter(52.0, 5.0);
    // The place under the mouse before, in world coordinates.
    const double worldPx = worldSizePx(r.startZoom);
    const QPointF c = screenOf(*map, 52.0, 5.0);
    const double wx = lngToWorldX(5.0) + (at.x() - c.x()) / worldPx;
    const double wy = latToWorldY(52.0) + (at.y() - c.y()) / worldPx;
    if (r.kind == kWheel) {
      for (int d : r.wheelDeltas) wheel(*map, at, d);
    } else {
      const auto mods = r.kind == kShiftDoubleClick ? Qt::ShiftModifier : Qt::NoModifier;
      mouse(*map, QEvent::MouseButtonPress, at, Qt::LeftButton, mods);
      mouse(*map, QEvent::MouseButtonRelease, at, Qt::LeftButton, mods);
      mouse(*map, QEvent::MouseButtonDblClick, at, Qt::LeftButton, mods);
      mouse(*map, QEvent::MouseButtonRelease, at, Qt::LeftButton, mods);
    }
    EXPECT_EQ(map->Zoom(), r.expectedZoom);
    const QPointF now = screenOf(*map, worldYToLat(wy), worldXToLng(wx));
    EXPECT_NEAR(now.x(), at.x(), 1.0);
    EXPECT_NEAR(now.y(), at.y(), 1.0);
  }
}

TEST(MapPicture, GraticuleAndMarkersWithoutTiles) {
  auto map = makeMap(1044, 780);
  map->SetZoom(9);
  map->setCenter(52.0, 5.0);
  TECShapeMarker* ship = map->AddMarker(52.02, 4.93, "_ship");
  ship->SetStyleIcon(siDirection);
  ship->SetColor(kRed);
  ship->SetAngle(35);
  // Targets around the ship, some turned, some never (north), one repeated on one spot.
  const struct {
    double lat, lng;
    int angle;
  } targets[] = {
      {52.10, 4.60, 0},    {52.18, 4.75, 270},  {51.85, 5.40, 135}, {51.80, 5.45, 140},
      {52.25, 5.60, 90},   {51.70, 4.40, 200},  {52.30, 4.20, 315}, {51.92, 5.05, 10},
      {51.921, 5.052, 15}, {51.919, 5.049, 20}, {52.40, 5.90, 45},  {51.65, 5.95, 180},
  };
  for (const auto& t : targets) addAis(*map, t.lat, t.lng, t.angle);
  for (int i = 0; i < 25; ++i) addAis(*map, 52.35, 5.25, 60);
  for (int i = 0; i < 300; ++i) addAis(*map, 51.5 + (i % 20) * 0.004, 3.6 + (i / 20) * 0.005);
  const QImage picture = map->grab().toImage();
  const QString file = QDir(QCoreApplication::applicationDirPath()).filePath("map_preview.png");
  ASSERT_TRUE(picture.save(file));
  ASSERT_FALSE(QImage(file).isNull());

  // The ship's colour where the ship is.
  const QPointF at = screenOf(*map, 52.02, 4.93);
  EXPECT_EQ(picture.pixelColor(at.toPoint()), q(kRed));
  // A line of longitude 5°E runs the height of the view, in one colour unlike its neighbours.
  const int x = static_cast<int>(std::floor(screenOf(*map, 52.0, 5.0).x()));
  const QColor line = picture.pixelColor(x, 700);
  for (int y : {300, 500, 650}) EXPECT_EQ(picture.pixelColor(x, y), line) << y;
  EXPECT_NE(picture.pixelColor(x + 3, 700), line);
  EXPECT_EQ(picture.pixelColor(x + 3, 700), picture.pixelColor(x - 3, 700));
}

// What a user sees of the markers at the size the window draws them.

TEST(MapLooks, A16PixelMarkerReachesFarthestAlongItsHeading) {
  // The drawn pixels (those the marker changes clearly) that lie farthest from its centre must
  // all lie along the heading: a barb or tail corner as far out as the tip makes the marker read
  // as pointing elsewhere.
  constexpr int kZoom = 9;
  const auto [lat, lng] = onPixelCorner(52.3, 4.7, kZoom);
  for (const TMapColor color : {kRed, kLightGreen}) {
    for (int heading = 0; heading < 360; heading += 15) {
      SCOPED_TRACE(testing::Message() << "colour " << int(color.R) << " heading " << heading);
      auto map = makeMap(64, 64);
      map->SetZoom(kZoom);
      map->setCenter(lat, lng);
      TECShapeMarker* m =
          color == kRed ? addShip(*map, lat, lng, heading) : addAis(*map, lat, lng, heading);
      const QImage with = render(*map);
      m->SetVisible(false);
      const QImage without = render(*map);
      const QPointF c = screenOf(*map, lat, lng);
      ASSERT_DOUBLE_EQ(c.x(), std::round(c.x()));

      struct Drawn {
        double distance, bearing;
      };
      std::vector<Drawn> drawn;
      for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x) {
          if (channelDistance(with.pixelColor(x, y), without.pixelColor(x, y)) < 64) continue;
          const double dx = x + 0.5 - c.x(), dy = y + 0.5 - c.y();
          const double bearing = std::atan2(dx, -dy) * 180 / std::acos(-1);
          drawn.push_back({std::hypot(dx, dy), bearing < 0 ? bearing + 360 : bearing});
        }
      ASSERT_GT(drawn.size(), 30u);
      auto off = [&](double bearing) {
        const double d = std::fabs(bearing - heading);
        return std::min(d, 360 - d);
      };
      Drawn farthest = *std::max_element(drawn.begin(), drawn.end(),
                                         [](auto& a, auto& b) { return a.distance < b.distance; });
      // Pixels equally far (two sides of a tip on a pixel edge) count by their mean direction.
      double sx = 0, sy = 0;
      for (const Drawn& d : drawn)
        if (d.distance > farthest.distance - 1e-9) {
          sx += std::sin(d.bearing * std::acos(-1) / 180);
          sy += std::cos(d.bearing * std::acos(-1) / 180);
        }
      farthest.bearing = std::fmod(std::atan2(sx, sy) * 180 / std::acos(-1) + 360, 360);
      EXPECT_LE(off(farthest.bearing), 5.0) << "farthest at " << farthest.bearing;
      EXPECT_GE(farthest.distance, 6.0);  // about the size asked for
      // One tip: what comes near its reach lies within a narrow cone.
      for (const Drawn& d : drawn)
        if (d.distance >= farthest.distance - 1.5) {
          EXPECT_LE(off(d.bearing), 20.0) << d.distance << " at " << d.bearing;
        }
    }
  }
}

TEST(MapLooks, AClusterCountUnderTheOwnShipStaysReadable) {
  // The count's digits, as drawn with nothing over them, must show somewhere near the bubble
  // with the own ship on it, pixel for pixel; and the ship must show too.
  constexpr int kZoom = 9;
  const auto [lat, lng] = onPixelCorner(52.3, 4.7, kZoom);
  auto map = makeMap(120, 120);
  map->SetZoom(kZoom);
  map->setCenter(lat, lng);
  for (int i = 0; i < 12; ++i) addAis(*map, lat + 0.0005 * (i % 3), lng + 0.0005 * (i / 3), 30);
  ASSERT_EQ(countsOf(map->SymbolsInView()), std::vector<uint32_t>{12});
  const QImage alone = render(*map);
  const QColor bubble = alone.pixelColor(60 - 9, 60);  // inside the ring, left of the count

  // The ink of the count: pixels of the bubble that the digits make clearly darker.
  std::vector<QPoint> ink;
  for (int y = 52; y < 68; ++y)
    for (int x = 50; x < 70; ++x)
      if (luminance(alone.pixelColor(x, y)) < luminance(bubble) / 4) ink.emplace_back(x, y);
  ASSERT_GE(ink.size(), 10u);
  for (const QPoint& at : ink) ASSERT_GE(channelDistance(alone.pixelColor(at), bubble), 64);

  auto countShowsIn = [&](const QImage& picture) {
    for (int dy = -30; dy <= 30; ++dy)
      for (int dx = -30; dx <= 30; ++dx) {
        bool all = true;
        for (const QPoint& at : ink) {
          const QPoint there = at + QPoint(dx, dy);
          if (!picture.rect().contains(there) ||
              channelDistance(picture.pixelColor(there), alone.pixelColor(at)) > 24) {
            all = false;
            break;
          }
        }
        if (all) return true;
      }
    return false;
  };
  ASSERT_TRUE(countShowsIn(alone));

  // The ship on the count, and where a tag above or below the bubble would go.
  const struct {
    int heading, upPx;
  } ships[] = {{0, 0}, {45, 0}, {90, 0}, {180, 0}, {270, 0}, {34, 13}, {200, -13}};
  for (const auto& r : ships) {
    SCOPED_TRACE(testing::Message() << r.heading << " " << r.upPx);
    const double shipLat = worldYToLat(latToWorldY(lat) - r.upPx / worldSizePx(kZoom));
    addShip(*map, shipLat, lng, r.heading);
    const QImage under = render(*map);
    EXPECT_TRUE(countShowsIn(under));
    // Nor is the ship hidden by the count.
    int red = 0;
    for (int y = 60 - r.upPx - 10; y < 60 - r.upPx + 10; ++y)
      for (int x = 50; x < 70; ++x) red += under.pixelColor(x, y) == q(kRed);
    EXPECT_GE(red, 20);
    map->Group("_ship")->RemoveFirst();
  }
}

TEST(MapLooks, OfflineBackgroundLetsBothMarkerColoursAndTheGraticuleShow) {
  auto map = makeMap(1044, 780);
  map->SetZoom(9);
  map->setCenter(52.0, 5.0);
  const QImage picture = render(*map);
  const QColor background = commonest(picture);
  for (const TMapColor color : {kRed, kLightGreen}) {
    SCOPED_TRACE(int(color.R));
    EXPECT_GE(contrast(q(color), background), 3.0);
  }
  // The line of 5°E, and the most contrasting pixel of the labels (the lines' labels sit in the
  // top row and at the left edge).
  const int x = static_cast<int>(std::floor(screenOf(*map, 52.0, 5.0).x()));
  const QColor line = picture.pixelColor(x, 400);
  EXPECT_GE(contrast(line, background), 1.6);
  double labels = 1;
  for (int y = 0; y < 16; ++y)
    for (int px = x + 2; px < x + 40; ++px)
      labels = std::max(labels, contrast(picture.pixelColor(px, y), background));
  EXPECT_GE(labels, 4.5);
}
