// Tests of catalogue validation, the built-in copy, merging and lookup.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "catalog/builtin_catalogue.hpp"
#include "catalog/catalog_rules.hpp"
#include "catalog_fixture.hpp"

using namespace tavlo::catalog;
using namespace tavlo::catalog::testing;

namespace {

// Covers the catalogue rules from parsing to lookup. Validation cases alter a valid document, turn
// it into text and parse it, so decoding and value checks run together. The built-in catalogue is
// checked both as raw text and as parsed products, and merging, filtering and lookup work on small
// products made directly in memory. The three messages here are compared in full, so they fix the
// wording as well as the outcome.
const std::string invalid_id = "The product identifier is invalid.";
// velsa.talvek is the default id of product_doc; the invalid-id message, by contrast, names no
// product.
const std::string entry_invalid = "The catalogue entry for velsa.talvek is invalid.";
const std::string release_invalid = "The release metadata for velsa.talvek is invalid.";

// Sets only the fields that merging, filtering and lookup are tested on. Such a product would not
// pass validation, so it is never sent through parse_catalogue.
CatalogProduct product(const std::string& id, const std::string& visibility = "public",
                       const std::string& version = "1.0.0") {
    CatalogProduct p;
    p.id = id;
    p.visibility = visibility;
    p.version = version;
    return p;
}

// Keeps order and repeats, so one comparison checks both.
std::vector<std::string> ids_of(const Catalog& catalog) {
    std::vector<std::string> ids;
    for (const auto& p : catalog.products)
        ids.push_back(p.id);
    return ids;
}

} // namespace

TEST(CatalogueValidation, AppliesTheValueRulesInOrder) {
    struct Case {
        std::string name;
        // Edits a fresh valid product in place before it is parsed.
        std::function<void(Doc&)> change;
        std::string message; // empty: passes
    };
    // The returned function copies the value and the key pointer, so it can outlive this call; the
    // keys are string literals and stay valid.
    auto set = [](const char* key, Doc value) { return [=](Doc& p) { p[key] = value; }; };
    auto set_release = [](const char* key, Doc value) {
        return [=](Doc& p) { p["platforms"]["windows-x64"][key] = value; };
    };
    // Lengths are tried on both sides of the limit: an id of 64 letters passes, one of 65 does
    // not. Unicode blanks such as U+3000, U+00A0 and U+2003 count as blank too. A blank version is
    // allowed on the product but not on a release, and the digest may use capital hex digits but
    // needs exactly 64 of them.
    const Case cases[] = {
        {"valid", [](Doc&) {}, ""},
        {"upper-case id", set("id", "Velsa.talvek"), invalid_id},
        {"underscore in id", set("id", "velsa_talvek"), invalid_id},
        {"blank in id", set("id", "velsa talvek"), invalid_id},
        {"empty id", set("id", ""), invalid_id},
        {"65-letter id", set("id", std::string(65, 'a')), invalid_id},
        {"64-letter id", set("id", std::string(64, 'a')), ""},
        {"bad id before blank name",
         [](Doc& p) {
             // Two faults at once show the order of the checks: the id is judged before the name,
             // so its message is the one returned.
             p["id"] = "X";
             p["name"] = "";
         },
         invalid_id},
        {"name of blanks and U+3000", set("name", " \t\u3000 "), entry_invalid},
        {"name with blanks around it", set("name", "  TALVEK "), ""},
        {"blank functionalType", set("functionalType", "\u00a0"), entry_invalid},
        {"empty shortDescription", set("shortDescription", ""), entry_invalid},
        {"category with capital", set("category", "Effect"), entry_invalid},
        {"category instrument", set("category", "instrument"), ""},
        {"category sound-library", set("category", "sound-library"), ""},
        {"visibility outside its words", set("visibility", "hidden"), entry_invalid},
        {"visibility unlisted", set("visibility", "unlisted"), ""},
        {"releaseChannel in capitals", set("releaseChannel", "BETA"), entry_invalid},
        {"platforms empty", set("platforms", Doc::object()), entry_invalid},
        {"blank product version", set("version", " "), ""},
        {"other platform key only", set("platforms", Doc{{"linux-arm", release_doc()}}), ""},
        {"size 0", set_release("size", 0), release_invalid},
        {"sha256 of 63 digits", set_release("sha256", std::string(63, 'a')), release_invalid},
        {"sha256 with g", set_release("sha256", std::string(63, 'a') + "g"), release_invalid},
        {"sha256 upper case", set_release("sha256", std::string(64, 'F')), ""},
        {"blank release version", set_release("version", "\u2003"), release_invalid},
        {"blank filename", set_release("filename", ""), release_invalid},
        {"a bad second release",
         [](Doc& p) {
             // The windows-x64 release stays valid, so this passes only if the releases after a
             // good one are checked too, whatever their platform key.
             Doc bad = release_doc();
             bad["size"] = 0;
             p["platforms"]["zz-other"] = bad;
         },
         release_invalid},
    };
    for (const auto& c : cases) {
        // A new document for each case keeps one change from leaking into the next.
        Doc p = product_doc();
        c.change(p);
        auto parsed = parse_catalogue(catalogue_doc(Doc::array({p})).dump());
        if (c.message.empty()) {
            ASSERT_TRUE(parsed) << c.name << ": " << parsed.error();
            // Compared with the name as written: "  TALVEK " passes the blank check and keeps its
            // outer blanks.
            EXPECT_EQ(parsed->products.at(0).name, p["name"].get<std::string>()) << c.name;
        } else {
            ASSERT_FALSE(parsed) << c.name;
            EXPECT_EQ(parsed.error(), c.message) << c.name;
        }
    }
}

TEST(CatalogueValidation, ReportsSchemaDecodeFaultsAndTheFirstBadProduct) {
    // The product is valid, so the schema number alone causes the refusal.
    auto schema2 = parse_catalogue(catalogue_doc(Doc::array({product_doc()}), 2).dump());
    ASSERT_FALSE(schema2);
    EXPECT_EQ(schema2.error(), "The catalogue schema is not supported.");

    auto truncated = parse_catalogue(R"({"schema":1,"products":[)");
    ASSERT_FALSE(truncated);
    // Only the start is compared; what follows is the rest of the JSON reader's own message.
    EXPECT_TRUE(truncated.error().starts_with("The Velsa catalogue is invalid: EOF while parsing"))
        << truncated.error();

    // A catalogue without products is valid.
    ASSERT_TRUE(parse_catalogue(catalogue_doc().dump()));

    // The second and fourth entries are both bad and only the earlier one is named. The repeated
    // velsa.first is no fault.
    Doc second = product_doc("velsa.second");
    second["name"] = "";
    Doc fourth = product_doc("velsa.fourth");
    fourth["category"] = "";
    auto first_bad = parse_catalogue(
        catalogue_doc(Doc::array({product_doc("velsa.first"), second, product_doc("velsa.first"), fourth}))
            .dump());
    ASSERT_FALSE(first_bad);
    EXPECT_EQ(first_bad.error(), "The catalogue entry for velsa.second is invalid.");

    // Repeated ids and their order are left as they are.
    auto repeated = parse_catalogue(
        catalogue_doc(Doc::array({product_doc("b.b"), product_doc("a.a"), product_doc("b.b")})).dump());
    ASSERT_TRUE(repeated);
    EXPECT_EQ(ids_of(*repeated), (std::vector<std::string>{"b.b", "a.a", "b.b"}));
}

TEST(BuiltinCatalogue, IsValidPrettyAsciiAndHoldsTheFiveProducts) {
    std::string_view text = BUILTIN_CATALOGUE_JSON;
    ASSERT_TRUE(text.ends_with("}\n"));
    EXPECT_TRUE(
        text.starts_with("{\n  \"schema\": 1,\n  \"products\": [\n    {\n      \"id\": \"velsa.talvek\",\n"));
    // The cast matters where char is signed: a byte of 0x80 or more would be negative there and
    // slip under the limit.
    for (char c : text)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "non-ASCII byte";
    // With no carriage returns, the text has the same line endings on each platform.
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    EXPECT_EQ(text.find('@'), std::string_view::npos) << "unfilled configuration value";

    auto parsed = parse_catalogue(text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->schema, 1);
    // Parsing keeps the document's own order, which is not sorted by id.
    EXPECT_EQ(ids_of(*parsed), (std::vector<std::string>{"velsa.talvek", "velsa.virdona", "velsa.pomenta",
                                                         "velsa.gendal", "velsa.ruspo"}));

    struct Row {
        const char* name;
        const char* visibility;
        const char* channel;
        const char* version;
        const char* windows_file;
        std::uint64_t windows_size;
        const char* mac_file;
        std::uint64_t mac_size;
    };
    // Rows stand in document order, since the loop pairs them with the products by index.
    const Row rows[] = {
        {"TALVEK", "public", "stable", "1.5.0", "Talvek_1.5.0_Windows.exe", 6517930, "Talvek_1.5.0_macOS.dmg",
         24193739},
        {"VIRDONA", "private", "beta", "0.3.1", "Virdona_0.3.1_Windows.exe", 3965271,
         "Virdona_0.3.1_macOS.dmg", 8838612},
        {"POMENTA", "private", "beta", "0.3.2", "POMENTA_0.3.2_Windows.exe", 3854312,
         "POMENTA_0.3.2_macOS.dmg", 7875467},
        {"GENDAL", "private", "beta", "0.1.0", "Gendal_0.1.0_Windows.exe", 4115547, "Gendal_0.1.0_macOS.dmg",
         7530068},
        {"RUSPO", "private", "beta", "0.1.2", "Ruspo_0.1.2_Windows.exe", 4182635, "Ruspo_0.1.2_macOS.dmg",
         8176900},
    };
    const std::regex lower_hex("[0-9a-f]{64}");
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& p = parsed->products[i];
        const auto& row = rows[i];
        EXPECT_EQ(p.name, row.name);
        EXPECT_EQ(p.category, "effect");
        EXPECT_EQ(p.visibility, row.visibility);
        EXPECT_EQ(p.release_channel, row.channel);
        EXPECT_EQ(p.version, row.version);
        // With exactly two platforms and both keys looked up below, no third platform can go
        // unnoticed.
        ASSERT_EQ(p.platforms.size(), 2u);
        const auto& win = p.platforms.at("windows-x64");
        const auto& mac = p.platforms.at("macos-universal");
        EXPECT_EQ(win.filename, row.windows_file);
        EXPECT_EQ(win.size, row.windows_size);
        EXPECT_EQ(win.content_type, "application/vnd.microsoft.portable-executable");
        EXPECT_EQ(mac.filename, row.mac_file);
        EXPECT_EQ(mac.size, row.mac_size);
        EXPECT_EQ(mac.content_type, "application/x-apple-diskimage");
        // Both releases must agree with their product on version and notes address, and with each
        // other on the date.
        for (const auto* release : {&win, &mac}) {
            EXPECT_EQ(release->version, p.version);
            EXPECT_EQ(release->release_date, win.release_date);
            EXPECT_EQ(release->release_notes_url, p.release_notes_url);
            EXPECT_TRUE(std::regex_match(release->sha256, lower_hex)) << release->filename;
            // Looked up in the raw text, for example
            // products/velsa.talvek/1.5.0/Talvek_1.5.0_Windows.exe. The newline straight after the
            // closing quote means no comma follows, so this has to be the last key of its object.
            std::string key =
                "\"r2Key\": \"products/" + p.id + "/" + p.version + "/" + release->filename + "\"\n";
            EXPECT_NE(text.find(key), std::string_view::npos) << key;
        }
    }
    // macOS release first in each product.
    EXPECT_LT(text.find("\"macos-universal\""), text.find("\"windows-x64\""));
}

TEST(CatalogueMerge, KeepsTheLastOfEachIdThenPutsInTheExtras) {
    auto a1 = product("velsa.a", "public", "1");
    auto b = product("velsa.b");
    auto a2 = product("velsa.a", "public", "2");
    // Three entries become two: a2 replaces a1 as the later one with the same id, and the result
    // is in id order.
    Catalog merged = merge_catalogue_products({a1, b, a2}, {});
    EXPECT_EQ(merged.schema, 1);
    ASSERT_EQ(merged.products.size(), 2u);
    EXPECT_EQ(merged.products[0], a2);
    EXPECT_EQ(merged.products[1], b);

    auto extra_b1 = product("velsa.b", "private", "x1");
    auto extra_b2 = product("velsa.b", "private", "x2");
    auto extra_c = product("velsa", "private");
    // The extras replace the base entry velsa.b, and the later of the two extras wins, giving
    // version x2. The id velsa comes first because it is a prefix of the others, and velsa.ab
    // precedes velsa.b because a is below b.
    merged = merge_catalogue_products({b, product("velsa.ab")}, {extra_b1, extra_c, extra_b2});
    EXPECT_EQ(ids_of(merged), (std::vector<std::string>{"velsa", "velsa.ab", "velsa.b"}));
    EXPECT_EQ(merged.products[2].version, "x2");

    // Bytes compare unsigned: a byte above 0x7f sorts after every ASCII letter.
    merged = merge_catalogue_products({product("\xC3\xA9"), product("z")}, {});
    // 0xC3 is 195 and z is 122, so z comes first; compared as signed chars the byte would be -61
    // and the order would flip.
    EXPECT_EQ(ids_of(merged), (std::vector<std::string>{"z", "\xC3\xA9"}));

    auto builtin = parse_catalogue(BUILTIN_CATALOGUE_JSON);
    ASSERT_TRUE(builtin);
    // Even with no extras the merge reorders: velsa.talvek, first in the document, moves to fourth
    // place.
    EXPECT_EQ(ids_of(merge_catalogue_products(builtin->products, {})),
              (std::vector<std::string>{"velsa.gendal", "velsa.pomenta", "velsa.ruspo", "velsa.talvek",
                                        "velsa.virdona"}));
}

TEST(CatalogueMerge, DropsOnlyExactlyPrivateProducts) {
    Catalog catalog{1,
                    {product("velsa.a", "private"), product("velsa.b", "Private"),
                     product("velsa.c", "unlisted"), product("velsa.d", "private")}};
    // Taken before the drop below, which changes the catalogue in place and would leave nothing
    // private to find.
    EXPECT_EQ(ids_of(Catalog{1, private_products_of(catalog)}),
              (std::vector<std::string>{"velsa.a", "velsa.d"}));
    drop_private_products(catalog);
    // The capitalised "Private" is not the exact word, so that product stays, as does the unlisted
    // one.
    EXPECT_EQ(ids_of(catalog), (std::vector<std::string>{"velsa.b", "velsa.c"}));
}

TEST(CatalogueLookup, FindsTheFirstExactId) {
    Catalog catalog{1, {product("velsa.talvek", "public", "1"), product("velsa.talvek", "public", "2")}};
    // With a repeated id the first entry wins here, whereas a merge keeps the last.
    auto found = find_catalogue_product(catalog, "velsa.talvek");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, "1");
    // Different case, a leading blank, a shortened id and an empty one all miss, so lookup neither
    // folds case, trims nor matches prefixes.
    for (const char* id : {"VELSA.TALVEK", " velsa.talvek", "velsa.talve", ""}) {
        auto missing = find_catalogue_product(catalog, id);
        ASSERT_FALSE(missing) << id;
        EXPECT_EQ(missing.error(), "This product is not available in the current catalogue.");
    }
}
