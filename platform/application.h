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

}  // namespace Application
