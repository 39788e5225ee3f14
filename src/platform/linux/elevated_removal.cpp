// The bundle removal on Linux: a fixed shell script, elevated through pkexec only when needed.
#include "platform/elevated_removal.hpp"

#include <unistd.h>

namespace tavlo::platform {

// The path arrives as "$1" and is never part of the script's text, so no character of it can
// change what the script does. "--" keeps a path that starts with "-" from reading as an option.
static constexpr const char* removal_script = "if [ -e \"$1\" ] || [ -L \"$1\" ]; then rm -rf -- \"$1\"; fi";

// Names the script in error messages ("$0").
static constexpr const char* script_name = "tavlo-remove-bundle";

// Elevation is asked for only when the user may not change the folder that holds the bundle;
// a folder that does not exist holds no bundle, and the script then has nothing to do.
static bool needs_elevation(const std::filesystem::path& folder) {
    if (::access(folder.c_str(), F_OK) != 0)
        return false;
    return ::access(folder.c_str(), W_OK | X_OK) != 0;
}

ChildCommand elevated_removal_command(const std::filesystem::path& bundle) {
    ChildCommand command;
    std::vector<std::string> script_arguments = {"/bin/sh", "-c", removal_script, script_name,
                                                 bundle.native()};
    if (needs_elevation(bundle.parent_path())) {
        command.program = "pkexec";
        command.arguments = std::move(script_arguments);
    } else {
        command.program = script_arguments.front();
        command.arguments.assign(script_arguments.begin() + 1, script_arguments.end());
    }
    return command;
}

} // namespace tavlo::platform
