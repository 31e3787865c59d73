#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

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

}  // namespace
