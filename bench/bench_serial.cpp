// A started GPS receiver on a pseudo-terminal: sentences per second through the whole road
// (port component, line handler, pump, ParseNMEA), none lost, and the delay from a sentence's
// last byte to OnAfterProcessed. A port at 38400 baud carries at most about 45 sentences a
// second; the link has to keep up with ten times that at least.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "link/datamodule_gps.h"
#include "platform/serial_devices.h"
#include "recorded_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

class BenchLink : public TDataModuleGPS {
 public:
  using TDataModuleGPS::fGPSDetected;
};

// COM1 in a private ports folder, a pty behind it, and a receiver started on it.
struct Rig {
  QTemporaryDir dir;
  int master = -1;
  int slave = -1;
  std::unique_ptr<BenchLink> link;
  long received = 0;
  long processed = 0;
  Clock::time_point lastProcessed;

  bool Start() {
    // Not openpty(): <pty.h> brings termios' B4800 macro, which the link's header uses as a name.
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (!dir.isValid() || master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
      return false;
    const char* name = ::ptsname(master);
    if (name == nullptr) return false;
    slave = ::open(name, O_RDWR | O_NOCTTY);  // held, so the terminal outlives a port's close
    const std::string folder = dir.path().toStdString();
    if (::symlink(name, (folder + "/COM1").c_str()) != 0) return false;
    SerialDevices::SetPortsDir(folder);
    link = std::make_unique<BenchLink>();
    link->OnNMEAReceived = [this](TObject*, std::string) { ++received; };
    link->OnAfterProcessed = [this](TObject*, std::string) {
      ++processed;
      lastProcessed = Clock::now();
    };
    link->ComPortGPS.DeviceName = "\\\\.\\COM1";
    link->ComPortGPS.BaudRate = br38400;
    link->fGPSDetected = true;  // as a detection leaves it
    link->StartGPS();
    return link->GPSStarted();
  }
  ~Rig() {
    link.reset();
    SerialDevices::SetPortsDir({});
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  bool SpinUntil(long aProcessed, long aReceived, int aMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(aMs);
    while ((processed < aProcessed || received < aReceived) && Clock::now() < until)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return processed >= aProcessed && received >= aReceived;
  }
};

// A writer thread pushes a batch as fast as the terminal takes it; the link reads on the GUI
// thread. Every sentence must come out of OnNMEAReceived.
void BM_Serial_Throughput(benchmark::State& state) {
  Rig rig;
  if (!rig.Start()) return state.SkipWithError("no pseudo-terminal");
  const auto sentences = RecordedStream(60);
  const int batch = static_cast<int>(state.range(0));
  std::string bytes;
  for (int i = 0; i < batch; ++i) bytes += sentences[i % sentences.size()] + "\r\n";
  long lost = 0;
  for (auto _ : state) {
    const long before = rig.received;
    std::thread writer([&] {
      std::string_view rest = bytes;
      while (!rest.empty()) {
        const ssize_t n = ::write(rig.master, rest.data(), rest.size());
        if (n <= 0) break;
        rest.remove_prefix(static_cast<size_t>(n));
      }
    });
    rig.SpinUntil(0, before + batch, 30000);
    writer.join();
    lost += before + batch - rig.received;
  }
  state.SetItemsProcessed(state.iterations() * batch);
  state.counters["lost"] = static_cast<double>(lost);
  state.counters["sentences/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * batch), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Serial_Throughput)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One sentence at a time: its last byte written, then the wait for OnAfterProcessed.
void BM_Serial_Latency(benchmark::State& state) {
  Rig rig;
  if (!rig.Start()) return state.SkipWithError("no pseudo-terminal");
  // A first fragment alone is never processed: only sentences that stand by themselves.
  std::vector<std::string> sentences;
  for (const auto& s : RecordedStream(60))
    if (s.rfind("!AIVDM,2,", 0) != 0) sentences.push_back(s);
  std::vector<double> us;
  size_t next = 0;
  long lost = 0;
  for (auto _ : state) {
    const std::string line = sentences[next++ % sentences.size()] + "\r\n";
    const long want = rig.processed + 1;
    if (::write(rig.master, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return state.SkipWithError("write failed");
    const auto written = Clock::now();
    if (!rig.SpinUntil(want, 0, 2000)) {
      ++lost;
      continue;
    }
    const double seconds = std::chrono::duration<double>(rig.lastProcessed - written).count();
    state.SetIterationTime(seconds);
    us.push_back(seconds * 1e6);
  }
  std::sort(us.begin(), us.end());
  auto at = [&](double q) {
    return us.empty() ? 0.0 : us[static_cast<size_t>(q * (us.size() - 1))];
  };
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_Serial_Latency)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
