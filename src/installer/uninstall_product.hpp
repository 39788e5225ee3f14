// The uninstall_product command: remove a product's VST3 bundle and, on request, its creative data.
#pragma once

#include "command/command.hpp"
#include "result/result.hpp"

namespace tavlo::installer {

inline constexpr const char* no_bundle_name_text =
    "This product does not have a supported Windows bundle name.";

// Task command {"productId", "removeEverything"} -> ProductOperationResult.
[[nodiscard]] Result<json::OrderedJson> uninstall_product_command(command::CommandContext& context,
                                                                  const command::CommandArgs& args);

} // namespace tavlo::installer
