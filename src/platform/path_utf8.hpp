// The one conversion between UTF-8 text and file-system paths, used wherever text becomes a path
// or a path becomes text. (A path built from a narrow string directly would be decoded with the
// ANSI code page on Windows, turning "Zoë" into "ZoÃ«".)
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavlo::platform {

// The path named by UTF-8 text. Invalid UTF-8 keeps its bytes on Linux and becomes U+FFFD on Windows.
[[nodiscard]] std::filesystem::path path_from_utf8(std::string_view utf8);

// The path as UTF-8 text; what cannot be represented (invalid bytes on Linux, unpaired surrogates
// on Windows) becomes U+FFFD.
[[nodiscard]] std::string path_to_utf8(const std::filesystem::path& path);

// The path as UTF-8 text when all of it can be represented; nothing otherwise.
[[nodiscard]] std::optional<std::string> path_to_exact_utf8(const std::filesystem::path& path);

} // namespace tavlo::platform
