// Loading and writing the settings file.
#pragma once

#include "result/result.hpp"
#include "settings/tavlo_settings.hpp"

namespace tavlo::settings {

inline constexpr const char* invalid_settings_text = "The Tavlo settings are invalid.";
inline constexpr const char* blank_custom_folder_text =
    "Choose a custom VST3 directory or disable the custom path.";

// The current settings: the settings file, else an import of the older settings file, else the
// defaults. Never fails; may write the settings file when it upgrades or imports.
[[nodiscard]] TavloSettings load_settings();

// The checks a record must pass before it is written: schema, language and formats first, then
// the custom folder.
[[nodiscard]] Status validate_settings(const TavloSettings& settings);

// Validates the record and writes the settings file atomically.
[[nodiscard]] Status write_settings(const TavloSettings& settings);

} // namespace tavlo::settings
