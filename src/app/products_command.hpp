// The page's product list command.
#pragma once

#include "command/command.hpp"

namespace tavlo::app {

// Fetches the catalogue (falling back to the cache file, then the built-in copy) and answers one
// product view per product, in ascending order of id.
[[nodiscard]] Result<json::OrderedJson> get_products_command(command::CommandContext& context,
                                                             const command::CommandArgs& args);

} // namespace tavlo::app
