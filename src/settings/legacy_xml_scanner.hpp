// A small XML pull scanner that collects the name/val pairs of the older settings file.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tavlo::settings {

// Setting name to value text, both exact (case-sensitive).
using LegacyValues = std::map<std::string, std::string, std::less<>>;

// Scans the text for elements named "VALUE" at any depth and keeps the "name" and "val" attributes
// of each; a later entry of the same name replaces an earlier one. The scan stops at the first
// well-formedness error and keeps what it found up to there; it never fails.
[[nodiscard]] LegacyValues scan_legacy_values(std::string_view text);

} // namespace tavlo::settings
