// One product as the page's product list shows it, with its install state on this computer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.hpp"
#include "catalog/detected_install.hpp"
#include "json/writer.hpp"

namespace tavlo::catalog {

struct ProductView {
    std::string id;
    std::string name;
    std::string category;
    std::string functional_type;
    std::string description;
    std::string version;
    std::optional<std::string> available_version;
    std::vector<std::string> formats;
    std::vector<std::string> required_formats;
    std::vector<std::string> installed_formats;
    std::string artwork;
    std::string accent;
    std::string name_style;
    std::string state;
    std::string release_channel;
    std::string product_page_url;
    std::string release_notes_url;

    bool operator==(const ProductView&) const = default;
};

// The page's artwork path, accent colour and title style of a product.
struct Presentation {
    std::string_view artwork;
    std::string_view accent;
    std::string_view name_style;
};

[[nodiscard]] Presentation presentation_for(std::string_view product_id);

// The "windows-x64" release's version when the product has one, else the product's own version.
[[nodiscard]] const std::string& available_version(const CatalogProduct& product);

// The view of a product given what detection found.
[[nodiscard]] ProductView make_product_view(CatalogProduct product, const DetectedInstall& detected);

// The view as a JSON object with its 17 keys in order.
[[nodiscard]] json::OrderedJson product_view_json(const ProductView& view);

} // namespace tavlo::catalog
