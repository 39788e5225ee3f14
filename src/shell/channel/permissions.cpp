// The grant table of the window "main" and the access check.
#include "shell/channel/permissions.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace tavlo::shell::channel {

namespace {

// Ties a group name to a view of its command array. The arrays have static storage, so the views
// here and those copied into each Grant stay valid for the whole run.
struct GroupDefaults {
    std::string_view group;
    std::span<const std::string_view> commands;
};

using namespace std::string_view_literals;

// The default set of each command group: what a page may ask of the shell without further grants.
constexpr std::array paths_defaults{"basename"sv, "dirname"sv,   "extname"sv, "is_absolute"sv,
                                    "join"sv,     "normalize"sv, "resolve"sv, "resolve_directory"sv};
// Being listed gets a command past the access check and no further. "listen" and "unlisten" have a
// branch in CommandChannel::handle_builtin, while "emit" and "emit_to" end there as not found.
constexpr std::array events_defaults{"emit"sv, "emit_to"sv, "listen"sv, "unlisten"sv};
// "start_dragging" is not in this list; for_main_window grants it separately.
// "drag_region_toggle_maximize" is the entry here that handle_builtin acts on.
constexpr std::array windows_defaults{"title"sv,
                                      "theme"sv,
                                      "inner_size"sv,
                                      "outer_size"sv,
                                      "inner_position"sv,
                                      "outer_position"sv,
                                      "scale_factor"sv,
                                      "cursor_position"sv,
                                      "current_monitor"sv,
                                      "primary_monitor"sv,
                                      "available_monitors"sv,
                                      "monitor_from_point"sv,
                                      "list"sv,
                                      "activity_name"sv,
                                      "scene_name"sv,
                                      "is_always_on_top"sv,
                                      "is_closable"sv,
                                      "is_decorated"sv,
                                      "is_enabled"sv,
                                      "is_focused"sv,
                                      "is_fullscreen"sv,
                                      "is_maximizable"sv,
                                      "is_maximized"sv,
                                      "is_minimizable"sv,
                                      "is_minimized"sv,
                                      "is_resizable"sv,
                                      "is_visible"sv,
                                      "drag_region_toggle_maximize"sv};
// "list" also stands under windows and "size" under images. A grant compares group and command
// together, so removing a name from one group leaves the other group's command granted.
constexpr std::array webviews_defaults{"list"sv, "position"sv, "size"sv, "toggle_devtools"sv};
constexpr std::array application_defaults{"name"sv,
                                          "version"sv,
                                          "identifier"sv,
                                          "bundle_type"sv,
                                          "shell_version"sv,
                                          "supports_multiple_windows"sv,
                                          "register_listener"sv,
                                          "remove_listener"sv};
// An entry is the part of the name behind the group's dot: "from_path" here grants
// "shell:images.from_path". The comparison is exact, so a spelling that differs in case or by a
// blank is refused.
constexpr std::array images_defaults{"new"sv, "from_bytes"sv, "from_path"sv, "rgba"sv, "size"sv};
constexpr std::array resources_defaults{"close"sv};
// A command added here changes the page's answer from a refusal to not found until handle_builtin
// gets a branch for it.
constexpr std::array menus_defaults{"new"sv,
                                    "create_default"sv,
                                    "get"sv,
                                    "items"sv,
                                    "text"sv,
                                    "is_checked"sv,
                                    "is_enabled"sv,
                                    "append"sv,
                                    "prepend"sv,
                                    "insert"sv,
                                    "remove"sv,
                                    "remove_at"sv,
                                    "set_text"sv,
                                    "set_icon"sv,
                                    "set_accelerator"sv,
                                    "set_checked"sv,
                                    "set_enabled"sv,
                                    "popup"sv,
                                    "set_as_app_menu"sv,
                                    "set_as_window_menu"sv,
                                    "set_as_help_menu"sv,
                                    "set_as_windows_menu"sv};
// The order within a list has no effect on access, because GrantTable::grants looks for any
// matching entry.
constexpr std::array tray_defaults{"new"sv,
                                   "get_by_id"sv,
                                   "remove_by_id"sv,
                                   "set_icon"sv,
                                   "set_icon_as_template"sv,
                                   "set_menu"sv,
                                   "set_menu_on_left_click"sv,
                                   "set_show_menu_on_left_click"sv,
                                   "set_temp_dir_path"sv,
                                   "set_title"sv,
                                   "set_tooltip"sv,
                                   "set_visible"sv};

// The core default set, group by group in the order the capability names them.
constexpr std::array core_defaults{
    GroupDefaults{"paths", paths_defaults},
    GroupDefaults{"events", events_defaults},
    GroupDefaults{"windows", windows_defaults},
    GroupDefaults{"webviews", webviews_defaults},
    GroupDefaults{"application", application_defaults},
    GroupDefaults{"images", images_defaults},
    GroupDefaults{"resources", resources_defaults},
    GroupDefaults{"menus", menus_defaults},
    GroupDefaults{"tray", tray_defaults},
};

// Beyond the default sets, the page may start moving its window.
constexpr BuiltinCommand start_dragging{"windows", "start_dragging"};

// The label put into each grant. CommandChannel::handle_call sends app_config::main_window_label
// as the calling window's label, so the two must stay equal, or every built-in command would be
// refused.
constexpr std::string_view main_window = "main";

} // namespace

// The returned group and command are views into `name` and must not outlive its text. The prefix
// is matched exactly, so "Shell:events.listen" counts as one of the program's own commands.
std::optional<BuiltinCommand> parse_builtin(std::string_view name) {
    if (!name.starts_with(builtin_prefix))
        return std::nullopt;
    name.remove_prefix(builtin_prefix.size());
    // The first dot divides the name: "shell:windows.start_dragging" gives "windows" and
    // "start_dragging", while "shell:a.b.c" gives "a" and "b.c".
    auto dot = name.find('.');
    // A prefixed name without a dot still yields a value. Returning nothing would make
    // check_access treat it as an own command and allow it to local pages; with an empty command
    // it matches no entry of the main window's table and is refused.
    if (dot == std::string_view::npos)
        return BuiltinCommand{name, {}};
    return BuiltinCommand{name.substr(0, dot), name.substr(dot + 1)};
}

// Builds one entry per command, so the access check needs no knowledge of groups or default sets.
// The table holds nothing but permissions: what is absent from it is refused.
GrantTable GrantTable::for_main_window() {
    GrantTable table;
    // The label is copied into a string owned by the grant, while the command's two views keep
    // pointing at the static arrays. A command whose text is built at run time would need storage
    // that outlives the table.
    auto grant = [&table](BuiltinCommand command) {
        table.m_grants.push_back(Grant{command, {std::string(main_window)}, PageOrigin::Local});
    };
    for (const auto& defaults : core_defaults)
        for (auto command : defaults.commands)
            grant({defaults.group, command});
    grant(start_dragging);
    return table;
}

// Scans the entries until one fits. An empty table grants nothing, and so does an empty window
// label, which handle_call uses for calls from outside the main view.
bool GrantTable::grants(const CallSite& site, const BuiltinCommand& command) const {
    return std::any_of(m_grants.begin(), m_grants.end(), [&](const Grant& grant) {
        // Label patterns hold no wildcards: a pattern matches exactly its own label.
        bool window_matches = std::find(grant.window_labels.begin(), grant.window_labels.end(),
                                        site.window_label) != grant.window_labels.end();
        // All three conditions must hold for the same entry; a command granted to one window and
        // an origin granted to another do not add up to a permission.
        return grant.command == command && window_matches && grant.origin == site.origin;
    });
}

// The prefix decides which rule applies, and a built-in name that has no grant does not fall
// through to the rule for own commands.
Access check_access(const GrantTable& grants, const CallSite& site, std::string_view command) {
    if (auto builtin = parse_builtin(command))
        return grants.grants(site, *builtin) ? Access::Allowed : Access::Refused;
    // The window label plays no part for own commands: a call from a view other than the main one,
    // with its empty label, passes as long as its origin is Local.
    return site.origin == PageOrigin::Local ? Access::Allowed : Access::Refused;
}

// The name is inserted as the caller sent it, after percent decoding; ChannelResponder::finish
// does the escaping when it writes the text as a JSON string.
std::string command_refused_text(std::string_view command) {
    return fmt::format("Command {} not allowed for this page", command);
}

} // namespace tavlo::shell::channel
