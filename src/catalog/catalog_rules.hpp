// Validation of catalogues read from disk or built in, and the operations on whole catalogues.
#pragma once

#include <string_view>
#include <vector>

#include "catalog/catalog.hpp"
#include "result/result.hpp"

namespace tavlo::catalog {

inline constexpr const char* unsupported_schema_text = "The catalogue schema is not supported.";
inline constexpr const char* product_not_available_text =
    "This product is not available in the current catalogue.";

// Decodes and validates a catalogue text: schema 1, product identifiers, the value words, blank
// texts and the release metadata. The decoded catalogue is handed back unchanged.
[[nodiscard]] Result<Catalog> parse_catalogue(std::string_view document);

// Removes every product whose visibility is exactly "private"; the others keep their order.
void drop_private_products(Catalog& catalog);

// One product per id, the last of each id among `products`, then each of `extra` put in under its
// id (replacing what is there); schema 1, products in ascending byte order of id.
[[nodiscard]] Catalog merge_catalogue_products(std::vector<CatalogProduct> products,
                                               std::vector<CatalogProduct> extra);

// The built-in copy's products whose visibility is exactly "private", in its order.
[[nodiscard]] std::vector<CatalogProduct> private_products_of(const Catalog& catalog);

// The catalogue for installing and uninstalling: the valid cache file or else the built-in copy,
// without private products, merged with the built-in copy's private products. Never contacts the
// service and never writes the cache file; fails only when the built-in copy is invalid.
[[nodiscard]] Result<Catalog> load_install_catalogue();

// The first product whose id equals `product_id` byte for byte.
[[nodiscard]] Result<CatalogProduct> find_catalogue_product(Catalog catalog, std::string_view product_id);

} // namespace tavlo::catalog
