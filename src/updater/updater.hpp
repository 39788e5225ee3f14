// Start of the self-updater, the client callbacks of the update bridge, the update ticker and the
// small update commands.
#pragma once

#include <cstdint>

#include "command/app_handle.hpp"
#include "command/command.hpp"
#include "settings/tavlo_settings.hpp"

namespace tavlo::updater {

inline constexpr const char* self_update_event = "tavlo-self-update";

// Keeps the handle and the state's gate for the update callbacks (the first call only; the state
// must live until the process ends), starts the update bridge with the settings' update switches and
// starts the one-second update ticker; never fails.
void start_updater(const command::AppHandlePtr& app, command::AppState& state,
                   const settings::TavloSettings& settings);

// Posts the bridge's tick to the main thread once a second until a post fails (the event loop has
// ended), then drops its handle and returns. start_updater runs it on a thread of its own.
void update_check_ticker(command::AppHandlePtr app);

// The handle kept by start_updater, or nothing before it ran.
[[nodiscard]] command::AppHandlePtr updater_app_handle();

// Starts the update bridge with the settings' update switches and the client callbacks below, or
// applies the switches again once it runs. The callbacks ask the gate of the first state given (it
// must live until the process ends).
[[nodiscard]] Status start_update_bridge(command::AppState& state, const settings::TavloSettings& settings);

// The bridge's client callbacks.
[[nodiscard]] bool on_update_can_proceed(bool for_install);
void on_update_finished();
void on_update_shutdown_request();
void on_update_status(std::uint32_t value);

[[nodiscard]] Result<json::OrderedJson> get_tavlo_update_status_command(command::CommandContext&,
                                                                        const command::CommandArgs&);
[[nodiscard]] Result<json::OrderedJson> set_update_activity_command(command::CommandContext&,
                                                                    const command::CommandArgs&);
[[nodiscard]] Result<json::OrderedJson> check_for_updates_command(command::CommandContext&,
                                                                  const command::CommandArgs&);

} // namespace tavlo::updater
