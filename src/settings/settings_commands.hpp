// The commands get_settings and save_settings.
#pragma once

#include "app/command.hpp"

namespace tavlo::settings {

[[nodiscard]] Result<json::OrderedJson> get_settings_command(app::CommandContext&, const app::CommandArgs&);
[[nodiscard]] Result<json::OrderedJson> save_settings_command(app::CommandContext&, const app::CommandArgs&);

} // namespace tavlo::settings
