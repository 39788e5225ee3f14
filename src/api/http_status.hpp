// The standard reason phrases of HTTP statuses.
#pragma once

#include <optional>
#include <string_view>

namespace tavlo::api {

// "Not Found" for 404; nothing for a status without a standard phrase.
[[nodiscard]] std::optional<std::string_view> reason_phrase(long status);

} // namespace tavlo::api
