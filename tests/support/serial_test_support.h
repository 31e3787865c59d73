#pragma once
// Serial test doubles: pseudo-terminals, a temporary ports folder, socat pairs, and a bounded
// event-loop wait. No test reaches the machine's real serial ports: a PortsFolder points the
// serial layer at a temporary folder, and once one has existed the process never falls back to
// the system's devices.

#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <string>
#include <string_view>

// Runs the event loop until aCondition holds or aMs pass; answers aCondition.
bool spinUntil(const std::function<bool()>& aCondition, int aMs = 3000);
// Runs the event loop for aMs (to show that something does not happen).
void spinFor(int aMs);
// From a sender thread (no event loop): writes all of aBytes into aFd, waiting while the reader's
// buffer is full, until done, a write fails, or *aStop turns true.
bool writeAllFromThread(int aFd, std::string_view aBytes, const std::atomic<bool>* aStop = nullptr);

// An openpty() pair: the test writes into the master, the port under test opens the slave.
class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& SlavePath() const { return m_slavePath; }
  int Master() const { return m_master; }
  // Writes all of aBytes into the master; false on failure.
  bool Write(std::string_view aBytes);
  // The input speed of the slave's termios, in baud (0 when unknown).
  int SlaveBaud() const;
  // The device vanishes: the master is closed and the slave's node goes away.
  void CloseMaster();

 private:
  int m_master = -1;
  int m_slave = -1;
  std::string m_slavePath;
};

// A temporary folder the serial layer takes as its ports folder while this object lives.
// Declare it before any port component, so the components go first.
class PortsFolder {
 public:
  PortsFolder();
  ~PortsFolder();
  PortsFolder(const PortsFolder&) = delete;
  PortsFolder& operator=(const PortsFolder&) = delete;

  std::string Path() const;
  std::string PathOf(const std::string& aName) const;
  // A link aName -> aTarget in the folder; false on failure.
  bool Link(const std::string& aName, const std::string& aTarget);
  bool Remove(const std::string& aName);

 private:
  QTemporaryDir m_dir;
};

// A socat pair of ptys: aName in the ports folder is the port's side, a peer link in a private
// folder is the test's side. The links vanish when socat ends (Terminate); Kill leaves them
// dangling.
class SocatPair {
 public:
  SocatPair(const PortsFolder& aFolder, const std::string& aName);
  ~SocatPair();
  SocatPair(const SocatPair&) = delete;
  SocatPair& operator=(const SocatPair&) = delete;

  bool Started() const { return m_started; }
  // Writes into the peer side; false on failure.
  bool Write(std::string_view aBytes);
  void Terminate();  // SIGTERM: socat removes both links
  void Kill();       // SIGKILL: the links stay, dangling

 private:
  QTemporaryDir m_peerDir;
  std::string m_link;
  std::string m_peer;
  QProcess m_socat;
  int m_peerFd = -1;
  bool m_started = false;
};
