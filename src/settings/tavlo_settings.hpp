// The user's settings record, its defaults and its JSON form.
#pragma once

#include <cstdint>
#include <string>

namespace tavlo::settings {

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

} // namespace tavlo::settings
