// The product identifier rule shared by every command and path that takes one.
#include "catalog/product_id.hpp"

#include <algorithm>

namespace tavlo::catalog {

bool is_valid_product_id(std::string_view id) {
    if (id.empty() || id.size() > 64)
        return false;
    return std::ranges::all_of(
        id, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; });
}

} // namespace tavlo::catalog
