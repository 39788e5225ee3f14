// Atomic file replacement, JSON state files and tolerant removal.
#pragma once

#include <filesystem>
#include <string_view>

#include "json/writer.hpp"
#include "result/result.hpp"

namespace tavlo::storage {

// Writes `bytes` to a temporary file beside `target`, flushes it to disk and renames it over the
// target, so readers see the old content or the new, never a part. The temporary file is removed
// on every failure.
[[nodiscard]] Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Serialises a record compactly (keys in record order) and writes it atomically.
[[nodiscard]] Status write_json_state_file(const std::filesystem::path& target, const json::OrderedJson& record);
[[nodiscard]] Status write_json_state_file(const std::filesystem::path& target, const nlohmann::json& value);

// Deletes a file; a file whose metadata cannot be read counts as already removed.
[[nodiscard]] Status remove_file_if_present(const std::filesystem::path& path);

// Reads a whole file, or gives the system's error number.
[[nodiscard]] std::expected<std::string, int> read_whole_file(const std::filesystem::path& path);

} // namespace tavlo::storage
