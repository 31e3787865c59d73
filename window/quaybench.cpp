// The program entry: the tester window over the receiver link.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#include "window/mainform.h"
#include "window/program.h"

namespace {

int gSignalPipe[2] = {-1, -1};

// The pipe does not block: when it is full a byte already waits, and one is all the loop needs.
// errno is the interrupted code's, not ours.
void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

// Ctrl+C or a polite kill closes the window as a click on its close box would, so the link is
// released and the ports closed.
void CloseOnSignals(QObject& aContext) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, gSignalPipe) != 0)
    return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &aContext);
  QObject::connect(notifier, &QSocketNotifier::activated, &aContext, [] {
    char bytes[256];
    while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (MainForm != nullptr) MainForm->close();
  });
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quaybench"));
  CloseOnSignals(app);
  return RunQuaybench(app);
}
