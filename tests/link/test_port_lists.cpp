/*
 * Tests the link's port and baud-rate lists and its name checks against pseudo-terminals linked
 * under COM names. PortListWithDevices creates each pty, links its slave path under the given name
 * and owns it so it outlives every check in the test. A link lists ports when it is created, so
 * tests that add devices build a fresh TestLink afterwards. OpenOn opens a receiver's port
 * component the way a start does, so the other receiver's list and the live-input check see it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "link_fixture.h"

namespace {

using PortListTest = LinkTest;

class PortListWithDevices : public LinkTest {
 protected:
  void AddPort(const std::string& aName) {
    auto pty = std::make_unique<Pty>();
    ASSERT_FALSE(pty->SlavePath().empty()) << "openpty failed";
    ASSERT_TRUE(ports.Link(aName, pty->SlavePath()));
    // The fixture owns each pty so the linked device outlives every check in the test.
    m_ptys.push_back(std::move(pty));
  }
  // Opens a port component on a listed port, as a start would.
  void OpenOn(TComPort& aPort, const std::string& aName) {
    // Builds the device name a start uses: "COM3" becomes \\.\COM3.
    aPort.DeviceName = "\\\\.\\" + aName;
    aPort.Open();
    ASSERT_TRUE(aPort.Active()) << aName;
  }

 private:
  std::vector<std::unique_ptr<Pty>> m_ptys;
};

TEST_F(PortListTest, NoListedDeviceGivesEmptyLists) {
  EXPECT_TRUE(AvailablePorts.Empty());
  EXPECT_EQ(link.SupportedPorts(), "");
  EXPECT_EQ(link.AvailableGPSPorts(), "");
  EXPECT_EQ(link.AvailableAISPorts(), "");
}

TEST_F(PortListTest, FixedListsEndEveryEntryWithCRLF) {
  EXPECT_EQ(link.SupportedBaudRates(), "4800\r\n38400\r\n");
  EXPECT_EQ(link.SupportedNMEACommands(), "GGA\r\nGLL\r\nHDT\r\nRMC\r\nTXT\r\nVDM\r\nVDO\r\n");
}

TEST_F(PortListTest, ValidityLooksAtTheNameAlone) {
  // Validity depends only on the name's form: COM1 to COM9 pass whether listed or not, while two
  // digits, lower case and padding fail.
  for (const char* p : {"COM1", "COM9"}) EXPECT_TRUE(link.IsValidPort(p)) << p;  // not listed
  for (const char* p : {"COM10", "com1", "COM0", " COM1", "none", ""})
    EXPECT_FALSE(link.IsValidPort(p)) << p;
  for (const char* r : {"4800", "38400"}) EXPECT_TRUE(link.IsValidBaudrate(r)) << r;
  for (const char* r : {"9600", "", "4800 "}) EXPECT_FALSE(link.IsValidBaudrate(r)) << r;
}

TEST_F(PortListWithDevices, ListedPortsInPortOrder) {
  for (const char* name : {"COM4", "COM1", "COM3"}) AddPort(name);
  // The fixture's link was created before these ports were added, so only a new link lists them.
  TestLink fresh;  // creation lists the ports
  EXPECT_TRUE(AvailablePorts.Contains(spCOM1));
  EXPECT_TRUE(AvailablePorts.Contains(spCOM3));
  EXPECT_FALSE(AvailablePorts.Contains(spCOM2));
  // The ports were added as 4, 1, 3 but are listed in number order.
  EXPECT_EQ(fresh.SupportedPorts(), "COM1\r\nCOM3\r\nCOM4\r\n");
}

// The other receiver's open port leaves an empty line where it stood.
TEST_F(PortListWithDevices, EachReceiversListLeavesOutThePortTheOtherHasOpen) {
  for (const char* name : {"COM1", "COM3", "COM4"}) AddPort(name);
  const std::string all = "COM1\r\nCOM3\r\nCOM4\r\n";

  link.SetAISState(aisSearching);  // searching, port still closed
  EXPECT_EQ(link.AvailableGPSPorts(), all);

  OpenOn(link.ComPortAIS, "COM3");
  link.SetAISState(aisReceiving);
  EXPECT_EQ(link.AISCommPort(), "COM3");
  // COM3, which the AIS receiver has open, becomes an empty line, so the other entries keep their
  // positions.
  EXPECT_EQ(link.AvailableGPSPorts(), "COM1\r\n\r\nCOM4\r\n");
  // The AIS list stays full because the GPS receiver is still disconnected.
  EXPECT_EQ(link.AvailableAISPorts(), all);  // GPS disconnected

  OpenOn(link.ComPortGPS, "COM1");
  link.SetGPSState(gpsSearching);
  EXPECT_EQ(link.GPSCommPort(), "COM1");
  EXPECT_EQ(link.AvailableAISPorts(), "\r\nCOM3\r\nCOM4\r\n");

  link.ComPortAIS.Close();
  link.ComPortGPS.Close();
}

TEST_F(PortListWithDevices, AnOpenPortKeepsPublicationGoing) {
  AddPort("COM2");
  // The same check runs for each receiver's port in turn.
  for (TComPort* port : {&link.ComPortGPS, &link.ComPortAIS}) {
    EXPECT_FALSE(link.AnyInputLive());
    OpenOn(*port, "COM2");
    EXPECT_TRUE(link.AnyInputLive());
    port->Close();
  }
}

}  // namespace
