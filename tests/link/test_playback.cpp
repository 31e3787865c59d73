// Playback of a recorded file in place of the GPS port, and closing the GPS side.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <utility>

#include "ais_sentences.h"
#include "link_fixture.h"
#include "platform/application.h"

namespace {

using Names = std::vector<std::string>;
using Lines = std::vector<std::string>;

// A carried-on read ends its turns on the clock as well, so a slow machine takes more of them.
constexpr int kEnoughTurns = 1000;

const std::string kGsv1 = "$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74";
const std::string kGsv2 = "$GPGSV,3,2,11,14,25,170,00,16,57,208,39,18,67,296,40,19,40,246,00*74";

// Five fixes a second apart, each at its own latitude.
Lines FiveFixes() {
  Lines lines;
  for (int i = 0; i < 5; ++i)
    lines.push_back(
        Gga("08300" + std::to_string(i) + ".00", "5200.000" + std::to_string(i), "00400.0000"));
  return lines;
}

std::string Joined(const Lines& aLines) {
  std::string text;
  for (const auto& line : aLines) text += line + "\n";
  return text;
}

class PlaybackTest : public LinkTest {
 protected:
  ~PlaybackTest() override {
    link.ClientSocket.Close();
    gProcessMouseAsNMEA = false;
  }

  std::string File(const std::string& aName, const std::string& aText) {
    const std::string path = dir.filePath(QString::fromStdString(aName)).toStdString();
    std::ofstream(path, std::ios::binary) << aText;
    return path;
  }
  void Step() { link.timerSimulate.Trigger(); }
  Lines Played() const {
    Lines texts;
    for (const auto& e : rec.Named("OnNMEAReceived")) texts.push_back(e.text);
    return texts;
  }
  // A connection attempt to a loopback server: the TCP client is in use from here on.
  void UseTCPClient() {
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    link.ClientSocket.SetHost("127.0.0.1");
    link.ClientSocket.SetPort(server.serverPort());
    link.ClientSocket.Open();
    ASSERT_TRUE(link.ClientSocket.InUse());
  }

  QTemporaryDir dir;
  QTcpServer server;
};

TEST_F(PlaybackTest, ThePaceIsTheFrequencyUntilPlaySpeedChangesIt) {
  const Lines five = FiveFixes();
  const std::string path = File("five.nmea", Joined(five));

  link.SetPlaySpeed(200);  // nothing plays: it stays off
  EXPECT_EQ(link.PlaySpeed(), 200u);
  EXPECT_FALSE(link.timerSimulate.Enabled());

  link.Play(path, 500, 0);
  EXPECT_EQ(link.PlaySpeed(), 500u);
  EXPECT_TRUE(link.timerSimulate.Enabled());
  EXPECT_TRUE(link.Timer.Enabled());
  EXPECT_EQ(link.Timer.Interval(), cIntervalDefault);

  link.SetPlaySpeed(200);
  EXPECT_EQ(link.timerSimulate.Interval(), 200u);
  EXPECT_TRUE(link.timerSimulate.Enabled());
  Step();
  EXPECT_EQ(Played(), (Lines{five[1]}));

  // A frequency of 0 is a timer that never ticks.
  link.Play(path, 0, 0);
  rec.Clear();
  Step();
  Step();
  EXPECT_TRUE(Played().empty());
  EXPECT_EQ(link.GPSState(), gpsPlaying);
}

TEST_F(PlaybackTest, EachTickSkipsSkipCountLinesAndPlaysTheNextTheLastLineIncluded) {
  const Lines five = FiveFixes();
  const std::string path = File("five.nmea", Joined(five));
  struct {
    int skip;
    std::vector<int> played;  // line numbers from 1
  } const cases[] = {
      {0, {2, 3, 4, 5}}, {1, {3, 5}}, {2, {4, 5}}, {-3, {2, 3, 4, 5}}, {9, {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skip);
    link.Play(path, 100, c.skip);
    EXPECT_EQ(link.SkipCount(), c.skip);
    rec.Clear();
    for (int tick = 0; tick < 6; ++tick) Step();
    Lines expected;
    for (int n : c.played) expected.push_back(five[n - 1]);
    EXPECT_EQ(Played(), expected);
    EXPECT_EQ(link.GPSState(), gpsPlaying);
    EXPECT_TRUE(link.timerSimulate.Enabled());
  }
}

TEST_F(PlaybackTest, PauseHoldsThePlaceAndStopDoesNothingUnlessPlaying) {
  const Lines five = FiveFixes();
  link.Play(File("five.nmea", Joined(five)), 100, 0);
  rec.Clear();

  link.PlayPause();
  EXPECT_EQ(link.GPSState(), gpsPause);
  Step();
  link.PlayStop();
  EXPECT_EQ(rec.Names(), (Names{"OnGPSStateChange"}));
  EXPECT_EQ(link.GPSState(), gpsPause);
  EXPECT_TRUE(link.fPlayFile.IsOpen());
  EXPECT_TRUE(link.timerSimulate.Enabled());

  link.PlayResume();
  EXPECT_EQ(link.GPSState(), gpsPlaying);
  Step();
  EXPECT_EQ(Played(), (Lines{five[1]}));
}

TEST_F(PlaybackTest, StopEndsThePlaybackAndPublicationGoesOnWhileAnotherInputDelivers) {
  const std::string path = File("five.nmea", Joined(FiveFixes()));
  for (const bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "TCP client in use" : "nothing else");
    link.Play(path, 100, 0);
    if (tcp) UseTCPClient();
    rec.Clear();

    link.PlayStop();
    EXPECT_EQ(rec.Names(), (Names{"OnGPSStateChange", "OnAfterPlay", "OnAfterStopGPS"}));
    EXPECT_EQ(rec.events[0].values, (std::vector<double>{gpsDisconnected}));
    EXPECT_FALSE(link.fPlayFile.IsOpen());
    EXPECT_FALSE(link.timerSimulate.Enabled());
    EXPECT_EQ(link.Timer.Enabled(), tcp);
    rec.Clear();
    Step();
    EXPECT_TRUE(Played().empty());
  }
}

TEST_F(PlaybackTest, ANameThatIsNoPlayableFileIsOnlyLogged) {
  const std::string playing = File("five.nmea", Joined(FiveFixes()));
  const std::string fifo = dir.filePath("fifo").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  link.Play(playing, 100, 0);

  const std::string names[] = {dir.filePath("missing.nmea").toStdString(), dir.path().toStdString(),
                               fifo};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    rec.Clear();
    link.Play(name, 7, 3);
    EXPECT_EQ(rec.Names(), (Names{"OnLog"}));
    EXPECT_EQ(link.LogMsg(), "File does not exist: " + name);
    EXPECT_EQ(link.GPSState(), gpsPlaying);
    EXPECT_EQ(link.PlayFilename(), playing);
    EXPECT_EQ(link.PlaySpeed(), 100u);
    EXPECT_EQ(link.SkipCount(), 0);
    EXPECT_TRUE(link.fPlayFile.IsOpen());
  }
}

TEST_F(PlaybackTest, WarmUpParsesUpToTheFirstProcessedLineAndMovesLaterTimesToThePresent) {
  const std::string first = Gga("083000.00", "5200.0000", "00400.0000");
  const std::string second = Gga("083001.00", "5200.0100", "00400.0000");
  const std::string path = File("gsv.nmea", Joined({kGsv1, kGsv2, first, second}));

  link.Play(path, 100, 0);
  EXPECT_EQ(rec.Names(), (Names{"OnGPSStateChange", "OnAfterStopGPS", "OnLog", "OnGPSStateChange",
                                "OnLog", "OnLog", "OnLog", "OnAfterProcessed", "OnGPSStateChange",
                                "OnBeforePlay", "OnBeforeStartGPS"}));
  EXPECT_EQ(rec.Logs(), (Lines{"GPS Stopped", "Unsupported command: " + kGsv1,
                               "Unsupported command: " + kGsv2, "Processed $--GGA"}));
  std::vector<double> states;
  for (const auto& e : rec.Named("OnGPSStateChange")) states.push_back(e.values[0]);
  EXPECT_EQ(states, (std::vector<double>{gpsDisconnected, gpsReceiving, gpsPlaying}));
  EXPECT_EQ(link.PlayFilename(), path);
  EXPECT_NEAR(link.fPlayTimeDiff, 3.5 / 24, 1e-9);
  EXPECT_EQ(link.fOldLat, cUnassignedValue);
  EXPECT_EQ(link.fOldHeading, cUnassignedValue);

  rec.Clear();
  Step();
  EXPECT_EQ(rec.Only({"OnAfterProcessed", "OnNMEAReceived"}),
            (Names{"OnAfterProcessed", "OnNMEAReceived"}));
  EXPECT_EQ(Played(), (Lines{second}));
  EXPECT_NEAR(link.DateTime(), MakeDateTime(2024, 5, 17, 12, 0, 1), 1.0 / 86400000);
}

// Play reads only a bounded part of the file; a warm-up that has not found its line by then goes
// on in the ticks of timerPlayRead and ends as it would have ended inside Play.
TEST_F(PlaybackTest, AWarmUpThatTakesLongGoesOnInLaterTurnsWithTheSameResult) {
  const std::string first = Gga("083000.00", "5200.0000", "00400.0000");
  const std::string second = Gga("083001.00", "5200.0100", "00400.0000");
  const std::size_t longLine = 10 << 20;
  const std::string path =
      File("long.nmea", std::string(longLine, 'x') + "\r\n" + Joined({kGsv1, first, second}));

  link.Play(path, 100, 0);
  EXPECT_EQ(link.GPSState(), gpsReceiving);
  EXPECT_LE(link.fPlayFile.Position(), (4u << 20) + TPlayFile::cBlockSize);
  EXPECT_TRUE(link.timerPlayRead.Enabled());
  EXPECT_TRUE(rec.Named("OnBeforePlay").empty());
  Step();  // the pace's tick waits for the warm-up
  EXPECT_TRUE(Played().empty());

  int turns = 0;
  while (link.timerPlayRead.Enabled() && turns < kEnoughTurns) {
    link.timerPlayRead.Trigger();
    ++turns;
  }
  EXPECT_GT(turns, 1);
  EXPECT_FALSE(link.timerPlayRead.Enabled());
  EXPECT_EQ(link.GPSState(), gpsPlaying);
  EXPECT_EQ(rec.Logs(), (Lines{"GPS Stopped", "Line of 10485760 bytes dropped in playback",
                               "Unsupported command: " + kGsv1, "Processed $--GGA"}));
  EXPECT_EQ(rec.Only({"OnAfterProcessed", "OnBeforePlay", "OnBeforeStartGPS"}),
            (Names{"OnAfterProcessed", "OnBeforePlay", "OnBeforeStartGPS"}));
  EXPECT_NEAR(link.fPlayTimeDiff, 3.5 / 24, 1e-9);
  EXPECT_TRUE(link.timerSimulate.Enabled());
  rec.Clear();
  Step();
  EXPECT_EQ(Played(), (Lines{second}));
}

// A tick whose lines take longer than a turn goes on in the ticks of timerPlayRead.
TEST_F(PlaybackTest, ATickThatTakesLongGoesOnInLaterTurns) {
  const Lines g = FiveFixes();
  const std::string path =
      File("long.nmea", g[0] + "\n" + std::string(10 << 20, 'y') + "\n" + Joined({g[1], g[2]}));
  link.Play(path, 100, 1);  // one line skipped; a dropped line is no line
  ASSERT_EQ(link.GPSState(), gpsPlaying);
  rec.Clear();
  Step();
  EXPECT_TRUE(link.timerPlayRead.Enabled());
  Step();  // waits for the tick before it
  EXPECT_TRUE(Played().empty());
  for (int turns = 0; link.timerPlayRead.Enabled() && turns < kEnoughTurns; ++turns)
    link.timerPlayRead.Trigger();
  EXPECT_FALSE(link.timerPlayRead.Enabled());
  EXPECT_EQ(Played(), (Lines{g[2]}));
  EXPECT_EQ(rec.Logs(), (Lines{"Line of 10485760 bytes dropped in playback", "Processed $--GGA"}));
}

// Even a 2 GB file without a line end: Play takes a bounded part, and a stop ends the rest.
TEST_F(PlaybackTest, PlayOfAHugeFileWithoutLineEndsReturnsAtOnce) {
  const std::string path = File("sparse.nmea", "");
  ASSERT_EQ(::truncate(path.c_str(), off_t{2} << 30), 0);
  link.Play(path, 100, 0);
  EXPECT_EQ(link.GPSState(), gpsReceiving);
  EXPECT_LE(link.fPlayFile.Position(), (4u << 20) + TPlayFile::cBlockSize);
  link.timerPlayRead.Trigger();
  EXPECT_LE(link.fPlayFile.Position(), 2 * ((4u << 20) + TPlayFile::cBlockSize));
  link.CloseGPS();
  EXPECT_EQ(link.GPSState(), gpsDisconnected);
  link.timerPlayRead.Trigger();
  EXPECT_FALSE(link.timerPlayRead.Enabled());
  EXPECT_TRUE(rec.Named("OnBeforePlay").empty());
}

TEST_F(PlaybackTest, OnlyAWarmUpLineThatSetsTheFixTimeGivesAShift) {
  struct {
    const char* what;
    std::string text;
    double shift;
  } const cases[] = {
      {"GGA", Gga("083000.00", "5200.0000", "00400.0000") + "\n", 3.5 / 24},
      {"RMC of the day before",
       Rmc("083000", "5200.0000", "00400.0000", "5.0", "90.0", "160524") + "\n", 1 + 3.5 / 24},
      {"HDT", Hdt("90.0") + "\n", 0.0},
      {"TXT", "$GPTXT,01,01,02,ANTENNA OK*35\n", 0.0},
      {"AIS", kType18 + "\n", 0.0},
      {"nothing processed", kGsv1 + "\n", 0.0},
      {"an empty file", "", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    link.fPlayTimeDiff = 99;
    link.Play(File("warm-up.nmea", c.text), 100, 0);
    EXPECT_NEAR(link.fPlayTimeDiff, c.shift, 1e-9);
    EXPECT_EQ(link.GPSState(), gpsPlaying);
  }
}

TEST_F(PlaybackTest, PlayAgainStartsOverFromTheFirstLine) {
  const Lines five = FiveFixes();
  const std::string a = File("a.nmea", Joined(five));
  const Lines other = {Gga("100000.00", "1000.0000", "01000.0000"),
                       Gga("100001.00", "1000.0100", "01000.0000")};
  const std::string b = File("b.nmea", Joined(other));
  link.Play(a, 100, 0);
  Step();
  Step();

  for (const auto& [path, lines] : {std::pair{a, five}, std::pair{b, other}}) {
    SCOPED_TRACE(path);
    rec.Clear();
    link.Play(path, 100, 0);
    ASSERT_FALSE(rec.Named("OnAfterProcessed").empty());
    EXPECT_EQ(rec.Named("OnAfterProcessed")[0].text, lines[0]);
    Step();
    EXPECT_EQ(Played(), (Lines{lines[1]}));
  }
  EXPECT_EQ(link.PlayFilename(), b);
}

TEST_F(PlaybackTest, LinesEndAtCROrLFOrBothAndAnOverlongLineIsDroppedWithALogLine) {
  const Lines g = FiveFixes();
  const std::string y(4096, 'y');  // as long as a line may be
  const std::string text = g[0] + "\r\n" + g[1] + "\r" + g[2] + "\n" + std::string(4097, 'x') +
                           "\n" + " \t" + g[3] + " \r\n" + y + "\n" + g[4];
  link.Play(File("endings.nmea", text), 100, 0);
  rec.Clear();
  for (int tick = 0; tick < 6; ++tick) Step();

  EXPECT_EQ(Played(), (Lines{g[1], g[2], g[3], y, g[4]}));
  Lines dropped;
  for (const auto& line : rec.Logs())
    if (line.starts_with("Line of")) dropped.push_back(line);
  EXPECT_EQ(dropped, (Lines{"Line of 4097 bytes dropped in playback"}));
}

// A VDM line pumps messages: another tick, a stop or a new playback can run inside.
TEST_F(PlaybackTest, ATickInsideTheTickOfAnAISLinePlaysTheNextLineFirst) {
  const Lines g = FiveFixes();
  link.Play(File("ais.nmea", Joined({g[0], kType18, g[1], g[2]})), 100, 0);
  bool once = false;
  Application::SetProcessMessagesHook([&] {
    if (!std::exchange(once, true)) Step();
  });
  rec.Clear();
  Step();
  EXPECT_EQ(Played(), (Lines{g[1], kType18}));
  Step();
  EXPECT_EQ(Played(), (Lines{g[1], kType18, g[2]}));
}

TEST_F(PlaybackTest, AStopOrAPlayFromInsideAnAISLineLeavesTheOuterOneSound) {
  const Lines g = FiveFixes();
  {
    SCOPED_TRACE("a stop inside a tick");
    link.Play(File("ais.nmea", Joined({g[0], kType18, g[1]})), 100, 0);
    bool once = false;
    Application::SetProcessMessagesHook([&] {
      if (!std::exchange(once, true)) link.PlayStop();
    });
    rec.Clear();
    Step();
    EXPECT_EQ(Played(), (Lines{kType18}));
    EXPECT_EQ(link.GPSState(), gpsDisconnected);
    EXPECT_FALSE(link.fPlayFile.IsOpen());
    Step();
    EXPECT_EQ(Played(), (Lines{kType18}));
  }
  {
    SCOPED_TRACE("a play inside the warm-up");
    const std::string inner = File("inner.nmea", Joined({g[0], g[1]}));
    bool once = false;
    Application::SetProcessMessagesHook([&] {
      if (!std::exchange(once, true)) link.Play(inner, 100, 0);
    });
    rec.Clear();
    link.Play(File("outer.nmea", Joined({kType18, g[4]})), 300, 2);
    // The inner playback stands as it began; the outer one did not finish over it.
    EXPECT_EQ(rec.Only({"OnBeforePlay", "OnBeforeStartGPS"}),
              (Names{"OnBeforePlay", "OnBeforeStartGPS"}));
    EXPECT_EQ(link.PlayFilename(), inner);
    EXPECT_NEAR(link.fPlayTimeDiff, 3.5 / 24, 1e-9);
    EXPECT_EQ(link.SkipCount(), 0);
    EXPECT_EQ(link.PlaySpeed(), 100u);
    rec.Clear();
    Step();
    EXPECT_EQ(Played(), (Lines{g[1]}));
  }
}

// --- closing ---------------------------------------------------------------------------------

TEST_F(PlaybackTest, CloseEndsAPlaybackBeforeItStopsTheGPSSide) {
  const std::string path = File("five.nmea", Joined(FiveFixes()));
  for (const bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "TCP client in use" : "nothing else");
    link.Play(path, 100, 0);
    if (tcp) UseTCPClient();
    rec.Clear();

    link.CloseGPS();
    EXPECT_EQ(rec.Names(), (Names{"OnGPSStateChange", "OnAfterPlay", "OnAfterStopGPS",
                                  "OnGPSStateChange", "OnAfterStopGPS", "OnLog"}));
    EXPECT_EQ(link.LogMsg(), "GPS Stopped");
    EXPECT_EQ(link.GPSState(), gpsDisconnected);
    EXPECT_FALSE(link.fPlayFile.IsOpen());
    EXPECT_FALSE(link.timerSimulate.Enabled());
    EXPECT_EQ(link.Timer.Enabled(), tcp);
  }
}

TEST_F(PlaybackTest, CloseWhilePausedOnlyStopsTheGPSSide) {
  link.Play(File("five.nmea", Joined(FiveFixes())), 100, 0);
  link.PlayPause();
  rec.Clear();

  link.CloseGPS();
  EXPECT_EQ(rec.Names(), (Names{"OnGPSStateChange", "OnAfterStopGPS", "OnLog"}));
  EXPECT_EQ(link.GPSState(), gpsDisconnected);
  EXPECT_TRUE(link.fPlayFile.IsOpen());  // until the next Play
  EXPECT_FALSE(link.Timer.Enabled());    // the paused playback was the last input
}

TEST_F(PlaybackTest, CloseAsksAWaitingGPSDetectionToEnd) {
  struct {
    bool gps, ais, cancel;
  } const cases[] = {{true, false, true}, {false, true, false}, {false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "GPS " << c.gps << ", AIS " << c.ais);
    link.fCancelDetection = false;
    link.fGPSDetecting = c.gps;
    link.fAISDetecting = c.ais;
    link.CloseGPS();
    EXPECT_EQ(link.fCancelDetection, c.cancel);
  }
  link.fGPSDetecting = link.fAISDetecting = false;
}

// A read that timerPlayRead carries on over turns; the turns are fired by hand.
void FinishTurns(TestLink& link) {
  for (int turns = 0; link.timerPlayRead.Enabled() && turns < kEnoughTurns; ++turns)
    link.timerPlayRead.Trigger();
}

// A tick that the pace starts inside the pump of an AIS line, which a carried-on tick played, is
// carried on in its turn and not left stranded.
TEST_F(PlaybackTest, ATickStartedInsideTheLinesPumpOfACarriedOnTickGoesOn) {
  const Lines g = FiveFixes();
  const std::string junk(5 << 20, 'y');
  const std::string path = File("nested.nmea", g[0] + "\n" + junk + "\n" + kType18 + "\n" + junk +
                                                   "\n" + Joined({g[1], g[2]}));
  link.Play(path, 100, 0);
  ASSERT_EQ(link.GPSState(), gpsPlaying);
  rec.Clear();
  Step();  // the junk line is longer than one turn
  ASSERT_TRUE(link.timerPlayRead.Enabled());
  bool once = false;
  Application::SetProcessMessagesHook([&] {
    if (!std::exchange(once, true)) Step();  // the pace's next tick, due meanwhile
  });
  link.timerPlayRead.Trigger();  // ends the junk, plays the AIS line, which pumps
  EXPECT_EQ(Played(), (Lines{kType18}));
  for (int i = 0; i < 5; ++i) {
    FinishTurns(link);
    Step();
  }
  FinishTurns(link);
  EXPECT_EQ(Played(), (Lines{kType18, g[1], g[2]}));
}

// A pause that falls inside a read carried on over turns holds it where it is, and the resume goes
// on with it: a tick keeps its skip count, a start ends as it would have ended inside Play. A stop
// ends a start still under way without a word, as nothing has been announced yet; while paused
// it does nothing. In these cases a host sees OnBeforePlay and OnAfterPlay in pairs, and the GPS
// events around them.
TEST_F(PlaybackTest, APauseHoldsAReadCarriedOnOverTurnsAndAStopEndsAStartUnannounced) {
  const Lines g = FiveFixes();
  const std::string longLine(10 << 20, 'y');
  const std::string ticks =
      File("tick.nmea", g[0] + "\n" + g[1] + "\n" + longLine + "\n" + Joined({g[2], g[3], g[4]}));
  const std::string start = File("start.nmea", longLine + "\r\n" + Joined({g[0], g[1], g[2]}));
  const Names started = {"OnAfterStopGPS", "OnBeforePlay", "OnBeforeStartGPS", "OnAfterPlay",
                         "OnAfterStopGPS"};
  const Names unannounced = {"OnAfterStopGPS"};  // the StopGPS of Play itself
  struct {
    const char* what;
    std::string path;
    int skip;
    // After Play: p pause, r resume, s stop, t one turn of timerPlayRead, k one tick of the pace.
    const char* steps;
    Lines played;
    TGPSState state;  // once every carried-on read is over
    Names events;     // after a last PlayStop
  } const cases[] = {
      {"a pause between ticks", ticks, 0, "kpkr", {g[1], g[2], g[3], g[4]}, gpsPlaying, started},
      {"a pause inside a carried-on tick", ticks, 1, "kptr", {g[2], g[4]}, gpsPlaying, started},
      {"a pause inside a carried-on start", start, 0, "ptrkkk", {g[1], g[2]}, gpsPlaying, started},
      {"a stop while the start is paused", start, 0, "ptstr", {g[1], g[2]}, gpsPlaying, started},
      {"a resume while the start goes on", start, 0, "tr", {g[1], g[2]}, gpsPlaying, started},
      {"a stop inside a carried-on start", start, 0, "s", {}, gpsDisconnected, unannounced},
      {"a stop after a turn of the start", start, 0, "tks", {}, gpsDisconnected, unannounced},
      {"a stop after a resumed start", start, 0, "ptrs", {}, gpsDisconnected, unannounced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rec.Clear();
    link.Play(c.path, 100, c.skip);
    for (const char* step = c.steps; *step; ++step) {
      switch (*step) {
        case 'p': link.PlayPause(); break;
        case 'r': link.PlayResume(); break;
        case 's': link.PlayStop(); break;
        case 't': link.timerPlayRead.Trigger(); break;
        case 'k': Step(); break;
      }
    }
    for (int i = 0; i < 5; ++i) {
      FinishTurns(link);
      Step();
    }
    FinishTurns(link);
    EXPECT_EQ(Played(), c.played);
    EXPECT_EQ(link.GPSState(), c.state);
    if (c.state == gpsDisconnected) {
      EXPECT_FALSE(link.fPlayFile.IsOpen());
      EXPECT_FALSE(link.timerPlayRead.Enabled());
      EXPECT_FALSE(link.timerSimulate.Enabled());
      EXPECT_FALSE(link.Timer.Enabled());
    }
    link.PlayStop();
    EXPECT_EQ(rec.Only({"OnBeforePlay", "OnAfterPlay", "OnBeforeStartGPS", "OnAfterStopGPS"}),
              c.events);
  }
}

// The GPS port started while a start reads on takes the GPS side: the start ends unannounced,
// its file closed, instead of taking the receiving port's state for its own. A stop of the
// playback after that leaves the port alone.
TEST_F(PlaybackTest, AGPSPortStartedDuringAStartEndsTheStart) {
  Pty pty;
  ASSERT_TRUE(ports.Link("COM3", pty.SlavePath()));
  link.ComPortGPS.DeviceName = "\\\\.\\COM3";
  link.fGPSDetected = true;
  const Lines g = FiveFixes();
  struct {
    const char* what;
    std::string path;
    bool fromPump;  // started from the pump of the first line, inside Play; else between turns
  } const cases[] = {
      {"between the turns of a carried-on start",
       File("long.nmea", std::string(10 << 20, 'y') + "\n" + Joined(g)), false},
      {"from the pump of the first line", File("ais.nmea", kType18 + "\n" + Joined(g)), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rec.Clear();
    if (c.fromPump) {
      Application::SetProcessMessagesHook([this] {
        Application::SetProcessMessagesHook({});
        link.StartGPS();
      });
      link.Play(c.path, 100, 0);
    } else {
      link.Play(c.path, 100, 0);
      ASSERT_TRUE(link.timerPlayRead.Enabled());
      link.StartGPS();
    }
    ASSERT_TRUE(link.GPSStarted());
    EXPECT_FALSE(link.fPlayFile.IsOpen());
    EXPECT_FALSE(link.timerPlayRead.Enabled());
    EXPECT_FALSE(link.timerSimulate.Enabled());
    link.PlayStop();
    FinishTurns(link);
    Step();
    EXPECT_EQ(link.GPSState(), gpsReceiving);
    EXPECT_TRUE(link.GPSStarted());
    EXPECT_EQ(link.AvailableAISPorts().find("COM3"), std::string::npos);
    EXPECT_TRUE(Played().empty());
    EXPECT_EQ(rec.Only({"OnBeforePlay", "OnAfterPlay", "OnBeforeStartGPS", "OnAfterStopGPS"}),
              (Names{"OnAfterStopGPS", "OnBeforeStartGPS"}));
    link.StopGPS();
  }
}

// On a disk that takes a second for every block, each turn of a start or of a tick reads one
// block past its time at most, and the playback still comes out as on a fast disk.
TEST_F(PlaybackTest, ATurnReadsOnPastItsTimeByOneBlockAtMost) {
  constexpr std::size_t kBlock = TPlayFile::cBlockSize;
  const Lines g = FiveFixes();
  const std::string longLine(8 * kBlock, 'y');
  link.fPlayFile.SetClock([this] {
    return TPlayFile::TClock::time_point{} +
           std::chrono::milliseconds(link.fPlayFile.Position() * 1000 / kBlock);
  });
  struct {
    const char* what;
    std::string text;
    bool tick;  // the long line comes after the warm-up line
  } const cases[] = {
      {"a start", longLine + "\n" + Joined({g[0], g[1], g[2]}), false},
      {"a tick", g[0] + "\n" + longLine + "\n" + Joined({g[1], g[2]}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rec.Clear();
    uint64_t before = 0;
    auto turn = [&](const std::function<void()>& aTurn) {
      before = link.fPlayFile.Position();
      aTurn();
      if (link.fPlayFile.IsOpen()) {
        EXPECT_LE(link.fPlayFile.Position() - before, 2 * kBlock);
      }
    };
    turn([&] { link.Play(File("slow.nmea", c.text), 100, 0); });
    EXPECT_EQ(link.GPSState(), c.tick ? gpsPlaying : gpsReceiving);
    if (c.tick) turn([&] { Step(); });
    int turns = 0;
    for (; link.timerPlayRead.Enabled() && turns < kEnoughTurns; ++turns)
      turn([&] { link.timerPlayRead.Trigger(); });
    EXPECT_GE(turns, 3);  // the budget alone would have read it all in one
    EXPECT_EQ(link.GPSState(), gpsPlaying);
    EXPECT_EQ(rec.Named("OnBeforePlay").size(), 1u);
    EXPECT_NEAR(link.fPlayTimeDiff, 3.5 / 24, 1e-9);
    for (int i = 0; i < 3; ++i) turn([&] { Step(); });
    EXPECT_EQ(Played(), (Lines{g[1], g[2]}));
    link.PlayStop();
  }
}

}  // namespace
