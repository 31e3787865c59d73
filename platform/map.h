#pragma once
// The map control the window is written against: a slippy map of Web-Mercator tiles with
// marker groups, direction markers and clustering, as a Qt widget.
//
// Conventions of the surface:
// - Properties are getter/setter pairs: `Visible()` reads, `SetVisible()` writes. Plain
//   operations keep the names the window calls (`AddMarker`, `setCenter`, `SetPosition`,
//   `setProperty`).
// - Positions are decimal degrees, north and east positive. Angles are whole degrees clockwise
//   from north. Sizes are pixels.
// - Markers, groups and graphics are plain C++ objects; Qt stays inside.
//
// Behaviour:
// - Tiles come over HTTP from an address template with {z}, {x} and {y} (default the
//   OpenStreetMap tile server, or the environment variable QUAYBENCH_TILE_URL when it is set at
//   construction; an empty template means no tiles). They are kept in memory only, in a bounded
//   least-recently-used cache. Requests name the program in their User-Agent, at most two run at
//   a time, and a failed tile is asked for again only after half a minute. Where no tile is, the
//   map shows a plain dark background with a graticule; markers are drawn in either case.
// - Zoom is a whole number, 0..19. The centre is clamped to the square Mercator world; the world
//   is not repeated east or west.
// - Drag with the left button pans; the wheel and a double click zoom about the mouse position
//   (a double click with Shift zooms out).
// - Clustering is per group: visible clusterable markers whose symbols would come close on the
//   screen (about 64 pixels) draw as one round symbol with their count, in their mean colour, at
//   their mean position. Markers that are not clusterable are always drawn on their own, above
//   the bubbles. The counts go over every marker: one that a marker would cover moves into a tag
//   on top of its bubble, so the marker and the count both show.
// - Marker changes reach the marker index at the next paint or AddMarker, so a run of settings
//   on a new marker costs one index update.
// - A removed marker is deleted at once: pointers to it, and TMapSymbol::marker of symbols taken
//   before, must not be used after.

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/object.h"

class TECNativeMap;
class TECMarkerGroup;

inline constexpr char kDefaultTileUrl[] = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr char kTileUserAgent[] = "Quaybench/0.1 (+desktop NMEA/AIS receiver tester)";
inline constexpr char kTileUrlVariable[] = "QUAYBENCH_TILE_URL";

struct TMapColor {
  uint8_t R = 0, G = 0, B = 0;
  friend bool operator==(const TMapColor&, const TMapColor&) = default;
};

enum TStyleIcon : uint8_t {
  siCircle,     // a round dot of Width x Height
  siDirection,  // an arrow of Width x Height turned by the marker's Angle
};

// A picture a marker can show in place of its icon, drawn upright in Width x Height.
class TGraphic : public TObject {
 public:
  TGraphic();
  ~TGraphic() override;
  bool LoadFromFile(const std::string& aFileName);
  bool Empty() const;

 private:
  friend class TECNativeMap;
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

class TECShapeMarker : public TObject {
 public:
  // Only a group makes markers.
  class Key {
    friend class TECMarkerGroup;
    Key() = default;
  };
  TECShapeMarker(Key, TECMarkerGroup* aGroup, uint32_t aId, double aLat, double aLng);
  ~TECShapeMarker() override;

  TECMarkerGroup* Group() const { return m_group; }

  double Latitude() const { return m_lat; }
  double Longitude() const { return m_lng; }
  void SetPosition(double aLat, double aLng);

  bool Visible() const { return m_visible; }
  void SetVisible(bool aVisible);
  int16_t Angle() const { return m_angle; }
  void SetAngle(int16_t aAngle);
  TStyleIcon StyleIcon() const { return m_styleIcon; }
  void SetStyleIcon(TStyleIcon aStyleIcon);
  int Width() const { return m_width; }
  void SetWidth(int aWidth);
  int Height() const { return m_height; }
  void SetHeight(int aHeight);
  TMapColor Color() const { return m_color; }
  void SetColor(TMapColor aColor);
  bool Clusterable() const { return m_clusterable; }
  void SetClusterable(bool aClusterable);
  // When true, the marker deletes its Graphic when it is replaced and when the marker goes.
  bool OwnsGraphic() const { return m_ownsGraphic; }
  void SetOwnsGraphic(bool aOwnsGraphic) { m_ownsGraphic = aOwnsGraphic; }
  TGraphic* Graphic() const { return m_graphic; }
  void SetGraphic(TGraphic* aGraphic);

  // Named texts; an absent name reads as empty.
  void setProperty(const std::string& aName, const std::string& aValue);
  std::string property(const std::string& aName) const;

 private:
  friend class TECNativeMap;
  friend class TECMarkerGroup;
  void changed(bool aIndexToo);

  TECMarkerGroup* m_group;
  uint32_t m_id;
  double m_lat, m_lng;
  TGraphic* m_graphic = nullptr;
  std::vector<std::pair<std::string, std::string>> m_properties;
  int m_width = 16, m_height = 16;
  TMapColor m_color{30, 100, 200};
  int16_t m_angle = 0;  // north
  TStyleIcon m_styleIcon = siCircle;
  bool m_visible = true;
  bool m_clusterable = false;
  bool m_ownsGraphic = false;
  bool m_queued = false;    // waiting for the index
  uint8_t m_indexedIn = 0;  // which index of its group holds it
};

// The markers added under one name, in the order of adding.
class TECMarkerGroup : public TObject {
 public:
  TECMarkerGroup(TECNativeMap* aMap, std::string aName);
  ~TECMarkerGroup() override;

  const std::string& Name() const { return m_name; }
  TECNativeMap* Map() const { return m_map; }
  size_t Count() const;
  TECShapeMarker* Marker(size_t aIndex) const;
  // Deletes Marker(0), the oldest, with its graphic when it owns it; the rest move up one and
  // keep their order. Nothing happens on an empty group, which stays when emptied.
  void RemoveFirst();

 private:
  friend class TECNativeMap;
  friend class TECShapeMarker;
  TECShapeMarker* add(double aLat, double aLng);

  TECNativeMap* m_map;
  std::string m_name;
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// What the current view draws for the markers: a cluster symbol, or one marker.
struct TMapSymbol {
  double x = 0, y = 0;  // widget pixels
  uint32_t count = 0;
  TECShapeMarker* marker = nullptr;  // when count is 1
};

class TECNativeMap : public QWidget, public TObject {
  Q_OBJECT

 public:
  explicit TECNativeMap(QWidget* aParent = nullptr);
  ~TECNativeMap() override;

  // A new marker owned by the map, in the named group (made with its first marker).
  TECShapeMarker* AddMarker(double aLat, double aLng, const std::string& GroupName);
  TECMarkerGroup* Group(const std::string& aName) const;  // nullptr before its first marker
  size_t GroupCount() const;

  // Moves the view so that the position is in the middle; the zoom stays.
  void setCenter(double aLat, double aLng);
  double CenterLatitude() const;
  double CenterLongitude() const;
  int Zoom() const;
  void SetZoom(int aZoom);  // clamped to 0..19

  std::string TileUrl() const;
  void SetTileUrl(const std::string& aTemplate);  // drops the cached tiles
  int TileCacheLimit() const;                     // in tiles; never fewer than two views hold
  void SetTileCacheLimit(int aTiles);
  int TilesLoading() const;  // requests under way
  // Shown in a corner while tiles are used; the OpenStreetMap licence asks for it.
  std::string Attribution() const;
  void SetAttribution(const std::string& aText);

  std::vector<TMapSymbol> SymbolsInView();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;
  void mouseMoveEvent(QMouseEvent* aEvent) override;
  void mouseReleaseEvent(QMouseEvent* aEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* aEvent) override;
  void wheelEvent(QWheelEvent* aEvent) override;

 private:
  friend class TECShapeMarker;
  friend class TECMarkerGroup;
  void queue(TECShapeMarker* aMarker);
  void unindex(TECShapeMarker* aMarker);  // before the marker goes
  void zoomAbout(QPointF aPos, int aZoom);

  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
