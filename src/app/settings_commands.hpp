// The commands get_settings and save_settings.
#pragma once

#include "command/command.hpp"
#include "settings/tavlo_settings.hpp"

namespace tavlo::app {

// The record given as the `settings` argument of save_settings, or the invalid-args text.
[[nodiscard]] Result<settings::TavloSettings> decode_settings_argument(const command::CommandArgs& args);

[[nodiscard]] Result<json::OrderedJson> get_settings_command(command::CommandContext&,
                                                             const command::CommandArgs&);
[[nodiscard]] Result<json::OrderedJson> save_settings_command(command::CommandContext&,
                                                              const command::CommandArgs&);

} // namespace tavlo::app
