// The window under a flood: a GPS receiver on a pseudo-terminal and a TCP server send as fast as
// the tester takes them, with "Log all messages" on and the log pane full. Every sentence sent
// must be in the log pane once, in order, and the pane keeps its newest lines. How fast and how
// late the window is meanwhile is measured in bench_window.

// The link first: termios macros clash with its baud rate names.
#include "link/datamodule_gps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "loopback_listener.h"
#include "window_fixture.h"

namespace {

using LineMaker = std::function<std::string(int)>;

std::string GpsLine(int aSeq) {
  char line[128];
  std::snprintf(line, sizeof line,
                "$GPGGA,120000.00,5230.%03d,N,00500.000,E,1,08,0.9,%d,M,46.9,M,,*47", aSeq % 1000,
                aSeq);
  return line;
}

// An RMC of aLength bytes: its magnetic variation, the sequence number, padded with zeros.
std::string TcpLine(int aSeq, int aLength) {
  const std::string head = "$GPRMC,120001.00,A,5230." +
                           std::to_string(1000 + aSeq % 1000).substr(1) +
                           ",N,00500.000,E,5.3,12.5,170524,";
  const std::string tail = ",W*6A";
  std::string number = std::to_string(aSeq);
  const int room = aLength - static_cast<int>(head.size() + tail.size());
  if (room > static_cast<int>(number.size())) number.insert(0, room - number.size(), '0');
  return head + number + tail;
}

// Sends aCount lines of aLine to aFd from its own thread, some split over two writes.
class Flood {
 public:
  Flood(int aFd, int aCount, LineMaker aLine)
      : m_thread([this, aFd, aCount, aLine] {
          for (int i = 0; i < aCount && m_ok; ++i) {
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

// The sequence numbers of one input in the pane: from the oldest kept on, each once.
struct Sequence {
  void Seen(long aSeq) {
    if (count > 0 && aSeq != next && wrong.empty())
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

// The window shown, every message logged, the pane full of filler.
class Flooded : public WindowTest {
 protected:
  void SetUp() override {
    gpsPty = &AddPort("COM3");
    Show();
    form->cbLogAll->click();
    for (int i = 0; i < TMainForm::cLogLines; ++i) form->DoAfterProcessing(link.get(), "filler");
    form->FlushLog();
    ASSERT_EQ(form->MemoLog->document()->blockCount(), TMainForm::cLogLines);
  }
  ~Flooded() override {
    if (peer >= 0) ::close(peer);
  }

  void StartGps() {
    link->fGPSDetected = true;
    link->ComPortGPS.DeviceName = "\\\\.\\COM3";
    ComExceptions::Run([&] { link->StartGPS(); });
    ASSERT_TRUE(link->ComPortGPS.Active());
  }

  // The link's TCP client connected to our server; peer is the server's end.
  void StartTcp() {
    ASSERT_NE(server.Port(), 0);
    link->StartTCP("127.0.0.1", server.Port());
    peer = server.Accept(3000);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(spinUntil([&] { return link->TCPStarted(); }));
  }

  // Sends both floods at once and waits until the link has processed every sentence; a count of
  // 0 sends nothing on that input.
  void Send(int aGpsCount, int aTcpCount, const LineMaker& aTcpLine) {
    int gpsDone = 0, tcpDone = 0;
    const auto windowProcessed = link->OnAfterProcessed;  // counted behind the window's handler
    link->OnAfterProcessed = [&](TObject* aSender, std::string aText) {
      windowProcessed(aSender, aText);
      ++(aText.rfind("$GPGGA", 0) == 0 ? gpsDone : tcpDone);
    };
    {
      Flood gps(gpsPty->Master(), aGpsCount, GpsLine);
      Flood tcp(peer, aTcpCount, aTcpLine);
      // Generous: the sanitizer build takes several times longer than the plain one.
      EXPECT_TRUE(spinUntil([&] { return gpsDone == aGpsCount && tcpDone == aTcpCount; }, 120000))
          << gpsDone << " GPS, " << tcpDone << " TCP";
      EXPECT_TRUE(gps.Ok());
      EXPECT_TRUE(tcp.Ok());
    }
    link->OnAfterProcessed = windowProcessed;
  }

  // Every sentence's three lines once, in order, the newest lines kept, and each received line
  // whole (aTcpLength bytes after its prefix). With aAllKept every sentence stays, after the
  // newest filler; else long lines fill the pane to its character bound and push out the oldest
  // sentences, the oldest one kept perhaps without its first line.
  void ExpectLogged(int aGpsCount, int aTcpCount, int aTcpLength, bool aAllKept) {
    form->FlushLog();
    Sequence gpsSeen, tcpSeen;
    int logged = 0, cut = 0;
    const QString received = QStringLiteral("NMEA Received: ");
    for (QTextBlock b = form->MemoLog->document()->begin(); b.isValid(); b = b.next()) {
      const QString line = b.text();
      if (line.startsWith(received + "$GPGGA")) {
        gpsSeen.Seen(FieldNumber(line, 9));
      } else if (line.startsWith(received + "$GPRMC")) {
        tcpSeen.Seen(FieldNumber(line, 10));
        cut += aTcpLength > 0 && line.size() != received.size() + aTcpLength;
      } else if (line.startsWith(QStringLiteral("** Logged message: Processed $--"))) {
        ++logged;
      }
    }
    EXPECT_EQ(gpsSeen.wrong, "");
    EXPECT_EQ(tcpSeen.wrong, "");
    EXPECT_EQ(gpsSeen.next, aGpsCount);
    EXPECT_EQ(tcpSeen.next, aTcpCount);
    EXPECT_EQ(cut, 0);
    const QTextDocument& log = *form->MemoLog->document();
    EXPECT_TRUE(log.lastBlock().text().startsWith("NMEA after processing: $GP"));
    const int sentences = gpsSeen.count + tcpSeen.count;
    if (aAllKept) {
      EXPECT_EQ(gpsSeen.count, aGpsCount);
      EXPECT_EQ(tcpSeen.count, aTcpCount);
      EXPECT_EQ(logged, sentences);
      EXPECT_EQ(log.blockCount(), TMainForm::cLogLines);
    } else {
      EXPECT_GT(tcpSeen.count, 0);
      EXPECT_GE(logged, sentences);
      EXPECT_LE(logged, sentences + 1);
      const int longest = static_cast<int>(QStringLiteral("NMEA after processing: ").size()) +
                          aTcpLength + 1;  // and its end
      EXPECT_LE(log.characterCount(), TMainForm::cLogChars);
      EXPECT_GT(log.characterCount(), TMainForm::cLogChars - longest);
    }
  }

  Pty* gpsPty = nullptr;
  LoopbackListener server;
  int peer = -1;
};

// With three log lines each, all the sentences fit in the pane together.
TEST_F(Flooded, EverySentenceOfBothInputsReachesTheLogOnceInOrder) {
  constexpr int kSentences = 8000;
  StartGps();
  StartTcp();
  Send(kSentences, kSentences, [](int aSeq) { return TcpLine(aSeq, 0); });
  ExpectLogged(kSentences, kSentences, 0, true);
}

// Lines of 4000 bytes go into the pane in smaller batches than short ones; none is lost, cut or
// repeated on the way. The pane keeps the newest of them, as many as its character bound holds.
TEST_F(Flooded, EveryLongTcpSentenceReachesTheLogOnceInOrder) {
  constexpr int kSentences = 2000;
  constexpr int kLength = 4000;
  StartTcp();
  Send(0, kSentences, [](int aSeq) { return TcpLine(aSeq, kLength); });
  ExpectLogged(0, kSentences, kLength, false);
}

}  // namespace
