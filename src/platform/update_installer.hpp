// Starting a downloaded update's installer, the way each system starts a program that may ask for
// administrator rights.
#pragma once

#include <filesystem>
#include <string_view>

#include "result/result.hpp"

namespace tavlo::platform {

// Starts the installer and returns without waiting for it. `arguments` is the update feed's argument
// text. Windows: the shell starts it (ShellExecuteExW with no verb), so an installer whose manifest
// or name asks for administrator rights brings up the elevation prompt, and the text is handed on
// unchanged as the command line after the program's name; a declined prompt is a failure. Linux: the
// text is split on blanks into arguments and the program started directly. The system's text, with
// the file's name in it, when it cannot be started.
[[nodiscard]] Status start_update_installer(const std::filesystem::path& installer,
                                            std::string_view arguments);

} // namespace tavlo::platform
