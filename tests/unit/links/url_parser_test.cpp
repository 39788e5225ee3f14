// Tests of the URL parser: what parses, how it serialises, and which hosts are domains.
#include <gtest/gtest.h>

#include "app/url_parser.hpp"

namespace tavlo::app {
namespace {

struct Case {
    const char* input;
    const char* href;
    HostKind kind;
    const char* host;
};

TEST(UrlParser, SerialisesSpecialUrlsLikeBrowsers) {
    const Case cases[] = {
        {"https://velsaaudio.example", "https://velsaaudio.example/", HostKind::Domain, "velsaaudio.example"},
        {"HTTPS://VelsaAudio.EXAMPLE/Products", "https://velsaaudio.example/Products", HostKind::Domain,
         "velsaaudio.example"},
        {" \t\nhttps://a.example/x \r\n", "https://a.example/x", HostKind::Domain, "a.example"},
        {"https://a.exa\tmple/p\nath", "https://a.example/path", HostKind::Domain, "a.example"},
        {"https:a.example", "https://a.example/", HostKind::Domain, "a.example"},
        {"https:\\\\a.example\\b\\c", "https://a.example/b/c", HostKind::Domain, "a.example"},
        {"https://a.example:443/", "https://a.example/", HostKind::Domain, "a.example"},
        {"https://a.example:0443/", "https://a.example/", HostKind::Domain, "a.example"},
        {"https://a.example:8443?q", "https://a.example:8443/?q", HostKind::Domain, "a.example"},
        {"https://a.example:/", "https://a.example/", HostKind::Domain, "a.example"},
        {"https://u:p@a.example", "https://u:p@a.example/", HostKind::Domain, "a.example"},
        {"https://u@evil@a.example", "https://u%40evil@a.example/", HostKind::Domain, "a.example"},
        {"https://a.example/a/./b/../c/%2e%2E/d", "https://a.example/a/d", HostKind::Domain, "a.example"},
        {"https://a.example/a/..", "https://a.example/", HostKind::Domain, "a.example"},
        {"https://a.example/a b\"<>`{}é", "https://a.example/a%20b%22%3C%3E%60%7B%7D%C3%A9", HostKind::Domain,
         "a.example"},
        {"https://a.example/?a b'\"#f g`", "https://a.example/?a%20b%27%22#f%20g%60", HostKind::Domain,
         "a.example"},
        {"https://a.example?", "https://a.example/?", HostKind::Domain, "a.example"},
        {"https://A%2Eexample/", "https://a.example/", HostKind::Domain, "a.example"},
        {"https://velsaaudio.example./", "https://velsaaudio.example./", HostKind::Domain,
         "velsaaudio.example."},
        {"https://192.0.2.1/", "https://192.0.2.1/", HostKind::Ipv4, "192.0.2.1"},
        {"https://0xC0.0250.2.1", "https://192.168.2.1/", HostKind::Ipv4, "192.168.2.1"},
        {"https://3221225985/", "https://192.0.2.1/", HostKind::Ipv4, "192.0.2.1"},
        {"https://1.2.3/", "https://1.2.0.3/", HostKind::Ipv4, "1.2.0.3"},
        {"https://[2001:DB8:0:0:1:0:0:1]/", "https://[2001:db8::1:0:0:1]/", HostKind::Ipv6,
         "[2001:db8::1:0:0:1]"},
        {"https://[::ffff:192.0.2.1]", "https://[::ffff:c000:201]/", HostKind::Ipv6, "[::ffff:c000:201]"},
        {"https://[::]/", "https://[::]/", HostKind::Ipv6, "[::]"},
        {"https://[1::]/", "https://[1::]/", HostKind::Ipv6, "[1::]"},
        {"http://a.example:80/", "http://a.example/", HostKind::Domain, "a.example"},
        {"https://ä.velsaaudio.example/", "", HostKind::InternationalDomain, ""},
    };
    for (const auto& c : cases) {
        auto url = parse_absolute_url(c.input);
        ASSERT_TRUE(url) << c.input;
        if (c.kind != HostKind::InternationalDomain) {
            EXPECT_EQ(url->href, c.href) << c.input;
        }
        EXPECT_EQ(url->host_kind, c.kind) << c.input;
        EXPECT_EQ(url->host, c.host) << c.input;
    }
}

TEST(UrlParser, RefusesWhatIsNoAbsoluteUrl) {
    for (const char* input : {"",
                              "   ",
                              "velsaaudio.example",
                              "/relative/path",
                              "//velsaaudio.example/",
                              "1https://a.example",
                              "https://",
                              "https:///",
                              "https://:443/",
                              "https://user@/",
                              "https://a.example:65536/",
                              "https://a.example:12ab/",
                              "https://a b.example/",
                              "https://a%20b.example/",
                              "https://a<b.example/",
                              "https://a.example%/",
                              "https://1.2.3.256/",
                              "https://1.2.3.4.5/",
                              "https://0x100000000/",
                              "https://[::1",
                              "https://[1::2::3]/",
                              "https://[1:2:3:4:5:6:7:8:9]/",
                              "https://[::1.2.3.04]/",
                              "https://[g::]/",
                              "foo://a b/",
                              "https://velsaaudio.example.1/",
                              "https://%C3.example/"})
        EXPECT_FALSE(parse_absolute_url(input)) << input;
}

TEST(UrlParser, OtherSchemesParseWithTheirSchemeAndHost) {
    const std::pair<const char*, const char*> cases[] = {
        {"mailto:someone@velsaaudio.example", "mailto"}, {"file:///etc/passwd", "file"},
        {"FILE://velsaaudio.example/x", "file"},         {"velsaaudio.example:443", "velsaaudio.example"},
        {"javascript:alert(1)", "javascript"},
    };
    for (const auto& [input, scheme] : cases) {
        auto url = parse_absolute_url(input);
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->scheme, scheme) << input;
        EXPECT_NE(url->host_kind, HostKind::Domain) << input;
    }
}

} // namespace
} // namespace tavlo::app
