// The page's own origin: the embedded files with their types and policy, and where the page may go.
#include "shell/common/page_server.hpp"

#include <fmt/format.h>

#include "shell/assets/asset_request.hpp"

namespace tavlo::shell {

// Cuts the path out of an address, answers that path from the embedded files, and tells by prefix
// whether an address lies under the page origin. Paths stay percent-encoded from encoded_path_of
// through serve_page to the asset lookup. The functions keep no state and work on their arguments
// alone.
std::string encoded_path_of(std::string_view address) {
    std::size_t authority = address.find("://");
    std::size_t start = authority == std::string_view::npos ? 0 : address.find_first_of("/?#", authority + 3);
    if (start == std::string_view::npos || address[start] != '/')
        return "/";
    return std::string(address.substr(start, address.find_first_of("?#", start) - start));
}

ShellResponse serve_page(const assets::AssetProvider& assets, std::string_view policy,
                         std::string_view encoded_path) {
    auto found = assets::serve_asset(assets, policy, encoded_path);
    if (!found) {
        std::string text = fmt::format("{} is not part of the application", encoded_path);
        return {not_found_status, "text/plain", {text.begin(), text.end()}, {}};
    }
    ShellResponse response{200, std::move(found->content_type), std::move(found->body), {}};
    if (found->content_security_policy)
        response.headers.emplace_back("Content-Security-Policy", std::move(*found->content_security_policy));
    return response;
}

bool belongs_to_page_origin(std::string_view page_origin, std::string_view address) {
    if (!address.starts_with(page_origin))
        return false;
    std::string_view rest = address.substr(page_origin.size());
    return rest.empty() || rest.front() == '/';
}

} // namespace tavlo::shell
