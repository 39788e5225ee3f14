// Keeps user operations and the self-update apart.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "result/result.hpp"

namespace tavlo::command {

class UpdateActivityGate;

// Ownership of one counted user operation; released exactly once, when dropped.
class [[nodiscard]] OperationGuard {
public:
    OperationGuard(OperationGuard&& other) noexcept : m_gate(other.m_gate) { other.m_gate = nullptr; }
    OperationGuard& operator=(OperationGuard&& other) noexcept;
    OperationGuard(const OperationGuard&) = delete;
    OperationGuard& operator=(const OperationGuard&) = delete;
    ~OperationGuard() { release(); }

    // Releases early; later drops do nothing.
    void release();

private:
    friend class UpdateActivityGate;
    explicit OperationGuard(UpdateActivityGate* gate) : m_gate(gate) {}
    UpdateActivityGate* m_gate;
};

inline constexpr const char* update_in_progress_text =
    "tavlo_update_in_progress: Velsa Tavlo is updating. Please try again after it reopens.";

class UpdateActivityGate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The clock is injectable for tests; it must never go backwards.
    explicit UpdateActivityGate(Clock clock = [] { return std::chrono::steady_clock::now(); });

    [[nodiscard]] Result<OperationGuard> begin_operation();
    void set_frontend_busy(bool busy);
    void clear_update_in_progress();
    [[nodiscard]] bool may_update_now(bool for_install);

    // Number of guards alive (for tests and diagnostics).
    [[nodiscard]] std::uint64_t running_operations();

private:
    friend class OperationGuard;
    void release_operation();

    Clock m_clock;
    std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_last_activity;
    std::uint64_t m_running_operations = 0;
    bool m_frontend_busy = true;
    bool m_update_in_progress = false;
};

} // namespace tavlo::command
