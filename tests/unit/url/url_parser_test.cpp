// Tests of the URL parser: what parses, how it serialises, and which hosts are domains.
#include <gtest/gtest.h>

#include "url/url_parser.hpp"

namespace tavlo::url {
namespace {

// One input with everything expected of its result. The host is in its serialised form: lower
// case, without port or credentials, and with the brackets for IPv6.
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
        {"https://a.example/a b\"<>^`{}é", "https://a.example/a%20b%22%3C%3E%5E%60%7B%7D%C3%A9",
         HostKind::Domain, "a.example"},
        {"https://a.example/?a b'\"^#f g^`", "https://a.example/?a%20b%27%22^#f%20g^%60", HostKind::Domain,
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
        {"https://ä.velsaaudio.example/", "https://xn--4ca.velsaaudio.example/", HostKind::Domain,
         "xn--4ca.velsaaudio.example"},
    };
    for (const auto& c : cases) {
        auto url = parse_absolute_url(c.input);
        // Stops the whole test at the first input that does not parse, since the lines below read
        // through the result. The input is printed because all rows share these lines.
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->href, c.href) << c.input;
        // The kind is checked apart from the text: a number such as 3221225985 must be recognised
        // as an address and not pass as a domain.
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
    // The row velsaaudio.example:443 shows why a scheme is needed in front of a host: a scheme may
    // contain dots, so everything before the colon becomes the scheme and no host is left.
    const struct {
        const char* input;
        const char* scheme;
        HostKind kind;
    } cases[] = {
        {"mailto:someone@velsaaudio.example", "mailto", HostKind::None},
        {"file:///etc/passwd", "file", HostKind::None},
        {"FILE://velsaaudio.example/x", "file", HostKind::Domain},
        {"velsaaudio.example:443", "velsaaudio.example", HostKind::None},
        {"javascript:alert(1)", "javascript", HostKind::None},
    };
    for (const auto& c : cases) {
        auto url = parse_absolute_url(c.input);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->scheme, c.scheme) << c.input;
        EXPECT_EQ(url->host_kind, c.kind) << c.input;
        // For these schemes the parser gives no serialised form, so a caller must not take an
        // empty href for a failed parse.
        EXPECT_TRUE(url->href.empty()) << c.input;
    }
}

// Expected values are what the URL class of a current JavaScript runtime gives for the same input.
TEST(UrlParser, DomainsTakeTheirAsciiFormAsBrowsersGiveIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://café.velsaaudio.example/", "https://xn--caf-dma.velsaaudio.example/"},
        {"https://CAFÉ.velsaaudio.example/", "https://xn--caf-dma.velsaaudio.example/"},
        {"https://caf%C3%A9.velsaaudio.example/", "https://xn--caf-dma.velsaaudio.example/"},
        {"https://ｖｅｌｓａａｕｄｉｏ.example/", "https://velsaaudio.example/"},
        {"https://shop。velsaaudio.example/", "https://shop.velsaaudio.example/"},
        {"https://ve\u00ADlsaaudio.example/", "https://velsaaudio.example/"},
        {"https://xn--caf-dma.velsaaudio.example/", "https://xn--caf-dma.velsaaudio.example/"},
        {"https://XN--CAF-DMA.velsaaudio.example/", "https://xn--caf-dma.velsaaudio.example/"},
        {"https://ß.velsaaudio.example/", "https://xn--zca.velsaaudio.example/"},
        {"https://Ⅻ.velsaaudio.example/", "https://xii.velsaaudio.example/"},
        {"https://💩.velsaaudio.example/", "https://xn--ls8h.velsaaudio.example/"},
        // The one difference: a label that starts with an Arabic-Indic digit breaks the first bidi
        // rule, which the runtime does not apply.
        {"https://١٢.velsaaudio.example/", nullptr},
        {"https://a..b.velsaaudio.example/", "https://a..b.velsaaudio.example/"},
        {"https://-a-.velsaaudio.example/", "https://-a-.velsaaudio.example/"},
        {"https://ab--c.velsaaudio.example/", "https://ab--c.velsaaudio.example/"},
        {"https://0x7f。1/", "https://127.0.0.1/"},
        {"https://ｆｆ。ｆｆ/", "https://ff.ff/"},
        {"https://xn--zz.velsaaudio.example/", nullptr},
        {"https://xn--.velsaaudio.example/", nullptr},
        {"https://xn--a.velsaaudio.example/", nullptr},
        {"https://caf\u00A0e.velsaaudio.example/", nullptr},
        {"https://a\u200Db.velsaaudio.example/", nullptr},
        {"https://%E2%80%8D.velsaaudio.example/", nullptr},
        {"https://אa.velsaaudio.example/", nullptr},
        {"https://%C2%AD/", nullptr},
        {"https://a%EF%BC%85b.example/", nullptr},
        {"https://\uFFFD.example/", nullptr},
        {"https://%FF.example/", nullptr},
        {"https://a⒈.example/", nullptr},
        {"https://x\u0301y.example/", "https://xn--xy-8tb.example/"},
        {"https://\u0301y.example/", nullptr},
    };
    for (const auto& [input, href] : cases) {
        auto url = parse_absolute_url(input);
        if (!href) {
            // A refused input has no href to compare, so the row ends here. EXPECT lets the other
            // rows run even when this one fails.
            EXPECT_FALSE(url) << input;
            continue;
        }
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->href, href) << input;
    }
}

TEST(UrlParser, FileUrlsFailOnlyForAHostThatDoesNotParse) {
    // The host as the runtime's URL class gives it; nullptr where it refuses the URL.
    const std::pair<const char*, const char*> cases[] = {
        {"file://a b/", nullptr},
        {"file://a/b c", "a"},
        {"file:///x", ""},
        {"file://localhost/x", ""},
        {"file://C:/x", ""},
        {"file://c|/x", ""},
        {"file:a b", ""},
        {"file:/a b", ""},
        {"file://u@h/", nullptr},
        {"file://h:80/", nullptr},
        {"file://ca\u00A0fe/", nullptr},
        {"file://xn--zz/", nullptr},
        {"file://café/x", "xn--caf-dma"},
        {"file:\\\\a b\\x", nullptr},
    };
    // C: and c| are drive letters and belong to the path, so the host is empty, and localhost is
    // written as an empty host too. A file URL has no credentials or port, so the @ in u@h and the
    // colon in h:80 count as part of the host and make it fail. Backslashes work as slashes, which
    // makes a b the host in the last row.
    for (const auto& [input, host] : cases) {
        auto url = parse_absolute_url(input);
        // The null pointer and the empty string mean different things here: nullptr expects a
        // refusal, "" a URL that parses but has no host.
        if (!host) {
            EXPECT_FALSE(url) << input;
            continue;
        }
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->scheme, "file") << input;
        EXPECT_EQ(url->host, host) << input;
    }
}

TEST(UrlParser, PathsAndQueriesAreWrittenAsAfterABaseUrl) {
    // Expected values as the URL Standard writes pathname and search after "https://host/v1".
    const std::pair<const char*, const char*> cases[] = {
        {"/downloads/a b.exe", "/downloads/a%20b.exe"},
        {"/downloads/x^y`{}|\"<>\\z?q=^", "/downloads/x%5Ey%60%7B%7D|%22%3C%3E/z?q=^"},
        {"/downloads/é%41%zz?q=a b'\\&c#frag x", "/downloads/%C3%A9%41%zz?q=a%20b%27\\&c"},
        {"/downloads/a\tb\n", "/downloads/ab"},
        {"/downloads/Talvek 1.5.0.exe?sig=a+b/c", "/downloads/Talvek%201.5.0.exe?sig=a+b/c"},
        {"/downloads/%2e%2e/x", "/downloads/%2e%2e/x"},
    };
    // The path and the query follow different rules. In the path a backslash becomes a slash and ^
    // becomes %5E; in the query both stay, while the apostrophe becomes %27. Tabs and newlines are
    // removed, and the fragment from # on is dropped. A percent sign is never encoded again, so
    // %41 and even the malformed %zz come out unchanged, and the + and / in a signature keep their
    // form.
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(serialise_path_and_query(input), expected) << input;
}

} // namespace
} // namespace tavlo::url
