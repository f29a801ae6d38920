/*
 * Holds the process-wide dispatcher behind one mutex, so the main thread may replace it while
 * requests being created read it; each reader gets its own shared_ptr copy, which stays valid
 * after a later replacement.
 */
#include "net/Dispatcher.h"

#include <mutex>

namespace {

std::mutex dispatcherMutex;
std::shared_ptr<TMainThreadDispatcher>& CurrentDispatcher() {
    static std::shared_ptr<TMainThreadDispatcher> dispatcher;
    return dispatcher;
}

} // namespace

void SetMainThreadDispatcher(std::shared_ptr<TMainThreadDispatcher> dispatcher) {
    std::lock_guard lock(dispatcherMutex);
    CurrentDispatcher() = std::move(dispatcher);
}

std::shared_ptr<TMainThreadDispatcher> MainThreadDispatcher() {
    std::lock_guard lock(dispatcherMutex);
    return CurrentDispatcher();
}
