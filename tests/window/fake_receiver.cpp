#include "fake_receiver.h"

#include <chrono>

#include "platform/comport.h"
#include "platform/timer.h"

FakeReceiver::FakeReceiver(Pty& aPty, std::string aName, TComPort& aPort, TTimer& aTimerDetect,
                           std::function<bool()> aSearching, std::string aDetectionLine)
    : m_pty(aPty),
      m_name(std::move(aName)),
      m_port(aPort),
      m_timerDetect(aTimerDetect),
      m_searching(std::move(aSearching)),
      m_detectionLine(std::move(aDetectionLine)) {
  // A Qt timer ticks inside every pump, the link's nested waits included.
  QObject::connect(&m_poll, &QTimer::timeout, &m_context, [this] { Poll(); });
  m_poll.start(2);
}

FakeReceiver::~FakeReceiver() {
  if (m_writer.joinable()) m_writer.join();
}

void FakeReceiver::SayAtBaud(const std::vector<std::string>& aLines, int aBaud) {
  if (m_writer.joinable()) m_writer.join();
  std::string bytes;
  for (const std::string& line : aLines) bytes += line + "\r\n";
  m_sending = true;
  m_paceOk = true;
  m_writer = std::thread([this, bytes = std::move(bytes), aBaud] {
    using Clock = std::chrono::steady_clock;
    const auto perByte = std::chrono::microseconds(10'000'000 / aBaud);
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      std::this_thread::sleep_until(start + perByte * static_cast<long>(i));
      if (!writeAllFromThread(m_pty.Master(), std::string_view(bytes).substr(i, 1)))
        m_paceOk = false;
    }
    m_sending = false;
  });
}

bool FakeReceiver::Say(const std::vector<std::string>& aLines) {
  std::string bytes;
  for (const std::string& line : aLines) bytes += line + "\r\n";
  return m_pty.Write(bytes);
}

bool FakeReceiver::IsOpen() const {
  return m_port.Active() && WithoutDevicePrefix(m_port.DeviceName) == m_name;
}

// A probe is noticed by a poll: tests let the event loop run between two probes of one port.
void FakeReceiver::Poll() {
  // The detection timer is shared: the other side's probe may run while this port receives.
  const bool listening = IsOpen() && m_timerDetect.Enabled() && m_searching();
  if (!listening) {
    m_answered = false;
    return;
  }
  if (!m_answered) {
    m_answered = true;
    ++m_probes;
    m_baud = m_pty.SlaveBaud();
    if (OnProbed) OnProbed();
    if (!m_detectionLine.empty()) Say({m_detectionLine});
  }
  if (m_detectionLine.empty()) m_timerDetect.Trigger();
}
