// The embedded front end as built: every file decodes, and the page's policy allows exactly the
// script bundle it names.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <regex>

#include "config/app_config.hpp"
#include "config/asset_request.hpp"
#include "shell/embedded_assets.hpp"

using namespace tavlo;

namespace {

std::string hash_source(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    unsigned char encoded[64] = {};
    EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
}

} // namespace

TEST(EmbeddedFrontEnd, HoldsFifteenDecodableFiles) {
    auto context = config::generate_context(shell::embedded_front_end(), shell::embedded_window_icon());
    const auto& files = context.assets.files();
    EXPECT_EQ(files.size(), 15u);
    for (const auto& file : files) {
        EXPECT_TRUE(file.key == "/index.html" || file.key.starts_with("/assets/")) << file.key;
        EXPECT_TRUE(context.assets.get(file.key)) << file.key;
    }
}

TEST(EmbeddedFrontEnd, PolicyHashMatchesTheServedBundle) {
    auto context = config::generate_context(shell::embedded_front_end(), shell::embedded_window_icon());
    auto page = config::serve_asset(context.assets, context.security.content_security_policy, "/");
    ASSERT_TRUE(page && page->content_security_policy);
    const std::string& policy = *page->content_security_policy;

    std::string document(page->body.begin(), page->body.end());
    EXPECT_EQ(document.find("<script>"), std::string::npos) << "the page holds no inline script";
    std::smatch script;
    ASSERT_TRUE(std::regex_search(document, script,
                                  std::regex(R"(<script type="module" crossorigin src="([^"]+)\")")));
    auto bundle =
        config::serve_asset(context.assets, context.security.content_security_policy, script[1].str());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->content_type, "text/javascript");
    EXPECT_FALSE(bundle->content_security_policy);

    std::string expected = std::string(context.security.content_security_policy) + "; script-src 'self' " +
                           hash_source(bundle->body);
    EXPECT_EQ(policy, expected);
    EXPECT_EQ(hash_source(bundle->body).size(), 53u);
}
