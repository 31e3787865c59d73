#include "platform/timer.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "platform/application.h"

TTimer::TTimer() : m_timer(std::make_unique<QTimer>()) {
  // One shot at a time, re-armed at every tick: each period is measured from the tick that
  // started it, and never ends early.
  m_timer->setSingleShot(true);
  m_timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { Due(); });
  Rearm();
}

TTimer::~TTimer() { *m_alive = false; }

void TTimer::SetInterval(unsigned aInterval) {
  if (aInterval == m_interval) return;
  m_interval = aInterval;
  Rearm();
}

void TTimer::SetEnabled(bool aEnabled) {
  if (aEnabled == m_enabled) return;
  m_enabled = aEnabled;
  Rearm();
}

int TTimer::RemainingMs() const { return m_timer->isActive() ? m_timer->remainingTime() : -1; }

void TTimer::Trigger() {
  if (!m_enabled || m_interval == 0) return;
  Fire(OnTimer, this);
}

void TTimer::Rearm() {
  m_timer->stop();
  // A QTimer of 0 ms would fire on every pass of the event loop; here 0 means never. Without an
  // application object there is no event loop to deliver ticks, and starting would only warn.
  if (!m_enabled || m_interval == 0 || QCoreApplication::instance() == nullptr) return;
  const Clock::duration period = std::chrono::milliseconds(m_interval);
  m_due = Clock::now() + period;
  ArmFor(period);
}

// QTimer takes an int; longer waits are taken in pieces, each one checked in Due.
void TTimer::ArmFor(Clock::duration aWait) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(aWait).count();
  m_timer->start(static_cast<int>(std::clamp<long long>(ms, 1, INT_MAX)));
}

void TTimer::Due() {
  const Clock::time_point now = Clock::now();
  if (now < m_due) {  // early, or a piece of a long wait: wait for the rest
    ArmFor(m_due - now);
    return;
  }
  // The next period starts now, before the handler, which may change or stop the timer.
  m_due = now + std::chrono::milliseconds(m_interval);
  ArmFor(m_due - now);
  if (m_ticking) return;  // fell due inside its own handler's event pump
  const auto alive = m_alive;
  m_ticking = true;
  ComExceptions::Run([this] { Trigger(); });
  if (*alive) m_ticking = false;
}
