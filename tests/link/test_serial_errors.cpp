// Port failures, line errors and device changes.

#include <gtest/gtest.h>

#include "serial_link_fixture.h"

namespace {

using Names = std::vector<std::string>;
using PortErrors = SerialLinkTest;

// Passed to rec.Only so that a row's expected events are compared against only the error and
// state-change events, in order, with logs and everything else left out.
const Names kErrorAndState = {"OnGPSError", "OnAISError", "OnGPSStateChange", "OnAISStateChange"};

// Each row sends one code through the side's error handler. The same code can get a different
// answer per side: code 0 only reports on GPS and keeps the port, but aborts AIS. Codes 2 and 13
// are only logged.
TEST_F(PortErrors, EachCodeGetsItsAnswer) {
  struct Row {
    Side side;
    int code;
    TComAction action;
    // The side's fGPSErrorEncountered or fAISErrorEncountered after the handler: true only for the
    // codes that hold publication until that side starts again.
    bool holdsPublication;
    // In publication order, the error first and then any state change. Empty means the code is
    // logged and nothing is published.
    Names events;
  };
  const Row rows[] = {
      {Side::GPS, 0, caFail, false, {"OnGPSError"}},
      {Side::GPS, 5, caAbort, true, {"OnGPSError", "OnGPSStateChange"}},
      {Side::GPS, 22, caAbort, true, {"OnGPSError", "OnGPSStateChange"}},
      {Side::GPS, 2, caFail, false, {}},
      {Side::AIS, 0, caAbort, false, {"OnAISError", "OnAISStateChange"}},
      {Side::AIS, 5, caAbort, true, {"OnAISError", "OnAISStateChange"}},
      {Side::AIS, 22, caAbort, true, {"OnAISError", "OnAISStateChange"}},
      {Side::AIS, 13, caFail, false, {}},
  };
  // Gives COM3 a device, so that each row's port can be opened directly without detection.
  Silent("COM3");
  for (const Row& row : rows) {
    const bool gps = row.side == Side::GPS;
    SCOPED_TRACE((gps ? "GPS " : "AIS ") + std::to_string(row.code));
    TComPort& port = PortOf(row.side);
    port.DeviceName = "\\\\.\\COM3";
    ASSERT_NO_THROW(port.Open());
    link.fGPSErrorEncountered = link.fAISErrorEncountered = false;
    rec.Clear();

    EComError error(row.code, "what the system said");
    // Starts at caFail, so a handler that leaves the action alone reads as caFail. The caAbort
    // rows prove the handler changed it.
    TComAction action = caFail;
    if (gps)
      link.ComPortGPSError(&port, error, action);
    else
      link.ComPortAISError(&port, error, action);

    // Every code, including those that publish nothing, logs exactly one line in the form "Error
    // <code>: <message> ( 0)".
    EXPECT_EQ(rec.Logs(),
              Names{"Error " + std::to_string(row.code) + ": what the system said ( 0)"});
    EXPECT_EQ(gps ? link.fGPSComPortErrorCode : link.fAISComPortErrorCode, row.code);
    EXPECT_EQ(action, row.action);
    EXPECT_EQ(rec.Only(kErrorAndState), row.events);
    if (!row.events.empty()) {
      const RecordedEvent e = rec.Named(row.events[0])[0];
      EXPECT_EQ(e.sender, &link);
      EXPECT_EQ(e.values, std::vector<double>{double(row.code)});
      EXPECT_EQ(e.text, "what the system said");
    }
    EXPECT_EQ(gps ? link.fGPSErrorEncountered : link.fAISErrorEncountered, row.holdsPublication);
    EXPECT_FALSE(gps ? link.fAISErrorEncountered : link.fGPSErrorEncountered);
    // The answer decides the port: caFail leaves it open, caAbort closes it.
    EXPECT_EQ(port.Active(), row.action == caFail);
    if (row.action == caAbort) {
      // The state change that follows an abort carries the single value 0.
      EXPECT_EQ(rec.Named(row.events[1])[0].values, std::vector<double>{0});
    }
    port.Close();
  }
}

// A device that vanishes (code 22) is reported to the host while its port is still open; then
// the port closes, and all publication is held until that side starts again.
TEST_F(PortErrors, AVanishedDeviceHoldsPublicationUntilItsSideStartsAgain) {
  // With midLine, the device vanishes while half a GGA sits unfinished in the port's input.
  struct Row {
    Side side;
    bool midLine;
  };
  for (const Row row :
       {Row{Side::GPS, false}, Row{Side::GPS, true}, Row{Side::AIS, false}, Row{Side::AIS, true}}) {
    const bool gps = row.side == Side::GPS;
    SCOPED_TRACE(std::string(gps ? "GPS" : "AIS") + (row.midLine ? " mid-line" : " idle"));
    const TBaudRate rate = gps ? br4800 : br38400;
    auto& device = Receiver("COM3", 0, {});
    StartedOn(row.side, "COM3", rate);
    ASSERT_TRUE(
        device.Terminal().Write(Rmc("120000", "5200.0000", "00400.0000", "5.5", "84.4") + "\r\n"));
    // Waits until the RMC is processed, so the side is fully receiving before the device goes.
    ASSERT_TRUE(spinUntil([&] { return !rec.Named("OnAfterProcessed").empty(); }));
    if (row.midLine) {
      ASSERT_TRUE(device.Terminal().Write("$GPGGA,12"));
      ASSERT_TRUE(spinUntil([&] { return PortOf(row.side).InputCount() > 0; }));
    }
    rec.Clear();
    TGPSErrorEvent& onError = gps ? link.OnGPSError : link.OnAISError;
    const TGPSErrorEvent recordError = onError;
    std::vector<bool> startedInHandler;
    onError = [&](TObject* Sender, int ErrorCode, std::string ErrorMsg) {
      startedInHandler.push_back(gps ? link.GPSStarted() : link.AISStarted());
      recordError(Sender, ErrorCode, ErrorMsg);
    };
    device.Vanish();
    EXPECT_TRUE(spinUntil([&] { return !rec.Only(kErrorAndState).empty(); }));
    spinFor(200);  // a storm of reports would show here
    onError = recordError;
    const std::string error = gps ? "OnGPSError" : "OnAISError";
    const std::string state = gps ? "OnGPSStateChange" : "OnAISStateChange";
    EXPECT_EQ(rec.Only(kErrorAndState), (Names{error, state}));
    EXPECT_EQ(rec.Named(error)[0].values, std::vector<double>{22});
    EXPECT_EQ(startedInHandler, std::vector<bool>{true}) << "the host hears it before the close";
    EXPECT_FALSE(gps ? link.GPSStarted() : link.AISStarted());
    EXPECT_FALSE(PortOf(row.side).Active());
    EXPECT_TRUE(gps ? link.fGPSErrorEncountered : link.fAISErrorEncountered);

    // While publication is held, ParseNMEA still takes the line and returns 0. Only the Timer tick
    // publishes nothing.
    ASSERT_EQ(link.ParseNMEA(Rmc("120010", "5300.0000", "00400.0000", "6.5", "94.4")), 0);
    rec.Clear();
    link.Timer.Trigger();
    EXPECT_TRUE(rec.Named("OnPositionChange").empty()) << "publication is held";

    // The device is back; starting that side again lets the fix through.
    ClearReceivers();
    Silent("COM3");
    // Starting the vanished side again clears both hold flags, and the next Timer tick publishes
    // the fix parsed while held.
    gps ? link.StartGPS() : link.StartAIS();
    EXPECT_FALSE(link.fGPSErrorEncountered || link.fAISErrorEncountered);
    link.Timer.Trigger();
    EXPECT_EQ(rec.Named("OnPositionChange").size(), 1u);
    gps ? link.StopGPS() : link.StopAIS();
    // Leaves no device behind for the next row, which creates its own receiver on COM3.
    ClearReceivers();
  }
}

// A busy port fails with 5: no further rate is tried there, the scan goes on with the next port.
TEST_F(PortErrors, ABusyPortIsLeftAfterOneAttemptAndTheNextPortIsTried) {
  // Both ports carry a 4800 baud receiver, but COM1 is opened first by holder, so the link's own
  // open of COM1 fails with code 5.
  Receiver("COM1", 4800, GpsLines());
  Receiver("COM2", 4800, GpsLines());
  TComPort holder;  // another program holds COM1
  holder.DeviceName = "COM1";
  ASSERT_NO_THROW(holder.Open());
  TimeOutSilentProbes();

  EXPECT_TRUE(link.DetectGPS(TCommPorts{spCOM1, spCOM2}, false));

  Names listening;
  for (const auto& l : rec.Logs())
    if (l.starts_with("Listening")) listening.push_back(l);
  // COM1 appears once, at the first rate only. COM2 climbs 1200, 1800, 2000, 2400, 3600 and then
  // 4800, where it is detected.
  EXPECT_EQ(
      listening,
      (Names{"Listening to GPS at COM1 with 1200 baud", "Listening to GPS at COM2 with 1200 baud",
             "Listening to GPS at COM2 with 1800 baud", "Listening to GPS at COM2 with 2000 baud",
             "Listening to GPS at COM2 with 2400 baud", "Listening to GPS at COM2 with 3600 baud",
             "Listening to GPS at COM2 with 4800 baud"}));
  // Only the busy COM1 reports, once, with code 5. The wrong rates on COM2 publish no error.
  ASSERT_EQ(rec.Named("OnGPSError").size(), 1u);
  EXPECT_EQ(rec.Named("OnGPSError")[0].values, std::vector<double>{5});
  EXPECT_EQ(rec.Logs().back(), "Detected GPS: COM2 BaudRate = 4800");
  EXPECT_EQ(link.GPSPort(), spCOM2);
  EXPECT_EQ(link.GPSBaudrate(), br4800);
  EXPECT_TRUE(link.fGPSErrorEncountered) << "held until the GPS side starts";
  link.StartGPS();
  EXPECT_FALSE(link.fGPSErrorEncountered);
  // The scan never closes a port it could not open itself.
  EXPECT_TRUE(holder.Active());
}

TEST_F(PortErrors, LineErrorsOfBothPortsAreCountedLoggedAndReported) {
  // Two errors in one call give one log line each, Frame before Overrun, and then a single
  // OnPortLineError.
  link.ComPortLineError(&link.ComPortGPS, TLineErrors{leOverrun, leFrame});
  EXPECT_EQ(rec.Names(), (Names{"OnLog", "OnLog", "OnPortLineError"}));
  EXPECT_EQ(rec.Logs(), (Names{"Frame error", "Overrun"}));
  EXPECT_EQ(rec.Named("OnPortLineError")[0].sender, &link);
  rec.Clear();
  // An empty error set logs nothing and still publishes the event.
  link.ComPortLineError(&link.ComPortAIS, TLineErrors{});
  EXPECT_EQ(rec.Names(), Names{"OnPortLineError"});
  link.ComPortLineError(&link.ComPortAIS, TLineErrors{leFrame});
  // Counts add up over both ports: frame 1 from GPS plus 1 from AIS gives 2.
  EXPECT_EQ(link.GetErrorCount(leFrame), 2);
  EXPECT_EQ(link.GetErrorCount(leOverrun), 1);
  EXPECT_EQ(link.GetErrorCount(leBreak), 0);

  // Every counter line of the report is indented by these 19 spaces.
  const std::string pad(19, ' ');
  const std::string report = link.LineErrors();
  EXPECT_TRUE(report.starts_with("Line errors during this session:\r\n" + pad +
                                 "Break detected: 0\r\n" + pad + "Device not selected: 0\r\n" +
                                 pad + "Frame error: 2\r\n"));
  EXPECT_NE(report.find("\r\n" + pad + "Overrun: 1\r\n"), std::string::npos);
  EXPECT_TRUE(report.ends_with(pad + "Transmitter full: 0\r\n"));

  // Starting a side resets the counters.
  Silent("COM3");
  StartedOn(Side::AIS, "COM3", br38400);
  const std::string cleared = link.LineErrors();
  // 12 line ends are the header plus 11 counters. 11 zeros and no 1 mean every counter reads 0.
  EXPECT_EQ(std::count(cleared.begin(), cleared.end(), '\n'), 12);
  EXPECT_EQ(std::count(cleared.begin(), cleared.end(), '0'), 11);
  EXPECT_EQ(cleared.find("1"), std::string::npos);
}

// The rows run in order: the removal row takes away the COM5 that the arrival row linked to the
// pty.
TEST_F(PortErrors, DeviceChangesRebuildThePortSetAndComeFromEachPortComponent) {
  Pty device;
  struct Row {
    const char* event;
    std::function<bool()> change;
    bool listed;
  };
  const Row rows[] = {
      {"OnDeviceArrival", [&] { return ports.Link("COM5", device.SlavePath()); }, true},
      {"OnDeviceRemoval", [&] { return ports.Remove("COM5"); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.event);
    rec.Clear();
    ASSERT_TRUE(row.change());
    // Waits for two reports and then 50 ms more, so that a third report from either component
    // would break the comparison below.
    EXPECT_TRUE(spinUntil([&] { return rec.Named(row.event).size() >= 2; }));
    spinFor(50);
    std::vector<TObject*> senders;
    for (const auto& e : rec.Named(row.event)) senders.push_back(e.sender);
    std::sort(senders.begin(), senders.end());
    std::vector<TObject*> components = {&link.ComPortGPS, &link.ComPortAIS};
    std::sort(components.begin(), components.end());
    // Sorted, so it does not matter which component reports first. Each of the two must report
    // once.
    EXPECT_EQ(senders, components);
    EXPECT_EQ(AvailablePorts.Contains(spCOM5), row.listed);
    EXPECT_EQ(link.GPSState(), gpsDisconnected) << "nothing else happens";
  }
}

}  // namespace
