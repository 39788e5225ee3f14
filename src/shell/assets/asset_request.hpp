// Turns a request of the page's own origin into the response: file lookup, policy and content type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets/embedded_front_end.hpp"

namespace tavlo::shell::assets {

struct AssetResponse {
    std::vector<std::uint8_t> body;
    std::string content_type;
    // The completed content security policy; only pages (".html") carry one.
    std::optional<std::string> content_security_policy;
};

// "%XX" becomes its byte; a "%" that starts no valid escape stays as it is.
[[nodiscard]] std::string percent_decode(std::string_view text);

// The request's path made ready for lookup: one trailing "/" removed, percent escapes decoded,
// "index.html" for an empty path, otherwise without its leading "/".
[[nodiscard]] std::string normalise_request_path(std::string_view request_path);

// The keys tried for a normalised path, in order: the path, path + ".html", path + "/index.html",
// then "/index.html".
[[nodiscard]] std::vector<std::string> candidate_keys(std::string_view path);

// Adds 'self' and the hash sources to "script-src" (creating it when the policy lacks it). A policy
// is returned unchanged when there is nothing to add.
[[nodiscard]] std::string complete_policy(std::string_view policy,
                                          const std::vector<std::string_view>& script_hashes);

// The response for one request path, or nothing when not even the page document can be had.
[[nodiscard]] std::optional<AssetResponse> serve_asset(const AssetProvider& assets, std::string_view policy,
                                                       std::string_view request_path);

} // namespace tavlo::shell::assets
