// The command that starts the application's own uninstaller and closes the application.
#include "updater/self_uninstall.hpp"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <system_error>
#include <thread>

#include "command/update_activity_gate.hpp"
#include "platform/child_process.hpp"
#include "platform/environment.hpp"
#include "platform/path_utf8.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace tavlo::updater {

namespace {

constexpr auto exit_delay = std::chrono::milliseconds(180);

// Closes the application a moment after the page got its answer; the guard keeps updates out
// until the exit has been asked for.
void exit_after_delay(command::AppHandlePtr app, command::OperationGuard guard) {
    std::this_thread::sleep_for(exit_delay);
    app->exit(0);
    guard.release();
}

} // namespace

bool is_uninstaller_file_name(const std::filesystem::path& path) {
    const auto exact = platform::path_to_exact_utf8(path.filename());
    if (!exact)
        return false;
    const std::string lower = text::ascii_lower(*exact);
    return lower.starts_with("unins") && lower.ends_with(".exe");
}

std::optional<std::filesystem::path> pick_uninstaller(std::vector<std::filesystem::path> entries) {
    std::erase_if(entries,
                  [](const std::filesystem::path& entry) { return !is_uninstaller_file_name(entry); });
    if (entries.empty())
        return std::nullopt;
    // Byte order of valid UTF-8 is code point order, with case kept.
    return *std::ranges::min_element(entries, {}, [](const std::filesystem::path& entry) {
        return platform::path_to_utf8(entry.filename());
    });
}

Result<json::OrderedJson> uninstall_tavlo_command(command::CommandContext& context,
                                                  const command::CommandArgs&) {
    auto guard = context.state.update_gate.begin_operation();
    if (!guard)
        return failure(guard.error());

    auto application = platform::executable_path();
    if (!application)
        return failure(fmt::format("Velsa Tavlo could not locate its application: {}", application.error()));
    const std::filesystem::path folder = application->parent_path();
    if (folder.empty())
        return failure("Velsa Tavlo could not locate its installation folder.");

    std::error_code error;
    std::filesystem::directory_iterator listing(folder, error);
    if (error)
        return failure(
            fmt::format("Velsa Tavlo could not inspect its installation folder: {}", error.message()));
    std::vector<std::filesystem::path> entries;
    for (auto it = std::filesystem::begin(listing); it != std::filesystem::end(listing);
         it.increment(error)) {
        if (error)
            break;
        entries.push_back(folder / it->path().filename());
    }

    auto uninstaller = pick_uninstaller(std::move(entries));
    if (!uninstaller)
        return failure("The Velsa Tavlo uninstaller could not be found.");

    platform::ChildCommand command;
    command.program = platform::path_to_utf8(*uninstaller);
    command.arguments = {"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART"};
    // Standard input and output may be a harness's protocol channel: the uninstaller reads nothing
    // and its text goes to standard error.
    command.input = platform::ChildInput::Empty;
    command.output = platform::ChildOutput::ToStandardError;
    command.error = platform::ChildOutput::Inherit;
    if (auto started = platform::start_child(command); !started)
        return failure(fmt::format("The Velsa Tavlo uninstaller could not be started: {}", started.error()));

    try {
        std::thread(exit_after_delay, context.app, std::move(*guard)).detach();
    } catch (const std::system_error&) {
        // The uninstaller already runs: close at once rather than stay open beside it.
        context.app->exit(0);
    }
    return json::OrderedJson(nullptr);
}

} // namespace tavlo::updater
