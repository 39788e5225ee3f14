// Reads the product version string from the version resource of a Windows PE image.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavlo::pe {

// The "ProductVersion" string of the image's VS_VERSIONINFO resource as UTF-8 (it may be empty);
// nothing when the bytes are no PE image, have no version resource or no such string, or the string
// is not valid UTF-16. Every offset is bounds-checked: any byte sequence is safe to pass.
[[nodiscard]] std::optional<std::string> read_product_version(std::string_view image);

// Up to `length` bytes of the image from `offset` (fewer at its end, none beyond it), or nothing when
// the bytes cannot be read.
using ReadAt = std::function<std::optional<std::string>(std::uint64_t offset, std::size_t length)>;

// The same from an image of `image_size` bytes that is read piece by piece: only the headers, the
// section table, the resource directories on the way and the version information are asked for.
[[nodiscard]] std::optional<std::string> read_product_version(const ReadAt& read, std::uint64_t image_size);

} // namespace tavlo::pe
