// The defaults of the settings record, its compact JSON form and its readers.
#include "settings/settings_json.hpp"

#include <array>
#include <filesystem>

#include "json/record.hpp"
#include "platform/environment.hpp"
#include "platform/path_utf8.hpp"
#include "text/utf8.hpp"

namespace tavlo::settings {

std::string default_content_directory() {
    // A set but empty PUBLIC counts as set and gives the relative "Documents/Velsa Audio".
    const std::filesystem::path base = platform::path_from_utf8(platform::get_env("PUBLIC").value_or("C:\\Users\\Public"));
    return platform::path_to_utf8(base / "Documents" / "Velsa Audio");
}

TavloSettings default_settings() {
    TavloSettings settings;
    settings.contentDirectory = default_content_directory();
    return settings;
}

json::OrderedJson settings_to_object(const TavloSettings& settings) {
    // Texts are made valid UTF-8 here so that writing the object can never fail.
    json::OrderedJson object = json::OrderedJson::object();
    object["schema"] = settings.schema;
    object["language"] = text::utf8_lossy(settings.language);
    object["installVst3"] = settings.installVst3;
    object["installAudioUnit"] = settings.installAudioUnit;
    object["customVst3Enabled"] = settings.customVst3Enabled;
    object["customVst3Directory"] = text::utf8_lossy(settings.customVst3Directory);
    object["contentDirectory"] = text::utf8_lossy(settings.contentDirectory);
    object["checkTavloUpdatesAutomatically"] = settings.checkTavloUpdatesAutomatically;
    object["downloadTavloUpdatesAutomatically"] = settings.downloadTavloUpdatesAutomatically;
    object["installTavloUpdatesAutomatically"] = settings.installTavloUpdatesAutomatically;
    return object;
}

std::string settings_to_json(const TavloSettings& settings) {
    return json::to_compact(settings_to_object(settings)).value_or(std::string());
}

template <typename T, typename Read>
static json::Field field(std::string_view key, T& target, Read read) {
    return json::Field{
        key,
        [&target, read](json::Reader& reader) -> Status {
            auto value = read(reader);
            if (!value)
                return failure(value.error());
            target = std::move(*value);
            return {};
        },
        // The record starts from the defaults, so a missing key keeps its default.
        [] {},
    };
}

static Result<TavloSettings> read_settings(std::string_view text, json::Positions positions) {
    TavloSettings settings = default_settings();
    const std::array fields = {
        field("schema", settings.schema, json::read_u8),
        field("language", settings.language, json::read_string),
        field("installVst3", settings.installVst3, json::read_bool),
        field("installAudioUnit", settings.installAudioUnit, json::read_bool),
        field("customVst3Enabled", settings.customVst3Enabled, json::read_bool),
        field("customVst3Directory", settings.customVst3Directory, json::read_string),
        field("contentDirectory", settings.contentDirectory, json::read_string),
        field("checkTavloUpdatesAutomatically", settings.checkTavloUpdatesAutomatically, json::read_bool),
        field("downloadTavloUpdatesAutomatically", settings.downloadTavloUpdatesAutomatically, json::read_bool),
        field("installTavloUpdatesAutomatically", settings.installTavloUpdatesAutomatically, json::read_bool),
    };
    auto read = json::read_record_document(text, "TavloSettings", fields, json::UnknownKeys::Skip, positions);
    if (!read)
        return failure(read.error());
    return settings;
}

Result<TavloSettings> parse_settings_json(std::string_view text) { return read_settings(text, json::Positions::Named); }

// A parsed value is written out again, numbers as they were given, and read by the same record
// reader, so the argument and the file follow one set of rules; a parsed object yields its keys in
// ascending byte order.
static Result<TavloSettings> read_parsed(const json::ExactValue& value) {
    return read_settings(json::to_compact(value), json::Positions::Omitted);
}

Result<TavloSettings> settings_from_object(const json::ExactValue& object) { return read_parsed(object); }
Result<TavloSettings> settings_from_array(const json::ExactValue& array) { return read_parsed(array); }

} // namespace tavlo::settings
