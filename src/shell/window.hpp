// The window of the platform being built, over the shell every window shares. The build compiles one
// window's folder (gtk/ or windows/), which implements these.
#pragma once

#include <memory>
#include <string_view>

#include "command/app_state.hpp"
#include "shell/app_config/app_config.hpp"
#include "shell/common/shell_base.hpp"

namespace tavlo::shell {

// The window "main" of this platform, not yet built.
[[nodiscard]] std::shared_ptr<ShellBase> make_window(app_config::AppConfiguration configuration,
                                                     command::AppState& state, ShellOptions options);

// Shows a start-up failure where this platform's user reads it; its line on standard error is
// written already.
void show_startup_failure(std::string_view message);

} // namespace tavlo::shell
