/*
 * Serial test doubles: openpty pairs, socat pty pairs, and a temporary ports folder the serial
 * layer is pointed at, plus waits that pump the Qt event loop in 10 ms slices. Writes from the
 * test thread go through a non-blocking descriptor and run the event loop while the tty is full,
 * so a reader in the same thread can drain it; writes from other threads wait with poll instead. A
 * SocatPair takes its port link path from a PortsFolder, and it opens its peer descriptor only
 * once socat has made both links.
 */
#include "serial_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>

#include "platform/serial_devices.h"

bool spinUntil(const std::function<bool()>& aCondition, int aMs) {
  QElapsedTimer t;
  t.start();
  while (!aCondition() && t.elapsed() < aMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // The condition is checked once more after the loop, so one that came true in the last slice, or
  // right at the deadline, still counts.
  return aCondition();
}

void spinFor(int aMs) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < aMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool writeAllFromThread(int aFd, std::string_view aBytes, const std::atomic<bool>* aStop) {
  while (!aBytes.empty()) {
    if (aStop && *aStop) return false;
    pollfd p{aFd, POLLOUT, 0};
    // The 50 ms poll timeout lets the loop recheck aStop while the reader's buffer stays full; a
    // timeout or a poll error just retries.
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::write(aFd, aBytes.data(), aBytes.size());
    // A short write drops only the bytes written, and the loop sends the rest.
    if (n > 0)
      aBytes.remove_prefix(static_cast<std::size_t>(n));
    else if (n < 0 && errno != EAGAIN && errno != EINTR)
      return false;
  }
  return true;
}

namespace {

// The descriptor is non-blocking: while the tty is full, the event loop runs, so a reader in this
// same thread can empty it.
bool writeAll(int aFd, std::string_view aBytes) {
  QElapsedTimer t;
  t.start();
  while (!aBytes.empty()) {
    const ssize_t n = ::write(aFd, aBytes.data(), aBytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // The 5000 ms limit runs from the start of the whole write, not from the current stall.
      if (errno != EAGAIN || t.elapsed() > 5000) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      continue;
    }
    aBytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void setNonBlocking(int aFd) {
  // A descriptor of -1 is skipped, so a failed openpty reaches no fcntl.
  if (aFd >= 0) ::fcntl(aFd, F_SETFL, ::fcntl(aFd, F_GETFL) | O_NONBLOCK);
}

int baudOf(speed_t aSpeed) {
  struct Row {
    speed_t speed;
    int baud;
  };
  static constexpr Row kRows[] = {{B1200, 1200},   {B2400, 2400},    {B4800, 4800},
                                  {B9600, 9600},   {B19200, 19200},  {B38400, 38400},
                                  {B57600, 57600}, {B115200, 115200}};
  for (const Row& r : kRows)
    if (r.speed == aSpeed) return r.baud;
  // Any speed not in the table gives 0, which SlaveBaud reports as unknown.
  return 0;
}

}  // namespace

Pty::Pty() {
  char name[256] = {};
  // On failure, m_slavePath stays empty and both descriptors stay -1, so Write and SlaveBaud
  // answer false and 0.
  if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0) m_slavePath = name;
  // Only the master is made non-blocking, for writeAll; the slave keeps the flags openpty gave it.
  setNonBlocking(m_master);
}

Pty::~Pty() {
  if (m_master >= 0) ::close(m_master);
  if (m_slave >= 0) ::close(m_slave);
}

bool Pty::Write(std::string_view aBytes) { return m_master >= 0 && writeAll(m_master, aBytes); }

int Pty::SlaveBaud() const {
  termios tio{};
  if (m_slave < 0 || ::tcgetattr(m_slave, &tio) != 0) return 0;
  return baudOf(::cfgetispeed(&tio));
}

void Pty::CloseMaster() {
  // The slave goes first: with our copy of it open the node would outlive the master.
  if (m_slave >= 0) ::close(m_slave);
  m_slave = -1;
  if (m_master >= 0) ::close(m_master);
  m_master = -1;
}

PortsFolder::PortsFolder() {
  // Once a test has had a ports folder, the layer must never fall back to the real devices.
  ::setenv("QUAYBENCH_PORTS_DIR", "/nonexistent/quaybench-test-ports", 1);
  SerialDevices::SetPortsDir(Path());
}

PortsFolder::~PortsFolder() { SerialDevices::SetPortsDir({}); }

std::string PortsFolder::Path() const { return m_dir.path().toStdString(); }

std::string PortsFolder::PathOf(const std::string& aName) const { return Path() + "/" + aName; }

bool PortsFolder::Link(const std::string& aName, const std::string& aTarget) {
  return ::symlink(aTarget.c_str(), PathOf(aName).c_str()) == 0;
}

bool PortsFolder::Remove(const std::string& aName) { return ::unlink(PathOf(aName).c_str()) == 0; }

SocatPair::SocatPair(const PortsFolder& aFolder, const std::string& aName)
    : m_link(aFolder.PathOf(aName)), m_peer(m_peerDir.path().toStdString() + "/peer") {
  const QString side = QStringLiteral("pty,raw,echo=0,link=%1");
  m_socat.setProgram(QStringLiteral("socat"));
  m_socat.setArguments(
      {side.arg(QString::fromStdString(m_link)), side.arg(QString::fromStdString(m_peer))});
  m_socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  m_socat.start();
  // If socat does not start, or both links do not show up within 5000 ms, m_started stays false
  // and m_peerFd stays -1.
  if (!m_socat.waitForStarted(3000)) return;
  const bool linked = spinUntil(
      [&] {
        return QFileInfo::exists(QString::fromStdString(m_link)) &&
               QFileInfo::exists(QString::fromStdString(m_peer));
      },
      5000);
  if (!linked) return;
  // O_NOCTTY keeps the test process from taking the pty as its controlling terminal.
  m_peerFd = ::open(m_peer.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  m_started = m_peerFd >= 0;
}

SocatPair::~SocatPair() {
  if (m_peerFd >= 0) ::close(m_peerFd);
  if (m_socat.state() != QProcess::NotRunning) {
    m_socat.kill();
    m_socat.waitForFinished(3000);
  }
}

bool SocatPair::Write(std::string_view aBytes) {
  return m_peerFd >= 0 && writeAll(m_peerFd, aBytes);
}

void SocatPair::Terminate() {
  m_socat.terminate();
  m_socat.waitForFinished(3000);
}

void SocatPair::Kill() {
  m_socat.kill();
  m_socat.waitForFinished(3000);
}
