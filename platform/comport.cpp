#include "platform/comport.h"

#include "platform/application.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <iterator>
#include <string_view>

#include "platform/line_reader.h"
#include "platform/serial_devices.h"

// ---------------------------------------------------------------------------------------------
// Tables

namespace {

// clang-format off
constexpr int kBaud[] = {
  0, 50, 75, 110, 134, 150, 300, 600, 1200, 1800, 2000, 2400, 3600, 4800, 7200, 9600, 10400,
  14400, 15625, 19200, 28800, 38400, 56000, 57600, 115200, 128000, 256000, 0,
};
// clang-format on
static_assert(std::size(kBaud) == brCustom + 1);

// Qt's values; the Default members are read from the device, -1 is a size Qt cannot set.
constexpr int kDataBits[] = {0, -1, 5, 6, 7, 8, -1, -1, -1};
static_assert(std::size(kDataBits) == db16x + 1);
constexpr QSerialPort::Parity kParity[] = {
    QSerialPort::NoParity,   QSerialPort::NoParity,   QSerialPort::OddParity,
    QSerialPort::EvenParity, QSerialPort::MarkParity, QSerialPort::SpaceParity,
};
static_assert(std::size(kParity) == paSpace + 1);
constexpr QSerialPort::StopBits kStopBits[] = {QSerialPort::OneStop, QSerialPort::OneStop,
                                               QSerialPort::OneAndHalfStop, QSerialPort::TwoStop};
static_assert(std::size(kStopBits) == sb2 + 1);

// The codes the link sees for system errors. 5: busy or refused; 22: the device is gone or
// answers no settings (ENOTTY: not a terminal); 2: no such port. Others are passed on.
struct ErrnoCode {
  int sysErrno;
  int code;
};
constexpr ErrnoCode kErrnoCodes[] = {
    {EACCES, ceAccessDenied}, {EPERM, ceAccessDenied}, {EBUSY, ceAccessDenied},
    {EIO, ceBadCommand},      {ENXIO, ceBadCommand},   {ENODEV, ceBadCommand},
    {ENOTTY, ceBadCommand},   {EINVAL, ceBadCommand},  {ENOENT, ceNotFound},
};

// Qt's failures where no system text tells the error: their code, and the system error whose text
// stands for them when Qt's own text may be a stale errno (after open).
struct QtCode {
  QSerialPort::SerialPortError error;
  int code;
  int sysErrno;
};
constexpr QtCode kQtCodes[] = {
    {QSerialPort::DeviceNotFoundError, ceNotFound, ENOENT},
    {QSerialPort::PermissionError, ceAccessDenied, EACCES},  // also "lock held" by another port
    {QSerialPort::OpenError, ceAccessDenied, EBUSY},
    {QSerialPort::ReadError, ceBadCommand, EIO},  // after open: the device vanished
    {QSerialPort::WriteError, ceBadCommand, EIO},
    {QSerialPort::ResourceError, ceBadCommand, EIO},
    {QSerialPort::UnsupportedOperationError, ceBadCommand, ENOTTY},
    {QSerialPort::TimeoutError, ceOwnFailure, ETIMEDOUT},
    {QSerialPort::NotOpenError, ceOwnFailure, EBADF},
    {QSerialPort::UnknownError, ceOwnFailure, 0},
};

// Unread bytes a port keeps; beyond them the sender waits, as on a line with flow control.
constexpr size_t kMaxUnread = 16 * 1024;
// Lines handed to the handler in one go, and the time they may take, before the event loop runs
// again.
constexpr int kLinesPerDelivery = 64;
constexpr auto kDeliveryTime = std::chrono::milliseconds(5);

constexpr const char* kTimeoutText = "Timeout";
constexpr const char* kNotOpenText = "Port not open";

int codeForErrno(int aErrno) {
  for (const ErrnoCode& row : kErrnoCodes)
    if (row.sysErrno == aErrno) return row.code;
  return aErrno;
}

const QtCode& qtCode(QSerialPort::SerialPortError aError) {
  for (const QtCode& row : kQtCodes)
    if (row.error == aError) return row;
  return kQtCodes[std::size(kQtCodes) - 1];
}

std::string systemText(int aErrno) { return aErrno != 0 ? std::strerror(aErrno) : "Unknown error"; }

// Qt hands on the system's failure of open only as strerror's text; this finds the code again.
int errnoForText(const QString& aText) {
  const std::string text = aText.toStdString();
  for (int e = 1; e < 256; ++e)
    if (text == std::strerror(e)) return e;
  return 0;
}

struct Failure {
  int code;
  std::string message;
};

Failure openFailure(const QSerialPort& aPort) {
  const QString text = aPort.errorString();
  if (const int e = errnoForText(text)) return {codeForErrno(e), systemText(e)};
  return {qtCode(aPort.error()).code, text.toStdString()};
}

// Our own hold on a port's device, besides Qt's lock file and exclusive mode (which root
// passes): an flock on a descriptor of our own, taken before Qt opens and sets up the device,
// so a program that holds the port is not disturbed. Only terminals are locked: anything else
// fails at Qt's open, and an flock on a shared node such as /dev/null would keep others out.
class PortLock {
 public:
  PortLock() = default;
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;
  ~PortLock() { Release(); }

  // 0, or the errno that keeps us out (EWOULDBLOCK: another holds the lock; EBUSY: another
  // holds the device in exclusive mode).
  int Take(const std::string& aDevice) {
    Release();
    m_fd = ::open(aDevice.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) return errno;
    if (!::isatty(m_fd)) {
      Release();
      return 0;
    }
    // Root's open passes another program's exclusive mode, the usual hold of serial programs
    // and daemons; asked before Qt's open sets it for us. A kernel older than 3.8 cannot tell.
    int exclusive = 0;
    if (::ioctl(m_fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
      Release();
      return EBUSY;
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      Release();
      return e;
    }
    return 0;
  }
  void Release() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
};

// The device's own settings, for the Default members.
struct DeviceSettings {
  int baud = 0;  // 0: not known
  QSerialPort::DataBits dataBits = QSerialPort::Data8;
  QSerialPort::Parity parity = QSerialPort::NoParity;
  QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};

int baudOfSpeed(speed_t aSpeed) {
  struct Row {
    speed_t speed;
    int baud;
  };
  static constexpr Row kRows[] = {
      {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
      {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},     {B2400, 2400},
      {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
      {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
  };
  for (const Row& r : kRows)
    if (r.speed == aSpeed) return r.baud;
  return 0;
}

DeviceSettings readDeviceSettings(const std::string& aDevice) {
  DeviceSettings s;
  const int fd = ::open(aDevice.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return s;
  termios tio{};
  const bool ok = ::tcgetattr(fd, &tio) == 0;
  ::close(fd);
  if (!ok) return s;
  s.baud = baudOfSpeed(::cfgetispeed(&tio));
  switch (tio.c_cflag & CSIZE) {
    case CS5: s.dataBits = QSerialPort::Data5; break;
    case CS6: s.dataBits = QSerialPort::Data6; break;
    case CS7: s.dataBits = QSerialPort::Data7; break;
    default: s.dataBits = QSerialPort::Data8; break;
  }
  if (tio.c_cflag & PARENB) {
    const bool odd = tio.c_cflag & PARODD;
    if (tio.c_cflag & CMSPAR)
      s.parity = odd ? QSerialPort::MarkParity : QSerialPort::SpaceParity;
    else
      s.parity = odd ? QSerialPort::OddParity : QSerialPort::EvenParity;
  }
  s.stopBits = (tio.c_cflag & CSTOPB) ? QSerialPort::TwoStop : QSerialPort::OneStop;
  return s;
}

}  // namespace

int BaudRateValue(TBaudRate aRate) { return aRate <= brCustom ? kBaud[aRate] : 0; }

bool HasDevicePrefix(std::string_view aDeviceName) {
  return aDeviceName.starts_with(cDevicePrefix);
}

std::string WithDevicePrefix(std::string_view aPortName) {
  return std::string(cDevicePrefix) + std::string(aPortName);
}

std::string_view WithoutDevicePrefix(std::string_view aDeviceName) {
  return HasDevicePrefix(aDeviceName) ? aDeviceName.substr(cDevicePrefix.size()) : aDeviceName;
}

// ---------------------------------------------------------------------------------------------
// TComPort

struct TComPort::Impl {
  explicit Impl(TComPort& aOwner);

  [[noreturn]] void fail(int aCode, const std::string& aMessage);
  void open();
  // Closes; a line too long to keep that was still coming gives its length, otherwise 0.
  uint64_t closeInternal();
  void applySettings(const std::string& aDevice);

  void onReadyRead();
  void onErrorOccurred(QSerialPort::SerialPortError aError);
  void mute();
  void onByteTimeout();
  void pull();
  std::vector<uint64_t> append(const QByteArray& aBytes);
  void armByteTimer();
  // Ends the started line; a line too long to keep gives its length, otherwise 0.
  uint64_t endPartial();
  std::string take();
  void postDeliver();
  void deliver();
  void pulse();
  void checkLineErrors();

  void startWatch();
  void postScan();
  void scan();
  void watchPaths();

  TComPort& owner;
  QSerialPort port;
  PortLock lock;
  QTimer byteTimer;

  // Complete lines not read yet, in order, and their bytes; the started line is the reader's.
  TLineReader reader;
  std::deque<std::string> lines;
  size_t linesBytes = 0;

  bool opening = false;
  bool closing = false;
  bool reporting = false;  // a vanished device is being reported; the port is muted
  uint64_t openings = 0;
  bool delivering = false;
  bool deliverPosted = false;
  bool arrived = false;  // bytes came in while a handler ran
  uint64_t taken = 0;    // lines taken by reads, to see whether a handler read one

  bool lineCountsKnown = false;
  serial_icounter_struct lineCounts{};

  std::vector<TComSignal*> pulses;

  std::unique_ptr<QFileSystemWatcher> watcher;
  QTimer poll;
  std::vector<SerialDevices::Port> known;
  std::string knownDir;
  bool scanPosted = false;

  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  // Receiver of every connection and queued call; declared last, so it goes first and nothing
  // reaches the members above once they are being destroyed.
  QObject context;
};

TComPort::Impl::Impl(TComPort& aOwner) : owner(aOwner) {
  byteTimer.setSingleShot(true);
  byteTimer.setTimerType(Qt::PreciseTimer);  // a coarse one may end the wait 5 % early
  QObject::connect(&port, &QSerialPort::readyRead, &context, [this] { onReadyRead(); });
  QObject::connect(&port, &QSerialPort::errorOccurred, &context,
                   [this](QSerialPort::SerialPortError e) { onErrorOccurred(e); });
  QObject::connect(&byteTimer, &QTimer::timeout, &context, [this] { onByteTimeout(); });
}

void TComPort::Impl::fail(int aCode, const std::string& aMessage) {
  EComError error(aCode, aMessage);
  TComAction action = caFail;
  Fire(owner.OnError, &owner, error, action);
  if (action == caAbort) throw EAbort();
  throw error;
}

void TComPort::Impl::applySettings(const std::string& aDevice) {
  if (owner.BaudRate >= brCustom || owner.DataBits > db16x || owner.Parity > paSpace ||
      owner.StopBits > sb2 || kDataBits[owner.DataBits] < 0)
    fail(ceBadCommand, systemText(EINVAL));  // nothing a port can be set to

  // Qt applies its own defaults (9600 8N1) at open, so "as it is" must be read beforehand.
  const bool anyDefault = owner.BaudRate == brDefault || owner.Parity == paDefault ||
                          owner.DataBits == dbDefault || owner.StopBits == sbDefault;
  const DeviceSettings own = anyDefault ? readDeviceSettings(aDevice) : DeviceSettings{};

  const int baud = owner.BaudRate == brDefault ? own.baud : BaudRateValue(owner.BaudRate);
  if (baud > 0) port.setBaudRate(baud);
  port.setDataBits(owner.DataBits == dbDefault
                       ? own.dataBits
                       : static_cast<QSerialPort::DataBits>(kDataBits[owner.DataBits]));
  port.setParity(owner.Parity == paDefault ? own.parity : kParity[owner.Parity]);
  port.setStopBits(owner.StopBits == sbDefault ? own.stopBits : kStopBits[owner.StopBits]);
  port.setFlowControl(QSerialPort::NoFlowControl);
}

void TComPort::Impl::open() {
  const std::string device =
      SerialDevices::DeviceFor(std::string(WithoutDevicePrefix(owner.DeviceName)));
  if (device.empty()) fail(ceNotFound, systemText(ENOENT));
  port.setPortName(QString::fromStdString(device));
  applySettings(device);
  if (const int e = lock.Take(device)) {
    if (e == EWOULDBLOCK || e == EBUSY)  // held by another program
      fail(ceAccessDenied, systemText(EBUSY));
    fail(codeForErrno(e), systemText(e));
  }
  opening = true;  // open reports its failures here, not through errorOccurred
  port.setReadBufferSize(kMaxUnread);
  const bool ok = port.open(QIODevice::ReadWrite);
  opening = false;
  if (!ok) {
    const Failure f = openFailure(port);
    port.clearError();
    lock.Release();  // before the report: its handler may open the port again
    fail(f.code, f.message);
  }
  ++openings;
  reporting = false;
  lines.clear();
  linesBytes = 0;
  reader.JoinAfterLineEnd();  // the device may have been sending before we opened
  lineCountsKnown = ::ioctl(port.handle(), TIOCGICOUNT, &lineCounts) == 0;
}

uint64_t TComPort::Impl::closeInternal() {
  byteTimer.stop();
  closing = true;  // close can report a failure of its own (termios restore on a gone device)
  port.close();
  port.clearError();
  lock.Release();
  closing = false;
  reporting = false;
  lines.clear();
  linesBytes = 0;
  return endPartial();
}

void TComPort::Impl::onReadyRead() {
  ComExceptions::Run([this] { pull(); });
}

void TComPort::Impl::onErrorOccurred(QSerialPort::SerialPortError aError) {
  if (aError == QSerialPort::NoError || opening || closing || reporting || !port.isOpen()) return;
  const QtCode& row = qtCode(aError);
  if (aError != QSerialPort::ReadError && aError != QSerialPort::ResourceError) {
    port.clearError();
    ComExceptions::Run([&] { fail(row.code, systemText(row.sysErrno)); });
    return;
  }
  // The device is gone. The handler hears it while the port is still open; the close follows,
  // unless the handler closed the port itself (or opened it anew).
  mute();
  const auto stillAlive = alive;
  const uint64_t opened = openings;
  ComExceptions::Run([&] { fail(row.code, systemText(row.sysErrno)); });
  if (!*stillAlive) return;
  if (openings == opened && port.isOpen()) {
    // A line too long to keep that was still coming ends with the device.
    if (const uint64_t dropped = closeInternal())
      ComExceptions::Run([&] { Fire(owner.OnLineDropped, &owner, dropped); });
    if (!*stillAlive) return;
  }
  reporting = false;
}

// Qt leaves its read notifier on after the end of a device and repeats the error in a busy loop
// for as long as the port stays open; nothing of the port runs until it closes.
void TComPort::Impl::mute() {
  reporting = true;
  byteTimer.stop();
  for (QSocketNotifier* n : port.findChildren<QSocketNotifier*>()) n->setEnabled(false);
}

void TComPort::Impl::onByteTimeout() {
  ComExceptions::Run([this] {
    if (!port.isOpen() || !reader.InLine()) return;
    if (port.bytesAvailable() > 0) return pull();
    int waiting = 0;
    if (::ioctl(port.handle(), FIONREAD, &waiting) == 0 && waiting > 0) {
      byteTimer.start(std::max(1, owner.ReadTimeoutMs));  // bytes came; Qt fetches them next
      return;
    }
    const auto stillAlive = alive;
    if (const uint64_t dropped = endPartial())
      ComExceptions::Run([&] { Fire(owner.OnLineDropped, &owner, dropped); });
    if (!*stillAlive) return;
    fail(ceOwnFailure, kTimeoutText);
  });
}

void TComPort::Impl::pull() {
  if (!port.isOpen() || reporting) return;  // a read would turn Qt's notifier on again
  // A sender faster than the handlers waits in the port's bounded buffer and then in the
  // system's, as a real line would, instead of filling memory.
  const qint64 room = static_cast<qint64>(kMaxUnread) - static_cast<qint64>(linesBytes);
  if (room <= 0) return;
  const QByteArray bytes = port.read(room);
  if (bytes.isEmpty()) return;
  arrived = true;
  const std::vector<uint64_t> dropped = append(bytes);
  armByteTimer();
  const auto stillAlive = alive;  // the handlers below may end the component
  pulse();
  if (!*stillAlive) return;
  checkLineErrors();
  if (!*stillAlive) return;
  for (const uint64_t length : dropped) {
    ComExceptions::Run([&] { Fire(owner.OnLineDropped, &owner, length); });
    if (!*stillAlive) return;
  }
  postDeliver();
}

std::vector<uint64_t> TComPort::Impl::append(const QByteArray& aBytes) {
  std::vector<uint64_t> dropped;
  std::string_view rest(aBytes.constData(), static_cast<size_t>(aBytes.size()));
  std::string line;
  uint64_t length = 0;
  for (;;) {
    const TLineReader::TResult read = reader.Next(rest, line, length);
    if (read == TLineReader::lrNone) break;
    if (read == TLineReader::lrDropped) {
      dropped.push_back(length);
      continue;
    }
    linesBytes += line.size() + 1;
    lines.push_back(std::move(line));
    line.clear();
  }
  return dropped;
}

void TComPort::Impl::armByteTimer() {
  if (reader.InLine())
    byteTimer.start(std::max(1, owner.ReadTimeoutMs));
  else
    byteTimer.stop();
}

uint64_t TComPort::Impl::endPartial() {
  byteTimer.stop();
  std::string line;
  uint64_t length = 0;
  return reader.End(line, length) == TLineReader::lrDropped ? length : 0;
}

std::string TComPort::Impl::take() {
  std::string line = std::move(lines.front());
  lines.pop_front();
  linesBytes -= line.size() + 1;
  line.push_back('\r');
  if (!reader.InLine()) byteTimer.stop();  // a read is no byte: no restart
  ++taken;
  return line;
}

void TComPort::Impl::postDeliver() {
  if (deliverPosted || delivering || lines.empty()) return;
  deliverPosted = true;
  QMetaObject::invokeMethod(
      &context,
      [this] {
        deliverPosted = false;
        deliver();
      },
      Qt::QueuedConnection);
}

void TComPort::Impl::deliver() {
  if (delivering) return;  // the running loop below takes what arrived
  delivering = true;
  const auto stillAlive = alive;
  // A bounded run, then the event loop again: a port that never falls silent must not keep
  // the other inputs and the window waiting.
  const Application::TDeliveryRun run;
  int budget = run.Nested() ? 1 : kLinesPerDelivery;
  const auto until = std::chrono::steady_clock::now() + kDeliveryTime;
  while (port.isOpen() && !reporting && !lines.empty() && budget-- > 0) {
    const uint64_t takenBefore = taken;
    arrived = false;
    ComExceptions::Run([this] { Fire(owner.OnRxChar, &owner, owner.InputCount()); });
    if (!*stillAlive) return;
    pull();  // bytes read during the handler's own event pumps get no readyRead of their own
    if (taken == takenBefore && !arrived) break;  // the handler reads no lines: wait for more
    if (std::chrono::steady_clock::now() >= until) budget = -1;
  }
  delivering = false;
  if (budget < 0) postDeliver();
}

void TComPort::Impl::pulse() {
  const std::vector<TComSignal*> current = pulses;
  for (TComSignal* s : current) {
    if (std::find(pulses.begin(), pulses.end(), s) == pulses.end()) continue;
    s->Received();
  }
}

void TComPort::Impl::checkLineErrors() {
  if (!lineCountsKnown) return;
  serial_icounter_struct now{};
  if (::ioctl(port.handle(), TIOCGICOUNT, &now) != 0) {
    lineCountsKnown = false;
    return;
  }
  TLineErrors errors;
  if (now.brk != lineCounts.brk) errors.Include(leBreak);
  if (now.frame != lineCounts.frame) errors.Include(leFrame);
  if (now.overrun != lineCounts.overrun) errors.Include(leOverrun);
  if (now.buf_overrun != lineCounts.buf_overrun) errors.Include(leRxOverflow);
  if (now.parity != lineCounts.parity) errors.Include(leParity);
  lineCounts = now;
  if (!errors.Empty()) ComExceptions::Run([&] { Fire(owner.OnLineError, &owner, errors); });
}

void TComPort::Impl::startWatch() {
  if (QCoreApplication::instance() == nullptr) return;
  knownDir = SerialDevices::PortsDir();
  known = SerialDevices::List();
  watcher = std::make_unique<QFileSystemWatcher>();
  QObject::connect(watcher.get(), &QFileSystemWatcher::directoryChanged, &context,
                   [this] { postScan(); });
  watchPaths();
  // The backstop: a device can vanish behind a link without any folder changing. Without a
  // ports folder Qt's enumeration opens UARTs to probe them, so there only /dev is watched.
  poll.setInterval(1000);
  QObject::connect(&poll, &QTimer::timeout, &context, [this] {
    const std::string dir = SerialDevices::PortsDir();
    if (!dir.empty() || dir != knownDir) scan();
  });
  poll.start();
}

void TComPort::Impl::postScan() {
  if (scanPosted) return;
  scanPosted = true;  // one rescan for a burst of changes
  QTimer::singleShot(0, &context, [this] { scan(); });
}

void TComPort::Impl::scan() {
  scanPosted = false;
  knownDir = SerialDevices::PortsDir();
  std::vector<SerialDevices::Port> now = SerialDevices::List();
  auto missingFrom = [](const std::vector<SerialDevices::Port>& a,
                        const std::vector<SerialDevices::Port>& b) {
    std::vector<SerialDevices::Port> out;
    for (const auto& p : a)
      if (std::find(b.begin(), b.end(), p) == b.end()) out.push_back(p);
    return out;
  };
  const auto removed = missingFrom(known, now);
  const auto arrivedPorts = missingFrom(now, known);
  known = std::move(now);
  watchPaths();
  const auto stillAlive = alive;
  for (const auto& p : removed) {
    ComExceptions::Run([&] { Fire(owner.OnDeviceRemoved, &owner, p.name); });
    if (!*stillAlive) return;
  }
  for (const auto& p : arrivedPorts) {
    ComExceptions::Run([&] { Fire(owner.OnDeviceArrival, &owner, p.name); });
    if (!*stillAlive) return;
  }
}

void TComPort::Impl::watchPaths() {
  QStringList wanted = {QStringLiteral("/dev")};
  if (!knownDir.empty()) wanted << QString::fromStdString(knownDir);
  for (const auto& p : known) {
    const size_t slash = p.device.rfind('/');
    if (slash != std::string::npos && slash > 0)
      wanted << QString::fromStdString(p.device.substr(0, slash));
  }
  const QStringList watched = watcher->directories();
  QStringList add;
  for (const QString& path : wanted)
    if (!watched.contains(path) && !add.contains(path)) add << path;
  if (!add.isEmpty()) watcher->addPaths(add);  // paths that do not exist are skipped
}

TComPort::TComPort() : m_impl(std::make_unique<Impl>(*this)) { m_impl->startWatch(); }

TComPort::~TComPort() {
  *m_impl->alive = false;
  for (TComSignal* s : m_impl->pulses) s->Unlinked();
  m_impl->byteTimer.stop();
  m_impl->port.disconnect();
  if (m_impl->port.isOpen()) m_impl->port.close();
  m_impl->lock.Release();
}

bool TComPort::Active() const { return m_impl->port.isOpen(); }

void TComPort::SetActive(bool aActive) {
  if (aActive == Active()) return;
  if (aActive) {
    m_impl->open();
  } else if (const uint64_t dropped = m_impl->closeInternal()) {
    Fire(OnLineDropped, this, dropped);
  }
}

std::string TComPort::ReadAnsiLine() {
  if (!Active()) m_impl->fail(ceOwnFailure, kNotOpenText);
  m_impl->pull();
  if (m_impl->lines.empty()) return {};
  return m_impl->take();
}

std::string TComPort::ReadAnsiUntil(char) { return ReadAnsiLine(); }

int TComPort::InputCount() const {
  return static_cast<int>(m_impl->linesBytes + m_impl->reader.Held());
}

void TComPort::EnumComDevicesFromRegistry(std::vector<std::string>& aList) const {
  for (const auto& port : SerialDevices::List()) aList.push_back(port.name);
}

// ---------------------------------------------------------------------------------------------
// TComSignal

struct TComSignal::Impl {
  TComPort* port = nullptr;
  bool value = false;
  QTimer quiet;
  QObject context;  // last, as in TComPort::Impl
};

TComSignal::TComSignal(TComPort* aComPort) : m_impl(std::make_unique<Impl>()) {
  m_impl->quiet.setSingleShot(true);
  m_impl->quiet.setTimerType(Qt::PreciseTimer);  // quiet for at least Delay, never less
  QObject::connect(&m_impl->quiet, &QTimer::timeout, &m_impl->context, [this] {
    m_impl->value = false;
    ComExceptions::Run([this] { Fire(OnSignal, this); });
  });
  SetComPort(aComPort);
}

TComSignal::~TComSignal() { SetComPort(nullptr); }

TComPort* TComSignal::ComPort() const { return m_impl->port; }

void TComSignal::SetComPort(TComPort* aComPort) {
  if (m_impl->port != nullptr) {
    auto& list = m_impl->port->m_impl->pulses;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  m_impl->port = aComPort;
  if (aComPort != nullptr) aComPort->m_impl->pulses.push_back(this);
}

bool TComSignal::SignalValue() const { return m_impl->value; }

void TComSignal::Received() {
  if (Signal != siRxChar) return;
  m_impl->quiet.start(std::max(0, Delay));
  if (m_impl->value) return;
  m_impl->value = true;
  ComExceptions::Run([this] { Fire(OnSignal, this); });
}

void TComSignal::Unlinked() { m_impl->port = nullptr; }
