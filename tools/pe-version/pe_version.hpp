// Reads the product version string from the version resource of a Windows PE image.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavlo::pe {

// The "ProductVersion" string of the image's VS_VERSIONINFO resource as UTF-8 (it may be empty);
// nothing when the bytes are no PE image, have no version resource or no such string, or the string
// is not valid UTF-16. Every offset is bounds-checked: any byte sequence is safe to pass.
[[nodiscard]] std::optional<std::string> read_product_version(std::string_view image);

} // namespace tavlo::pe
