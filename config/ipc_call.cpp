// Reading one call of the command channel.
#include "config/ipc_call.hpp"

#include <fmt/format.h>

#include "config/app_config.hpp"
#include "config/asset_request.hpp"
#include "json/value.hpp"

namespace tavlo::config {

PageOrigin classify_call_origin(std::optional<std::string_view> origin_header, std::string_view page_uri) {
    // A missing header counts as remote, and the comparison is exact, so a differing case or a
    // trailing slash is remote too.
    if (!origin_header || *origin_header != app_origin)
        return PageOrigin::Remote;
    // The page's address must be the origin itself or lie below it ("tavlo://localhost/...").
    if (!page_uri.starts_with(app_origin))
        return PageOrigin::Remote;
    std::string_view rest = page_uri.substr(app_origin.size());
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#')
        return PageOrigin::Remote;
    return PageOrigin::Local;
}

std::string command_name_from_path(std::string_view path) {
    // One slash at most is dropped, and before decoding, so "/%2Fa" yields "/a".
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return percent_decode(path);
}

Result<std::optional<nlohmann::json>>
decode_call_arguments(std::string_view command, std::string_view content_type, std::string_view body) {
    // Tested before the body is looked at, so raw bytes never reach the JSON parser; the empty
    // optional is a success, distinct from a failure.
    if (content_type.starts_with("application/octet-stream"))
        return std::optional<nlohmann::json>();
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return std::optional<nlohmann::json>(nlohmann::json::object());
    auto value = json::parse_value(body);
    if (!value)
        return failure(fmt::format("invalid args for command `{}`: {}", command, value.error()));
    return std::optional<nlohmann::json>(std::move(*value));
}

} // namespace tavlo::config
