// The front end and window icon that the build embeds into the executable (generated source).
#pragma once

#include "shell/app_config/app_config.hpp"
#include "shell/assets/embedded_front_end.hpp"

namespace tavlo::shell {

[[nodiscard]] assets::EmbeddedFrontEnd embedded_front_end();
[[nodiscard]] app_config::WindowIconPixels embedded_window_icon();

} // namespace tavlo::shell
