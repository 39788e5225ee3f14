// The bridge to the self-update library.
#pragma once

#include "result/result.hpp"
#include "settings/tavlo_settings.hpp"

namespace tavlo::updater_bridge {

inline constexpr const char* update_service_unavailable_text =
    "The Velsa Tavlo update service is not available in this build.";

// Starts the bridge, or applies the update switches again once it runs.
[[nodiscard]] Status start_update_bridge(const settings::TavloSettings& settings);

// 0 when a manual check was started; 1 when the library is not loaded; 2 when it cannot check.
[[nodiscard]] int updater_bridge_check_now();

// Shuts the update library down if it was started; safe to call any number of times.
void updater_bridge_cleanup();

} // namespace tavlo::updater_bridge
