// Environment variables and the program's own location.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "result/result.hpp"

namespace tavlo::platform {

// The variable's value; nothing when it is not set. A set but empty variable gives "".
[[nodiscard]] std::optional<std::string> get_env(const char* name);

// Fills LOCALAPPDATA, APPDATA, PUBLIC and COMMONPROGRAMFILES from the desktop's own folders where
// they are unset, so the core, which reads only these, finds per-user folders. Runs before anything else.
void fill_platform_environment();

// The full path of the running executable, or the system's error text when it cannot be found.
[[nodiscard]] Result<std::filesystem::path> executable_path();

// The folder of the running executable, or nothing when it cannot be found.
[[nodiscard]] std::optional<std::filesystem::path> executable_dir();

} // namespace tavlo::platform
