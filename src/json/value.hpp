// Free-form JSON values read by the strict reader into nlohmann::json (objects sorted by key).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "result/result.hpp"
#include "json/reader.hpp"

namespace tavlo::json {

// Reads one value at the reader's position. Integers stay integers; every other number, "-0"
// included, becomes a floating-point value. A key given twice keeps its last value.
[[nodiscard]] Result<nlohmann::json> read_value(Reader& reader);

// Reads a whole document of one value with only whitespace around it.
[[nodiscard]] Result<nlohmann::json> parse_value(std::string_view document,
                                                 Positions positions = Positions::Named);

} // namespace tavlo::json
