#pragma once
// A main-thread dispatcher for programs without an event loop (tests, the command-line
// companion): workers post into a queue, and the main thread drains it, running each task on
// itself, until a condition holds or a deadline passes.

#include "net/Dispatcher.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

class TQueueDispatcher : public TMainThreadDispatcher {
public:
    using Clock = std::chrono::steady_clock;

    void Post(std::function<void()> task) override;

    // Runs the tasks queued at this moment, without waiting; returns how many ran.
    size_t RunPending();
    // Runs tasks as they arrive until the condition holds or the deadline passes. The condition is
    // checked on the calling thread before any wait, after every task and every few milliseconds
    // in between. Returns whether it holds.
    bool DrainUntil(const std::function<bool()>& condition, Clock::time_point deadline);
    bool DrainFor(const std::function<bool()>& condition, Clock::duration timeout) {
        return DrainUntil(condition, Clock::now() + timeout);
    }
    size_t PendingCount() const;

    // What escaped the tasks, in order, since the last call. With OnError set, errors go there
    // instead and are not kept.
    std::vector<std::exception_ptr> TakeErrors();
    std::function<void(std::exception_ptr)> OnError;

private:
    void Run(std::function<void()>& task);

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::exception_ptr> errors_;
};
