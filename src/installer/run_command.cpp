// Runs a prepared child to its end; exit code 0 is success, every failure one text led by a label.
#include "installer/run_command.hpp"

#include <fmt/format.h>

#include "text/unicode_space.hpp"
#include "text/utf8.hpp"

namespace tavlo::installer {

Status run_command(const platform::ChildCommand& command, std::string_view label) {
    platform::ChildCommand captured = command;
    captured.output = platform::ChildOutput::Capture;
    captured.error = platform::ChildOutput::Capture;
    auto exit = platform::run_child(captured);
    if (!exit)
        return failure(fmt::format("{}: {}", label, exit.error()));
    // Success is the exit code alone; whatever the child wrote is not looked at.
    if (exit->exit_code == 0)
        return {};
    const std::string message = text::utf8_lossy(exit->standard_error);
    const std::string_view trimmed = text::trim(message);
    if (trimmed.empty())
        return failure(std::string(label));
    return failure(fmt::format("{}: {}", label, trimmed));
}

} // namespace tavlo::installer
