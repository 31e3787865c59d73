/*
 * Runs fake serial receivers on pseudo-terminals: each PtyReceiver links its slave under a COM
 * name and, on its own thread, writes lines only while the slave's speed equals its rate.
 * SerialLinkTest owns the receivers, relists ports after each change, can time out probes through
 * OnPump, and checks collected exceptions at the end.
 */
#include "serial_link_fixture.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "decoding/nmea_vocabulary.h"
#include "platform/comport.h"

namespace {

// Maps a termios speed constant to its rate in baud, e.g. B4800 to 4800; any other constant gives
// 0, which matches no receiver.
int BaudOf(speed_t aSpeed) {
  struct Row {
    speed_t speed;
    int baud;
  };
  static constexpr Row kRows[] = {{B1200, 1200},   {B2400, 2400},     {B4800, 4800},
                                  {B9600, 9600},   {B19200, 19200},   {B38400, 38400},
                                  {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
  for (const Row& r : kRows)
    if (r.speed == aSpeed) return r.baud;
  return 0;  // a rate without a B constant, which no receiver here uses
}

}  // namespace

PtyReceiver::PtyReceiver(PortsFolder& aFolder, const std::string& aName, int aBaud,
                         std::vector<std::string> aLines, int aPeriodMs)
    : m_name(aName), m_baud(aBaud), m_lines(std::move(aLines)), m_periodMs(aPeriodMs) {
  // Valid only when there is at least one line and each passes the NMEA command check; a silent
  // receiver is never valid.
  m_valid = !m_lines.empty() && std::all_of(m_lines.begin(), m_lines.end(), [](auto& l) {
    return TNMEACommandHelper::IsValid(NMEACommand, l);
  });
  EXPECT_FALSE(m_pty.SlavePath().empty()) << "openpty failed";
  EXPECT_TRUE(aFolder.Link(aName, m_pty.SlavePath())) << aName;
  // Raw at a rate none of our receivers uses: what the port finds before a probe, and what it
  // is set back to when the port closes.
  termios tio{};
  if (::tcgetattr(m_pty.Master(), &tio) == 0) {
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B9600);
    ::tcsetattr(m_pty.Master(), TCSANOW, &tio);
  }
  // A separate nonblocking slave descriptor lets Run read the speed and flush input without
  // waiting on the link's own handle.
  m_slave = ::open(m_pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(m_slave, 0);
  m_thread = std::thread([this] { Run(); });
}

PtyReceiver::~PtyReceiver() { Vanish(); }

// Sets the stop flag and joins before closing the slave, so Run never uses a closed descriptor;
// m_slave then becomes -1, so a second call skips the close.
void PtyReceiver::Vanish() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_slave >= 0) ::close(m_slave);
  m_slave = -1;
  m_pty.CloseMaster();
}

// FIONREAD gives the bytes written and not yet read; a failing ioctl counts as not drained.
bool PtyReceiver::Drained() const {
  int waiting = 0;
  return ::ioctl(m_slave, FIONREAD, &waiting) == 0 && waiting == 0;
}

void PtyReceiver::Run() {
  using Clock = std::chrono::steady_clock;
  bool talking = false;
  std::size_t next = 0;
  Clock::time_point due = Clock::now();
  while (!m_stop) {
    termios tio{};
    const int baud = ::tcgetattr(m_slave, &tio) == 0 ? BaudOf(::cfgetispeed(&tio)) : 0;
    const bool atRate = m_baud != 0 && baud == m_baud;
    if (atRate && !talking) {
      talking = true;
      m_linesSinceOpen = 0;
      ++m_opened;
      due = Clock::now();
    } else if (!atRate && talking) {
      talking = false;
      ::tcflush(m_slave, TCIFLUSH);  // nobody listens at this rate any more
    }
    if (talking && !m_lines.empty() && Clock::now() >= due) {
      const std::string line = m_lines[next++ % m_lines.size()] + "\r\n";
      if (::write(m_pty.Master(), line.data(), line.size()) == ssize_t(line.size()))
        ++m_linesSinceOpen;
      // The due time advances from the last due time, not from now, so a late pass catches up at
      // one line per millisecond.
      due += std::chrono::milliseconds(m_periodMs);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::vector<std::string> GpsLines() {
  return {Gga("123519.00", "4807.0380", "01131.0000"),
          Rmc("123520", "4807.0390", "01131.0010", "5.5", "84.4"), Hdt("85.0")};
}

std::vector<std::string> AisLines() {
  return {"!AIVDM,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0*4A",
          "!AIVDM,1,1,,A,16SteH0P00Jt63hHaa6SagvJ087r,0*42"};
}

std::vector<std::string> GarbageLines() {
  return {"hello world", "12345,67,89", "GPGGA but no start"};
}

SerialLinkTest::SerialLinkTest() {
  NMEABuffer.clear();  // no fragment left over from another test
  ComExceptions::SetHandler([this](const std::exception& e) { failures.push_back(e.what()); });
}

SerialLinkTest::~SerialLinkTest() {
  EXPECT_EQ(failures, expectedFailures) << "what reached the event loop's exception handler";
  ComExceptions::SetHandler({});
}

// Relists at once so the link sees the new COM name; the returned reference stays valid because
// the vector owns the receiver by pointer.
PtyReceiver& SerialLinkTest::Receiver(const std::string& aName, int aBaud,
                                      std::vector<std::string> aLines) {
  receivers.push_back(std::make_unique<PtyReceiver>(ports, aName, aBaud, std::move(aLines)));
  Relist();
  return *receivers.back();
}

void SerialLinkTest::ClearReceivers() {
  for (const auto& r : receivers) ports.Remove(r->Name());
  receivers.clear();
  Relist();
}

// The last waiting probe's device name, without the leading device prefix; empty when no probe
// waits.
std::string SerialLinkTest::ProbedPort() const {
  if (link.fDetectWaits.empty()) return {};
  std::string name = link.fDetectWaits.back().port->DeviceName;
  const std::string prefix = "\\\\.\\";
  if (name.rfind(prefix, 0) == 0) name.erase(0, prefix.size());
  return name;
}

void SerialLinkTest::TimeOutSilentProbes() {
  rec.OnPump = [this] {
    if (link.fDetectWaits.empty() || !link.timerDetect.Enabled()) return;
    const TComPort& port = *link.fDetectWaits.back().port;
    const std::string name = ProbedPort();
    auto it = std::find_if(receivers.begin(), receivers.end(),
                           [&](const auto& r) { return r->Name() == name; });
    bool listen = false;
    // A probe keeps waiting only on a talking receiver at the port's rate that is valid, has sent
    // fewer than three lines since opening, or still has unread bytes; every other probe is timed
    // out at once.
    if (it != receivers.end() && (*it)->Talks() && (*it)->Baud() == BaudRateValue(port.BaudRate)) {
      const PtyReceiver& r = **it;
      listen = r.Valid() || r.LinesSinceOpen() < 3 || !r.Drained();
    }
    if (!listen) link.timerDetect.Trigger();
  };
}

// Sets the port to 8N1 at aRate, as a detection would leave it, marks that side detected and
// starts it; the port must end up active.
void SerialLinkTest::StartedOn(Side aSide, const std::string& aName, TBaudRate aRate) {
  TComPort& port = PortOf(aSide);
  port.DeviceName = "\\\\.\\" + aName;
  port.BaudRate = aRate;
  port.Parity = paNone;
  port.DataBits = db8;
  port.StopBits = sb1;
  if (aSide == Side::GPS) {
    link.fGPSDetected = true;
    link.StartGPS();
  } else {
    link.fAISDetected = true;
    link.StartAIS();
  }
  ASSERT_TRUE(port.Active()) << aName;
}
