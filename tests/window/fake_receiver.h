#pragma once
// A receiver on a pty behind a port name. While a detection probe listens on its port (the port
// open, the link searching on that side, its detection timer running) it answers once with its
// detection line; a silent
// receiver instead fires the detection timer, so the probe times out at once and no test waits
// 5 s. What a started receiver sends, the test says itself.

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "serial_test_support.h"

class TComPort;
class TTimer;

class FakeReceiver {
 public:
  // aSearching tells whether the link searches on this port's side. An empty detection line
  // makes a silent receiver.
  FakeReceiver(Pty& aPty, std::string aName, TComPort& aPort, TTimer& aTimerDetect,
               std::function<bool()> aSearching, std::string aDetectionLine = {});
  ~FakeReceiver();

  // Sends each line ended by CR LF, at once.
  bool Say(const std::vector<std::string>& aLines);
  // Sends the lines as one burst, each ended by CR LF, at the pace of a line at aBaud (ten bits
  // a byte), from a thread of its own; returns at once. A burst waits for the one before it.
  void SayAtBaud(const std::vector<std::string>& aLines, int aBaud);
  // The last burst is out, and every write of it succeeded.
  bool Said() const { return !m_sending && m_paceOk; }

  int Probes() const { return m_probes; }
  int BaudAtLastProbe() const { return m_baud; }
  // Called when a probe starts listening, before the answer goes out.
  std::function<void()> OnProbed;

 private:
  void Poll();
  bool IsOpen() const;

  Pty& m_pty;
  std::string m_name;
  TComPort& m_port;
  TTimer& m_timerDetect;
  std::function<bool()> m_searching;
  std::string m_detectionLine;
  bool m_answered = false;
  int m_probes = 0;
  int m_baud = 0;
  QObject m_context;
  QTimer m_poll;
  std::atomic<bool> m_sending{false};
  std::atomic<bool> m_paceOk{true};
  std::thread m_writer;
};
