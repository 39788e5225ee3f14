// The desktop's programs on Linux: zenity's folder dialog, xdg-open and the project's PE version helper.
#include "platform/desktop_commands.hpp"

namespace tavlo::platform {

ChildCommand folder_chooser_command() {
    ChildCommand command;
    command.program = "zenity";
    command.arguments = {"--file-selection", "--directory"};
    command.creation_flags = create_no_window;
    return command;
}

ChildCommand link_opener_command(std::string_view link) {
    ChildCommand command;
    command.program = "xdg-open";
    command.arguments = {std::string(link)};
    // The opener may leave a browser running that keeps whatever streams it was given, so none of
    // them is a pipe this process waits on; its output goes to standard error, never into standard
    // output, which the headless harness speaks on.
    command.output = ChildOutput::ToStandardError;
    command.error = ChildOutput::Inherit;
    return command;
}

ChildCommand version_query_command(const std::filesystem::path& file) {
    ChildCommand command;
    command.program = "tavlo-pe-version";
    // The path travels as an argument of its own, after "--" so no path reads as an option.
    command.arguments = {"--", file.native()};
    command.creation_flags = create_no_window;
    return command;
}

} // namespace tavlo::platform
