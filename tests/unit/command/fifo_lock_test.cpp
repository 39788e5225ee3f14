// The FIFO lock admits waiters strictly in arrival order.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "command/fifo_lock.hpp"

TEST(FifoLock, AdmitsWaitersInArrivalOrder) {
    tavlo::command::FifoLock lock;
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

TEST(FifoLock, TicketsDrawnAheadKeepTheirPlaceAndUnusedOnesGiveItUp) {
    tavlo::command::FifoLock lock;
    std::mutex order_mutex;
    std::vector<int> order;
    // Tickets drawn in arrival order; the waits start in the opposite order.
    std::vector<tavlo::command::FifoLock::Ticket> tickets;
    for (int i = 0; i < 5; ++i)
        tickets.push_back(lock.reserve());
    std::vector<std::thread> waiters;
    for (int i = 4; i >= 0; --i) {
        if (i == 2)
            continue;
        waiters.emplace_back([&, i, ticket = std::move(tickets[static_cast<size_t>(i)])]() mutable {
            lock.lock(ticket);
            {
                std::lock_guard record(order_mutex);
                order.push_back(i);
            }
            lock.unlock();
        });
    }
    // Ticket 2 is never used: dropping it lets 3 and 4 through.
    { auto dropped = std::move(tickets[2]); }
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(lock.queued(), 0u);
}
