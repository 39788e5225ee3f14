// Replacing a file in one step: temporary file, flush to disk, rename over the target.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "result/result.hpp"

namespace tavlo::platform {

// The parent folder of `target` exists. Writes ".tmp" plus six random letters and digits beside the
// target, exclusively created, flushes it and renames it over the target; removes it on failure.
// A fresh temporary name: ".tmp" followed by six random letters and digits.
[[nodiscard]] std::string temporary_file_name();

[[nodiscard]] Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

} // namespace tavlo::platform
