// The cache file that keeps the last catalogue the service returned.
#pragma once

#include <optional>

#include "catalog/catalog.hpp"
#include "result/result.hpp"

namespace tavlo::catalog {

// Replaces the cache file atomically with the compact form of the catalogue; nothing is validated.
[[nodiscard]] Status write_catalogue_cache(const Catalog& catalog);

// The cache file's catalogue when it can be read and passes parse_catalogue; nothing otherwise.
[[nodiscard]] std::optional<Catalog> read_catalogue_cache();

} // namespace tavlo::catalog
