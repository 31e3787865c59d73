#pragma once
// The application object's message pump. The receiver link pumps pending messages at fixed points
// of its work; tests replace the pump to see where it runs.

#include <functional>

namespace Application {

// Handles every pending event of the GUI thread, then returns. Without a QCoreApplication there
// is nothing to handle.
void ProcessMessages();

// Replaces what ProcessMessages does; an empty function restores the event pump.
void SetProcessMessagesHook(std::function<void()> aHook);

// Inputs hand over what they received in bounded runs. A run that starts inside another one
// (from a message pump in a handler) should hand over a single item: otherwise the nested runs
// multiply, and the outermost, with everything behind it, waits for all of them.
class TDeliveryRun {
 public:
  TDeliveryRun() { ++depth; }
  ~TDeliveryRun() { --depth; }
  TDeliveryRun(const TDeliveryRun&) = delete;
  TDeliveryRun& operator=(const TDeliveryRun&) = delete;
  bool Nested() const { return depth > 1; }

 private:
  static inline int depth = 0;
};

}  // namespace Application
