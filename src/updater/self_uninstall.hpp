// The command that starts the application's own uninstaller and closes the application.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "command/command.hpp"

namespace tavlo::updater {

// The name (last component) is valid UTF-8 and, lower-cased in ASCII, begins with "unins" and
// ends with ".exe".
[[nodiscard]] bool is_uninstaller_file_name(const std::filesystem::path& path);

// The uninstaller among `entries`: the matching one whose name sorts first by code point.
[[nodiscard]] std::optional<std::filesystem::path>
pick_uninstaller(std::vector<std::filesystem::path> entries);

// Starts the uninstaller silently without waiting for it, answers null and exits with code 0
// 180 ms later; holds an operation guard until the exit has been asked for.
[[nodiscard]] Result<json::OrderedJson> uninstall_tavlo_command(command::CommandContext& context,
                                                                const command::CommandArgs&);

} // namespace tavlo::updater
