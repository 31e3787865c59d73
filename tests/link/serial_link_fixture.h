#pragma once
// Link tests on real pseudo-terminals: fake receivers behind COM names in the test's ports
// folder, a link whose message pump handles real events, and a recorder of what reached the
// exception handler of the event loop.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link_fixture.h"

// A receiver on a pseudo-terminal linked as aName in the ports folder. It talks only while the
// port is open at its rate: a pty does not care about rates, so the rate the port was opened
// with (the slave's termios speed) stands for the line speed. While it talks it sends aLines in
// turn, one every aPeriodMs; when the port leaves its rate, whatever it sent and nobody read is
// flushed, as on a real line. No lines: a silent port.
class PtyReceiver {
 public:
  PtyReceiver(PortsFolder& aFolder, const std::string& aName, int aBaud,
              std::vector<std::string> aLines, int aPeriodMs = 10);
  ~PtyReceiver();
  PtyReceiver(const PtyReceiver&) = delete;
  PtyReceiver& operator=(const PtyReceiver&) = delete;

  const std::string& Name() const { return m_name; }
  int Baud() const { return m_baud; }
  bool Talks() const { return !m_lines.empty(); }
  bool Valid() const { return m_valid; }  // its lines pass the recognition test
  // How often the port was opened at this receiver's rate.
  int Opened() const { return m_opened; }
  // Lines sent since the port last opened at its rate.
  int LinesSinceOpen() const { return m_linesSinceOpen; }
  // Nothing sent waits unread in the terminal.
  bool Drained() const;
  Pty& Terminal() { return m_pty; }
  // The device goes away: it stops talking, its terminal closes, its link dangles.
  void Vanish();

 private:
  void Run();

  Pty m_pty;
  std::string m_name;
  int m_baud;
  std::vector<std::string> m_lines;
  bool m_valid;
  int m_periodMs;
  int m_slave = -1;  // our own descriptor of the slave, to read its speed and flush it
  std::atomic<int> m_opened{0};
  std::atomic<int> m_linesSinceOpen{0};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;  // last: it goes first
};

// Valid GPS and AIS lines and some that are not sentences.
std::vector<std::string> GpsLines();
std::vector<std::string> AisLines();
std::vector<std::string> GarbageLines();

enum class Side { GPS, AIS };

class SerialLinkTest : public ::testing::Test {
 protected:
  SerialLinkTest();
  ~SerialLinkTest() override;

  // A receiver on aName; its COM name is listed from then on.
  PtyReceiver& Receiver(const std::string& aName, int aBaud, std::vector<std::string> aLines);
  PtyReceiver& Silent(const std::string& aName) { return Receiver(aName, 0, {}); }
  // Every receiver goes, with its link.
  void ClearReceivers();
  // Rebuilds AvailablePorts, as a device arrival would.
  void Relist() { link.DetectAvailablePorts(); }

  // From now on every probe that waits on a port where no valid receiver talks at its rate is
  // timed out by hand, at once (a port talking garbage after three lines of it). A valid
  // receiver's line ends its probe.
  void TimeOutSilentProbes();
  // The innermost waiting probe's port, as a COM name, and its rate; empty when none waits.
  std::string ProbedPort() const;

  // A receiver detected on aName at aRate (as a detection would leave it), then started.
  void StartedOn(Side aSide, const std::string& aName, TBaudRate aRate);
  TComPort& PortOf(Side aSide) { return aSide == Side::GPS ? link.ComPortGPS : link.ComPortAIS; }

  PortsFolder ports;  // before every port component
  std::vector<std::unique_ptr<PtyReceiver>> receivers;
  PinnedClock clock{2024, 5, 17, 12, 0, 0};
  TestLink link;
  EventRecorder rec{link, Pump::Real};
  std::vector<std::string> failures;          // what reached the event loop's exception handler
  std::vector<std::string> expectedFailures;  // checked when the test ends
};
