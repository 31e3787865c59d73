#pragma once
// A TCP server on the loopback for the link's client to connect to: the tests and the benchmarks
// feed the accepted end themselves.

// Listens on 127.0.0.1 at a port the system picks; the listening socket closes with the object.
class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // The port listened on; 0 when the socket could not be set up.
  int Port() const { return m_port; }
  // Waits up to aMs for a client, running the event loop meanwhile (the link connects without
  // blocking), and answers the accepted descriptor, which the caller closes; -1 when none came.
  int Accept(int aMs);

 private:
  int m_fd = -1;
  int m_port = 0;
};
