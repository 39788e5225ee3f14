// Version texts read as sequences of numbers, and their order.
#include "version/version_order.hpp"

#include <algorithm>
#include <charconv>

namespace tavlo::version {

namespace {

// Reading stops at the first character that is not a digit, so "12-beta" gives 12 and "v2" gives
// 0.
std::uint64_t leading_number(std::string_view part) {
    size_t digits = 0;
    while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9')
        ++digits;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + digits, value);
    // No digits, or more than 64 bits hold: the part reads as 0.
    if (digits == 0 || error != std::errc{})
        return 0;
    return value;
}

} // namespace

std::vector<std::uint64_t> version_components(std::string_view version) {
    std::vector<std::uint64_t> components;
    while (true) {
        size_t dot = version.find('.');
        // Without a dot left, substr takes the whole rest as the last part; an empty text
        // therefore still gives one component, 0.
        components.push_back(leading_number(version.substr(0, dot)));
        if (dot == std::string_view::npos)
            return components;
        // After a trailing dot the rest is empty and adds one more 0: "1." gives 1, 0.
        version.remove_prefix(dot + 1);
    }
}

bool version_is_lower(std::string_view a, std::string_view b) {
    auto left = version_components(a);
    auto right = version_components(b);
    size_t length = std::max(left.size(), right.size());
    for (size_t i = 0; i < length; ++i) {
        std::uint64_t x = i < left.size() ? left[i] : 0;
        std::uint64_t y = i < right.size() ? right[i] : 0;
        // The first differing position decides, by number and not as text: 1.9 is lower than 1.10
        // because 9 < 10.
        if (x != y)
            return x < y;
    }
    return false;
}

} // namespace tavlo::version
