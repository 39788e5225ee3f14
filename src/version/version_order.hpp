// Version texts read as sequences of numbers, and their order.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tavlo::version {

// One number per "."-separated part: the part's leading digits as an unsigned 64-bit value, 0 when
// there are none or the value does not fit. Never fails.
[[nodiscard]] std::vector<std::uint64_t> version_components(std::string_view version);

// True when `a` is lower than `b`, missing positions counting as 0 (so 1.5 equals 1.5.0).
[[nodiscard]] bool version_is_lower(std::string_view a, std::string_view b);

} // namespace tavlo::version
