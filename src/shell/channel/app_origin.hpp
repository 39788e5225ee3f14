// The addresses the shell serves the embedded front end and its command channel under.
#pragma once

#include <string_view>

namespace tavlo::shell::channel {

inline constexpr std::string_view app_scheme = "tavlo";
inline constexpr std::string_view app_origin = "tavlo://localhost";
inline constexpr std::string_view ipc_scheme = "ipc";

} // namespace tavlo::shell::channel
