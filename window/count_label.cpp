/*
 * Draws the label's text with a dark outline kOutline pixels wide: the text goes in black at every
 * offset around the origin, then once in the foreground colour on top. FittedFont shrinks the
 * pixel size until the glyphs' tight box fits the contents less the outline, and Origin places
 * that box by the label's alignment.
 */
#include "window/count_label.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

namespace {

const QColor kOutlineColor(0, 0, 0);

}  // namespace

TCountLabel::TCountLabel(QWidget* aParent) : QLabel(aParent) {}

// The glyphs' ink counts, not the advance: digits have little side bearing, and the outline has
// its own margin.
QFont TCountLabel::FittedFont() const {
  QFont font = this->font();
  const QRect room = contentsRect().adjusted(kOutline, kOutline, -kOutline, -kOutline);
  // Counts down from the current pixel size; if no size fits, the font is left at 2 pixels.
  for (int size = QFontInfo(font).pixelSize(); size > 1; --size) {
    font.setPixelSize(size);
    const QRect ink = QFontMetrics(font).tightBoundingRect(text());
    if (ink.width() <= room.width() && ink.height() <= room.height()) break;
  }
  return font;
}

QPoint TCountLabel::Origin(const QFont& aFont) const {
  const QRect room = contentsRect().adjusted(kOutline, kOutline, -kOutline, -kOutline);
  const QRect ink = QFontMetrics(aFont).tightBoundingRect(text());
  const Qt::Alignment align = alignment();
  // Subtracting ink.left() puts the glyphs' left edge, not the origin, at room.left(); with a
  // contents rect at 0 and 40 wide, room is 38 wide, so ink 20 wide and centred gets x = 1 + 9 -
  // ink.left().
  int x = room.left() - ink.left();
  if (align & Qt::AlignRight)
    x = room.left() + room.width() - ink.width() - ink.left();
  else if (align & Qt::AlignHCenter)
    x = room.left() + (room.width() - ink.width()) / 2 - ink.left();
  int y = room.top() - ink.top();
  if (align & Qt::AlignBottom)
    y = room.top() + room.height() - ink.height() - ink.top();
  else if (align & Qt::AlignVCenter)
    y = room.top() + (room.height() - ink.height()) / 2 - ink.top();
  return {x, y};
}

void TCountLabel::paintEvent(QPaintEvent*) {
  if (text().isEmpty()) return;
  QPainter p(this);
  const QFont font = FittedFont();
  p.setFont(font);
  const QPoint origin = Origin(font);
  p.setPen(kOutlineColor);
  // With kOutline at 1 these are the eight neighbours in a 3 x 3 square.
  for (int dx = -kOutline; dx <= kOutline; ++dx)
    for (int dy = -kOutline; dy <= kOutline; ++dy)
      if (dx != 0 || dy != 0) p.drawText(origin + QPoint(dx, dy), text());
  p.setPen(palette().color(foregroundRole()));
  p.drawText(origin, text());
}
