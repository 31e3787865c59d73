// The program itself, as the user starts it: headless, with no ports and no map tiles.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Whether aSignal is in the mask aField ("SigCgt": caught, "ShdPnd": waiting) of aPid.
bool InMask(pid_t aPid, const std::string& aField, int aSignal) {
  std::ifstream status("/proc/" + std::to_string(aPid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) return false;
    if (line.rfind(aField + ":", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(aField.size() + 1), nullptr, 16);
    return (mask >> (aSignal - 1)) & 1u;
  }
  return false;
}

// Sends aCount signals, each once the one before has reached a handler, so the system does not
// fold them into one; stops early when the program ends or takes no more.
int Burst(pid_t aPid, int aSignal, int aCount) {
  int sent = 0;
  for (; sent < aCount; ++sent) {
    if (::kill(aPid, aSignal) != 0) break;
    const auto deadline = Clock::now() + std::chrono::milliseconds(50);
    while (InMask(aPid, "ShdPnd", aSignal) && Clock::now() < deadline) std::this_thread::yield();
    if (InMask(aPid, "ShdPnd", aSignal)) break;
  }
  return sent;
}

// The program's exit status once it ends within aLimit; -1 when it is still running then.
int WaitFor(pid_t aPid, Clock::duration aLimit) {
  const auto deadline = Clock::now() + aLimit;
  for (;;) {
    int status = 0;
    if (::waitpid(aPid, &status, WNOHANG) == aPid) return status;
    if (Clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class Program : public ::testing::Test {
 protected:
  Program() { EXPECT_NE(::mkdtemp(m_ports), nullptr); }
  ~Program() override {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    ::rmdir(m_ports);
  }

  // Starts the program with an empty ports folder and no tile server; true once it catches aSignal.
  bool Start(int aSignal) {
    m_pid = ::fork();
    if (m_pid == 0) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::setenv("QUAYBENCH_PORTS_DIR", m_ports, 1);
      ::setenv("QUAYBENCH_TILE_URL", "", 1);
      ::execl(QUAYBENCH_PROGRAM, "quaybench", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (m_pid < 0) return false;
    const auto deadline = Clock::now() + std::chrono::seconds(60);  // a sanitizer build is slow
    while (Clock::now() < deadline) {
      if (InMask(m_pid, "SigCgt", aSignal)) return true;
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  char m_ports[64] = "/tmp/quaybench-ports-XXXXXX";
  pid_t m_pid = -1;
};

}  // namespace

// Each signal writes into a pipe that the event loop reads; a burst that fills the pipe must not
// stop the program in its signal handler.
TEST_F(Program, ABurstOfTerminationSignalsEndsItWithinSeconds) {
  ASSERT_TRUE(Start(SIGTERM)) << "the program did not start";
  const int count = Burst(m_pid, SIGTERM, 1000);
  EXPECT_GT(count, 0);
  const auto sent = Clock::now();
  const int status = WaitFor(m_pid, std::chrono::seconds(10));
  ASSERT_NE(status, -1) << "still running 10 s after " << count << " signals";
  m_pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_LT(Clock::now() - sent, std::chrono::seconds(10));
}
