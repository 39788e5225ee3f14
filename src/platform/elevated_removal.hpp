// The child process that removes one VST3 bundle, elevated when its folder needs it.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/child_process.hpp"

namespace tavlo::platform {

// A child that removes the bundle (a folder or a file) if it is present and exits non-zero with a
// message on its error output when it cannot. The path reaches the child only as an argument of its
// own, never as part of a script.
[[nodiscard]] ChildCommand elevated_removal_command(const std::filesystem::path& bundle);

// After `failed`, a command of elevated_removal_command(bundle), ended without removing the bundle:
// the same removal with elevated rights when `failed` ran with the user's own rights and what is
// left of the bundle is refused to the user for lack of permission (elevation can overcome that);
// nothing otherwise, also when `failed` was already elevated.
[[nodiscard]] std::optional<ChildCommand> elevated_retry_command(const ChildCommand& failed,
                                                                 const std::filesystem::path& bundle);

} // namespace tavlo::platform
