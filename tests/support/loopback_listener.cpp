/*
 * Listens for TCP on the loopback address at a port the system picks (bind with port 0, read back
 * through getsockname), and accepts one client after a bounded wait that keeps the Qt event loop
 * running.
 */
#include "loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

LoopbackListener::LoopbackListener() {
  m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (m_fd < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // If any step fails, m_port stays 0, and Accept then answers -1 at once.
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_fd, 1) == 0 &&
      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    m_port = ntohs(a.sin_port);
}

LoopbackListener::~LoopbackListener() {
  if (m_fd >= 0) ::close(m_fd);
}

int LoopbackListener::Accept(int aMs) {
  if (m_port == 0) return -1;
  const auto pending = [this] {
    pollfd p{m_fd, POLLIN, 0};
    // A zero timeout makes poll only test for a pending connection, never wait.
    return ::poll(&p, 1, 0) > 0;
  };
  QElapsedTimer t;
  t.start();
  while (!pending() && t.elapsed() < aMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if (!pending()) return -1;
  return ::accept(m_fd, nullptr, nullptr);
}
