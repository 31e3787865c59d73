/*
 * Pumps pending events, or runs a hook that tests install in its place. It also gives handlers
 * called from the event loop one place for exceptions: EAbort is ignored, and everything else goes
 * to a replaceable handler.
 */
#include "platform/application.h"

#include <QCoreApplication>

namespace Application {
namespace {
std::function<void()>& Hook() {
  static std::function<void()> hook;
  return hook;
}
}  // namespace

void ProcessMessages() {
  if (Hook()) {
    // Calling a copy keeps the running function alive even if the hook replaces itself.
    auto hook = Hook();  // the hook may replace itself
    hook();
    return;
  }
  if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

void SetProcessMessagesHook(std::function<void()> aHook) { Hook() = std::move(aHook); }

}  // namespace Application

namespace ComExceptions {
namespace {

void logIt(const std::exception& aError) { qWarning("Unhandled failure: %s", aError.what()); }

Handler& handler() {
  static Handler h = logIt;
  return h;
}

void hand(const std::exception& aError) noexcept {
  try {
    const Handler h = handler();  // a copy: the handler may replace itself
    h(aError);
  } catch (...) {
    qWarning("The failure handler failed on: %s", aError.what());
  }
}

}  // namespace

// An empty handler restores the default, logIt.
void SetHandler(Handler aHandler) { handler() = aHandler ? std::move(aHandler) : Handler(logIt); }

void Run(const std::function<void()>& aWork) noexcept {
  try {
    aWork();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    hand(e);
  } catch (...) {
    // Exceptions not derived from std::exception are reported as a generic runtime_error.
    hand(std::runtime_error("Unknown failure"));
  }
}

}  // namespace ComExceptions
