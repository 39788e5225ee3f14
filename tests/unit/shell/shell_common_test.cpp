// The shell core's plain helpers: request paths, the page origin's bounds, event scripts and the
// first window size.
#include <gtest/gtest.h>

#include "shell/common/first_window_size.hpp"
#include "shell/common/page_events.hpp"
#include "shell/common/page_server.hpp"

using namespace tavlo;
using namespace tavlo::shell;

// The path ends at the first "?" or "#" and stays percent-encoded: "%20" and "%3A" come back
// unchanged. An address without a path gives "/", and the slash in "?x=/y" must not be taken for
// the start of one.
TEST(ShellCommon, EncodedPathOfAnAddress) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://tavlo.localhost/assets/my%20file.css?v=1#top", "/assets/my%20file.css"},
        {"tavlo://localhost/", "/"},
        {"tavlo://localhost", "/"},
        {"http://tavlo.localhost?x=/y", "/"},
        {"http://ipc.localhost/shell%3Aevents.listen", "/shell%3Aevents.listen"},
        {"ipc://localhost/get_settings#", "/get_settings"},
    };
    for (const auto& [address, path] : cases)
        EXPECT_EQ(encoded_path_of(address), path) << address;
}

TEST(ShellCommon, PageOriginHoldsItsOwnAddressesOnly) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"http://tavlo.localhost", "http://tavlo.localhost", true},
        {"http://tavlo.localhost", "http://tavlo.localhost/settings", true},
        {"tavlo://localhost", "tavlo://localhost/", true},
        {"http://tavlo.localhost", "http://tavlo.localhost.example/", false},
        {"http://tavlo.localhost", "http://tavlo.localhost:8080/", false},
        {"http://tavlo.localhost", "https://tavlo.localhost/", false},
        {"tavlo://localhost", "http://velsaaudio.example/", false},
        {"tavlo://localhost", "", false},
    };
    for (const auto& [origin, address, own] : cases)
        EXPECT_EQ(belongs_to_page_origin(origin, address), own) << origin << " " << address;
}

TEST(ShellCommon, ScriptsCarryTheirTextsAsEscapedLiterals) {
    EXPECT_EQ(event_delivery_script(7, "tavlo-operation", json::OrderedJson{{"text", "a\u2028</script>\"é"}}),
              R"(window.__tavloShell&&window.__tavloShell.deliver(7,{"event":"tavlo-operation","id":7,)"
              R"("payload":{"text":"a\u2028</script>\"\u00e9"}}))");
    EXPECT_EQ(channel_address_script("web-message"), R"(window.__tavloChannel="web-message";)");
    EXPECT_EQ(channel_address_script("ipc://localhost/"), R"(window.__tavloChannel="ipc://localhost/";)");
}

// Per dimension: the work area less the frame, capped at the wanted size, then raised to the
// minimum. The minimum comes last, so a small area gives a window larger than fits: 790-16 = 774
// becomes 780, and 560-39 = 521 becomes 580.
TEST(ShellCommon, FirstSizeFitsTheWorkAreaButNeverGoesBelowTheMinimum) {
    const WindowSize wanted{1100, 780};
    const WindowSize minimum{780, 580};
    // Each row is work area, frame, expected size. In the last, 819-39 is exactly the wanted 780,
    // the edge where nothing is cut.
    const std::tuple<WindowSize, WindowSize, WindowSize> cases[] = {
        {{1920, 1040}, {16, 39}, {1100, 780}}, {{1366, 728}, {16, 39}, {1100, 689}},
        {{1024, 728}, {16, 39}, {1008, 689}},  {{790, 560}, {16, 39}, {780, 580}},
        {{1100, 819}, {0, 39}, {1100, 780}},
    };
    for (const auto& [area, frame, expected] : cases)
        EXPECT_EQ(first_window_size(wanted, minimum, area, frame), expected)
            << area.width << "x" << area.height;
}
