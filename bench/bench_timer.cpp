// Ticks in 10 s at 10 ms: our TTimer beside a precise QTimer in the same event loop. A timer that
// measures each period from the handled tick loses the loop's delay every period (playback at a
// 10 ms pace then plays slower than asked); one that keeps its phase gives about 1000, as the
// precise QTimer does. With busy_loop:1 other work in the loop takes 2 ms of every 3, so most
// ticks are handled late. ttimer_early counts ticks before their deadline, which must stay 0.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>

#include "platform/timer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kInterval = std::chrono::milliseconds(10);
constexpr auto kRun = std::chrono::seconds(10);

void BM_Timer_TicksIn10s(benchmark::State& state) {
  const bool busy = state.range(0) != 0;
  for (auto _ : state) {
    long ours = 0, theirs = 0, early = 0;
    Clock::time_point start;

    TTimer timer;
    timer.SetEnabled(false);
    timer.SetInterval(static_cast<unsigned>(kInterval.count()));
    timer.OnTimer = [&](TObject*) {
      ++ours;
      // The n-th tick is due n intervals after the start at the earliest.
      if (Clock::now() < start + ours * kInterval) ++early;
    };
    QTimer precise;
    precise.setTimerType(Qt::PreciseTimer);
    precise.setInterval(kInterval);
    QObject::connect(&precise, &QTimer::timeout, &precise, [&] { ++theirs; });
    QTimer work;  // other work that holds up the event loop
    work.setTimerType(Qt::PreciseTimer);
    work.setInterval(3);
    QObject::connect(&work, &QTimer::timeout, &work, [] {
      const auto until = Clock::now() + std::chrono::milliseconds(2);
      while (Clock::now() < until) {
      }
    });

    QEventLoop loop;
    QTimer::singleShot(kRun, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    start = Clock::now();
    timer.SetEnabled(true);
    precise.start();
    if (busy) work.start();
    loop.exec();
    timer.SetEnabled(false);
    precise.stop();
    work.stop();

    state.counters["ttimer_ticks"] = static_cast<double>(ours);
    state.counters["qtimer_ticks"] = static_cast<double>(theirs);
    state.counters["ttimer_early"] = static_cast<double>(early);
  }
}
BENCHMARK(BM_Timer_TicksIn10s)
    ->ArgName("busy_loop")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // timers tick only with an application
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
