// The command handler: matches a call's name against the command table and runs its body.
#pragma once

#include <span>
#include <string_view>

#include "command/command.hpp"

namespace tavlo::app {

enum class RunsOn { MainThread, Task };

// Whether a task command waits in the install queue; its place is drawn when the call arrives.
enum class Queue { None, Install };

using CommandBody = Result<json::OrderedJson> (*)(command::CommandContext&, const command::CommandArgs&);

struct CommandEntry {
    std::string_view name;
    RunsOn runs_on;
    CommandBody body;
    Queue queue = Queue::None;
};

// The table of every command whose body exists in this build.
[[nodiscard]] std::span<const CommandEntry> command_table();

// Handles one call on the main thread. Answers false (and leaves the call unanswered) when no
// command of the table has exactly this name; the shell then rejects it as not found.
[[nodiscard]] bool invoke_handler(command::CommandContext& context, command::CommandCall call);

// "Command {name} not found".
[[nodiscard]] std::string command_not_found_text(std::string_view name);

} // namespace tavlo::app
