// The page's own origin: the embedded files with their types and policy, and where the page may go.
#pragma once

#include <string_view>

#include "shell/assets/embedded_front_end.hpp"
#include "shell/common/shell_response.hpp"

namespace tavlo::shell {

inline constexpr int not_found_status = 404;

// The answer to a request of the page origin: the file (or the page as the fallback) with its type
// and, for pages, the completed content security policy; a 404 naming the path when not even the
// page can be had. `encoded_path` is the request's path as it was sent. Safe on any thread.
[[nodiscard]] ShellResponse serve_page(const assets::AssetProvider& assets, std::string_view policy,
                                       std::string_view encoded_path);

// Whether the web view may show `address`: the page origin itself or any address below it.
[[nodiscard]] bool belongs_to_page_origin(std::string_view page_origin, std::string_view address);

} // namespace tavlo::shell
