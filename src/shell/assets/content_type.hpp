// Content types of served files: from the file's leading bytes, else from the requested name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavlo::shell::assets {

// The type the leading bytes identify, or "" when they identify none (plain text included).
[[nodiscard]] std::string_view sniff_content_type(std::span<const std::uint8_t> bytes);

// The type of a name's extension, or "" when the extension is unknown or missing.
[[nodiscard]] std::string_view content_type_of_extension(std::string_view name);

// SVG by name first, then the bytes, then the extension, then HTML.
[[nodiscard]] std::string content_type_for(std::string_view requested_name,
                                           std::span<const std::uint8_t> bytes);

} // namespace tavlo::shell::assets
