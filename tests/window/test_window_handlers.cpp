// The window's answers to the link's events and to its own controls, driven by hand.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <functional>

#include "platform/map.h"
#include "window/shape.h"
#include "window_fixture.h"

namespace {

class Handlers : public WindowTest {
 protected:
  Handlers() { Show(); }
  TObject* sender() { return link.get(); }
};

// --- indicator bars --------------------------------------------------------------------------

TEST_F(Handlers, BarsFollowDetectionErrorsAndPulses) {
  auto setGPS = [](TMainForm& f, int s) { f.SetGPSState(static_cast<TGPSState>(s)); };
  auto setAIS = [](TMainForm& f, int s) { f.SetAISState(static_cast<TAISState>(s)); };
  struct SideRow {
    const char* name;
    TShape* TMainForm::*bar;
    TShape* TMainForm::*other;
    void (TMainForm::*detecting)(TObject*);
    void (TMainForm::*noDetect)(TObject*);
    void (TMainForm::*pulse)(TObject*);
    void (TMainForm::*error)(TObject*, int, std::string);
    std::function<void(TMainForm&, int)> setState;
  };
  const SideRow sides[] = {
      {"GPS", &TMainForm::shpGPSIndicator, &TMainForm::shpAISIndicator, &TMainForm::DoGPSDetecting,
       &TMainForm::DoNoGPSDetect, &TMainForm::DoGPSIndicatorChange, &TMainForm::DoGPSError, setGPS},
      {"AIS", &TMainForm::shpAISIndicator, &TMainForm::shpGPSIndicator, &TMainForm::DoAISDetecting,
       &TMainForm::DoNoAISDetect, &TMainForm::DoAISIndicatorChange, &TMainForm::DoAISError, setAIS},
  };
  for (const SideRow& side : sides) {
    SCOPED_TRACE(side.name);
    TMainForm& f = *form;
    TShape* bar = f.*side.bar;
    TShape* other = f.*side.other;
    other->SetBrushColor(kGreen);
    other->SetPenColor(kGreen);
    struct Step {
      const char* what;
      std::function<void()> act;
      QColor color;
      bool shows;
    };
    const Step steps[] = {
        {"attempt", [&] { (f.*side.detecting)(sender()); }, kYellow, true},
        {"attempt failed", [&] { (f.*side.noDetect)(sender()); }, kRed, true},
        {"pulse", [&] { (f.*side.pulse)(sender()); }, kRed, false},
        {"pulse", [&] { (f.*side.pulse)(sender()); }, kRed, true},
        {"pulse", [&] { (f.*side.pulse)(sender()); }, kRed, false},
        // A new colour shows the bar that a pulse had hidden.
        {"attempt while hidden", [&] { (f.*side.detecting)(sender()); }, kYellow, true},
        {"found", [&] { side.setState(f, 2); }, kGreen, true},
        {"pulse", [&] { (f.*side.pulse)(sender()); }, kGreen, false},
        {"failure while hidden", [&] { (f.*side.error)(sender(), 0, "Timeout"); }, kRed, true},
        {"value without a colour", [&] { side.setState(f, 5); }, kRed, true},
        {"link state", [&] { f.DoGPSStateChange(sender(), gpsReceiving); }, kRed, true},
    };
    for (const Step& s : steps) {
      s.act();
      EXPECT_EQ(ColorOf(bar), s.color) << s.what;
      EXPECT_EQ(Shows(bar), s.shows) << s.what;
    }
    EXPECT_EQ(ColorOf(other), kGreen);  // the other receiver's bar is left alone
    EXPECT_TRUE(Shows(other));
  }
}

// Pulses flip the bar's own flag, whether or not the window shows.
TEST_F(Handlers, PulsesBlinkAHiddenWindowsBarToo) {
  form->hide();
  form->DoGPSIndicatorChange(sender());
  EXPECT_FALSE(Shows(form->shpGPSIndicator));
  form->DoGPSIndicatorChange(sender());
  EXPECT_TRUE(Shows(form->shpGPSIndicator));
}

// --- alerts and port labels ------------------------------------------------------------------

TEST_F(Handlers, ErrorAlertsByCode) {
  struct Row {
    int code;
    std::string message;
    const char* gps;
    const char* ais;
  };
  const Row rows[] = {
      {0, "Timeout",
       "Verbinding met GPS lijkt verbroken. Controleer of de GPS nog werkt of ga naar "
       "'Instellingen | GPS' om deze opnieuw in te stellen.",
       "Verbinding met AIS lijkt verbroken. Controleer of de AIS nog werkt of ga naar "
       "'Instellingen | AIS' om deze opnieuw in te stellen."},
      {5, "Permission denied",
       "Geen toegang tot de GPS verkregen. Mogelijk dat een ander programma de GPS gebruikt.",
       "Geen toegang tot de AIS verkregen. Mogelijk dat een ander programma de AIS gebruikt."},
      {22, "Invalid argument",
       "Onbekend commando ontvangen. Ga naar 'Instellingen | GPS' om deze opnieuw in te stellen.",
       "Onbekend commando ontvangen. Ga naar 'Instellingen | AIS' om deze opnieuw in te stellen."},
      {2, "No such file or directory",
       "Foutsituatie met de GPS: 'No such file or directory' (code 2).",
       "Foutsituatie met de AIS: 'No such file or directory' (code 2)."},
      // The message goes in as it is, placeholders and all.
      {-7, "50% %1 %2 gone", "Foutsituatie met de GPS: '50% %1 %2 gone' (code -7).",
       "Foutsituatie met de AIS: '50% %1 %2 gone' (code -7)."},
  };
  for (const Row& r : rows) {
    alertLines.clear();
    form->DoGPSError(sender(), r.code, r.message);
    form->DoAISError(sender(), r.code, r.message);
    EXPECT_EQ(Alerts(), QStringList({QString::fromUtf8(r.gps), QString::fromUtf8(r.ais)}))
        << r.code;
  }
  EXPECT_TRUE(LogLines().isEmpty());  // an error gives no log line of its own
}

TEST_F(Handlers, EachFoundReceiverAlertsAndShowsItsPortAndRate) {
  link->ComPortGPS.DeviceName = "\\\\.\\COM3";
  link->ComPortGPS.BaudRate = br4800;
  form->DoGPSDetect(sender());
  link->ComPortGPS.DeviceName = "\\\\.\\COM7";
  form->DoGPSDetect(sender());
  link->ComPortAIS.DeviceName = "\\\\.\\COM2";
  link->ComPortAIS.BaudRate = br38400;
  form->DoAISDetect(sender());

  EXPECT_EQ(Alerts(), QStringList({"Verbinding met GPS is gemaakt (op port COM3).",
                                   "Verbinding met GPS is gemaakt (op port COM7).",
                                   "Verbinding met AIS is gemaakt (op port COM2)."}));
  EXPECT_EQ(form->lblGPSPort->text(), "COM7/4800");
  EXPECT_EQ(form->lblAISPort->text(), "COM2/38400");
  EXPECT_EQ(ColorOf(form->shpGPSIndicator), kGreen);
  EXPECT_EQ(ColorOf(form->shpAISIndicator), kGreen);
}

// --- option boxes ----------------------------------------------------------------------------

TEST_F(Handlers, OptionBoxesCopyTheirTickIntoTheLink) {
  struct Row {
    QCheckBox* box;
    std::function<bool()> option;
  };
  const Row rows[] = {{form->cbAISUseGPS, [&] { return link->AISUseGPS(); }},
                      {form->cbAISUseVDO, [&] { return link->AISUseVDO(); }}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.box->text().toStdString());
    for (int click = 0; click < 3; ++click) {
      r.box->click();
      EXPECT_EQ(r.option(), r.box->isChecked());
    }
  }
}

// --- port lists ------------------------------------------------------------------------------

TEST_F(WindowTest, DeviceChangesRefillBothListsAndDropTheSelection) {
  AddPort("COM1");
  AddPort("COM3");
  Show();
  QStringList lists[2];
  auto entries = [&] {
    for (int side = 0; side < 2; ++side) {
      const QComboBox* box = side == 0 ? form->cbGPSPorts : form->cbAISPorts;
      lists[side].clear();
      for (int i = 0; i < box->count(); ++i) lists[side] << box->itemText(i);
      EXPECT_EQ(box->currentIndex(), -1);
      EXPECT_EQ(box->currentText(), "");
    }
  };
  auto select = [&] {
    form->cbGPSPorts->setCurrentIndex(1);
    form->cbAISPorts->setCurrentIndex(0);
    form->cbAISPorts->lineEdit()->setText("typed");
  };

  select();
  ASSERT_TRUE(ports.Remove("COM1"));
  link->DetectAvailablePorts();  // the link rebuilds the set before it reports a removal
  form->DoDeviceRemoval(&link->ComPortGPS);
  entries();
  EXPECT_EQ(lists[0], QStringList({"COM3"}));
  EXPECT_EQ(lists[1], lists[0]);

  select();
  AddPort("COM5");
  form->DoDeviceArrival(&link->ComPortAIS);
  entries();
  EXPECT_EQ(lists[0], QStringList({"COM3", "COM5"}));
  EXPECT_EQ(lists[1], lists[0]);
}

// --- value labels ----------------------------------------------------------------------------

TEST_F(Handlers, ValueLabelsUseTheRegionalDecimalSeparator) {
  struct Row {
    QLocale locale;
    QStringList expected;  // latitude, longitude, speed, course, heading
  };
  const Row rows[] = {
      {QLocale(QLocale::English, QLocale::UnitedKingdom),
       {"52.50000000 °", "-4.25000000 °", "0.0 '", "7.5 °", "359.9 °"}},
      {QLocale(QLocale::Dutch, QLocale::Netherlands),
       {"52,50000000 °", "-4,25000000 °", "0,0 '", "7,5 °", "359,9 °"}},
  };
  for (const Row& r : rows) {
    QLocale::setDefault(r.locale);
    form->DoPositionChange(sender(), 0, 52.5, -4.25);
    form->DoSoGChange(sender(), 0, 0.0);
    form->DoCoGChange(sender(), 0, 7.5);
    form->DoHdGChange(sender(), 0, 359.94);
    EXPECT_EQ(QStringList({form->lblGPSLatitude->text(), form->lblGPSLongitude->text(),
                           form->lblGPSSpeed->text(), form->lblGPSCourse->text(),
                           form->lblGPSHeading->text()}),
              r.expected)
        << r.locale.name().toStdString();
  }
}

// --- log pane --------------------------------------------------------------------------------

TEST_F(Handlers, LogShowsSentencesAlwaysAndLinkMessagesWhileTicked) {
  const std::string gga = Gga("120000", "5230.000", "00500.000");
  const std::string bad = "$GPGGA,1,2";
  auto receive = [&](const std::string& aSentence) {
    form->DoNMEAReceived(sender(), aSentence);  // as the serial side does, then the door
    link->ParseNMEA(aSentence);
  };

  receive(gga);
  receive(bad);
  link->Log("dropped while unticked");
  form->cbLogAll->click();
  receive(gga);
  receive("");
  form->cbLogAll->click();
  receive(bad);

  const QString g = QString::fromStdString(gga);
  EXPECT_EQ(LogLines(), QStringList({
                            "NMEA Received: " + g,
                            "NMEA after processing: " + g,
                            "NMEA Received: $GPGGA,1,2",
                            "NMEA Received: " + g,
                            "** Logged message: Processed $--GGA",
                            "NMEA after processing: " + g,
                            "NMEA Received: ",
                            "** Logged message: Unsupported command: ",
                            "NMEA Received: $GPGGA,1,2",
                        }));
}

// The newest 50,000 lines stay, short ones and the longest an ordinary sentence makes (a link
// message about one of 82 characters); older ones go first. A flush leaves nothing behind for the
// event loop to add.
TEST_F(Handlers, LogKeepsItsNewestLines) {
  form->hide();  // no repaint per line
  form->cbLogAll->click();
  constexpr int kKept = 50000;
  auto invalid = [](int i) {  // a GGA of 82 characters that the link does not take
    std::string s = "$GPGGA," + std::to_string(i) + ",";
    return s + std::string(82 - s.size(), 'x');
  };
  const struct {
    const char* what;
    std::function<void(int)> add;
    std::function<QString(int)> line;
  } cases[] = {
      {"short lines", [&](int i) { form->DoAfterProcessing(sender(), std::to_string(i)); },
       [](int i) { return QStringLiteral("NMEA after processing: %1").arg(i); }},
      {"a link message about an 82-character sentence", [&](int i) { link->ParseNMEA(invalid(i)); },
       [&](int i) {
         return "** Logged message: Supported but invalid command: " +
                QString::fromStdString(invalid(i));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    form->MemoLog->clear();
    for (int i = 0; i < kKept + 5; ++i) c.add(i);
    form->FlushLog();
    spinFor(100);
    const QTextDocument* log = form->MemoLog->document();
    EXPECT_EQ(log->blockCount(), kKept);
    EXPECT_EQ(log->firstBlock().text(), c.line(5));
    EXPECT_EQ(log->lastBlock().text(), c.line(kKept + 4));
  }
  EXPECT_EQ(form->MemoLog->document()->lastBlock().length(), 132 + 1);  // the longest, its end
}

// Long lines push out short ones and each other: what stays is the newest lines, each whole and
// in order, as many as both bounds let in, and always the newest even when it alone is longer.
TEST_F(Handlers, LongLinesPushOutTheOldestWholeLines) {
  form->hide();  // no repaint per line
  const struct {
    const char* what;
    int shortLines;
    int longLines;
    int longLength;  // and up to 6 more, so lines do not end at round counts
  } cases[] = {
      {"long lines after short ones", 1000, 2000, 4000},
      {"the line bound first", 60000, 10, 4000},
      {"a line longer than the pane keeps", 10, 1, TMainForm::cLogChars},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    form->MemoLog->clear();
    QStringList sent;
    for (int i = 0; i < c.shortLines; ++i) {
      form->DoAfterProcessing(sender(), std::to_string(i));
      sent << QStringLiteral("NMEA after processing: %1").arg(i);
    }
    for (int i = 0; i < c.longLines; ++i) {
      // Words: a line of millions of characters without a space takes minutes to lay out.
      const std::size_t length = c.longLength + i % 7;
      std::string line = std::to_string(i);
      while (line.size() < length) line += " xxxxxxx";
      line.resize(length);
      form->DoNMEAReceived(sender(), line);
      sent << "NMEA Received: " + QString::fromStdString(line);
    }
    form->FlushLog();

    const QTextDocument* log = form->MemoLog->document();
    const int kept = log->blockCount();
    ASSERT_LE(kept, sent.size());
    EXPECT_LE(kept, TMainForm::cLogLines);
    if (kept > 1) {
      EXPECT_LE(log->characterCount(), TMainForm::cLogChars);
    }
    int i = static_cast<int>(sent.size()) - kept;
    for (QTextBlock b = log->begin(); b.isValid(); b = b.next(), ++i) {
      if (b.text() != sent[i]) {
        ADD_FAILURE() << "block " << b.blockNumber() << " is not line " << i << " as sent";
        break;
      }
    }
    // Nothing went that fitted.
    if (kept < TMainForm::cLogLines && kept < sent.size()) {
      const qsizetype before = sent[sent.size() - kept - 1].size() + 1;
      EXPECT_GT(log->characterCount() + before, TMainForm::cLogChars);
    }
  }
}

// Long lines that come faster than the event loop takes them do not pile up: they go into the
// pane on the way, each once and in order.
TEST_F(Handlers, LongLinesThatPileUpGoInOnTheWayOnceInOrder) {
  form->hide();  // no repaint per line
  constexpr int kLines = 600;
  const std::string padding(4000, 'x');
  for (int i = 0; i < kLines; ++i) form->DoNMEAReceived(sender(), std::to_string(i) + padding);
  const QTextDocument* log = form->MemoLog->document();
  EXPECT_GT(log->blockCount(), 1);  // before any turn of the event loop
  form->FlushLog();
  ASSERT_EQ(log->blockCount(), kLines);
  int i = 0;
  for (QTextBlock b = log->begin(); b.isValid(); b = b.next(), ++i) {
    if (b.text() != QString::fromStdString("NMEA Received: " + std::to_string(i) + padding)) {
      ADD_FAILURE() << "line " << i << " is not the line sent";
      break;
    }
  }
}

// --- own ship --------------------------------------------------------------------------------

TEST_F(Handlers, OwnShipIsMadeHiddenThenShownTurnedAndCentred) {
  form->DoGPSChange(sender(), 0, 53.0, 6.0, 4.0, 90.0, 2.5);
  ASSERT_NE(form->fShip, nullptr);
  TECShapeMarker& ship = *form->fShip;
  EXPECT_EQ(ship.Group()->Name(), "_ship");
  EXPECT_FALSE(ship.Visible());
  EXPECT_EQ(ship.StyleIcon(), siDirection);
  EXPECT_EQ(ship.Color(), (TMapColor{255, 0, 0}));
  EXPECT_EQ(ship.Width(), 16);
  EXPECT_EQ(ship.Height(), 16);
  EXPECT_EQ(ship.Graphic(), nullptr);
  EXPECT_FALSE(ship.OwnsGraphic());
  EXPECT_FALSE(ship.Clusterable());
  EXPECT_EQ(ship.Angle(), 0);                            // not turned yet
  EXPECT_NEAR(form->Map->CenterLatitude(), 52.0, 1e-9);  // not centred yet

  form->DoGPSChange(sender(), 0, 53.0, 6.0, 4.0, 90.0, 2.5);
  EXPECT_TRUE(ship.Visible());
  EXPECT_EQ(ship.Angle(), 2);  // a half to the even neighbour
  EXPECT_NEAR(form->Map->CenterLatitude(), 53.0, 1e-9);
  EXPECT_NEAR(form->Map->CenterLongitude(), 6.0, 1e-9);
  EXPECT_EQ(form->fShip, &ship);
  EXPECT_EQ(form->Map->Group("_ship")->Count(), 1u);
}

// The marker follows every fix, whichever way it goes and however far.
TEST_F(Handlers, OwnShipFollowsEveryFix) {
  struct Fix {
    double lat, lng, heading;
    int16_t angle;
  };
  const Fix fixes[] = {
      {0.0, 0.0, 0.0, 0},          // a first fix at 0, 0 ...
      {-33.9, -18.4, 3.5, 4},      // ... then far south-west
      {-35.0, -18.4, 180.4, 180},  // 1 degree or more south
      {-35.0, -20.0, 270.0, 270},  // 1 degree or more west
      {-34.99, -19.99, 359.6, 360}, {60.0, 25.0, 45.0, 45},
  };
  for (const Fix& f : fixes) {
    const int calls = form->fShip == nullptr ? 2 : 1;  // the first call only makes the marker
    for (int call = 0; call < calls; ++call)
      form->DoGPSChange(sender(), 0, f.lat, f.lng, 1.0, 1.0, f.heading);
    SCOPED_TRACE(testing::Message() << f.lat << ", " << f.lng);
    EXPECT_DOUBLE_EQ(form->fShip->Latitude(), f.lat);
    EXPECT_DOUBLE_EQ(form->fShip->Longitude(), f.lng);
    EXPECT_EQ(form->fShip->Angle(), f.angle);
    EXPECT_NEAR(form->Map->CenterLatitude(), f.lat, 1e-9);
    EXPECT_NEAR(form->Map->CenterLongitude(), f.lng, 1e-9);
  }
  // A heading no angle can hold leaves the last one.
  form->DoGPSChange(sender(), 0, 60.0, 25.0, 1.0, 1.0, std::nan(""));
  EXPECT_EQ(form->fShip->Angle(), 45);
}

// --- AIS targets -----------------------------------------------------------------------------

TEST_F(Handlers, EveryReportIsANewMarkerAndCounts) {
  struct Report {
    double speed, course;
    int heading;
    int16_t angle;  // 0: the map's default, north
  };
  const Report reports[] = {
      {8.0, 100.0, 45, 45},  // moving: the heading
      {8.0, 100.5, 0, 100},  // a heading of 0 counts as none: the course, half to even
      {8.0, 101.5, 0, 102}, {0.0, 100.0, 45, 0},  // standing still: not turned
      {0.1, 0.0, 0, 0},
  };
  int n = 0;
  for (const Report& r : reports) {
    TTarget t;
    t.mmsi = 2442 + n;
    t.lat = 52.0 + n;
    t.long_ = 4.0 - n;
    t.speed = r.speed;
    t.course = r.course;
    t.heading = r.heading;
    form->DoTargetReceived(sender(), t);
    const TECShapeMarker& m = *form->Map->Group("AISTargets")->Marker(n);
    ++n;
    SCOPED_TRACE(n);
    EXPECT_EQ(m.Angle(), r.angle);
    EXPECT_DOUBLE_EQ(m.Latitude(), t.lat);
    EXPECT_DOUBLE_EQ(m.Longitude(), t.long_);
    EXPECT_EQ(m.property("mmsi"), std::to_string(t.mmsi));
    EXPECT_TRUE(m.Visible());
    EXPECT_TRUE(m.Clusterable());
    EXPECT_EQ(m.StyleIcon(), siDirection);
    EXPECT_EQ(m.Color(), (TMapColor{192, 220, 192}));
    EXPECT_EQ(m.Width(), 16);
    EXPECT_EQ(m.Height(), 16);
    EXPECT_EQ(m.Graphic(), nullptr);
    EXPECT_EQ(form->lblTargets->text(), QString::number(n));
  }
}

TEST_F(Handlers, ReportsOfOneShipStayApartAndWithoutPositionLandAtZero) {
  TTarget t;
  t.mmsi = 2442123;  // its MMSI with leading zeros is 002442123
  for (int i = 0; i < 10; ++i) {
    t.lat = 52.0 + i * 0.001;
    form->DoTargetReceived(sender(), t);
  }
  TTarget noPosition;
  noPosition.mmsi = 244123456;
  form->DoTargetReceived(sender(), noPosition);

  const TECMarkerGroup& group = *form->Map->Group("AISTargets");
  ASSERT_EQ(group.Count(), 11u);
  EXPECT_DOUBLE_EQ(group.Marker(0)->Latitude(), 52.0);  // the first report stays where it was
  EXPECT_EQ(group.Marker(9)->property("mmsi"), "2442123");
  EXPECT_DOUBLE_EQ(group.Marker(10)->Latitude(), 0.0);
  EXPECT_DOUBLE_EQ(group.Marker(10)->Longitude(), 0.0);
  EXPECT_EQ(form->fTargetCounter, 11);
  EXPECT_EQ(form->lblTargets->text(), "11");
  EXPECT_EQ(form->fShip, nullptr);  // reports never touch the own ship
}

TEST_F(Handlers, PastTwentyThousandMarkersTheOldestMakeWayWhileTheCountGoesOn) {
  constexpr int kMax = 20000;
  auto report = [&](int n) {
    TTarget t;
    t.mmsi = n;
    t.lat = 50.0 + (n % 1000) * 0.005;
    t.long_ = 2.0 + (n / 1000) * 0.01;
    form->DoTargetReceived(sender(), t);
  };
  for (int n = 1; n <= kMax; ++n) report(n);
  const TECMarkerGroup& group = *form->Map->Group("AISTargets");
  ASSERT_EQ(group.Count(), size_t{kMax});
  EXPECT_EQ(group.Marker(0)->property("mmsi"), "1");
  for (int n = kMax + 1; n <= kMax + 3; ++n) {
    SCOPED_TRACE(n);
    report(n);
    ASSERT_EQ(group.Count(), size_t{kMax});
    EXPECT_EQ(group.Marker(0)->property("mmsi"), std::to_string(n - kMax + 1));
    EXPECT_EQ(group.Marker(kMax - 1)->property("mmsi"), std::to_string(n));
    EXPECT_EQ(form->fTargetCounter, n);
    EXPECT_EQ(form->lblTargets->text(), QString::number(n));
  }
  // What the map draws adds up to the markers kept.
  form->Map->SetZoom(0);
  uint32_t drawn = 0;
  for (const auto& s : form->Map->SymbolsInView()) drawn += s.count;
  EXPECT_EQ(drawn, uint32_t{kMax});
}

}  // namespace
