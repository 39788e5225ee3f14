// Atomic file replacement, JSON state files and tolerant removal.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "result/result.hpp"
#include "json/writer.hpp"

namespace tavlo::storage {

// Writes `bytes` to a temporary file beside `target`, flushes it to disk and renames it over the
// target, so readers see the old content or the new, never a part. The temporary file is removed
// on every failure.
[[nodiscard]] Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Serialises a record compactly (keys in record order) and writes it atomically.
[[nodiscard]] Status write_json_state_file(const std::filesystem::path& target,
                                           const json::OrderedJson& record);
[[nodiscard]] Status write_json_state_file(const std::filesystem::path& target, const nlohmann::json& value);

// Deletes a file; a file whose metadata cannot be read counts as already removed.
[[nodiscard]] Status remove_file_if_present(const std::filesystem::path& path);

// True for the name of a temporary file of write_file_atomically: ".tmp" and six ASCII letters or
// digits, nothing else.
[[nodiscard]] bool is_atomic_write_temporary_name(const std::filesystem::path& file_name);

// A temporary file left by a save that never finished (the process ended between creating it and
// renaming it) counts as left over once it has not been written for this long; a save holds its
// file only for the moments of one write and flush, so another process's save is never disturbed.
inline constexpr std::chrono::minutes temporary_file_leftover_age{10};

// Removes the left-over temporary files of write_file_atomically from the application's folders
// ("Tavlo" and "Archive Credentials" under the data root): regular files of that name form only,
// nothing else. Failures are ignored; what cannot be removed now is tried again at the next start.
void remove_leftover_temporary_files();

// The most a state file is read to, far above any real content: a longer file counts as one that
// cannot be read (platform::read_regular_file). The settings file, the older XML settings file and
// the device file hold a few hundred bytes, the catalogue cache a few kilobytes per product.
inline constexpr std::size_t max_small_state_file_bytes = std::size_t{1} << 20;
inline constexpr std::size_t max_catalogue_cache_bytes = std::size_t{64} << 20;

} // namespace tavlo::storage
