// The core's one way to the shell: emit events, run work on the main thread, exit, bring the window forward.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "json/writer.hpp"

namespace tavlo::command {

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Sends an event to the page; callable from any thread. A failure to deliver is dropped.
    virtual void emit(std::string_view event, const json::OrderedJson& payload) = 0;

    // Runs `work` on the main thread, later, in posting order. False when it cannot be posted any
    // more because the event loop has ended; `work` is then dropped.
    [[nodiscard]] virtual bool run_on_main_thread(std::function<void()> work) = 0;

    // Asks the application to end its event loop and exit with `code`.
    virtual void exit(int code) = 0;

    // Restores, shows and focuses the window "main"; each step is tried even if one before failed.
    virtual void bring_main_window_forward() = 0;
};

// The copyable handle handed to commands and callbacks.
using AppHandlePtr = std::shared_ptr<AppHandle>;

} // namespace tavlo::command
