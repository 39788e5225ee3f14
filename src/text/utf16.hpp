// UTF-16 helpers: strict and lossy decoding of code units and encoding from UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavlo::text {

// Decodes UTF-16 code units strictly (an unpaired surrogate fails) into UTF-8.
[[nodiscard]] std::optional<std::string> utf16_to_utf8(std::u16string_view units);

// Decodes UTF-16 code units into UTF-8, an unpaired surrogate becoming U+FFFD.
[[nodiscard]] std::string utf16_to_utf8_lossy(std::u16string_view units);

// Encodes valid UTF-8 as UTF-16 code units; invalid input gives nothing.
[[nodiscard]] std::optional<std::u16string> utf8_to_utf16(std::string_view utf8);

// UTF-16 little-endian bytes of valid UTF-8 text (for encodings that need them on the wire).
[[nodiscard]] std::optional<std::string> utf8_to_utf16le_bytes(std::string_view utf8);

} // namespace tavlo::text
