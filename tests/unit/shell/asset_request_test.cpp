// The request algorithm of the app origin: paths, candidates, content types and the completed policy.
#include "shell/assets/asset_request.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "shell/assets/content_type.hpp"

using namespace tavlo::shell::assets;

namespace {

// Returns the text as one complete Brotli stream, the form in which the fixture stores its files
// and which brotli_decode must turn back.
std::vector<std::uint8_t> compress(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    // Goes in as the room in the buffer and comes back as the number of bytes written.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                      text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      out.data()));
    // Cuts off the unused end of the buffer. Left in place, it would follow the stream as extra
    // bytes, and brotli_decode refuses a stream with even one byte after its end.
    out.resize(size);
    return out;
}

const std::string jpeg_bytes = std::string("\xff\xd8\xff\xe0", 4) + "JFIF-data";
const std::string page = "<!doctype html><html lang=\"en\"></html>";

// A small front end: a page, a bundle, a style sheet with an escaped name, an SVG, JPEG data under a
// .png name, pages reached through the ".html" and "/index.html" candidates, and one broken stream.
struct Fixture {
    // Holds the compressed bytes that the entries in files refer to. Adding to the end of a deque
    // leaves references to its earlier elements valid.
    std::deque<std::vector<std::uint8_t>> streams;
    std::vector<EmbeddedFile> files;
    std::vector<std::string_view> script_hashes{"'sha256-AAAA'"};
    std::vector<PageHashes> page_hashes;

    // Without the index, the last candidate of every request is missing too, so a request can
    // really fail.
    explicit Fixture(bool with_index = true) {
        if (with_index)
            add("/index.html", page);
        add("/assets/index-abc.js", "console.log(1)");
        // Keys are stored unescaped; the request for this one is written "/assets/my%20file.css".
        add("/assets/my file.css", "body{}");
        add("/assets/velsa-symbol.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
        add("/assets/gendal-art.png", jpeg_bytes);
        add("/docs.html", "<p>docs</p>");
        add("/guide/index.html", "<p>guide</p>");
        // Bypasses add(), which would wrap the bytes in a valid stream. The member broken is
        // declared further down, but its initialiser has already run when the constructor body
        // starts.
        files.push_back({"/assets/broken.css", broken});
        // The page brings no hashes of its own, so the completed policy gains just the one entry
        // of script_hashes.
        page_hashes.push_back({"/index.html", {}});
    }

    // The stream has to be stored first, because the entry refers to the stored copy and not to
    // the temporary that compress returns.
    void add(std::string_view key, std::string_view content) {
        streams.push_back(compress(content));
        files.push_back({key, streams.back()});
    }

    // The fixture must stay in scope as long as the provider is used, since the file entries refer
    // to bytes held in streams.
    AssetProvider provider() const { return AssetProvider({files, script_hashes, page_hashes}); }

    // Static storage, so the span below stays valid independently of any one fixture.
    static constexpr std::uint8_t broken_bytes[] = {0x1b, 0x03, 0x00, 0xf8};
    std::span<const std::uint8_t> broken{broken_bytes};
};

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Has no script-src, so completing it must add the whole directive, 'self' first and then the
// hash, as the next constant shows.
constexpr std::string_view policy = "default-src 'self'; connect-src ipc: http://ipc.localhost";
constexpr std::string_view completed =
    "default-src 'self'; connect-src ipc: http://ipc.localhost; script-src 'self' 'sha256-AAAA'";

} // namespace

// One leading and one trailing slash go, escapes are decoded and an empty rest becomes index.html.
// So "/a%2Fb/" gives "a/b", while "//twice" keeps its second slash. Escapes that are not two hex
// digits, such as "%zz" and a cut-off "%4", stay as written.
TEST(AssetRequest, NormalisesPaths) {
    struct Case {
        std::string_view request;
        std::string_view path;
    } cases[] = {
        {"", "index.html"},        {"/", "index.html"}, {"/index.html", "index.html"}, {"/assets/", "assets"},
        {"/a%20b.css", "a b.css"}, {"/a%2Fb/", "a/b"},  {"/bad%zz%4", "bad%zz%4"},     {"//twice", "/twice"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalise_request_path(c.request), c.path) << c.request;
}

// The order decides which file answers: "/docs" is found at the second candidate, "/guide/" at the
// third, and the page document comes last as the fallback for everything else.
TEST(AssetRequest, TriesCandidatesInOrder) {
    EXPECT_EQ(candidate_keys("assets"),
              (std::vector<std::string>{"/assets", "/assets.html", "/assets/index.html", "/index.html"}));
}

TEST(AssetRequest, ServesFilesWithTypeAndPolicy) {
    Fixture fixture;
    auto assets = fixture.provider();
    struct Case {
        std::string_view request;
        std::string body;
        std::string_view type;
        // Follows the document that answers, not the type sent: "/missing.png" is labelled
        // image/png but carries the policy, because its body is the page.
        bool has_policy;
    } cases[] = {
        {"/", page, "text/html", true},
        {"/index.html", page, "text/html", true},
        // The folder names no file, so the candidates end with the page document, sent as HTML.
        {"/assets/", page, "text/html", true},
        {"/assets/index-abc.js", "console.log(1)", "text/javascript", false},
        {"/assets/my%20file.css", "body{}", "text/css", false},
        {"/assets/velsa-symbol.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml", false},
        // The bytes decide over the name.
        {"/assets/gendal-art.png", jpeg_bytes, "image/jpeg", false},
        {"/docs", "<p>docs</p>", "text/html", true},
        {"/guide/", "<p>guide</p>", "text/html", true},
        // A stream that does not decode counts as missing.
        {"/assets/broken.css", page, "text/css", true},
        // The type follows the name that was asked for, even when the page document answers.
        {"/missing.png", page, "image/png", true},
    };
    for (const auto& c : cases) {
        auto response = serve_asset(assets, policy, c.request);
        ASSERT_TRUE(response) << c.request;
        EXPECT_EQ(text_of(response->body), c.body) << c.request;
        EXPECT_EQ(response->content_type, c.type) << c.request;
        EXPECT_EQ(response->content_security_policy.has_value(), c.has_policy) << c.request;
        if (c.has_policy) {
            EXPECT_EQ(*response->content_security_policy, completed) << c.request;
        }
    }
}

TEST(AssetRequest, FailsOnlyWithoutThePageDocument) {
    Fixture fixture(false);
    auto assets = fixture.provider();
    // All four candidates are absent here, whereas "/docs" below still finds "/docs.html" before
    // it would need the page.
    EXPECT_FALSE(serve_asset(assets, policy, "/missing"));
    EXPECT_TRUE(serve_asset(assets, policy, "/docs"));
}

TEST(AssetRequest, CompletesThePolicy) {
    std::vector<std::string_view> one{"'sha256-AAAA'"};
    EXPECT_EQ(complete_policy(policy, one), completed);
    // An existing script-src keeps its sources; 'self' is added once.
    EXPECT_EQ(complete_policy("script-src 'self' https://x.example;font-src 'self'", one),
              "script-src 'self' https://x.example 'sha256-AAAA'; font-src 'self'");
    // An existing directive without 'self' gets it after its own sources and before the hash.
    EXPECT_EQ(complete_policy("script-src https://x.example", one),
              "script-src https://x.example 'self' 'sha256-AAAA'");
    // Nothing to add: the policy only takes its written form.
    EXPECT_EQ(complete_policy("default-src  'self' ;  img-src 'self'", {}),
              "default-src 'self'; img-src 'self'");
}

TEST(BrotliDecode, RefusesBrokenStreams) {
    auto stream = compress("hello, front end");
    auto decoded = brotli_decode(stream);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(text_of(*decoded), "hello, front end");

    // Without its last two bytes the stream never reaches its end; the part decoded so far must
    // not be passed off as the file.
    auto truncated = stream;
    truncated.resize(truncated.size() - 2);
    EXPECT_FALSE(brotli_decode(truncated));
    auto trailing = stream;
    trailing.push_back(0x00);
    EXPECT_FALSE(brotli_decode(trailing));
    // Empty input is a failure, not an empty file.
    EXPECT_FALSE(brotli_decode({}));

    // Larger than one 4,096-byte buffer on both sides.
    std::string large;
    // 7919 and 10007 share no factor, so the 5,000 numbers all differ and the text repeats little,
    // which keeps the compressed side large as well. The largest product, 4999 * 7919 =
    // 39,587,081, fits an int.
    for (int i = 0; i < 5000; ++i)
        large += std::to_string(i * 7919 % 10007);
    auto big = brotli_decode(compress(large));
    ASSERT_TRUE(big);
    EXPECT_EQ(text_of(*big), large);
}

// A known signature beats the name, as with "a.otf" reported as font/ttf. The .svg name is the
// exception and wins even over PNG bytes. Extensions match in any letter case, and an unknown or
// absent one gives text/html.
TEST(ContentType, SniffsThenFallsBackToTheName) {
    auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    struct Case {
        std::string_view name;
        // A std::string with an explicit length where the content holds zero bytes; a plain
        // literal would end at the first of them.
        std::string content;
        std::string_view type;
    } cases[] = {
        {"a.png", "\x89PNG\r\n\x1a\nrest", "image/png"},
        {"a.bin", std::string("\x00\x01\x00\x00\x00\x10", 6), "font/ttf"},
        {"a.otf", std::string("\x00\x01\x00\x00\x00\x10", 6), "font/ttf"},
        {"a.otf", "OTTO....", "font/otf"},
        {"a.woff2", "wOF2....", "font/woff2"},
        {"a.svg", "\x89PNG\r\n\x1a\n", "image/svg+xml"},
        {"a.CSS", "body{}", "text/css"},
        {"a.js", "let x", "text/javascript"},
        {"noextension", "plain", "text/html"},
        {"a.unknown", "plain", "text/html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(content_type_for(c.name, bytes(c.content)), c.type) << c.name;
}
