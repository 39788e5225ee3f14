// The product catalogue records and their JSON reader and compact writer.
#include "catalog/catalog.hpp"

#include "json/record_table.hpp"

namespace tavlo::catalog {

namespace {

// Describes the catalogue's three record types as compile-time tables that pair each JSON key with
// a struct member. The same tables drive reading and writing, so a key changed here changes both
// directions at once. They nest from the inside out: releases sit in a product's platform map, and
// products in the catalogue's array. Rules on the values themselves are not applied here.
constexpr json::RecordTable release_table{
    "PlatformRelease",
    json::Fields{
        json::field("version", &PlatformRelease::version),
        json::field("releaseDate", &PlatformRelease::release_date),
        json::field("releaseSummary", &PlatformRelease::release_summary),
        json::field("releaseNotesUrl", &PlatformRelease::release_notes_url),
        json::field("filename", &PlatformRelease::filename),
        json::field("contentType", &PlatformRelease::content_type),
        json::field("size", &PlatformRelease::size),
        json::field("sha256", &PlatformRelease::sha256),
    },
};

// Must follow release_table, whose codec it uses for the map values. The order of the fields is
// the order of the keys in written JSON.
constexpr json::RecordTable product_table{
    "CatalogProduct",
    json::Fields{
        json::field("id", &CatalogProduct::id),
        json::field("name", &CatalogProduct::name),
        json::field("category", &CatalogProduct::category),
        json::field("functionalType", &CatalogProduct::functional_type),
        json::field("tagline", &CatalogProduct::tagline),
        json::field("shortDescription", &CatalogProduct::short_description),
        json::field("artworkUrl", &CatalogProduct::artwork_url),
        json::field("productPageUrl", &CatalogProduct::product_page_url),
        json::field("visibility", &CatalogProduct::visibility),
        json::field("releaseChannel", &CatalogProduct::release_channel),
        json::field("version", &CatalogProduct::version),
        json::field("releaseNotesUrl", &CatalogProduct::release_notes_url),
        // "platforms" has no array form; a key given twice keeps the later release.
        json::field("platforms", &CatalogProduct::platforms,
                    json::MapCodec{json::record_codec(release_table)}),
    },
};

// The schema number is only read into its 8-bit field here; whether that number is supported is
// decided by parse_catalogue.
constexpr json::RecordTable catalog_table{
    "Catalog",
    json::Fields{
        json::field("schema", &Catalog::schema),
        json::field("products", &Catalog::products, json::ArrayCodec{json::record_codec(product_table)}),
    },
};

} // namespace

Result<Catalog> decode_catalogue(std::string_view document) {
    return json::read_record_document(document, catalog_table);
}

json::OrderedJson catalogue_json(const Catalog& catalog) {
    return json::write_record(catalog_table, catalog);
}

std::string encode_catalogue(const Catalog& catalog) {
    // An indent of -1 puts everything on one line, and false leaves non-ASCII characters
    // unescaped. The replace handler matters because the library's default, strict, throws on
    // invalid UTF-8.
    return catalogue_json(catalog).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace tavlo::catalog
