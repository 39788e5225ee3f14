// Bounded reading of the small credential files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tavlo::credentials {

// The file's bytes when it is a regular file of at most `limit` bytes (platform::read_regular_file);
// nothing when it cannot be opened or read or is longer.
[[nodiscard]] std::optional<std::string> read_credential_file(const std::filesystem::path& path,
                                                              std::size_t limit);

} // namespace tavlo::credentials
