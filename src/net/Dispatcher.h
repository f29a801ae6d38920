#pragma once
// How a finished HTTP request reaches the main thread. The handlers of a request work on the
// session's user, the database and (in the program) the window, none of which has a lock, so a
// worker thread never runs them itself: it hands a task to the dispatcher, and the dispatcher runs
// the task on the main thread. The program implements it with the Qt event loop; tests and the
// command-line companion use TQueueDispatcher, a queue they drain.

#include <functional>
#include <memory>

class TMainThreadDispatcher {
public:
    virtual ~TMainThreadDispatcher() = default;
    // Queues the task to run on the main thread, after the current main-thread work. Callable from
    // any thread. A task may throw; the implementation catches what escapes and treats it as an
    // error the user should hear of (the program shows it in a message box), then goes on.
    virtual void Post(std::function<void()> task) = 0;
};

// The dispatcher that new requests use. Set on the main thread before the first request; the
// requests keep it alive until their completion has been delivered.
void SetMainThreadDispatcher(std::shared_ptr<TMainThreadDispatcher> dispatcher);
std::shared_ptr<TMainThreadDispatcher> MainThreadDispatcher();
