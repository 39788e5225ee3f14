// The defaults of the settings record, its compact JSON form and its readers.
#pragma once

#include <string>
#include <string_view>

#include "result/result.hpp"
#include "settings/tavlo_settings.hpp"
#include "json/exact_value.hpp"
#include "json/writer.hpp"

namespace tavlo::settings {

// PUBLIC (or "C:\Users\Public" when it is unset) joined with "Documents" and "Velsa Audio". Reads
// the environment on every call.
[[nodiscard]] std::string default_content_directory();

// The defaults of every field, the content folder included.
[[nodiscard]] TavloSettings default_settings();

// The record as a JSON object with its keys in declared order.
[[nodiscard]] json::OrderedJson settings_to_object(const TavloSettings& settings);

// The compact JSON text of the record, as the settings file and get_settings hold it.
[[nodiscard]] std::string settings_to_json(const TavloSettings& settings);

// Reads the whole text of a settings file: one object or array with only JSON whitespace around it.
[[nodiscard]] Result<TavloSettings> parse_settings_json(std::string_view text);

// Read an already parsed value (a command argument); their texts carry no position and reach the page.
[[nodiscard]] Result<TavloSettings> settings_from_object(const json::ExactValue& object);
[[nodiscard]] Result<TavloSettings> settings_from_array(const json::ExactValue& array);

} // namespace tavlo::settings
