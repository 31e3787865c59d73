/*
 * Both colours are Qt properties, so they can be set through the property system as well as
 * through the setters; the fill starts white and the outline black until one is set.
 */
#pragma once
// A filled rectangle with an outline, the indicator bar of a receiver.

#include <QColor>
#include <QWidget>

class TShape : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QColor brushColor READ BrushColor WRITE SetBrushColor)
  Q_PROPERTY(QColor penColor READ PenColor WRITE SetPenColor)

 public:
  explicit TShape(QWidget* aParent = nullptr);

  QColor BrushColor() const { return m_brushColor; }
  void SetBrushColor(const QColor& aColor);
  QColor PenColor() const { return m_penColor; }
  void SetPenColor(const QColor& aColor);

 protected:
  void paintEvent(QPaintEvent* aEvent) override;

 private:
  QColor m_brushColor = Qt::white;
  QColor m_penColor = Qt::black;
};
