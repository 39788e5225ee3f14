// Start of the self-updater and the small update commands.
#pragma once

#include "app/app_handle.hpp"
#include "app/command.hpp"
#include "settings/tavlo_settings.hpp"

namespace tavlo::updater {

// Keeps the handle for the update callbacks (the first call only) and starts the update bridge
// with the settings' update switches; never fails.
void start_updater(const app::AppHandlePtr& app, const settings::TavloSettings& settings);

// The handle kept by start_updater, or nothing before it ran.
[[nodiscard]] app::AppHandlePtr updater_app_handle();

// Makes sure the gate exists and records whether the page reports the user as busy.
void set_update_activity(bool busy);

[[nodiscard]] Result<json::OrderedJson> get_tavlo_update_status_command(app::CommandContext&, const app::CommandArgs&);
[[nodiscard]] Result<json::OrderedJson> set_update_activity_command(app::CommandContext&, const app::CommandArgs&);
[[nodiscard]] Result<json::OrderedJson> check_for_updates_command(app::CommandContext&, const app::CommandArgs&);

} // namespace tavlo::updater
