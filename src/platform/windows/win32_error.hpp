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

// Runs `attempt` until it succeeds or fails with an error that `passing` does not take for a
// passing one, for at most about a quarter of a second.
template <typename Attempt, typename Passing> auto retry_briefly(Attempt attempt, Passing passing) {
    for (int round = 0;; ++round) {
        auto result = attempt();
        if (result || !passing(::GetLastError()) || round == 10)
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

// Retries a sharing violation: another program holds the file open.
template <typename Attempt> auto retry_sharing_violation(Attempt attempt) {
    return retry_briefly(attempt, [](DWORD error) { return error == ERROR_SHARING_VIOLATION; });
}

// Retries a sharing violation or an access refusal: replacing a file that another program (an
// antivirus or backup tool) holds open without delete sharing fails with either while it does.
template <typename Attempt> auto retry_while_held_open(Attempt attempt) {
    return retry_briefly(attempt, [](DWORD error) {
        return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
    });
}

} // namespace tavlo::platform
