// Trimming and blank tests by the Unicode White_Space property.
#pragma once

#include <string>
#include <string_view>

namespace tavlo::text {

// True for the code points with the Unicode White_Space property.
[[nodiscard]] bool is_unicode_space(char32_t code_point);

// Removes White_Space code points from both ends of UTF-8 text; invalid bytes are never removed.
[[nodiscard]] std::string_view trim(std::string_view utf8);

// True when nothing is left after trim().
[[nodiscard]] bool is_blank(std::string_view utf8);

} // namespace tavlo::text
