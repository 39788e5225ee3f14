// Runs each task command on a thread of its own and lets the owner wait until all have ended.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace tavlo::command {

class TaskRunner {
public:
    // Starts `task` on a new thread. Tasks are few (one per page request), so a thread each keeps a
    // queue of waiting installs from ever starving the product list.
    void spawn(std::function<void()> task);

    // Blocks until no task runs.
    void wait_idle();

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::size_t m_running = 0;
};

} // namespace tavlo::command
