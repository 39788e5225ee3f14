// The user's settings record, its defaults and its JSON form.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavlo::settings {

// The fields in their declared order, which is also the key order of the JSON form and the element
// order of the array form. The member initialisers are the defaults except `contentDirectory`,
// whose default depends on the environment (see default_settings in settings_json.hpp).
struct TavloSettings {
    std::uint8_t schema = 3;
    std::string language = "en";
    bool installVst3 = true;
    bool installAudioUnit = false;
    bool customVst3Enabled = false;
    std::string customVst3Directory;
    std::string contentDirectory;
    bool checkTavloUpdatesAutomatically = true;
    bool downloadTavloUpdatesAutomatically = false;
    bool installTavloUpdatesAutomatically = true;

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
