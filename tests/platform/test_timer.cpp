#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/comport.h"  // ComExceptions
#include "platform/timer.h"

namespace {

class TimerTest : public ::testing::Test {
 protected:
  TTimer timer;
  int ticks = 0;
  TObject* sender = nullptr;
  void SetUp() override {
    timer.OnTimer = [this](TObject* s) {
      ++ticks;
      sender = s;
    };
  }
  // Runs the event loop for aMs of real time; only used to show that no tick comes.
  void Pump(int aMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < aMs) QCoreApplication::processEvents(QEventLoop::AllEvents, aMs);
  }
};

TEST_F(TimerTest, StartsEnabledAtOneSecond) {
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000u);
}

TEST_F(TimerTest, TriggerTicksOnlyWhenATickWouldBeDue) {
  struct {
    bool enabled;
    unsigned interval;
    int ticks;
  } const cases[] = {{true, 1000, 1}, {false, 1000, 0}, {true, 0, 0}, {false, 0, 0}, {true, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.enabled) + " " + std::to_string(c.interval));
    ticks = 0;
    timer.SetEnabled(c.enabled);
    timer.SetInterval(c.interval);
    timer.Trigger();
    EXPECT_EQ(ticks, c.ticks);
  }
  EXPECT_EQ(sender, &timer);
}

TEST_F(TimerTest, TicksThroughTheEventLoop) {
  timer.SetInterval(1);
  QElapsedTimer t;
  t.start();
  while (ticks == 0 && t.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(sender, &timer);

  timer.SetEnabled(false);
  ticks = 0;
  Pump(20);
  EXPECT_EQ(ticks, 0);
}

// Whether a period started anew shows in the time left, once a few milliseconds have gone by.
TEST_F(TimerTest, OnlyAChangedIntervalRestartsARunningTimer) {
  timer.SetInterval(60000);
  QElapsedTimer t;
  t.start();
  while (timer.RemainingMs() > 59990 && t.elapsed() < 1000) Pump(2);
  ASSERT_LE(timer.RemainingMs(), 59990);

  timer.SetInterval(60000);
  EXPECT_LE(timer.RemainingMs(), 59990);
  timer.SetEnabled(true);
  EXPECT_LE(timer.RemainingMs(), 59990);

  timer.SetInterval(70000);
  EXPECT_GT(timer.RemainingMs(), 69000);

  timer.SetEnabled(false);
  EXPECT_EQ(timer.RemainingMs(), -1);
  timer.SetEnabled(true);
  EXPECT_GT(timer.RemainingMs(), 69000);
  timer.SetInterval(0);
  EXPECT_EQ(timer.RemainingMs(), -1);
  EXPECT_EQ(ticks, 0);
}

// A 0 ms QTimer would fire on every pass of the loop; an interval of 0 must never tick.
TEST_F(TimerTest, IntervalZeroNeverTicks) {
  timer.SetInterval(0);
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(ticks, 0);
}

TEST_F(TimerTest, AHandlerMayDisableOrReplaceItselfInTheTick) {
  const std::string tag = "a capture long enough to live on the heap";
  std::vector<std::string> heard;
  timer.OnTimer = [&, tag](TObject*) {
    timer.OnTimer = [&](TObject*) { heard.push_back("second"); };
    timer.SetEnabled(false);
    heard.push_back(tag);
  };
  timer.Trigger();
  timer.Trigger();  // disabled now
  timer.SetEnabled(true);
  timer.Trigger();
  EXPECT_EQ(heard, (std::vector<std::string>{tag, "second"}));
}

// A handler's failure on a tick from the event loop goes to the application's handling; the
// timer ticks on. A tick fired by hand hands the failure to its caller.
TEST_F(TimerTest, AFailingTickFromTheEventLoopReachesTheApplicationsHandling) {
  std::vector<std::string> failures;
  ComExceptions::SetHandler([&](const std::exception& e) { failures.push_back(e.what()); });
  timer.OnTimer = [&](TObject*) {
    if (++ticks == 1) throw std::runtime_error("tick failed");
  };
  timer.SetInterval(5);
  QElapsedTimer t;
  t.start();
  while (ticks < 3 && t.elapsed() < 3000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  timer.SetEnabled(false);
  EXPECT_GE(ticks, 3);
  EXPECT_EQ(failures, std::vector<std::string>{"tick failed"});

  timer.SetEnabled(true);
  ticks = 0;
  EXPECT_THROW(timer.Trigger(), std::runtime_error);
  ComExceptions::SetHandler({});
}

// As with Qt's own timers, a tick that falls due while the handler pumps events is skipped.
TEST_F(TimerTest, ATickDoesNotRunInsideItsOwnHandler) {
  int depth = 0, deepest = 0;
  timer.OnTimer = [&](TObject*) {
    ++ticks;
    deepest = std::max(deepest, ++depth);
    if (ticks == 1) Pump(40);
    --depth;
  };
  timer.SetInterval(2);
  QElapsedTimer t;
  t.start();
  while (ticks < 3 && t.elapsed() < 3000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_GE(ticks, 3);
  EXPECT_EQ(deepest, 1);
}

// A clock the test moves by hand, which every timer reads its deadlines on. The timers still wake
// through the event loop, and they wake at least every millisecond of real time while a deadline
// has passed on this clock, so pumping the loop shows what they do at the time set.
class PhaseTest : public ::testing::Test {
 protected:
  using us = std::chrono::microseconds;
  PhaseTest() {
    TTimer::SetClockSource([this] { return now; });
  }
  ~PhaseTest() override { TTimer::SetClockSource({}); }
  void SetUp() override {
    timer = std::make_unique<TTimer>();  // after the clock: its first deadline is on it
    timer->SetEnabled(false);
    timer->SetInterval(10);
    timer->OnTimer = [this](TObject*) {
      ticks.push_back(At());
      if (inHandler) inHandler();
    };
    timer->SetEnabled(true);
  }
  long long At() const { return std::chrono::duration_cast<us>(now - start).count(); }
  void Set(long long aUs) { now = start + us(aUs); }
  // Pumps until a tick comes (at most a few seconds), then a little longer, where a burst of
  // made-up ticks would show.
  void PumpForTick() {
    const std::size_t before = ticks.size();
    QElapsedTimer t;
    t.start();
    while (ticks.size() == before && t.elapsed() < 3000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    PumpFor(20);
  }
  static void PumpFor(int aMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < aMs) QCoreApplication::processEvents(QEventLoop::AllEvents, aMs);
  }

  TTimer::Clock::time_point start = TTimer::Clock::time_point(std::chrono::hours(1000));
  TTimer::Clock::time_point now = start;
  std::unique_ptr<TTimer> timer;
  std::vector<long long> ticks;  // the clock at each tick, in µs from the start
  std::function<void()> inHandler;
};

// At 10 ms from the start: each deadline is the one before plus 10 ms, however late a tick came or
// however long its handler took; deadlines a late tick missed altogether are passed over, not made
// up; and no tick comes a microsecond before its deadline.
TEST_F(PhaseTest, DeadlinesKeepThePhaseWhateverTheLatenessAndNoTickComesEarly) {
  struct Step {
    const char* what;
    long long at;       // µs from the start
    long long handler;  // µs the handler takes, if it ticks
    bool ticks;
    int remaining;  // ms to the next deadline afterwards
  };
  // clang-format off
  const Step steps[] = {
      {"just before the first deadline",     9'999,     0, false,  1},
      {"on it",                             10'000,     0, true,  10},
      {"7 ms late",                         27'000,     0, true,   3},
      {"just before the next, which stayed", 29'999,    0, false,  1},
      {"on it",                             30'000,     0, true,  10},
      {"a handler of 6 ms",                 40'000, 6'000, true,   4},
      {"on the next",                       50'000,     0, true,  10},
      {"25 ms late: 70 and 80 missed",      85'000,     0, true,   5},
      {"just before 90",                    89'999,     0, false,  1},
      {"on it, 10 ms after the late tick",  90'000,     0, true,  10},
  };
  // clang-format on
  std::size_t expectedTicks = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.what) + " at " + std::to_string(step.at) + " us");
    inHandler = [this, handler = step.handler] { now += us(handler); };
    Set(step.at);
    if (step.ticks) {
      PumpForTick();
      ++expectedTicks;
      ASSERT_EQ(ticks.size(), expectedTicks);
      EXPECT_EQ(ticks.back(), step.at);
    } else {
      PumpFor(30);
      ASSERT_EQ(ticks.size(), expectedTicks) << "a tick before its deadline";
    }
    EXPECT_EQ(timer->RemainingMs(), step.remaining);
  }
  inHandler = {};

  // A new interval starts its period anew; the same interval and enabling again do not.
  Set(93'000);
  timer->SetInterval(20);
  EXPECT_EQ(timer->RemainingMs(), 20);
  Set(95'000);
  timer->SetInterval(20);
  timer->SetEnabled(true);
  EXPECT_EQ(timer->RemainingMs(), 18);
  Set(113'000);
  PumpForTick();
  ASSERT_EQ(ticks.size(), expectedTicks + 1);
  EXPECT_EQ(timer->RemainingMs(), 20);
}

// A deadline that passes while the handler pumps the event loop brings no tick inside the handler
// and none made up after it; the tick after keeps the phase.
TEST_F(PhaseTest, ATickDueInsideItsHandlersPumpIsSkipped) {
  inHandler = [this] {
    if (ticks.size() != 1) return;
    now += us(25'000);  // past the deadlines of 20 and 30 ms
    QElapsedTimer t;
    t.start();
    while (timer->RemainingMs() == 0 && t.elapsed() < 3000)  // until the timer has woken on it
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  };
  Set(10'000);
  PumpForTick();
  EXPECT_EQ(ticks, std::vector<long long>{10'000});
  EXPECT_EQ(timer->RemainingMs(), 5) << "the next deadline is 40 ms";
  Set(40'000);
  PumpForTick();
  EXPECT_EQ(ticks, (std::vector<long long>{10'000, 40'000}));
}

// Each wait runs from the enabling to the tick, measured on the monotonic clock: several timers
// of 200 ms, started one after another, over repeated rounds, and four of 5000 ms beside them.
// A coarse timer ends such waits up to 5 % early. Real time: about five seconds.
TEST(TimerWait, NeverEndsBeforeItsInterval) {
  using Clock = std::chrono::steady_clock;
  struct Wait {
    TTimer timer;
    Clock::time_point started;
    std::vector<Clock::duration> waited;
  };
  constexpr int kShort = 8, kLong = 4, kRounds = 5;
  std::vector<std::unique_ptr<Wait>> shorts, longs;
  auto start = [](Wait& w, unsigned aInterval) {
    w.timer.SetEnabled(false);
    w.timer.SetInterval(aInterval);
    w.started = Clock::now();
    w.timer.SetEnabled(true);
  };
  auto add = [&](std::vector<std::unique_ptr<Wait>>& aList, unsigned aInterval, int aRounds) {
    aList.push_back(std::make_unique<Wait>());
    Wait& w = *aList.back();
    w.timer.SetEnabled(false);
    w.timer.OnTimer = [&w, aInterval, aRounds, start](TObject*) {
      w.waited.push_back(Clock::now() - w.started);
      if (static_cast<int>(w.waited.size()) < aRounds)
        start(w, aInterval);
      else
        w.timer.SetEnabled(false);
    };
    start(w, aInterval);
    std::this_thread::sleep_for(std::chrono::milliseconds(7));  // another phase of the clock
  };
  for (int i = 0; i < kLong; ++i) add(longs, 5000, 1);
  for (int i = 0; i < kShort; ++i) add(shorts, 200, kRounds);

  auto done = [](const std::vector<std::unique_ptr<Wait>>& aList, std::size_t aRounds) {
    for (const auto& w : aList)
      if (w->waited.size() < aRounds) return false;
    return true;
  };
  QTimer heartbeat;  // wakes the wait below now and then, whatever the timers do
  heartbeat.start(100);
  QElapsedTimer t;
  t.start();
  while (!(done(shorts, kRounds) && done(longs, 1)) && t.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);

  auto check = [](const std::vector<std::unique_ptr<Wait>>& aList, std::size_t aRounds, int aMs) {
    for (const auto& w : aList) {
      ASSERT_EQ(w->waited.size(), aRounds);
      for (const auto d : w->waited)
        EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(d).count(), aMs * 1000LL)
            << "a " << aMs << " ms wait";
    }
  };
  check(shorts, kRounds, 200);
  check(longs, 1, 5000);
}

}  // namespace
