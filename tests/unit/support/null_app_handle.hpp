// An application handle that runs posted work at once and drops events, for tests of code that only
// needs a handle to exist.
#pragma once

#include "command/app_handle.hpp"

namespace tavlo::test_support {

struct NullHandle final : command::AppHandle {
    void emit(std::string_view, const json::OrderedJson&) override {}
    bool run_on_main_thread(std::function<void()> work) override {
        work();
        return true;
    }
    void exit(int) override {}
    void bring_main_window_forward() override {}
};

} // namespace tavlo::test_support
