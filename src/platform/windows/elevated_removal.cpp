// The bundle removal on Windows: PowerShell without a window starting an elevated, hidden
// PowerShell with the encoded removal script (Windows asks the user to allow it).
#include "platform/elevated_removal.hpp"

#include "platform/path_utf8.hpp"
#include "platform/powershell_script.hpp"

namespace tavlo::platform {

ChildCommand elevated_removal_command(const std::filesystem::path& bundle) {
    const std::string paths[] = {platform::path_to_utf8(bundle)};
    return windows_elevated_removal_command(paths);
}

std::optional<ChildCommand> elevated_retry_command(const ChildCommand&, const std::filesystem::path&) {
    // The removal already runs elevated: there is nothing further to ask for.
    return std::nullopt;
}

} // namespace tavlo::platform
