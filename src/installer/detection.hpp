// Works out from the file system whether a product is installed, and in which version.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/detected_install.hpp"
#include "settings/tavlo_settings.hpp"

namespace tavlo::installer {

// Detection yields the catalogue's record of an install, which product views are built from.
using catalog::DetectedInstall;

// The name of a product's bundle and creative-data folder; nothing for an identifier outside the
// table (compared byte for byte, case-sensitive).
[[nodiscard]] std::optional<std::string_view> product_folder_name(std::string_view product_id);

// COMMONPROGRAMFILES taken unchanged (or "C:\Program Files\Common Files" when unset) joined with "VST3".
[[nodiscard]] std::filesystem::path system_vst3_dir();

// The folder detection looks in: the trimmed custom folder when it is enabled and not blank,
// otherwise the system VST3 folder.
[[nodiscard]] std::filesystem::path detection_vst3_dir(const settings::TavloSettings& settings);

// Never fails: every problem yields fewer findings. Runs the version helper at most once.
[[nodiscard]] DetectedInstall detect_installed_formats(std::string_view product_id,
                                                       const settings::TavloSettings& settings);

// The version text from the helper's trimmed output: a fourth part of exactly "0" is dropped.
[[nodiscard]] std::string version_from_product_version(std::string_view trimmed_output);

} // namespace tavlo::installer
