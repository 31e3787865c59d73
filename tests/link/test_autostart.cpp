// The automatic start: one port at one rate, the remembered port of the INI settings, the scan.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "platform/inifile.h"
#include "serial_link_fixture.h"

namespace {

using Names = std::vector<std::string>;
using AutoStart = SerialLinkTest;

// Each row starts one side at COM3 with its rate given as text. The test expects the four log
// lines of a probe that succeeds at once, an active port afterwards and at least one delivered
// sentence. Both sides are stopped at the end of the row, so the next row begins with no receiver
// started.
TEST_F(AutoStart, APortAndARateProbeThatPortAndStartTheReceiverFound) {
  struct Row {
    Side side;
    int baud;
    Names lines;
    const char* rate;
    Names logs;
  };
  const Row rows[] = {
      {Side::GPS,
       4800,
       GpsLines(),
       "4800",
       {"Listening to GPS at COM3 with 4800 baud", "GPS found",
        "Auto detected GPS: COM3 BaudRate = 4800", "Started GPS: GPS verbonden"}},
      {Side::AIS,
       38400,
       AisLines(),
       "38400",
       {"Listening to AIS at COM3 with 38400 baud", "AIS found",
        "Auto detected AIS: COM3 BaudRate = 38400", "Started AIS: AIS verbonden"}},
  };
  for (const Row& row : rows) {
    ClearReceivers();
    Receiver("COM3", row.baud, row.lines);
    // The recorder is cleared after the receiver is set up, so only the events of the start itself
    // are compared.
    rec.Clear();
    if (row.side == Side::GPS)
      link.AutoStartGPS("COM3", row.rate);
    else
      link.AutoStartAIS("COM3", row.rate);
    EXPECT_EQ(rec.Logs(), row.logs);
    EXPECT_TRUE(PortOf(row.side).Active());
    EXPECT_TRUE(spinUntil([&] { return !rec.Named("OnNMEAReceived").empty(); }));
    link.StopGPS();
    link.StopAIS();
  }
}

// Each pair is rejected before any probe: a rate that is not this receiver's, a lower-case port, a
// port past COM9, an empty rate or an empty port. The recorder must hold one OnLog event and
// nothing else, so no state change, probe or start happens.
TEST_F(AutoStart, TextsThatFailTheirCheckProbeNothing) {
  Receiver("COM3", 4800, GpsLines());
  const std::pair<const char*, const char*> rows[] = {
      {"COM3", "9600"}, {"com3", "4800"}, {"COM10", "4800"}, {"COM3", ""}, {"", "4800"}};
  for (const auto& [port, rate] : rows) {
    SCOPED_TRACE(std::string(port) + "/" + rate);
    rec.Clear();
    link.AutoStartGPS(port, rate);
    EXPECT_EQ(rec.Names(), Names{"OnLog"});
    EXPECT_EQ(rec.Logs(), Names{"No GPS auto detected"});
  }
}

// With no argument and no INI object lent, the start falls back to a scan. In the first half only
// silent COM1 answers, so the scan logs one listening line and ends with no start. In the second
// half the receiver added on COM3 is detected and started.
TEST_F(AutoStart, WithoutArgumentsOrSettingsItScansEveryPort) {
  Silent("COM1");
  TimeOutSilentProbes();
  link.AutoStartGPS();
  EXPECT_EQ(rec.Logs(),
            (Names{"Listening to GPS at COM1 with 4800 baud", "No GPS found", "No GPS detected."}));
  EXPECT_FALSE(link.GPSStarted());

  Receiver("COM3", 4800, GpsLines());
  rec.Clear();
  link.AutoStartGPS();
  const Names logs = rec.Logs();
  // Only the last two lines are compared, because the lines before them depend on the ports probed
  // ahead of COM3.
  EXPECT_EQ(Names(logs.end() - 2, logs.end()),
            (Names{"Detected GPS: COM3 BaudRate = 4800", "Started GPS: GPS verbonden"}));
  EXPECT_TRUE(link.GPSStarted());
}

// A host's INI file, written by hand on another system: section and key names in any letter
// case, CRLF line ends, values with backslashes.
class AutoStartWithSettings : public SerialLinkTest {
 protected:
  // The member order matters here: dir is declared before file, so the temporary directory already
  // exists when its path builds the file name.
  AutoStartWithSettings() : file(dir.path().toStdString() + "/Quaybench.ini") {}

  void Write(const std::string& aText) {
    // Binary mode keeps the CRLF line ends as written. The temporary stream is flushed and closed
    // at the end of this statement, before the new TIniFile reads the file, and the unique_ptr
    // drops any earlier TIniFile.
    std::ofstream(file, std::ios::binary) << aText;
    ini = std::make_unique<TIniFile>(file);
  }
  std::string Text() const {
    // Reading back in binary lets a test compare the file byte for byte, CRLFs included.
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  QTemporaryDir dir;
  std::string file;
  std::unique_ptr<TIniFile> ini;
};

// The remembered COM3 is silent, so the probe there fails and a scan finds COM5. The test then
// expects the new port in place of the old value, with the key's own case, the comment line, the
// CRLFs, the backslash value and the [Ais] section all unchanged.
TEST_F(AutoStartWithSettings, TheRememberedPortIsTriedFirstAndTheFoundPortIsRemembered) {
  Write(
      "; written by the host\r\n[gps]\r\nPort=COM3\r\nRATE=4800\r\nLog=C:\\Temp\\track.nmea\r\n"
      "[Ais]\r\nport=-\r\n");
  Silent("COM3");
  Receiver("COM5", 4800, GpsLines());
  Receiver("COM6", 38400, AisLines());
  TimeOutSilentProbes();

  // The INI overload also lends the object to the link, as IniFile() shows afterwards.
  link.AutoStartGPS(ini.get());
  EXPECT_EQ(link.IniFile(), ini.get());
  const Names logs = rec.Logs();
  EXPECT_EQ(Names(logs.begin(), logs.begin() + 3), (Names{"Listening to GPS at COM3 with 4800 baud",
                                                          "No GPS found", "No GPS auto detected"}));
  EXPECT_EQ(logs.back(), "Started GPS: GPS verbonden");
  EXPECT_EQ(ini->ReadString("GPS", "port", "-"), "COM5");
  EXPECT_EQ(Text(),
            "; written by the host\r\n[gps]\r\nPort=COM5\r\nRATE=4800\r\n"
            "Log=C:\\Temp\\track.nmea\r\n[Ais]\r\nport=-\r\n");

  // Remembered now, and found there at once.
  link.StopGPS();
  rec.Clear();
  // The call without arguments now reads the lent INI object, whose remembered port is COM5, and
  // the first probe there succeeds.
  link.AutoStartGPS();
  EXPECT_EQ(rec.Logs(),
            (Names{"Listening to GPS at COM5 with 4800 baud", "GPS found",
                   "Auto detected GPS: COM5 BaudRate = 4800", "Started GPS: GPS verbonden"}));

  // The AIS side has no rate remembered: "-" counts as nothing, and the scan finds it.
  rec.Clear();
  link.AutoStartAIS();
  // The first log line already reports no automatic detection, with no listening line before it,
  // so no remembered port was probed before the scan.
  EXPECT_EQ(rec.Logs().front(), "No AIS auto detected");
  EXPECT_TRUE(link.AISStarted());
  EXPECT_EQ(ini->ReadString("AIS", "port", "-"), "COM6");
  // A "-" fallback from ReadString shows that no rate key was added to the AIS section.
  EXPECT_EQ(ini->ReadString("AIS", "rate", "-"), "-") << "the rate is never written";
}

// The port setters write only the port keys through the lent INI object. They accept any text, as
// "anything" shows, leave the port component unnamed and fire no event.
TEST_F(AutoStartWithSettings, ThePortPropertiesWriteTheSettingsOnly) {
  Write("[GPS]\r\nport=COM3\r\n");
  link.SetIniFile(ini.get());
  link.SetGPSCommPort("COM4");
  link.SetAISCommPort("anything");
  EXPECT_EQ(ini->ReadString("GPS", "port", "-"), "COM4");
  EXPECT_EQ(ini->ReadString("AIS", "port", "-"), "anything");
  EXPECT_EQ(link.GPSCommPort(), "") << "the port component is not touched";
  EXPECT_TRUE(rec.events.empty());

  // An empty INI object takes the lent one away.
  link.AutoStartGPS(static_cast<TIniFile*>(nullptr));
  // The cast selects the TIniFile* overload for nullptr. Afterwards the link holds no INI object,
  // so a later setter leaves the file bytes unchanged.
  EXPECT_EQ(link.IniFile(), nullptr);
  const std::string before = Text();
  link.SetGPSCommPort("COM7");
  EXPECT_EQ(Text(), before);
}

// The user stopped the search of the remembered port: no scan of all ports follows.
TEST_F(AutoStartWithSettings, AStoppedSearchOfTheRememberedPortScansNoFurther) {
  Write("[GPS]\r\nport=COM3\r\nrate=4800\r\n");
  Silent("COM3");
  Receiver("COM5", 4800, GpsLines());
  bool stopped = false;
  // At the first pump with a probe waiting, StopGPS stands in for the user's stop. The test
  // expects the cancel lines and no further listening line, and COM3 must stay the remembered port
  // even though COM5 has a receiver.
  rec.OnPump = [&] {
    if (stopped || link.fDetectWaits.empty()) return;
    stopped = true;
    link.StopGPS();
  };
  link.AutoStartGPS(ini.get());
  EXPECT_EQ(rec.Logs(), (Names{"Listening to GPS at COM3 with 4800 baud", "GPS Stopped",
                               "Autodetection of GPS cancelled by user", "No GPS auto detected"}));
  EXPECT_FALSE(link.GPSStarted());
  EXPECT_EQ(ini->ReadString("GPS", "port", "-"), "COM3");
}

}  // namespace
