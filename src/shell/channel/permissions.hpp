// What a page may call: the grant table of the window "main" and the access check at the command bridge.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo::shell::channel {

// Whether the calling page belongs to the application's own origin.
enum class PageOrigin { Local, Remote };

struct CallSite {
    std::string_view window_label;
    PageOrigin origin;
};

// Built-in commands of the shell travel as "shell:<group>.<command>"; every other name is one of the
// program's own commands.
inline constexpr std::string_view builtin_prefix = "shell:";

struct BuiltinCommand {
    std::string_view group;
    std::string_view command;
    friend bool operator==(const BuiltinCommand&, const BuiltinCommand&) = default;
};

// The group and command of a built-in name; nothing for an own command's name.
[[nodiscard]] std::optional<BuiltinCommand> parse_builtin(std::string_view name);

struct Grant {
    BuiltinCommand command;
    std::vector<std::string> window_labels;
    PageOrigin origin;
};

class GrantTable {
public:
    // The one capability, resolved: the default sets of the nine command groups plus the start of a
    // window drag, for local pages of the window "main". Deliberately wider than the four built-ins
    // the shell answers (events.listen and unlisten, windows.start_dragging and
    // drag_region_toggle_maximize): it is the whole capability, so a built-in outside it is refused
    // as not allowed, and one inside it that the shell does not offer is answered as not found.
    [[nodiscard]] static GrantTable for_main_window();

    [[nodiscard]] bool grants(const CallSite& site, const BuiltinCommand& command) const;
    [[nodiscard]] std::span<const Grant> entries() const { return m_grants; }

private:
    std::vector<Grant> m_grants;
};

enum class Access { Allowed, Refused };

// The access check run for every call before it is dispatched. Built-in commands need a matching
// grant; own commands carry no permission entries, so a local page reaches all of them and a
// remote page none.
[[nodiscard]] Access check_access(const GrantTable& grants, const CallSite& site, std::string_view command);

// The rejection of a refused call; it names the command.
[[nodiscard]] std::string command_refused_text(std::string_view command);

} // namespace tavlo::shell::channel
