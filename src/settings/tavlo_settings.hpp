// The user's settings record, its defaults and its JSON form.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavlo::settings {

// The fields in their declared order, which is also the key order of the JSON form and the element
// order of the array form. The member initialisers are the defaults except `content_directory`,
// whose default depends on the environment (see default_settings in settings_json.hpp).
struct TavloSettings {
    std::uint8_t schema = 3;
    std::string language = "en";
    bool install_vst3 = true;
    bool install_audio_unit = false;
    bool custom_vst3_enabled = false;
    std::string custom_vst3_directory;
    std::string content_directory;
    bool check_tavlo_updates_automatically = true;
    bool download_tavlo_updates_automatically = false;
    bool install_tavlo_updates_automatically = true;

    bool operator==(const TavloSettings&) const = default;
};

// The only schema ever written; schema 2 is still read and upgraded.
inline constexpr std::uint8_t current_schema = 3;
inline constexpr std::uint8_t upgradable_schema = 2;

// The languages of the page, as stored in `language`.
inline constexpr std::array<std::string_view, 5> supported_languages = {"en", "pt", "es", "fr", "de"};

[[nodiscard]] constexpr bool is_supported_language(std::string_view code) {
    for (std::string_view supported : supported_languages)
        if (code == supported)
            return true;
    return false;
}

} // namespace tavlo::settings
