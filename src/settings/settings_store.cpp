// Loading and writing the settings file.
#include "settings/settings_store.hpp"

#include "platform/regular_file.hpp"
#include "settings/legacy_import.hpp"
#include "settings/settings_json.hpp"
#include "storage/app_paths.hpp"
#include "storage/state_files.hpp"
#include "text/unicode_space.hpp"

namespace tavlo::settings {

// The settings file as a record, when it can be read at all.
static std::optional<TavloSettings> read_settings_file() {
    auto path = storage::settings_file_path();
    if (!path)
        return std::nullopt;
    auto content = platform::read_regular_file(*path, storage::max_small_state_file_bytes);
    if (!content)
        return std::nullopt;
    auto settings = parse_settings_json(*content);
    if (!settings)
        return std::nullopt;
    return std::move(*settings);
}

TavloSettings load_settings() {
    if (auto stored = read_settings_file()) {
        if (stored->schema == current_schema)
            return std::move(*stored);
        if (stored->schema == upgradable_schema) {
            stored->schema = current_schema;
            // A refused or failed write leaves schema 2 in the file; the upgrade runs again next time.
            (void)write_settings(*stored);
            return std::move(*stored);
        }
        // Any other schema is treated like a missing file; an import may replace it.
    }
    auto imported = import_legacy_settings();
    if (!imported)
        return default_settings();
    // A refused write leaves the settings file as it was, so the same import runs at the next call.
    (void)write_settings(*imported);
    return std::move(*imported);
}

Status validate_settings(const TavloSettings& settings) {
    if (settings.schema != current_schema || !is_supported_language(settings.language) ||
        !(settings.install_vst3 || settings.install_audio_unit))
        return failure(invalid_settings_text);
    if (settings.custom_vst3_enabled && text::is_blank(settings.custom_vst3_directory))
        return failure(blank_custom_folder_text);
    return {};
}

Status write_settings(const TavloSettings& settings) {
    if (auto valid = validate_settings(settings); !valid)
        return valid;
    auto path = storage::settings_file_path();
    if (!path)
        return failure(path.error());
    return storage::write_json_state_file(*path, settings_to_object(settings));
}

} // namespace tavlo::settings
