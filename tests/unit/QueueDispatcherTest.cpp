/*
 * Checks TQueueDispatcher. Post queues a task from any thread, and DrainFor or RunPending runs the
 * queued tasks on the calling thread in the order they were posted. A task that throws does not
 * stop the ones after it. Its exception goes to OnError when that is set and is otherwise kept
 * until TakeErrors.
 */
#include "net/QueueDispatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(QueueDispatcherTest, RunsTasksFromWorkersOnTheDrainingThreadInOrder) {
    TQueueDispatcher dispatcher;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    // Posts from another thread while the main thread drains.
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            dispatcher.Post([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    });
    // The condition and every task run on this thread, so order and threads need no lock.
    EXPECT_TRUE(dispatcher.DrainFor([&] { return order.size() == 100; }, 10s));
    worker.join();
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    for (const auto id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(QueueDispatcherTest, DrainStopsAtTheDeadlineWhenTheConditionNeverHolds) {
    TQueueDispatcher dispatcher;
    int ran = 0;
    dispatcher.Post([&] { ++ran; });
    // The queued task still runs, and after 50 ms without the condition holding DrainFor returns
    // false with nothing left queued.
    EXPECT_FALSE(dispatcher.DrainFor([] { return false; }, 50ms));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(dispatcher.PendingCount(), 0u);
}

TEST(QueueDispatcherTest, KeepsGoingAfterATaskThrows) {
    TQueueDispatcher dispatcher;
    int ran = 0;
    dispatcher.Post([] { throw std::runtime_error("first"); });
    dispatcher.Post([&] { ++ran; });
    // The throwing task counts among the two that ran.
    EXPECT_EQ(dispatcher.RunPending(), 2u);
    EXPECT_EQ(ran, 1);
    const auto errors = dispatcher.TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(errors[0]), std::runtime_error);
    // TakeErrors empties the kept errors, so a second call finds none.
    EXPECT_TRUE(dispatcher.TakeErrors().empty());

    std::string seen;
    // Once a handler is set, errors go to it and none are kept.
    dispatcher.OnError = [&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            seen = e.what();
        }
    };
    dispatcher.Post([] { throw std::runtime_error("second"); });
    dispatcher.RunPending();
    EXPECT_EQ(seen, "second");
    EXPECT_TRUE(dispatcher.TakeErrors().empty());
}

} // namespace
