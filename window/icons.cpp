/*
 * Paints the application's pictures as vector drawings on a 32 x 32 grid, which Draw scales to the
 * pixel size asked for on a transparent pixmap. The Start and Stop pictures sit on a disc whose
 * Tint gives the normal or the greyed look. ButtonImages returns them in the order of the header's
 * indices, and ButtonIcon pairs a normal image with a greyed one. The receiver icons and the
 * window icon use their own fixed colours.
 */
#include "window/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <functional>

namespace Icons {
namespace {

using Drawing = std::function<void(QPainter&)>;

// Drawings are made on a 32 x 32 grid and scaled to the size asked for.
QPixmap Draw(int aSize, const Drawing& aDrawing) {
  QPixmap pixmap(aSize, aSize);
  // A new QPixmap holds undefined pixels, so it is cleared before painting.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // For aSize 16 the factor is 0.5, so the disc's radius of 14 becomes 7 pixels.
  p.scale(aSize / 32.0, aSize / 32.0);
  aDrawing(p);
  return pixmap;
}

struct Tint {
  QColor fill, edge, mark;
};
const Tint kGreen{QColor(46, 160, 67), QColor(28, 110, 44), Qt::white};
const Tint kRed{QColor(215, 58, 73), QColor(150, 30, 44), Qt::white};
const Tint kGreyed{QColor(190, 190, 190), QColor(150, 150, 150), QColor(245, 245, 245)};

void Disc(QPainter& p, const Tint& aTint) {
  p.setPen(QPen(aTint.edge, 1.5));
  p.setBrush(aTint.fill);
  p.drawEllipse(QPointF(16, 16), 14, 14);
}

void StartPicture(QPainter& p, const Tint& aTint) {
  Disc(p, aTint);
  p.setPen(Qt::NoPen);
  p.setBrush(aTint.mark);
  // The corners average to (16, 16), so the triangle's centre of mass sits on the disc's centre.
  p.drawPolygon(QPolygonF({QPointF(12.5, 9.5), QPointF(12.5, 22.5), QPointF(23, 16)}));
}

void StopPicture(QPainter& p, const Tint& aTint) {
  Disc(p, aTint);
  p.setPen(Qt::NoPen);
  p.setBrush(aTint.mark);
  p.drawRoundedRect(QRectF(10.5, 10.5, 11, 11), 1.5, 1.5);
}

// Radio waves: concentric arcs about aCentre, aSpan degrees wide around aDirection.
void Waves(QPainter& p, QPointF aCentre, double aDirection, double aSpan, const QColor& aColor) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(aColor, 1.6, Qt::SolidLine, Qt::RoundCap));
  for (const double r : {4.0, 7.5}) {
    const QRectF box(aCentre.x() - r, aCentre.y() - r, 2 * r, 2 * r);
    // drawArc takes sixteenths of a degree, counted anticlockwise from three o'clock; for
    // direction 225 and span 80 the arc starts at 185 degrees (2960) and runs 1280.
    p.drawArc(box, qRound((aDirection - aSpan / 2) * 16), qRound(aSpan * 16));
  }
}

void SatellitePicture(QPainter& p) {
  // The rotation applies only to the satellite; restore() returns to the grid before the waves are
  // drawn.
  p.save();
  p.translate(17, 14);
  p.rotate(-40);
  const QColor panel(70, 150, 225), panelEdge(160, 205, 245), body(225, 225, 225);
  p.setPen(QPen(panelEdge, 0.8));
  p.setBrush(panel);
  // The panels span -14.5 to -5.5 and 5.5 to 14.5, so the strut drawn below joins their inner
  // edges.
  for (const double x : {-14.5, 5.5}) {
    p.drawRect(QRectF(x, -3.5, 9, 7));
    p.drawLine(QPointF(x + 4.5, -3.5), QPointF(x + 4.5, 3.5));
  }
  p.setPen(QPen(body, 1.2));
  p.drawLine(QPointF(-5.5, 0), QPointF(5.5, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(body);
  p.drawRoundedRect(QRectF(-3.5, -4.5, 7, 9), 1.2, 1.2);
  p.restore();
  Waves(p, QPointF(13, 19), 225, 80, QColor(255, 255, 255, 220));
}

void ShipPicture(QPainter& p) {
  const QColor hull(192, 220, 192), mast(235, 235, 235);
  QPainterPath path;
  path.moveTo(16, 11);
  path.cubicTo(20.5, 14, 21.5, 18, 21.5, 22);
  path.lineTo(21.5, 28.5);
  path.lineTo(10.5, 28.5);
  path.lineTo(10.5, 22);
  path.cubicTo(10.5, 18, 11.5, 14, 16, 11);
  p.setPen(QPen(hull.darker(140), 0.8));
  p.setBrush(hull);
  p.drawPath(path);
  p.setPen(QPen(mast, 1.4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(16, 4.5), QPointF(16, 12));
  p.setPen(Qt::NoPen);
  p.setBrush(mast);
  p.drawEllipse(QPointF(16, 4.5), 1.6, 1.6);
  // Two sets of waves, pointing to the right and to the left of the masthead.
  Waves(p, QPointF(16, 4.5), 0, 70, mast);
  Waves(p, QPointF(16, 4.5), 180, 70, mast);
}

// A dark round tile with the own ship's red arrow passing a green target.
void WindowPicture(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(18, 52, 86));
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  p.setPen(QPen(QColor(70, 120, 165), 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(16, 16), 11.5, 11.5);
  // Each arrow is drawn in its own frame with the tip at (0, -8), pointing up before rotate(); on
  // screen, with y pointing down, positive angles turn it clockwise.
  auto arrow = [&p](QPointF aAt, double aAngle, double aScale, const QColor& aColor) {
    p.save();
    p.translate(aAt);
    p.rotate(aAngle);
    p.scale(aScale, aScale);
    p.setPen(QPen(aColor.darker(150), 0.8));
    p.setBrush(aColor);
    p.drawPolygon(QPolygonF({QPointF(0, -8), QPointF(6, 7), QPointF(0, 3.5), QPointF(-6, 7)}));
    p.restore();
  };
  arrow(QPointF(22, 11), 200, 0.55, QColor(192, 220, 192));
  arrow(QPointF(14.5, 17.5), 35, 1.0, QColor(235, 40, 40));
}

}  // namespace

QList<QPixmap> ButtonImages() {
  return {
      Draw(kImageSize, [](QPainter& p) { StopPicture(p, kRed); }),
      Draw(kImageSize, [](QPainter& p) { StopPicture(p, kGreyed); }),
      Draw(kImageSize, [](QPainter& p) { StartPicture(p, kGreen); }),
      Draw(kImageSize, [](QPainter& p) { StartPicture(p, kGreyed); }),
  };
}

QIcon ButtonIcon(const QList<QPixmap>& aImages, int aIndex, int aGreyedIndex) {
  QIcon icon;
  // value() gives a null pixmap for an index out of range instead of failing.
  icon.addPixmap(aImages.value(aIndex), QIcon::Normal);
  icon.addPixmap(aImages.value(aGreyedIndex), QIcon::Disabled);
  return icon;
}

QPixmap GPSIcon() { return Draw(kImageSize, SatellitePicture); }
QPixmap AISIcon() { return Draw(kImageSize, ShipPicture); }

QIcon WindowIcon() {
  QIcon icon;
  // Several sizes, so each place that shows the icon can pick one drawn at its size rather than a
  // scaled one.
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(Draw(size, WindowPicture));
  return icon;
}

}  // namespace Icons
