// The product identifier rule shared by every command and path that takes one.
#pragma once

#include <string_view>

namespace tavlo::catalog {

inline constexpr const char* invalid_product_id_text = "The product identifier is invalid.";

// 1 to 64 bytes, each one of "a"-"z", "0"-"9", "." and "-".
[[nodiscard]] bool is_valid_product_id(std::string_view id);

} // namespace tavlo::catalog
