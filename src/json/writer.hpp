// Compact JSON writing: no blanks, keys in the order given, short escapes, UTF-8 kept as itself.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "result/result.hpp"

namespace tavlo::json {

// A record written with its keys in declared order.
using OrderedJson = nlohmann::ordered_json;

// Compact text of a value; fails only for text that is not valid UTF-8.
[[nodiscard]] Result<std::string> to_compact(const OrderedJson& value);
[[nodiscard]] Result<std::string> to_compact(const nlohmann::json& value);

// A JSON string literal of UTF-8 text, invalid bytes replaced by U+FFFD.
[[nodiscard]] std::string quote(std::string_view text);

// Re-reads a sorted value as an ordered one, keeping the (sorted) key order.
[[nodiscard]] OrderedJson to_ordered(const nlohmann::json& value);

} // namespace tavlo::json
