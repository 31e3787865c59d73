#pragma once
// A toolkit timer over QTimer. It ticks only while enabled with an interval above 0; changing the
// interval of a running timer starts its period anew, while setting the same interval or enabling
// it again does not. Without a QCoreApplication the timer keeps its settings but never ticks.
//
// Ticks keep their phase: each deadline is the one before plus the interval, whenever the tick
// before was handled, so the event loop's delays do not add up. Deadlines a late tick has missed
// altogether are passed over by whole intervals, not made up in a burst. A tick never comes before
// its deadline on the monotonic clock (Qt's default coarse timers may fire 5 % early), and a tick
// from the event loop runs inside the application's exception handling (ComExceptions), so a
// handler's failure never leaves the event loop. A tick that falls due while the handler pumps
// events is passed over; one that falls due while it works without pumping comes right after it.

#include <chrono>
#include <functional>
#include <memory>

#include "platform/object.h"

class QTimer;

class TTimer : public TObject {
 public:
  using Clock = std::chrono::steady_clock;

  TTimer();
  ~TTimer() override;
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  unsigned Interval() const { return m_interval; }  // ms
  void SetInterval(unsigned aInterval);
  bool Enabled() const { return m_enabled; }
  void SetEnabled(bool aEnabled);

  // Milliseconds until the next deadline (0 once it has passed), or -1 while no tick is coming.
  int RemainingMs() const;

  // Calls OnTimer as a due tick would: only while enabled with an interval above 0. Tests drive
  // ticks with it instead of waiting for the clock; what the handler raises reaches the caller.
  void Trigger();

  // The clock every timer reads its deadlines on; tests set their own before they make their
  // timers, and pump the event loop. An empty function restores the monotonic clock.
  static void SetClockSource(std::function<Clock::time_point()> aNow);

  TNotifyEvent OnTimer;

 private:
  static Clock::time_point Now();
  void Rearm();
  void ArmFor(Clock::duration aWait);
  void Due();  // the QTimer ran out

  unsigned m_interval = 1000;
  bool m_enabled = true;
  bool m_ticking = false;  // the handler of an event-loop tick runs
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);  // a handler may end the timer
  Clock::time_point m_due;
  std::unique_ptr<QTimer> m_timer;
};
