// The system's own text for a failed call, in the one form every message appends.
#pragma once

#include <string>
#include <system_error>

namespace tavlo::platform {

// The error of the last failed system call of this thread (errno on Linux, GetLastError on Windows).
[[nodiscard]] std::error_code last_system_error();

// The system's text for the error: strerror's on Linux, FormatMessageW's on Windows.
[[nodiscard]] std::string system_error_text(const std::error_code& error);

// Whether the error says that the file or one of its folders does not exist.
[[nodiscard]] bool is_not_found(const std::error_code& error);

} // namespace tavlo::platform
