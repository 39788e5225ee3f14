// The one way the window reports that it cannot be set up.
#include "shell/windows/startup_failure.hpp"

#include <cstdio>
#include <fmt/format.h>
#include <windows.h>

#include "platform/windows/wide.hpp"

namespace tavlo::shell {

void fail_setup(std::string_view sentence) {
    // The line goes out first, so whoever reads standard error has it while the box waits.
    fmt::print(stderr, "Failed to setup app: {}\n", sentence);
    std::fflush(stderr);
    show_failure_box(sentence);
    ::ExitProcess(1);
}

void show_failure_box(std::string_view sentence) {
    ::MessageBoxW(nullptr, platform::to_wide(sentence).c_str(), L"Velsa Tavlo",
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

} // namespace tavlo::shell
