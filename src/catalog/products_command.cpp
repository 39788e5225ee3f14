// The page's product list command.
#include "catalog/products_command.hpp"

#include "api/service_request.hpp"
#include "app/update_activity_gate.hpp"
#include "catalog/builtin_catalogue.hpp"
#include "catalog/catalog_cache.hpp"
#include "catalog/catalog_rules.hpp"
#include "catalog/product_view.hpp"
#include "credentials/credential_sync.hpp"
#include "settings/settings_store.hpp"
#include "storage/device_id.hpp"

namespace tavlo::catalog {

namespace {

// The service's catalogue, written to the cache file before it is used; when the service cannot be
// used in any way, the valid cache file or else the built-in copy. Only a failed cache write after a
// successful fetch is a failure.
Result<Catalog> working_catalogue(app::AppState& state, const Catalog& builtin) {
    if (state.client) {
        Result<Catalog> fetched = api::api_get(*state.client, "/catalog", decode_catalogue);
        if (fetched) {
            if (auto cached = write_catalogue_cache(*fetched); !cached)
                return failure(cached.error());
            return fetched;
        }
    }
    // The fetch's own text is dropped: the page gets a list from the fallbacks instead.
    if (auto cached = read_catalogue_cache())
        return std::move(*cached);
    return builtin;
}

} // namespace

Result<json::OrderedJson> get_products_command(app::CommandContext& context, const app::CommandArgs&) {
    auto guard = app::begin_operation();
    if (!guard)
        return failure(guard.error());

    auto device_id = storage::get_or_create_device_id();
    if (!device_id)
        return failure(device_id.error());
    settings::TavloSettings settings = settings::load_settings();
    auto builtin = parse_catalogue(BUILTIN_CATALOGUE_JSON);
    if (!builtin)
        return failure(builtin.error());

    auto working = working_catalogue(context.state, *builtin);
    if (!working)
        return failure(working.error());
    drop_private_products(*working);
    Catalog final_catalogue =
        merge_catalogue_products(std::move(working->products), private_products_of(*builtin));

    json::OrderedJson views = json::OrderedJson::array();
    for (auto& product : final_catalogue.products) {
        // Whatever the sync achieves, the list goes on.
        credentials::sync_archive_credentials(context.state, product.id, *device_id);
        views.push_back(product_view_json(build_product_view(std::move(product), settings)));
    }
    guard->release();
    return views;
}

} // namespace tavlo::catalog
