// The import of the older XML settings file into a settings record.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/legacy_xml_scanner.hpp"
#include "settings/tavlo_settings.hpp"

namespace tavlo::settings {

// The default when `name` is absent; true for "1" or any ASCII casing of "true"; false otherwise.
// Values are not trimmed.
[[nodiscard]] bool legacy_flag(const LegacyValues& values, std::string_view name, bool default_value);

// The page language of an older language value such as "pt_BR" or " DE-at ": its primary subtag
// when it is one of the supported languages, else "en". Nothing given gives "en".
[[nodiscard]] std::string normalise_language(const std::optional<std::string_view>& value);

// The record an import of these values gives, starting from default_settings().
[[nodiscard]] TavloSettings settings_from_legacy_values(const LegacyValues& values);

// APPDATA joined with "Velsa Audio", "Velsa Tavlo" and "Velsa Tavlo.settings"; nothing when
// APPDATA is unset.
[[nodiscard]] std::optional<std::filesystem::path> legacy_settings_path();

// The imported record, or nothing when there is no readable UTF-8 older file.
[[nodiscard]] std::optional<TavloSettings> import_legacy_settings();

} // namespace tavlo::settings
