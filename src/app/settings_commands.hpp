// The commands get_settings and save_settings.
#pragma once

#include "command/command.hpp"
#include "settings/tavlo_settings.hpp"

namespace tavlo::settings {

// The record given as the `settings` argument of save_settings, or the invalid-args text.
[[nodiscard]] Result<TavloSettings> decode_settings_argument(const app::CommandArgs& args);

[[nodiscard]] Result<json::OrderedJson> get_settings_command(app::CommandContext&, const app::CommandArgs&);
[[nodiscard]] Result<json::OrderedJson> save_settings_command(app::CommandContext&, const app::CommandArgs&);

} // namespace tavlo::settings
