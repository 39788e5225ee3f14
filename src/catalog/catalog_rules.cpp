// Validation of catalogues read from disk or built in, and the operations on whole catalogues.
#include "catalog/catalog_rules.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <initializer_list>
#include <map>

#include "catalog/builtin_catalogue.hpp"
#include "catalog/catalog_cache.hpp"
#include "catalog/product_id.hpp"
#include "text/unicode_space.hpp"

namespace tavlo::catalog {

namespace {

// Checks decoded catalogues against the rules for their values and builds the working catalogues
// from them. parse_catalogue decodes, checks the schema and then validates product by product; the
// remaining functions filter, merge and search whole catalogues. Private products are treated
// apart throughout: they are dropped from the working list and supplied from the built-in copy.
bool is_one_of(std::string_view word, std::initializer_list<std::string_view> accepted) {
    return std::find(accepted.begin(), accepted.end(), word) != accepted.end();
}

// Exactly 64 hexadecimal digits, which is 32 bytes at two digits each; both letter cases pass, so
// a later comparison has to allow for either.
bool is_sha256_text(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// The word lists are matched exactly and case-sensitively, so "Stable" fails. A product without
// any platform is invalid too.
bool entry_is_valid(const CatalogProduct& product) {
    return !text::is_blank(product.name) && !text::is_blank(product.functional_type) &&
           !text::is_blank(product.short_description) &&
           is_one_of(product.category, {"sound-library", "instrument", "effect"}) &&
           is_one_of(product.visibility, {"public", "private", "unlisted"}) &&
           is_one_of(product.release_channel, {"stable", "beta"}) && !product.platforms.empty();
}

bool release_is_valid(const PlatformRelease& release) {
    return !text::is_blank(release.version) && !text::is_blank(release.filename) && release.size != 0 &&
           is_sha256_text(release.sha256);
}

// The id is checked first because the later texts quote it. Every platform's release must pass, so
// one bad release rejects the product whatever platform it is for.
Status validate_product(const CatalogProduct& product) {
    if (!is_valid_product_id(product.id))
        return failure(invalid_product_id_text);
    if (!entry_is_valid(product))
        return failure(fmt::format("The catalogue entry for {} is invalid.", product.id));
    for (const auto& [key, release] : product.platforms) {
        if (!release_is_valid(release))
            return failure(fmt::format("The release metadata for {} is invalid.", product.id));
    }
    return {};
}

} // namespace

// All or nothing: the first invalid product fails the whole document, and no partial catalogue is
// returned. An empty product list passes.
Result<Catalog> parse_catalogue(std::string_view document) {
    auto catalog = decode_catalogue(document);
    if (!catalog)
        return failure(fmt::format("The Velsa catalogue is invalid: {}", catalog.error()));
    if (catalog->schema != 1)
        return failure(unsupported_schema_text);
    for (const auto& product : catalog->products) {
        if (auto valid = validate_product(product); !valid)
            return failure(valid.error());
    }
    return catalog;
}

// Keeps the order of the products that remain; "unlisted" ones stay.
void drop_private_products(Catalog& catalog) {
    std::erase_if(catalog.products,
                  [](const CatalogProduct& product) { return product.visibility == "private"; });
}

Catalog merge_catalogue_products(std::vector<CatalogProduct> products, std::vector<CatalogProduct> extra) {
    // std::string orders by unsigned bytes with a proper prefix first; assigning in sequence order
    // leaves the last product of each id, and the extra products then replace or join them.
    std::map<std::string, CatalogProduct> by_id;
    for (auto& product : products) {
        // The id is copied before the product is moved, since the move would take the product's
        // own id with it.
        std::string id = product.id;
        by_id.insert_or_assign(std::move(id), std::move(product));
    }
    for (auto& product : extra) {
        std::string id = product.id;
        by_id.insert_or_assign(std::move(id), std::move(product));
    }
    Catalog merged;
    // The result is built afresh, so it is given the schema number that parse_catalogue accepts.
    // Walking the map yields the products in ascending order of id.
    merged.schema = 1;
    merged.products.reserve(by_id.size());
    for (auto& [id, product] : by_id)
        merged.products.push_back(std::move(product));
    return merged;
}

std::vector<CatalogProduct> private_products_of(const Catalog& catalog) {
    std::vector<CatalogProduct> out;
    std::copy_if(catalog.products.begin(), catalog.products.end(), std::back_inserter(out),
                 [](const CatalogProduct& product) { return product.visibility == "private"; });
    return out;
}

Result<Catalog> load_install_catalogue() {
    auto builtin = parse_catalogue(BUILTIN_CATALOGUE_JSON);
    if (!builtin)
        return failure(builtin.error());
    // An absent cache yields a copy of the built-in catalogue, which leaves the original whole for
    // private_products_of below.
    Catalog working = read_catalogue_cache().value_or(*builtin);
    // Dropping these first means a private product can come only from the built-in copy. If the
    // cache holds public A and private B, and the built-in copy holds private A and C, the result
    // is the built-in A and C.
    drop_private_products(working);
    return merge_catalogue_products(std::move(working.products), private_products_of(*builtin));
}

// Takes the catalogue by value so that the match can be moved out of it. Ids are compared exactly,
// and the first match wins if an id occurs twice.
Result<CatalogProduct> find_catalogue_product(Catalog catalog, std::string_view product_id) {
    auto found =
        std::find_if(catalog.products.begin(), catalog.products.end(),
                     [product_id](const CatalogProduct& product) { return product.id == product_id; });
    if (found == catalog.products.end())
        return failure(product_not_available_text);
    return std::move(*found);
}

} // namespace tavlo::catalog
