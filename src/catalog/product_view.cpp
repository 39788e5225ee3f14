// One product as the page's product list shows it, with its install state on this computer.
#include "catalog/product_view.hpp"

#include <algorithm>

#include "catalog/version_order.hpp"

namespace tavlo::catalog {

namespace {

constexpr std::string_view vst3_format = "VST3";

struct PresentationRow {
    std::string_view id;
    Presentation presentation;
};

constexpr PresentationRow presentation_rows[] = {
    {"velsa.virdona", {"/assets/virdona-art.jpg", "#b8d2ba", "virdona"}},
    {"velsa.pomenta", {"/assets/pomenta-art.png", "#e9875f", "climate"}},
    {"velsa.gendal", {"/assets/gendal-art.png", "#ef6457", "gendal"}},
    {"velsa.ruspo", {"/assets/ruspo-art.png", "#c89a6d", "ruspo"}},
};

// TALVEK's look is also the look of every product the table does not name.
constexpr Presentation default_presentation = {"/assets/talvek-art.png", "#aab9f0", "talvek"};

json::OrderedJson text_list(const std::vector<std::string>& texts) {
    json::OrderedJson out = json::OrderedJson::array();
    for (const auto& text : texts)
        out.push_back(text);
    return out;
}

} // namespace

Presentation presentation_for(std::string_view product_id) {
    for (const auto& row : presentation_rows) {
        if (row.id == product_id)
            return row.presentation;
    }
    return default_presentation;
}

const std::string& available_version(const CatalogProduct& product) {
    auto release = product.platforms.find(std::string(windows_platform_key));
    return release != product.platforms.end() ? release->second.version : product.version;
}

ProductView make_product_view(CatalogProduct product, const DetectedInstall& detected) {
    ProductView view;
    view.formats = {std::string(vst3_format)};
    view.requiredFormats = {std::string(vst3_format)};
    view.installedFormats = detected.formats;

    bool required_missing =
        std::any_of(view.requiredFormats.begin(), view.requiredFormats.end(), [&](const std::string& format) {
            return std::find(detected.formats.begin(), detected.formats.end(), format) ==
                   detected.formats.end();
        });
    std::string available = available_version(product);
    bool older_than_release = detected.version && version_is_lower(*detected.version, available);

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
        view.availableVersion = std::move(available);

    Presentation presentation = presentation_for(product.id);
    view.artwork = presentation.artwork;
    view.accent = presentation.accent;
    view.nameStyle = presentation.nameStyle;

    view.id = std::move(product.id);
    view.name = std::move(product.name);
    view.category = std::move(product.category);
    view.functionalType = std::move(product.functionalType);
    view.description = std::move(product.shortDescription);
    view.releaseChannel = std::move(product.releaseChannel);
    view.productPageUrl = std::move(product.productPageUrl);
    view.releaseNotesUrl = std::move(product.releaseNotesUrl);
    return view;
}

json::OrderedJson product_view_json(const ProductView& view) {
    json::OrderedJson out = json::OrderedJson::object();
    out["id"] = view.id;
    out["name"] = view.name;
    out["category"] = view.category;
    out["functionalType"] = view.functionalType;
    out["description"] = view.description;
    out["version"] = view.version;
    out["availableVersion"] = view.availableVersion ? json::OrderedJson(*view.availableVersion) : nullptr;
    out["formats"] = text_list(view.formats);
    out["requiredFormats"] = text_list(view.requiredFormats);
    out["installedFormats"] = text_list(view.installedFormats);
    out["artwork"] = view.artwork;
    out["accent"] = view.accent;
    out["nameStyle"] = view.nameStyle;
    out["state"] = view.state;
    out["releaseChannel"] = view.releaseChannel;
    out["productPageUrl"] = view.productPageUrl;
    out["releaseNotesUrl"] = view.releaseNotesUrl;
    return out;
}

} // namespace tavlo::catalog
