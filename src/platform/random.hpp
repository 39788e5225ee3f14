// The system's cryptographic random source.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "result/result.hpp"

namespace tavlo::platform {

// Fills the bytes from the system's random source; the system's text when it fails.
[[nodiscard]] Status fill_random(std::span<std::uint8_t> bytes);

} // namespace tavlo::platform
