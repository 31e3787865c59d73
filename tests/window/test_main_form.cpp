// The window as it comes up: layout, looks, the state after start, its picture, and the program
// body around it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "platform/map.h"
#include "window/count_label.h"
#include "window/program.h"
#include "window/shape.h"
#include "window_fixture.h"

namespace {

class MainFormStart : public WindowTest {
 protected:
  MainFormStart() {
    AddPort("COM3");
    AddPort("COM1");
    AddPort("COM12");  // beyond COM9: never listed
    Show();
  }
};

QStringList Entries(const QComboBox* aBox) {
  QStringList entries;
  for (int i = 0; i < aBox->count(); ++i) entries << aBox->itemText(i);
  return entries;
}

TEST_F(MainFormStart, CaptionsAndSizes) {
  EXPECT_EQ(form->windowTitle(), "Corvanel Quaybench");
  EXPECT_EQ(form->size(), QSize(1044, 780));
  EXPECT_FALSE(form->windowIcon().isNull());

  struct Control {
    const QWidget* widget;
    QString caption;
    QSize size;  // empty: not fixed by design
  };
  const Control controls[] = {
      {form->btnGPSStart, "GPS Start", {94, 40}},
      {form->btnGPSStop, "GPS Stop", {94, 40}},
      {form->btnAISStart, "AIS Start", {94, 40}},
      {form->btnAISStop, "AIS Stop", {94, 40}},
      {form->btnStartClient, "GPS via TCP", {164, 16}},
      {form->cbLogAll, "Log all messages", {}},
      {form->cbAISUseVDO, "AIS Transponder: Use VDO", {}},
      {form->cbAISUseGPS, "AIS Transponder: Use GPS signal", {}},
      {form->lblGPSPort, "GPS Port", {}},
      {form->lblAISPort, "AIS Port", {}},
      {form->lblGPSLatitude, "__.________ °", {}},
      {form->lblGPSLongitude, "___.________ °", {}},
      {form->lblGPSSpeed, "__._ '", {}},
      {form->lblGPSCourse, "___._ °", {}},
      {form->lblGPSHeading, "___._ °", {}},
      {form->lblTargets, "", {}},
      {form->pnlGPSControls, "", {337, 46}},
      {form->pnlAISControls, "", {336, 46}},
      {form->pnlGPSIndicator, "", {46, 46}},
      {form->pnlAISIndicator, "", {46, 46}},
      {form->shpGPSIndicator, "", {5, 46}},
      {form->shpAISIndicator, "", {5, 46}},
      {form->pnlPosition, "", {118, 46}},
      {form->pnlSpeed, "", {113, 46}},
      {form->pnlCourse, "", {113, 46}},
      {form->pnlTop, "", {1044, 46}},
      {form->pnlExtraSettings, "", {1044, 16}},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.widget->objectName().toStdString());
    if (const auto* b = qobject_cast<const QAbstractButton*>(c.widget)) {
      EXPECT_EQ(b->text(), c.caption);
    }
    if (const auto* l = qobject_cast<const QLabel*>(c.widget)) {
      EXPECT_EQ(l->text(), c.caption);
    }
    if (!c.size.isEmpty()) {
      EXPECT_EQ(c.widget->size(), c.size);
    }
  }

  for (const QPushButton* b :
       {form->btnGPSStart, form->btnGPSStop, form->btnAISStart, form->btnAISStop}) {
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(b->iconSize(), QSize(32, 32));
    EXPECT_FALSE(b->icon().isNull());
  }
  EXPECT_EQ(form->ImageList1.size(), 4);
  for (const QPixmap& image : form->ImageList1) EXPECT_EQ(image.size(), QSize(32, 32));

  for (const QComboBox* box : {form->cbGPSPorts, form->cbAISPorts}) {
    EXPECT_EQ(box->width(), 75);
    EXPECT_TRUE(box->isEditable());
  }
  // Each indicator square: the bar along its left edge, the picture in the middle.
  for (const auto& [bar, icon] : {std::pair{form->shpGPSIndicator, form->imgGPSIcon},
                                  std::pair{form->shpAISIndicator, form->imgAISIcon}}) {
    EXPECT_EQ(bar->pos(), QPoint(0, 0));
    EXPECT_EQ(icon->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(icon->geometry().center(), QRect(0, 0, 46, 46).center());
  }
  EXPECT_EQ(form->lblTargets->alignment(), Qt::AlignRight | Qt::AlignBottom);
  EXPECT_EQ(form->lblTargets->parentWidget(), form->pnlAISIndicator);

  // Left to right along the top: the two control groups, then the three value panels at the
  // right end.
  EXPECT_EQ(form->pnlGPSControls->x(), 0);
  EXPECT_EQ(form->pnlAISControls->x(), 337);
  EXPECT_EQ(form->pnlPosition->x(), 1044 - 118 - 113 - 113);
  EXPECT_EQ(form->pnlSpeed->x(), 1044 - 113 - 113);
  EXPECT_EQ(form->pnlCourse->x(), 1044 - 113);
  EXPECT_LT(form->lblGPSLatitude->y(), form->lblGPSLongitude->y());
  EXPECT_LT(form->lblGPSCourse->y(), form->lblGPSHeading->y());

  // Top bar, map, option bar, log, from top to bottom; 3 px around the map and the log.
  EXPECT_EQ(form->Map->geometry(), QRect(3, 46 + 3, 1044 - 6, 780 - 46 - 16 - 169 - 6));
  EXPECT_EQ(form->pnlExtraSettings->y(), 780 - 169 - 16);
  EXPECT_EQ(form->MemoLog->geometry(), QRect(3, 780 - 3 - 163, 1044 - 6, 163));
}

TEST_F(MainFormStart, ColoursAndFonts) {
  auto hex = [](QColor c) { return c.name().toStdString(); };
  for (QFrame* panel : {form->pnlGPSIndicator, form->pnlAISIndicator, form->pnlPosition,
                        form->pnlSpeed, form->pnlCourse}) {
    SCOPED_TRACE(panel->objectName().toStdString());
    const QImage picture = panel->grab().toImage();
    EXPECT_EQ(hex(picture.pixelColor(picture.width() - 2, picture.height() - 2)), "#000000");
  }

  struct Looks {
    const QWidget* widget;
    QPalette::ColorRole role;
    const char* color;
    const char* family;
    int pixelSize;
    QFont::Weight weight;
  };
  const Looks looks[] = {
      {form->btnGPSStart, QPalette::ButtonText, "#0066cc", "Roboto", 12, QFont::Medium},
      {form->btnAISStop, QPalette::ButtonText, "#0066cc", "Roboto", 12, QFont::Medium},
      {form->cbLogAll, QPalette::WindowText, "#0066cc", "Roboto", 11, QFont::Medium},
      {form->lblGPSPort, QPalette::WindowText, nullptr, "Roboto", 11, QFont::Normal},
      {form->lblAISPort, QPalette::WindowText, nullptr, "Roboto", 11, QFont::Normal},
      {form->lblTargets, QPalette::WindowText, "#ffffff", "Roboto", 13, QFont::Bold},
      {form->lblGPSLatitude, QPalette::WindowText, "#ffffff", "Roboto", 13, QFont::Bold},
      {form->lblGPSSpeed, QPalette::WindowText, "#ffffff", "Roboto", 13, QFont::Bold},
      {form->lblGPSHeading, QPalette::WindowText, "#ffffff", "Roboto", 13, QFont::Bold},
      {form->MemoLog, QPalette::Text, "#808080", "Liberation Mono", 11, QFont::Normal},
      {form->cbAISUseGPS, QPalette::WindowText, nullptr, "DejaVu Sans", 11, QFont::Normal},
  };
  for (const Looks& l : looks) {
    SCOPED_TRACE(l.widget->objectName().toStdString());
    if (l.color != nullptr) {
      EXPECT_EQ(hex(l.widget->palette().color(l.role)), l.color);
    }
    const QFontInfo font(l.widget->font());
    EXPECT_EQ(font.family(), l.family);
    EXPECT_EQ(font.pixelSize(), l.pixelSize);
    EXPECT_EQ(font.weight(), l.weight);
  }
  EXPECT_EQ(form->font().pointSize(), 8);

  for (const TShape* bar : {form->shpGPSIndicator, form->shpAISIndicator}) {
    EXPECT_EQ(ColorOf(bar), kRed);
    EXPECT_TRUE(bar->isVisible());
  }
}

// The light pixels of a picture of text (white over transparent or over its dark outline): more
// than half covered by the text's fill.
QRect LightPart(const QImage& aPicture) {
  QRect part;
  for (int y = 0; y < aPicture.height(); ++y)
    for (int x = 0; x < aPicture.width(); ++x)
      if (const QColor c = aPicture.pixelColor(x, y); c.alpha() > 128 && c.red() > 128)
        part |= QRect(x, y, 1, 1);
  return part;
}

// However many digits, the count of reports is drawn whole inside the ship's square, in the
// label's own font where it fits and smaller where not, and a dark outline parts its light digits
// from whatever lies under them.
TEST_F(MainFormStart, TargetCountIsDrawnWholeInsideItsSquare) {
  TCountLabel& label = *form->lblTargets;
  const QRect square(QPoint(0, 0), form->pnlAISIndicator->size());
  EXPECT_TRUE(square.contains(label.geometry()));
  EXPECT_GE(label.x(), form->shpAISIndicator->width());  // the bar stays clear
  EXPECT_EQ(label.geometry().bottomRight(), square.bottomRight());

  struct Count {
    int value;
    bool ownSize;  // in the label's own 13 px
  };
  const Count counts[] = {{7, true},     {42, true},      {114, true},     {1002, true},
                          {10000, true}, {100102, false}, {1234567, false}};
  for (const Count& c : counts) {
    SCOPED_TRACE(c.value);
    form->fTargetCounter = c.value - 1;
    form->DoTargetReceived(link.get(), TTarget{});
    ASSERT_EQ(label.text(), QString::number(c.value));
    const QFont font = label.FittedFont();
    const QFontInfo shown(font);
    EXPECT_EQ(shown.family(), "Roboto");
    EXPECT_EQ(shown.weight(), QFont::Bold);
    if (c.ownSize) {
      EXPECT_EQ(shown.pixelSize(), 13);
    } else {
      EXPECT_LT(shown.pixelSize(), 13);
      EXPECT_GE(shown.pixelSize(), 9);  // still readable
    }

    // What the label draws, against the same text in the same font drawn where nothing cuts it.
    QImage drawn(label.size(), QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    label.render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags());
    QImage free(200, 60, QImage::Format_ARGB32);
    free.fill(Qt::transparent);
    {
      QPainter p(&free);
      p.setFont(font);
      p.setPen(Qt::white);
      p.drawText(QPoint(50, 40), label.text());
    }
    const QRect digits = LightPart(drawn);
    EXPECT_EQ(digits.size(), LightPart(free).size()) << "the count is cut";

    // Around the light digits lies their outline, never the ground.
    int bare = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) {
        if (drawn.pixelColor(x, y).alpha() > 16) continue;
        for (const QPoint n :
             {QPoint(x - 1, y), QPoint(x + 1, y), QPoint(x, y - 1), QPoint(x, y + 1)})
          bare += digits.contains(n) && drawn.pixelColor(n).red() > 128;
      }
    EXPECT_EQ(bare, 0) << "light digits that touch the ground";
  }
}

TEST_F(MainFormStart, StartsFromTheLinksStateAndOpensNothing) {
  // The option boxes show the link's options: "Use GPS signal" is on as the link starts.
  EXPECT_TRUE(form->cbAISUseGPS->isChecked());
  EXPECT_FALSE(form->cbAISUseVDO->isChecked());
  EXPECT_FALSE(form->cbLogAll->isChecked());
  EXPECT_EQ(link->AISUseGPS(), true);  // showing it did not change it

  for (const QComboBox* box : {form->cbGPSPorts, form->cbAISPorts}) {
    EXPECT_EQ(Entries(box), QStringList({"COM1", "COM3"}));
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_EQ(box->currentText(), "");
  }

  EXPECT_EQ(form->Map->Zoom(), 9);
  EXPECT_NEAR(form->Map->CenterLatitude(), 52.0, 1e-9);
  EXPECT_NEAR(form->Map->CenterLongitude(), 5.0, 1e-9);
  EXPECT_EQ(form->Map->TileUrl(), "");
  EXPECT_EQ(form->Map->GroupCount(), 0u);
  EXPECT_TRUE(LogLines().isEmpty());
  EXPECT_TRUE(form->btnStartClient->isHidden());
  EXPECT_TRUE(alertLines.isEmpty());
  EXPECT_FALSE(link->ComPortGPS.Active());
  EXPECT_FALSE(link->ComPortAIS.Active());
  EXPECT_EQ(link->GPSState(), gpsDisconnected);

  // Exactly the window's 22 events are taken.
  const bool attached[] = {bool(link->OnGPSStateChange),
                           bool(link->OnPositionChange),
                           bool(link->OnSpeedChange),
                           bool(link->OnCourseChange),
                           bool(link->OnHeadingChange),
                           bool(link->OnGPSChange),
                           bool(link->OnNMEAReceived),
                           bool(link->OnAfterProcessed),
                           bool(link->OnLog),
                           bool(link->OnGPSDetect),
                           bool(link->OnGPSDetecting),
                           bool(link->OnNoGPSDetect),
                           bool(link->OnGPSError),
                           bool(link->OnAISDetect),
                           bool(link->OnAISDetecting),
                           bool(link->OnNoAISDetect),
                           bool(link->OnAISError),
                           bool(link->OnGPSIndicatorChange),
                           bool(link->OnAISIndicatorChange),
                           bool(link->OnDeviceArrival),
                           bool(link->OnDeviceRemoval),
                           bool(link->OnTargetReceived)};
  for (const bool a : attached) EXPECT_TRUE(a);
  const bool free[] = {
      bool(link->OnAISStateChange), bool(link->OnTCPStateChange),     bool(link->OnTCPConnecting),
      bool(link->OnTCPConnected),   bool(link->OnTCPLookUp),          bool(link->OnTCPDisconnected),
      bool(link->OnTCPError),       bool(link->OnTCPIndicatorChange), bool(link->OnBeforeStartGPS),
      bool(link->OnAfterStopGPS),   bool(link->OnBeforeStartAIS),     bool(link->OnAfterStopAIS),
      bool(link->OnBeforeStartTCP), bool(link->OnAfterStopTCP),       bool(link->OnBeforePlay),
      bool(link->OnAfterPlay),      bool(link->OnBeforeTracking),     bool(link->OnAfterTracking),
      bool(link->OnPortLineError),  bool(link->OnCommPortSignal)};
  for (const bool f : free) EXPECT_FALSE(f);
}

TEST_F(WindowTest, NoSerialPortLeavesBothListsEmpty) {
  Show();
  EXPECT_EQ(form->cbGPSPorts->count(), 0);
  EXPECT_EQ(form->cbAISPorts->count(), 0);
}

// Anyone can look at the window: the pictures land in this test's build folder.
TEST_F(WindowTest, PicturesOfTheWindow) {
  AddPort("COM3");
  Show();
  const QString folder = QStringLiteral(WINDOW_TEST_OUTPUT_DIR);
  QImage start = form->grab().toImage();
  EXPECT_EQ(start.size(), QSize(1044, 780));
  EXPECT_TRUE(start.save(QDir(folder).filePath("main_window.png")));

  // The same window with a fix, a few targets, a found receiver and some log lines.
  form->DoGPSDetecting(link.get());
  link->ComPortGPS.DeviceName = "\\\\.\\COM3";
  form->DoGPSDetect(link.get());
  for (int i = 0; i < 2; ++i) form->DoGPSChange(link.get(), 0, 52.1, 4.3, 6.2, 212.5, 214.0);
  form->DoPositionChange(link.get(), 0, 52.1, 4.3);
  form->DoSoGChange(link.get(), 0, 6.2);
  form->DoCoGChange(link.get(), 0, 212.5);
  form->DoHdGChange(link.get(), 0, 214.0);
  for (int i = 0; i < 6; ++i) {
    TTarget t;
    t.mmsi = 244000000 + i;
    t.lat = 52.0 + 0.05 * i;
    t.long_ = 4.1 + 0.07 * i;
    t.speed = i % 3 == 0 ? 0.0 : 8.0;
    t.heading = 40 * i;
    form->DoTargetReceived(link.get(), t);
  }
  const std::string gga = Gga("120000", "5206.000", "00418.000");
  form->DoNMEAReceived(link.get(), gga);
  form->DoAfterProcessing(link.get(), gga);
  QImage live = form->grab().toImage();
  EXPECT_TRUE(live.save(QDir(folder).filePath("main_window_live.png")));

  // The map alone with the own ship over a cluster of reports around it: ship and count show.
  for (int i = 0; i < 9; ++i) {
    TTarget t;
    t.mmsi = 245000000 + i;
    t.lat = 52.099 + 0.001 * (i % 3);
    t.long_ = 4.299 + 0.001 * (i / 3);
    t.speed = 3.0;
    t.heading = 35 * i;
    form->DoTargetReceived(link.get(), t);
  }
  // The ship's square with a count of seven digits, four times enlarged.
  form->fTargetCounter = 1234566;
  form->DoTargetReceived(link.get(), TTarget{});
  const QImage square = form->pnlAISIndicator->grab().toImage();
  EXPECT_TRUE(square.scaled(square.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                  .save(QDir(folder).filePath("ais_indicator_7_digits_x4.png")));

  const QImage map = form->Map->grab().toImage();
  EXPECT_TRUE(map.save(QDir(folder).filePath("map_ship_over_cluster.png")));
  const QPoint middle = map.rect().center();
  int red = 0;
  for (int y = middle.y() - 8; y <= middle.y() + 8; ++y)
    for (int x = middle.x() - 8; x <= middle.x() + 8; ++x)
      red += map.pixelColor(x, y) == QColor(255, 0, 0);
  EXPECT_GE(red, 20);
}

// The program body: the window first, then the link, the loop until the window closes; the
// link goes at the end.
TEST(Program, RunsUntilTheWindowClosesThenReleasesTheLink) {
  PortsFolder ports;
  ::setenv(kTileUrlVariable, "", 1);
  struct Seen {
    bool formShown = false, linkMade = false, handlersOn = false, barRed = false;
  } seen;
  QObject guard;  // should the window never close, the loop still ends
  QTimer::singleShot(10000, &guard, [] { QCoreApplication::quit(); });
  QTimer::singleShot(0, &guard, [&] {
    seen.formShown = MainForm != nullptr && MainForm->isVisible();
    seen.linkMade = DataModuleGPS != nullptr;
    seen.handlersOn = seen.linkMade && bool(DataModuleGPS->OnGPSChange);
    seen.barRed = seen.formShown && MainForm->shpGPSIndicator->BrushColor() == kRed;
    if (MainForm != nullptr) MainForm->close();
  });
  EXPECT_EQ(RunQuaybench(*qApp), 0);
  EXPECT_TRUE(seen.formShown);
  EXPECT_TRUE(seen.linkMade);
  EXPECT_TRUE(seen.handlersOn);
  EXPECT_TRUE(seen.barRed);
  EXPECT_EQ(MainForm, nullptr);
  EXPECT_EQ(DataModuleGPS, nullptr);
}

}  // namespace
