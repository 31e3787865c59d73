// The whole tester under load for about a minute: a GPS and an AIS receiver on pseudo-terminals
// and a TCP server all sending as fast as the tester takes them, then playback in place of the
// GPS receiver, with the window offscreen and "Log all messages" on. Every sentence sent must
// reach the log exactly once and in order, and memory must stop growing once the log pane and
// the map hold all they keep.

// The link first: termios macros clash with its baud rate names.
#include "link/datamodule_gps.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ais_sentences.h"
#include "loopback_listener.h"
#include "window_fixture.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUAYBENCH_UNDER_ASAN 1
#endif
#endif
#ifndef QUAYBENCH_UNDER_ASAN
#define QUAYBENCH_UNDER_ASAN 0
#endif

// Where each source puts its sequence number: a field the link does not read.
constexpr uint32_t kGpsTag = 1000000;
constexpr uint32_t kPlayTag = 2000000;
constexpr uint32_t kAisMmsiBase = 200000000;
constexpr int kGarbageEvery = 97;  // GPS lines between two lines of noise
const std::string kGarbage = "\x01\x02 noise \xff\xfe on the line";

std::string GpsLine(uint32_t aTag, uint32_t aSeq) {
  char line[128];
  std::snprintf(line, sizeof line,
                "$GPGGA,120000.00,52%02u.%03u,N,00500.000,E,1,08,0.9,%u,M,46.9,M,,*47",
                aSeq / 1000 % 60, aSeq % 1000, aTag + aSeq);
  return line;
}

std::string TcpLine(uint32_t aSeq) {
  char line[128];
  std::snprintf(line, sizeof line,
                "$GPRMC,120001.00,A,5230.%03u,N,00500.000,E,5.3,12.5,170524,%u,W*6A", aSeq % 1000,
                aSeq);
  return line;
}

std::string AisLine(uint32_t aSeq) {
  Type1Report r;
  r.mmsi = kAisMmsiBase + aSeq;
  r.latRaw = static_cast<int32_t>((52.0 + (aSeq % 500) * 0.001) * 600000);
  return Type1Sentence(r);
}

// Field aIndex of a sentence, as a number.
long FieldNumber(const std::string& aSentence, int aIndex) {
  std::size_t at = 0;
  for (int i = 0; i < aIndex; ++i) {
    at = aSentence.find(',', at);
    if (at == std::string::npos) return -1;
    ++at;
  }
  return std::strtol(aSentence.c_str() + at, nullptr, 10);
}

// A thread that sends one item after another until its time is up or it is stopped, counting
// what went out whole. The time is its own: the tester may be deep in its handlers meanwhile.
class Sender {
 public:
  Sender() = default;
  ~Sender() { Stop(); }
  void Start(SteadyClock::time_point aUntil,
             std::function<bool(uint32_t, const std::atomic<bool>&)> aSendOne) {
    m_thread = std::thread([this, aUntil, send = std::move(aSendOne)] {
      while (!m_stop && SteadyClock::now() < aUntil && send(m_sent, m_stop)) ++m_sent;
    });
  }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  uint32_t Sent() const { return m_sent; }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<uint32_t> m_sent{0};
  std::thread m_thread;
};

// One TCP client at a time on the loopback, fed in pieces that split sentences.
class TcpFeeder {
 public:
  ~TcpFeeder() {
    m_sender.Stop();
    if (m_client >= 0) ::close(m_client);
  }
  int Port() const { return m_listener.Port(); }
  // Waits for the tester to connect (the event loop runs meanwhile), then sends until aUntil.
  bool Accept(SteadyClock::time_point aUntil) {
    m_client = m_listener.Accept(10000);
    if (m_client < 0) return false;
    m_sender.Start(aUntil, [this](uint32_t seq, const std::atomic<bool>& stop) {
      // Odd pieces: noise the tester drops, and a sentence split over two writes.
      if (seq % 53 == 0 && !writeAllFromThread(m_client, kGarbage + "\r\n", &stop)) return false;
      const std::string line = TcpLine(seq) + "\r\n";
      const std::size_t cut = seq % 7 == 0 ? line.size() / 2 : line.size();
      if (!writeAllFromThread(m_client, line.substr(0, cut), &stop)) return false;
      return writeAllFromThread(m_client, line.substr(cut), &stop);
    });
    return true;
  }
  void Stop() { m_sender.Stop(); }
  uint32_t Sent() const { return m_sender.Sent(); }

 private:
  LoopbackListener m_listener;
  int m_client = -1;
  Sender m_sender;
};

// What one source handed to the log: its sequence numbers must come 0, 1, 2, ... (from aFirst),
// each once. Counted as they come, so the tally itself does not grow.
struct Sequence {
  explicit Sequence(uint32_t aFirst = 0) : next(aFirst) {}
  void Seen(uint32_t aSeq) {
    if (aSeq != next && wrong.empty())
      wrong = "expected " + std::to_string(next) + ", got " + std::to_string(aSeq);
    next = aSeq + 1;
    ++count;
  }
  uint32_t Count() const { return count; }
  ::testing::AssertionResult All(uint32_t aSent) const {
    if (!wrong.empty()) return ::testing::AssertionFailure() << wrong;
    if (count != aSent)
      return ::testing::AssertionFailure() << count << " seen of " << aSent << " sent";
    return ::testing::AssertionSuccess();
  }
  uint32_t next;
  uint32_t count = 0;
  std::string wrong;
};

struct Tally {
  Sequence gps, played{1}, tcp, targets;  // played line 0 is the warm-up
  uint32_t ais = 0;
  std::map<std::string, int> logs;  // by the start of the line
  int others = 0;

  void Received(const std::string& aSentence) {
    if (aSentence.rfind("$GPGGA", 0) == 0) {
      const long tag = FieldNumber(aSentence, 9);
      (tag >= long(kPlayTag) ? played : gps).Seen(static_cast<uint32_t>(tag % kGpsTag));
    } else if (aSentence.rfind("$GPRMC", 0) == 0) {
      tcp.Seen(static_cast<uint32_t>(FieldNumber(aSentence, 10)));
    } else if (aSentence.rfind("!AIVDM", 0) == 0) {
      ++ais;
    } else {
      ++others;
    }
  }
  void Logged(const std::string& aLine) {
    for (const char* start :
         {"Processed ", "Unsupported command: ", "Supported but invalid", "Line of ", "Error "}) {
      if (aLine.rfind(start, 0) == 0) {
        ++logs[start == std::string("Processed ") ? aLine : start];
        return;
      }
    }
  }
};

// The heap in use, without what the allocator keeps free.
std::size_t HeapInUse() {
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

class Soak : public WindowTest {
 protected:
  int Seconds() const {  // QUAYBENCH_SOAK_SECONDS, or a minute
    const char* text = std::getenv("QUAYBENCH_SOAK_SECONDS");
    const int s = text ? std::atoi(text) : 0;
    return s > 0 ? s : 60;
  }
  void RunUntil(SteadyClock::time_point aEnd) {
    while (SteadyClock::now() < aEnd) spinFor(100);
  }
  void Sample() {
    const bool full = form->MemoLog->document()->blockCount() >= 50000;
    if (full && !fullAt) fullAt = SteadyClock::now();
    if (fullAt) heap.push_back(HeapInUse());
  }
  void StartSerial(bool aGps, const std::string& aName, TBaudRate aRate) {
    TComPort& port = aGps ? link->ComPortGPS : link->ComPortAIS;
    (aGps ? link->fGPSDetected : link->fAISDetected) = true;
    port.DeviceName = "\\\\.\\" + aName;
    port.BaudRate = aRate;
    ComExceptions::Run([&] { aGps ? link->StartGPS() : link->StartAIS(); });
    ASSERT_TRUE(port.Active()) << aName;
  }

  std::optional<SteadyClock::time_point> fullAt;
  std::vector<std::size_t> heap;
};

TEST_F(Soak, EveryInputAtFullSpeedForAboutAMinute) {
  const auto phase = std::chrono::milliseconds(Seconds() * 1000 / 2);
  const auto noDeadline = SteadyClock::time_point::max();
  // The heap, now and then, from a timer: it also fires inside the handlers' own pumps.
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [this] { Sample(); });
  sampler.start(200);
  Pty& gpsPty = AddPort("COM3");
  Pty& aisPty = AddPort("COM4");
  Show();
  form->cbLogAll->click();
  ASSERT_TRUE(form->cbLogAll->isChecked());

  // Counted behind the window's own handlers, which write the log pane.
  Tally tally;
  auto windowReceived = link->OnNMEAReceived;
  link->OnNMEAReceived = [&, windowReceived](TObject* s, std::string t) {
    windowReceived(s, t);
    tally.Received(t);
  };
  auto windowLog = link->OnLog;
  link->OnLog = [&, windowLog](TObject* s) {
    windowLog(s);
    tally.Logged(link->LogMsg());
  };
  auto windowTarget = link->OnTargetReceived;
  link->OnTargetReceived = [&, windowTarget](TObject* s, const TTarget& t) {
    windowTarget(s, t);
    tally.targets.Seen(static_cast<uint32_t>(t.mmsi - kAisMmsiBase));
  };
  // The window's own handlers again before the tally goes; the link outlives this body.
  struct Restore {
    TestLink& link;
    TNMEAEvent received;
    TNotifyEvent log;
    TTargetEvent target;
    ~Restore() {
      link.OnNMEAReceived = received;
      link.OnLog = log;
      link.OnTargetReceived = target;
    }
  } restore{*link, windowReceived, windowLog, windowTarget};

  // A recording for the second half, far longer than it can play.
  QTemporaryDir dir;
  const std::string recording = dir.filePath("recording.nmea").toStdString();
  const uint32_t recorded = 200000;
  {
    std::ofstream out(recording, std::ios::binary);
    for (uint32_t i = 0; i < recorded; ++i) out << GpsLine(kPlayTag, i) << "\r\n";
  }

  StartSerial(true, "COM3", br4800);
  StartSerial(false, "COM4", br38400);
  TcpFeeder tcp;
  ASSERT_NE(tcp.Port(), 0);
  link->StartTCP("127.0.0.1", tcp.Port());
  ASSERT_TRUE(tcp.Accept(noDeadline));

  uint32_t noise = 0;
  Sender gps, ais;
  const auto half = SteadyClock::now() + phase;
  gps.Start(half, [&](uint32_t seq, const std::atomic<bool>& stop) {
    if (seq % kGarbageEvery == 0) {
      if (!writeAllFromThread(gpsPty.Master(), kGarbage + "\r\n", &stop)) return false;
      ++noise;
    }
    return writeAllFromThread(gpsPty.Master(), GpsLine(kGpsTag, seq) + "\r\n", &stop);
  });
  ais.Start(noDeadline, [&](uint32_t seq, const std::atomic<bool>& stop) {
    return writeAllFromThread(aisPty.Master(), AisLine(seq) + "\r\n", &stop);
  });

  // First half: both receivers and the server; the server goes on sending to the end.
  RunUntil(half);
  gps.Stop();
  ASSERT_TRUE(spinUntil([&] { return tally.gps.Count() >= gps.Sent(); }, 60000))
      << tally.gps.Count() << " of " << gps.Sent() << " GPS";

  // Second half: the recording in place of the GPS receiver, the AIS receiver and the server.
  link->Play(recording, 1, 0);
  ASSERT_EQ(link->GPSState(), gpsPlaying);
  ASSERT_FALSE(link->ComPortGPS.Active());
  RunUntil(SteadyClock::now() + phase);

  ais.Stop();
  tcp.Stop();
  link->PlayPause();
  ASSERT_TRUE(
      spinUntil([&] { return tally.ais >= ais.Sent() && tally.tcp.Count() >= tcp.Sent(); }, 60000))
      << tally.ais << " of " << ais.Sent() << " AIS, " << tally.tcp.Count() << " of " << tcp.Sent()
      << " TCP";
  link->StopTCP();
  link->StopAIS();
  link->CloseGPS();

  std::printf("[ soak ] GPS %u (+%u noise), AIS %u, TCP %u, played %u sentences in %d s\n",
              gps.Sent(), noise, ais.Sent(), tcp.Sent(), tally.played.Count(), Seconds());

  EXPECT_TRUE(tally.gps.All(gps.Sent())) << "GPS";
  EXPECT_TRUE(tally.tcp.All(tcp.Sent())) << "TCP";
  EXPECT_TRUE(tally.targets.All(ais.Sent())) << "AIS targets";
  EXPECT_EQ(tally.ais, ais.Sent());
  const uint32_t played = tally.played.Count();
  EXPECT_GT(played, 0u);
  EXPECT_TRUE(tally.played.All(played)) << "playback";
  EXPECT_EQ(tally.others, static_cast<int>(noise));  // the GPS port hands on what it gets
  EXPECT_EQ(tally.logs["Processed $--GGA"], static_cast<int>(gps.Sent() + played + 1));
  EXPECT_EQ(tally.logs["Processed $--RMC"], static_cast<int>(tcp.Sent()));
  EXPECT_EQ(tally.logs["Processed !AIVDM"], static_cast<int>(ais.Sent()));
  EXPECT_EQ(tally.logs["Unsupported command: "], static_cast<int>(noise));
  EXPECT_EQ(tally.logs["Supported but invalid"], 0);
  EXPECT_EQ(tally.logs["Line of "], 0);
  EXPECT_EQ(tally.logs["Error "], 0);
  EXPECT_TRUE(failures.empty()) << failures.front();
  form->FlushLog();
  EXPECT_EQ(form->MemoLog->document()->blockCount(), 50000);

  // Memory: once the log pane is full, the second half of the samples may not rise above the
  // first by more than the noise of the allocator. The sanitizer keeps freed memory on purpose.
  ASSERT_TRUE(fullAt.has_value()) << "the log pane never filled";
  if (QUAYBENCH_UNDER_ASAN) return;
  ASSERT_GE(heap.size(), 8u);
  const auto middle = heap.begin() + static_cast<std::ptrdiff_t>(heap.size() / 2);
  const std::size_t firstMax = *std::max_element(heap.begin(), middle);
  const std::size_t secondMax = *std::max_element(middle, heap.end());
  std::printf("[ soak ] heap in use once the log was full: %.1f MB, later at most %.1f MB\n",
              firstMax / 1e6, secondMax / 1e6);
  EXPECT_LE(secondMax, firstMax + firstMax / 10 + (8u << 20)) << "memory keeps growing";
}

}  // namespace
