// The application data root and the fixed paths beneath it.
#pragma once

#include <filesystem>
#include <string>

#include "result/result.hpp"

namespace tavlo::storage {

inline constexpr const char* data_root_unavailable_text =
    "The local application data directory is unavailable.";

// LOCALAPPDATA joined with "Velsa Audio"; read again on every call.
[[nodiscard]] Result<std::filesystem::path> app_data_root();
[[nodiscard]] Result<std::filesystem::path> settings_file_path();
[[nodiscard]] Result<std::filesystem::path> device_file_path();
[[nodiscard]] Result<std::filesystem::path> downloads_dir();
[[nodiscard]] Result<std::filesystem::path> catalogue_cache_path();
// The folder "Archive Credentials" beside "Tavlo".
[[nodiscard]] Result<std::filesystem::path> archive_credentials_dir();

} // namespace tavlo::storage
