#pragma once
// A count shown over a picture: light digits in a thin dark outline, so that they read over the
// light parts of the picture too. They are drawn in the label's font where they fit inside it,
// else in the largest smaller size that does, so a count is never cut.

#include <QFont>
#include <QLabel>
#include <QPoint>

class TCountLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TCountLabel(QWidget* aParent = nullptr);

  // The font the text is drawn in: the label's own, or a smaller size of it.
  QFont FittedFont() const;

 protected:
  void paintEvent(QPaintEvent* aEvent) override;

 private:
  static constexpr int kOutline = 1;
  // Where the text's baseline starts in aFont, placed by the label's alignment.
  QPoint Origin(const QFont& aFont) const;
};
