// The application handle of the headless harness.
#include "headless/headless_app.hpp"

#include <cstdio>

namespace tavlo::headless {

void HeadlessApp::write_line(const json::OrderedJson& line) {
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text.push_back('\n');
    std::lock_guard lock(m_output_mutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void HeadlessApp::emit(std::string_view event, const json::OrderedJson& payload) {
    write_line(json::OrderedJson{{"event", event}, {"payload", payload}});
}

bool HeadlessApp::run_on_main_thread(std::function<void()> work) {
    {
        std::lock_guard lock(m_mutex);
        if (m_loop_ended)
            return false;
        m_work.push_back(std::move(work));
    }
    m_changed.notify_all();
    return true;
}

void HeadlessApp::exit(int code) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_exit_code)
            m_exit_code = code;
    }
    m_changed.notify_all();
}

void HeadlessApp::wake() {
    // Passing through the lock orders this wake-up after a waiter's check of its condition, so the
    // wake-up cannot fall between that check and the wait.
    { std::lock_guard lock(m_mutex); }
    m_changed.notify_all();
}

int HeadlessApp::run(const std::function<bool()>& idle) {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [&] { return m_exit_code || !m_work.empty() || idle(); });
        if (m_exit_code || m_work.empty()) {
            // Whatever is posted from now on would never run.
            m_loop_ended = true;
            return m_exit_code.value_or(0);
        }
        auto work = std::move(m_work.front());
        m_work.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
}

} // namespace tavlo::headless
