// The page's product list command.
#include "app/products_command.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "api/service_request.hpp"
#include "catalog/builtin_catalogue.hpp"
#include "catalog/catalog_cache.hpp"
#include "catalog/catalog_rules.hpp"
#include "catalog/product_view.hpp"
#include "command/update_activity_gate.hpp"
#include "credentials/credential_sync.hpp"
#include "installer/detection.hpp"
#include "settings/settings_store.hpp"
#include "storage/device_id.hpp"

namespace tavlo::app {

namespace {

// The service's catalogue, written to the cache file before it is used; when the service cannot be
// used in any way, the valid cache file or else the built-in copy. Only a failed cache write after a
// successful fetch is a failure.
Result<catalog::Catalog> working_catalogue(command::AppState& state, const catalog::Catalog& builtin) {
    if (state.client) {
        Result<catalog::Catalog> fetched = api::api_get(*state.client, "/catalog", catalog::decode_catalogue);
        if (fetched) {
            if (auto cached = catalog::write_catalogue_cache(*fetched); !cached)
                return failure(cached.error());
            return fetched;
        }
    }
    // The fetch's own text is dropped: the page gets a list from the fallbacks instead.
    if (auto cached = catalog::read_catalogue_cache())
        return std::move(*cached);
    return builtin;
}

// Detection of the built-in catalogue's products, one thread each, started before the catalogue is
// fetched: the version queries wait for their child processes side by side and beside the network
// request instead of one after the other behind it. Detection only reads, so a product that the final
// catalogue turns out not to hold costs nothing but its query. A product without a finished early
// detection (one the built-in copy lacks, or whose thread could not start) is detected when its view
// is built.
class EarlyDetections {
public:
    EarlyDetections(const catalog::Catalog& builtin, const settings::TavloSettings& settings)
        : m_settings(settings) {
        m_slots.reserve(builtin.products.size());
        for (const auto& product : builtin.products)
            m_slots.push_back(Slot{product.id, std::nullopt, {}});
        for (auto& slot : m_slots) {
            try {
                slot.thread = std::thread([&slot, &settings] {
                    try {
                        slot.detected = installer::detect_installed_formats(slot.id, settings);
                    } catch (...) {
                        // Left for the view to detect on the command's own thread.
                    }
                });
            } catch (const std::system_error&) {
            }
        }
    }
    EarlyDetections(const EarlyDetections&) = delete;
    EarlyDetections& operator=(const EarlyDetections&) = delete;
    ~EarlyDetections() { join(); }

    // What detection found for the product: the early result when there is one, else a detection now.
    [[nodiscard]] catalog::DetectedInstall take(std::string_view product_id) {
        join();
        auto found = std::find_if(m_slots.begin(), m_slots.end(),
                                  [&](const Slot& slot) { return slot.id == product_id; });
        if (found != m_slots.end() && found->detected)
            return std::move(*std::exchange(found->detected, std::nullopt));
        return installer::detect_installed_formats(product_id, m_settings);
    }

private:
    struct Slot {
        std::string id;
        std::optional<catalog::DetectedInstall> detected;
        std::thread thread;
    };

    void join() {
        for (auto& slot : m_slots)
            if (slot.thread.joinable())
                slot.thread.join();
    }

    const settings::TavloSettings& m_settings;
    std::vector<Slot> m_slots;
};

} // namespace

Result<json::OrderedJson> get_products_command(command::CommandContext& context,
                                               const command::CommandArgs&) {
    auto guard = context.state.update_gate.begin_operation();
    if (!guard)
        return failure(guard.error());

    auto device_id = storage::get_or_create_device_id(context.state.secure_store);
    if (!device_id)
        return failure(device_id.error());
    settings::TavloSettings settings = settings::load_settings();
    auto builtin = catalog::parse_catalogue(catalog::BUILTIN_CATALOGUE_JSON);
    if (!builtin)
        return failure(builtin.error());

    EarlyDetections detections(*builtin, settings);
    auto working = working_catalogue(context.state, *builtin);
    if (!working)
        return failure(working.error());
    catalog::drop_private_products(*working);
    catalog::Catalog final_catalogue = catalog::merge_catalogue_products(
        std::move(working->products), catalog::private_products_of(*builtin));

    json::OrderedJson views = json::OrderedJson::array();
    for (auto& product : final_catalogue.products) {
        // Whatever the sync achieves, the list goes on.
        credentials::sync_archive_credentials(context.state, product.id, *device_id);
        catalog::DetectedInstall detected = detections.take(product.id);
        views.push_back(catalog::product_view_json(catalog::make_product_view(std::move(product), detected)));
    }
    guard->release();
    return views;
}

} // namespace tavlo::app
