// The product catalogue records and their JSON reader and compact writer.
#include "catalog/catalog.hpp"

#include <array>
#include <functional>

#include "json/reader.hpp"
#include "json/record.hpp"

namespace tavlo::catalog {

namespace {

using json::Field;
using json::Reader;

// A field reader that stores the value of `read` into `target`.
template <typename T, typename Read> std::function<Status(Reader&)> into(T& target, Read read) {
    return [&target, read](Reader& reader) -> Status {
        auto value = read(reader);
        if (!value)
            return failure(value.error());
        target = std::move(*value);
        return {};
    };
}

std::function<Status(Reader&)> text_into(std::string& target) {
    return into(target, json::read_string);
}

Status read_release(Reader& reader, PlatformRelease& release) {
    const std::array<Field, 8> fields = {{
        {"version", text_into(release.version)},
        {"releaseDate", text_into(release.releaseDate)},
        {"releaseSummary", text_into(release.releaseSummary)},
        {"releaseNotesUrl", text_into(release.releaseNotesUrl)},
        {"filename", text_into(release.filename)},
        {"contentType", text_into(release.contentType)},
        {"size", into(release.size, json::read_u64)},
        {"sha256", text_into(release.sha256)},
    }};
    return json::read_record(reader, "PlatformRelease", fields);
}

// "platforms" has no array form; a key given twice keeps the later release.
Status read_platforms(Reader& reader, std::map<std::string, PlatformRelease>& platforms) {
    return json::read_map(reader, "a map", [&](std::string key, Reader& r) -> Status {
        PlatformRelease release;
        if (auto read = read_release(r, release); !read)
            return read;
        platforms.insert_or_assign(std::move(key), std::move(release));
        return {};
    });
}

Status read_product(Reader& reader, CatalogProduct& product) {
    const std::array<Field, 13> fields = {{
        {"id", text_into(product.id)},
        {"name", text_into(product.name)},
        {"category", text_into(product.category)},
        {"functionalType", text_into(product.functionalType)},
        {"tagline", text_into(product.tagline)},
        {"shortDescription", text_into(product.shortDescription)},
        {"artworkUrl", text_into(product.artworkUrl)},
        {"productPageUrl", text_into(product.productPageUrl)},
        {"visibility", text_into(product.visibility)},
        {"releaseChannel", text_into(product.releaseChannel)},
        {"version", text_into(product.version)},
        {"releaseNotesUrl", text_into(product.releaseNotesUrl)},
        {"platforms", [&product](Reader& r) { return read_platforms(r, product.platforms); }},
    }};
    return json::read_record(reader, "CatalogProduct", fields);
}

Status read_products(Reader& reader, std::vector<CatalogProduct>& products) {
    return json::read_array(reader, "a sequence", [&products](Reader& r) -> Status {
        CatalogProduct product;
        if (auto read = read_product(r, product); !read)
            return read;
        products.push_back(std::move(product));
        return {};
    });
}

json::OrderedJson release_json(const PlatformRelease& release) {
    json::OrderedJson out = json::OrderedJson::object();
    out["version"] = release.version;
    out["releaseDate"] = release.releaseDate;
    out["releaseSummary"] = release.releaseSummary;
    out["releaseNotesUrl"] = release.releaseNotesUrl;
    out["filename"] = release.filename;
    out["contentType"] = release.contentType;
    out["size"] = release.size;
    out["sha256"] = release.sha256;
    return out;
}

json::OrderedJson product_json(const CatalogProduct& product) {
    json::OrderedJson platforms = json::OrderedJson::object();
    for (const auto& [key, release] : product.platforms)
        platforms[key] = release_json(release);
    json::OrderedJson out = json::OrderedJson::object();
    out["id"] = product.id;
    out["name"] = product.name;
    out["category"] = product.category;
    out["functionalType"] = product.functionalType;
    out["tagline"] = product.tagline;
    out["shortDescription"] = product.shortDescription;
    out["artworkUrl"] = product.artworkUrl;
    out["productPageUrl"] = product.productPageUrl;
    out["visibility"] = product.visibility;
    out["releaseChannel"] = product.releaseChannel;
    out["version"] = product.version;
    out["releaseNotesUrl"] = product.releaseNotesUrl;
    out["platforms"] = std::move(platforms);
    return out;
}

} // namespace

Result<Catalog> decode_catalogue(std::string_view document) {
    Catalog catalog;
    const std::array<Field, 2> fields = {{
        {"schema", into(catalog.schema, json::read_u8)},
        {"products", [&catalog](Reader& r) { return read_products(r, catalog.products); }},
    }};
    if (auto read = json::read_record_document(document, "Catalog", fields); !read)
        return failure(read.error());
    return catalog;
}

json::OrderedJson catalogue_json(const Catalog& catalog) {
    json::OrderedJson products = json::OrderedJson::array();
    for (const auto& product : catalog.products)
        products.push_back(product_json(product));
    json::OrderedJson out = json::OrderedJson::object();
    out["schema"] = catalog.schema;
    out["products"] = std::move(products);
    return out;
}

std::string encode_catalogue(const Catalog& catalog) {
    return catalogue_json(catalog).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace tavlo::catalog
