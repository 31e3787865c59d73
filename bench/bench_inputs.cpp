// The inputs beside the serial ports: sentences per second from a TCP server on the loopback
// (split into lines, none lost), the cost of one playback tick (a line read from the file and
// processed), of a position made into a GGA sentence and processed, and the time Play takes on
// a huge file without a line end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "link/datamodule_gps.h"
#include "loopback_listener.h"
#include "recorded_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

class BenchLink : public TDataModuleGPS {
 public:
  using TDataModuleGPS::fPlayTimeDiff;
};

bool SpinUntil(const std::function<bool()>& aDone, int aMs) {
  const auto until = Clock::now() + std::chrono::milliseconds(aMs);
  while (!aDone() && Clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return aDone();
}

// A loopback server with the link connected to it.
struct TcpRig {
  LoopbackListener listener;
  int peer = -1;
  BenchLink link;
  long received = 0;

  bool Start() {
    if (listener.Port() == 0) return false;
    link.OnNMEAReceived = [this](TObject*, std::string) { ++received; };
    link.StartTCP("127.0.0.1", listener.Port());
    peer = listener.Accept(5000);
    return peer >= 0 && SpinUntil([&] { return link.TCPStarted(); }, 5000);
  }
  ~TcpRig() {
    if (peer >= 0) ::close(peer);
  }
};

// A writer thread sends a batch in pieces of 1000 bytes, so sentences are split across reads.
void BM_Tcp_Throughput(benchmark::State& state) {
  TcpRig rig;
  if (!rig.Start()) return state.SkipWithError("no loopback connection");
  const auto stream = RecordedStream(60);
  const int batch = static_cast<int>(state.range(0));
  std::string bytes;
  long valid = 0;  // a line that fails the recognition test is dropped without a report
  for (int i = 0; i < batch; ++i) {
    const std::string& line = stream[i % stream.size()];
    bytes += line + "\r\n";
    valid += TNMEACommandHelper::IsValid(NMEACommand, line);
  }
  long lost = 0;
  for (auto _ : state) {
    const long want = rig.received + valid;
    std::thread writer([&] {
      for (std::size_t at = 0; at < bytes.size(); at += 1000)
        if (::send(rig.peer, bytes.data() + at, std::min<std::size_t>(1000, bytes.size() - at),
                   MSG_NOSIGNAL) <= 0)
          break;
    });
    SpinUntil([&] { return rig.received >= want; }, 30000);
    writer.join();
    lost += want - rig.received;
  }
  state.SetItemsProcessed(state.iterations() * valid);
  state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_Tcp_Throughput)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One tick of a running playback, ticked by hand; the file is played again when it ends.
void BM_Playback_Tick(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("track.nmea").toStdString();
  const auto stream = RecordedStream(60);
  const int lines = 100000;
  {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < lines; ++i) out << stream[i % stream.size()] << "\r\n";
  }
  BenchLink link;
  long played = 0;
  link.OnNMEAReceived = [&](TObject*, std::string) { ++played; };
  link.Play(file, 60000, 0);  // ticks by hand only
  long ticks = 0;
  for (auto _ : state) {
    if (++ticks % (lines - 2) == 0) {
      state.PauseTiming();
      link.Play(file, 60000, 0);
      state.ResumeTiming();
    }
    link.timerSimulate.Trigger();
  }
  state.SetItemsProcessed(played);
}
BENCHMARK(BM_Playback_Tick);

// A position made into a GGA sentence, parsed and reported.
void BM_ProcessAsNMEA(benchmark::State& state) {
  BenchLink link;
  long received = 0;
  link.OnNMEAReceived = [&](TObject*, std::string) { ++received; };
  double lat = 52.3456;
  for (auto _ : state) {
    link.ProcessAsNMEA(lat, 4.9, nmeaGGA);
    lat += 1e-6;
  }
  state.SetItemsProcessed(received);
}
BENCHMARK(BM_ProcessAsNMEA);

// Play of a 2 GB sparse file without a line end, written fresh for every run so that none of it
// is in the page cache yet: the time until Play returns, the longest turn of timerPlayRead after
// it, and the time the warm-up then goes on in those turns until the whole file is read. A turn
// ends within one block's read after its 20 ms; the turns over 25 ms are those where that one
// read itself stalled (on this kind of machine a read of fresh pages now and then takes tens of
// milliseconds).
void BM_Play_NoLineEnds(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("zeros.nmea").toStdString();
  BenchLink link;
  double longestTurn = 0;
  double whole = 0;
  long turns = 0;
  long slowTurns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(file.c_str());
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, off_t{2} << 30) != 0) {
      if (fd >= 0) ::close(fd);
      state.ResumeTiming();
      state.SkipWithError("no file");
      break;
    }
    ::close(fd);
    state.ResumeTiming();
    link.Play(file, 1000, 0);
    state.PauseTiming();
    const auto start = Clock::now();
    while (link.GPSState() == gpsReceiving) {
      const auto before = Clock::now();
      link.timerPlayRead.Trigger();
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
      longestTurn = std::max(longestTurn, ms);
      ++turns;
      slowTurns += ms > 25;
    }
    whole += std::chrono::duration<double>(Clock::now() - start).count();
    link.PlayStop();
    ::unlink(file.c_str());
    state.ResumeTiming();
  }
  state.counters["longest turn ms"] = longestTurn;
  state.counters["whole file s"] = whole / static_cast<double>(state.iterations());
  state.counters["turns"] = static_cast<double>(turns);
  state.counters["turns over 25 ms"] = static_cast<double>(slowTurns);
}
BENCHMARK(BM_Play_NoLineEnds)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // sockets and the VDM processor's pump need one
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
