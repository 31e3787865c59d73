// Map repaint with many AIS markers, and the cost of adding one; the window adds a marker per
// report and, past its bound, removes the oldest first. Run in Release on one core:
// taskset -c 0 ./bench_map
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/map.h"
#include "platform/map_index.h"
#include "platform/map_math.h"
#include "window/target_marker.h"

namespace {

constexpr int kWidth = 1044, kHeight = 780;

struct Area {
  const char* name;
  double lat0, lat1, lng0, lng1;
};
constexpr Area kNorthSea{"north_sea", 51.0, 61.0, -4.0, 9.0};
constexpr Area kWorld{"world", -80.0, 80.0, -180.0, 180.0};

struct Report {
  double lat, lng;
  int angle;
  int mmsi;
};

std::vector<Report> reports(size_t count, const Area& area, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> lat(area.lat0, area.lat1), lng(area.lng0, area.lng1);
  std::uniform_int_distribution<int> angle(0, 359), mmsi(200000000, 799999999);
  std::vector<Report> out(count);
  for (auto& r : out) r = {lat(rng), lng(rng), angle(rng), mmsi(rng)};
  return out;
}

// What the window does for every AIS report, here without its bound on the markers kept.
void addTarget(TECNativeMap& map, const Report& r, size_t maxMarkers = SIZE_MAX) {
  TTarget t;
  t.mmsi = r.mmsi;
  t.lat = r.lat;
  t.long_ = r.lng;
  t.speed = 10;
  t.heading = r.angle;
  t.course = r.angle;
  AddTargetMarker(map, t, maxMarkers);
}

std::unique_ptr<TECNativeMap> buildMap(size_t count, const Area& area) {
  auto map = std::make_unique<TECNativeMap>();
  map->resize(kWidth, kHeight);
  for (const Report& r : reports(count, area, 42)) addTarget(*map, r);
  TECShapeMarker* ship = map->AddMarker(52.0, 5.0, "_ship");
  ship->SetStyleIcon(siDirection);
  ship->SetColor({255, 0, 0});
  return map;
}

// Building a million markers takes a while: the last map built is kept for the next case.
struct Cached {
  size_t count = 0;
  const Area* area = nullptr;
  std::unique_ptr<TECNativeMap> map;
};
Cached& cached() {
  static Cached c;
  return c;
}
TECNativeMap& mapWith(size_t count, const Area& area) {
  Cached& c = cached();
  if (c.count != count || c.area != &area) {
    c.map.reset();
    c.map = buildMap(count, area);
    c.count = count;
    c.area = &area;
  }
  return *c.map;
}

struct ViewCase {
  const char* label;
  const Area* area;
  double lat, lng;
  int zoom;
};
const ViewCase kViews[] = {
    {"north_sea z9, the window's start", &kNorthSea, 52.0, 5.0, 9},
    {"north_sea z6, all markers in view", &kNorthSea, 56.0, 2.5, 6},
    {"north_sea z12", &kNorthSea, 56.0, 2.5, 12},
    {"world z2, all markers in view", &kWorld, 20.0, 0.0, 2},
    {"world z9", &kWorld, 52.0, 5.0, 9},
};

void BM_Repaint(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  const ViewCase& v = kViews[state.range(1)];
  TECNativeMap& map = mapWith(count, *v.area);
  map.SetZoom(v.zoom);
  map.setCenter(v.lat, v.lng);
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  map.render(&image);  // the index is up to date and the fonts are loaded before timing
  for (auto _ : state) {
    map.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetLabel(v.label);
  state.counters["symbols"] = static_cast<double>(map.SymbolsInView().size());
}
BENCHMARK(BM_Repaint)
    ->ArgNames({"markers", "view"})
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond);

// The same repaint with the view's tiles in the cache (read from files once, before timing).
void BM_RepaintWithTiles(benchmark::State& state) {
  QTemporaryDir dir;
  QImage tile(256, 256, QImage::Format_RGB32);
  tile.fill(QColor(170, 211, 223));
  for (int x = 258; x <= 268; ++x)
    for (int y = 165; y <= 172; ++y) {
      QDir(dir.path()).mkpath(QString("9/%1").arg(x));
      tile.save(dir.filePath(QString("9/%1/%2.png").arg(x).arg(y)));
    }
  TECNativeMap& map = mapWith(static_cast<size_t>(state.range(0)), kNorthSea);
  map.SetZoom(9);
  map.setCenter(52.0, 5.0);
  map.SetTileUrl("file://" + dir.path().toStdString() + "/{z}/{x}/{y}.png");
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  QElapsedTimer clock;
  clock.start();
  do {
    map.render(&image);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  } while ((map.TilesLoading() > 0 || clock.elapsed() < 300) && clock.elapsed() < 10000);
  for (auto _ : state) {
    map.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
  map.SetTileUrl("");
  state.SetLabel("north_sea z9, tiles cached");
}
BENCHMARK(BM_RepaintWithTiles)->ArgNames({"markers"})->Arg(1000000)->Unit(benchmark::kMillisecond);

// One report turned into a marker, with all the window's settings, at a size of map. The map
// grows by the iterations of the run (20,000) from the size named.
void BM_AddMarker(benchmark::State& state) {
  cached().map.reset();
  cached().count = 0;
  auto map = buildMap(static_cast<size_t>(state.range(0)), kNorthSea);
  const auto more = reports(1 << 16, kNorthSea, 7);
  size_t i = 0;
  for (auto _ : state) addTarget(*map, more[i++ & 0xFFFF]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddMarker)
    ->ArgNames({"existing"})
    ->Arg(10)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(20000);

// One report into a full group, as the window does past its bound: the oldest marker goes, the
// new one comes. The run goes through the group several times over, so that removals meet the
// markers added during the run as well as those built before it.
void BM_AddMarkerToFullGroup(benchmark::State& state) {
  cached().map.reset();
  cached().count = 0;
  const auto full = static_cast<size_t>(state.range(0));
  auto map = buildMap(full, kNorthSea);
  TECMarkerGroup& group = *map->Group(kTargetGroup);
  const auto more = reports(1 << 16, kNorthSea, 7);
  size_t i = 0;
  for (auto _ : state) addTarget(*map, more[i++ & 0xFFFF], full);
  state.SetItemsProcessed(state.iterations());
  state.counters["markers"] = static_cast<double>(group.Count());
}
BENCHMARK(BM_AddMarkerToFullGroup)
    ->ArgNames({"full"})
    ->Arg(10)
    ->Arg(20000)
    ->Arg(1000000)
    ->Iterations(200000);

// The index alone: a ship moving a little (most moves stay in their leaf) and far.
void BM_IndexMove(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  const double step = state.range(1) ? 1e-3 : 1e-7;  // of the world's width
  MarkerIndex index;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> any(0.45, 0.55), jitter(-step, step);
  for (uint32_t id = 0; id < count; ++id)
    index.insert(id, mapmath::toFixed(any(rng)), mapmath::toFixed(any(rng)), 0xC0DCC0);
  double x = 0.5, y = 0.5;
  for (auto _ : state) {
    x += jitter(rng);
    y += jitter(rng);
    index.update(count / 2, mapmath::toFixed(x), mapmath::toFixed(y), 0xFF0000);
  }
  state.SetLabel(state.range(1) ? "far" : "near");
}
BENCHMARK(BM_IndexMove)->ArgNames({"items", "far"})->ArgsProduct({{10, 1000000}, {0, 1}});

}  // namespace

// A program that has run for a while has its heap grown already: fault in and keep 1 GiB of
// heap (in chunks below the mmap threshold), so that no case pays the kernel's first touch of
// fresh pages, whatever ran before it.
void growHeap() {
  constexpr size_t kChunk = size_t{16} << 20;
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  std::vector<char*> chunks;
  for (int i = 0; i < 64; ++i) {
    auto* chunk = static_cast<char*>(std::malloc(kChunk));
    if (chunk == nullptr) break;
    for (size_t at = 0; at < kChunk; at += 4096) chunk[at] = 1;
    benchmark::DoNotOptimize(chunk);
    chunks.push_back(chunk);
  }
  for (char* chunk : chunks) std::free(chunk);
}

int main(int argc, char** argv) {
  growHeap();
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::setenv(kTileUrlVariable, "", 1);  // markers are measured, not a network
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  cached().map.reset();  // widgets go before the application
  return 0;
}
