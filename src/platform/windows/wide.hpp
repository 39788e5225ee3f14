// UTF-8 text to and from the UTF-16 strings of the Win32 wide-character functions.
#pragma once

#include <string>
#include <string_view>

#include "platform/path_utf8.hpp"

namespace tavlo::platform {

// Invalid UTF-8 becomes U+FFFD.
[[nodiscard]] inline std::wstring to_wide(std::string_view utf8) {
    return platform::path_from_utf8(utf8).native();
}

// An unpaired surrogate becomes U+FFFD.
[[nodiscard]] inline std::string from_wide(std::wstring_view wide) {
    return platform::path_to_utf8(std::filesystem::path(std::wstring(wide)));
}

} // namespace tavlo::platform
