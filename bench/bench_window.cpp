// Sentences per second through the whole tester with its window (offscreen), "Log all messages"
// on and the log pane full: GPS sentences from a receiver on a pseudo-terminal, and from a TCP
// server on the loopback, short (80 bytes) and long (4000 bytes). Every sentence gives three
// lines in the pane. Beside the rate: how late a 10 ms timer of the window's thread came at worst
// ("late_ms"), and the most memory the process held meanwhile ("rss_MB").

// The link first: termios macros clash with its baud rate names.
#include "link/datamodule_gps.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listener.h"
#include "platform/map.h"
#include "platform/serial_devices.h"
#include "recorded_stream.h"
#include "window/mainform.h"

namespace {

using Clock = std::chrono::steady_clock;

class BenchLink : public TDataModuleGPS {
 public:
  using TDataModuleGPS::fGPSDetected;
};

// The window and the link as the program makes them, the pane full, every message logged.
struct Tester {
  std::unique_ptr<TMainForm> form;
  std::unique_ptr<BenchLink> link;
  long received = 0;

  // The pane is filled with the lines that the sentences of aSentence make, as after a long run.
  explicit Tester(const std::string& aSentence) {
    form = std::make_unique<TMainForm>(nullptr, QDBusConnection(QStringLiteral("no-bus")));
    MainForm = form.get();
    link = std::make_unique<BenchLink>();
    DataModuleGPS = link.get();
    form->show();
    form->cbLogAll->setChecked(true);
    for (int i = 0; i < TMainForm::cLogLines; i += 3) {
      form->DoNMEAReceived(link.get(), aSentence);
      form->DoAfterProcessing(link.get(), "filler");
      form->DoAfterProcessing(link.get(), aSentence);
    }
    form->FlushLog();
    const auto window = link->OnNMEAReceived;
    link->OnNMEAReceived = [this, window](TObject* s, std::string t) {
      window(s, t);
      ++received;
    };
  }
  ~Tester() {
    link.reset();
    DataModuleGPS = nullptr;
    form.reset();
    MainForm = nullptr;
  }
  bool SpinUntil(long aReceived, int aMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(aMs);
    while (received < aReceived && Clock::now() < until)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return received >= aReceived;
  }
};

// Writes all of aBytes in pieces of 1000, so sentences are split across reads.
void WriteAll(int aFd, const std::string& aBytes) {
  for (std::size_t at = 0; at < aBytes.size();) {
    const ssize_t n =
        ::write(aFd, aBytes.data() + at, std::min<std::size_t>(1000, aBytes.size() - at));
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
}

// A GPS sentence (GGA, RMC or HDT of the recorded stream) of aLength bytes, its CR LF not
// counted: a numeric field is padded with leading zeros, which leaves the value as it is. AIS
// reports would measure the map instead.
std::string Sentence(int aSeq, std::size_t aLength) {
  static const std::vector<std::string> gps = [] {
    std::vector<std::string> lines;
    for (const std::string& line : RecordedStream(60))
      if (line[0] == '$' && TNMEACommandHelper::IsValid(NMEACommand, line)) lines.push_back(line);
    return lines;
  }();
  std::string line = gps[static_cast<std::size_t>(aSeq) % gps.size()];
  if (line.size() < aLength) {
    // GGA's altitude, RMC's speed, HDT's heading.
    const int field = line.compare(3, 3, "GGA") == 0 ? 9 : line.compare(3, 3, "RMC") == 0 ? 7 : 1;
    std::size_t at = 0;
    for (int i = 0; i < field; ++i) at = line.find(',', at) + 1;
    line.insert(at, aLength - line.size(), '0');
  }
  return line;
}

std::string Batch(int aCount, std::size_t aLength) {
  std::string bytes;
  for (int i = 0; i < aCount; ++i) bytes += Sentence(i, aLength) + "\r\n";
  return bytes;
}

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// A 10 ms timer on the window's thread: how much later than 10 ms after the one before each tick
// came, and the most memory held at a tick.
class Pace {
 public:
  Pace() {
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      const qint64 now = m_clock.nsecsElapsed();
      m_worstLate = std::max(m_worstLate, now - m_last - 10'000'000);
      m_last = now;
      m_mostResident = std::max(m_mostResident, ResidentBytes());
    });
  }
  void Start() {
    m_clock.start();
    m_last = 0;
    m_timer.start(10);
  }
  void Stop() { m_timer.stop(); }
  double WorstLateMs() const { return static_cast<double>(m_worstLate) / 1e6; }
  double MostResidentMB() const { return static_cast<double>(m_mostResident) / (1 << 20); }

 private:
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_last = 0;
  qint64 m_worstLate = 0;
  long m_mostResident = 0;
};

void Measure(benchmark::State& state, Tester& aTester, int aFd) {
  const int batch = static_cast<int>(state.range(0));
  const std::string bytes = Batch(batch, static_cast<std::size_t>(state.range(1)));
  long lost = 0;
  Pace pace;
  for (auto _ : state) {
    const long want = aTester.received + batch;
    pace.Start();
    std::thread writer([&] { WriteAll(aFd, bytes); });
    aTester.SpinUntil(want, 60000);
    writer.join();
    pace.Stop();
    lost += want - aTester.received;
  }
  state.counters["lost"] = static_cast<double>(lost);
  state.counters["sentences/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * batch), benchmark::Counter::kIsRate);
  state.counters["late_ms"] = pace.WorstLateMs();
  state.counters["rss_MB"] = pace.MostResidentMB();
}

std::string FillSentence(const benchmark::State& state) {
  return Sentence(0, static_cast<std::size_t>(state.range(1)));
}

// Sentences per batch, bytes per sentence.
void Cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"sentences", "bytes"})->Args({5000, 80})->Args({5000, 4000});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_Window_Serial(benchmark::State& state) {
  QTemporaryDir dir;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    return state.SkipWithError("no pseudo-terminal");
  const char* name = ::ptsname(master);
  const int slave = ::open(name, O_RDWR | O_NOCTTY);  // the terminal outlives a port's close
  ::symlink(name, (dir.path().toStdString() + "/COM1").c_str());
  SerialDevices::SetPortsDir(dir.path().toStdString());
  {
    Tester tester(FillSentence(state));
    tester.link->ComPortGPS.DeviceName = "\\\\.\\COM1";
    tester.link->fGPSDetected = true;  // as a detection leaves it
    tester.link->StartGPS();
    if (!tester.link->GPSStarted())
      state.SkipWithError("not started");
    else
      Measure(state, tester, master);
  }
  SerialDevices::SetPortsDir({});
  ::close(slave);
  ::close(master);
}
BENCHMARK(BM_Window_Serial)->Apply(Cases);

void BM_Window_Tcp(benchmark::State& state) {
  Tester tester(FillSentence(state));
  LoopbackListener listener;
  tester.link->StartTCP("127.0.0.1", listener.Port());
  const int peer = listener.Accept(5000);
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (!tester.link->TCPStarted() && Clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  if (peer < 0 || !tester.link->TCPStarted())
    state.SkipWithError("no loopback connection");
  else
    Measure(state, tester, peer);
  tester.link->StopTCP();
  if (peer >= 0) ::close(peer);
}
BENCHMARK(BM_Window_Tcp)->Apply(Cases);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv(kTileUrlVariable, "", 1);  // no tile server
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
