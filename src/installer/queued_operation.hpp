// The frame shared by install_product and uninstall_product: guard, identifier, queue and ending.
#pragma once

#include <functional>
#include <string_view>

#include "catalog/catalog.hpp"
#include "command/command.hpp"
#include "installer/progress.hpp"
#include "result/result.hpp"

namespace tavlo::installer {

// The work of one operation once it holds the install queue. It emits its own steps, "completed"
// included; a failure text it gives is emitted as "failed" by the frame.
using QueuedWork = std::function<Result<ProductOperationResult>(std::string_view product_id)>;

// The product of the install catalogue with exactly this identifier, or the catalogue's failure text.
[[nodiscard]] Result<catalog::CatalogProduct> find_install_product(std::string_view product_id);

// Takes an OperationGuard (refused: its text, no event), checks the identifier (invalid: the guard
// is released, no event), emits "queued", waits for the install queue and runs `work`. Every path
// after "queued" ends the same way: the final event, then the queue released, then the guard
// released, then the answer.
[[nodiscard]] Result<json::OrderedJson>
run_queued_operation(command::CommandContext& context, std::string_view product_id, const QueuedWork& work);

} // namespace tavlo::installer
