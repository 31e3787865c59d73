// The window under a flood: a GPS receiver on a pseudo-terminal and a TCP server send as fast as
// the tester takes them, with "Log all messages" on and the log pane full. A 10 ms timer must keep
// its pace, and every sentence sent must be in the log pane once, in order.

// The link first: termios macros clash with its baud rate names.
#include "link/datamodule_gps.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

#include "window_fixture.h"

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUAYBENCH_UNDER_ASAN 1
#endif
#endif
#ifndef QUAYBENCH_UNDER_ASAN
#define QUAYBENCH_UNDER_ASAN 0
#endif

// Sentences per input: with three log lines each, all of them fit in the pane together.
constexpr int kSentences = 8000;

std::string GpsLine(int aSeq) {
  char line[128];
  std::snprintf(line, sizeof line,
                "$GPGGA,120000.00,5230.%03d,N,00500.000,E,1,08,0.9,%d,M,46.9,M,,*47", aSeq % 1000,
                aSeq);
  return line;
}

std::string TcpLine(int aSeq) {
  char line[128];
  std::snprintf(line, sizeof line,
                "$GPRMC,120001.00,A,5230.%03d,N,00500.000,E,5.3,12.5,170524,%d,W*6A", aSeq % 1000,
                aSeq);
  return line;
}

// Sends kSentences lines of aLine to aFd from its own thread, some split over two writes.
class Flood {
 public:
  Flood(int aFd, std::string (*aLine)(int))
      : m_thread([this, aFd, aLine] {
          for (int i = 0; i < kSentences && m_ok; ++i) {
            const std::string line = aLine(i) + "\r\n";
            const std::size_t cut = i % 7 == 0 ? line.size() / 2 : line.size();
            m_ok = writeAllFromThread(aFd, line.substr(0, cut), &m_stop) &&
                   writeAllFromThread(aFd, line.substr(cut), &m_stop);
          }
        }) {}
  // A test that fails early leaves a reader that no longer reads: the sender gives up.
  ~Flood() {
    m_stop = true;
    m_thread.join();
  }
  bool Ok() const { return m_ok; }

 private:
  std::atomic<bool> m_ok{true};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The sequence numbers of one input in the pane: 0, 1, 2, ... each once.
struct Sequence {
  void Seen(long aSeq) {
    if (aSeq != next && wrong.empty())
      wrong = "expected " + std::to_string(next) + ", got " + std::to_string(aSeq);
    next = aSeq + 1;
    ++count;
  }
  long next = 0;
  int count = 0;
  std::string wrong;
};

long FieldNumber(const QString& aLine, int aIndex) {
  return aLine.section(QLatin1Char(','), aIndex, aIndex).toLong();
}

class Flooded : public WindowTest {};

TEST_F(Flooded, TheWindowKeepsItsPaceAndEverySentenceReachesTheLogOnceInOrder) {
  Pty& gpsPty = AddPort("COM3");
  Show();
  form->cbLogAll->click();
  for (int i = 0; i < TMainForm::cLogLines; ++i) form->DoAfterProcessing(link.get(), "filler");
  form->FlushLog();
  ASSERT_EQ(form->MemoLog->document()->blockCount(), TMainForm::cLogLines);

  link->fGPSDetected = true;
  link->ComPortGPS.DeviceName = "\\\\.\\COM3";
  ComExceptions::Run([&] { link->StartGPS(); });
  ASSERT_TRUE(link->ComPortGPS.Active());

  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&a), &len), 0);
  link->StartTCP("127.0.0.1", ntohs(a.sin_port));
  ASSERT_TRUE(spinUntil([&] {
    pollfd p{server, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }));
  const int peer = ::accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(spinUntil([&] { return link->TCPStarted(); }));

  // The timer's lateness: how much later than 10 ms after the last tick each tick comes.
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 worst = 0;
  int ticks = 0;
  QTimer pace;
  pace.setTimerType(Qt::PreciseTimer);
  QObject::connect(&pace, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    worst = std::max(worst, now - last - 10'000'000);
    last = now;
    ++ticks;
  });
  spinFor(200);  // the full pane is laid out and shown before the clock starts
  clock.start();
  pace.start(10);

  // Counted behind the window's own handler.
  int gpsDone = 0, tcpDone = 0;
  const auto windowProcessed = link->OnAfterProcessed;
  link->OnAfterProcessed = [&](TObject* aSender, std::string aText) {
    windowProcessed(aSender, aText);
    ++(aText.rfind("$GPGGA", 0) == 0 ? gpsDone : tcpDone);
  };
  {
    Flood gps(gpsPty.Master(), GpsLine);
    Flood tcp(peer, TcpLine);
    // Generous: the sanitizer build takes several times longer than the plain one.
    EXPECT_TRUE(spinUntil([&] { return gpsDone == kSentences && tcpDone == kSentences; }, 120000))
        << gpsDone << " GPS, " << tcpDone << " TCP";
    pace.stop();
    EXPECT_TRUE(gps.Ok());
    EXPECT_TRUE(tcp.Ok());
  }
  link->OnAfterProcessed = windowProcessed;
  const double seconds = clock.nsecsElapsed() / 1e9;
  std::printf("[ flood ] %d sentences in %.2f s; %d ticks, the latest %.1f ms late\n",
              2 * kSentences, seconds, ticks, worst / 1e6);
  ::close(peer);
  ::close(server);

  // The pace is the plain build's promise: under the sanitizers every handler and every update
  // of the pane runs several times slower, so there only the log is checked.
  if (!QUAYBENCH_UNDER_ASAN) {
    EXPECT_LT(worst, 100'000'000) << "a 10 ms timer came " << worst / 1e6 << " ms late";
  }

  form->FlushLog();
  Sequence gpsSeen, tcpSeen;
  int logged = 0;
  const QString received = QStringLiteral("NMEA Received: ");
  for (QTextBlock b = form->MemoLog->document()->begin(); b.isValid(); b = b.next()) {
    const QString line = b.text();
    if (line.startsWith(received + "$GPGGA"))
      gpsSeen.Seen(FieldNumber(line, 9));
    else if (line.startsWith(received + "$GPRMC"))
      tcpSeen.Seen(FieldNumber(line, 10));
    else if (line.startsWith(QStringLiteral("** Logged message: Processed $--")))
      ++logged;
  }
  EXPECT_EQ(gpsSeen.wrong, "");
  EXPECT_EQ(tcpSeen.wrong, "");
  EXPECT_EQ(gpsSeen.count, kSentences);
  EXPECT_EQ(tcpSeen.count, kSentences);
  EXPECT_EQ(logged, 2 * kSentences);
  EXPECT_EQ(form->MemoLog->document()->blockCount(), TMainForm::cLogLines);
}

}  // namespace
