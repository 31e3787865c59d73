#include "platform/timer.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "platform/application.h"

namespace {
std::function<TTimer::Clock::time_point()>& clockSource() {
  static std::function<TTimer::Clock::time_point()> source;
  return source;
}
}  // namespace

void TTimer::SetClockSource(std::function<Clock::time_point()> aNow) {
  clockSource() = std::move(aNow);
}

TTimer::Clock::time_point TTimer::Now() {
  const auto& source = clockSource();
  return source ? source() : Clock::now();
}

TTimer::TTimer() : m_timer(std::make_unique<QTimer>()) {
  // One shot at a time, armed for what is left of the period at every wake, and checked against
  // the deadline when it runs out: a tick never comes early, and the deadline, not the QTimer,
  // keeps the phase.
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

int TTimer::RemainingMs() const {
  if (!m_timer->isActive()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_due - Now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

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
  m_due = Now() + period;
  ArmFor(period);
}

// QTimer takes an int; longer waits are taken in pieces, each one checked in Due.
void TTimer::ArmFor(Clock::duration aWait) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(aWait).count();
  m_timer->start(static_cast<int>(std::clamp<long long>(ms, 1, INT_MAX)));
}

void TTimer::Due() {
  if (!m_enabled || m_interval == 0) return;  // stopped before the wake was delivered
  const Clock::time_point now = Now();
  if (now < m_due) {  // early, or a piece of a long wait: wait for the rest
    ArmFor(m_due - now);
    return;
  }
  // The next deadline follows from this one, not from now, so a late tick does not shift the
  // ones after it; deadlines already gone by are passed over whole. Set before the handler,
  // which may change or stop the timer.
  const Clock::duration period = std::chrono::milliseconds(m_interval);
  m_due += ((now - m_due) / period + 1) * period;
  ArmFor(m_due - now);
  if (m_ticking) return;  // fell due inside its own handler's event pump
  const auto alive = m_alive;
  m_ticking = true;
  ComExceptions::Run([this] { Trigger(); });
  if (*alive) m_ticking = false;
}
