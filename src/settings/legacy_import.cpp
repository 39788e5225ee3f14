// The import of the older XML settings file into a settings record.
#include "settings/legacy_import.hpp"

#include "platform/environment.hpp"
#include "platform/path_utf8.hpp"
#include "platform/regular_file.hpp"
#include "settings/settings_json.hpp"
#include "storage/state_files.hpp"
#include "text/ascii.hpp"
#include "text/unicode_space.hpp"
#include "text/utf8.hpp"

namespace tavlo::settings {

// An entry that is present but empty gives an empty view, not nothing, so callers can tell it from
// an absent one. The view points into `values` and must not outlive it.
static std::optional<std::string_view> find_value(const LegacyValues& values, std::string_view name) {
    auto found = values.find(name);
    if (found == values.end())
        return std::nullopt;
    return std::string_view(found->second);
}

bool legacy_flag(const LegacyValues& values, std::string_view name, bool default_value) {
    auto value = find_value(values, name);
    if (!value)
        return default_value;
    // From here the default no longer counts: a present value such as "yes" or " 1" gives false
    // even where the default is true.
    if (*value == "1")
        return true;
    return text::equals_ignoring_ascii_case(*value, "true");
}

std::string normalise_language(const std::optional<std::string_view>& value) {
    if (!value)
        return "en";
    std::string code(text::trim(*value));
    // Underscores become hyphens first, so one search below splits both forms: "pt_BR" becomes
    // "pt-br" and then "pt". Without a hyphen, find gives npos and substr keeps the whole code.
    for (char& c : code)
        c = c == '_' ? '-' : text::ascii_lower(c);
    std::string_view primary = std::string_view(code).substr(0, code.find('-'));
    return is_supported_language(primary) ? std::string(primary) : std::string("en");
}

TavloSettings settings_from_legacy_values(const LegacyValues& values) {
    const TavloSettings defaults = default_settings();
    TavloSettings settings = defaults;
    settings.install_vst3 = legacy_flag(values, "installVst3", defaults.install_vst3);
    settings.install_audio_unit = legacy_flag(values, "installAudioUnit", defaults.install_audio_unit);
    settings.custom_vst3_enabled = legacy_flag(values, "customVst3Enabled", defaults.custom_vst3_enabled);
    settings.check_tavlo_updates_automatically =
        legacy_flag(values, "autoCheckUpdates", defaults.check_tavlo_updates_automatically);
    settings.download_tavlo_updates_automatically =
        legacy_flag(values, "autoDownloadUpdates", defaults.download_tavlo_updates_automatically);
    // A blank value is still taken here and leaves the directory empty.
    if (auto folder = find_value(values, "customVst3Directory"))
        settings.custom_vst3_directory = std::string(text::trim(*folder));
    // Unlike the folder above, a blank value is passed over, so the default content directory
    // stays.
    if (auto content = find_value(values, "contentDirectory"); content && !text::is_blank(*content))
        settings.content_directory = std::string(text::trim(*content));
    // Assigned even when the entry is absent, so the language then becomes "en" whatever the
    // defaults hold.
    settings.language = normalise_language(find_value(values, "language"));
    return settings;
}

std::optional<std::filesystem::path> legacy_settings_path() {
    auto roaming = platform::get_env("APPDATA");
    if (!roaming)
        return std::nullopt;
    return platform::path_from_utf8(*roaming) / "Velsa Audio" / "Velsa Tavlo" / "Velsa Tavlo.settings";
}

std::optional<TavloSettings> import_legacy_settings() {
    auto path = legacy_settings_path();
    if (!path)
        return std::nullopt;
    auto content = platform::read_regular_file(*path, storage::max_small_state_file_bytes);
    if (!content || !text::is_valid_utf8(*content))
        return std::nullopt;
    // Malformed XML is no failure here: the scan keeps the entries before the error, and settings
    // without an entry fall back as above.
    return settings_from_legacy_values(scan_legacy_values(*content));
}

} // namespace tavlo::settings
