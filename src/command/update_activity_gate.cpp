// Keeps user operations and the self-update apart.
#include "command/update_activity_gate.hpp"

namespace tavlo::command {

OperationGuard& OperationGuard::operator=(OperationGuard&& other) noexcept {
    if (this != &other) {
        release();
        m_gate = other.m_gate;
        other.m_gate = nullptr;
    }
    return *this;
}

void OperationGuard::release() {
    if (m_gate) {
        m_gate->release_operation();
        m_gate = nullptr;
    }
}

UpdateActivityGate::UpdateActivityGate(Clock clock) : m_clock(std::move(clock)), m_last_activity(m_clock()) {
}

Result<OperationGuard> UpdateActivityGate::begin_operation() {
    std::lock_guard lock(m_mutex);
    if (m_update_in_progress)
        return failure(update_in_progress_text);
    ++m_running_operations;
    return OperationGuard(this);
}

void UpdateActivityGate::release_operation() {
    std::lock_guard lock(m_mutex);
    if (m_running_operations > 0)
        --m_running_operations;
    m_last_activity = m_clock();
}

void UpdateActivityGate::set_frontend_busy(bool busy) {
    std::lock_guard lock(m_mutex);
    m_frontend_busy = busy;
    m_last_activity = m_clock();
}

void UpdateActivityGate::clear_update_in_progress() {
    std::lock_guard lock(m_mutex);
    m_update_in_progress = false;
    m_last_activity = m_clock();
}

bool UpdateActivityGate::may_update_now(bool for_install) {
    auto now = m_clock();
    std::lock_guard lock(m_mutex);
    // Whole seconds without activity. Another thread may have recorded an activity after `now` was
    // read; the reading then lies before the last activity and counts as no idle time at all.
    const std::uint64_t idle_seconds =
        now > m_last_activity
            ? static_cast<std::uint64_t>(
                  std::chrono::duration_cast<std::chrono::seconds>(now - m_last_activity).count())
            : 0;
    bool allowed = (for_install || !m_update_in_progress) && !m_frontend_busy && m_running_operations == 0 &&
                   idle_seconds >= 2;
    if (allowed && for_install)
        m_update_in_progress = true;
    return allowed;
}

std::uint64_t UpdateActivityGate::running_operations() {
    std::lock_guard lock(m_mutex);
    return m_running_operations;
}

} // namespace tavlo::command
