// What detection found of a product on this computer, the install state a product view is built from.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavlo::catalog {

// The installed plug-in formats (empty, or the one entry "VST3") and the installed version when it
// could be read (it may be present and empty).
struct DetectedInstall {
    std::vector<std::string> formats;
    std::optional<std::string> version;
    bool operator==(const DetectedInstall&) const = default;
};

} // namespace tavlo::catalog
