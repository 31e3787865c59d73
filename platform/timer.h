#pragma once
// A toolkit timer over QTimer. It ticks only while enabled with an interval above 0; changing the
// interval of a running timer starts its period anew, while setting the same interval or enabling
// it again does not. Without a QCoreApplication the timer keeps its settings but never ticks.

#include <memory>

#include "platform/object.h"

class QTimer;

class TTimer : public TObject {
 public:
  TTimer();
  ~TTimer() override;

  unsigned Interval() const { return m_interval; }  // ms
  void SetInterval(unsigned aInterval);
  bool Enabled() const { return m_enabled; }
  void SetEnabled(bool aEnabled);

  // Milliseconds until the next tick, or -1 while no tick is coming.
  int RemainingMs() const;

  // Calls OnTimer as a due tick would: only while enabled with an interval above 0. Tests drive
  // ticks with it instead of waiting for the clock.
  void Trigger();

  TNotifyEvent OnTimer;

 private:
  void Rearm();

  unsigned m_interval = 1000;
  bool m_enabled = true;
  std::unique_ptr<QTimer> m_timer;
};
