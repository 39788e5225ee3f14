// A lock that serves its waiters first come, first served.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tavlo::app {

// std::mutex promises no order among waiters; installs must run in the order they were asked for,
// so waiters take a ticket and are admitted strictly by ticket number.
class FifoLock {
public:
    void lock() {
        std::unique_lock guard(m_mutex);
        std::uint64_t ticket = m_next_ticket++;
        m_turn_changed.wait(guard, [&] { return m_now_serving == ticket; });
    }

    void unlock() {
        {
            std::lock_guard guard(m_mutex);
            ++m_now_serving;
        }
        m_turn_changed.notify_all();
    }

    // Number of holders and waiters right now (for progress texts and tests).
    [[nodiscard]] std::uint64_t queued() const {
        std::lock_guard guard(m_mutex);
        return m_next_ticket - m_now_serving;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_turn_changed;
    std::uint64_t m_next_ticket = 0;
    std::uint64_t m_now_serving = 0;
};

} // namespace tavlo::app
