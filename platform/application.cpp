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
    auto hook = Hook();  // the hook may replace itself
    hook();
    return;
  }
  if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

void SetProcessMessagesHook(std::function<void()> aHook) { Hook() = std::move(aHook); }

}  // namespace Application
