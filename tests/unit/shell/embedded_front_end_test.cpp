// The embedded front end as built: every file decodes to exactly the built file, is served with its
// type, and the page's policy allows exactly the script bundle it names.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <regex>

#include "shell/app_config/app_config.hpp"
#include "shell/assets/asset_request.hpp"
#include "shell/common/page_server.hpp"
#include "shell/embedded_assets.hpp"

using namespace tavlo;
using namespace tavlo::shell;

namespace {

// The SHA-256 of every built file, as the build recorded it from the Vite output.
struct BuiltFile {
    std::string_view key;
    // Written as hex text, so it is compared with the result of hex() and must use the same letter
    // case.
    std::string_view sha256;
};
// The order counts: DecodesToExactlyTheBuiltFiles compares this table with the embedded files
// position by position.
constexpr BuiltFile built_files[] = {
#include "front_end_digests.inc"
};

// The buffer has room for the longest digest OpenSSL produces and is then cut to the reported
// length, 32 bytes for SHA-256. Both hex and hash_source rely on that size.
std::vector<unsigned char> sha256(const std::vector<std::uint8_t>& bytes) {
    std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    digest.resize(length);
    return digest;
}

// Writes the high four bits of each byte first, so 0xaf gives 10 and 15 and becomes "af", and a
// small byte such as 0x05 keeps its leading zero as "05".
std::string hex(const std::vector<unsigned char>& bytes) {
    std::string text;
    for (unsigned char byte : bytes) {
        constexpr char digits[] = "0123456789abcdef";
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Builds the form in which a content security policy names an allowed script: the Base64 digest
// after "sha256-", all in single quotes.
std::string hash_source(const std::vector<std::uint8_t>& bytes) {
    auto digest = sha256(bytes);
    auto length = digest.size();
    // Base64 turns the 32 bytes into 44 characters, and EVP_EncodeBlock adds a closing zero byte,
    // so 45 of the 64 places are used.
    unsigned char encoded[64] = {};
    EVP_EncodeBlock(encoded, digest.data(), static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
}

} // namespace

TEST(EmbeddedFrontEnd, HoldsFifteenDecodableFiles) {
    auto context =
        app_config::generate_context(shell::embedded_front_end(), shell::embedded_window_icon()).value();
    const auto& files = context.assets.files();
    EXPECT_EQ(files.size(), 15u);
    for (const auto& file : files) {
        // Together with the lookup below, this catches a file embedded under an unexpected folder
        // as well as one whose stream does not decode.
        EXPECT_TRUE(file.key == "/index.html" || file.key.starts_with("/assets/")) << file.key;
        EXPECT_TRUE(context.assets.get(file.key)) << file.key;
    }
}

// Follows the path a browser takes: load the page, find the script it names, fetch that script and
// check that the page's policy holds the hash of exactly those bytes.
TEST(EmbeddedFrontEnd, PolicyHashMatchesTheServedBundle) {
    auto context =
        app_config::generate_context(shell::embedded_front_end(), shell::embedded_window_icon()).value();
    auto page = assets::serve_asset(context.assets, context.security.content_security_policy, "/");
    ASSERT_TRUE(page && page->content_security_policy);
    const std::string& policy = *page->content_security_policy;

    std::string document(page->body.begin(), page->body.end());
    // The policy checked below holds a single hash, that of the bundle, so an inline script would
    // be blocked.
    EXPECT_EQ(document.find("<script>"), std::string::npos) << "the page holds no inline script";
    std::smatch script;
    // The match refers to characters inside document, so document must be a named string that
    // outlives it. Group 1 is the address in the src attribute.
    ASSERT_TRUE(std::regex_search(document, script,
                                  std::regex(R"(<script type="module" crossorigin src="([^"]+)\")")));
    auto bundle =
        assets::serve_asset(context.assets, context.security.content_security_policy, script[1].str());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->content_type, "text/javascript");
    // A missing bundle would be answered with the page, typed after the .js name, and so pass the
    // two checks above. Only the page brings a policy, so its absence shows that the script itself
    // was served.
    EXPECT_FALSE(bundle->content_security_policy);

    // Assumes that the configured policy has no script-src of its own, in which case completing it
    // appends the directive at the end.
    std::string expected = std::string(context.security.content_security_policy) + "; script-src 'self' " +
                           hash_source(bundle->body);
    EXPECT_EQ(policy, expected);
    // 8 characters for the opening quote and "sha256-", 44 for the Base64 digest and 1 for the
    // closing quote.
    EXPECT_EQ(hash_source(bundle->body).size(), 53u);
}

TEST(EmbeddedFrontEnd, DecodesToExactlyTheBuiltFiles) {
    auto context =
        app_config::generate_context(shell::embedded_front_end(), shell::embedded_window_icon()).value();
    const auto& files = context.assets.files();
    // Has to hold before the loop, which uses one index for both lists.
    ASSERT_EQ(files.size(), std::size(built_files));
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].key, built_files[i].key);
        auto bytes = context.assets.get(files[i].key);
        ASSERT_TRUE(bytes) << files[i].key;
        // The digest is taken over the decoded bytes, so the result does not depend on how the
        // file was compressed.
        EXPECT_EQ(hex(sha256(*bytes)), built_files[i].sha256) << files[i].key;
    }
}

TEST(EmbeddedFrontEnd, ServesEveryFileWithItsTypeAndThePageAsTheFallback) {
    auto context =
        app_config::generate_context(shell::embedded_front_end(), shell::embedded_window_icon()).value();
    const std::string_view policy = context.security.content_security_policy;
    for (const auto& file : context.assets.files()) {
        auto served = shell::serve_page(context.assets, policy, file.key);
        EXPECT_EQ(served.status, 200) << file.key;
        EXPECT_EQ(served.body, *context.assets.get(file.key)) << file.key;
        // Every key needs a dot: without one, rfind returns npos and substr throws.
        std::string_view extension = file.key.substr(file.key.rfind('.'));
        const std::pair<std::string_view, std::string_view> types[] = {{".html", "text/html"},
                                                                       {".js", "text/javascript"},
                                                                       {".css", "text/css"},
                                                                       {".svg", "image/svg+xml"}};
        // An extension that is not in the table is passed over, so a new kind of file needs its
        // own row to have its type checked.
        for (const auto& [ending, type] : types)
            if (extension == ending) {
                EXPECT_EQ(served.content_type, type) << file.key;
            }
        bool page = extension == ".html";
        // Only an HTML page gets a header, the one with its policy; other files are sent without
        // any.
        EXPECT_EQ(served.headers.size(), page ? 1u : 0u) << file.key;
    }

    // Any address the page itself routes is answered with the page and its completed policy.
    auto page = shell::serve_page(context.assets, policy, "/");
    // None of these names an embedded file, and none has an extension that would change the type.
    // The last one decodes to a path with "..", which is just another key that is not found, so
    // the page answers it too.
    for (std::string_view path : {"/settings", "/guide/", "/%2e%2e/secret"}) {
        auto fallback = shell::serve_page(context.assets, policy, path);
        EXPECT_EQ(fallback.status, 200) << path;
        EXPECT_EQ(fallback.content_type, "text/html") << path;
        EXPECT_EQ(fallback.body, page.body) << path;
        EXPECT_EQ(fallback.headers, page.headers) << path;
    }

    // Without even the page, a request gets the missing-file answer naming its path.
    assets::AssetProvider nothing({});
    auto missing = shell::serve_page(nothing, policy, "/assets/gone%20away.js");
    EXPECT_EQ(missing.status, shell::not_found_status);
    // The path appears as it was requested, with "%20" still escaped.
    EXPECT_EQ(missing.body_text(), "/assets/gone%20away.js is not part of the application");
}
