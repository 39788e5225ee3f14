// The private folders into which updates are downloaded: one per attempt, only the user's own.
#pragma once

#include <filesystem>
#include <string_view>

#include "result/result.hpp"

namespace tavlo::platform {

// Every update folder's name begins with this; nothing else in the base folders is ever touched.
inline constexpr std::string_view update_folder_prefix = "tavlo-update-";

// Creates a new, empty folder that only this user can write or enter. Linux: under TMPDIR (or /tmp)
// when that folder and every folder above it can be changed by nobody but the user and the system
// (or have the sticky bit) and a folder can be made in it, otherwise under the user's cache folder;
// Windows: under the user's temporary folder. The system's text when no such folder can be made.
[[nodiscard]] Result<std::filesystem::path> create_update_folder();

// Removes the folder and everything in it. Links inside are removed themselves, never followed.
void remove_update_folder(const std::filesystem::path& folder);

// Removes the update folders that earlier runs left behind (after an installed update, or a run
// ended during a download): only real folders with the prefix above, owned by the user, in the
// base folders that create_update_folder uses, whose names have the shape of the names it makes.
void remove_leftover_update_folders();

// Lets the user run the downloaded program (Linux: its mode becomes 0700; Windows: nothing to do).
[[nodiscard]] Status make_runnable(const std::filesystem::path& file);

} // namespace tavlo::platform
