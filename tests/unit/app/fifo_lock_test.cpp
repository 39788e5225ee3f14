// The FIFO lock admits waiters strictly in arrival order.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "app/fifo_lock.hpp"

TEST(FifoLock, AdmitsWaitersInArrivalOrder) {
    tavlo::app::FifoLock lock;
    lock.lock();
    std::mutex order_mutex;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 8; ++i) {
        waiters.emplace_back([&, i] {
            std::lock_guard guard(lock);
            std::lock_guard record(order_mutex);
            order.push_back(i);
        });
        // Each waiter takes its ticket before the next one starts.
        while (lock.queued() != static_cast<std::uint64_t>(i) + 2)
            std::this_thread::yield();
    }
    lock.unlock();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}
