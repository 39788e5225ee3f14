// The link opener and the folder chooser: commands that hand work to the desktop's own programs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "command/command.hpp"
#include "result/result.hpp"

namespace tavlo::app {

inline constexpr const char* invalid_link_text = "This link is invalid.";
inline constexpr const char* unverified_link_text = "Velsa Tavlo only opens verified Velsa Audio links.";

// Opens a secure link to the maker's web site (the domain or any sub-domain of it) in the default
// browser, handing over the link as the URL parser serialises it; every other link is refused.
[[nodiscard]] Status open_verified_link(std::string_view link);

// Shows the folder dialog while holding an operation guard; nothing when no folder was chosen.
[[nodiscard]] Result<std::optional<std::string>> choose_directory(command::UpdateActivityGate& gate);

[[nodiscard]] Result<json::OrderedJson> open_external_command(command::CommandContext&,
                                                              const command::CommandArgs& args);
[[nodiscard]] Result<json::OrderedJson> choose_directory_command(command::CommandContext&,
                                                                 const command::CommandArgs&);

} // namespace tavlo::app
