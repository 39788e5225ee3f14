// The command handler: matches a call's name against the command table and runs its body.
#include "app/dispatcher.hpp"

#include <fmt/format.h>
#include <memory>

namespace tavlo::app {

// Looks a call up by exact name in the command table and runs the entry's body, either at once on
// the calling thread or inside a spawned task. Both ways build the argument view over the call,
// run the body and answer through the call's own respond, with outcome_of turning an error text
// into a JSON error value. A name the table lacks is left for the caller to answer.
std::string command_not_found_text(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

static command::CommandOutcome outcome_of(Result<json::OrderedJson> result) {
    if (result)
        return std::move(*result);
    return std::unexpected(json::OrderedJson(std::move(result.error())));
}

bool invoke_handler(command::CommandContext& context, command::CommandCall call) {
    const CommandEntry* entry = nullptr;
    for (const auto& candidate : command_table()) {
        if (candidate.name == call.name) {
            entry = &candidate;
            break;
        }
    }
    if (!entry)
        return false;

    if (entry->runs_on == RunsOn::MainThread) {
        command::CommandArgs args(entry->name, call.arguments,
                                  call.exact_arguments ? &*call.exact_arguments : nullptr);
        call.respond(outcome_of(entry->body(context, args)));
        return true;
    }

    // A task takes its arguments itself, first, before any of its own work.
    auto moved = std::make_shared<command::CommandCall>(std::move(call));
    // The task gets its own copy of the context, so the ticket set below stays out of the
    // caller's.
    command::CommandContext task_context = context;
    // The place is reserved here, before the spawn, so installs queue in the order of their calls
    // and not in the order their tasks happen to start.
    if (entry->queue == Queue::Install)
        task_context.install_ticket =
            std::make_shared<command::FifoLock::Ticket>(context.state.install_queue.reserve());
    context.tasks.spawn([task_context, moved, body = entry->body, name = entry->name]() mutable {
        command::CommandArgs args(name, moved->arguments,
                                  moved->exact_arguments ? &*moved->exact_arguments : nullptr);
        auto result = body(task_context, args);
        moved->respond(outcome_of(std::move(result)));
    });
    return true;
}

} // namespace tavlo::app
