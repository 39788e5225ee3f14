// Tests of the catalogue reader and writer: shape and type rules, both record forms, round trips.
#include <gtest/gtest.h>

#include <string>

#include "catalog/catalog.hpp"
#include "catalog_fixture.hpp"

using namespace tavlo::catalog;
using namespace tavlo::catalog::testing;

namespace {

// A product document with one key removed.
Doc product_without(const std::string& key) {
    Doc product = product_doc();
    product.erase(key);
    return product;
}

// The product goes in as raw text, so a case can pass what a Doc built key by key could not hold:
// an array form, a repeated key or bytes that are not UTF-8.
std::string with_product(const std::string& product_text) {
    return R"({"schema":1,"products":[)" + product_text + "]}";
}

// Finds the dumped text of release_doc() inside the dumped product and swaps it for release_text.
// This works only while product_doc() holds exactly the default release_doc(): if the text is not
// found, find returns npos and replace throws std::out_of_range.
std::string with_release(const std::string& release_text) {
    Doc product = product_doc();
    std::string text = product.dump();
    std::string release = release_doc().dump();
    text.replace(text.find(release), release.size(), release_text);
    return with_product(text);
}

} // namespace

TEST(CatalogueDecode, RefusesShapeAndTypeFaultsNamingThem) {
    struct Case {
        std::string name;
        std::string document;
        std::string message_part;
    };
    const std::string product = product_doc().dump();
    // Numbers sit just outside a limit: schema is a u8, so 256 is one past its largest value, and
    // 18446744073709551616 is 2^64, one past the largest size. The array forms miss by one
    // element: a release has 8 fields and gets 7, a product has 13 and gets 14.
    const Case cases[] = {
        {"empty input", "", "EOF while parsing a value"},
        {"whitespace only", " \n\t", "EOF while parsing a value"},
        {"byte-order mark", "\xEF\xBB\xBF" + catalogue_doc().dump(), "expected value"},
        {"second value", catalogue_doc().dump() + " {}", "trailing characters"},
        {"trailing comma", catalogue_doc().dump() + ",", "trailing characters"},
        {"root is a string", R"("catalog")", "invalid type: string \"catalog\", expected struct Catalog"},
        {"root is null", "null", "invalid type: null, expected struct Catalog"},
        {"schema twice with equal values", R"({"schema":1,"schema":1,"products":[]})",
         "duplicate field `schema`"},
        {"schema 256", R"({"schema":256,"products":[]})", "invalid value: integer `256`"},
        {"schema -1", R"({"schema":-1,"products":[]})", "invalid value: integer `-1`"},
        {"schema 1.0", R"({"schema":1.0,"products":[]})", "invalid type: floating point `1.0`"},
        {"schema 1e0", R"({"schema":1e0,"products":[]})", "invalid type: floating point `1e0`"},
        {"schema -0", R"({"schema":-0,"products":[]})", "invalid type: floating point `-0`"},
        {"schema null", R"({"schema":null,"products":[]})", "invalid type: null, expected u8"},
        {"schema as string", R"({"schema":"1","products":[]})", "invalid type: string \"1\", expected u8"},
        {"schema missing", R"({"products":[]})", "missing field `schema`"},
        {"products as object", R"({"schema":1,"products":{}})", "invalid type: map, expected a sequence"},
        {"array form, one element", "[1]", "invalid length 1, expected struct Catalog with 2 elements"},
        {"array form, three elements", "[1,[],0]", "invalid length 3"},
        {"tagline missing", with_product(product_without("tagline").dump()), "missing field `tagline`"},
        {"only id", with_product(R"({"id":"velsa.talvek"})"), "missing field `name`"},
        {"id in capitals instead of id", with_product([&] {
             // Keys are compared exactly, so "ID" counts as an extra key and is skipped. The error
             // is then about the absent "id", not about the unknown key.
             Doc p = product_without("id");
             p["ID"] = "velsa.talvek";
             return p.dump();
         }()),
         "missing field `id`"},
        {"name as number", with_product([&] {
             Doc p = product_doc();
             p["name"] = 7;
             return p.dump();
         }()),
         "invalid type: integer `7`, expected a string"},
        {"platforms as empty array", with_product([&] {
             // Catalogue, product and release records each have an array form, but platforms is a
             // map keyed by platform name, so even an empty array is refused there.
             Doc p = product_doc();
             p["platforms"] = Doc::array();
             return p.dump();
         }()),
         "invalid type: sequence, expected a map"},
        {"size above 64 bits",
         with_release(R"({"version":"1","releaseDate":"","releaseSummary":"",)"
                      R"("releaseNotesUrl":"","filename":"f","contentType":"",)"
                      R"("size":18446744073709551616,"sha256":""})"),
         "invalid value: integer `18446744073709551616`"},
        {"size in a string", with_release(R"(["1","","","","f","","5",""])"), "invalid type: string \"5\""},
        {"release array too short", with_release(R"(["1","","","","f","",5])"),
         "invalid length 7, expected struct PlatformRelease with 8 elements"},
        {"product array too long",
         with_product(R"(["a","b","c","d","e","f","g","h","i","j","k","l",{},"m"])"), "invalid length 14"},
        {"lone surrogate in a kept text", with_product([&] {
             std::string p = product_doc().dump();
             p.replace(p.find("\"TALVEK\""), 8, R"("\ud800")");
             return p;
         }()),
         "surrogate"},
        {"control character in a text", with_product([&] {
             // Here the literal is not raw, so a real tab byte lands inside the JSON string, where
             // JSON allows a tab only in its escaped form.
             std::string p = product_doc().dump();
             p.replace(p.find("TALVEK"), 6, "TAL\tVEK");
             return p;
         }()),
         "control character"},
    };
    // ASSERT stops at the first document that is wrongly accepted, because the checks after it
    // read error(), which exists only on failure.
    for (const auto& c : cases) {
        auto decoded = decode_catalogue(c.document);
        ASSERT_FALSE(decoded) << c.name;
        // Only a part of the message is compared, since the full text also carries the position,
        // which the next check looks for.
        EXPECT_NE(decoded.error().find(c.message_part), std::string::npos)
            << c.name << ": " << decoded.error();
        EXPECT_NE(decoded.error().find(" at line "), std::string::npos) << c.name << ": " << decoded.error();
    }
}

TEST(CatalogueDecode, AcceptsBothFormsAnyKeyOrderAndSkipsExtraKeys) {
    const std::string p = product_doc().dump();
    struct Case {
        std::string name;
        std::string document;
    };
    // Each document must decode to the same catalogue, so the rows differ only in written form.
    // The extra-key rows cut the closing brace off p, append their keys and close it again. An
    // extra key may repeat or hold bytes that are not UTF-8, while a repeated schema or a lone
    // surrogate in a kept text is refused in the test above.
    const Case cases[] = {
        {"record order", with_product(p)},
        {"products before schema", R"({"products":[)" + p + R"(],"schema":1})"},
        {"array forms",
         R"([1,[["velsa.talvek","TALVEK","effect","Generative Texture Processor","Tag.",)"
         R"("Description.","https://example.test/art.png","https://example.test/talvek","public",)"
         R"("stable","1.5.0","https://example.test/notes",{"windows-x64":["1.5.0","2026-10-16",)"
         R"("Fixes.","https://example.test/notes/release","Talvek_1.5.0_Windows.exe",)"
         R"("application/vnd.microsoft.portable-executable",6517930,")" +
             std::string(64, 'a') + R"("]}]]])"},
        {"extra keys repeated and deeply nested",
         R"({"x":1,"schema":1,"x":[[{"a":[{"b":"\u00e9\n"}]}]],"products":[)" + p.substr(0, p.size() - 1) +
             R"(,"r2Key":{"deep":[[[]]]},"r2Key":null}]} )"
             "\r\n"},
        {"extra values whose bytes are not UTF-8",
         with_product(p.substr(0, p.size() - 1) + ",\"note\":{\"\xFF\":[\"Caf\xE9\"]}}")},
        {"keys written with escapes", with_product([&] {
             // Replaces the four characters of "id" with its quotes by the escaped spelling, so
             // the decoder has to resolve escapes before it compares key names.
             std::string text = p;
             text.replace(text.find(R"("id")"), 4, R"("\u0069\u0064")");
             return text;
         }())},
    };
    Catalog expected{1, {}};
    // The reference product comes from the decoder itself, read from the plain record form. It is
    // copied out before the temporary result ends with this statement.
    expected.products.push_back(*std::move(decode_catalogue(with_product(p))->products.begin()));
    // Pins one value by hand, because a mistake made in the same way for each form would not show
    // in the comparisons below.
    EXPECT_EQ(expected.products[0].platforms.at("windows-x64").size, 6517930u);
    for (const auto& c : cases) {
        auto decoded = decode_catalogue(c.document);
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error();
        EXPECT_EQ(*decoded, expected) << c.name;
    }
}

TEST(CatalogueDecode, KeepsBoundaryNumbersAndTheLaterOfTwoPlatformKeys) {
    // 0 and 255 are the two ends of the u8 range; their neighbours -1 and 256 are refused in the
    // first test.
    auto empty = decode_catalogue(R"({"schema":0,"products":[]})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->schema, 0);
    EXPECT_TRUE(empty->products.empty());
    ASSERT_TRUE(decode_catalogue(R"([255,[]])"));
    EXPECT_EQ(decode_catalogue(R"([255,[]])")->schema, 255);

    Doc product = product_doc();
    // The platforms are emptied and then filled in as text, because a Doc object keeps one value
    // per key and could not hold windows-x64 twice.
    product["platforms"] = Doc::object();
    std::string text = product.dump();
    Doc first = release_doc("1.0.0");
    Doc second = release_doc("2.0.0");
    // This is 2^64 - 1, the largest size that still fits. The encoder check at the end expects all
    // twenty digits, so the number must not pass through a double on the way.
    second["size"] = 18446744073709551615ull;
    std::string platforms = R"({"windows-x64":)" + first.dump() + R"(,"windows-x64":)" + second.dump() + "}";
    // The 14 characters are the quoted key (11), the colon and the empty braces.
    text.replace(text.find(R"("platforms":{})"), 14, R"("platforms":)" + platforms);
    auto decoded = decode_catalogue(with_product(text));
    ASSERT_TRUE(decoded) << decoded.error();
    const auto& kept = decoded->products.at(0).platforms;
    // A repeated platform key replaces the earlier entry, unlike a repeated record field such as
    // schema, which is an error.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.at("windows-x64").version, "2.0.0");
    EXPECT_EQ(kept.at("windows-x64").size, 18446744073709551615ull);
    EXPECT_NE(encode_catalogue(*decoded).find(R"("size":18446744073709551615,)"), std::string::npos);
}

TEST(CatalogueEncode, WritesCompactRecordOrderWithSortedPlatformsAndRoundTrips) {
    Doc product = product_doc();
    product["platforms"] = Doc{{"windows-x64", release_doc()}, {"macos-universal", release_doc("1.4.0")}};
    // The input differs from the encoder's form in each respect that should vanish: indented text,
    // products before schema, windows before macos and an unknown key.
    std::string document = R"({"products":[)" + product.dump(2) + R"(],"schema":1,"other":true})";
    auto decoded = decode_catalogue(document);
    ASSERT_TRUE(decoded) << decoded.error();
    std::string encoded = encode_catalogue(*decoded);

    Doc expected_product = product_doc();
    // The key already exists, so the assignment changes its value and leaves its place in the
    // record order. macos-universal comes first because platforms are written sorted by key.
    expected_product["platforms"] =
        Doc{{"macos-universal", release_doc("1.4.0")}, {"windows-x64", release_doc()}};
    EXPECT_EQ(encoded, catalogue_doc(Doc::array({expected_product})).dump());
    auto again = decode_catalogue(encoded);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *decoded);

    EXPECT_EQ(encode_catalogue(Catalog{1, {}}), R"({"schema":1,"products":[]})");
    // A default product still writes its 13 keys, with empty strings and an empty platforms
    // object; no field is dropped for being empty.
    EXPECT_EQ(
        encode_catalogue(Catalog{0, {CatalogProduct{}}}),
        R"({"schema":0,"products":[{"id":"","name":"","category":"","functionalType":"","tagline":"",)"
        R"("shortDescription":"","artworkUrl":"","productPageUrl":"","visibility":"","releaseChannel":"",)"
        R"("version":"","releaseNotesUrl":"","platforms":{}}]})");
}

TEST(CatalogueEncode, EscapesOnlyWhatJsonNeeds) {
    Catalog catalog{1, {CatalogProduct{}}};
    // The literal is split after \x01 because a hex escape takes every hex digit that follows:
    // joined to the next letter it would read as the single byte 0x1e.
    catalog.products[0].name = "a\"b\\c\td\x01"
                               "e\b\f\n\r\x1f/\xC3\xA9\x7F";
    std::string encoded = encode_catalogue(catalog);
    EXPECT_NE(encoded.find(R"("name":"a\"b\\c\td\u0001e\b\f\n\r\u001f/)"
                           "\xC3\xA9\x7F"
                           R"(")"),
              std::string::npos)
        << encoded;
    auto decoded = decode_catalogue(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, catalog);
}
