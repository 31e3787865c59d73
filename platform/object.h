#pragma once
// The root of our component model: every sender of an event is a TObject.

#include <functional>
#include <utility>

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// A plain notification: the sender alone.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Calls an event when it is assigned. The handler is copied first, since it may clear or replace
// the event from inside the call.
template <typename Event, typename... Args>
void Fire(const Event& aEvent, Args&&... aArgs) {
  if (!aEvent) return;
  Event handler = aEvent;
  handler(std::forward<Args>(aArgs)...);
}
