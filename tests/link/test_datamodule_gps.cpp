/*
 * Checks the link object of the LinkTest fixture from creation on: the GPS, AIS and TCP states
 * start disconnected, the position and its previous values are zero, and the timers and port
 * components carry fixed settings. The state setters and Log are checked through the fixture's
 * recorder, which keeps each fired event with its name, sender, text and values. Two tests replace
 * handlers from inside their own call, to show that a running call survives the change. The last
 * test switches each kind of input on and off and reads AnyInputLive, with a local QTcpServer so
 * the client socket has a peer to connect to.
 */
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

#include "link_fixture.h"

namespace {

using DataModuleTest = LinkTest;
using Names = std::vector<std::string>;

TEST_F(DataModuleTest, StartsDisconnectedWithTheAISOptionsAndAnEmptyFix) {
  EXPECT_EQ(link.GPSState(), gpsDisconnected);
  EXPECT_EQ(link.AISState(), aisDisconnected);
  EXPECT_EQ(link.TCPState(), tcpDisconnected);
  EXPECT_TRUE(link.AISUseGPS());
  EXPECT_FALSE(link.AISUseVDO());

  EXPECT_EQ(link.DateTime(), 0.0);
  EXPECT_EQ(link.Lat(), 0.0);
  EXPECT_EQ(link.Lng(), 0.0);
  EXPECT_EQ(link.Speed(), 0.0);
  EXPECT_EQ(link.Course(), 0.0);
  EXPECT_EQ(link.Heading(), 0.0);
  // Unlike the other previous values, the previous date starts at cUnassignedDate rather than
  // zero.
  EXPECT_EQ(link.fOldNMEADateTime, cUnassignedDate);
  EXPECT_EQ(link.fOldLat, 0.0);
  EXPECT_EQ(link.fOldHeading, 0.0);
  // ChangeFlags holds five flags, all false at creation.
  EXPECT_EQ(link.ChangeFlags(), (TestLink::Flags{false, false, false, false, false}));
  EXPECT_FALSE(link.fUseHeading);

  EXPECT_EQ(link.GPSPort(), spNone);  // "COM1" has no device prefix yet
  EXPECT_EQ(link.AISPort(), spNone);
  EXPECT_EQ(link.GPSBaudrate(), br4800);
  EXPECT_EQ(link.AISBaudrate(), br38400);
  // The comm port texts read empty while the ports are closed, even though the settings already
  // name COM1.
  EXPECT_EQ(link.GPSCommPort(), "");
  EXPECT_EQ(link.AISCommPort(), "");
  EXPECT_FALSE(link.GPSStarted());
  EXPECT_FALSE(link.AISStarted());
  EXPECT_FALSE(link.GPSDetected());
  EXPECT_FALSE(link.AISDetected());
  EXPECT_EQ(link.LogMsg(), "");
  EXPECT_EQ(link.IniFile(), nullptr);
}

// Building a second TestLink inside the test leaves its LogMsg empty and the recorder without
// events.
TEST_F(DataModuleTest, CreationWritesNoLogAndFiresNothing) {
  TestLink fresh;
  EXPECT_EQ(fresh.LogMsg(), "");
  EXPECT_TRUE(rec.events.empty());
}

// The intervals are in milliseconds. Only IndicatorTimer and Timer are enabled from creation, and
// cIntervalDefault is pinned to 1153.
TEST_F(DataModuleTest, ComponentsCarryTheirSettings) {
  struct {
    const char* name;
    const TTimer& timer;
    unsigned interval;
    bool enabled;
  } const timers[] = {
      {"IndicatorTimer", link.IndicatorTimer, 1000, true},
      {"timerDetect", link.timerDetect, 5000, false},
      {"timerSimulate", link.timerSimulate, 1000, false},
      {"Timer", link.Timer, cIntervalDefault, true},
  };
  for (const auto& t : timers) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.timer.Interval(), t.interval);
    EXPECT_EQ(t.timer.Enabled(), t.enabled);
  }
  EXPECT_EQ(cIntervalDefault, 1153u);
  // The settings text is the device name, the baud rate, then parity, data bits and stop bits,
  // each "default" until set. Once they are set it reads, for example, "\\.\COM3 4800 N 8 1".
  EXPECT_EQ(link.GPSSettings(), "COM1 4800 default default default");
  EXPECT_EQ(link.AISSettings(), "COM1 38400 default default default");
  EXPECT_EQ(link.ComPortGPS.ReadTimeoutMs, 60000);
}

// The port getters read the device name: "\\.\COM3" maps to spCOM3, while "\\.\COM12" maps to
// spNone. The AIS baud rate reflects the component's BaudRate directly.
TEST_F(DataModuleTest, PortGettersReadTheComponentsDeviceName) {
  link.ComPortGPS.DeviceName = "\\\\.\\COM3";
  link.ComPortGPS.Parity = paNone;
  link.ComPortGPS.DataBits = db8;
  link.ComPortGPS.StopBits = sb1;
  link.ComPortAIS.DeviceName = "\\\\.\\COM12";
  link.ComPortAIS.BaudRate = br9600;

  EXPECT_EQ(link.GPSPort(), spCOM3);
  EXPECT_EQ(link.GPSSettings(), "\\\\.\\COM3 4800 N 8 1");
  EXPECT_EQ(link.GPSCommPort(), "");  // closed
  EXPECT_EQ(link.AISPort(), spNone);
  EXPECT_EQ(link.AISBaudrate(), br9600);
}

TEST_F(DataModuleTest, EveryStateWriteFiresItsEventEvenWithoutChange) {
  link.SetGPSState(gpsSearching);
  link.SetGPSState(gpsSearching);
  link.SetAISState(aisReceiving);
  link.SetTCPState(tcpConnected);

  // The setters fire without comparing against the old value, so writing gpsSearching twice gives
  // two events. Each event carries the new state as a double and the link as its sender.
  EXPECT_EQ(rec.Names(), (Names{"OnGPSStateChange", "OnGPSStateChange", "OnAISStateChange",
                                "OnTCPStateChange"}));
  EXPECT_EQ(rec.events[1].values, std::vector<double>{gpsSearching});
  EXPECT_EQ(rec.events[2].values, std::vector<double>{aisReceiving});
  EXPECT_EQ(rec.events[3].values, std::vector<double>{tcpConnected});
  for (const auto& e : rec.events) EXPECT_EQ(e.sender, &link);
  EXPECT_EQ(link.GPSState(), gpsSearching);
}

TEST_F(DataModuleTest, LogStoresTheLineAsGivenBeforeOnLog) {
  // Log stores the text unchanged and then fires OnLog, so a handler reading LogMsg sees the new
  // line.
  link.Log("Processed $--GGA");
  EXPECT_EQ(rec.Logs(), Names{"Processed $--GGA"});
  EXPECT_EQ(rec.events[0].sender, &link);

  // A line logged from inside OnLog replaces LogMsg before the outer handler returns.
  std::vector<std::string> seen;
  link.OnLog = [&](TObject*) {
    seen.push_back(link.LogMsg());
    if (seen.size() == 1) link.Log("inner");
    seen.push_back(link.LogMsg());
  };
  link.Log("outer");
  // Trace: the outer call reads "outer" and logs "inner", which runs the handler again. That
  // nested call, with seen already at size 2, logs nothing and records "inner" twice. Back in the
  // outer call, LogMsg now reads "inner".
  EXPECT_EQ(seen, (Names{"outer", "inner", "inner", "inner"}));
  EXPECT_EQ(link.LogMsg(), "inner");

  // With no handler set, Log still stores the line.
  link.OnLog = {};
  link.Log("unheard");
  EXPECT_EQ(link.LogMsg(), "unheard");
}

// A handler may clear or replace its own event; the call in progress must survive it, so the
// link calls a copy. (Under the sanitizers a call of the original reads freed memory here.)
TEST_F(DataModuleTest, AHandlerMayReplaceItsOwnEventDuringTheCall) {
  std::vector<std::string> heard;
  // The text is long enough to sit on the heap, so a read from the destroyed closure would show
  // under the sanitizers.
  const std::string tag = "first handler, long enough to live on the heap";
  // The tag is captured by value, so it lives inside the closure that is replaced during its own
  // call.
  link.OnLog = [&, tag](TObject*) {
    link.OnLog = [&](TObject*) { heard.push_back("second"); };
    heard.push_back(tag);  // the closure, after its event was replaced
  };
  link.Log("a");
  link.Log("b");
  // The first Log runs the first handler, which installs the second; the second Log runs only the
  // second.
  EXPECT_EQ(heard, (Names{tag, "second"}));

  link.OnGPSStateChange = [&, tag](TObject*, TGPSState) {
    link.OnGPSStateChange = {};
    heard.push_back(tag);
  };
  link.SetGPSState(gpsReceiving);
  link.SetGPSState(gpsDisconnected);
  // The handler clears OnGPSStateChange during its first call, so the second SetGPSState fires
  // nothing and heard grows from 2 to 3 entries.
  EXPECT_EQ(heard.size(), 3u);
}

TEST_F(DataModuleTest, PublicationStaysOnWhileAnyInputStillDelivers) {
  EXPECT_FALSE(link.AnyInputLive());
  QTcpServer server;
  // Port 0 lets the system pick a free port, which serverPort then reports to the client socket.
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  link.ClientSocket.SetHost("127.0.0.1");
  link.ClientSocket.SetPort(server.serverPort());

  struct {
    const char* what;
    std::function<void()> set, reset;
  } const inputs[] = {
      {"playback", [&] { link.SetGPSState(gpsPlaying); },
       [&] { link.SetGPSState(gpsDisconnected); }},
      {"paused playback", [&] { link.SetGPSState(gpsPause); },
       [&] { link.SetGPSState(gpsDisconnected); }},
      {"track points", [&] { link.SetGPSState(gpsTrackProcessing); },
       [&] { link.SetGPSState(gpsDisconnected); }},
      {"position mode", [&] { gProcessMouseAsNMEA = true; }, [&] { gProcessMouseAsNMEA = false; }},
      {"TCP connecting", [&] { link.ClientSocket.Open(); }, [&] { link.ClientSocket.Close(); }},
      {"TCP connected",
       [&] {
         link.ClientSocket.Open();
         // A failed ASSERT leaves only this lambda; the loop goes on to its own checks.
         ASSERT_TRUE(spinUntil([&] { return link.ClientSocket.Active(); }));
       },
       [&] { link.ClientSocket.Close(); }},
  };
  // Each input is switched on, must make AnyInputLive true, and once reset must leave it false, so
  // no row carries over into the next.
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.what);
    input.set();
    EXPECT_TRUE(link.AnyInputLive());
    input.reset();
    EXPECT_FALSE(link.AnyInputLive());
  }
  // States that feed nothing.
  for (TGPSState s : {gpsSearching, gpsReceiving}) {
    // Searching and receiving with no port open feed nothing, and neither does aisReceiving.
    link.SetGPSState(s);
    EXPECT_FALSE(link.AnyInputLive()) << TGPSStateHelper::ToString(s);  // no port is open
  }
  link.SetAISState(aisReceiving);
  EXPECT_FALSE(link.AnyInputLive());
}

}  // namespace
