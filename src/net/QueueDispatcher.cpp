#include "net/QueueDispatcher.h"

#include <utility>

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
            std::unique_lock lock(mutex_);
            if (!posted_.wait_until(lock, deadline, [this] { return !tasks_.empty(); }))
                return condition();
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
