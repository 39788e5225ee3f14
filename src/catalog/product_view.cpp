// One product as the page's product list shows it, with its install state on this computer.
#include "catalog/product_view.hpp"

#include <algorithm>

#include "version/version_order.hpp"
#include "json/record_table.hpp"

namespace tavlo::catalog {

namespace {

// Joins a product's catalogue entry with what detection found on this computer and writes the
// result as JSON for the page. make_product_view settles the state and the versions first, takes
// the look from a fixed table keyed by product id, and moves the catalogue texts across last.
// product_view_json then runs the finished view through a table that pairs each JSON key with a
// member. Nothing is kept between calls.
constexpr std::string_view vst3_format = "VST3";

struct PresentationRow {
    std::string_view id;
    Presentation presentation;
};

// The texts are views of string literals, so a Presentation copied out of a row stays valid for
// the life of the process.
constexpr PresentationRow presentation_rows[] = {
    {"velsa.virdona", {"/assets/virdona-art.jpg", "#b8d2ba", "virdona"}},
    {"velsa.pomenta", {"/assets/pomenta-art.png", "#e9875f", "climate"}},
    {"velsa.gendal", {"/assets/gendal-art.png", "#ef6457", "gendal"}},
    {"velsa.ruspo", {"/assets/ruspo-art.png", "#c89a6d", "ruspo"}},
};

// TALVEK's look is also the look of every product the table does not name.
constexpr Presentation default_presentation = {"/assets/talvek-art.png", "#aab9f0", "talvek"};

// A member added to ProductView reaches the page only once it has a line here.
constexpr json::RecordTable product_view_table{
    "ProductView",
    json::Fields{
        json::field("id", &ProductView::id),
        json::field("name", &ProductView::name),
        json::field("category", &ProductView::category),
        json::field("functionalType", &ProductView::functional_type),
        json::field("description", &ProductView::description),
        json::field("version", &ProductView::version),
        json::field("availableVersion", &ProductView::available_version),
        json::field("formats", &ProductView::formats),
        json::field("requiredFormats", &ProductView::required_formats),
        json::field("installedFormats", &ProductView::installed_formats),
        json::field("artwork", &ProductView::artwork),
        json::field("accent", &ProductView::accent),
        json::field("nameStyle", &ProductView::name_style),
        json::field("state", &ProductView::state),
        json::field("releaseChannel", &ProductView::release_channel),
        json::field("productPageUrl", &ProductView::product_page_url),
        json::field("releaseNotesUrl", &ProductView::release_notes_url),
    },
};

} // namespace

Presentation presentation_for(std::string_view product_id) {
    for (const auto& row : presentation_rows) {
        if (row.id == product_id)
            return row.presentation;
    }
    return default_presentation;
}

// The reference points into `product`, which must outlive it.
const std::string& available_version(const CatalogProduct& product) {
    auto release = product.platforms.find(std::string(windows_platform_key));
    return release != product.platforms.end() ? release->second.version : product.version;
}

ProductView make_product_view(CatalogProduct product, const DetectedInstall& detected) {
    ProductView view;
    view.formats = {std::string(vst3_format)};
    view.required_formats = {std::string(vst3_format)};
    view.installed_formats = detected.formats;

    bool required_missing = std::any_of(view.required_formats.begin(), view.required_formats.end(),
                                        [&](const std::string& format) {
                                            return std::find(detected.formats.begin(), detected.formats.end(),
                                                             format) == detected.formats.end();
                                        });
    std::string available = available_version(product);
    bool older_than_release = detected.version && version::version_is_lower(*detected.version, available);

    if (detected.formats.empty())
        view.state = "available";
    else if (required_missing)
        view.state = "partial";
    else if (older_than_release)
        view.state = "update";
    else
        view.state = "installed";

    view.version = detected.version.value_or(available);
    if (older_than_release)
        view.available_version = std::move(available);

    Presentation presentation = presentation_for(product.id);
    view.artwork = presentation.artwork;
    view.accent = presentation.accent;
    view.name_style = presentation.name_style;

    view.id = std::move(product.id);
    view.name = std::move(product.name);
    view.category = std::move(product.category);
    view.functional_type = std::move(product.functional_type);
    view.description = std::move(product.short_description);
    view.release_channel = std::move(product.release_channel);
    view.product_page_url = std::move(product.product_page_url);
    view.release_notes_url = std::move(product.release_notes_url);
    return view;
}

json::OrderedJson product_view_json(const ProductView& view) {
    return json::write_record(product_view_table, view);
}

} // namespace tavlo::catalog
