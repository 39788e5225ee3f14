// Environment variables and the program's own location on Linux.
#include <cstdlib>
#include <system_error>

#include "platform/environment.hpp"

namespace tavlo::platform {

// An unset variable gives nullopt, but one set to nothing gives an empty string, so callers that
// need a usable value test for both.
std::optional<std::string> get_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

static std::filesystem::path home_dir() {
    if (auto home = get_env("HOME"); home && !home->empty())
        return *home;
    return "/tmp";
}

// A relative value is passed over just like an empty one: with HOME=/home/a, XDG_DATA_HOME=data
// still yields /home/a/.local/share.
static std::filesystem::path xdg_dir(const char* variable, const char* fallback_under_home) {
    if (auto value = get_env(variable);
        value && !value->empty() && std::filesystem::path(*value).is_absolute())
        return *value;
    return home_dir() / fallback_under_home;
}

// A variable that is set but empty counts as set and stays empty.
static void set_if_unset(const char* name, const std::filesystem::path& value) {
    if (!get_env(name))
        ::setenv(name, value.c_str(), 0);
}

// setenv must not run while another thread reads the environment, so this belongs before other
// threads start.
void fill_platform_environment() {
    // Per-user machine-local data, per-user roaming configuration, the shared documents root and the
    // folder that holds the shared plug-in folder "VST3".
    set_if_unset("LOCALAPPDATA", xdg_dir("XDG_DATA_HOME", ".local/share"));
    set_if_unset("APPDATA", xdg_dir("XDG_CONFIG_HOME", ".config"));
    set_if_unset("PUBLIC", home_dir());
    set_if_unset("COMMONPROGRAMFILES", home_dir() / ".vst3-common");
}

Result<std::filesystem::path> executable_path() {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return failure(error.message());
    return self;
}

// Drops the reason for a failure; executable_path keeps it.
std::optional<std::filesystem::path> executable_dir() {
    auto self = executable_path();
    if (!self)
        return std::nullopt;
    return self->parent_path();
}

} // namespace tavlo::platform
