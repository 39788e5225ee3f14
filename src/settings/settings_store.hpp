// Loading and writing the settings file.
#pragma once

#include "result/result.hpp"
#include "settings/tavlo_settings.hpp"

namespace tavlo::settings {

// The current settings: the settings file, else an import of the older settings file, else the
// defaults. Never fails; may write the settings file when it upgrades or imports.
[[nodiscard]] TavloSettings load_settings();

// Validates the record and writes the settings file atomically.
[[nodiscard]] Status write_settings(const TavloSettings& settings);

} // namespace tavlo::settings
