// Starting an update's installer on Linux: a child program with the feed's words as its arguments.
#include "platform/update_installer.hpp"

#include <sstream>
#include <string>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/path_utf8.hpp"

namespace tavlo::platform {

Status start_update_installer(const std::filesystem::path& installer, std::string_view arguments) {
    ChildCommand command;
    command.program = path_to_utf8(installer);
    std::istringstream words{std::string(arguments)};
    for (std::string word; words >> word;)
        command.arguments.push_back(word);
    command.output = ChildOutput::ToStandardError;
    command.error = ChildOutput::ToStandardError;
    return start_child(command);
}

} // namespace tavlo::platform
