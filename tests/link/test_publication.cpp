#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <stdexcept>

#include "ais_sentences.h"
#include "link_fixture.h"
#include "platform/comport.h"  // ComExceptions

namespace {

using Names = std::vector<std::string>;
using PublicationTest = LinkTest;

const Names kAllFour = {"OnPositionChange", "OnGPSChange", "OnSpeedChange",   "OnGPSChange",
                        "OnCourseChange",   "OnGPSChange", "OnHeadingChange", "OnGPSChange"};

std::vector<double> Fix(TDateTime t, double lat, double lng, double speed, double course,
                        double heading) {
  return {t, lat, lng, speed, course, heading};
}

TEST_F(PublicationTest, ATickPublishesEachChangedKindInOrderThenTheWholeFix) {
  ASSERT_EQ(link.ParseNMEA(Rmc("123519", "4807.0380", "01131.0000", "22.4", "84.4")), 0);
  const TDateTime t = MakeDateTime(2024, 5, 17, 12, 35, 19);
  const double lat = link.Lat(), lng = link.Lng();
  double headingInCourseHandler = -1;
  auto recordCourse = link.OnCourseChange;
  link.OnCourseChange = [&](TObject* s, TDateTime d, double c) {
    headingInCourseHandler = link.Heading();
    recordCourse(s, d, c);
  };
  rec.Clear();

  Tick();
  ASSERT_EQ(rec.Names(), kAllFour);
  const auto& e = rec.events;
  EXPECT_EQ(e[0].values, (std::vector<double>{t, lat, lng}));
  EXPECT_EQ(e[2].values, (std::vector<double>{t, 22.4}));
  EXPECT_EQ(e[4].values, (std::vector<double>{t, 84.4}));
  EXPECT_EQ(e[6].values, (std::vector<double>{t, 84.4}));
  // The heading follows the course from right after OnCourseChange on.
  EXPECT_EQ(headingInCourseHandler, 0.0);
  EXPECT_EQ(e[1].values, Fix(t, lat, lng, 22.4, 84.4, 0.0));
  EXPECT_EQ(e[3].values, Fix(t, lat, lng, 22.4, 84.4, 0.0));
  EXPECT_EQ(e[5].values, Fix(t, lat, lng, 22.4, 84.4, 84.4));
  EXPECT_EQ(e[7].values, Fix(t, lat, lng, 22.4, 84.4, 84.4));
  for (const auto& ev : e) EXPECT_EQ(ev.sender, &link);
  EXPECT_EQ(link.fOldHeading, 84.4);
  EXPECT_EQ(link.ChangeFlags(), (TestLink::Flags{false, false, false, false, false}));

  rec.Clear();
  Tick();  // nothing changed since
  EXPECT_TRUE(rec.events.empty());
}

TEST_F(PublicationTest, OnceAHeadingSentenceCameCourseAndHeadingGoTheirOwnWays) {
  ASSERT_EQ(link.ParseNMEA(Hdt("100.0")), 0);
  Tick();
  EXPECT_EQ(rec.Names(), (Names{"OnLog", "OnAfterProcessed", "OnHeadingChange", "OnGPSChange"}));
  rec.Clear();

  ASSERT_EQ(link.ParseNMEA(Rmc("123519", "4807.0380", "01131.0000", "22.4", "84.4")), 0);
  rec.Clear();
  Tick();
  EXPECT_EQ(rec.Names(), (Names{"OnPositionChange", "OnGPSChange", "OnSpeedChange", "OnGPSChange",
                                "OnCourseChange", "OnGPSChange"}));
  EXPECT_EQ(link.Heading(), 100.0);
  EXPECT_EQ(rec.events.back().values[5], 100.0);

  // A heading alone carries the fix time the other sentences left.
  ASSERT_EQ(link.ParseNMEA(Hdt("101.5")), 0);
  rec.Clear();
  Tick();
  EXPECT_EQ(rec.Names(), (Names{"OnHeadingChange", "OnGPSChange"}));
  EXPECT_EQ(rec.events[0].values,
            (std::vector<double>{MakeDateTime(2024, 5, 17, 12, 35, 19), 101.5}));
}

// Only a tick clears a flag: a later sentence that finds its value unchanged (an RMC repeating the
// GGA of the same second) or a value that changes and changes back leaves the change standing,
// and the tick publishes it once, with the value the fix holds then. A GGA after an RMC keeps the
// RMC's speed and course, so with the same RMC values after it only the position changed.
TEST_F(PublicationTest, AChangeStaysFlaggedUntilATickPublishesIt) {
  const double lat1 = 52.0 + 1.0 / 60;
  struct {
    const char* what;
    std::vector<std::string> sentences;
    Names published;
    double lat, heading;
  } const cases[] = {
      {"GGA then RMC of the same position",
       {Gga("120010.00", "5201.0000", "00400.0000"),
        Rmc("120010", "5201.0000", "00400.0000", "5.5", "84.4")},
       {"OnPositionChange"},
       lat1,
       100.0},
      {"GGA, RMC and HDT of one second, as a receiver sends them",
       {Gga("120010.00", "5201.0000", "00400.0000"),
        Rmc("120010", "5201.0000", "00400.0000", "6.5", "84.4"), Hdt("101.0")},
       {"OnPositionChange", "OnSpeedChange", "OnHeadingChange"},
       lat1,
       101.0},
      {"a position that moves and comes back",
       {Rmc("120010", "5201.0000", "00400.0000", "5.5", "84.4"),
        Rmc("120020", "5200.0000", "00400.0000", "5.5", "84.4")},
       {"OnPositionChange"},
       52.0,
       100.0},
      {"a heading that turns and turns back",
       {Hdt("120.0"), Hdt("100.0")},
       {"OnHeadingChange"},
       52.0,
       100.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestLink fresh;
    EventRecorder heard(fresh);
    ASSERT_EQ(fresh.ParseNMEA(Rmc("120000", "5200.0000", "00400.0000", "5.5", "84.4")), 0);
    ASSERT_EQ(fresh.ParseNMEA(Hdt("100.0")), 0);
    fresh.Timer.Trigger();

    for (const auto& sentence : c.sentences) ASSERT_EQ(fresh.ParseNMEA(sentence), 0) << sentence;
    heard.Clear();
    fresh.Timer.Trigger();
    EXPECT_EQ(
        heard.Only({"OnPositionChange", "OnSpeedChange", "OnCourseChange", "OnHeadingChange"}),
        c.published);
    EXPECT_EQ(heard.Named("OnGPSChange").size(), c.published.size());
    const auto positions = heard.Named("OnPositionChange");
    if (!positions.empty()) {
      EXPECT_EQ(positions[0].values[1], c.lat);
    }
    const auto headings = heard.Named("OnHeadingChange");
    if (!headings.empty()) {
      EXPECT_EQ(headings[0].values[1], c.heading);
    }
    EXPECT_EQ(fresh.ChangeFlags(), (TestLink::Flags{false, false, false, false, false}));

    heard.Clear();
    fresh.Timer.Trigger();  // once
    EXPECT_TRUE(heard.events.empty());
  }
}

// A receiver's second: the RMC finds the position the GGA left, yet the position reaches the
// host at every tick that follows a new one.
TEST_F(PublicationTest, AReceiverSendingGGARMCAndHDTEverySecondIsPublishedEverySecond) {
  for (int second = 0; second < 4; ++second) {
    SCOPED_TRACE(second);
    const std::string time = "1200" + std::to_string(10 + second);
    const std::string lat = "520" + std::to_string(second) + ".0000";
    ASSERT_EQ(link.ParseNMEA(Gga(time + ".00", lat, "00400.0000")), 0);
    ASSERT_EQ(link.ParseNMEA(Rmc(time, lat, "00400.0000", "5.5", "84.4")), 0);
    ASSERT_EQ(link.ParseNMEA(Hdt("84.0")), 0);
    rec.Clear();
    Tick();
    const auto positions = rec.Named("OnPositionChange");
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].values[1], 52.0 + second / 60.0);
  }
}

// Receivers send a second's RMC before or after its GGA, or GGA alone. What a tick publishes is
// the receiver's own speed and course wherever it sent an RMC; a GGA derives only after a GGA, or
// as the first sentence of a new GPS input. What is not a GPS input, or writes no position, leaves
// the RMC's hold on the GGA of its second.
TEST_F(PublicationTest, SpeedAndCourseAreTheRMCsWhateverTheOrderOfTheSentences) {
  // Two seconds 10 s apart on the equator, 0.0167' east: about 6 knots at 90 degrees if derived.
  const std::string gga[] = {Gga("120000.00", "0000.0000", "00400.0000"),
                             Gga("120010.00", "0000.0000", "00400.0167")};
  const std::string rmc[] = {Rmc("120000", "0000.0000", "00400.0000", "5.5", "80.0"),
                             Rmc("120010", "0000.0000", "00400.0167", "6.5", "85.0")};
  const std::vector<std::string> vdo[] = {{AsVDO(kType5Part1), AsVDO(kType5Part2)},
                                          {AsVDO(kType24A)},
                                          {Type1Sentence(NoFixReport(), "VDO")}};
  Pty gpsPty, aisPty;
  ASSERT_TRUE(ports.Link("COM3", gpsPty.SlavePath()));
  ASSERT_TRUE(ports.Link("COM4", aisPty.SlavePath()));
  QTemporaryDir dir;
  // A u-blox recording begins with a TXT; its GGA is the one that second 1 plays.
  const std::string recording = dir.filePath("ublox.nmea").toStdString();
  std::ofstream(recording) << "$GPTXT,01,01,02,u-blox ag - www.u-blox.com*50\n" << gga[1] << "\n";

  constexpr double kDerived = -1;  // about 6 knots and 90 degrees
  constexpr double kAny = -2;      // the first GGA of a link: whatever it derives
  struct Step {
    // G, R: that second's GGA or RMC; S, A: the GPS or the AIS port starts; V: VDO report
    // `second` without a position; P: a playback of the recording, and its GGA played; M: the
    // position mode on; T: a tick
    char what;
    int second;
    double speed = 0, course = 0;  // published after a tick
  };
  struct {
    const char* order;
    std::vector<Step> steps;
  } const cases[] = {
      {"RMC before GGA",
       {{'R', 0},
        {'G', 0},
        {'T', 0, 5.5, 80.0},
        {'R', 1},
        {'T', 1, 6.5, 85.0},
        {'G', 1},
        {'T', 1, 6.5, 85.0}}},
      {"GGA before RMC",
       {{'G', 0},
        {'R', 0},
        {'T', 0, 5.5, 80.0},
        {'G', 1},
        {'T', 1, 5.5, 80.0},
        {'R', 1},
        {'T', 1, 6.5, 85.0}}},
      {"GGA only", {{'G', 0}, {'T', 0, kAny, kAny}, {'G', 1}, {'T', 1, kDerived, kDerived}}},
      // A new GPS input forgets the RMC: the GGA derives again, against the mark of no previous
      // value.
      {"RMC, the GPS port starts, GGA",
       {{'R', 0}, {'T', 0, 5.5, 80.0}, {'S', 0}, {'G', 1}, {'T', 1, 0.0, 0.0}}},
      {"RMC, a playback of a recording that begins with a TXT",
       {{'R', 0}, {'T', 0, 5.5, 80.0}, {'P', 1}, {'T', 1, 0.0, 0.0}}},
      // The position mode writes no marks: its GGAs derive from the fix before, as after a GGA.
      {"RMC, the position mode on, GGA",
       {{'R', 0}, {'T', 0, 5.5, 80.0}, {'M', 0}, {'G', 1}, {'T', 1, kDerived, kDerived}}},
      {"RMC, the AIS port starts, GGA",
       {{'R', 0}, {'G', 0}, {'R', 1}, {'A', 1}, {'G', 1}, {'T', 1, 6.5, 85.0}}},
      {"RMC, a VDO of type 5, GGA",
       {{'R', 0}, {'G', 0}, {'R', 1}, {'V', 0}, {'G', 1}, {'T', 1, 6.5, 85.0}}},
      {"RMC, a VDO of type 24, GGA",
       {{'R', 0}, {'G', 0}, {'R', 1}, {'V', 1}, {'G', 1}, {'T', 1, 6.5, 85.0}}},
      {"RMC, a VDO of type 1 without a fix, GGA",
       {{'R', 0}, {'G', 0}, {'R', 1}, {'V', 2}, {'G', 1}, {'T', 1, 6.5, 85.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    NMEABuffer.clear();
    TestLink fresh;
    EventRecorder heard(fresh);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(std::string(1, step.what) + std::to_string(step.second));
      switch (step.what) {
        case 'G': ASSERT_EQ(fresh.ParseNMEA(gga[step.second]), 0); break;
        case 'R': ASSERT_EQ(fresh.ParseNMEA(rmc[step.second]), 0); break;
        case 'S':
          fresh.ComPortGPS.DeviceName = "\\\\.\\COM3";
          fresh.fGPSDetected = true;
          fresh.StartGPS();
          ASSERT_TRUE(fresh.GPSStarted());
          break;
        case 'A':
          fresh.ComPortAIS.DeviceName = "\\\\.\\COM4";
          fresh.fAISDetected = true;
          fresh.StartAIS();
          ASSERT_TRUE(fresh.AISStarted());
          break;
        case 'V': {
          int result = -1;
          for (const auto& s : vdo[step.second]) result = fresh.ParseNMEA(s);
          ASSERT_EQ(result, 0);
          break;
        }
        case 'P':
          fresh.Play(recording, 100, 0);
          ASSERT_EQ(fresh.GPSState(), gpsPlaying);
          fresh.timerSimulate.Trigger();
          ASSERT_EQ(heard.Named("OnNMEAReceived").back().text, gga[step.second]);
          break;
        case 'M': fresh.ProcessAsNMEA(true); break;
        case 'T': {
          fresh.Timer.Trigger();
          const auto published = heard.Named("OnGPSChange");  // what the host holds now
          ASSERT_FALSE(published.empty());
          const auto& fix = published.back().values;  // time, lat, lng, speed, course, heading
          EXPECT_EQ(fix[2], step.second == 0 ? 4.0 : 4.0 + 0.0167 / 60);
          if (step.speed == kDerived) {
            EXPECT_NEAR(fix[3], 6.0, 0.05);
            EXPECT_NEAR(fix[4], 90.0, 1e-6);
          } else if (step.speed != kAny) {
            EXPECT_EQ(fix[3], step.speed);
            EXPECT_EQ(fix[4], step.course);
          }
          EXPECT_EQ(fix[5], fix[4]);  // no heading sentence: the heading follows the course
          break;
        }
      }
    }
    gProcessMouseAsNMEA = false;
  }
}

// A u-blox receiver's second, in its own order and in the other.
TEST_F(PublicationTest, AnRMCAndTheGGAOfItsSecondPublishTheRMCsSpeedAndCourse) {
  const std::string rmc =
      "$GPRMC,143306.50,A,5546.82983,N,02334.72123,E,30.324,221.16,091209,,,A*52";
  const std::string gga =
      "$GPGGA,143306.50,5546.82983,N,02334.72123,E,1,09,1.26,128.9,M,26.9,M,,*50";
  for (const bool rmcFirst : {true, false}) {
    SCOPED_TRACE(rmcFirst ? "RMC, GGA" : "GGA, RMC");
    TestLink fresh;
    EventRecorder heard(fresh);
    ASSERT_EQ(fresh.ParseNMEA(rmcFirst ? rmc : gga), 0);
    ASSERT_EQ(fresh.ParseNMEA(rmcFirst ? gga : rmc), 0);
    heard.Clear();
    fresh.Timer.Trigger();
    EXPECT_EQ(heard.Named("OnSpeedChange").at(0).values[1], 30.324);
    EXPECT_EQ(heard.Named("OnCourseChange").at(0).values[1], 221.16);
    EXPECT_EQ(heard.Named("OnHeadingChange").at(0).values[1], 221.16);
  }
}

TEST_F(PublicationTest, OnlyTheLongitudeChangedStillPublishesBothAndClearsBoth) {
  ASSERT_EQ(link.ParseNMEA(Rmc("120000", "5200.0000", "00400.0000", "5.5", "84.4")), 0);
  Tick();
  ASSERT_EQ(link.ParseNMEA(Rmc("120010", "5200.0000", "00430.0000", "5.5", "84.4")), 0);
  EXPECT_EQ(link.ChangeFlags(), (TestLink::Flags{false, true, false, false, false}));
  rec.Clear();
  Tick();
  EXPECT_EQ(rec.Names(), (Names{"OnPositionChange", "OnGPSChange"}));
  EXPECT_EQ(rec.events[0].values[1], 52.0);
  EXPECT_EQ(rec.events[0].values[2], 4.5);
}

// Without the kind's own handler the whole fix still follows; without any handler the change is
// dropped, not kept for a handler attached later.
TEST_F(PublicationTest, UnassignedEventsCostTheirChanges) {
  link.OnPositionChange = {};
  link.OnSpeedChange = {};
  link.OnCourseChange = {};
  link.OnHeadingChange = {};
  ASSERT_EQ(link.ParseNMEA(Rmc("120000", "5200.0000", "00400.0000", "5.5", "84.4")), 0);
  rec.Clear();
  Tick();
  EXPECT_EQ(rec.Names(), (Names{"OnGPSChange", "OnGPSChange", "OnGPSChange", "OnGPSChange"}));

  link.OnGPSChange = {};
  ASSERT_EQ(link.ParseNMEA(Rmc("120010", "5300.0000", "00400.0000", "6.5", "94.4")), 0);
  Tick();
  EXPECT_EQ(link.ChangeFlags(), (TestLink::Flags{false, false, false, false, false}));
  EventRecorder late(link);
  Tick();
  EXPECT_TRUE(late.events.empty());
}

// A port failure holds every publication, whatever input the change came from, and keeps the
// flags for the tick after the hold ends.
TEST_F(PublicationTest, AnErrorFlagHoldsPublicationAndKeepsTheFlags) {
  struct {
    const char* what;
    bool TestLink::*flag;
  } const holds[] = {
      {"GPS port", &TestLink::fGPSErrorEncountered},
      {"AIS port", &TestLink::fAISErrorEncountered},
      {"TCP client", &TestLink::fTCPErrorEncountered},
  };
  for (const auto& h : holds) {
    SCOPED_TRACE(h.what);
    TestLink fresh;
    EventRecorder heard(fresh);
    ASSERT_EQ(fresh.ParseNMEA(Rmc("120000", "5200.0000", "00400.0000", "5.5", "84.4")), 0);
    fresh.*h.flag = true;
    heard.Clear();
    fresh.Timer.Trigger();
    EXPECT_TRUE(heard.events.empty());
    EXPECT_EQ(fresh.ChangeFlags(), (TestLink::Flags{true, true, true, true, false}));
    fresh.*h.flag = false;
    fresh.Timer.Trigger();
    EXPECT_EQ(heard.Names(), kAllFour);
  }
}

// A handler that lets a sentence and a nested tick run inside a tick: each change is published
// once, by whichever tick finds its flag.
TEST_F(PublicationTest, ANestedTickNeverPublishesAChangeTwice) {
  ASSERT_EQ(link.ParseNMEA(Rmc("120000", "5200.0000", "00400.0000", "5.5", "84.4")), 0);
  auto recordPosition = link.OnPositionChange;
  bool nested = false;
  link.OnPositionChange = [&](TObject* s, TDateTime d, double lat, double lng) {
    recordPosition(s, d, lat, lng);
    if (nested) return;
    nested = true;
    link.ParseNMEA(Rmc("120010", "5300.0000", "00400.0000", "6.5", "94.4"));
    Tick();
  };
  rec.Clear();
  Tick();
  EXPECT_EQ(rec.Named("OnPositionChange").size(), 2u);
  EXPECT_EQ(rec.Named("OnSpeedChange").size(), 1u);
  EXPECT_EQ(rec.Named("OnCourseChange").size(), 1u);
  EXPECT_EQ(rec.Named("OnHeadingChange").size(), 1u);
  EXPECT_EQ(rec.Named("OnSpeedChange")[0].values[1], 6.5);
}

TEST_F(PublicationTest, IndicatorsPulseOnlyWhileDataFlows) {
  struct {
    TGPSState gps;
    TAISState ais;
    TTCPState tcp;
    Names pulses;
  } const cases[] = {
      {gpsDisconnected, aisDisconnected, tcpDisconnected, {}},
      {gpsSearching, aisSearching, tcpConnecting, {}},
      {gpsPause, aisDisconnected, tcpDisconnected, {}},
      {gpsReceiving, aisDisconnected, tcpDisconnected, {"OnGPSIndicatorChange"}},
      {gpsPlaying, aisDisconnected, tcpDisconnected, {"OnGPSIndicatorChange"}},
      {gpsTrackProcessing, aisDisconnected, tcpDisconnected, {"OnGPSIndicatorChange"}},
      {gpsReceiving,
       aisReceiving,
       tcpConnected,
       {"OnGPSIndicatorChange", "OnAISIndicatorChange", "OnTCPIndicatorChange"}},
      {gpsDisconnected, aisReceiving, tcpDisconnected, {"OnAISIndicatorChange"}},
      {gpsDisconnected, aisDisconnected, tcpConnected, {"OnTCPIndicatorChange"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(TGPSStateHelper::ToString(c.gps) + " / " + TAISStateHelper::ToString(c.ais) +
                 " / " + TTCPStateHelper::ToString(c.tcp));
    link.SetGPSState(c.gps);
    link.SetAISState(c.ais);
    link.SetTCPState(c.tcp);
    rec.Clear();
    link.IndicatorTimer.Trigger();
    EXPECT_EQ(rec.Names(), c.pulses);
    for (const auto& e : rec.events) EXPECT_EQ(e.sender, &link);
  }
}

// --- ticks from the event loop ----------------------------------------------------------------

// A host handler that fails inside a tick the event loop delivered: the failure goes to the
// application's handling, the event loop goes on, and the timer's next tick works.
class LiveTicks : public LinkTest {
 protected:
  LiveTicks() {
    ComExceptions::SetHandler([this](const std::exception& e) { failures.push_back(e.what()); });
  }
  ~LiveTicks() override { ComExceptions::SetHandler({}); }
  std::vector<std::string> failures;
};

TEST_F(LiveTicks, AFailingFixHandlerLeavesTheLaterKindsToTheNextTick) {
  ASSERT_EQ(link.ParseNMEA(Rmc("120000", "5200.0000", "00400.0000", "5.5", "84.4")), 0);
  auto recordPosition = link.OnPositionChange;
  int positions = 0;
  link.OnPositionChange = [&](TObject* s, TDateTime d, double lat, double lng) {
    recordPosition(s, d, lat, lng);
    if (++positions == 1) throw std::runtime_error("position handler failed");
  };
  rec.Clear();
  link.Timer.SetInterval(5);
  ASSERT_TRUE(spinUntil([&] { return !rec.Named("OnHeadingChange").empty(); }));
  EXPECT_EQ(failures, (Names{"position handler failed"}));
  EXPECT_EQ(rec.Only({"OnPositionChange", "OnSpeedChange", "OnCourseChange", "OnHeadingChange"}),
            (Names{"OnPositionChange", "OnSpeedChange", "OnCourseChange", "OnHeadingChange"}));

  ASSERT_EQ(link.ParseNMEA(Rmc("120010", "5300.0000", "00400.0000", "5.5", "84.4")), 0);
  ASSERT_TRUE(spinUntil([&] { return positions == 2; }));
  EXPECT_EQ(rec.Named("OnPositionChange").back().values[1], 53.0);
  EXPECT_EQ(failures.size(), 1u);
}

TEST_F(LiveTicks, AFailingIndicatorHandlerPulsesOn) {
  link.SetGPSState(gpsReceiving);
  int pulses = 0;
  link.OnGPSIndicatorChange = [&](TObject*) {
    if (++pulses == 1) throw std::runtime_error("indicator handler failed");
  };
  link.IndicatorTimer.SetInterval(5);
  ASSERT_TRUE(spinUntil([&] { return pulses >= 3; }));
  EXPECT_EQ(failures, (Names{"indicator handler failed"}));
}

// The detection timer has no host handler of its own; a failure that leaves its tick (here one
// raised right after the link's handler) is handled the same way.
TEST_F(LiveTicks, AFailingDetectionTickStillEndsTheWaitAndTheNextOneWorks) {
  const TNotifyEvent own = link.timerDetect.OnTimer;
  int ticks = 0;
  link.timerDetect.OnTimer = [&](TObject* s) {
    own(s);
    if (++ticks == 1) throw std::runtime_error("detection tick failed");
  };
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    link.fDetectTimeOut = false;
    link.timerDetect.SetInterval(5);
    link.timerDetect.SetEnabled(true);
    ASSERT_TRUE(spinUntil([&] { return link.fDetectTimeOut; }));
    EXPECT_FALSE(link.timerDetect.Enabled());
    EXPECT_EQ(ticks, round);
  }
  EXPECT_EQ(failures, (Names{"detection tick failed"}));
}

}  // namespace
