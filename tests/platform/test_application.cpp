/*
 * Checks that Application::ProcessMessages runs queued Qt events, such as a zero-delay timer, and
 * that while a hook is set the hook runs instead of the pump.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "platform/application.h"

namespace {

TEST(ProcessMessages, HandlesPendingEvents) {
  bool ran = false;
  QObject context;
  QTimer::singleShot(0, &context, [&] { ran = true; });
  Application::ProcessMessages();
  EXPECT_TRUE(ran);
}

TEST(ProcessMessages, AHookReplacesThePumpUntilCleared) {
  int hooked = 0;
  bool ran = false;
  QObject context;
  QTimer::singleShot(0, &context, [&] { ran = true; });

  Application::SetProcessMessagesHook([&] { ++hooked; });
  Application::ProcessMessages();
  EXPECT_EQ(hooked, 1);
  EXPECT_FALSE(ran);

  // A hook may replace itself while it runs.
  Application::SetProcessMessagesHook([&] {
    // Once the hook has cleared itself, the next ProcessMessages pumps again, so the queued timer
    // runs.
    Application::SetProcessMessagesHook({});
    ++hooked;
  });
  Application::ProcessMessages();
  EXPECT_EQ(hooked, 2);
  Application::ProcessMessages();
  EXPECT_EQ(hooked, 2);
  EXPECT_TRUE(ran);
}

}  // namespace
