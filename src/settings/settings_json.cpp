// The defaults of the settings record, its compact JSON form and its readers.
#include "settings/settings_json.hpp"

#include <filesystem>

#include "platform/environment.hpp"
#include "platform/path_utf8.hpp"
#include "json/record_table.hpp"

namespace tavlo::settings {

// Every key may be missing: reading starts from the defaults, which a missing key keeps. Texts are
// written with invalid UTF-8 replaced, so that writing the record can never fail.
static constexpr json::RecordTable settings_table{
    "TavloSettings",
    json::Fields{
        json::field("schema", &TavloSettings::schema),
        json::field("language", &TavloSettings::language, json::LossyTextCodec{}),
        json::field("installVst3", &TavloSettings::install_vst3),
        json::field("installAudioUnit", &TavloSettings::install_audio_unit),
        json::field("customVst3Enabled", &TavloSettings::custom_vst3_enabled),
        json::field("customVst3Directory", &TavloSettings::custom_vst3_directory, json::LossyTextCodec{}),
        json::field("contentDirectory", &TavloSettings::content_directory, json::LossyTextCodec{}),
        json::field("checkTavloUpdatesAutomatically", &TavloSettings::check_tavlo_updates_automatically),
        json::field("downloadTavloUpdatesAutomatically",
                    &TavloSettings::download_tavlo_updates_automatically),
        json::field("installTavloUpdatesAutomatically", &TavloSettings::install_tavlo_updates_automatically),
    },
    json::RecordRules{.missing = json::MissingKeys::KeepDefault},
};

std::string default_content_directory() {
    // A set but empty PUBLIC counts as set and gives the relative "Documents/Velsa Audio".
    const std::filesystem::path base =
        platform::path_from_utf8(platform::get_env("PUBLIC").value_or("C:\\Users\\Public"));
    return platform::path_to_utf8(base / "Documents" / "Velsa Audio");
}

TavloSettings default_settings() {
    TavloSettings settings;
    settings.content_directory = default_content_directory();
    return settings;
}

json::OrderedJson settings_to_object(const TavloSettings& settings) {
    return json::write_record(settings_table, settings);
}

std::string settings_to_json(const TavloSettings& settings) {
    return json::to_compact(settings_to_object(settings)).value_or(std::string());
}

static Result<TavloSettings> read_settings(std::string_view text, json::Positions positions) {
    return json::read_record_document(text, settings_table, default_settings(), positions);
}

Result<TavloSettings> parse_settings_json(std::string_view text) {
    return read_settings(text, json::Positions::Named);
}

// A parsed value is written out again, numbers as they were given, and read by the same record
// reader, so the argument and the file follow one set of rules; a parsed object yields its keys in
// ascending byte order.
static Result<TavloSettings> read_parsed(const json::ExactValue& value) {
    return read_settings(json::to_compact(value), json::Positions::Omitted);
}

Result<TavloSettings> settings_from_object(const json::ExactValue& object) {
    return read_parsed(object);
}
Result<TavloSettings> settings_from_array(const json::ExactValue& array) {
    return read_parsed(array);
}

} // namespace tavlo::settings
