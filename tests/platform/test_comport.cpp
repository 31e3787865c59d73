// TComPort and TComSignal on real pseudo-terminals behind a temporary ports folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QSerialPort>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <thread>

#include <QCoreApplication>
#include <memory>

#include "platform/comport.h"
#include "serial_test_support.h"

namespace {

struct Error {
  int code;
  std::string message;
  bool operator==(const Error&) const = default;
};

// A port on COM3 -> a pty, whose handlers record what they see; OnRxChar reads one line per call,
// as the receiver link does.
class ComPort : public ::testing::Test {
 protected:
  ComPort() {
    EXPECT_TRUE(folder.Link("COM3", pty.SlavePath()));
    port = makePort("\\\\.\\COM3");
    ComExceptions::SetHandler([this](const std::exception& e) { failures.push_back(e.what()); });
  }
  ~ComPort() override { ComExceptions::SetHandler({}); }

  std::unique_ptr<TComPort> makePort(const std::string& aDeviceName) {
    auto p = std::make_unique<TComPort>();
    p->DeviceName = aDeviceName;
    p->BaudRate = br4800;
    p->Parity = paNone;
    p->DataBits = db8;
    p->StopBits = sb1;
    TComPort* raw = p.get();
    p->OnRxChar = [this, raw](TObject* sender, int) {
      EXPECT_EQ(sender, raw);
      lines.push_back(raw->ReadAnsiLine());
      if (afterLine) afterLine();
    };
    p->OnError = [this](TComPort*, EComError& e, TComAction& action) {
      errors.push_back({e.ErrorCode, e.Message()});
      action = errorAction;
    };
    return p;
  }

  void open() { ASSERT_NO_THROW(port->Open()); }

  PortsFolder folder;
  Pty pty;
  std::unique_ptr<TComPort> port;
  std::vector<std::string> lines;
  std::vector<Error> errors;
  std::vector<std::string> failures;  // what reached the exception handler
  TComAction errorAction = caFail;
  std::function<void()> afterLine;
};

}  // namespace

TEST_F(ComPort, OpensByComNameAtTheRateAsked8N1) {
  struct Row {
    const char* deviceName;
    TBaudRate rate;
    int baud;
  };
  const Row rows[] = {{"\\\\.\\COM3", br4800, 4800}, {"COM3", br38400, 38400}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.deviceName);
    port->DeviceName = row.deviceName;
    port->BaudRate = row.rate;
    open();
    EXPECT_TRUE(port->Active());
    EXPECT_EQ(pty.SlaveBaud(), row.baud);
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.Master(), &tio), 0);
    EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t{CS8});
    port->Open();  // no effect when open
    port->Close();
    EXPECT_FALSE(port->Active());
    port->Close();  // no effect when closed
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ComPort, DefaultSettingsLeaveTheDevicesOwn) {
  termios tio{};
  ASSERT_EQ(::tcgetattr(pty.Master(), &tio), 0);
  ::cfsetspeed(&tio, B2400);
  tio.c_cflag |= CSTOPB;  // a pty keeps 8 data bits and no parity whatever is asked
  ASSERT_EQ(::tcsetattr(pty.Master(), TCSANOW, &tio), 0);
  port->BaudRate = brDefault;
  port->Parity = paDefault;
  port->DataBits = dbDefault;
  port->StopBits = sbDefault;
  open();
  ASSERT_EQ(::tcgetattr(pty.Master(), &tio), 0);
  EXPECT_EQ(pty.SlaveBaud(), 2400);
  EXPECT_EQ(tio.c_cflag & CSTOPB, tcflag_t{CSTOPB});
}

TEST_F(ComPort, OpenFailuresGoToOnErrorThenRaise) {
  // A gone pty's number can be taken by another process at once: dangle into our own folder.
  ASSERT_TRUE(folder.Link("COM2", folder.PathOf("gone")));
  ASSERT_TRUE(folder.Link("COM5", "/dev/null"));
  auto holder = makePort("COM3");
  ASSERT_NO_THROW(holder->Open());

  struct Row {
    const char* what;
    const char* deviceName;
    int code;
    TDataBits dataBits = db8;
  };
  const Row rows[] = {
      {"no such port", "\\\\.\\COM4", 2},
      {"a name beyond COM9", "\\\\.\\COM10", 2},
      {"its device is gone", "\\\\.\\COM2", 2},
      {"not a terminal", "\\\\.\\COM5", 22},
      {"held by another port", "\\\\.\\COM3", 5},
      {"a setting no port takes", "\\\\.\\COM3", 22, db9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    errors.clear();
    port->DeviceName = row.deviceName;
    port->DataBits = row.dataBits;
    errorAction = caFail;
    try {
      port->Open();
      ADD_FAILURE() << "opened";
    } catch (const EComError& e) {
      EXPECT_EQ(e.ErrorCode, row.code);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].code, row.code);
      EXPECT_EQ(errors[0].message, e.Message());
      EXPECT_FALSE(e.Message().empty());
    }
    EXPECT_FALSE(port->Active());

    errorAction = caAbort;
    EXPECT_THROW(port->Open(), EAbort);
  }
  EXPECT_TRUE(holder->Active()) << "the holder keeps its port";
}

namespace {

// Another program that holds a terminal in exclusive mode alone, as serial programs and daemons
// do: a child process opens it, sets TIOCEXCL and waits until told to let go. On a pty the mode
// outlives the holder's descriptor, so the child clears it before it closes, as Qt does.
class ExclusiveHolder {
 public:
  ExclusiveHolder() = default;
  ExclusiveHolder(const ExclusiveHolder&) = delete;
  ExclusiveHolder& operator=(const ExclusiveHolder&) = delete;
  ~ExclusiveHolder() { Release(); }

  // True once the child holds aPath in exclusive mode.
  bool Take(const std::string& aPath) {
    Release();
    int ready[2], go[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return false;
    if (::pipe2(go, O_CLOEXEC) != 0) {
      closeAll({ready[0], ready[1]});
      return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      // The parent has threads: only calls that are safe after fork. Nothing of the parent's
      // is kept open, so no lock of ours lives on in the child.
      for (int fd = 3; fd < 4096; ++fd)
        if (fd != ready[1] && fd != go[0]) ::close(fd);
      const int fd = ::open(aPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      const char held = fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0 ? 1 : 0;
      if (::write(ready[1], &held, 1) == 1) {
        char c;
        while (::read(go[0], &c, 1) < 0 && errno == EINTR) {
        }  // a byte, or the parent's end closed
      }
      if (fd >= 0) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
      }
      ::_exit(0);
    }
    closeAll({ready[1], go[0]});
    if (child < 0) {
      closeAll({ready[0], go[1]});
      return false;
    }
    m_child = child;
    m_go = go[1];
    char held = 0;
    ssize_t n;
    while ((n = ::read(ready[0], &held, 1)) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    return n == 1 && held == 1;
  }
  // Tells the child to let go and waits until it has.
  void Release() {
    if (m_child < 0) return;
    ::close(m_go);
    int status = 0;
    while (::waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
    }
    m_child = -1;
    m_go = -1;
  }

 private:
  static void closeAll(std::initializer_list<int> aFds) {
    for (const int fd : aFds) ::close(fd);
  }
  pid_t m_child = -1;
  int m_go = -1;
};

}  // namespace

// Another program that holds the port, by flock, by Qt's lock file or by exclusive mode, keeps
// us out with code 5, also when we are root (whose open passes the exclusive mode); once it lets
// go the port is ours, and ours keeps the others out.
TEST_F(ComPort, APortHeldByAnotherProgramIsBusyUntilReleased) {
  struct Hold {
    std::function<bool()> take;
    std::function<void()> release;
  };
  int fd = -1;
  QSerialPort qtPort(QString::fromStdString(pty.SlavePath()));
  ExclusiveHolder other;
  auto openSlave = [&] {
    fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0;
  };
  auto closeSlave = [&] {
    ::close(fd);
    fd = -1;
  };
  const std::string busy = std::strerror(EBUSY);
  struct Row {
    const char* what;
    Hold hold;
    const char* message;  // where it is ours to give: as for every busy port
  };
  const Row rows[] = {
      {"flock",
       {[&] { return openSlave() && ::flock(fd, LOCK_EX | LOCK_NB) == 0; }, closeSlave},
       busy.c_str()},
      {"Qt's lock file",
       {[&] { return qtPort.open(QIODevice::ReadWrite); }, [&] { qtPort.close(); }},
       nullptr},
      {"exclusive mode, by another process",
       {[&] { return other.Take(pty.SlavePath()); }, [&] { other.Release(); }},
       busy.c_str()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    errors.clear();
    ASSERT_TRUE(row.hold.take());
    try {
      port->Open();
      ADD_FAILURE() << "opened a port another program holds";
    } catch (const EComError& e) {
      EXPECT_EQ(e.ErrorCode, ceAccessDenied);
      if (row.message != nullptr) {
        EXPECT_EQ(e.Message(), row.message);
      }
    }
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_FALSE(port->Active());
    errorAction = caAbort;  // the silent abort of a busy port, as the link answers it
    EXPECT_THROW(port->Open(), EAbort);
    EXPECT_FALSE(port->Active());
    errorAction = caFail;
    row.hold.release();

    open();
    EXPECT_TRUE(port->Active());
    ASSERT_TRUE(openSlave());
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "our open port is held by flock";
    closeSlave();
    port->Close();
  }
  ASSERT_TRUE(openSlave());
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "a closed port is held no more";
  closeSlave();
}

TEST_F(ComPort, ReadOnAClosedPortIsCodeZeroAndRaises) {
  EXPECT_THROW(port->ReadAnsiLine(), EComError);
  errorAction = caAbort;
  EXPECT_THROW(port->ReadAnsiUntil('\r'), EAbort);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].code, 0);
  EXPECT_EQ(errors[1].code, 0);

  open();
  EXPECT_EQ(port->ReadAnsiLine(), "") << "no complete line: empty, at once";
}

TEST_F(ComPort, EachCompleteLineGivesOneEvent) {
  struct Row {
    const char* what;
    std::vector<std::string> writes;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"one line", {"$GPGGA,1*00\r"}, {"$GPGGA,1*00\r"}},
      {"several in one write", {"A\rB\rC\r"}, {"A\r", "B\r", "C\r"}},
      {"the LF of a CR LF ends the line before", {"A\r\nB\r\n"}, {"A\r", "B\r"}},
      {"also when it comes in the next write", {"A\r", "\nB\r"}, {"A\r", "B\r"}},
      {"an LF alone ends a line", {"A\nB\n"}, {"A\r", "B\r"}},
      {"split over two writes", {"$GPG", "GA,2\r"}, {"$GPGGA,2\r"}},
      {"an empty line", {"\r"}, {"\r"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    lines.clear();
    open();
    for (const std::string& w : row.writes) {
      ASSERT_TRUE(pty.Write(w));
      spinFor(50);
    }
    EXPECT_TRUE(spinUntil([&] { return lines.size() >= row.expected.size(); }));
    spinFor(50);
    EXPECT_EQ(lines, row.expected);
    port->Close();
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ComPort, LinesThatArriveDuringAHandlersOwnEventPumpAreDelivered) {
  open();
  afterLine = [&] {
    if (lines.size() != 1) return;
    ASSERT_TRUE(pty.Write("second\rthird\r"));
    spinFor(200);  // the link pumps messages after every line
  };
  ASSERT_TRUE(pty.Write("first\r"));
  EXPECT_TRUE(spinUntil([&] { return lines.size() == 3; }));
  EXPECT_EQ(lines, (std::vector<std::string>{"first\r", "second\r", "third\r"}));
}

// A sender faster than the handlers: the port keeps a bounded backlog, hands the lines over in
// order, and lets the event loop run between runs of them.
TEST_F(ComPort, AFastSenderWaitsAndTheEventLoopRunsBetweenRunsOfLines) {
  open();
  int mostWaiting = 0;
  int loopRanAt = -1;
  afterLine = [&] {
    mostWaiting = std::max(mostWaiting, port->InputCount());
    if (lines.size() == 1) QTimer::singleShot(0, [&] { loopRanAt = int(lines.size()); });
  };
  const int count = 20000;  // about 600 kB, from a thread that never pauses
  std::thread sender([&] {
    for (int i = 0; i < count; ++i) {
      const std::string line = "$GPTXT,01,01,02,line " + std::to_string(i) + "*00\r";
      for (std::size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(pty.Master(), line.data() + done, line.size() - done);
        if (n > 0)
          done += std::size_t(n);
        else
          std::this_thread::yield();
      }
    }
  });
  const bool all = spinUntil([&] { return lines.size() == std::size_t(count); }, 20000);
  sender.join();
  ASSERT_TRUE(all) << lines.size();
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(lines[i], "$GPTXT,01,01,02,line " + std::to_string(i) + "*00\r");
  EXPECT_LE(mostWaiting, 16 * 1024);
  EXPECT_GT(loopRanAt, 0);
  EXPECT_LT(loopRanAt, 1000);  // not after everything the sender had to say
}

TEST_F(ComPort, AHandlerThatReadsNothingIsNotCalledAgainUntilMoreArrives) {
  int calls = 0;
  open();
  port->OnRxChar = [&](TObject*, int) { ++calls; };
  ASSERT_TRUE(pty.Write("A\rB\r"));
  EXPECT_TRUE(spinUntil([&] { return calls >= 1; }));
  spinFor(200);
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(pty.Write("C"));
  EXPECT_TRUE(spinUntil([&] { return calls >= 2; }));
  EXPECT_EQ(port->ReadAnsiLine(), "A\r");
  EXPECT_EQ(port->InputCount(), 3);
}

TEST_F(ComPort, CloseFromInsideTheHandlerEndsDelivery) {
  open();
  afterLine = [&] { port->Close(); };
  ASSERT_TRUE(pty.Write("A\rB\rC"));
  EXPECT_TRUE(spinUntil([&] { return !lines.empty(); }));
  spinFor(200);
  EXPECT_EQ(lines, std::vector<std::string>{"A\r"});
  EXPECT_FALSE(port->Active());

  afterLine = nullptr;
  open();
  ASSERT_TRUE(pty.Write("D\r"));
  EXPECT_TRUE(spinUntil([&] { return lines.size() == 2; }));
  EXPECT_EQ(lines.back(), "D\r") << "what waited before the close is gone";
  EXPECT_TRUE(errors.empty());
}

TEST_F(ComPort, AStartedLineTimesOutOnceWithCodeZero) {
  struct Row {
    TComAction action;
    size_t failuresExpected;
  };
  for (const Row row : {Row{caFail, 1}, Row{caAbort, 0}}) {
    SCOPED_TRACE(row.action == caFail ? "fail" : "abort");
    errors.clear();
    failures.clear();
    lines.clear();
    errorAction = row.action;
    port->ReadTimeoutMs = 150;
    open();
    ASSERT_TRUE(pty.Write("X\r\n"));  // a line feed alone starts no line
    spinFor(400);
    EXPECT_TRUE(errors.empty());
    lines.clear();
    ASSERT_TRUE(pty.Write("$GPGGA,12"));
    EXPECT_TRUE(spinUntil([&] { return !errors.empty(); }));
    spinFor(400);
    EXPECT_EQ(errors, (std::vector<Error>{{0, "Timeout"}}));
    EXPECT_EQ(failures.size(), row.failuresExpected) << "no caller waits: the handler gets it";
    EXPECT_TRUE(port->Active());

    ASSERT_TRUE(pty.Write("OK\r"));
    EXPECT_TRUE(spinUntil([&] { return !lines.empty(); }));
    EXPECT_EQ(lines, std::vector<std::string>{"OK\r"}) << "the partial line is lost";
    port->Close();
  }
}

TEST_F(ComPort, EachByteRestartsTheWait) {
  port->ReadTimeoutMs = 600;
  open();
  ASSERT_TRUE(pty.Write("A\r\n"));
  for (const char* bytes : {"$GP", "GGA", ",1"}) {
    spinFor(250);
    ASSERT_TRUE(pty.Write(bytes));
  }
  spinFor(250);
  ASSERT_TRUE(pty.Write("\r"));
  EXPECT_TRUE(spinUntil([&] { return lines.size() == 2; }));
  spinFor(800);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(lines, (std::vector<std::string>{"A\r", "$GPGGA,1\r"}));
}

TEST_F(ComPort, AnOverlongLineIsDroppedAndReadingGoesOn) {
  std::vector<uint64_t> dropped;
  port->OnLineDropped = [&](TObject*, uint64_t length) { dropped.push_back(length); };
  open();
  const std::string longest(TComPort::cMaxLineLength, 'x');  // its end not counted: the limit
  ASSERT_TRUE(pty.Write("A\r\n" + longest + "\r\n" + longest + "y\r$GPGGA\r" +
                        std::string(9000, 'z') + "\rB\r"));
  EXPECT_TRUE(spinUntil([&] { return lines.size() == 4; }));
  spinFor(50);
  EXPECT_EQ(lines, (std::vector<std::string>{"A\r", longest + "\r", "$GPGGA\r", "B\r"}));
  EXPECT_EQ(dropped, (std::vector<uint64_t>{TComPort::cMaxLineLength + 1, 9000}));

  // A line still coming when the port closes is told with what had come of it.
  ASSERT_TRUE(pty.Write(std::string(5000, 'q')));
  spinFor(200);
  port->Close();
  EXPECT_EQ(dropped, (std::vector<uint64_t>{TComPort::cMaxLineLength + 1, 9000, 5000}));
  EXPECT_TRUE(errors.empty());
}

TEST_F(ComPort, AHandlersExceptionGoesToTheHandlerAndDeliveryGoesOn) {
  open();
  port->OnRxChar = [&](TObject*, int) {
    const std::string line = port->ReadAnsiLine();
    lines.push_back(line);
    if (line == "bad\r") throw std::runtime_error("handler failed");
    if (line == "abort\r") throw EAbort();
  };
  ASSERT_TRUE(pty.Write("bad\rabort\rgood\r"));
  EXPECT_TRUE(spinUntil([&] { return lines.size() == 3; }));
  EXPECT_EQ(failures, std::vector<std::string>{"handler failed"});
}

TEST(DevicePrefix, OnlyALeadingPrefixCounts) {
  struct Row {
    const char* deviceName;
    bool prefixed;
    const char* portName;
  };
  const Row rows[] = {
      {"\\\\.\\COM3", true, "COM3"},
      {"COM3", false, "COM3"},
      {"x\\\\.\\COM3", false, "x\\\\.\\COM3"},
      {"\\\\.COM3", false, "\\\\.COM3"},
      {"\\\\.\\", true, ""},
      {"", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.deviceName);
    EXPECT_EQ(HasDevicePrefix(row.deviceName), row.prefixed);
    EXPECT_EQ(WithoutDevicePrefix(row.deviceName), row.portName);
  }
  EXPECT_EQ(WithDevicePrefix("COM7"), "\\\\.\\COM7");
  EXPECT_EQ(WithoutDevicePrefix(WithDevicePrefix("COM7")), "COM7");
}

TEST(ComExceptions, RunPassesAnAbortAndHandsOnTheRest) {
  std::vector<std::string> seen;
  ComExceptions::SetHandler([&](const std::exception& e) { seen.push_back(e.what()); });
  ComExceptions::Run([] { throw EAbort(); });
  ComExceptions::Run([] { throw EComError(5, "Permission denied"); });
  ComExceptions::Run([] { throw 42; });
  ComExceptions::Run([] {});
  EXPECT_EQ(seen, (std::vector<std::string>{"Permission denied", "Unknown failure"}));

  ComExceptions::SetHandler([](const std::exception&) { throw std::logic_error("again"); });
  EXPECT_NO_FATAL_FAILURE(ComExceptions::Run([] { throw std::runtime_error("x"); }));
  ComExceptions::SetHandler({});
}

namespace {

// How a device goes away: the pty master closes (the link stays, dangling), or socat ends.
enum class Vanish { PtyClosed, SocatTerminated, SocatKilled };

class DeviceVanishes : public ComPort,
                       public ::testing::WithParamInterface<std::tuple<Vanish, bool>> {};

}  // namespace

// The handler hears of it while the port is still open, even when it pumps messages itself;
// the port closes once the handler is done.
TEST_P(DeviceVanishes, ReportedOnceWithCode22AndThePortIsClosed) {
  const auto [how, midLine] = GetParam();
  std::unique_ptr<SocatPair> socat;
  std::function<bool(std::string_view)> write = [&](std::string_view b) { return pty.Write(b); };
  if (how != Vanish::PtyClosed) {
    socat = std::make_unique<SocatPair>(folder, "COM4");
    ASSERT_TRUE(socat->Started());
    port->DeviceName = "COM4";
    write = [&](std::string_view b) { return socat->Write(b); };
  }
  port->ReadTimeoutMs = 200;
  open();
  int rxAfterClose = 0;
  afterLine = [&] {
    if (!port->Active()) ++rxAfterClose;
  };
  std::vector<bool> activeInHandler;
  port->OnError = [&](TComPort* p, EComError& e, TComAction&) {
    errors.push_back({e.ErrorCode, e.Message()});
    activeInHandler.push_back(p->Active());
    spinFor(100);  // a storm, a time-out or a delivery would show here
  };
  ASSERT_TRUE(write("$GPGGA,1\r"));
  ASSERT_TRUE(spinUntil([&] { return lines.size() == 1; }));
  if (midLine) {
    ASSERT_TRUE(write("$GPGGA,2"));
    ASSERT_TRUE(spinUntil([&] { return port->InputCount() > 0; }));
  }
  switch (how) {
    case Vanish::PtyClosed: pty.CloseMaster(); break;
    case Vanish::SocatTerminated: socat->Terminate(); break;
    case Vanish::SocatKilled: socat->Kill(); break;
  }
  EXPECT_TRUE(spinUntil([&] { return !errors.empty(); }));
  spinFor(500);  // long enough for a storm, or a time-out of the partial line
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 22);
  EXPECT_EQ(activeInHandler, std::vector<bool>{true});
  EXPECT_FALSE(port->Active());
  EXPECT_EQ(failures.size(), 1u) << "caFail: the failure reaches the exception handler once";
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(rxAfterClose, 0);
  EXPECT_EQ(port->InputCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(, DeviceVanishes,
                         ::testing::Combine(::testing::Values(Vanish::PtyClosed,
                                                              Vanish::SocatTerminated,
                                                              Vanish::SocatKilled),
                                            ::testing::Bool()));

TEST_F(ComPort, DeviceArrivalAndRemovalReachEveryComponent) {
  struct Seen {
    TObject* sender;
    std::string what;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  auto other = makePort("COM1");
  for (TComPort* p : {port.get(), other.get()}) {
    p->OnDeviceArrival = [&, p](TObject* s, const std::string& name) {
      EXPECT_EQ(s, p);
      seen.push_back({s, "+" + name});
    };
    p->OnDeviceRemoved = [&](TObject* s, const std::string& name) {
      seen.push_back({s, "-" + name});
    };
  }
  auto expectBoth = [&](const std::string& what) {
    EXPECT_TRUE(spinUntil([&] { return seen.size() >= 2; })) << what;
    spinFor(50);
    const std::vector<Seen> both = {{port.get(), what}, {other.get(), what}};
    const std::vector<Seen> swapped = {both[1], both[0]};
    EXPECT_TRUE(seen == both || seen == swapped) << what;
    seen.clear();
  };

  Pty second;
  ASSERT_TRUE(folder.Link("COM5", second.SlavePath()));
  expectBoth("+COM5");
  ASSERT_TRUE(folder.Remove("COM5"));
  expectBoth("-COM5");

  // The device goes away behind a link that stays: no watched folder changes, the poll finds it.
  // (Through a link of our own: a closed pty's number can be reused by another process at once.)
  QTemporaryDir devices;
  const std::string device = devices.path().toStdString() + "/device";
  ASSERT_EQ(::symlink(second.SlavePath().c_str(), device.c_str()), 0);
  ASSERT_TRUE(folder.Link("COM6", device));
  expectBoth("+COM6");
  ASSERT_EQ(::unlink(device.c_str()), 0);
  expectBoth("-COM6");
}

TEST_F(ComPort, EnumeratesThePortsFolder) {
  Pty second;
  ASSERT_TRUE(folder.Link("COM1", second.SlavePath()));
  std::vector<std::string> names = {"kept"};
  port->EnumComDevicesFromRegistry(names);
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "COM1", "COM3"}));
}

TEST_F(ComPort, SignalPulsesOnReceivedCharacters) {
  TComSignal signal(port.get());
  signal.Signal = siRxChar;
  signal.Delay = 100;
  std::vector<bool> changes;
  signal.OnSignal = [&](TObject* sender) {
    EXPECT_EQ(sender, &signal);
    changes.push_back(signal.SignalValue());
  };
  bool valueInHandler = false;
  afterLine = [&] { valueInHandler = signal.SignalValue(); };
  open();
  ASSERT_TRUE(pty.Write("A\r"));
  EXPECT_TRUE(spinUntil([&] { return changes.size() == 2; }));
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  EXPECT_TRUE(valueInHandler);
  EXPECT_FALSE(signal.SignalValue());
}

TEST_F(ComPort, SignalOutlivesOrPrecedesItsPort) {
  auto signal = std::make_unique<TComSignal>(port.get());
  port.reset();
  EXPECT_EQ(signal->ComPort(), nullptr);
  port = makePort("COM3");
  signal->SetComPort(port.get());
  signal.reset();
  open();
  ASSERT_TRUE(pty.Write("A\r"));
  EXPECT_TRUE(spinUntil([&] { return lines.size() == 1; }));
}
