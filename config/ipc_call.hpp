// Reading one call of the command channel: where it came from, its command name and its arguments.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "config/permissions.hpp"
#include "result/result.hpp"

namespace tavlo::config {

// A call is local only when the web view says it came from the application's origin and the page
// shown in the view belongs to that origin too.
[[nodiscard]] PageOrigin classify_call_origin(std::optional<std::string_view> origin_header,
                                              std::string_view page_uri);

// The command name of a channel path such as "/get_settings" (percent escapes decoded).
[[nodiscard]] std::string command_name_from_path(std::string_view path);

// The JSON arguments of a call. A body sent as application/octet-stream is a raw bytes payload
// (nothing); an empty body is the empty object; otherwise the body must be one JSON value.
[[nodiscard]] Result<std::optional<nlohmann::json>>
decode_call_arguments(std::string_view command, std::string_view content_type, std::string_view body);

} // namespace tavlo::config
