// Fuzzes the catalogue reader and validation: any input is refused or read, never a crash, and
// whatever is read comes back equal after writing it and reading it again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog/catalog.hpp"
#include "catalog/catalog_rules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)tavlo::catalog::parse_catalogue(text);
    auto decoded = tavlo::catalog::decode_catalogue(text);
    if (!decoded)
        return 0;
    auto again = tavlo::catalog::decode_catalogue(tavlo::catalog::encode_catalogue(*decoded));
    if (!again || *again != *decoded)
        std::abort();
    auto merged = tavlo::catalog::merge_catalogue_products(decoded->products, {});
    for (size_t i = 1; i < merged.products.size(); ++i) {
        if (!(merged.products[i - 1].id < merged.products[i].id))
            std::abort();
    }
    return 0;
}
