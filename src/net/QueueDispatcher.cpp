/*
 * Queues tasks under one mutex and wakes waiters with a condition variable. RunPending and
 * DrainUntil take tasks off the queue on the calling thread and run them outside the lock, so a
 * task may post again without a deadlock. Run sends whatever a task throws to OnError, or stores
 * it in errors_ when OnError is unset.
 */
#include "net/QueueDispatcher.h"

#include <algorithm>
#include <utility>

namespace {
constexpr auto kRecheckInterval = std::chrono::milliseconds(5);
}

void TQueueDispatcher::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
}

size_t TQueueDispatcher::RunPending() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        // Swapping out the whole queue means that tasks posted while this batch runs wait for the
        // next call.
        batch.swap(tasks_);
    }
    for (auto& task : batch)
        Run(task);
    return batch.size();
}

bool TQueueDispatcher::DrainUntil(const std::function<bool()>& condition, Clock::time_point deadline) {
    for (;;) {
        if (condition())
            return true;
        std::function<void()> task;
        {
            // The condition may also change without a task (another thread's work), so it is
            // looked at again every few milliseconds.
            std::unique_lock lock(mutex_);
            const auto wake = std::min(deadline, Clock::now() + kRecheckInterval);
            // The wait ends at the deadline or five milliseconds from now, whichever comes first,
            // or as soon as a task is queued.
            posted_.wait_until(lock, wake, [this] { return !tasks_.empty(); });
            if (tasks_.empty()) {
                // Past the deadline the condition gets one last look, since it may have become
                // true during the wait.
                if (Clock::now() >= deadline)
                    return condition();
                continue;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        Run(task);
    }
}

size_t TQueueDispatcher::PendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

std::vector<std::exception_ptr> TQueueDispatcher::TakeErrors() {
    std::lock_guard lock(mutex_);
    return std::exchange(errors_, {});
}

void TQueueDispatcher::Run(std::function<void()>& task) {
    try {
        task();
    } catch (...) {
        if (OnError) {
            OnError(std::current_exception());
        } else {
            std::lock_guard lock(mutex_);
            errors_.push_back(std::current_exception());
        }
    }
}
