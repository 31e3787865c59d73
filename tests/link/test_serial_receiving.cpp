// Reading lines from started receivers, the AIS line filter, Start and Stop.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "serial_link_fixture.h"

namespace {

using Names = std::vector<std::string>;
using Receiving = SerialLinkTest;

// The texts of the events, in recorded order, for comparing against the lines that were written.
Names Texts(const std::vector<RecordedEvent>& aEvents) {
  Names texts;
  for (const auto& e : aEvents) texts.push_back(e.text);
  return texts;
}

// A receiver is present, but no detection has run, so neither Start opens anything. Each only logs
// "Unable to start" with its side's state text.
TEST_F(Receiving, StartWithoutADetectedReceiverOnlyLogs) {
  Receiver("COM3", 4800, GpsLines());
  link.StartGPS();
  link.StartAIS();
  EXPECT_EQ(rec.Names(), (Names{"OnLog", "OnLog"}));
  EXPECT_EQ(rec.Logs(), (Names{"Unable to start GPS. GPS niet verbonden",
                               "Unable to start AIS. AIS niet verbonden"}));
  EXPECT_FALSE(link.GPSStarted());
  EXPECT_FALSE(link.AISStarted());
}

TEST_F(Receiving, StartOpensAndPublishesStopClosesAndKeepsTheOtherInputsPublication) {
  auto& gps = Silent("COM3");
  Silent("COM4");
  link.fGPSErrorEncountered = true;
  link.ComPortLineError(&link.ComPortGPS, TLineErrors{leFrame});
  link.Timer.SetEnabled(false);
  link.Timer.SetInterval(7);
  bool openAtBeforeStart = false;
  auto noteBefore = link.OnBeforeStartGPS;
  link.OnBeforeStartGPS = [&](TObject* s) {
    openAtBeforeStart = link.GPSStarted();
    noteBefore(s);
  };
  rec.Clear();

  StartedOn(Side::GPS, "COM3", br4800);
  // Start publishes the state change before OnBeforeStartGPS, and logs last.
  const Names startEvents = {"OnGPSStateChange", "OnBeforeStartGPS", "OnLog"};
  EXPECT_EQ(rec.Only({"OnGPSStateChange", "OnBeforeStartGPS", "OnLog"}), startEvents);
  EXPECT_EQ(rec.Logs(), Names{"Started GPS: GPS verbonden"});
  EXPECT_TRUE(openAtBeforeStart);
  EXPECT_EQ(link.GPSState(), gpsReceiving);
  EXPECT_EQ(gps.Terminal().SlaveBaud(), 4800);
  EXPECT_TRUE(link.Timer.Enabled());
  EXPECT_EQ(link.Timer.Interval(), cIntervalDefault);
  EXPECT_FALSE(link.fGPSErrorEncountered);
  EXPECT_EQ(link.GetErrorCount(leFrame), 0);
  // Start resets every remembered value to cUnassignedValue.
  for (double old : {link.fOldLat, link.fOldLng, link.fOldSpeed, link.fOldCourse, link.fOldHeading})
    EXPECT_EQ(old, cUnassignedValue);

  StartedOn(Side::AIS, "COM4", br38400);
  EXPECT_EQ(rec.Logs().back(), "Started AIS: AIS verbonden");
  // A listening local server on any free port gives ClientSocket a real target, so the TCP input
  // can keep the Timer alive in the third row.
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  link.ClientSocket.SetHost("127.0.0.1");
  link.ClientSocket.SetPort(server.serverPort());

  struct Row {
    const char* what;
    std::function<void()> stop;
    bool timerAfter;
    Names logs;
  };
  // timerAfter: the Timer stays enabled while any input remains, whether the other serial side or
  // a TCP connection that is only being attempted. It is disabled when the last input stops. A
  // second StopGPS on a closed port still logs "GPS Stopped".
  const Row rows[] = {
      {"GPS stops while AIS delivers", [&] { link.StopGPS(); }, true, {"GPS Stopped"}},
      {"again, on a closed port", [&] { link.StopGPS(); }, true, {"GPS Stopped"}},
      {"AIS stops while TCP delivers",
       [&] {
         link.ClientSocket.Open();  // an attempt under way counts
         link.StopAIS();
       },
       true,
       {"AIS Stopped"}},
      {"the last input stops",
       [&] {
         link.ClientSocket.Close();
         link.StopAIS();
       },
       false,
       {"AIS Stopped"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    rec.Clear();
    row.stop();
    EXPECT_EQ(link.Timer.Enabled(), row.timerAfter);
    EXPECT_EQ(rec.Logs(), row.logs);
  }
  // rec holds only the last row's events here: StopAIS publishes its state change and then
  // OnAfterStopAIS.
  EXPECT_EQ(rec.Only({"OnAISStateChange", "OnAfterStopAIS"}),
            (Names{"OnAISStateChange", "OnAfterStopAIS"}));
  EXPECT_FALSE(link.GPSStarted());
  EXPECT_FALSE(link.AISStarted());
  EXPECT_EQ(link.GPSState(), gpsDisconnected);

  // Stop forgets nothing of the detection: Start reopens the same port at the same rate.
  rec.Clear();
  // Without a new detection, Start reuses the remembered COM3 and 4800 baud.
  link.StartGPS();
  EXPECT_TRUE(link.GPSStarted());
  EXPECT_EQ(link.GPSCommPort(), "COM3");
  EXPECT_EQ(gps.Terminal().SlaveBaud(), 4800);
  EXPECT_EQ(rec.Logs(), Names{"Started GPS: GPS verbonden"});
}

TEST_F(Receiving, LinesOfADetectedReceiverReachTheHostTrimmedAndAreProcessed) {
  auto& gps = Silent("COM3");
  const std::string gga = Gga("123519.00", "4807.0380", "01131.0000");
  const std::string rmc = Rmc("123520", "4807.0390", "01131.0010", "5.5", "84.4");

  // Not detected: read and dropped.
  link.ComPortGPS.DeviceName = "\\\\.\\COM3";
  // The port is opened by hand, with no detection, so whatever it reads must be dropped.
  link.ComPortGPS.Open();
  ASSERT_TRUE(gps.Terminal().Write(gga + "\r"));
  // A pty hands written bytes over a moment later: wait until they reached the port, then until
  // it has taken them all.
  EXPECT_TRUE(spinUntil([&] { return !rec.Named("OnCommPortSignal").empty(); }));
  // Waits until the pty has handed over every byte and the port has read them all. The extra 50 ms
  // lets a wrongly published line show.
  EXPECT_TRUE(spinUntil([&] { return gps.Drained() && link.ComPortGPS.InputCount() == 0; }));
  spinFor(50);
  EXPECT_TRUE(rec.Named("OnNMEAReceived").empty());
  link.ComPortGPS.Close();

  StartedOn(Side::GPS, "COM3", br4800);
  // A leading LF gives no line, and the spaces and the lone CR around the RMC are trimmed. Exactly
  // the GGA and the RMC arrive, in that order, received and then processed.
  ASSERT_TRUE(gps.Terminal().Write("\n" + gga + "\r\n  " + rmc + " \r"));
  EXPECT_TRUE(spinUntil([&] { return rec.Named("OnAfterProcessed").size() == 2; }));
  EXPECT_EQ(Texts(rec.Named("OnNMEAReceived")), (Names{gga, rmc}));
  EXPECT_EQ(Texts(rec.Named("OnAfterProcessed")), (Names{gga, rmc}));
}

TEST_F(Receiving, LinesThatArriveWhileTheLinkPumpsAreReadToo) {
  auto& gps = Silent("COM3");
  StartedOn(Side::GPS, "COM3", br4800);
  const Names lines = {Hdt("10.0"), Hdt("11.0"), Hdt("12.0")};
  bool wrote = false;
  // On the first nested pump only, two more lines are written and read in during that pump. All
  // three must still arrive once each, in write order.
  rec.OnPump = [&] {
    if (wrote) return;
    wrote = true;
    ASSERT_TRUE(gps.Terminal().Write(lines[1] + "\r\n" + lines[2] + "\r\n"));
    spinFor(50);  // read into the port during this nested pump
  };
  ASSERT_TRUE(gps.Terminal().Write(lines[0] + "\r\n"));
  EXPECT_TRUE(spinUntil([&] { return rec.Named("OnNMEAReceived").size() == 3; }));
  EXPECT_EQ(Texts(rec.Named("OnNMEAReceived")), lines);
}

// The component gathers bytes; an unfinished line holds nothing up and times out on its own.
TEST_F(Receiving, AnUnfinishedLineNeverBlocksAndTimesOutWithCodeZero) {
  struct Row {
    Side side;
    TBaudRate rate;
    bool staysOpen;
    Names events;
  };
  // A GPS timeout only reports and keeps the port. An AIS timeout also closes the port and
  // publishes the state change. Both report code 0 with "Timeout", and neither sets a hold flag.
  const Row rows[] = {
      {Side::GPS, br4800, true, {"OnGPSError"}},
      {Side::AIS, br38400, false, {"OnAISError", "OnAISStateChange"}},
  };
  auto& device = Silent("COM3");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.side == Side::GPS ? "GPS" : "AIS");
    StartedOn(row.side, "COM3", row.rate);
    // Shortens the read timeout so the unfinished line times out quickly.
    PortOf(row.side).ReadTimeoutMs = 100;
    rec.Clear();
    ASSERT_TRUE(device.Terminal().Write("$GPGGA,1235"));
    bool timerRan = false;
    QObject context;
    // The 10 ms single shot must have run before the timeout is reported, showing that the event
    // loop kept going while the line was unfinished.
    QTimer::singleShot(10, &context, [&] { timerRan = true; });
    EXPECT_TRUE(spinUntil([&] { return !rec.Named(row.events[0]).empty(); }));
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(rec.Only({"OnGPSError", "OnAISError", "OnGPSStateChange", "OnAISStateChange"}),
              row.events);
    EXPECT_EQ(rec.Named(row.events[0])[0].values, std::vector<double>{0});
    EXPECT_EQ(rec.Named(row.events[0])[0].text, "Timeout");
    EXPECT_EQ(rec.Logs(), Names{"Error 0: Timeout ( 0)"});
    EXPECT_TRUE(rec.Named("OnNMEAReceived").empty());
    EXPECT_EQ(PortOf(row.side).Active(), row.staysOpen);
    EXPECT_FALSE(link.fGPSErrorEncountered || link.fAISErrorEncountered);
    if (row.staysOpen) {
      ASSERT_TRUE(device.Terminal().Write(Hdt("20.0") + "\r"));
      EXPECT_TRUE(spinUntil([&] { return !rec.Named("OnNMEAReceived").empty(); }));
      EXPECT_EQ(rec.Named("OnNMEAReceived")[0].text, Hdt("20.0")) << "the unfinished line is lost";
    }
    // Stops whichever side the row started, so the next row can start its side on COM3.
    link.StopGPS();
    link.StopAIS();
  }
  expectedFailures = {"Timeout"};  // the GPS answer leaves the failure to the application
}

TEST_F(Receiving, AnOverlongLineIsDroppedWithALogLineAndReadingGoesOn) {
  auto& device = Silent("COM3");
  StartedOn(Side::AIS, "COM3", br38400);
  rec.Clear();
  // The longest line kept, after a CR LF: the LF belongs to the line before.
  const std::string longest(4096, 'y');
  // The 5000-byte run is ended by a lone CR. Only it is dropped, and the reading continues with
  // Hdt("30.0") right after it.
  ASSERT_TRUE(device.Terminal().Write(Hdt("29.0") + "\r\n" + longest + "\r\n" +
                                      std::string(5000, 'x') + "\r" + Hdt("30.0") + "\r"));
  EXPECT_TRUE(spinUntil([&] { return rec.Named("OnNMEAReceived").size() == 3; }));
  EXPECT_EQ(Texts(rec.Named("OnNMEAReceived")), (Names{Hdt("29.0"), longest, Hdt("30.0")}));
  Names dropped;
  for (const auto& line : rec.Logs())
    if (line.starts_with("Line of")) dropped.push_back(line);
  // The log names the dropped line's length and the port it came in on.
  EXPECT_EQ(dropped, Names{"Line of 5000 bytes dropped on AIS port"});
}

TEST_F(Receiving, TheAISLineFilterFollowsBothOptions) {
  const std::string rmc = Rmc("123520", "4807.0390", "01131.0010", "5.5", "84.4");
  const std::string vdm = AisLines()[0];
  const std::string vdo = "!AIVDO,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0*4A";
  const std::string vdmHoldingVDO = "!AIVDM,1,1,,A,15RTgt0PAsoVDO0TKcjM8h6g208CQ,0*4A";
  const Names all = {rmc, vdm, vdo, vdmHoldingVDO};
  struct Row {
    bool useGPS, useVDO;
    Names parsed;
  };
  // useGPS lets the RMC through and useVDO the VDO. With useVDO off, the VDM whose payload
  // contains "VDO" is rejected too, as the first row shows: a line is filtered by containing
  // "VDO", not only by its kind.
  const Row rows[] = {
      {true, false, {rmc, vdm}},
      {true, true, all},
      {false, false, {vdm}},
      {false, true, {vdm, vdo, vdmHoldingVDO}},
  };
  auto& device = Silent("COM3");
  StartedOn(Side::AIS, "COM3", br38400);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.useGPS) + std::to_string(row.useVDO));
    link.SetAISUseGPS(row.useGPS);
    link.SetAISUseVDO(row.useVDO);
    NMEABuffer.clear();
    rec.Clear();
    std::string bytes;
    for (const auto& l : all) bytes += l + "\r\n";
    ASSERT_TRUE(device.Terminal().Write(bytes));
    EXPECT_TRUE(spinUntil([&] { return rec.Named("OnNMEAReceived").size() == all.size(); }));
    // Gives the processing or rejection of the last line time to be published after its
    // OnNMEAReceived.
    spinFor(30);
    EXPECT_EQ(Texts(rec.Named("OnNMEAReceived")), all) << "every line reaches the host";
    // ParseNMEA leaves a trace of every line it is given: processed, or rejected in a log line.
    Names parsed;
    for (const auto& l : all) {
      bool traced = false;
      // A rejection shows as a log line that ends with the whole line and is longer than the line
      // itself.
      for (const auto& e : rec.events)
        traced = traced || (e.name == "OnAfterProcessed" && e.text == l) ||
                 (e.name == "OnLog" && e.text.size() > l.size() && e.text.ends_with(l));
      if (traced) parsed.push_back(l);
    }
    EXPECT_EQ(parsed, row.parsed);
  }
}

TEST_F(Receiving, NoHandlerRunsOnceItsPortIsClosed) {
  auto& device = Silent("COM3");
  for (Side side : {Side::GPS, Side::AIS}) {
    SCOPED_TRACE(side == Side::GPS ? "GPS" : "AIS");
    StartedOn(side, "COM3", side == Side::GPS ? br4800 : br38400);
    auto noteReceived = link.OnNMEAReceived;
    // The handler stops the side on the first line, so the second and third lines, already
    // written, must never reach the host. The 100 ms wait gives them time to show.
    link.OnNMEAReceived = [&](TObject* s, std::string line) {
      noteReceived(s, line);
      side == Side::GPS ? link.StopGPS() : link.StopAIS();
    };
    rec.Clear();
    ASSERT_TRUE(
        device.Terminal().Write(Hdt("1.0") + "\r\n" + Hdt("2.0") + "\r\n" + Hdt("3.0") + "\r\n"));
    EXPECT_TRUE(spinUntil([&] { return !rec.Named("OnNMEAReceived").empty(); }));
    spinFor(100);
    EXPECT_EQ(rec.Named("OnNMEAReceived").size(), 1u);
    link.OnNMEAReceived = noteReceived;

    // Called on a closed port anyway, the handlers read nothing and report nothing.
    link.fGPSDetecting = link.fAISDetecting = true;
    link.fGPSDetected = link.fAISDetected = true;
    rec.Clear();
    link.ComPortGPSRxChar(&link.ComPortGPS, 0);
    link.ComPortAISRxChar(&link.ComPortAIS, 0);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_TRUE(link.fGPSDetected && link.fAISDetected);
    link.fGPSDetecting = link.fAISDetecting = false;
  }
}

TEST_F(Receiving, TheGPSActivityPulseReachesTheHostAndTheAISOneDoesNot) {
  EXPECT_EQ(link.ComSignalGPS.ComPort(), &link.ComPortGPS);
  EXPECT_EQ(link.ComSignalAIS.ComPort(), &link.ComPortAIS);
  // Both signal components watch received characters with a 100 ms delay.
  for (const TComSignal* s : {&link.ComSignalGPS, &link.ComSignalAIS}) {
    EXPECT_EQ(s->Signal, siRxChar);
    EXPECT_EQ(s->Delay, 100);
  }
  auto& gps = Silent("COM3");
  auto& ais = Silent("COM4");
  StartedOn(Side::AIS, "COM4", br38400);
  ASSERT_TRUE(ais.Terminal().Write(AisLines()[0] + "\r\n"));
  // Waits until the AIS pulse has ended, and 150 ms more. The AIS pulse never reaches the host as
  // OnCommPortSignal.
  EXPECT_TRUE(spinUntil(
      [&] { return !link.ComSignalAIS.SignalValue() && !rec.Named("OnNMEAReceived").empty(); }));
  spinFor(150);
  EXPECT_TRUE(rec.Named("OnCommPortSignal").empty());

  StartedOn(Side::GPS, "COM3", br4800);
  std::vector<bool> values;
  auto notePulse = link.OnCommPortSignal;
  link.OnCommPortSignal = [&](TObject* s) {
    EXPECT_EQ(s, &link);
    // The host is called as the pulse turns on and again as it turns off, with the link as sender.
    values.push_back(link.ComSignalGPS.SignalValue());
  };
  ASSERT_TRUE(gps.Terminal().Write(Hdt("5.0") + "\r\n"));
  EXPECT_TRUE(spinUntil([&] { return values.size() == 2; }));
  EXPECT_EQ(values, (std::vector<bool>{true, false}));
  link.OnCommPortSignal = notePulse;
}

// The pulse turns off once no byte came for its delay, never sooner (a coarse timer would end
// the quiet time up to 5 % early, depending on where on the clock it starts: so the runs start
// at every millisecond of a stretch). Measured from before the write: the last byte came later.
TEST_F(Receiving, TheActivityPulseStaysOnAtLeastItsDelayAfterTheLastByte) {
  using Clock = std::chrono::steady_clock;
  auto& gps = Silent("COM3");
  StartedOn(Side::GPS, "COM3", br4800);
  Clock::time_point off;
  link.OnCommPortSignal = [&](TObject*) {
    if (!link.ComSignalGPS.SignalValue()) off = Clock::now();
  };
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    off = {};
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
    // Sleeps to a 100 ms boundary plus run milliseconds: for example, at 12345 ms, 12345 - 45 +
    // 100 + run gives 12400 + run. So the ten runs start at offsets 0 to 9 on that clock.
    std::this_thread::sleep_until(
        Clock::time_point(ms - ms % 100 + std::chrono::milliseconds(100 + run)));
    const Clock::time_point written = Clock::now();
    ASSERT_TRUE(gps.Terminal().Write(Hdt("5.0") + "\r\n"));
    // off was reset at the start of the run, so this waits for this run's turn-off only.
    ASSERT_TRUE(spinUntil([&] { return off != Clock::time_point{}; }));
    EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(off - written).count(),
              100'000);
  }
}

// A host handler that fails on a line or a pulse of a live port: the failure goes to the
// application's handling and the port reads on.
TEST_F(Receiving, AFailingHostHandlerOnALivePortLeavesTheNextLinesComing) {
  auto& gps = Silent("COM3");
  StartedOn(Side::GPS, "COM3", br4800);
  const auto noteReceived = link.OnNMEAReceived;
  link.OnNMEAReceived = [&](TObject* s, std::string aLine) {
    noteReceived(s, aLine);
    if (rec.Named("OnNMEAReceived").size() == 1) throw std::runtime_error("line handler failed");
  };
  int pulses = 0;
  link.OnCommPortSignal = [&](TObject*) {
    if (++pulses == 1) throw std::runtime_error("pulse handler failed");
  };
  ASSERT_TRUE(gps.Terminal().Write(Hdt("10.0") + "\r\n" + Hdt("11.0") + "\r\n"));
  // The first line's handler throws, so only the second line is processed. The pulse handler is
  // still called a second time after its first call failed.
  EXPECT_TRUE(spinUntil([&] { return rec.Named("OnAfterProcessed").size() == 1 && pulses == 2; }));
  EXPECT_EQ(Texts(rec.Named("OnAfterProcessed")), Names{Hdt("11.0")});
  EXPECT_EQ(link.Heading(), 11.0);
  expectedFailures = {"pulse handler failed", "line handler failed"};
}

}  // namespace
