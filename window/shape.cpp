/*
 * Each setter schedules a repaint only when the colour really changes; a paint fills the whole
 * widget with the brush colour, then strokes a one-pixel outline in the pen colour.
 */
#include "window/shape.h"

#include <QPainter>

TShape::TShape(QWidget* aParent) : QWidget(aParent) {}

void TShape::SetBrushColor(const QColor& aColor) {
  if (aColor == m_brushColor) return;
  m_brushColor = aColor;
  update();
}

void TShape::SetPenColor(const QColor& aColor) {
  if (aColor == m_penColor) return;
  m_penColor = aColor;
  update();
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), m_brushColor);
  p.setPen(QPen(m_penColor, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(rect().adjusted(0, 0, -1, -1));  // the outline inside the widget
}
