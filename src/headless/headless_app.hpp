// The application handle of the headless harness: a main loop fed by standard input, events and
// answers written as JSON lines to standard output.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "command/app_handle.hpp"

namespace tavlo::headless {

class HeadlessApp final : public command::AppHandle {
public:
    void emit(std::string_view event, const json::OrderedJson& payload) override;
    bool run_on_main_thread(std::function<void()> work) override;
    void exit(int code) override;
    void bring_main_window_forward() override {}

    // Writes one line to standard output, whole, in the order of the calls.
    void write_line(const json::OrderedJson& line);

    // Runs posted work on the calling (main) thread until exit() or end_of_input() with nothing left.
    // Returns the exit code.
    int run(const std::function<bool()>& idle);

    // Wakes the loop to look at its idle condition again.
    void wake();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_work;
    std::optional<int> m_exit_code;
    bool m_loop_ended = false;
    std::mutex m_output_mutex;
};

} // namespace tavlo::headless
