// Finding a receiver: the scan, one port, the probe, time-outs, cancels and nested probes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QMetaObject>
#include <QObject>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>

#include "serial_link_fixture.h"

namespace {

using Names = std::vector<std::string>;
using Detection = SerialLinkTest;

// The log without the lines of sentences processed meanwhile.
Names Steps(const Names& aLines) {
  Names steps;
  for (const auto& l : aLines)
    if (!l.starts_with("Processed ")) steps.push_back(l);
  return steps;
}

// Keeps the lines that begin with the prefix, in their order. It is used to pick the listening
// lines of a rate walk or to count one result line.
Names Starting(const Names& aLines, std::string_view aPrefix) {
  Names found;
  for (const auto& l : aLines)
    if (l.starts_with(aPrefix)) found.push_back(l);
  return found;
}

// The ports are set up so that only COM4 should pass: COM1 is silent, COM2 talks only at the AIS
// rate, COM3 sends garbage, COM4 has a GPS receiver, and COM5 has a second one that must never be
// reached.
TEST_F(Detection, AScanStopsAtTheFirstPortWhereAReceiverTalks) {
  Silent("COM1");
  Receiver("COM2", 38400, AisLines());  // not at the GPS rate
  auto& garbage = Receiver("COM3", 4800, GarbageLines());
  Receiver("COM4", 4800, GpsLines());
  auto& fifth = Receiver("COM5", 4800, GpsLines());
  TimeOutSilentProbes();

  // With the second argument true, each port is probed at 4800 only, one listening line per port.
  // The next tests show the rate walk that false gives.
  EXPECT_TRUE(link.DetectGPS(CommPorts, true));

  EXPECT_EQ(rec.Logs(), (Names{"Listening to GPS at COM1 with 4800 baud", "No GPS found",
                               "Listening to GPS at COM2 with 4800 baud", "No GPS found",
                               "Listening to GPS at COM3 with 4800 baud", "No GPS found",
                               "Listening to GPS at COM4 with 4800 baud", "GPS found",
                               "Detected GPS: COM4 BaudRate = 4800"}));
  EXPECT_EQ(rec.Only({"OnGPSDetecting", "OnGPSDetect", "OnNoGPSDetect"}),
            (Names{"OnGPSDetecting", "OnNoGPSDetect", "OnGPSDetecting", "OnNoGPSDetect",
                   "OnGPSDetecting", "OnNoGPSDetect", "OnGPSDetecting", "OnGPSDetect"}));
  // The garbage lines reached the probe and were read, yet did not count as a receiver.
  EXPECT_GE(garbage.LinesSinceOpen(), 3) << "the garbage was read, and did not pass";
  // COM5 was never opened, so the scan stopped at the first port that passed.
  EXPECT_EQ(fifth.Opened(), 0);
  // Detection records the port and rate in the component and its settings but does not start the
  // receiver; the state ends disconnected.
  EXPECT_FALSE(link.GPSStarted());
  EXPECT_EQ(link.ComPortGPS.DeviceName, "\\\\.\\COM4");
  EXPECT_EQ(link.GPSBaudrate(), br4800);
  EXPECT_EQ(link.GPSSettings(), "\\\\.\\COM4 4800 N 8 1");
  EXPECT_EQ(link.GPSState(), gpsDisconnected);
  EXPECT_TRUE(link.GPSDetected());
  EXPECT_FALSE(link.fGPSDetecting);
}

// Every level reports searching on entry and disconnected on its way out.
TEST_F(Detection, AOnePortScanGoesThroughTheStatesOfEachLevel) {
  struct Row {
    Side side;
    int baud;
    Names lines;
    std::function<bool()> scan;
    Names expected;
  };
  const Row rows[] = {
      {Side::GPS,
       4800,
       GpsLines(),
       [&] { return link.DetectGPS("COM3"); },
       {"OnGPSStateChange", "OnGPSStateChange", "OnGPSStateChange",
        "Listening to GPS at COM3 with 4800 baud", "OnGPSDetecting", "GPS found", "OnGPSDetect",
        "OnGPSStateChange", "OnGPSStateChange", "Detected GPS: COM3 BaudRate = 4800",
        "OnGPSStateChange"}},
      {Side::AIS,
       38400,
       AisLines(),
       [&] { return link.DetectAIS("COM3"); },
       {"OnAISStateChange", "OnAISStateChange", "OnAISStateChange",
        "Listening to AIS at COM3 with 38400 baud", "OnAISDetecting", "AIS found", "OnAISDetect",
        "OnAISStateChange", "OnAISStateChange", "Detected AIS: COM3 BaudRate = 38400",
        "OnAISStateChange"}},
  };
  for (const Row& row : rows) {
    ClearReceivers();
    Receiver("COM3", row.baud, row.lines);
    rec.Clear();
    EXPECT_TRUE(row.scan());
    Names seen;
    std::vector<double> states;
    for (const auto& e : rec.events) {
      if (e.name == "OnLog")
        seen.push_back(e.text);
      else if (e.name.ends_with("Detecting") || e.name.ends_with("Detect"))
        seen.push_back(e.name);
      else if (e.name.ends_with("StateChange")) {
        seen.push_back(e.name);
        states.push_back(e.values[0]);
      }
    }
    EXPECT_EQ(seen, row.expected);
    // The six state values come in two halves: three entry events as the levels nest, then three
    // exit events as they unwind.
    EXPECT_EQ(states, (std::vector<double>{1, 1, 1, 0, 0, 0}));
  }
}

// With false, the single port is tried at rising rates from 1200 and the walk stops at the first
// rate that finds the receiver. Here the walk runs 1200, 1800, 2000, 2400, 3600, then 4800.
TEST_F(Detection, EveryRateFindsTheReceiversOwn) {
  Receiver("COM3", 4800, GpsLines());
  TimeOutSilentProbes();
  EXPECT_TRUE(link.DetectGPS(TCommPorts{spCOM3}, false));
  EXPECT_EQ(
      Starting(rec.Logs(), "Listening"),
      (Names{"Listening to GPS at COM3 with 1200 baud", "Listening to GPS at COM3 with 1800 baud",
             "Listening to GPS at COM3 with 2000 baud", "Listening to GPS at COM3 with 2400 baud",
             "Listening to GPS at COM3 with 3600 baud",
             "Listening to GPS at COM3 with 4800 baud"}));
  EXPECT_EQ(rec.Logs().back(), "Detected GPS: COM3 BaudRate = 4800");
  EXPECT_EQ(link.GPSBaudrate(), br4800);
}

// Each row ends with nothing found. Scans over an empty or unlisted set log only the not-detected
// line, with one state pair. Port texts that fail the check log nothing and change no state, and
// the one-port form for unlisted COM7 likewise does nothing. A single probe of COM7 still logs its
// listening line.
TEST_F(Detection, NothingToProbeAnswersFalse) {
  bool cancel = false;
  TBaudRate rate = brDefault;
  struct Row {
    const char* what;
    std::function<bool()> detect;
    Names logs;
    std::vector<double> states;
  };
  const Row rows[] = {
      {"an empty set",
       [&] { return link.DetectGPS(TCommPorts{}, true); },
       {"No GPS detected."},
       {1, 0}},
      {"unlisted ports only",
       [&] {
         return link.DetectAIS(TCommPorts{spCOM7, spCOM8}, false);
       },
       {"No AIS detected."},
       {1, 0}},
      {"a port text in lower case", [&] { return link.DetectGPS("com3"); }, {}, {}},
      {"a port beyond COM9", [&] { return link.DetectGPS("COM10"); }, {}, {}},
      {"a probe of an unlisted port",
       [&] { return link.DetectGPSAt(spCOM7, br4800, cancel); },
       {"Listening to GPS at COM7 with 4800 baud"},
       {1, 0}},
      {"one unlisted port",
       [&] { return link.DetectGPSAtPort(spCOM7, br4800, br4800, rate, cancel); },
       {},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    rec.Clear();
    EXPECT_FALSE(row.detect());
    EXPECT_EQ(rec.Logs(), row.logs);
    std::vector<double> states;
    for (const auto& e : rec.events)
      if (e.name.ends_with("StateChange")) states.push_back(e.values[0]);
    EXPECT_EQ(states, row.states);
    // None of these rows may fire a detecting or no-detect event.
    EXPECT_TRUE(rec.Only({"OnGPSDetecting", "OnNoGPSDetect", "OnAISDetecting"}).empty());
  }
}

// While a probe waits, the pump hook records the detection timer's interval, checks that the port
// is open and fires the timer at once. The interval must lie between 4990 and 5000 ms, meaning the
// time left since the opening. Afterwards the timer is disabled and reset to 5000 ms.
TEST_F(Detection, AProbeListensFiveSecondsFromTheOpeningAndThenGivesUp) {
  Silent("COM3");
  struct Row {
    Side side;
    Names logs;
  };
  // Only the AIS side logs a timed-out line before its not-found line.
  const Row rows[] = {
      {Side::GPS, {"Listening to GPS at COM3 with 4800 baud", "No GPS found"}},
      {Side::AIS,
       {"Listening to AIS at COM3 with 38400 baud", "!!! AIS Detecting timed out", "No AIS found"}},
  };
  for (const Row& row : rows) {
    const bool gps = row.side == Side::GPS;
    SCOPED_TRACE(gps ? "GPS" : "AIS");
    for (int attempt = 0; attempt < 2; ++attempt) {  // each attempt gets the full time
      int interval = -1;
      rec.OnPump = [&] {
        if (link.fDetectWaits.empty()) return;
        interval = link.timerDetect.Enabled() ? int(link.timerDetect.Interval()) : -1;
        EXPECT_TRUE(PortOf(row.side).Active());
        link.timerDetect.Trigger();
      };
      rec.Clear();
      bool cancel = false;
      EXPECT_FALSE(gps ? link.DetectGPSAt(spCOM3, br4800, cancel)
                       : link.DetectAISAt(spCOM3, br38400, cancel));
      EXPECT_GE(interval, 4990);
      EXPECT_LE(interval, 5000);
      EXPECT_EQ(rec.Logs(), row.logs);
      EXPECT_EQ(rec.Only({gps ? "OnNoGPSDetect" : "OnNoAISDetect"}).size(), 1u);
      EXPECT_FALSE(PortOf(row.side).Active());
      EXPECT_FALSE(link.timerDetect.Enabled());
      EXPECT_EQ(link.timerDetect.Interval(), 5000u);
      EXPECT_FALSE(gps ? link.fGPSDetecting : link.fAISDetecting);
    }
  }
}

// The same on the clock, with the detection timer's own tick: a coarse timer would end the wait
// up to 5 % early. Real time: five seconds.
TEST_F(Detection, AProbeOnASilentPortListensAtLeastFiveSecondsOnTheClock) {
  using Clock = std::chrono::steady_clock;
  Silent("COM3");
  Clock::time_point detecting, gaveUp;
  link.OnGPSDetecting = [&](TObject*) { detecting = Clock::now(); };  // right before the opening
  link.OnNoGPSDetect = [&](TObject*) { gaveUp = Clock::now(); };
  bool cancel = false;
  EXPECT_FALSE(link.DetectGPSAt(spCOM3, br4800, cancel));
  EXPECT_FALSE(cancel);
  EXPECT_EQ(Starting(rec.Logs(), "No GPS found").size(), 1u);
  EXPECT_FALSE(link.ComPortGPS.Active());
  // The listening time is measured in microseconds, from the detecting event just before the
  // opening to the no-detect event. It must be at least 5,000,000; the upper bound of 15,000,000
  // only catches a wait far too long.
  const auto listened = std::chrono::duration_cast<std::chrono::microseconds>(gaveUp - detecting);
  EXPECT_GE(listened.count(), 5'000'000);
  EXPECT_LT(listened.count(), 15'000'000);
}

// Whichever way a probe ends, the next reception takes its lines as data, not as detection lines.
TEST_F(Detection, TheDetectingFlagIsClearedOnEveryWayOutOfAProbe) {
  // COM3 talks and COM4 is silent. COM5 talks too, but holder keeps it open, so the link's attempt
  // to open it fails.
  Receiver("COM3", 4800, GpsLines());
  Silent("COM4");
  Receiver("COM5", 4800, GpsLines());
  TComPort holder;
  holder.DeviceName = "COM5";
  ASSERT_NO_THROW(holder.Open());

  struct Row {
    const char* what;
    TCommPort port;
    std::function<void()> onPump;
    bool answer;
  };
  // The rows cover each way a probe can end: found, timed out by the timer, failed to open,
  // cancelled through fCancelDetection, and a host handler that throws.
  const Row rows[] = {
      {"found", spCOM3, [] {}, true},
      {"timed out", spCOM4, [&] { link.timerDetect.Trigger(); }, false},
      {"failed to open", spCOM5, [] {}, false},
      {"cancelled", spCOM4, [&] { link.fCancelDetection = true; }, false},
      {"a host handler failed", spCOM3, [] {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // For the throwing row, OnGPSDetecting is swapped for a handler that throws. The probe must
    // answer false, and the saved handler is put back afterwards.
    const bool throwing = std::string(row.what) == "a host handler failed";
    auto noteDetecting = link.OnGPSDetecting;
    if (throwing)
      link.OnGPSDetecting = [](TObject*) { throw std::runtime_error("handler failed"); };
    rec.OnPump = [&] {
      if (!link.fDetectWaits.empty()) row.onPump();
    };
    bool cancel = false;
    EXPECT_EQ(link.DetectGPSAt(row.port, br4800, cancel), row.answer);
    EXPECT_FALSE(link.fGPSDetecting);
    link.OnGPSDetecting = noteDetecting;
    rec.OnPump = nullptr;

    rec.Clear();
    // After each row, a start on COM3 must deliver sentences as ordinary data, which shows no
    // detecting state was left behind.
    StartedOn(Side::GPS, "COM3", br4800);
    EXPECT_TRUE(spinUntil([&] { return !rec.Named("OnNMEAReceived").empty(); }));
    EXPECT_TRUE(link.GPSStarted());
    link.StopGPS();
  }
  // This names the error text the throwing row is expected to raise.
  expectedFailures = {"handler failed"};
}

// A port another program holds with flock is busy: one attempt, code 5, publication held, as
// for any busy port; once the program lets go, the receiver there is found.
TEST_F(Detection, APortHeldWithFlockByAnotherProgramIsBusyUntilReleased) {
  auto& device = Receiver("COM3", 4800, GpsLines());
  // The test opens the terminal's slave side itself and takes an exclusive non-blocking flock on
  // it, as another program would.
  const int fd = ::open(device.Terminal().SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  TimeOutSilentProbes();

  // The rate walk stops after its first rate, 1200, once error code 5 is reported. The device is
  // never opened and the state ends disconnected.
  EXPECT_FALSE(link.DetectGPS(TCommPorts{spCOM3}, false));
  EXPECT_EQ(Starting(rec.Logs(), "Listening"), Names{"Listening to GPS at COM3 with 1200 baud"});
  ASSERT_EQ(rec.Named("OnGPSError").size(), 1u);
  EXPECT_EQ(rec.Named("OnGPSError")[0].values, std::vector<double>{5});
  EXPECT_EQ(link.fGPSComPortErrorCode, 5);
  EXPECT_TRUE(link.fGPSErrorEncountered);
  EXPECT_EQ(link.GPSState(), gpsDisconnected);
  EXPECT_EQ(device.Opened(), 0);

  ::close(fd);
  // Closing the descriptor released the flock, so the same probe now succeeds without an error
  // event, and StartGPS clears the error flag.
  rec.Clear();
  bool cancel = false;
  EXPECT_TRUE(link.DetectGPSAt(spCOM3, br4800, cancel));
  EXPECT_TRUE(rec.Named("OnGPSError").empty());
  link.StartGPS();
  EXPECT_TRUE(link.GPSStarted());
  EXPECT_FALSE(link.fGPSErrorEncountered);
}

// An AIS search never opens the port the GPS receiver has open, which would fail with 5 and hold
// all publication; the one-port forms say so and probe nothing.
TEST_F(Detection, ASearchSkipsThePortTheOtherReceiverHasOpen) {
  auto& gps = Receiver("COM2", 4800, GpsLines());
  Receiver("COM3", 38400, AisLines());
  StartedOn(Side::GPS, "COM2", br4800);
  TimeOutSilentProbes();
  rec.Clear();

  // The scan logs a skip for COM2, where the GPS receiver is running, and finds AIS on COM3. Steps
  // drops the processed lines of the running GPS receiver.
  EXPECT_TRUE(link.DetectAIS(CommPorts, true));
  EXPECT_EQ(Steps(rec.Logs()),
            (Names{"Skipped COM2: in use by GPS", "Listening to AIS at COM3 with 38400 baud",
                   "AIS found", "Detected AIS: COM3 BaudRate = 38400"}));

  rec.Clear();
  // The automatic start logs its listening line before the skip, while the one-port DetectAIS logs
  // only the skip. Neither raises an error or disturbs the GPS receiver.
  link.AutoStartAIS("COM2", "38400");
  EXPECT_FALSE(link.DetectAIS("COM2"));
  EXPECT_EQ(Steps(rec.Logs()),
            (Names{"Listening to AIS at COM2 with 38400 baud", "Skipped COM2: in use by GPS",
                   "No AIS auto detected", "Skipped COM2: in use by GPS", "No AIS detected."}));

  EXPECT_TRUE(rec.Only({"OnGPSError", "OnAISError"}).empty());
  EXPECT_FALSE(link.fGPSErrorEncountered || link.fAISErrorEncountered);
  EXPECT_TRUE(link.GPSStarted());
  EXPECT_EQ(link.GPSState(), gpsReceiving);
  rec.Clear();
  EXPECT_TRUE(spinUntil([&] { return rec.Named("OnNMEAReceived").size() >= 2; }))
      << "the GPS receiver goes on delivering";
  // The GPS device was opened exactly once, by its own start, so no search touched it.
  EXPECT_EQ(gps.Opened(), 1);

  // And the other way round.
  link.AutoStartAIS("COM3", "38400");
  // Now AIS runs on COM3, and a GPS search of COM3 must skip it the same way.
  ASSERT_TRUE(link.AISStarted());
  rec.Clear();
  EXPECT_FALSE(link.DetectGPS("COM3"));
  EXPECT_EQ(Steps(rec.Logs()), (Names{"Skipped COM3: in use by AIS", "No GPS detected."}));
  EXPECT_TRUE(link.AISStarted());
}

// The user stopped the search in the same pump in which a valid line came: nothing starts.
TEST_F(Detection, ACancelInTheSamePumpAsAPassingLineWins) {
  Receiver("COM3", 4800, GpsLines());
  struct Row {
    const char* what;
    std::function<void()> search;
    Names logs;
  };
  const Row rows[] = {
      {"scan",
       [&] { EXPECT_FALSE(link.DetectGPS(TCommPorts{spCOM3}, true)); },
       {"Listening to GPS at COM3 with 4800 baud", "GPS Stopped",
        "Detection of GPS cancelled by user", "No GPS detected."}},
      {"port form",
       [&] { link.AutoStartGPS("COM3", "4800"); },
       {"Listening to GPS at COM3 with 4800 baud", "GPS Stopped",
        "GPS Autodetection cancelled by user", "No GPS auto detected"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    bool stopped = false;
    // The hook stops the GPS in the pump where the probe has seen a valid line but has not yet
    // returned. Each row then expects the cancel to win: no detect, no-detect or before-start
    // event, a disconnected state, and GPSDetected still true. The cancel text differs between the
    // scan and the port form.
    rec.OnPump = [&] {
      if (stopped || !link.fGPSDetecting || !link.fGPSDetected) return;
      stopped = true;
      link.StopGPS();
    };
    rec.Clear();
    row.search();
    EXPECT_EQ(rec.Logs(), row.logs);
    EXPECT_TRUE(rec.Only({"OnGPSDetect", "OnNoGPSDetect", "OnBeforeStartGPS"}).empty());
    EXPECT_TRUE(link.GPSDetected()) << "the line did pass";
    EXPECT_FALSE(link.GPSStarted());
    EXPECT_EQ(link.GPSState(), gpsDisconnected);
  }

  // The request stays until the next search begins, which then probes as usual.
  rec.OnPump = nullptr;
  // The cancel request is still set after the search. The next automatic start clears it as it
  // begins and probes normally.
  EXPECT_TRUE(link.fCancelDetection);
  rec.Clear();
  link.AutoStartGPS("COM3", "4800");
  EXPECT_EQ(rec.Logs(),
            (Names{"Listening to GPS at COM3 with 4800 baud", "GPS found",
                   "Auto detected GPS: COM3 BaudRate = 4800", "Started GPS: GPS verbonden"}));
}

TEST_F(Detection, StopOrCloseDuringASearchEndsItAtOnce) {
  Silent("COM1");
  Silent("COM2");
  struct Row {
    Side side;
    const char* what;
    std::function<void()> action;
    const char* stopped;
  };
  const Row rows[] = {
      {Side::GPS, "StopGPS", [&] { link.StopGPS(); }, "GPS Stopped"},
      {Side::GPS, "CloseGPS", [&] { link.CloseGPS(); }, "GPS Stopped"},
      {Side::AIS, "StopAIS", [&] { link.StopAIS(); }, "AIS Stopped"},
      {Side::AIS, "CloseAIS", [&] { link.CloseAIS(); }, "AIS Stopped"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const bool gps = row.side == Side::GPS;
    bool done = false;
    // At the first pump with a probe waiting, the row's Stop or Close runs. The scan must end at
    // COM1, the first silent port, with the stopped, cancelled and not-detected lines and no
    // no-detect event.
    rec.OnPump = [&] {
      if (done || link.fDetectWaits.empty()) return;
      done = true;
      row.action();
    };
    rec.Clear();
    EXPECT_FALSE(gps ? link.DetectGPS(CommPorts, true) : link.DetectAIS(CommPorts, true));
    const std::string name = gps ? "GPS" : "AIS";
    EXPECT_EQ(rec.Logs(),
              (Names{"Listening to " + name + " at COM1 with " + (gps ? "4800" : "38400") + " baud",
                     row.stopped, "Detection of " + name + " cancelled by user",
                     "No " + name + " detected."}));
    EXPECT_TRUE(rec.Only({"OnNoGPSDetect", "OnNoAISDetect"}).empty());
    EXPECT_FALSE(link.fGPSDetecting || link.fAISDetecting);
  }

  // With no search running, a Close is a Stop and leaves the request alone.
  rec.OnPump = nullptr;
  // The request is cleared by hand here. Without a search running, each Close gives its state
  // change, its after-stop event and its stopped line, and leaves the request false.
  link.fCancelDetection = false;
  rec.Clear();
  link.CloseGPS();
  link.CloseAIS();
  EXPECT_FALSE(link.fCancelDetection);
  EXPECT_EQ(rec.Only({"OnGPSStateChange", "OnAfterStopGPS", "OnAISStateChange", "OnAfterStopAIS"}),
            (Names{"OnGPSStateChange", "OnAfterStopGPS", "OnAISStateChange", "OnAfterStopAIS"}));
  EXPECT_EQ(rec.Logs(), (Names{"GPS Stopped", "AIS Stopped"}));
}

// Playback or the position mode, started while a GPS probe waits, cancels the search and keeps
// the GPS side: the search ends without setting the state back, and the input runs on as if no
// search had been.
TEST_F(Detection, AnInputStartedDuringAGPSSearchKeepsRunning) {
  Silent("COM3");
  QTemporaryDir dir;
  const std::string file = dir.filePath("track.nmea").toStdString();
  // Three GGA lines whose times and latitudes step by one unit each.
  std::ofstream(file) << Gga("083000.00", "5200.0000", "00400.0000") << "\n"
                      << Gga("083001.00", "5201.0000", "00400.0000") << "\n"
                      << Gga("083002.00", "5202.0000", "00400.0000") << "\n";
  struct Input {
    const char* what;
    std::function<void()> start;
    std::function<void()> stop;
  };
  const Input inputs[] = {
      {"Play", [&] { link.Play(file, 1000, 0); }, [&] { link.PlayStop(); }},
      {"the position mode", [&] { link.ProcessAsNMEA(true); }, [&] { link.ProcessAsNMEA(false); }},
  };
  struct Search {
    const char* what;
    std::function<bool()> run;
    const char* cancelled;
    double lng;  // of a position handed in, a new one each time
  };
  const Search searches[] = {
      {"a scan", [&] { return link.DetectGPS(CommPorts, true); },
       "Detection of GPS cancelled by user", 4.5},
      {"an automatic start at a port",
       [&] {
         // The port form returns nothing, so the search is judged by GPSDetected afterwards.
         link.AutoStartGPS("COM3", "4800");
         return link.GPSDetected();
       },
       "GPS Autodetection cancelled by user", 4.6},
  };
  for (const Input& input : inputs) {
    for (const Search& search : searches) {
      SCOPED_TRACE(std::string(input.what) + " during " + search.what);
      // Timer is disabled first, so the later check shows it was enabled again during the search.
      link.Timer.SetEnabled(false);
      bool started = false;
      // The input starts at the first pump where a probe waits, which is the middle of the search.
      rec.OnPump = [&] {
        if (started || link.fDetectWaits.empty()) return;
        started = true;
        input.start();
      };
      rec.Clear();
      EXPECT_FALSE(search.run());
      rec.OnPump = nullptr;
      EXPECT_TRUE(started);

      EXPECT_EQ(Starting(rec.Logs(), search.cancelled).size(), 1u);
      // Neither detect nor no-detect may fire, and the GPS port must be closed even though the
      // input keeps running.
      EXPECT_TRUE(rec.Only({"OnGPSDetect", "OnNoGPSDetect"}).empty());
      EXPECT_FALSE(link.ComPortGPS.Active());
      // From the input's start on, the GPS state is the input's alone.
      std::vector<double> states;
      for (const auto& e : rec.Named("OnGPSStateChange")) states.push_back(e.values[0]);
      ASSERT_FALSE(states.empty());
      // For both inputs the last GPS state event is gpsPlaying, with no disconnected state after
      // it.
      EXPECT_EQ(states.back(), double(gpsPlaying));
      EXPECT_EQ(link.GPSState(), gpsPlaying);
      EXPECT_TRUE(link.Timer.Enabled());
      EXPECT_TRUE(link.AnyInputLive());

      rec.Clear();
      if (input.what == std::string("Play")) {
        EXPECT_TRUE(link.timerSimulate.Enabled());
        // One tick of the playback timer delivers the file's second line, 083001.00.
        link.timerSimulate.Trigger();
        ASSERT_EQ(rec.Named("OnNMEAReceived").size(), 1u);
        EXPECT_EQ(rec.Named("OnNMEAReceived")[0].text, Gga("083001.00", "5201.0000", "00400.0000"));
      } else {
        EXPECT_TRUE(gProcessMouseAsNMEA);
        link.ProcessAsNMEA(52.5, search.lng, nmeaGGA);
        EXPECT_EQ(rec.Named("OnNMEAReceived").size(), 1u);
      }
      // One tick of Timer then publishes exactly one position change, whose second value equals
      // Lat().
      link.Timer.Trigger();
      ASSERT_EQ(rec.Named("OnPositionChange").size(), 1u);
      EXPECT_EQ(rec.Named("OnPositionChange")[0].values[1], link.Lat());
      input.stop();
    }
  }
  // The global flag is reset, so later tests do not start in the position mode.
  gProcessMouseAsNMEA = false;
}

// --- a Start pressed while a search waits: the other receiver's probe runs inside the wait ------

class NestedProbes : public SerialLinkTest {
 protected:
  // Queues the AIS Start as a click would, to run inside the GPS probe's wait.
  void AISStartWhileGPSWaits() {
    // OnGPSDetecting fires just before the GPS port opens. The queued call makes the AIS start run
    // later, from the event loop pumped inside the GPS probe's wait, as a button click would.
    link.OnGPSDetecting = [this](TObject*) {
      QMetaObject::invokeMethod(
          &context, [this] { link.AutoStartAIS("COM2", "38400"); }, Qt::QueuedConnection);
    };
  }
  // This is the receiver object for the queued calls; since it is a fixture member, it lives as
  // long as the test.
  QObject context;
};

TEST_F(NestedProbes, AnOuterProbeStillEndsOnTimeAfterANestedOneFoundItsReceiver) {
  struct Row {
    const char* what;
    bool deadlinePassedMeanwhile;
  };
  // In one row the GPS wait is ended by its timer. In the other, its deadline is set to now when
  // AIS is detected, so the wait must end without a tick.
  for (const Row row : {Row{"by its timer", false}, Row{"its time ran out meanwhile", true}}) {
    SCOPED_TRACE(row.what);
    ClearReceivers();
    link.StopAIS();
    Silent("COM1");
    Receiver("COM2", 38400, AisLines());
    AISStartWhileGPSWaits();
    if (row.deadlinePassedMeanwhile) {
      link.OnAISDetect = [this](TObject*) {
        // Here front() is the GPS probe's wait, the only one left once the AIS probe has returned.
        link.fDetectWaits.front().deadline = std::chrono::steady_clock::now();
      };
    }
    // Taken while the AIS probe begins: before the GPS probe's timer is armed again.
    std::chrono::steady_clock::time_point aisBegins;
    link.OnAISDetecting = [&](TObject*) {
      // The 20 ms sleep makes the time spent in the nested start large enough to measure.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the user took a moment
      aisBegins = std::chrono::steady_clock::now();
    };
    bool armed = false;
    rec.OnPump = [&] {
      if (link.fDetectWaits.size() != 1 || !link.AISStarted() || row.deadlinePassedMeanwhile)
        return;
      // Back in the GPS wait: the timer runs for no more than the rest of the GPS probe's time.
      const auto left = link.fDetectWaits[0].deadline - aisBegins;
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      armed = link.timerDetect.Enabled() && link.timerDetect.Interval() <= ms &&
              ms < TestLink::cDetectTimeOutMs;
      link.timerDetect.Trigger();
    };
    rec.Clear();
    link.AutoStartGPS("COM1", "4800");
    // In the deadline row the hook returns early, so armed stays false and the deadline alone
    // ended the GPS wait.
    EXPECT_TRUE(armed || row.deadlinePassedMeanwhile);
    // The log order shows the whole AIS start inside the GPS wait; the GPS results come last, once
    // the wait has ended.
    EXPECT_EQ(rec.Logs(),
              (Names{"Listening to GPS at COM1 with 4800 baud",
                     "Listening to AIS at COM2 with 38400 baud", "AIS found",
                     "Auto detected AIS: COM2 BaudRate = 38400", "Started AIS: AIS verbonden",
                     "No GPS found", "No GPS auto detected"}));
    EXPECT_TRUE(link.AISStarted());
    EXPECT_EQ(link.AISState(), aisReceiving);
    EXPECT_FALSE(link.GPSStarted());
    // Both probes have ended, so the shared detection timer is off.
    EXPECT_FALSE(link.timerDetect.Enabled());
    rec.Clear();
    EXPECT_TRUE(spinUntil([&] { return !rec.Named("OnNMEAReceived").empty(); }));
    link.OnAISDetect = nullptr;
    link.OnAISDetecting = nullptr;
  }
}

// The first tick is the outer probe's, which ends its listening while the nested probe waits on.
TEST_F(NestedProbes, AnOuterProbesTimeRunsOutWhileTheNestedOneWaits) {
  Silent("COM1");
  Silent("COM2");
  AISStartWhileGPSWaits();
  int ticks = 0;
  bool gpsClosedFirst = false;
  std::size_t logsAtFirstTick = 0;
  // Both probes wait at once. The first tick must end the outer GPS listening: its port closes
  // while the AIS port stays open. The second tick ends the AIS probe.
  rec.OnPump = [&] {
    if (link.fDetectWaits.size() != 2) return;
    if (ticks == 0) {
      link.timerDetect.Trigger();
      gpsClosedFirst = !link.ComPortGPS.Active() && link.ComPortAIS.Active();
      logsAtFirstTick = rec.Logs().size();
    } else if (ticks == 1) {
      link.timerDetect.Trigger();
    }
    ++ticks;
  };
  link.AutoStartGPS("COM1", "4800");
  EXPECT_TRUE(gpsClosedFirst);
  // At the first tick only the two listening lines exist, because the GPS results are logged only
  // after the nested AIS probe returns.
  EXPECT_EQ(logsAtFirstTick, 2u) << "the outer probe reports once the nested one has returned";
  EXPECT_EQ(rec.Logs(), (Names{"Listening to GPS at COM1 with 4800 baud",
                               "Listening to AIS at COM2 with 38400 baud",
                               "!!! AIS Detecting timed out", "No AIS found",
                               "No AIS auto detected", "No GPS found", "No GPS auto detected"}));
  EXPECT_FALSE(link.timerDetect.Enabled());
}

TEST_F(NestedProbes, OneCancelEndsBothWaits) {
  Silent("COM1");
  Silent("COM2");
  AISStartWhileGPSWaits();
  // A single StopGPS while both waits run ends both. The inner AIS wait reports first, and neither
  // receiver starts.
  rec.OnPump = [&] {
    if (link.fDetectWaits.size() == 2) link.StopGPS();
  };
  link.AutoStartGPS("COM1", "4800");
  EXPECT_EQ(rec.Logs(), (Names{"Listening to GPS at COM1 with 4800 baud",
                               "Listening to AIS at COM2 with 38400 baud", "GPS Stopped",
                               "AIS Autodetection cancelled by user", "No AIS auto detected",
                               "GPS Autodetection cancelled by user", "No GPS auto detected"}));
  EXPECT_FALSE(link.GPSStarted() || link.AISStarted());
}

// The nested AIS Start clears the cancel request as it begins; the GPS probe, which was waiting
// when the user stopped it, must still see it.
TEST_F(NestedProbes, ACancelClearedByANestedStartStillEndsTheWaitingProbe) {
  Receiver("COM1", 4800, GpsLines());
  Receiver("COM2", 38400, AisLines());
  bool nested = false;
  rec.OnPump = [&] {
    // In the pump where the GPS probe has seen a valid line, the test stops the GPS and then
    // begins a nested AIS start that clears the request. The GPS probe must still end as
    // cancelled, while AIS starts.
    if (nested || !link.fGPSDetecting || !link.fGPSDetected) return;
    nested = true;
    link.StopGPS();
    link.AutoStartAIS("COM2", "38400");
  };
  link.AutoStartGPS("COM1", "4800");
  EXPECT_TRUE(link.AISStarted());
  EXPECT_FALSE(link.GPSStarted());
  const Names logs = rec.Logs();
  EXPECT_EQ(std::vector<std::string>(logs.end() - 2, logs.end()),
            (Names{"GPS Autodetection cancelled by user", "No GPS auto detected"}));
}

TEST_F(NestedProbes, ASecondSearchOfTheSameReceiverIsRefused) {
  Silent("COM1");
  Receiver("COM2", 4800, GpsLines());
  bool nested = false;
  // Inside the GPS wait on COM1, three further GPS searches must each be refused with "already
  // running" while the probe keeps its port. The tick then ends the COM1 probe with nothing found,
  // so COM2 is never tried.
  rec.OnPump = [&] {
    if (nested || link.fDetectWaits.empty()) return;
    nested = true;
    link.AutoStartGPS("COM2", "4800");
    link.AutoStartGPS();
    EXPECT_FALSE(link.DetectGPS(CommPorts, true));
    EXPECT_TRUE(link.ComPortGPS.Active()) << "the running probe keeps its port";
    link.timerDetect.Trigger();
  };
  link.AutoStartGPS("COM1", "4800");
  EXPECT_EQ(rec.Logs(),
            (Names{"Listening to GPS at COM1 with 4800 baud", "GPS detection already running",
                   "GPS detection already running", "GPS detection already running", "No GPS found",
                   "No GPS auto detected"}));
}

}  // namespace
