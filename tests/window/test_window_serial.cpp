// The whole tester over pseudo-terminals: the window's buttons drive the link's detection and
// receiving, and the window shows what the receivers send.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>
#include <ostream>
#include <tuple>
#include <vector>

#include "ais_sentences.h"
#include "fake_receiver.h"
#include "platform/map.h"
#include "window/shape.h"
#include "window_fixture.h"

namespace {

// End-to-end tests of the main window driving a link over pseudo-terminal ports: each test adds
// ports, shows the window, attaches fake receivers to the link's GPS or AIS port, clicks Start or
// Stop, and checks the probes, indicator bars, alerts, port labels, log lines, coordinate labels
// and map markers. The order matters: ports must exist before ShowWithPulsesByHand, and receivers
// can be added only after it, because they bind to the link's ports and detect timer. Indicator
// pulses come only from IndicatorTimer.Trigger(). Publication happens only on Timer ticks, so
// position labels change only after Timer.Trigger() or a paced tick. A parameterized suite works
// the port combo boxes with synthesized key and mouse events before Start is pressed.
const std::string kGga = Gga("120000", "5230.000", "00500.000");
const std::string kRmc = Rmc("120001", "5230.600", "00500.000", "5.3", "12.5");

// Alert expected once detection succeeds. Every test that checks it finds the GPS on COM3, so the
// port is fixed in the text.
const char* const kGPSFound = "Verbinding met GPS is gemaakt (op port COM3).";
// Alert expected after a receiving GPS port fails; the vanished-receiver test compares the last
// alert with it.
const char* const kGPSVanished =
    "Onbekend commando ontvangen. Ga naar 'Instellingen | GPS' om deze opnieuw in te stellen.";

// Builds the QString halves of expected log lines from the std::string sentences.
QString Q(const std::string& aText) { return QString::fromStdString(aText); }

class SerialWindow : public WindowTest {
 protected:
  // Ports first, then the window and the link, then the receivers on the link's components.
  void ShowWithPulsesByHand() {
    // The link exists only after Show(), so the interval can be set only here. 24 * 60 * 60 * 1000
    // ms is 86,400,000 ms, one day.
    Show();
    // Pulses come from IndicatorTimer.Trigger(); its own tick would come only in a day.
    link->IndicatorTimer.SetInterval(24 * 60 * 60 * 1000);
  }
  // The receiver counts a probe while the link's GPS state is gpsSearching and answers with
  // aDetectionLine. Tests pass an empty line for a port that must not be detected.
  FakeReceiver& Gps(Pty& aPty, const std::string& aName, const std::string& aDetectionLine) {
    return Add(
        aPty, aName, link->ComPortGPS, [this] { return link->GPSState() == gpsSearching; },
        aDetectionLine);
  }
  FakeReceiver& Ais(Pty& aPty, const std::string& aName, const std::string& aDetectionLine) {
    return Add(
        aPty, aName, link->ComPortAIS, [this] { return link->AISState() == aisSearching; },
        aDetectionLine);
  }
  // A GPS receiver on COM3, found by a click on Start and receiving.
  FakeReceiver& StartGpsOnCom3() {
    // The port must exist before the window is shown; the receiver is added after, once the link
    // exists.
    Pty& pty = AddPort("COM3");
    ShowWithPulsesByHand();
    FakeReceiver& gps = Gps(pty, "COM3", kGga);
    form->btnGPSStart->click();
    // EXPECT rather than ASSERT, so the receiver reference is still returned and the calling test
    // goes on.
    EXPECT_TRUE(link->ComPortGPS.Active()) << "not started";
    return gps;
  }

  // Declared in the derived fixture, so these are destroyed before the base's members, the link
  // among them. The receivers hold the link's ports and detect timer.
  std::vector<std::unique_ptr<FakeReceiver>> receivers;  // go before the link

 private:
  FakeReceiver& Add(Pty& aPty, const std::string& aName, TComPort& aPort,
                    std::function<bool()> aSearching, const std::string& aLine) {
    // Each receiver lives in its own unique_ptr, so references handed out stay valid when the
    // vector grows.
    receivers.push_back(std::make_unique<FakeReceiver>(aPty, aName, aPort, link->timerDetect,
                                                       std::move(aSearching), aLine));
    return *receivers.back();
  }
};

// With no entry selected, Start searches COM1 and then COM3. The silent COM1 is probed once and
// COM3 answers at 4800.
TEST_F(SerialWindow, StartWithNothingSelectedSearchesEveryPortThenShowsTheFix) {
  Pty& com1 = AddPort("COM1");
  Pty& com3 = AddPort("COM3");
  ShowWithPulsesByHand();
  FakeReceiver& silent = Gps(com1, "COM1", "");
  FakeReceiver& gps = Gps(com3, "COM3", kGga);
  // Records the GPS bar colour at the moment each receiver is probed; yellow is expected for both,
  // as the search is still running.
  std::vector<QColor> barWhileListening;
  silent.OnProbed =
      gps.OnProbed = [&] { barWhileListening.push_back(ColorOf(form->shpGPSIndicator)); };

  // Index -1 is the "nothing selected" state that makes Start search every port.
  ASSERT_EQ(form->cbGPSPorts->currentIndex(), -1);
  form->btnGPSStart->click();

  EXPECT_EQ(silent.Probes(), 1);
  EXPECT_EQ(gps.Probes(), 1);
  EXPECT_EQ(gps.BaudAtLastProbe(), 4800);
  EXPECT_EQ(barWhileListening, (std::vector<QColor>{kYellow, kYellow}));
  EXPECT_EQ(ColorOf(form->shpGPSIndicator), kGreen);
  EXPECT_TRUE(Shows(form->shpGPSIndicator));
  EXPECT_EQ(form->lblGPSPort->text(), "COM3/4800");
  EXPECT_EQ(Alerts(), QStringList({kGPSFound}));
  ASSERT_TRUE(link->ComPortGPS.Active());
  // The AIS side was never started and keeps its red bar.
  EXPECT_EQ(ColorOf(form->shpAISIndicator), kRed);

  // Received, the link's own message, processed: in that order for each sentence.
  form->FlushLog();
  // The detection lines are flushed and cleared, so only the lines of the two sentences below are
  // compared.
  form->MemoLog->clear();
  form->cbLogAll->click();
  ASSERT_TRUE(gps.Say({kGga, kRmc}));
  // Two sentences with three log lines each make six.
  ASSERT_TRUE(spinUntil([&] { return LogLines().size() >= 6; }));
  EXPECT_EQ(
      LogLines(),
      QStringList({"NMEA Received: " + Q(kGga), "** Logged message: Processed $--GGA",
                   "NMEA after processing: " + Q(kGga), "NMEA Received: " + Q(kRmc),
                   "** Logged message: Processed $--RMC", "NMEA after processing: " + Q(kRmc)}));

  // Position labels change only on a publication tick. 5230.600 is 52° and 30.6′, so 52 + 30.6/60
  // = 52.51. The RMC came last, so its position is the one shown.
  link->Timer.Trigger();
  EXPECT_EQ(form->lblGPSLatitude->text(), "52.51000000 °");
  EXPECT_EQ(form->lblGPSLongitude->text(), "5.00000000 °");
  EXPECT_EQ(form->lblGPSSpeed->text(), "5.3 '");
  EXPECT_EQ(form->lblGPSCourse->text(), "12.5 °");
  EXPECT_EQ(form->lblGPSHeading->text(), "12.5 °");  // no heading sentence: it follows the course
  ASSERT_NE(form->fShip, nullptr);
  EXPECT_TRUE(form->fShip->Visible());
  EXPECT_NEAR(form->fShip->Latitude(), 52.51, 1e-9);
  // The marker angle is a whole number: course 12.5 shows as 12.
  EXPECT_EQ(form->fShip->Angle(), 12);
  EXPECT_NEAR(form->Map->CenterLatitude(), 52.51, 1e-9);
  EXPECT_TRUE(failures.empty());
}

// A receiver's usual output: GGA, RMC and HDT of the same fix once a second, in one burst at
// 4800 baud. The RMC repeats the position the GGA brought; still every publication tick after a
// burst shows the receiver's new position. Speed and course are the RMC's at every tick, also at
// one that falls between a GGA and its RMC.
TEST_F(SerialWindow, AReceiverSendingGGARMCAndHDTEachSecondMovesTheLabels) {
  FakeReceiver& gps = StartGpsOnCom3();
  struct {
    // Rows of the table: time, position in degrees and minutes, speed and course for the RMC, then
    // the latitude and longitude labels expected after that burst. For example, 5231.200 gives 52
    // + 31.2/60 = 52.52.
    const char *time, *lat, *lng, *speed, *course, *shownLat, *shownLng;
  } const seconds[] = {
      {"120010", "5230.000", "00500.000", "5.3", "45.0", "52.50000000 °", "5.00000000 °"},
      {"120011", "5230.600", "00500.600", "5.5", "47.0", "52.51000000 °", "5.01000000 °"},
      {"120012", "5231.200", "00501.200", "5.7", "49.0", "52.52000000 °", "5.02000000 °"},
      {"120013", "5231.800", "00501.800", "5.9", "51.0", "52.53000000 °", "5.03000000 °"},
  };
  // Every tick of the timer, paced or by hand: the labels then, and the RMC processed last.
  struct Shown {
    int rmc;
    QString speed, course;
  };
  std::vector<Shown> shown;
  int rmcs = 0;
  // The original handler is kept and chained, so processing still happens while RMC sentences are
  // counted. rfind with position 0 is a prefix test.
  const auto processed = link->OnAfterProcessed;
  link->OnAfterProcessed = [&](TObject* aSender, std::string aText) {
    if (aText.rfind("$GPRMC", 0) == 0) ++rmcs;
    processed(aSender, aText);
  };
  const auto publish = link->Timer.OnTimer;
  // Publishes first and only then records the labels, together with how many RMCs had been
  // processed at that tick. Ticks before the first RMC are skipped, because there is no row to
  // compare them with.
  link->Timer.OnTimer = [&](TObject* aSender) {
    publish(aSender);
    if (rmcs > 0) shown.push_back({rmcs, form->lblGPSSpeed->text(), form->lblGPSCourse->text()});
  };
  // At 4800 baud a character takes about 2 ms, so a three-sentence burst spans many 20 ms ticks,
  // some of them between a GGA and its RMC.
  link->Timer.SetInterval(20);  // ticks inside each burst, as the 1153 ms pace falls anywhere

  int burst = 0;
  for (const auto& second : seconds) {
    SCOPED_TRACE(second.time);
    // Headings 40.0 to 43.0, one per burst; the last one, 43.0, is checked after the loop.
    const std::string hdt = Hdt(std::to_string(40 + burst++) + ".0");
    gps.SayAtBaud({Gga(std::string(second.time) + ".00", second.lat, second.lng),
                   Rmc(second.time, second.lat, second.lng, second.speed, second.course), hdt},
                  4800);
    const QString lastOfBurst = "NMEA after processing: " + Q(hdt);
    // Waits until the whole burst is written and its last sentence, the HDT, is processed.
    // Sentences are processed in order, so the GGA and RMC are done by then.
    ASSERT_TRUE(spinUntil([&] { return gps.Said() && LogLines().contains(lastOfBurst); }));
    // Forces one tick after the full burst, whatever the paced ticks did.
    link->Timer.Trigger();
    EXPECT_EQ(form->lblGPSLatitude->text().toStdString(), second.shownLat);
    EXPECT_EQ(form->lblGPSLongitude->text().toStdString(), second.shownLng);
  }
  // Stops paced ticks, so nothing is added to shown while it is checked.
  link->Timer.SetEnabled(false);
  EXPECT_EQ(form->lblGPSHeading->text(), "43.0 °");
  ASSERT_FALSE(shown.empty());
  for (const Shown& s : shown) {
    SCOPED_TRACE(s.rmc);
    // rmc is 1-based: one processed RMC selects seconds[0]. The bound keeps the index inside the
    // four rows.
    ASSERT_LE(s.rmc, 4);
    EXPECT_EQ(s.speed, QString(seconds[s.rmc - 1].speed) + " '");
    EXPECT_EQ(s.course, QString(seconds[s.rmc - 1].course) + " °");
  }
  EXPECT_TRUE(failures.empty());
}

// Only the selected COM3 is probed for GPS; COM1 also answers but must stay unprobed. The AIS side
// on COM4 is detected at 38400.
TEST_F(SerialWindow, ASelectedPortIsTheOnlyOneProbedAtTheReceiversRate) {
  Pty& com1 = AddPort("COM1");
  Pty& com3 = AddPort("COM3");
  Pty& com4 = AddPort("COM4");
  ShowWithPulsesByHand();
  FakeReceiver& other = Gps(com1, "COM1", kGga);
  FakeReceiver& gps = Gps(com3, "COM3", kGga);
  FakeReceiver& ais = Ais(com4, "COM4", Type1Sentence({}));

  form->cbGPSPorts->setCurrentIndex(form->cbGPSPorts->findText("COM3"));
  form->btnGPSStart->click();
  form->cbAISPorts->setCurrentIndex(form->cbAISPorts->findText("COM4"));
  form->btnAISStart->click();

  EXPECT_EQ(other.Probes(), 0);
  EXPECT_EQ(gps.Probes(), 1);
  EXPECT_EQ(gps.BaudAtLastProbe(), 4800);
  EXPECT_EQ(ais.Probes(), 1);
  EXPECT_EQ(ais.BaudAtLastProbe(), 38400);
  EXPECT_EQ(form->lblGPSPort->text(), "COM3/4800");
  EXPECT_EQ(form->lblAISPort->text(), "COM4/38400");
  EXPECT_EQ(Alerts(), QStringList({kGPSFound, "Verbinding met AIS is gemaakt (op port COM4)."}));
  EXPECT_EQ(ColorOf(form->shpAISIndicator), kGreen);
  EXPECT_TRUE(link->ComPortGPS.Active());
  EXPECT_TRUE(link->ComPortAIS.Active());
}

// Each type 1 report adds a marker, including a repeated MMSI: three reports make three markers
// and a target count of 3.
TEST_F(SerialWindow, AisReportsBecomeMarkersAndTheOptionBoxesActAsTheyShow) {
  Pty& com2 = AddPort("COM2");
  ShowWithPulsesByHand();
  FakeReceiver& ais = Ais(com2, "COM2", Type1Sentence({}));
  form->btnAISStart->click();
  ASSERT_TRUE(link->ComPortAIS.Active());

  Type1Report a, b;
  a.mmsi = 2440001;
  b.mmsi = 211234567;
  // 53.5° × 600000 = 32,100,000, the raw value the marker must turn back into 53.5.
  b.latRaw = static_cast<int32_t>(53.5 * 600000);
  // An RMC sent on the AIS port; whether it is processed depends on the "Use GPS signal" option.
  const std::string gpsOnAisPort = Rmc("120002", "5231.000", "00501.000", "4.0", "90.0");
  // "Use GPS signal" shows ticked, so the transponder's own GPS sentence is processed.
  ASSERT_TRUE(form->cbAISUseGPS->isChecked());
  ASSERT_TRUE(ais.Say({Type1Sentence(a), Type1Sentence(b), Type1Sentence(a), gpsOnAisPort}));
  const QString processed = "NMEA after processing: " + Q(gpsOnAisPort);
  // Waiting for the RMC's processed line is enough, because it was sent after the three reports.
  ASSERT_TRUE(spinUntil([&] { return LogLines().contains(processed); }));
  EXPECT_EQ(form->lblTargets->text(), "3");
  const TECMarkerGroup* group = form->Map->Group("AISTargets");
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->Count(), 3u);
  EXPECT_EQ(group->Marker(0)->property("mmsi"), "2440001");
  EXPECT_EQ(group->Marker(1)->property("mmsi"), "211234567");
  EXPECT_NEAR(group->Marker(1)->Latitude(), 53.5, 1e-6);
  EXPECT_EQ(group->Marker(2)->property("mmsi"), "2440001");

  // Unticked, the option is off: the next GPS sentence on the AIS port is logged, not processed.
  form->cbAISUseGPS->click();
  ASSERT_FALSE(link->AISUseGPS());
  form->FlushLog();
  form->MemoLog->clear();
  // With the option off, the RMC gets only a Received line and no processing lines, while the
  // report is processed and raises the count to 4.
  ASSERT_TRUE(ais.Say({gpsOnAisPort, Type1Sentence(b)}));
  ASSERT_TRUE(spinUntil([&] { return form->lblTargets->text() == "4"; }));
  EXPECT_EQ(LogLines(), QStringList({"NMEA Received: " + Q(gpsOnAisPort),
                                     "NMEA Received: " + Q(Type1Sentence(b)),
                                     "NMEA after processing: " + Q(Type1Sentence(b))}));
  // No Timer tick was given, so the ship marker was never created.
  EXPECT_EQ(form->fShip, nullptr);  // nothing published yet: no tick
}

// A search that finds nothing keeps the bar red and shown, raises no alert, leaves the default
// port label and logs "No GPS found".
TEST_F(SerialWindow, NoReceiverLeavesTheBarRedWithoutAlert) {
  Pty& com1 = AddPort("COM1");
  ShowWithPulsesByHand();
  FakeReceiver& silent = Gps(com1, "COM1", "");
  form->cbLogAll->click();
  form->btnGPSStart->click();

  EXPECT_EQ(silent.Probes(), 1);
  EXPECT_EQ(ColorOf(form->shpGPSIndicator), kRed);
  EXPECT_TRUE(Shows(form->shpGPSIndicator));
  EXPECT_TRUE(Alerts().isEmpty());
  EXPECT_EQ(form->lblGPSPort->text(), "GPS Port");
  EXPECT_FALSE(link->ComPortGPS.Active());
  EXPECT_TRUE(LogLines().contains("** Logged message: No GPS found"));
}

// The bar a pulse had hidden shows red with the failure.
TEST_F(SerialWindow, AVanishedReceiverTurnsItsBarRedWithAnAlert) {
  StartGpsOnCom3();
  // One pulse hides the bar; the failure below must show it again in red.
  link->IndicatorTimer.Trigger();
  ASSERT_FALSE(Shows(form->shpGPSIndicator));

  // ptys.front() is COM3, the only port. Closing the master end makes the receiving port fail.
  ptys.front()->CloseMaster();
  // Two alerts: the detection alert and then the vanished alert.
  ASSERT_TRUE(spinUntil([&] { return Alerts().size() == 2; }));
  EXPECT_EQ(Alerts().back(), kGPSVanished);
  EXPECT_EQ(ColorOf(form->shpGPSIndicator), kRed);
  EXPECT_TRUE(Shows(form->shpGPSIndicator));
  EXPECT_FALSE(link->ComPortGPS.Active());
  EXPECT_TRUE(failures.empty());
}

// Stop closes the port and sets gpsDisconnected, but keeps the green bar and the "COM3/4800"
// label. Once stopped, a further pulse must leave the bar shown.
TEST_F(SerialWindow, StopClosesThePortAndLeavesBarAndLabel) {
  StartGpsOnCom3();
  form->cbLogAll->click();
  link->IndicatorTimer.Trigger();
  link->IndicatorTimer.Trigger();
  form->btnGPSStop->click();

  EXPECT_FALSE(link->ComPortGPS.Active());
  EXPECT_EQ(link->GPSState(), gpsDisconnected);
  EXPECT_EQ(ColorOf(form->shpGPSIndicator), kGreen);
  EXPECT_TRUE(Shows(form->shpGPSIndicator));
  EXPECT_EQ(form->lblGPSPort->text(), "COM3/4800");
  EXPECT_TRUE(LogLines().contains("** Logged message: GPS Stopped"));
  link->IndicatorTimer.Trigger();  // no pulse once stopped
  EXPECT_TRUE(Shows(form->shpGPSIndicator));
}

// Both boxes had a selection (GPS index 0, AIS index 1). After each device change both lists are
// refilled with the current ports and have no selection.
TEST_F(SerialWindow, DeviceChangesRefillBothLists) {
  AddPort("COM1");
  AddPort("COM3");
  ShowWithPulsesByHand();
  form->cbGPSPorts->setCurrentIndex(0);
  form->cbAISPorts->setCurrentIndex(1);
  auto lists = [&](const QStringList& aEntries) {
    // True only when every box holds exactly aEntries and has index -1.
    for (const QComboBox* box : {form->cbGPSPorts, form->cbAISPorts}) {
      QStringList entries;
      for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
      if (entries != aEntries || box->currentIndex() != -1) return false;
    }
    return true;
  };

  // The change reaches the window through the event loop, so the test spins until the lists match.
  ASSERT_TRUE(ports.Remove("COM1"));
  EXPECT_TRUE(spinUntil([&] { return lists({"COM3"}); }));
  AddPort("COM5");
  EXPECT_TRUE(spinUntil([&] { return lists({"COM3", "COM5"}); }));
}

}  // namespace

namespace {

// Closing the window stops only the GPS side, with the "GPS Stopped" log line. The AIS port stays
// receiving until the link itself is destroyed.
TEST_F(SerialWindow, ClosingStopsTheGpsSideAndLeavesTheAisSideToTheLink) {
  Pty& com3 = AddPort("COM3");
  Pty& com4 = AddPort("COM4");
  ShowWithPulsesByHand();
  Gps(com3, "COM3", kGga);
  Ais(com4, "COM4", Type1Sentence({}));
  form->btnGPSStart->click();
  form->btnAISStart->click();
  ASSERT_TRUE(link->ComPortGPS.Active());
  ASSERT_TRUE(link->ComPortAIS.Active());
  form->cbLogAll->click();

  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(link->ComPortGPS.Active());
  EXPECT_EQ(link->GPSState(), gpsDisconnected);
  EXPECT_TRUE(LogLines().contains("** Logged message: GPS Stopped"));
  EXPECT_TRUE(link->ComPortAIS.Active());  // released when the link goes
  EXPECT_EQ(link->AISState(), aisReceiving);
  EXPECT_TRUE(failures.empty());
}

// The window closes from inside the first probe; no further port is probed and nothing starts
// after the window has gone.
class ClosingWindow : public SerialWindow {
 protected:
  // COM1 is silent and its OnProbed closes the window. COM3 would answer, but it must never be
  // probed, and both ports must end inactive and disconnected.
  void CloseDuringSearch(bool aGpsSide) {
    Pty& com1 = AddPort("COM1");
    Pty& com3 = AddPort("COM3");
    ShowWithPulsesByHand();
    // The detection answer for the side under test: a GGA for GPS, an empty type 1 report for AIS.
    const std::string answer = aGpsSide ? kGga : Type1Sentence({});
    FakeReceiver& first = aGpsSide ? Gps(com1, "COM1", "") : Ais(com1, "COM1", "");
    FakeReceiver& found = aGpsSide ? Gps(com3, "COM3", answer) : Ais(com3, "COM3", answer);
    first.OnProbed = [&] { form->close(); };

    (aGpsSide ? form->btnGPSStart : form->btnAISStart)->click();

    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(first.Probes(), 1);
    EXPECT_EQ(found.Probes(), 0);
    EXPECT_FALSE(link->ComPortGPS.Active());
    EXPECT_FALSE(link->ComPortAIS.Active());
    EXPECT_EQ(link->GPSState(), gpsDisconnected);
    EXPECT_EQ(link->AISState(), aisDisconnected);
    EXPECT_TRUE(failures.empty());
  }
};

TEST_F(ClosingWindow, DuringAGpsSearchEndsIt) { CloseDuringSearch(true); }
TEST_F(ClosingWindow, DuringAnAisSearchEndsIt) { CloseDuringSearch(false); }

TEST_F(SerialWindow, TheHiddenNetworkButtonStartsTheClientOnTheLoopback) {
  ShowWithPulsesByHand();
  EXPECT_TRUE(form->btnStartClient->isHidden());
  form->btnStartClient->click();
  EXPECT_EQ(link->TCPHost(), "127.0.0.1");
  EXPECT_EQ(link->TCPPort(), 1001);
  link->StopTCP();
}

}  // namespace

namespace {

// The port boxes as a user works them: keys typed into the edit field, entries picked from the
// open list with the mouse, focus moving on to the Start button, which is then pressed.
struct BoxStep {
  // kPick clicks an entry in the open list. kSelectAll sends Ctrl+A. kType sends each character of
  // text. kLeave moves focus to Start.
  enum Kind { kPick, kSelectAll, kType, kBackspace, kReturn, kLeave } kind;
  QString text;  // the entry picked or the text typed
};

struct BoxCase {
  const char* name;
  std::vector<BoxStep> steps;
  // Compared with currentText(), so typed text that matches no entry can appear here.
  QString shown;             // the box's text before Start
  bool selected;             // an entry is selected before Start
  // One flag per port, in the order the ports are added: true where the receiver was probed at
  // least once.
  std::vector<bool> probed;  // COM1, COM2, COM3
};

// gtest uses this overload to print a case by its name.
void PrintTo(const BoxCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

// Press and release are delivered synchronously to the widget, with aText as the text a line edit
// inserts.
void SendKey(QWidget& aTo, int aKey, Qt::KeyboardModifiers aModifiers, const QString& aText) {
  QKeyEvent press(QEvent::KeyPress, aKey, aModifiers, aText);
  QApplication::sendEvent(&aTo, &press);
  QKeyEvent release(QEvent::KeyRelease, aKey, aModifiers, aText);
  QApplication::sendEvent(&aTo, &release);
}

// Opens the popup and clicks the centre of the entry's rectangle on the list's viewport, press
// then release. Processing events lets the popup close, which is then checked.
void PickFromList(QComboBox& aBox, const QString& aEntry) {
  aBox.showPopup();
  QAbstractItemView& list = *aBox.view();
  ASSERT_TRUE(list.isVisible());
  const QPoint at = list.visualRect(aBox.model()->index(aBox.findText(aEntry), 0)).center();
  QWidget& area = *list.viewport();
  QMouseEvent press(QEvent::MouseButtonPress, at, area.mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&area, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, area.mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&area, &release);
  QApplication::processEvents();
  EXPECT_FALSE(list.isVisible());
}

class PortBox : public SerialWindow,
                public testing::WithParamInterface<std::tuple<bool, BoxCase>> {};

// COM1 and COM2 stay silent and COM3 answers: a search of every port probes all three, a
// selected port is the only one probed.
TEST_P(PortBox, StartProbesOnlyAPickedEntry) {
  // gpsSide selects the GPS or AIS box, Start button and receivers; c is the step script and its
  // expected outcome.
  const auto& [gpsSide, c] = GetParam();
  const char* const names[] = {"COM1", "COM2", "COM3"};
  std::vector<Pty*> lines;
  for (const char* name : names) lines.push_back(&AddPort(name));
  ShowWithPulsesByHand();
  const std::string answer = gpsSide ? kGga : Type1Sentence({});
  std::vector<FakeReceiver*> fakes;
  for (size_t i = 0; i < 3; ++i) {
    // Only COM3 (i == 2) answers, so a search of every port ends there.
    const std::string line = i == 2 ? answer : "";
    fakes.push_back(gpsSide ? &Gps(*lines[i], names[i], line) : &Ais(*lines[i], names[i], line));
  }
  QComboBox& box = *(gpsSide ? form->cbGPSPorts : form->cbAISPorts);
  QPushButton& start = *(gpsSide ? form->btnGPSStart : form->btnAISStart);
  QLineEdit& edit = *box.lineEdit();
  // Focus has to start in the edit field, so that kLeave really moves focus out of it.
  form->activateWindow();
  QApplication::setActiveWindow(form.get());
  edit.setFocus();
  ASSERT_TRUE(edit.hasFocus());

  for (const BoxStep& step : c.steps) {
    switch (step.kind) {
      case BoxStep::kPick: PickFromList(box, step.text); break;
      case BoxStep::kSelectAll: SendKey(edit, Qt::Key_A, Qt::ControlModifier, {}); break;
      case BoxStep::kType:
        // Each character goes as its own key event with key code 0 and the character as text, as
        // typed input.
        for (const QChar ch : step.text) SendKey(edit, 0, Qt::NoModifier, QString(ch));
        break;
      case BoxStep::kBackspace: SendKey(edit, Qt::Key_Backspace, Qt::NoModifier, {}); break;
      case BoxStep::kReturn: SendKey(edit, Qt::Key_Return, Qt::NoModifier, {}); break;
      case BoxStep::kLeave:
        start.setFocus();
        EXPECT_FALSE(edit.hasFocus());
        break;
    }
  }
  EXPECT_EQ(box.currentText(), c.shown);
  EXPECT_EQ(box.currentIndex() >= 0, c.selected);
  // Typing, even text matching no entry such as "COM7", must not add items.
  EXPECT_EQ(box.count(), 3);  // typed text adds no entry

  start.click();
  std::vector<bool> probed;
  for (const FakeReceiver* r : fakes) probed.push_back(r->Probes() > 0);
  EXPECT_EQ(probed, c.probed);
  // Without a selection the search runs over every port and finds COM3, at 4800 for GPS or 38400
  // for AIS.
  if (!c.selected) {
    EXPECT_EQ((gpsSide ? form->lblGPSPort : form->lblAISPort)->text(),
              gpsSide ? "COM3/4800" : "COM3/38400");
  }
  EXPECT_TRUE(failures.empty());
}

using S = BoxStep;
// Flags in COM1, COM2, COM3 order: every port searched, or only the picked COM2 or COM1.
const std::vector<bool> kEvery{true, true, true};
const std::vector<bool> kCom2Only{false, true, false};
const std::vector<bool> kCom1Only{true, false, false};

// Eight cases on both sides make sixteen tests. Once text is edited after a pick, the selection is
// lost, even when the result equals an entry ("COM1", "COM2", "com2"). Only a pick made last keeps
// a selection and limits the probe to that port.
INSTANTIATE_TEST_SUITE_P(
    GpsAndAis, PortBox,
    testing::Combine(
        testing::Bool(),
        testing::Values(
            BoxCase{"Picked", {{S::kPick, "COM2"}, {S::kLeave, {}}}, "COM2", true, kCom2Only},
            BoxCase{"TypedOverAPick",
                    {{S::kPick, "COM2"}, {S::kSelectAll, {}}, {S::kType, "COM7"}, {S::kLeave, {}}},
                    "COM7",
                    false,
                    kEvery},
            BoxCase{"OneCharacterOfAPickChanged",
                    {{S::kPick, "COM2"}, {S::kBackspace, {}}, {S::kType, "1"}, {S::kLeave, {}}},
                    "COM1",
                    false,
                    kEvery},
            BoxCase{"AnEntryRetypedAfterItsPick",
                    {{S::kPick, "COM2"}, {S::kBackspace, {}}, {S::kType, "2"}, {S::kLeave, {}}},
                    "COM2",
                    false,
                    kEvery},
            BoxCase{"TypedAloneThenFocusLeaves",
                    {{S::kType, "COM1"}, {S::kLeave, {}}},
                    "COM1",
                    false,
                    kEvery},
            BoxCase{"TypedAloneInOtherCase",
                    {{S::kType, "com2"}, {S::kLeave, {}}},
                    "com2",
                    false,
                    kEvery},
            BoxCase{"TypedAloneThenReturn",
                    {{S::kType, "COM2"}, {S::kReturn, {}}, {S::kLeave, {}}},
                    "COM2",
                    false,
                    kEvery},
            BoxCase{"TypedThenPicked",
                    {{S::kType, "COM7"}, {S::kPick, "COM1"}, {S::kLeave, {}}},
                    "COM1",
                    true,
                    kCom1Only})),
    [](const testing::TestParamInfo<PortBox::ParamType>& aInfo) {
      // Test names join the side and the case name, for example "GpsPicked" or
      // "AisTypedThenPicked".
      return std::string(std::get<0>(aInfo.param) ? "Gps" : "Ais") + std::get<1>(aInfo.param).name;
    });

}  // namespace
