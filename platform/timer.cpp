#include "platform/timer.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <climits>

TTimer::TTimer() : m_timer(std::make_unique<QTimer>()) {
  QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { Trigger(); });
  Rearm();
}

TTimer::~TTimer() = default;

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
  // QTimer takes an int; longer intervals wait as long as it can.
  m_timer->start(static_cast<int>(std::min<unsigned>(m_interval, INT_MAX)));
}
