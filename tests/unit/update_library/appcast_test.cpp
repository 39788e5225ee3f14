/*
 * Feeds small XML documents to newest_release and key texts to the base64 and public key parsers,
 * and checks what is accepted, chosen or refused. item() builds one release and feed() wraps items
 * in a channel, so a case spells out only what it varies. The result of newest_release has two
 * layers: the outer one tells whether the document could be read, the inner one whether it offers
 * something newer than the given build. A valid feed without news is therefore a success holding
 * nothing, not an error.
 */
#include <gtest/gtest.h>

#include <string>

#include "update_library/appcast.hpp"
#include "update_library/update_signature.hpp"

namespace tavlo::update_library {
namespace {

// 88 base64 characters with two of padding stand for 64 bytes, the size of an Ed25519 signature.
// The padding is left off here, so users of this constant append "==" themselves.
const std::string signature(88 - 2, 'A');

// The version goes either into its own element or onto the enclosure as an attribute, not both.
// extra is pasted raw into the enclosure tag, so it must begin with a space.
std::string item(const std::string& version, const std::string& extra = "", bool version_attribute = false) {
    const std::string url = "https://updates.example/VelsaTavloSetup-" + version + ".exe";
    return "<item><title>" + version + "</title>" +
           (version_attribute ? "" : "<sparkle:version>" + version + "</sparkle:version>") +
           "<enclosure url=\"" + url +
           "\" length=\"1024\" type=\"application/octet-stream\" sparkle:edSignature=\"" + signature +
           "==\"" + (version_attribute ? " sparkle:version=\"" + version + "\"" : "") + extra + "/></item>";
}

// item() writes the sparkle prefix, so a call with another prefix needs items spelled out by hand
// with that prefix.
std::string feed(const std::string& items, const std::string& prefix = "sparkle") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- feed -->\n<rss version=\"2.0\" xmlns:" + prefix +
           "=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><title>Velsa Tavlo</title>" +
           items + "</channel></rss>\n";
}

TEST(Appcast, ChoosesTheNewestReleaseForThisPlatformAboveTheBuild) {
    struct Case {
        std::string document;
        std::string expected; // empty: nothing newer
    };
    const Case cases[] = {
        {feed(""), ""},
        {feed(item("1.6.12") + item("1.6.9") + item("1.6.12.0")), ""},
        {feed(item("1.6.13")), "1.6.13"},
        // Numeric order of the parts, not text order.
        {feed(item("1.9.0") + item("1.10.0") + item("1.6.13")), "1.10.0"},
        {feed(item("2.0.0", " sparkle:os=\"macos\"") + item("1.7.0", " sparkle:os=\"windows\"")), "1.7.0"},
        {feed(item("1.8.0", " sparkle:os=\"windows-x64\"") + item("1.9.0", " sparkle:os=\"windows-arm64\"")),
         "1.8.0"},
        {feed(item("1.7.1", "", true)), "1.7.1"},
        // Any prefix bound to the feed namespace; entities and CDATA in texts.
        {feed("<item><s:version><![CDATA[1.7.2]]></s:version><enclosure "
              "url=\"https://u.example/a?x=1&amp;y=2\" "
              "length=\"5\" s:edSignature=\"" +
                  signature + "==\"/></item>",
              "s"),
         "1.7.2"},
    };
    for (const auto& [document, expected] : cases) {
        auto release = newest_release(document, "1.6.12");
        ASSERT_TRUE(release.has_value()) << release.error() << "\n" << document;
        // The outer result was already required above, so an empty expectation is about the inner
        // one alone.
        if (expected.empty()) {
            EXPECT_FALSE(release->has_value()) << document;
            continue;
        }
        ASSERT_TRUE(release->has_value()) << document;
        EXPECT_EQ((*release)->version, expected);
        EXPECT_EQ((*release)->signature, signature + "==");
    }
    // Attribute values are unescaped too: &amp; becomes & and &#x2F; becomes a slash. The
    // signature "x" passes, so reading a feed does not check the signature's form.
    auto escaped = newest_release(
        feed("<item><s:version>1.7.2</s:version><enclosure url=\"https://u.example/a?x=1&amp;y=2\" "
             "length=\"5\" s:edSignature=\"x\" s:installerArguments=\"/SILENT &#x2F;Q\"/></item>",
             "s"),
        "1.6.12");
    ASSERT_TRUE(escaped && *escaped);
    EXPECT_EQ((*escaped)->url, "https://u.example/a?x=1&y=2");
    EXPECT_EQ((*escaped)->length, 5u);
    EXPECT_EQ((*escaped)->installer_arguments, "/SILENT /Q");
}

TEST(Appcast, RejectsWhatIsNotAFeed) {
    // Each item is broken in one respect: no version, no url, a negative length, no signature. One
    // such item fails the whole feed rather than being skipped.
    const std::string broken_items[] = {
        "<item><enclosure url=\"https://u.example/a\" length=\"5\" sparkle:edSignature=\"x\"/></item>",
        "<item><sparkle:version>1.7</sparkle:version><enclosure length=\"5\" "
        "sparkle:edSignature=\"x\"/></item>",
        "<item><sparkle:version>1.7</sparkle:version><enclosure url=\"https://u.example/a\" length=\"-5\" "
        "sparkle:edSignature=\"x\"/></item>",
        "<item><sparkle:version>1.7</sparkle:version><enclosure url=\"https://u.example/a\" "
        "length=\"5\"/></item>",
    };
    for (const auto& items : broken_items)
        EXPECT_FALSE(newest_release(feed(items), "1.6.12").has_value()) << items;
    // A channel without items is accepted above, but an rss element without a channel is not.
    // Document type declarations, unknown entities and a second root element are refused as well.
    const std::string documents[] = {
        "",
        "not xml",
        "<html><body>maintenance</body></html>",
        "<rss><channel>",
        "<rss><channel></rss></channel>",
        "<rss></rss>",
        "<!DOCTYPE rss [<!ENTITY a \"b\">]><rss><channel></channel></rss>",
        "<rss><channel><title>&unknown;</title></channel></rss>",
        "<rss><channel/></rss><rss/>",
        "<rss><channel attr=unquoted/></rss>",
    };
    for (const auto& document : documents)
        EXPECT_FALSE(newest_release(document, "1.6.12").has_value()) << document;
}

TEST(UpdateKey, AcceptsOnlyAThirtyTwoByteKeyInStandardBase64) {
    // 44 characters with one of padding decode to 11 * 3 - 1 = 32 bytes.
    EXPECT_TRUE(parse_public_key("vAyC++IUYLEBoTs8/dsQT3vooamdYkvJsgbH2PRdTOw="));
    // The last group holds 18 bits for two bytes, so its two spare bits must be zero: w is 110000,
    // x is 110001.
    const char* refused[] = {
        "",
        "vAyC++IUYLEBoTs8/dsQT3vooamdYkvJsgbH2PRdTOw",   // no padding
        "vAyC--IUYLEBoTs8_dsQT3vooamdYkvJsgbH2PRdTOw=",  // the URL alphabet
        "vAyC++IUYLEBoTs8/dsQT3vooamdYkvJsgbH2PRdTOx=",  // bits after the last byte
        " vAyC++IUYLEBoTs8/dsQT3vooamdYkvJsgbH2PRdTOw=", // surrounding space
        "vAyC++IUYLEBoTs8/dsQT3vooamdYkvJsgbH2PRdTOw=\n",
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", // 36 bytes
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==",     // 31 bytes
    };
    for (const char* key : refused)
        EXPECT_FALSE(parse_public_key(key)) << key;
    EXPECT_EQ(decode_base64("TWFu"), (std::vector<unsigned char>{'M', 'a', 'n'}));
    EXPECT_EQ(decode_base64("TWE="), (std::vector<unsigned char>{'M', 'a'}));
    EXPECT_EQ(decode_base64("TQ=="), (std::vector<unsigned char>{'M'}));
    // A single character carries 6 bits, too few for a byte; in the next case, data follows the
    // padding.
    EXPECT_FALSE(decode_base64("T==="));
    EXPECT_FALSE(decode_base64("TQ=A"));
}

} // namespace
} // namespace tavlo::update_library
