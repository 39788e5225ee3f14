// The cache file that keeps the last catalogue the service returned.
#include "catalog/catalog_cache.hpp"

#include "catalog/catalog_rules.hpp"
#include "platform/regular_file.hpp"
#include "storage/app_paths.hpp"
#include "storage/state_files.hpp"

namespace tavlo::catalog {

// Stores a catalogue as a JSON state file and reads it back through the full validation of
// parse_catalogue. Writing reports its failures, whereas reading turns every failure into an empty
// result, so a caller can simply go on to another source.
Status write_catalogue_cache(const Catalog& catalog) {
    auto path = storage::catalogue_cache_path();
    if (!path)
        return failure(path.error());
    return storage::write_json_state_file(*path, catalogue_json(catalog));
}

std::optional<Catalog> read_catalogue_cache() {
    auto path = storage::catalogue_cache_path();
    if (!path)
        return std::nullopt;
    // The size limit is handed to the reader, and a failed read counts the same as having no
    // cache.
    auto bytes = platform::read_regular_file(*path, storage::max_catalogue_cache_bytes);
    if (!bytes)
        return std::nullopt;
    auto catalog = parse_catalogue(*bytes);
    if (!catalog)
        return std::nullopt;
    return std::move(*catalog);
}

} // namespace tavlo::catalog
