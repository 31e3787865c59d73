#pragma once
// The application object's message pump. The receiver link pumps pending messages at fixed points
// of its work; tests replace the pump to see where it runs.

#include <exception>
#include <functional>
#include <stdexcept>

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

// The silent abort an error handler can choose; passed over without a message.
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

// Where exceptions go that leave a handler called from the event loop (timer ticks, received
// characters, a read time-out, a vanished device, device changes, socket events): an EAbort is
// passed over, anything else goes to the handler. Nothing escapes to the event loop.
namespace ComExceptions {
using Handler = std::function<void(const std::exception&)>;
// Replaces the handler; an empty one restores the default, which logs with qWarning.
void SetHandler(Handler aHandler);
// Runs aWork, catching what leaves it as described above.
void Run(const std::function<void()>& aWork) noexcept;
}  // namespace ComExceptions
