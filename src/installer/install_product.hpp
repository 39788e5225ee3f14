// The install_product command: download, verify and silently run a product's installer.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "command/command.hpp"
#include "platform/child_process.hpp"
#include "result/result.hpp"
#include "settings/tavlo_settings.hpp"

namespace tavlo::installer {

inline constexpr const char* no_platform_installer_text = "No installer is available for this platform.";
inline constexpr const char* not_an_executable_text = "The verified Windows installer is not an executable.";

// Task command {"productId"} -> ProductOperationResult.
[[nodiscard]] Result<json::OrderedJson> install_product_command(command::CommandContext& context,
                                                                const command::CommandArgs& args);

// The VST3 folder installs and uninstalls work on: the trimmed custom folder when it is enabled and
// not blank, otherwise the system VST3 folder (so an enabled but blank custom folder falls back to
// the folder detection looks in). A folder that is not an absolute path is refused, so nothing is
// ever installed into or removed from a place relative to the current folder.
[[nodiscard]] Result<std::filesystem::path> operation_vst3_dir(const settings::TavloSettings& settings);

// True when the extension of the file name (after its last ".", none when the only "." is the
// first character) is exactly "exe".
[[nodiscard]] bool has_exe_extension(const std::filesystem::path& installer);

// The installer started directly with its six silent-install arguments, the last "/DIR={folder}".
[[nodiscard]] platform::ChildCommand installer_command(const std::filesystem::path& installer,
                                                       const std::filesystem::path& vst3_dir);

} // namespace tavlo::installer
