// The bundle removal on Linux: a fixed shell script, elevated through pkexec when the folder needs
// it, or again through pkexec when the removal with the user's own rights was refused.
#include "platform/elevated_removal.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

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

static constexpr const char* elevation_program = "pkexec";

static ChildCommand removal_command(const std::filesystem::path& bundle, bool elevated) {
    ChildCommand command;
    std::vector<std::string> script_arguments = {"/bin/sh", "-c", removal_script, script_name,
                                                 bundle.native()};
    if (elevated) {
        command.program = elevation_program;
        command.arguments = std::move(script_arguments);
    } else {
        command.program = script_arguments.front();
        command.arguments.assign(script_arguments.begin() + 1, script_arguments.end());
    }
    return command;
}

ChildCommand elevated_removal_command(const std::filesystem::path& bundle) {
    return removal_command(bundle, needs_elevation(bundle.parent_path()));
}

// The user may not do `mode` to `folder` for lack of permission. Other failures (a read-only file
// system above all) are no lack of permission: elevation does not help with them.
static bool denied(const std::filesystem::path& folder, int mode) {
    return ::access(folder.c_str(), mode) != 0 && errno == EACCES;
}

// Only its owner, the folder's owner or root may remove an entry of a sticky folder.
static bool guarded_by_sticky_folder(const struct stat& folder, const struct stat& entry) {
    const uid_t user = ::geteuid();
    return (folder.st_mode & S_ISVTX) != 0 && entry.st_uid != user && folder.st_uid != user;
}

// What is left at `bundle` holds something the user may not remove: a folder on the way that the
// user may not change, search or list, or an entry of a sticky folder that belongs to someone else
// (a bundle an elevated installer put there belongs to root, for example). Links are not followed.
static bool removal_refused_to_user(const std::filesystem::path& bundle) {
    struct stat entry {};
    struct stat folder {};
    const auto parent = bundle.parent_path();
    if (::lstat(bundle.c_str(), &entry) != 0 || ::stat(parent.c_str(), &folder) != 0)
        return false;
    if (denied(parent, W_OK | X_OK) || guarded_by_sticky_folder(folder, entry))
        return true;
    if (!S_ISDIR(entry.st_mode))
        return false;
    std::vector<std::filesystem::path> pending = {bundle};
    while (!pending.empty()) {
        const auto current = std::move(pending.back());
        pending.pop_back();
        if (denied(current, R_OK | W_OK | X_OK) || ::lstat(current.c_str(), &folder) != 0)
            return true;
        std::error_code error;
        std::filesystem::directory_iterator entries(current, error);
        for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
            if (::lstat(entries->path().c_str(), &entry) != 0)
                continue;
            if (guarded_by_sticky_folder(folder, entry))
                return true;
            if (S_ISDIR(entry.st_mode))
                pending.push_back(entries->path());
        }
        if (error == std::errc::permission_denied)
            return true;
    }
    return false;
}

std::optional<ChildCommand> elevated_retry_command(const ChildCommand& failed,
                                                   const std::filesystem::path& bundle) {
    if (failed.program == elevation_program || !removal_refused_to_user(bundle))
        return std::nullopt;
    return removal_command(bundle, true);
}

} // namespace tavlo::platform
