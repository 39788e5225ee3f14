// The grant table of the window "main" and the access check at the command bridge.
#include "shell/channel/permissions.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace tavlo::shell::channel;

// The totals are pinned on purpose: a grant added to or dropped from the table fails here until
// the expected numbers are changed with it.
TEST(Permissions, GrantTableHoldsTheDefaultSetsAndTheWindowDrag) {
    auto table = GrantTable::for_main_window();
    // This total is the sum of the group counts below, 8+4+5+22+8+1+12+4+29 = 93, so both change
    // together. A wrong size ends the test before the groups are compared.
    ASSERT_EQ(table.entries().size(), 93u);
    std::map<std::string, int> per_group;
    for (const auto& grant : table.entries()) {
        // A group seen for the first time starts at zero, so one that the expected map lacks shows
        // up as an extra key and fails the comparison.
        ++per_group[std::string(grant.command.group)];
        // Equality with the whole list, so a grant that also named a second window would fail.
        EXPECT_EQ(grant.window_labels, std::vector<std::string>{"main"});
        EXPECT_EQ(grant.origin, PageOrigin::Local);
    }
    EXPECT_EQ(per_group, (std::map<std::string, int>{{"application", 8},
                                                     {"events", 4},
                                                     {"images", 5},
                                                     {"menus", 22},
                                                     {"paths", 8},
                                                     {"resources", 1},
                                                     {"tray", 12},
                                                     {"webviews", 4},
                                                     {"windows", 29}}));
}

// Two rules meet here. A name starting with "shell:" needs a grant matching its window label and
// page origin; any other name passes for a local page whatever its window. The check does not ask
// whether a command exists, so "no_such_command" is allowed.
TEST(Permissions, DecidesEveryKindOfCall) {
    auto table = GrantTable::for_main_window();
    const CallSite main_local{"main", PageOrigin::Local};
    // Differs from main_local in the origin alone, as other_local does in the label alone, so each
    // refusal can be traced to one property.
    const CallSite main_remote{"main", PageOrigin::Remote};
    const CallSite other_local{"settings", PageOrigin::Local};
    struct Case {
        CallSite site;
        std::string_view command;
        Access access;
    } cases[] = {
        // The four built-ins the page uses, and a few more of the default sets.
        {main_local, "shell:events.listen", Access::Allowed},
        {main_local, "shell:events.unlisten", Access::Allowed},
        {main_local, "shell:windows.start_dragging", Access::Allowed},
        {main_local, "shell:windows.drag_region_toggle_maximize", Access::Allowed},
        {main_local, "shell:windows.title", Access::Allowed},
        {main_local, "shell:windows.is_maximized", Access::Allowed},
        {main_local, "shell:webviews.toggle_devtools", Access::Allowed},
        {main_local, "shell:events.emit", Access::Allowed},
        // Acting on the window is refused, except the drag and the drag-region toggle.
        {main_local, "shell:windows.set_title", Access::Refused},
        {main_local, "shell:windows.set_size", Access::Refused},
        {main_local, "shell:windows.close", Access::Refused},
        {main_local, "shell:windows.toggle_maximize", Access::Refused},
        {main_local, "shell:windows.start_resize_dragging", Access::Refused},
        {main_local, "shell:webviews.create", Access::Refused},
        {main_local, "shell:application.hide", Access::Refused},
        {main_local, "shell:files.read", Access::Refused},
        {main_local, "shell:windows", Access::Refused},
        // Own commands: any local page, no remote one.
        {main_local, "get_settings", Access::Allowed},
        {main_local, "no_such_command", Access::Allowed},
        {other_local, "get_settings", Access::Allowed},
        {main_remote, "get_settings", Access::Refused},
        {main_remote, "shell:events.listen", Access::Refused},
        {other_local, "shell:events.listen", Access::Refused},
    };
    // A mismatch does not stop the loop. The message leaves out the origin, so for "main" the
    // expected access tells the local row from the remote one.
    for (const auto& c : cases)
        EXPECT_EQ(check_access(table, c.site, c.command), c.access)
            << c.site.window_label << " " << c.command;
}

TEST(Permissions, RefusalNamesTheCommand) {
    EXPECT_EQ(command_refused_text("shell:windows.set_title"),
              "Command shell:windows.set_title not allowed for this page");
}

TEST(Permissions, ParsesBuiltinNames) {
    EXPECT_EQ(parse_builtin("shell:events.listen"), (BuiltinCommand{"events", "listen"}));
    // A missing command part still gives a built-in, with an empty name, rather than nothing. This
    // agrees with the refusal of "shell:windows" in the cases above.
    EXPECT_EQ(parse_builtin("shell:events"), (BuiltinCommand{"events", ""}));
    EXPECT_FALSE(parse_builtin("get_settings"));
    // The prefix is matched by case, so a capital letter makes the name parse as no built-in.
    EXPECT_FALSE(parse_builtin("Shell:events.listen"));
}
