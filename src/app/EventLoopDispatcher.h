#pragma once
// The window's main-thread dispatcher: a finished request's task is posted to the Qt event loop
// and runs there as a user action, so an error that escapes it is shown in a message box and
// the program goes on.

#include "net/Dispatcher.h"

class TEventLoopDispatcher : public TMainThreadDispatcher {
public:
    // Callable from any thread while the application object exists; a task posted after it is
    // gone is dropped.
    void Post(std::function<void()> task) override;
};
