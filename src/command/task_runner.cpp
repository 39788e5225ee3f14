// Runs each task command on a thread of its own.
#include "command/task_runner.hpp"

#include <thread>

namespace tavlo::command {

void TaskRunner::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        ++m_running;
    }
    std::thread([this, task = std::move(task)] {
        task();
        std::lock_guard lock(m_mutex);
        if (--m_running == 0)
            m_idle.notify_all();
    }).detach();
}

void TaskRunner::wait_idle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [&] { return m_running == 0; });
}

} // namespace tavlo::command
