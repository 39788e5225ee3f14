// Tests of the product view: install states, versions, presentation values and the JSON form.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "catalog/product_view.hpp"

using namespace tavlo::catalog;

namespace {

// Values that must not reach the result are made easy to spot: the product version 9.0.0, the
// macOS release 7.7.7 and the release's own notes address. A view that reads the wrong source then
// shows one of them.
CatalogProduct product(const std::string& id = "velsa.talvek", const std::string& release = "1.5.0") {
    CatalogProduct p;
    p.id = id;
    p.name = "TALVEK";
    p.category = "effect";
    p.functional_type = "Generative Texture Processor";
    p.tagline = "Not sent.";
    p.short_description = "  Description with blanks. ";
    p.artwork_url = "https://example.test/not-sent.png";
    p.product_page_url = "https://example.test/talvek";
    p.visibility = "public";
    p.release_channel = "stable";
    p.version = "9.0.0";
    p.release_notes_url = "https://example.test/product-notes";
    PlatformRelease win;
    win.version = release;
    win.release_notes_url = "https://example.test/release-notes";
    p.platforms["windows-x64"] = win;
    PlatformRelease mac;
    mac.version = "7.7.7";
    p.platforms["macos-universal"] = mac;
    return p;
}

const DetectedInstall nothing{};
// An empty optional means that the plug-in was found but its version could not be read. That
// differs from an empty string, which is a version that was read and compares as 0.
DetectedInstall vst3(std::optional<std::string> version) {
    return {{"VST3"}, std::move(version)};
}

} // namespace

TEST(ProductView, DerivesStateAndVersionsFromDetection) {
    struct Case {
        std::string name;
        CatalogProduct product;
        DetectedInstall detected;
        std::string state;
        std::string version;
        std::optional<std::string> available;
    };
    // Without a windows-x64 release the product's own version, 2.0, becomes the offered one. The
    // macOS release is still present with 7.7.7 and must not be picked instead.
    CatalogProduct no_windows = product();
    no_windows.platforms.erase("windows-x64");
    no_windows.version = "2.0";
    CatalogProduct wrong_case = product();
    // Copy first, then erase: at() throws once the lower-case key is gone. The capitalised key
    // must not match, so the view falls back to 9.0.0.
    wrong_case.platforms["Windows-x64"] = wrong_case.platforms.at("windows-x64");
    wrong_case.platforms.erase("windows-x64");
    // The shown version is the installed one if it was read, otherwise the offered one. The
    // offered version appears separately only for update and partial. Twenty nines do not fit 64
    // bits and count as 0, so that install compares as 0.1 against 0.2 and gets an update. AU
    // alone gives partial, because VST3 is the required format and is not among those found.
    const Case cases[] = {
        {"nothing installed", product(), nothing, "available", "1.5.0", std::nullopt},
        {"older installed", product(), vst3("1.4.2"), "update", "1.4.2", "1.5.0"},
        {"same version", product(), vst3("1.5.0"), "installed", "1.5.0", std::nullopt},
        {"newer installed", product(), vst3("1.6"), "installed", "1.6", std::nullopt},
        {"no version read", product(), vst3(std::nullopt), "installed", "1.5.0", std::nullopt},
        {"empty version read", product(), vst3(""), "update", "", "1.5.0"},
        {"1.9 against 1.10", product("velsa.talvek", "1.10"), vst3("1.9"), "update", "1.9", "1.10"},
        {"1.5 against 1.5.0", product(), vst3("1.5"), "installed", "1.5", std::nullopt},
        {"2.0 against 10", product("velsa.talvek", "10"), vst3("2.0"), "update", "2.0", "10"},
        {"out-of-range part", product("velsa.talvek", "0.2"), vst3(std::string(20, '9') + ".1"), "update",
         std::string(20, '9') + ".1", "0.2"},
        {"no windows release uses the product version", no_windows, vst3("1.9"), "update", "1.9", "2.0"},
        {"platform key compared exactly", wrong_case, nothing, "available", "9.0.0", std::nullopt},
        {"another format only is partial", product(), {{"AU"}, "1.0"}, "partial", "1.0", "1.5.0"},
    };
    for (const auto& c : cases) {
        ProductView view = make_product_view(c.product, c.detected);
        EXPECT_EQ(view.state, c.state) << c.name;
        EXPECT_EQ(view.version, c.version) << c.name;
        EXPECT_EQ(view.available_version, c.available) << c.name;
        // The detected formats pass through as they are, while the offered and required formats
        // stay VST3 in each case, even when only AU was found.
        EXPECT_EQ(view.installed_formats, c.detected.formats) << c.name;
        EXPECT_EQ(view.formats, std::vector<std::string>{"VST3"}) << c.name;
        EXPECT_EQ(view.required_formats, std::vector<std::string>{"VST3"}) << c.name;
    }
}

TEST(ProductView, ChoosesPresentationByExactId) {
    struct Case {
        const char* id;
        const char* artwork;
        const char* accent;
        const char* style;
    };
    // The last two rows show the fallback: an unknown id and a known id in capitals both get the
    // talvek values. The style is not always the product's name, as velsa.pomenta has "climate".
    const Case cases[] = {
        {"velsa.virdona", "/assets/virdona-art.jpg", "#b8d2ba", "virdona"},
        {"velsa.pomenta", "/assets/pomenta-art.png", "#e9875f", "climate"},
        {"velsa.gendal", "/assets/gendal-art.png", "#ef6457", "gendal"},
        {"velsa.ruspo", "/assets/ruspo-art.png", "#c89a6d", "ruspo"},
        {"velsa.talvek", "/assets/talvek-art.png", "#aab9f0", "talvek"},
        {"velsa.other", "/assets/talvek-art.png", "#aab9f0", "talvek"},
        {"VELSA.RUSPO", "/assets/talvek-art.png", "#aab9f0", "talvek"},
    };
    for (const auto& c : cases) {
        ProductView view = make_product_view(product(c.id), nothing);
        EXPECT_EQ(view.artwork, c.artwork) << c.id;
        EXPECT_EQ(view.accent, c.accent) << c.id;
        EXPECT_EQ(view.name_style, c.style) << c.id;
    }
}

TEST(ProductView, WritesSeventeenKeysInOrderWithTheCatalogueTextsUnchanged) {
    // The dumped text is compared whole, so a changed key order fails as well. The version is the
    // installed 1.4.2, the notes address is the product's and not the release's, the artwork is
    // the local path instead of artwork_url, and the blanks around the description stay.
    ProductView update = make_product_view(product(), vst3("1.4.2"));
    EXPECT_EQ(
        product_view_json(update).dump(),
        R"({"id":"velsa.talvek","name":"TALVEK","category":"effect",)"
        R"("functionalType":"Generative Texture Processor","description":"  Description with blanks. ",)"
        R"("version":"1.4.2","availableVersion":"1.5.0","formats":["VST3"],"requiredFormats":["VST3"],)"
        R"("installedFormats":["VST3"],"artwork":"/assets/talvek-art.png","accent":"#aab9f0",)"
        R"("nameStyle":"talvek","state":"update","releaseChannel":"stable",)"
        R"("productPageUrl":"https://example.test/talvek","releaseNotesUrl":"https://example.test/product-notes"})");
    // With nothing installed the keys keep their places: availableVersion is null and
    // installedFormats an empty array, so a reader of the JSON finds the same 17 keys in either
    // state.
    ProductView available = make_product_view(product("velsa.pomenta"), nothing);
    auto json = product_view_json(available);
    EXPECT_TRUE(json["availableVersion"].is_null());
    EXPECT_EQ(json["installedFormats"], tavlo::json::OrderedJson::array());
    EXPECT_EQ(json.size(), 17u);
}
