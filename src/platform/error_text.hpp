// The texts of failed system calls, in the one shape every message about a file takes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tavlo::platform {

// A path as display text, invalid bytes replaced by U+FFFD.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// "{verb} {path}: {system text}", the one shape of messages about a failed file call.
[[nodiscard]] std::string file_error(std::string_view verb, const std::filesystem::path& path,
                                     int error_number);
[[nodiscard]] std::string file_error(std::string_view verb, const std::filesystem::path& path,
                                     const std::error_code& error);

// The system's text for an error number.
[[nodiscard]] std::string system_text(int error_number);

} // namespace tavlo::platform
