// Replacing a file in one step: temporary file, flush to disk, rename over the target.
#pragma once

#include <filesystem>
#include <string_view>

#include "result/result.hpp"

namespace tavlo::platform {

// The parent folder of `target` exists. Writes ".tmp" plus six random letters and digits beside the
// target, exclusively created, flushes it and renames it over the target; removes it on failure.
[[nodiscard]] Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

} // namespace tavlo::platform
