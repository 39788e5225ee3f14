// The result type of every fallible function: the value, or the one user-facing text.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tavlo {

template <typename T> using Result = std::expected<T, std::string>;

// A fallible step with no value of its own.
using Status = std::expected<void, std::string>;

// Builds the failure side of a Result from a message.
[[nodiscard]] inline std::unexpected<std::string> failure(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

} // namespace tavlo
