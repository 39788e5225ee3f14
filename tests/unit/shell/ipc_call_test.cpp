// Reading one call of the command channel: origin, name and arguments.
#include "shell/channel/ipc_call.hpp"

#include <gtest/gtest.h>

using namespace tavlo::shell::channel;

// A call is local only when the Origin header equals the application's origin and the page shown
// lies under it. Each remote row fails at least one of the two.
TEST(IpcCall, ClassifiesTheOrigin) {
    struct Case {
        // An absent header differs from the text "null", which browsers send for a page without a
        // usable origin; both are remote.
        std::optional<std::string_view> header;
        std::string_view page;
        PageOrigin origin;
    } cases[] = {
        {"tavlo://localhost", "tavlo://localhost/", PageOrigin::Local},
        {"tavlo://localhost", "tavlo://localhost/index.html?x#y", PageOrigin::Local},
        {"tavlo://localhost", "tavlo://localhost", PageOrigin::Local},
        {std::nullopt, "tavlo://localhost/", PageOrigin::Remote},
        {"null", "tavlo://localhost/", PageOrigin::Remote},
        {"https://example.com", "tavlo://localhost/", PageOrigin::Remote},
        {"tavlo://localhost.evil", "tavlo://localhost/", PageOrigin::Remote},
        // The header alone is not enough: the page in the view must be the application's.
        {"tavlo://localhost", "https://example.com/", PageOrigin::Remote},
        {"tavlo://localhost", "tavlo://localhostx/", PageOrigin::Remote},
        {"tavlo://localhost", "", PageOrigin::Remote},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify_call_origin(c.header, c.page), c.origin)
            << c.header.value_or("(none)") << " " << c.page;
}

// The third argument replaces the application's origin in both comparisons instead of being
// allowed next to it.
TEST(IpcCall, ClassifiesAgainstTheDevelopmentServersOrigin) {
    constexpr std::string_view dev = "http://localhost:1420";
    EXPECT_EQ(classify_call_origin(dev, "http://localhost:1420/", dev), PageOrigin::Local);
    EXPECT_EQ(classify_call_origin(dev, "http://localhost:14200/", dev), PageOrigin::Remote);
    // Showing the development server's page, the application's own origin is just another origin.
    EXPECT_EQ(classify_call_origin("tavlo://localhost", "tavlo://localhost/", dev), PageOrigin::Remote);
}

// The origin ends at the first slash or question mark after the host and port; the two slashes
// behind the scheme do not count.
TEST(IpcCall, TakesTheOriginOfAnAddress) {
    EXPECT_EQ(origin_of("http://localhost:1420/"), "http://localhost:1420");
    EXPECT_EQ(origin_of("http://localhost:1420"), "http://localhost:1420");
    EXPECT_EQ(origin_of("tavlo://localhost/index.html?x"), "tavlo://localhost");
    EXPECT_EQ(origin_of("http://localhost:1420?x"), "http://localhost:1420");
}

// A foreign page may read why it was refused, but the result of an allowed call is readable by the
// given origin alone.
TEST(IpcCall, OnlyRefusalsAreReadableByAnyCaller) {
    EXPECT_EQ(answer_readable_by(Access::Allowed, "tavlo://localhost"), "tavlo://localhost");
    EXPECT_EQ(answer_readable_by(Access::Refused, "tavlo://localhost"), "*");
}

TEST(IpcCall, TakesTheCommandNameFromThePath) {
    EXPECT_EQ(command_name_from_path("/get_settings"), "get_settings");
    // Letter case is kept and the decoded space is not trimmed, so such a path does not turn into
    // the name of the real command.
    EXPECT_EQ(command_name_from_path("/Get_settings%20"), "Get_settings ");
    EXPECT_EQ(command_name_from_path("/shell%3Aevents.listen"), "shell:events.listen");
}

// The result has two layers: the outer one tells whether decoding worked, the inner one whether
// there are JSON arguments at all.
TEST(IpcCall, DecodesArguments) {
    auto object = decode_call_arguments("x", "text/plain", R"({"busy":true})");
    ASSERT_TRUE(object && *object);
    EXPECT_EQ((**object)["busy"], true);

    // An empty body counts as a call without arguments and gives an empty object, not a parse
    // error.
    auto empty = decode_call_arguments("x", "text/plain", "");
    ASSERT_TRUE(empty && *empty);
    EXPECT_TRUE((*empty)->is_object() && (*empty)->empty());

    auto bytes = decode_call_arguments("x", "application/octet-stream", "\x01\x02");
    ASSERT_TRUE(bytes);
    // Binary content is accepted, but yields no JSON value; the outer result is good and the inner
    // one empty.
    EXPECT_FALSE(bytes->has_value());

    auto broken = decode_call_arguments("save_settings", "text/plain", R"({"a":1,)");
    ASSERT_FALSE(broken);
    // Only the start is compared, as the rest describes the parse error itself.
    EXPECT_TRUE(broken.error().starts_with("invalid args for command `save_settings`: ")) << broken.error();
}
