// UTF-8 validation, decoding and lossy conversion.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavlo::text {

struct DecodedCodePoint {
    char32_t code_point;
    size_t length;
};

// Decodes the well-formed UTF-8 sequence at `offset`, or nothing when the bytes there are not one.
[[nodiscard]] std::optional<DecodedCodePoint> decode_utf8_at(std::string_view bytes, size_t offset);

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Replaces every maximal invalid subsequence with U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 encoding of a scalar value.
void append_utf8(std::string& out, char32_t code_point);

} // namespace tavlo::text
