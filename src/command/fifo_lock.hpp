// A lock that serves its waiters first come, first served.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace tavlo::command {

// std::mutex promises no order among waiters; installs must run in the order they were asked for,
// so waiters take a ticket and are admitted strictly by ticket number. A ticket can be drawn ahead
// of the wait (when a request arrives, in arrival order) and is given up if it is never used.
class FifoLock {
public:
    // One place in the line. Dropping an unused ticket gives its turn to the next one.
    class [[nodiscard]] Ticket {
    public:
        Ticket(Ticket&& other) noexcept : m_lock(other.m_lock), m_number(other.m_number) {
            other.m_lock = nullptr;
        }
        Ticket& operator=(Ticket&&) = delete;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() {
            if (m_lock)
                m_lock->abandon(m_number);
        }

    private:
        friend class FifoLock;
        Ticket(FifoLock* lock, std::uint64_t number) : m_lock(lock), m_number(number) {}
        FifoLock* m_lock;
        std::uint64_t m_number;
    };

    Ticket reserve() {
        std::lock_guard guard(m_mutex);
        return Ticket(this, m_next_ticket++);
    }

    // Waits for the ticket's turn and holds the lock; the ticket is used up.
    void lock(Ticket& ticket) {
        std::unique_lock guard(m_mutex);
        m_turn_changed.wait(guard, [&] { return m_now_serving == ticket.m_number; });
        ticket.m_lock = nullptr;
    }

    void lock() {
        Ticket ticket = reserve();
        lock(ticket);
    }

    void unlock() {
        {
            std::lock_guard guard(m_mutex);
            ++m_now_serving;
            skip_abandoned();
        }
        m_turn_changed.notify_all();
    }

    // Number of holders, waiters and drawn tickets right now (for tests and diagnostics).
    [[nodiscard]] std::uint64_t queued() const {
        std::lock_guard guard(m_mutex);
        return m_next_ticket - m_now_serving - m_abandoned.size();
    }

private:
    void abandon(std::uint64_t number) {
        {
            std::lock_guard guard(m_mutex);
            if (number == m_now_serving) {
                ++m_now_serving;
                skip_abandoned();
            } else {
                m_abandoned.insert(number);
            }
        }
        m_turn_changed.notify_all();
    }

    void skip_abandoned() {
        while (!m_abandoned.empty() && *m_abandoned.begin() == m_now_serving) {
            m_abandoned.erase(m_abandoned.begin());
            ++m_now_serving;
        }
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_turn_changed;
    std::uint64_t m_next_ticket = 0;
    std::uint64_t m_now_serving = 0;
    std::set<std::uint64_t> m_abandoned;
};

} // namespace tavlo::command
