/*
 * Runs a map widget against a tile server on loopback and checks its behaviour through rendered
 * pixels and the server's request log. It checks that the view fills with the right tiles, each
 * asked for once and then kept. It checks that a new address drops the old tiles and pending
 * requests, and that failed tiles leave the graticule and markers visible without being asked for
 * again at once. It also checks that the map can be destroyed with requests in flight. Helpers
 * work out where tiles fall on screen from the map's centre and zoom, and pump the Qt event loop
 * until a condition holds or a deadline passes.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/map.h"
#include "platform/map_math.h"

using namespace mapmath;

namespace {

constexpr TMapColor kRed{255, 0, 0};

// A tile server on loopback: answers GET /z/x/y.png with a plain tile whose colour tells the
// tile, or 404 to everything; one request per connection.
class TileServer : public QObject {
 public:
  enum Mode { kTiles, kNotFound };
  explicit TileServer(Mode aMode, int aSalt = 0) : m_mode(aMode), m_salt(aSalt) {
    // Port 0 lets the system pick a free port, which urlTemplate reads back, so tests running side
    // by side do not clash.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &TileServer::accept);
  }
  ~TileServer() override {
    m_server.close();
    // Sockets from nextPendingConnection are children of the server. Each is disconnected from
    // this object before deletion, so no signal reaches a server being torn down.
    for (QTcpSocket* s : m_server.findChildren<QTcpSocket*>()) {
      s->disconnect(this);
      delete s;
    }
  }

  std::string urlTemplate() const {
    return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + "/{z}/{x}/{y}.png";
  }
  // The colour encodes the tile's address and the server's salt, so a pixel shows which tile was
  // drawn there and from which server. Zoom 9, tile 263,169 with salt 0 gives (9731 % 256, 8957 %
  // 256, 106) = (3, 253, 106).
  static QColor colourOf(int z, int x, int y, int salt) {
    return QColor((x * 37 + salt) % 256, (y * 53 + salt) % 256, (z * 11 + 7) % 256);
  }

  // Every request path and every User-Agent value seen, in arrival order, for the tests to count.
  QStringList paths;
  QList<QByteArray> userAgents;

 private:
  void accept() {
    while (QTcpSocket* s = m_server.nextPendingConnection())
      connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
  }

  void serve(QTcpSocket* s) {
    // Bytes are gathered per socket until the blank line that ends the headers, since a request
    // may arrive over several reads.
    QByteArray& buffer = m_buffers[s];
    buffer += s->readAll();
    const auto end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    m_buffers.remove(s);
    // The request line reads "GET /z/x/y.png HTTP/1.1", so its second word is the path.
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    const QString path = QString::fromLatin1(request.value(1));
    paths << path;
    for (const QByteArray& line : lines)
      if (line.toLower().startsWith("user-agent:")) userAgents << line.mid(11).trimmed();
    // "/9/263/169" splits into an empty first part and three numbers, hence the size of 4.
    const QStringList parts = path.chopped(path.endsWith(".png") ? 4 : 0).split('/');
    QByteArray png;
    if (m_mode == kTiles && parts.size() == 4) {
      QImage tile(256, 256, QImage::Format_RGB32);
      tile.fill(colourOf(parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), m_salt));
      QBuffer out(&png);
      out.open(QIODevice::WriteOnly);
      tile.save(&out, "PNG");
      s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
               QByteArray::number(png.size()) + "\r\nConnection: close\r\n\r\n" + png);
    } else {
      s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    // Closing after each answer, as the Connection: close header says, gives every tile a
    // connection of its own.
    s->disconnectFromHost();
  }

  Mode m_mode;
  int m_salt;
  QTcpServer m_server;
  QHash<QTcpSocket*, QByteArray> m_buffers;
};

bool spinUntil(const std::function<bool()>& done, int ms) {
  // The timer wakes processEvents every 10 ms, so the deadline and the condition are checked even
  // when no other event arrives.
  QTimer wake;
  wake.start(10);
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return done();
}

void settle(int ms) {
  spinUntil([] { return false; }, ms);
}

QImage render(TECNativeMap& map) {
  QImage image(map.size(), QImage::Format_ARGB32_Premultiplied);
  // Black underneath, so any pixel the map leaves unpainted reads as black.
  image.fill(Qt::black);
  map.render(&image);
  return image;
}

struct Screen {
  double originX, originY, worldPx;
};
Screen screenOf(const TECNativeMap& map) {
  const double worldPx = worldSizePx(map.Zoom());
  // The screen position of the world's top-left corner: the widget centre less the centre point's
  // world pixel, rounded so that tile borders fall on whole pixels.
  return {std::round(map.width() / 2.0 - lngToWorldX(map.CenterLongitude()) * worldPx),
          std::round(map.height() / 2.0 - latToWorldY(map.CenterLatitude()) * worldPx), worldPx};
}

TileXY tileAtPixel(const TECNativeMap& map, int px, int py) {
  const Screen s = screenOf(map);
  // Adding 0.5 samples the middle of the pixel, so a pixel next to a tile border is given to the
  // tile it lies in.
  return {static_cast<int>(std::floor((px + 0.5 - s.originX) / kTileSize)),
          static_cast<int>(std::floor((py + 0.5 - s.originY) / kTileSize))};
}

int tilesInView(const TECNativeMap& map) {
  const TileXY a = tileAtPixel(map, 0, 0), b = tileAtPixel(map, map.width() - 1, map.height() - 1);
  // The count of tiles spanned from the top-left pixel to the bottom-right one, the number of
  // requests one view is expected to make.
  return (b.x - a.x + 1) * (b.y - a.y + 1);
}

std::unique_ptr<TECNativeMap> makeMap(const std::string& urlTemplate) {
  ::setenv(kTileUrlVariable, "", 1);
  auto map = std::make_unique<TECNativeMap>();
  map->resize(400, 300);
  map->SetZoom(9);
  map->setCenter(52.3, 4.7);  // clear of graticule lines
  map->SetTileUrl(urlTemplate);
  return map;
}

// The pixels that must show the server's tiles: corners and centre.
void expectTiles(TECNativeMap& map, int salt) {
  const QImage image = render(map);
  // The centre, four pixels near the corners and one more, each compared with the exact colour of
  // the tile under it.
  for (auto [px, py] : {std::pair(200, 150), {2, 2}, {397, 2}, {2, 297}, {300, 100}}) {
    const TileXY t = tileAtPixel(map, px, py);
    EXPECT_EQ(image.pixelColor(px, py), TileServer::colourOf(map.Zoom(), t.x, t.y, salt))
        << px << "," << py;
  }
}

// A line of the graticule: one colour down the column, unlike the columns beside it.
void expectGraticuleLine(const QImage& image, double lng, const TECNativeMap& map) {
  const Screen s = screenOf(map);
  // The longitude's column on screen must lie more than 3 px from both edges so the neighbours at
  // x ± 3 exist.
  const int x = static_cast<int>(std::floor(s.originX + lngToWorldX(lng) * s.worldPx));
  ASSERT_GT(x, 3);
  ASSERT_LT(x, image.width() - 3);
  const QColor line = image.pixelColor(x, 250);
  for (int y : {60, 120, 200}) EXPECT_EQ(image.pixelColor(x, y), line) << y;
  // Three pixels off the line the colour differs, and it matches on both sides.
  EXPECT_NE(image.pixelColor(x + 3, 250), line);
  EXPECT_EQ(image.pixelColor(x + 3, 250), image.pixelColor(x - 3, 250));
}

}  // namespace

TEST(MapTiles, TilesFillTheViewAndAreAskedForOnce) {
  TileServer server(TileServer::kTiles);
  auto map = makeMap(server.urlTemplate());
  const int expected = tilesInView(*map);
  render(*map);
  // Waiting for both the request count and an empty loading count means every reply has been drawn
  // before the pixels are read.
  ASSERT_TRUE(spinUntil([&] { return server.paths.size() >= expected && map->TilesLoading() == 0; },
                        10000));
  expectTiles(*map, 0);
  EXPECT_EQ(server.paths.size(), expected);
  // As many distinct paths as requests, so no tile was asked for twice.
  EXPECT_EQ(QSet<QString>(server.paths.begin(), server.paths.end()).size(), expected);
  // Every request carried kTileUserAgent, and there was exactly one such header per request.
  for (const auto& agent : server.userAgents) EXPECT_EQ(agent, QByteArray(kTileUserAgent));
  EXPECT_EQ(server.userAgents.size(), expected);

  // Kept in memory: painting again, or coming back after a look elsewhere, asks for nothing.
  render(*map);
  settle(200);
  EXPECT_EQ(server.paths.size(), expected);
  map->setCenter(40.0, -70.0);
  render(*map);
  ASSERT_TRUE(spinUntil([&] { return map->TilesLoading() == 0; }, 10000));
  const auto afterElsewhere = server.paths.size();
  // The other place needs tiles of its own.
  EXPECT_GT(afterElsewhere, expected);
  map->setCenter(52.3, 4.7);
  render(*map);
  settle(200);
  // Back at the start nothing new is requested, so the first view's tiles were kept while the
  // other place was shown.
  EXPECT_EQ(server.paths.size(), afterElsewhere);
  expectTiles(*map, 0);
}

TEST(MapTiles, ANewAddressDropsTheOldTiles) {
  TileServer first(TileServer::kTiles, 0), second(TileServer::kTiles, 100);
  auto map = makeMap(first.urlTemplate());
  render(*map);  // requests under way when the address changes
  map->SetTileUrl(second.urlTemplate());
  // Changing the address ends the requests still open to the first server at once.
  EXPECT_EQ(map->TilesLoading(), 0);
  render(*map);
  ASSERT_TRUE(spinUntil(
      [&] { return second.paths.size() >= tilesInView(*map) && map->TilesLoading() == 0; }, 10000));
  // Salt 100 in the expected colours shows that every sampled tile came from the second server.
  expectTiles(*map, 100);
}

TEST(MapTiles, WithoutTilesTheGraticuleAndMarkersStillShow) {
  TileServer notFound(TileServer::kNotFound);
  QTcpServer closed;
  closed.listen(QHostAddress::LocalHost, 0);
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/{z}/{x}/{y}.png";
  closed.close();
  struct Row {
    const char* what;
    std::string urlTemplate;
  } rows[] = {{"404", notFound.urlTemplate()}, {"refused", refused}, {"no address", ""}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    auto map = makeMap(r.urlTemplate);
    TECShapeMarker* ship = map->AddMarker(52.3, 4.7, "_ship");
    ship->SetStyleIcon(siDirection);
    ship->SetColor(kRed);
    render(*map);
    ASSERT_TRUE(spinUntil([&] { return map->TilesLoading() == 0; }, 10000));
    // Read after loading ends; only the 404 row ever adds to it.
    const auto asked = notFound.paths.size();
    const QImage image = render(*map);
    // The red marker sits at the map's centre, pixel 200,150, whatever became of the tiles.
    EXPECT_EQ(image.pixelColor(200, 150), QColor(255, 0, 0));
    expectGraticuleLine(image, 4.5, *map);
    // A failed tile is not asked for again at once.
    settle(200);
    render(*map);
    settle(100);
    EXPECT_EQ(notFound.paths.size(), asked);
  }
  // Over all three rows the 404 server saw exactly one view's worth of requests, each tile once,
  // all from the first row. A fresh map from makeMap has the same size, zoom and centre, so its
  // tilesInView is the right count.
  EXPECT_EQ(notFound.paths.size(), tilesInView(*makeMap("")));
}

TEST(MapTiles, MapMayGoWhileTilesAreOnTheirWay) {
  TileServer server(TileServer::kTiles);
  {
    auto map = makeMap(server.urlTemplate());
    render(*map);
    // Requests are still in flight when the map leaves this scope.
    EXPECT_GT(map->TilesLoading(), 0);
  }
  settle(200);  // the answers find no map, and nothing breaks
  SUCCEED();
}
