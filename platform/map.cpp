/*
 * Draws a map widget in Qt: a background and graticule, web map tiles fetched and cached, and
 * markers that are joined into clusters within each marker group. Marker setters report changes
 * that touch the spatial indexes through queue, and syncIndex applies that queue before anything
 * reads the indexes; other changes only ask for a repaint. Each paint builds a View from the
 * centre and zoom, then draws the background, the graticule, the cached tiles and the symbols
 * collected from each group's cluster and plain indexes. Missing tiles are listed nearest the
 * centre first and downloaded at most two at a time. Symbols are blitted from cached sprites in
 * layer order, and cluster counts come last, moved into tags where a marker would cover them;
 * TECNativeMap::Impl holds this shared state, and markers reach it through their group's m_map.
 */
#include "platform/map.h"

#include <QCache>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <unordered_map>

#include "platform/map_index.h"
#include "platform/map_math.h"

using namespace mapmath;

namespace {

// Cluster cells are a tile / 2^2 = 64 pixels across at every zoom.
constexpr int kClusterLevelOffset = 2;
// Neighbouring cells whose symbols come this close are drawn as one.
constexpr double kMergeDistancePx = 32;
// Symbols just outside the widget still reach into it.
constexpr double kMarginPx = 64;
// The OpenStreetMap tile policy asks for few parallel downloads.
constexpr int kMaxParallelRequests = 2;
// A tile whose download failed is not asked for again until this many milliseconds have passed
// since the failure; pumpRequests checks it.
constexpr qint64 kRetryFailedTileMs = 30000;
// When the failure table reaches this size it is emptied whole, which bounds its memory; tiles
// forgotten this way are asked for again at the next paint that misses them.
constexpr int kMaxRememberedFailures = 4096;
constexpr int kDefaultCacheTiles = 256;  // 64 MiB of 256 x 256 tiles in 32 bits

// A dark sea without tiles: light and saturated marker colours alike (the window's red and
// light green) stand out from it by 3:1 or more.
const QColor kOutsideWorld(10, 16, 24);
// Fills the part of the world inside the widget, under the graticule and tiles, so it shows
// wherever a tile is missing; kOutsideWorld covers the rest of the widget.
const QColor kBackground(18, 34, 52);
const QColor kGraticule(58, 84, 110);
const QColor kGraticuleText(150, 172, 194);
// Markers are outlined in near-black, so that a light one shows on light tiles too.
const QColor kMarkerOutline(16, 20, 24);
// A cluster count that a marker would cover moves into a tag on top of its bubble.
constexpr double kTagPaddingPx = 3;

// Which of a group's two indexes holds a marker, kept in its m_indexedIn; syncIndex and unindex
// turn it into an index through indexFor.
enum : uint8_t { kInNoIndex, kInClusters, kInPlain };
// Drawn in this order; the counts of the clusters go on top of every marker.
enum Layer : uint8_t { kClusterLayer, kSingleLayer, kPlainLayer };

// Packs a colour as 0xRRGGBB, e.g. R 255, G 128, B 0 gives 0xFF8000; the indexes are given it per
// marker and the sprite keys hold it in their low 24 bits.
uint32_t packRgb(TMapColor c) {
  return (uint32_t{c.R} << 16) | (uint32_t{c.G} << 8) | uint32_t{c.B};
}

// One cache and request key per tile: y takes bits 0..28, x bits 29..57 and z bits 58..63, so keys
// of distinct tiles differ as long as x and y stay below 2^29.
quint64 tileKey(int z, int x, int y) {
  return (quint64(z) << 58) | (quint64(x) << 29) | quint64(y);
}

// World coordinates run from 0 to 1 across the whole map; worldPx is the world's side in pixels at
// zoom, and the four methods convert between world coordinates and widget pixels.
struct View {
  int zoom = 0;
  double worldPx = 0;
  double originX = 0, originY = 0;  // widget pixel of the world's north-west corner
  int width = 0, height = 0;

  double toScreenX(double wx) const { return originX + wx * worldPx; }
  double toScreenY(double wy) const { return originY + wy * worldPx; }
  double toWorldX(double px) const { return (px - originX) / worldPx; }
  double toWorldY(double py) const { return (py - originY) / worldPx; }
};

// One thing to draw, in widget pixels: a cluster bubble when marker is null, else a lone marker;
// count is how many markers it stands for.
struct Symbol {
  double x = 0, y = 0;
  uint32_t count = 0;
  TECShapeMarker* marker = nullptr;
  QColor color;
  Layer layer = kClusterLayer;
};

// A marker drawn on its own: its screen position and half its size.
struct MarkerBox {
  double x, y, half;
};

// A tile that was missing from the cache at the last paint and may still be requested.
struct TileWant {
  int z, x, y;
};

}  // namespace

// ---- TGraphic

struct TGraphic::Impl {
  QImage image;
};

TGraphic::TGraphic() : m_impl(std::make_unique<Impl>()) {}
TGraphic::~TGraphic() = default;
// Returns whether Qt could read the picture; while the image is null, Empty is true and
// paintMarker draws the marker's icon instead.
bool TGraphic::LoadFromFile(const std::string& aFileName) {
  return m_impl->image.load(QString::fromStdString(aFileName));
}
bool TGraphic::Empty() const { return m_impl->image.isNull(); }

// ---- TECShapeMarker

TECShapeMarker::TECShapeMarker(Key, TECMarkerGroup* aGroup, uint32_t aId, double aLat, double aLng)
    : m_group(aGroup), m_id(aId), m_lat(aLat), m_lng(aLng) {}

// A marker frees its graphic only when it owns it; SetGraphic follows the same flag.
TECShapeMarker::~TECShapeMarker() {
  if (m_ownsGraphic) delete m_graphic;
}

// Changes that move a marker between or within the indexes (position, visibility, colour,
// clusterable) go through queue, which also asks for a repaint; the others only need a repaint.
void TECShapeMarker::changed(bool aIndexToo) {
  if (aIndexToo)
    m_group->m_map->queue(this);
  else if (!m_queued)  // else a repaint is due already
    m_group->m_map->update();
}

void TECShapeMarker::SetPosition(double aLat, double aLng) {
  // Exact comparison: setting the same coordinates again queues nothing.
  if (aLat == m_lat && aLng == m_lng) return;
  m_lat = aLat;
  m_lng = aLng;
  changed(true);
}

void TECShapeMarker::SetVisible(bool aVisible) {
  if (aVisible == m_visible) return;
  m_visible = aVisible;
  changed(true);
}

void TECShapeMarker::SetAngle(int16_t aAngle) {
  if (aAngle == m_angle) return;
  m_angle = aAngle;
  changed(false);
}

void TECShapeMarker::SetStyleIcon(TStyleIcon aStyleIcon) {
  if (aStyleIcon == m_styleIcon) return;
  m_styleIcon = aStyleIcon;
  changed(false);
}

void TECShapeMarker::SetWidth(int aWidth) {
  if (aWidth == m_width) return;
  m_width = aWidth;
  changed(false);
}

void TECShapeMarker::SetHeight(int aHeight) {
  if (aHeight == m_height) return;
  m_height = aHeight;
  changed(false);
}

void TECShapeMarker::SetColor(TMapColor aColor) {
  if (aColor == m_color) return;
  m_color = aColor;
  changed(true);  // clusters take the mean colour
}

void TECShapeMarker::SetClusterable(bool aClusterable) {
  if (aClusterable == m_clusterable) return;
  m_clusterable = aClusterable;
  changed(true);
}

// The old graphic is deleted before the new one is taken only when the marker owns it; the new
// pointer is stored as given.
void TECShapeMarker::SetGraphic(TGraphic* aGraphic) {
  if (aGraphic == m_graphic) return;
  if (m_ownsGraphic) delete m_graphic;
  m_graphic = aGraphic;
  changed(false);
}

// Linear search over the name/value pairs: an existing name gets its value replaced and a new one
// is appended, so each name appears once.
void TECShapeMarker::setProperty(const std::string& aName, const std::string& aValue) {
  for (auto& [name, value] : m_properties)
    if (name == aName) {
      value = aValue;
      return;
    }
  m_properties.emplace_back(aName, aValue);
}

// Gives an empty string both for a missing name and for one set to empty.
std::string TECShapeMarker::property(const std::string& aName) const {
  for (const auto& [name, value] : m_properties)
    if (name == aName) return value;
  return {};
}

// ---- TECMarkerGroup

struct TECMarkerGroup::Impl {
  std::deque<TECShapeMarker> markers;  // in adding order; stable addresses, also at pop_front
  // Ids name markers in the indexes. A removed marker's id is given out again, so that the
  // tables by id stay as long as the group at its fullest.
  std::vector<TECShapeMarker*> byId;
  // Ids of removed markers, reused last-freed first; add takes from here before it grows byId.
  std::vector<uint32_t> freeIds;
  MarkerIndex clusters;  // visible and clusterable
  MarkerIndex plain;     // visible, not clusterable
};

TECMarkerGroup::TECMarkerGroup(TECNativeMap* aMap, std::string aName)
    : m_map(aMap), m_name(std::move(aName)), m_impl(std::make_unique<Impl>()) {}
TECMarkerGroup::~TECMarkerGroup() = default;

size_t TECMarkerGroup::Count() const { return m_impl->markers.size(); }

// Index in adding order; after RemoveFirst every index shifts down by one. Out of range gives
// nullptr.
TECShapeMarker* TECMarkerGroup::Marker(size_t aIndex) const {
  return aIndex < m_impl->markers.size() ? &m_impl->markers[aIndex] : nullptr;
}

// E.g. with ids 0..2 in use and id 1 freed, the next marker gets id 1 and byId keeps its size of
// 3. The deque's emplace_back leaves earlier markers where they are, so pointers in byId and in
// the map's queue stay valid.
TECShapeMarker* TECMarkerGroup::add(double aLat, double aLng) {
  Impl& g = *m_impl;
  uint32_t id;
  if (g.freeIds.empty()) {
    id = static_cast<uint32_t>(g.byId.size());
    g.byId.push_back(nullptr);
  } else {
    id = g.freeIds.back();
    g.freeIds.pop_back();
  }
  TECShapeMarker* marker = &g.markers.emplace_back(TECShapeMarker::Key{}, this, id, aLat, aLng);
  g.byId[id] = marker;
  return marker;
}

// Unindexing comes before pop_front: unindex also flushes the map's queue if this marker is in it,
// so no index entry or queued pointer outlives the marker; only then is its id freed for reuse.
void TECMarkerGroup::RemoveFirst() {
  Impl& g = *m_impl;
  if (g.markers.empty()) return;
  TECShapeMarker& first = g.markers.front();
  m_map->unindex(&first);
  g.byId[first.m_id] = nullptr;
  g.freeIds.push_back(first.m_id);
  g.markers.pop_front();
}

// ---- TECNativeMap

struct TECNativeMap::Impl {
  // Tiles are inserted at a cost of one each, so the cache limit counts tiles; clock times the
  // download failures.
  explicit Impl(TECNativeMap* aSelf) : self(aSelf) {
    tiles.setMaxCost(kDefaultCacheTiles);
    clock.start();
  }

  TECNativeMap* self;

  // The point shown at the widget's centre, in world coordinates; dragging and zooming keep both
  // values in 0..1.
  double centerX = 0.5, centerY = 0.5;  // world coordinates
  int zoom = 2;

  std::vector<std::unique_ptr<TECMarkerGroup>> groups;
  std::unordered_map<std::string, TECMarkerGroup*> groupsByName;
  // Markers whose index changes are not applied yet; m_queued keeps each of them in here once.
  std::vector<TECShapeMarker*> queued;

  std::string urlTemplate = kDefaultTileUrl;
  std::string attribution = "\u00A9 OpenStreetMap contributors";
  int cacheLimit = kDefaultCacheTiles;
  std::unique_ptr<QNetworkAccessManager> network;
  QCache<quint64, QImage> tiles;
  QHash<quint64, QNetworkReply*> loading;
  // Tile key to the clock time of its last failed download.
  QHash<quint64, qint64> failedAt;
  std::vector<TileWant> wanted;  // missing from the last paint, nearest the centre first
  QElapsedTimer clock;
  // Bumped by dropRequests; a reply that finishes under an older generation is ignored.
  quint64 generation = 0;

  bool dragging = false;
  QPointF dragFrom;
  // Wheel delta not yet turned into whole zoom steps.
  int wheelRest = 0;

  // Scratch vectors reused from paint to paint, so that a paint does not allocate them afresh.
  std::vector<MarkerIndex::Cell> cells;
  std::vector<uint32_t> ids;
  std::vector<Symbol> symbols;
  std::vector<MarkerBox> markerBoxes;  // of the symbols, by x
  // Largest half size among markerBoxes, i.e. how far any marker reaches from its centre;
  // coveredByAMarker widens its search by it.
  double maxMarkerHalfSize = 0;

  // Sprites keyed by kind in the top two bits (1 marker, 2 disc, 3 digits); holds up to 2048 of
  // them.
  QCache<quint64, QImage> sprites{2048};
  // Device pixel ratio that the sprites and digit metrics were made for; 0 until the first paint
  // that has symbols.
  double spriteDpr = 0;
  QFont clusterFont;
  double digitAdvance = 0, digitAscent = 0;
  int digitCell = 0, digitHeight = 0;

  // E.g. a 640-pixel-wide widget with centerX 0.5 and a worldPx of 1024 gives originX = round(320
  // - 512) = -192: the world's west edge lies 192 pixels left of the widget.
  View view() const {
    View v;
    v.zoom = zoom;
    v.worldPx = worldSizePx(zoom);
    v.width = self->width();
    v.height = self->height();
    // Whole pixels, so that tiles meet without seams.
    v.originX = std::round(v.width / 2.0 - centerX * v.worldPx);
    v.originY = std::round(v.height / 2.0 - centerY * v.worldPx);
    return v;
  }

  // kInNoIndex gives nullptr, and callers then skip the removal or the insertion.
  static MarkerIndex* indexFor(TECMarkerGroup::Impl& g, uint8_t where) {
    return where == kInClusters ? &g.clusters : where == kInPlain ? &g.plain : nullptr;
  }

  // Applies every queued change: a marker whose wanted index differs leaves the old one, and
  // update in the wanted one both inserts it and moves it to its new fixed-point position and
  // colour. This runs before anything reads the indexes, so a burst of setter calls costs one
  // index update per marker.
  void syncIndex() {
    for (TECShapeMarker* m : queued) {
      m->m_queued = false;
      auto& g = *m->m_group->m_impl;
      const uint8_t want = !m->m_visible ? kInNoIndex : m->m_clusterable ? kInClusters : kInPlain;
      MarkerIndex* from = indexFor(g, m->m_indexedIn);
      MarkerIndex* to = indexFor(g, want);
      const uint32_t x = toFixed(lngToWorldX(m->m_lng)), y = toFixed(latToWorldY(m->m_lat));
      if (from != to && from != nullptr) from->remove(m->m_id);
      if (to != nullptr) to->update(m->m_id, x, y, packRgb(m->m_color));
      m->m_indexedIn = want;
    }
    queued.clear();
  }

  // ---- symbols

  static QColor meanColor(uint64_t r, uint64_t g, uint64_t b, uint32_t n) {
    return QColor(static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n));
  }

  // Joins symbols of neighbouring cells that come close, the fuller ones first.
  static void mergeClose(std::vector<Symbol>& s, size_t first) {
    struct Acc {
      double sx, sy, r, g, b;
      uint32_t n;
    };
    // Fullest first, then top to bottom and left to right, so the result does not depend on the
    // order in which the cells came.
    std::sort(s.begin() + static_cast<std::ptrdiff_t>(first), s.end(),
              [](const Symbol& a, const Symbol& b) {
                if (a.count != b.count) return a.count > b.count;
                return a.y != b.y ? a.y < b.y : a.x < b.x;
              });
    std::vector<Acc> acc;
    std::vector<bool> gone(s.size() - first, false);
    // Greedy: each symbol not yet taken absorbs every later one within kMergeDistancePx of its own
    // position before the merge; an absorbed symbol absorbs nothing, so a chain of near symbols is
    // not joined end to end.
    for (size_t i = first; i < s.size(); ++i) {
      if (gone[i - first]) continue;
      // The sums are weighted by count, so the merged place and colour are means over markers, not
      // over symbols.
      Acc a{s[i].x * s[i].count,
            s[i].y * s[i].count,
            s[i].color.redF() * s[i].count,
            s[i].color.greenF() * s[i].count,
            s[i].color.blueF() * s[i].count,
            s[i].count};
      bool joined = false;
      for (size_t j = i + 1; j < s.size(); ++j) {
        if (gone[j - first]) continue;
        const double dx = s[j].x - s[i].x, dy = s[j].y - s[i].y;
        if (dx * dx + dy * dy >= kMergeDistancePx * kMergeDistancePx) continue;
        gone[j - first] = true;
        joined = true;
        a.sx += s[j].x * s[j].count;
        a.sy += s[j].y * s[j].count;
        a.r += s[j].color.redF() * s[j].count;
        a.g += s[j].color.greenF() * s[j].count;
        a.b += s[j].color.blueF() * s[j].count;
        a.n += s[j].count;
      }
      // E.g. 5 markers at x 0 and 1 at x 20, on the same y, become one cluster of 6 at x = (0*5 +
      // 20*1)/6 ≈ 3.3. A lone marker that absorbed a neighbour loses its marker and is drawn as a
      // bubble.
      if (!joined) continue;
      s[i].x = a.sx / a.n;
      s[i].y = a.sy / a.n;
      s[i].count = a.n;
      s[i].marker = nullptr;
      s[i].layer = kClusterLayer;
      s[i].color = QColor::fromRgbF(static_cast<float>(a.r / a.n), static_cast<float>(a.g / a.n),
                                    static_cast<float>(a.b / a.n));
    }
    // Compacts the survivors in place and keeps their sorted order; symbols before first, those of
    // earlier groups, are untouched.
    size_t keep = first;
    for (size_t i = first; i < s.size(); ++i)
      if (!gone[i - first]) s[keep++] = s[i];
    s.resize(keep);
  }

  // Results are in widget pixels. Each group is clustered and merged on its own, so markers of
  // different groups never share a bubble; the group's plain markers follow its clusters, one
  // symbol each, and are never merged.
  void collectSymbols(const View& v, std::vector<Symbol>& out) {
    syncIndex();
    out.clear();
    // The query rectangle reaches kMarginPx beyond each widget edge, so a symbol centred just
    // outside can still draw its part that lies inside.
    const MarkerIndex::Rect rect{toFixed(v.toWorldX(-kMarginPx)), toFixed(v.toWorldY(-kMarginPx)),
                                 toFixed(v.toWorldX(v.width + kMarginPx)),
                                 toFixed(v.toWorldY(v.height + kMarginPx))};
    // Index level two deeper than the zoom, capped at the index's depth.
    const int level = std::min(v.zoom + kClusterLevelOffset, MarkerIndex::kMaxDepth);
    for (const auto& group : groups) {
      auto& g = *group->m_impl;
      cells.clear();
      g.clusters.cellsIn(level, rect, cells);
      const size_t first = out.size();
      for (const auto& c : cells) {
        Symbol s;
        // The cell's centre is the mean of its markers' fixed-point positions, turned back into
        // world and then into widget coordinates.
        s.x = v.toScreenX(static_cast<double>(c.sumX) / c.count / kFixedScale);
        s.y = v.toScreenY(static_cast<double>(c.sumY) / c.count / kFixedScale);
        s.count = c.count;
        s.color = meanColor(c.sumR, c.sumG, c.sumB, c.count);
        // A cell of one marker is drawn as that marker; its xorIds is taken as the marker's id.
        if (c.count == 1) {
          s.marker = g.byId[c.xorIds];
          s.layer = kSingleLayer;
        }
        out.push_back(s);
      }
      mergeClose(out, first);
      ids.clear();
      g.plain.itemsIn(rect, ids);
      for (uint32_t id : ids) {
        TECShapeMarker& m = *g.byId[id];
        out.push_back({v.toScreenX(lngToWorldX(m.m_lng)), v.toScreenY(latToWorldY(m.m_lat)), 1, &m,
                       QColor(m.m_color.R, m.m_color.G, m.m_color.B), kPlainLayer});
      }
    }
  }

  // ---- tiles

  void requestTile(const TileWant& t) {
    // The network manager is made at the first request only, so a map that never loads a tile
    // never creates one.
    if (!network) network = std::make_unique<QNetworkAccessManager>();
    const quint64 key = tileKey(t.z, t.x, t.y);
    QNetworkRequest request(
        QUrl(QString::fromStdString(mapmath::tileUrl(urlTemplate, t.z, t.x, t.y))));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kTileUserAgent));
    // A request that moves no data for 20 s is aborted and ends as a failure in tileArrived.
    request.setTransferTimeout(20000);
    QNetworkReply* reply = network->get(request);
    loading.insert(key, reply);
    // The generation at request time travels with the callback, so a reply from a dropped batch
    // can be told apart.
    const quint64 gen = generation;
    QObject::connect(reply, &QNetworkReply::finished, self,
                     [this, reply, key, gen] { tileArrived(reply, key, gen); });
  }

  void tileArrived(QNetworkReply* reply, quint64 key, quint64 gen) {
    // deleteLater comes first, so the reply is freed on every path below, the stale one included.
    reply->deleteLater();
    if (gen != generation) return;
    // The entry is removed only while it still names this reply.
    if (loading.value(key) == reply) loading.remove(key);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QImage image;
    // Status 0: not HTTP (a file:// template).
    if (reply->error() == QNetworkReply::NoError && (status == 200 || status == 0) &&
        image.loadFromData(reply->readAll())) {
      // Converted once here rather than at every draw.
      tiles.insert(key, new QImage(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)));
      failedAt.remove(key);
    } else {
      if (failedAt.size() >= kMaxRememberedFailures) failedAt.clear();
      failedAt.insert(key, clock.elapsed());
    }
    // A finished reply frees a slot: start the next wanted tile, then repaint to show this one.
    pumpRequests();
    self->update();
  }

  // Walks wanted from the nearest tile and starts requests until kMaxParallelRequests are loading;
  // tiles already cached, loading, or failed less than kRetryFailedTileMs ago are passed over.
  // Every entry looked at, started or passed over, is removed; the rest wait for the next finished
  // reply.
  void pumpRequests() {
    size_t next = 0;
    while (next < wanted.size() && loading.size() < kMaxParallelRequests) {
      const TileWant t = wanted[next++];
      const quint64 key = tileKey(t.z, t.x, t.y);
      if (tiles.contains(key) || loading.contains(key)) continue;
      const auto failed = failedAt.constFind(key);
      if (failed != failedAt.cend() && clock.elapsed() - *failed < kRetryFailedTileMs) continue;
      requestTile(t);
    }
    wanted.erase(wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(next));
  }

  // Used when the tile source changes and at destruction: the new generation makes any finished
  // callback still pending ignore its reply, and disconnecting before abort keeps the abort's own
  // finished signal away from tileArrived.
  void dropRequests() {
    ++generation;
    const auto replies = loading.values();
    loading.clear();
    for (QNetworkReply* r : replies) {
      QObject::disconnect(r, nullptr, self, nullptr);
      r->abort();
      delete r;
    }
  }

  // ---- painting

  void paint(QPainter& p, const View& v) {
    // Fills the whole widget at every paint, which the opaque-paint attribute set in the
    // constructor relies on.
    p.fillRect(QRect(0, 0, v.width, v.height), kOutsideWorld);
    const QRectF world(v.originX, v.originY, v.worldPx, v.worldPx);
    p.fillRect(world.intersected(QRectF(0, 0, v.width, v.height)), kBackground);
    paintGraticule(p, v, world);
    // An empty template turns tiles and their attribution off; the map then shows only background,
    // graticule and markers.
    if (!urlTemplate.empty()) paintTiles(p, v);
    paintMarkers(p, v);
    if (!urlTemplate.empty() && !attribution.empty()) paintAttribution(p, v);
  }

  // Draws meridians and parallels every step degrees, only across the part of the world inside the
  // widget, each labelled near its top or left end.
  void paintGraticule(QPainter& p, const View& v, const QRectF& world) {
    const double step = graticuleStepDeg(v.zoom);
    const double top = std::max(0.0, world.top()),
                 bottom = std::min<double>(v.height, world.bottom());
    const double left = std::max(0.0, world.left()),
                 right = std::min<double>(v.width, world.right());
    const double lng0 = worldXToLng(v.toWorldX(left)), lng1 = worldXToLng(v.toWorldX(right));
    // Screen y grows southward, so the bottom edge gives the lower latitude, lat0.
    const double lat0 = worldYToLat(v.toWorldY(bottom)), lat1 = worldYToLat(v.toWorldY(top));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    QFont font = p.font();
    font.setPointSizeF(7.5);
    p.setFont(font);
    for (double k = std::ceil(lng0 / step); k * step <= lng1; ++k) {
      const double lng = k * step;
      // floor plus 0.5 puts a 1-pixel line on a pixel's centre, so it stays crisp with
      // antialiasing off.
      const double x = std::floor(v.toScreenX(lngToWorldX(lng))) + 0.5;
      p.setPen(kGraticule);
      p.drawLine(QPointF(x, top), QPointF(x, bottom));
      p.setPen(kGraticuleText);
      p.drawText(QPointF(x + 3, top + 11),
                 QString::fromStdString(graticuleLabel(lng, false, step)));
    }
    for (double k = std::ceil(lat0 / step); k * step <= lat1; ++k) {
      const double lat = k * step;
      const double y = std::floor(v.toScreenY(latToWorldY(lat))) + 0.5;
      p.setPen(kGraticule);
      p.drawLine(QPointF(left, y), QPointF(right, y));
      p.setPen(kGraticuleText);
      p.drawText(QPointF(left + 3, y - 3), QString::fromStdString(graticuleLabel(lat, true, step)));
    }
    p.restore();
  }

  // Draws the cached tiles that meet the widget and lists the missing ones, nearest the widget
  // centre first, for pumpRequests.
  void paintTiles(QPainter& p, const View& v) {
    const int n = 1 << v.zoom;
    // Tile range meeting the widget, clamped to the 2^zoom tiles per side. E.g. with 256-pixel
    // tiles, originX -192 and width 640: tx0 = floor(0.75) = 0 and tx1 = floor((639 + 192)/256) =
    // 3.
    const int tx0 = std::max(0, static_cast<int>(std::floor(-v.originX / kTileSize)));
    const int tx1 =
        std::min(n - 1, static_cast<int>(std::floor((v.width - 1 - v.originX) / kTileSize)));
    const int ty0 = std::max(0, static_cast<int>(std::floor(-v.originY / kTileSize)));
    const int ty1 =
        std::min(n - 1, static_cast<int>(std::floor((v.height - 1 - v.originY) / kTileSize)));
    // Keep at least two views' worth, or a small limit would evict what is on the screen.
    const int inView = std::max(0, tx1 - tx0 + 1) * std::max(0, ty1 - ty0 + 1);
    tiles.setMaxCost(std::max(cacheLimit, 2 * inView));
    // Rebuilt at every paint, so tiles that have left the view are no longer requested.
    wanted.clear();
    for (int ty = ty0; ty <= ty1; ++ty)
      for (int tx = tx0; tx <= tx1; ++tx) {
        const QRectF target(v.originX + tx * kTileSize, v.originY + ty * kTileSize, kTileSize,
                            kTileSize);
        if (const QImage* tile = tiles.object(tileKey(v.zoom, tx, ty)))
          p.drawImage(target, *tile);
        else
          wanted.push_back({v.zoom, tx, ty});
      }
    const QPointF middle(v.width / 2.0, v.height / 2.0);
    auto distance = [&](const TileWant& t) {
      const QPointF c(v.originX + (t.x + 0.5) * kTileSize, v.originY + (t.y + 0.5) * kTileSize);
      // The squared distance is enough to order them.
      return QPointF::dotProduct(c - middle, c - middle);
    };
    std::sort(wanted.begin(), wanted.end(),
              [&](const TileWant& a, const TileWant& b) { return distance(a) < distance(b); });
    pumpRequests();
  }

  // ---- symbols drawn from small pictures made once: QPainter's text layout and antialiased
  // strokes cost tens of microseconds a symbol, a blit one or two.

  void prepareSprites(double dpr) {
    // Redone only when the device pixel ratio changes: the sprites are drawn at that ratio and all
    // of them are dropped with it.
    if (dpr == spriteDpr) return;
    sprites.clear();
    spriteDpr = dpr;
    clusterFont = QFont();
    clusterFont.setBold(true);
    clusterFont.setPointSizeF(8);
    const QFontMetricsF metrics(clusterFont);
    digitAdvance = metrics.horizontalAdvance(QLatin1Char('0'));
    // A cell is the digit's advance rounded up plus one pixel on either side, so antialiased edges
    // of neighbouring digits stay out of each other's cells.
    digitCell = static_cast<int>(std::ceil(digitAdvance)) + 2;
    digitHeight = static_cast<int>(std::ceil(metrics.height()));
    digitAscent = metrics.ascent();
  }

  // The size is in logical pixels: the image holds ceil(width*dpr) device pixels and carries the
  // ratio, so it is drawn at its logical size. It starts transparent, so only the drawn shape
  // shows.
  QImage* newSprite(int width, int height) const {
    auto* image = new QImage(QSize(static_cast<int>(std::ceil(width * spriteDpr)),
                                   static_cast<int>(std::ceil(height * spriteDpr))),
                             QImage::Format_ARGB32_Premultiplied);
    image->setDevicePixelRatio(spriteDpr);
    image->fill(Qt::transparent);
    return image;
  }

  // The cache takes ownership; callers use the pointer right after this call.
  QImage* keep(quint64 key, QImage* image) {
    sprites.insert(key, image);
    return image;
  }

  // Direction icons are the polygon that directionArrow gives for angle; every other style is an
  // ellipse of w by h.
  static void drawIcon(QPainter& p, TStyleIcon style, int angle, int w, int h, const QColor& fill,
                       QPointF centre) {
    QPainterPath shape;
    if (style == siDirection) {
      const auto arrow = directionArrow(angle, w, h);
      shape.moveTo(centre + QPointF(arrow[0].x, arrow[0].y));
      for (size_t i = 1; i < arrow.size(); ++i)
        shape.lineTo(centre + QPointF(arrow[i].x, arrow[i].y));
      shape.closeSubpath();
    } else {
      shape.addEllipse(centre, w / 2.0, h / 2.0);
    }
    // The outline lies outside the shape, a pixel wide, so the colour keeps all of the shape;
    // rounded, it adds no spike to the tail corners.
    p.strokePath(shape, QPen(kMarkerOutline, 2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    // The fill must come after the stroke to cover the pen's inner half.
    p.fillPath(shape, fill);
  }

  // nullptr for sizes beyond what the key holds: such markers are drawn directly.
  const QImage* markerSprite(const TECShapeMarker& m) {
    const int w = m.m_width, h = m.m_height;
    if (w < 1 || h < 1 || w > 255 || h > 255) return nullptr;
    // Only direction icons depend on the angle, brought into 0..359 (e.g. -90 gives 270); other
    // styles share one sprite per size and colour.
    const int angle = m.m_styleIcon == siDirection ? ((m.m_angle % 360) + 360) % 360 : 0;
    // Key: tag 1 in bits 62..63, style from bit 60, angle in bits 51..59, width in 43..50, height
    // in 35..42 and colour in 0..23; the size check above keeps width and height within their 8
    // bits.
    const quint64 key = (quint64{1} << 62) | (quint64(m.m_styleIcon) << 60) |
                        (quint64(angle) << 51) | (quint64(w) << 43) | (quint64(h) << 35) |
                        packRgb(m.m_color);
    if (const QImage* found = sprites.object(key)) return found;
    // A square large enough for the icon at any turn plus its outline: e.g. 20 by 10 gives hypot
    // 22.4, ceil(11.2 + 1) = 13 and a side of 26.
    const int side = 2 * static_cast<int>(std::ceil(std::hypot(w, h) / 2 + 1));
    QImage* image = newSprite(side, side);
    QPainter p(image);
    p.setRenderHint(QPainter::Antialiasing, true);
    drawIcon(p, m.m_styleIcon, angle, w, h, QColor(m.m_color.R, m.m_color.G, m.m_color.B),
             QPointF(side / 2.0, side / 2.0));
    return keep(key, image);
  }

  // A cluster bubble of radius r with a translucent halo 4 pixels wider; the side leaves one more
  // pixel for antialiasing.
  const QImage* discSprite(const QColor& color, int r) {
    // Key: tag 2 in the top bits, the radius's low 8 bits from bit 24, and the RGB in the low 24
    // bits.
    const quint64 key = (quint64{2} << 62) | (quint64(r & 0xFF) << 24) | (color.rgb() & 0xFFFFFFu);
    if (const QImage* found = sprites.object(key)) return found;
    const int side = 2 * (r + 5);
    QImage* image = newSprite(side, side);
    QPainter p(image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c(side / 2.0, side / 2.0);
    QColor halo = color;
    halo.setAlpha(110);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(c, r + 4, r + 4);
    p.setPen(QPen(color.darker(150), 1.5));
    p.setBrush(color);
    p.drawEllipse(c, r, r);
    return keep(key, image);
  }

  // The ten digits side by side, one cell each, in dark or light ink.
  const QImage* digitSprite(bool dark) {
    const quint64 key = (quint64{3} << 62) | (dark ? 1 : 0);
    // At most two such sprites, one per ink.
    if (const QImage* found = sprites.object(key)) return found;
    QImage* image = newSprite(10 * digitCell, digitHeight);
    QPainter p(image);
    p.setFont(clusterFont);
    p.setPen(dark ? QColor(20, 30, 40) : QColor(Qt::white));
    for (int d = 0; d < 10; ++d)
      p.drawText(QPointF(d * digitCell + 1, digitAscent), QString(QChar('0' + d)));
    return keep(key, image);
  }

  // Rounded, so the sprite lands on whole pixels.
  static void blitCentred(QPainter& p, const QImage& sprite, double x, double y) {
    const QSizeF size = sprite.deviceIndependentSize();
    p.drawImage(QPointF(std::round(x - size.width() / 2), std::round(y - size.height() / 2)),
                sprite);
  }

  // Three ways, in this order: a loaded graphic scaled to the marker's width and height, a cached
  // sprite, or a direct draw for sizes that the sprite key cannot hold.
  void paintMarker(QPainter& p, const TECShapeMarker& m, double x, double y) {
    if (m.m_graphic != nullptr && !m.m_graphic->Empty()) {
      p.drawImage(QRectF(x - m.m_width / 2.0, y - m.m_height / 2.0, m.m_width, m.m_height),
                  m.m_graphic->m_impl->image);
    } else if (const QImage* sprite = markerSprite(m)) {
      blitCentred(p, *sprite, x, y);
    } else {
      p.save();
      p.setRenderHint(QPainter::Antialiasing, true);
      drawIcon(p, m.m_styleIcon, m.m_angle, m.m_width, m.m_height,
               QColor(m.m_color.R, m.m_color.G, m.m_color.B), QPointF(x, y));
      p.restore();
    }
  }

  // The radius follows the count's width and is at least 11. E.g. 3 digits 7 pixels wide:
  // ceil(3*7/2 + 6) = ceil(16.5) = 17.
  static int discRadius(int digits, double digitAdvance) {
    return std::max(11, static_cast<int>(std::ceil(digits * digitAdvance / 2 + 6)));
  }

  // Where a cluster's count may go: in the middle of its bubble, or in a tag against it.
  enum CountPlace { kInBubble, kAbove, kBelow, kRight, kLeft };

  // Box of the count's digits, centred in the bubble or moved out by the radius plus half the
  // box's height (above, below) or plus half its width and the tag padding (right, left).
  QRectF countBox(const Symbol& s, int digits, CountPlace place) const {
    const double w = digits * digitAdvance, h = digitHeight;
    const double r = discRadius(digits, digitAdvance);
    double x = s.x, y = s.y;
    switch (place) {
      case kInBubble: break;
      case kAbove: y -= r + h / 2; break;
      case kBelow: y += r + h / 2; break;
      case kRight: x += r + w / 2 + kTagPaddingPx; break;
      case kLeft: x -= r + w / 2 + kTagPaddingPx; break;
    }
    return {x - w / 2, y - h / 2, w, h};
  }

  // The tag is the count box grown by the padding on each side and by a pixel above and below.
  static QRectF tagAround(const QRectF& count) {
    return count.adjusted(-kTagPaddingPx, -1, kTagPaddingPx, 1);
  }

  // The markers drawn on their own, by x, to find those over a count.
  void collectMarkerBoxes() {
    markerBoxes.clear();
    maxMarkerHalfSize = 0;
    for (const Symbol& s : symbols) {
      if (s.marker == nullptr) continue;
      const double half = std::max(s.marker->m_width, s.marker->m_height) / 2.0;
      markerBoxes.push_back({s.x, s.y, half});
      maxMarkerHalfSize = std::max(maxMarkerHalfSize, half);
    }
    std::sort(markerBoxes.begin(), markerBoxes.end(),
              [](const MarkerBox& a, const MarkerBox& b) { return a.x < b.x; });
  }

  // markerBoxes are sorted by x and no marker reaches further than maxMarkerHalfSize from its
  // centre, so only centres within [left - reach, right + reach] can meet the box; lower_bound
  // finds the first of them, and the loop stops past the last.
  bool coveredByAMarker(const QRectF& box) const {
    const double reach = maxMarkerHalfSize;
    auto from = std::lower_bound(markerBoxes.begin(), markerBoxes.end(), box.left() - reach,
                                 [](const MarkerBox& m, double x) { return m.x < x; });
    for (auto m = from; m != markerBoxes.end() && m->x <= box.right() + reach; ++m)
      if (QRectF(m->x - m->half, m->y - m->half, 2 * m->half, 2 * m->half).intersects(box))
        return true;
    return false;
  }

  // In the bubble unless a marker drawn on its own is there; then in a tag on the first side of
  // the bubble that no such marker takes, above when every side is taken.
  void paintClusterCount(QPainter& p, const Symbol& s, const char* text, int digits) {
    QRectF box = countBox(s, digits, kInBubble);
    if (coveredByAMarker(box)) {
      // Kept when every side is taken: above.
      box = countBox(s, digits, kAbove);
      for (CountPlace place : {kAbove, kBelow, kRight, kLeft}) {
        const QRectF there = countBox(s, digits, place);
        // The whole tag, not only the digits, must stay clear of markers.
        if (coveredByAMarker(tagAround(there))) continue;
        box = there;
        break;
      }
      const QRectF tag = tagAround(box);
      p.save();
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setPen(QPen(s.color.darker(150), 1.5));
      p.setBrush(s.color);
      p.drawRoundedRect(tag, tag.height() / 2, tag.height() / 2);
      p.restore();
    }
    // Dark ink on bubbles of lightness above 140, white on darker ones.
    const QImage& ink = *digitSprite(s.color.lightness() > 140);
    // Each digit is copied from its cell of the digit sprite; the source rectangle is in device
    // pixels, hence the spriteDpr factor, and the one-pixel shift undoes the margin each cell
    // keeps before its digit.
    const double left = std::round(box.left()) - 1;
    const double top = std::round(box.top());
    for (int i = 0; i < digits; ++i)
      p.drawImage(QPointF(std::round(left + i * digitAdvance), top), ink,
                  QRectF((text[i] - '0') * digitCell * spriteDpr, 0, digitCell * spriteDpr,
                         digitHeight * spriteDpr));
  }

  // Collects the symbols of this view, draws bubbles, lone markers and plain markers in that layer
  // order, then the counts on top.
  void paintMarkers(QPainter& p, const View& v) {
    collectSymbols(v, symbols);
    if (symbols.empty()) return;
    prepareSprites(p.device()->devicePixelRatioF());
    // A uint32_t count has at most 10 digits, so 16 bytes hold it and its NUL.
    char text[16];
    for (Layer layer : {kClusterLayer, kSingleLayer, kPlainLayer})
      for (const Symbol& s : symbols) {
        if (s.layer != layer) continue;
        if (s.marker != nullptr) {
          paintMarker(p, *s.marker, s.x, s.y);
        } else {
          const int digits = std::snprintf(text, sizeof text, "%u", s.count);
          // The bubble's radius follows the number of digits, and the sprite key keeps bubbles of
          // different widths apart.
          blitCentred(p, *discSprite(s.color, discRadius(digits, digitAdvance)), s.x, s.y);
        }
      }
    // The counts last, so that no marker, the own ship above all, covers one.
    collectMarkerBoxes();
    for (const Symbol& s : symbols) {
      if (s.marker != nullptr) continue;
      const int digits = std::snprintf(text, sizeof text, "%u", s.count);
      paintClusterCount(p, s, text, digits);
    }
  }

  // A translucent white box in the bottom right corner, 8 pixels wider and 4 taller than the text,
  // which is centred in it.
  void paintAttribution(QPainter& p, const View& v) {
    p.save();
    QFont font = p.font();
    font.setPointSizeF(7);
    p.setFont(font);
    const QString text = QString::fromStdString(attribution);
    const QFontMetricsF metrics(font);
    const QRectF box(v.width - metrics.horizontalAdvance(text) - 8, v.height - metrics.height() - 4,
                     metrics.horizontalAdvance(text) + 8, metrics.height() + 4);
    p.fillRect(box, QColor(255, 255, 255, 190));
    p.setPen(QColor(60, 60, 60));
    p.drawText(box, Qt::AlignCenter, text);
    p.restore();
  }
};

TECNativeMap::TECNativeMap(QWidget* aParent)
    : QWidget(aParent), m_impl(std::make_unique<Impl>(this)) {
  // The environment variable, when set, overrides the built-in template; set to empty, it turns
  // tiles off.
  if (const char* url = std::getenv(kTileUrlVariable)) m_impl->urlTemplate = url;
  setMouseTracking(false);
  setFocusPolicy(Qt::WheelFocus);
  // paint fills every pixel, so Qt need not clear the widget first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Replies must not reach tileArrived in an Impl being destroyed, so all of them are dropped first.
TECNativeMap::~TECNativeMap() { m_impl->dropRequests(); }

TECShapeMarker* TECNativeMap::AddMarker(double aLat, double aLng, const std::string& GroupName) {
  // The settings of the previous new marker are complete by now: index them in one go.
  m_impl->syncIndex();
  // A group is created at the first use of its name and kept; groups owns them in creation order.
  auto found = m_impl->groupsByName.find(GroupName);
  if (found == m_impl->groupsByName.end()) {
    m_impl->groups.push_back(std::make_unique<TECMarkerGroup>(this, GroupName));
    found = m_impl->groupsByName.emplace(GroupName, m_impl->groups.back().get()).first;
  }
  TECShapeMarker* marker = found->second->add(aLat, aLng);
  // Queued, not indexed: its setters usually follow right away, and the next AddMarker or paint
  // indexes it once.
  queue(marker);
  return marker;
}

TECMarkerGroup* TECNativeMap::Group(const std::string& aName) const {
  const auto found = m_impl->groupsByName.find(aName);
  return found == m_impl->groupsByName.end() ? nullptr : found->second;
}

size_t TECNativeMap::GroupCount() const { return m_impl->groups.size(); }

void TECNativeMap::queue(TECShapeMarker* aMarker) {
  // The flag keeps a marker in the queue once, however many changes come before the queue is
  // applied.
  if (aMarker->m_queued) return;
  aMarker->m_queued = true;
  m_impl->queued.push_back(aMarker);
  update();
}

void TECNativeMap::unindex(TECShapeMarker* aMarker) {
  // Its queued change names it: apply the queue (each entry once, as a paint would) first.
  if (aMarker->m_queued) m_impl->syncIndex();
  // Nothing is done for a marker that is in no index.
  if (MarkerIndex* index = Impl::indexFor(*aMarker->m_group->m_impl, aMarker->m_indexedIn)) {
    index->remove(aMarker->m_id);
    aMarker->m_indexedIn = kInNoIndex;
    update();
  }
}

// Not clamped here; dragging and zooming clamp the centre to 0..1.
void TECNativeMap::setCenter(double aLat, double aLng) {
  m_impl->centerX = lngToWorldX(aLng);
  m_impl->centerY = latToWorldY(aLat);
  update();
}

double TECNativeMap::CenterLatitude() const { return worldYToLat(m_impl->centerY); }
double TECNativeMap::CenterLongitude() const { return worldXToLng(m_impl->centerX); }
int TECNativeMap::Zoom() const { return m_impl->zoom; }

void TECNativeMap::SetZoom(int aZoom) {
  // A zoom out of range is clamped, not refused.
  m_impl->zoom = std::clamp(aZoom, kMinZoom, kMaxZoom);
  update();
}

std::string TECNativeMap::TileUrl() const { return m_impl->urlTemplate; }

// A new source makes the cached tiles, remembered failures and pending requests of the old one
// meaningless, so all are dropped.
void TECNativeMap::SetTileUrl(const std::string& aTemplate) {
  if (aTemplate == m_impl->urlTemplate) return;
  m_impl->dropRequests();
  m_impl->urlTemplate = aTemplate;
  m_impl->tiles.clear();
  m_impl->failedAt.clear();
  m_impl->wanted.clear();
  update();
}

int TECNativeMap::TileCacheLimit() const { return m_impl->cacheLimit; }
void TECNativeMap::SetTileCacheLimit(int aTiles) {
  // At least 1 tile. The next paint raises the cache's actual limit to twice the tiles in view
  // when that is more.
  m_impl->cacheLimit = std::max(1, aTiles);
  m_impl->tiles.setMaxCost(m_impl->cacheLimit);
}
int TECNativeMap::TilesLoading() const { return static_cast<int>(m_impl->loading.size()); }
std::string TECNativeMap::Attribution() const { return m_impl->attribution; }
void TECNativeMap::SetAttribution(const std::string& aText) {
  m_impl->attribution = aText;
  update();
}

// The same symbols a paint of the current view would draw, in widget pixels, with marker null for
// clusters. It reuses the symbols scratch vector, which the next paint refills.
std::vector<TMapSymbol> TECNativeMap::SymbolsInView() {
  m_impl->collectSymbols(m_impl->view(), m_impl->symbols);
  std::vector<TMapSymbol> out;
  out.reserve(m_impl->symbols.size());
  for (const Symbol& s : m_impl->symbols) out.push_back({s.x, s.y, s.count, s.marker});
  return out;
}

QSize TECNativeMap::sizeHint() const { return {640, 480}; }

void TECNativeMap::paintEvent(QPaintEvent*) {
  QPainter p(this);
  m_impl->paint(p, m_impl->view());
}

// Zooms while keeping the world point under aPos where it is: the new centre is that point minus
// aPos's offset from the widget centre at the new scale. E.g. aPos 100 pixels right of centre at
// world x 0.6, zooming to a worldPx of 2048, gives centerX = 0.6 - 100/2048 ≈ 0.551.
void TECNativeMap::zoomAbout(QPointF aPos, int aZoom) {
  aZoom = std::clamp(aZoom, kMinZoom, kMaxZoom);
  // A clamped zoom equal to the current one changes nothing and asks for no repaint.
  if (aZoom == m_impl->zoom) return;
  const View before = m_impl->view();
  const double wx = before.toWorldX(aPos.x()), wy = before.toWorldY(aPos.y());
  const double worldPx = worldSizePx(aZoom);
  m_impl->centerX = std::clamp(wx - (aPos.x() - width() / 2.0) / worldPx, 0.0, 1.0);
  m_impl->centerY = std::clamp(wy - (aPos.y() - height() / 2.0) / worldPx, 0.0, 1.0);
  m_impl->zoom = aZoom;
  update();
}

void TECNativeMap::mousePressEvent(QMouseEvent* aEvent) {
  if (aEvent->button() != Qt::LeftButton) return QWidget::mousePressEvent(aEvent);
  m_impl->dragging = true;
  m_impl->dragFrom = aEvent->position();
  setCursor(Qt::ClosedHandCursor);
  aEvent->accept();
}

void TECNativeMap::mouseMoveEvent(QMouseEvent* aEvent) {
  if (!m_impl->dragging || !(aEvent->buttons() & Qt::LeftButton))
    return QWidget::mouseMoveEvent(aEvent);
  // Each move shifts by the distance since the last event; the centre moves against the drag, so
  // the map follows the pointer.
  const QPointF delta = aEvent->position() - m_impl->dragFrom;
  m_impl->dragFrom = aEvent->position();
  const double worldPx = worldSizePx(m_impl->zoom);
  m_impl->centerX = std::clamp(m_impl->centerX - delta.x() / worldPx, 0.0, 1.0);
  m_impl->centerY = std::clamp(m_impl->centerY - delta.y() / worldPx, 0.0, 1.0);
  update();
  aEvent->accept();
}

void TECNativeMap::mouseReleaseEvent(QMouseEvent* aEvent) {
  if (aEvent->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(aEvent);
  m_impl->dragging = false;
  unsetCursor();
  aEvent->accept();
}

void TECNativeMap::mouseDoubleClickEvent(QMouseEvent* aEvent) {
  if (aEvent->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(aEvent);
  // Shift with a double click zooms out one level, a plain double click zooms in.
  const bool out = aEvent->modifiers() & Qt::ShiftModifier;
  zoomAbout(aEvent->position(), m_impl->zoom + (out ? -1 : 1));
  aEvent->accept();
}

void TECNativeMap::wheelEvent(QWheelEvent* aEvent) {
  // Touchpads send small steps: a notch of the wheel is 120.
  m_impl->wheelRest += aEvent->angleDelta().y();
  // Integer division truncates toward zero, so the rest keeps its sign: 50 three times gives 150,
  // one step and a rest of 30; -130 gives one step out and a rest of -10.
  const int steps = m_impl->wheelRest / 120;
  m_impl->wheelRest -= steps * 120;
  if (steps != 0) zoomAbout(aEvent->position(), m_impl->zoom + steps);
  aEvent->accept();
}
