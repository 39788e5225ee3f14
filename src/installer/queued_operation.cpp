// The frame shared by install_product and uninstall_product: guard, identifier, queue and ending.
#include "installer/queued_operation.hpp"

#include <mutex>

#include "catalog/catalog_rules.hpp"
#include "catalog/product_id.hpp"
#include "command/update_activity_gate.hpp"

namespace tavlo::installer {

// Runs one operation at a time: run_queued_operation takes a queue place, begins an operation at
// the update gate, checks the identifier and calls the work under the queue's lock, then turns its
// result into JSON. find_install_product is the catalogue lookup for such work, and it passes on a
// failed load as its own failure.
Result<catalog::CatalogProduct> find_install_product(std::string_view product_id) {
    auto catalogue = catalog::load_install_catalogue();
    if (!catalogue)
        return failure(catalogue.error());
    return catalog::find_catalogue_product(std::move(*catalogue), product_id);
}

Result<json::OrderedJson> run_queued_operation(command::CommandContext& context, std::string_view product_id,
                                               const QueuedWork& work) {
    // The place drawn when the call arrived; a refusal below gives it up at once.
    auto ticket = std::move(context.install_ticket);
    // A call that brought no ticket gets its place here, before the gate is asked.
    if (!ticket)
        ticket = std::make_shared<command::FifoLock::Ticket>(context.state.install_queue.reserve());
    auto guard = context.state.update_gate.begin_operation();
    if (!guard)
        return failure(guard.error());
    if (!catalog::is_valid_product_id(product_id))
        return failure(catalog::invalid_product_id_text);

    emit_step(context.app, product_id, queued_step);
    Result<ProductOperationResult> outcome;
    {
        context.state.install_queue.lock(*ticket);
        // The ticket has already locked the queue; adopt_lock leaves the guard only the unlocking,
        // which happens even if work throws.
        std::lock_guard queue(context.state.install_queue, std::adopt_lock);
        outcome = work(product_id);
        if (!outcome)
            emit_failed(context.app, product_id, outcome.error());
    }
    guard->release();
    if (!outcome)
        return failure(std::move(outcome.error()));
    return product_operation_result_json(*outcome);
}

} // namespace tavlo::installer
