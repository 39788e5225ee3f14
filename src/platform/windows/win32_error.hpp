// Win32 error codes as std::error_code: the common ones as their portable conditions, so callers
// compare with std::errc as on Linux; the others in the system category, whose text FormatMessageW gives.
#pragma once

#include <chrono>
#include <system_error>
#include <thread>
#include <windows.h>

namespace tavlo::platform {

[[nodiscard]] inline std::error_code win32_error(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
        return std::make_error_code(std::errc::permission_denied);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return std::make_error_code(std::errc::file_exists);
    default:
        return {static_cast<int>(code), std::system_category()};
    }
}

[[nodiscard]] inline std::error_code last_win32_error() {
    return win32_error(::GetLastError());
}

// Runs `attempt` until it succeeds or fails with something else than a sharing violation (another
// program holds the file open), for at most about a quarter of a second.
template <typename Attempt> auto retry_sharing_violation(Attempt attempt) {
    for (int round = 0;; ++round) {
        auto result = attempt();
        if (result || ::GetLastError() != ERROR_SHARING_VIOLATION || round == 10)
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

} // namespace tavlo::platform
