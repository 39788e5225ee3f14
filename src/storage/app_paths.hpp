// The application data root and the fixed paths beneath it.
#pragma once

#include <filesystem>
#include <string>

#include "result/result.hpp"

namespace tavlo::storage {

inline constexpr const char* data_root_unavailable_text = "The local application data directory is unavailable.";

// LOCALAPPDATA joined with "Velsa Audio"; read again on every call.
[[nodiscard]] Result<std::filesystem::path> app_data_root();
[[nodiscard]] Result<std::filesystem::path> settings_file_path();
[[nodiscard]] Result<std::filesystem::path> device_file_path();
[[nodiscard]] Result<std::filesystem::path> downloads_dir();
[[nodiscard]] Result<std::filesystem::path> catalogue_cache_path();
// The folder "Archive Credentials" beside "Tavlo".
[[nodiscard]] Result<std::filesystem::path> archive_credentials_dir();

// A path as display text, invalid bytes replaced by U+FFFD.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// "{verb} {path}: {system text}", the one shape of messages about a failed file call.
[[nodiscard]] std::string file_error(std::string_view verb, const std::filesystem::path& path, int error_number);
[[nodiscard]] std::string file_error(std::string_view verb, const std::filesystem::path& path,
                                     const std::error_code& error);

// The system's text for an error number.
[[nodiscard]] std::string system_text(int error_number);

} // namespace tavlo::storage
