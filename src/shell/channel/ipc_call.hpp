// Reading one call of the command channel: where it came from, its command name and its arguments.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "result/result.hpp"
#include "shell/channel/app_origin.hpp"
#include "shell/channel/permissions.hpp"
#include "json/exact_value.hpp"

namespace tavlo::shell::channel {

// A call is local only when the web view says it came from the page origin and the page shown in
// the view belongs to that origin too. The page origin is the application's own, or in development
// builds showing the development server's page, that server's.
[[nodiscard]] PageOrigin classify_call_origin(std::optional<std::string_view> origin_header,
                                              std::string_view page_uri,
                                              std::string_view page_origin = app_origin);

// The origin of an absolute address: its scheme, "://" and authority ("http://localhost:1420" of
// "http://localhost:1420/"); the address itself when it has no path.
[[nodiscard]] std::string_view origin_of(std::string_view address);

// Who may read a channel answer (its Access-Control-Allow-Origin). Answers go to the page origin
// only; a refusal is readable by any caller, so a page of another origin learns which command was
// refused and why, and nothing more: a refused call never runs.
[[nodiscard]] std::string_view answer_readable_by(Access access, std::string_view page_origin);

// The command name of a channel path such as "/get_settings" (percent escapes decoded).
[[nodiscard]] std::string command_name_from_path(std::string_view path);

// The JSON arguments of a call. A body sent as application/octet-stream is a raw bytes payload
// (nothing); an empty body is the empty object; otherwise the body must be one JSON value.
[[nodiscard]] Result<std::optional<nlohmann::json>>
decode_call_arguments(std::string_view command, std::string_view content_type, std::string_view body);

// The same arguments with every number kept as written, for the records that the strict reader
// decodes; nothing where decode_call_arguments gives no JSON value or fails.
[[nodiscard]] std::optional<json::ExactValue> exact_call_arguments(std::string_view content_type,
                                                                   std::string_view body);

} // namespace tavlo::shell::channel
