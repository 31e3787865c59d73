// Sentences per second through the whole tester with its window (offscreen), "Log all messages"
// on and the log pane full: GPS sentences from a receiver on a pseudo-terminal, and from a TCP
// server on the loopback. Every sentence gives three lines in the pane.

// The link first: termios macros clash with its baud rate names.
#include "link/datamodule_gps.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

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

  Tester() {
    form = std::make_unique<TMainForm>(nullptr, QDBusConnection(QStringLiteral("no-bus")));
    MainForm = form.get();
    link = std::make_unique<BenchLink>();
    DataModuleGPS = link.get();
    form->show();
    form->cbLogAll->setChecked(true);
    for (int i = 0; i < TMainForm::cLogLines; ++i) form->DoAfterProcessing(link.get(), "filler");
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

// The GPS sentences of the recorded stream (GGA, RMC, HDT), each with CR LF; AIS reports would
// measure the map instead.
std::string Batch(int aCount) {
  const auto stream = RecordedStream(60);
  std::string bytes;
  for (int i = 0, n = 0; n < aCount; ++i) {
    const std::string& line = stream[i % stream.size()];
    if (line[0] != '$' || !TNMEACommandHelper::IsValid(NMEACommand, line)) continue;
    bytes += line + "\r\n";
    ++n;
  }
  return bytes;
}

void Measure(benchmark::State& state, Tester& aTester, int aFd) {
  const int batch = static_cast<int>(state.range(0));
  const std::string bytes = Batch(batch);
  long lost = 0;
  for (auto _ : state) {
    const long want = aTester.received + batch;
    std::thread writer([&] { WriteAll(aFd, bytes); });
    aTester.SpinUntil(want, 60000);
    writer.join();
    lost += want - aTester.received;
  }
  state.counters["lost"] = static_cast<double>(lost);
  state.counters["sentences/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * batch), benchmark::Counter::kIsRate);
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
    Tester tester;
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
BENCHMARK(BM_Window_Serial)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Window_Tcp(benchmark::State& state) {
  Tester tester;
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  tester.link->StartTCP("127.0.0.1", ntohs(a.sin_port));
  const int peer = ::accept(listener, nullptr, nullptr);
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (!tester.link->TCPStarted() && Clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  if (!tester.link->TCPStarted())
    state.SkipWithError("no loopback connection");
  else
    Measure(state, tester, peer);
  tester.link->StopTCP();
  ::close(peer);
  ::close(listener);
}
BENCHMARK(BM_Window_Tcp)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv(kTileUrlVariable, "", 1);  // no tile server
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
