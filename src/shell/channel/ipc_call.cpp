// Reading one call of the command channel.
#include "shell/channel/ipc_call.hpp"

#include <fmt/format.h>

#include "shell/assets/asset_request.hpp"
#include "json/value.hpp"

namespace tavlo::shell::channel {

// Both tests must pass for Local. The header is compared whole, so a missing header, another port
// or a different letter case gives Remote.
PageOrigin classify_call_origin(std::optional<std::string_view> origin_header, std::string_view page_uri,
                                std::string_view page_origin) {
    if (!origin_header || *origin_header != page_origin)
        return PageOrigin::Remote;
    // The page's address must be the origin itself or lie below it ("tavlo://localhost/...").
    if (!page_uri.starts_with(page_origin))
        return PageOrigin::Remote;
    std::string_view rest = page_uri.substr(page_origin.size());
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#')
        return PageOrigin::Remote;
    return PageOrigin::Local;
}

std::string_view origin_of(std::string_view address) {
    std::size_t authority = address.find("://");
    if (authority == std::string_view::npos)
        return address;
    return address.substr(0, address.find_first_of("/?#", authority + 3));
}

std::string_view answer_readable_by(Access access, std::string_view page_origin) {
    return access == Access::Refused ? std::string_view("*") : page_origin;
}

std::string command_name_from_path(std::string_view path) {
    // One leading slash goes before decoding, so "/shell%3Aevents.listen" becomes
    // "shell:events.listen", and an escaped slash stays part of the name.
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return assets::percent_decode(path);
}

Result<std::optional<nlohmann::json>>
decode_call_arguments(std::string_view command, std::string_view content_type, std::string_view body) {
    // Success with an empty optional means raw bytes, which is distinct from a failure.
    if (content_type.starts_with("application/octet-stream"))
        return std::optional<nlohmann::json>();
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return std::optional<nlohmann::json>(nlohmann::json::object());
    auto value = json::parse_value(body);
    if (!value)
        return failure(fmt::format("invalid args for command `{}`: {}", command, value.error()));
    return std::optional<nlohmann::json>(std::move(*value));
}

// Keep these two tests in step with decode_call_arguments, or one call could carry only one of the
// two argument forms.
std::optional<json::ExactValue> exact_call_arguments(std::string_view content_type, std::string_view body) {
    if (content_type.starts_with("application/octet-stream") ||
        body.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return std::nullopt;
    auto value = json::parse_exact_value(body);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

} // namespace tavlo::shell::channel
