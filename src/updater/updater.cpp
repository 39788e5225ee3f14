// Start of the self-updater and the small update commands.
#include "updater/updater.hpp"

#include <mutex>

#include "app/update_activity_gate.hpp"
#include "updater/update_status.hpp"
#include "updater_bridge/update_bridge.hpp"

namespace tavlo::updater {

static std::mutex handle_mutex;
static app::AppHandlePtr kept_handle;

void start_updater(const app::AppHandlePtr& app, const settings::TavloSettings& settings) {
    {
        std::lock_guard lock(handle_mutex);
        if (!kept_handle)
            kept_handle = app;
    }
    // Without the update library the bridge reports itself unavailable; start-up goes on regardless.
    (void)updater_bridge::start_update_bridge(settings);
}

app::AppHandlePtr updater_app_handle() {
    std::lock_guard lock(handle_mutex);
    return kept_handle;
}

void set_update_activity(bool busy) { app::set_frontend_busy(busy); }

Result<json::OrderedJson> get_tavlo_update_status_command(app::CommandContext&, const app::CommandArgs&) {
    std::uint8_t status = load_update_status();
    if (status >= 5)
        status = 0;
    return json::OrderedJson(std::string(serialize_update_status(status)));
}

Result<json::OrderedJson> set_update_activity_command(app::CommandContext&, const app::CommandArgs& args) {
    auto busy = args.flag("busy");
    if (!busy)
        return failure(busy.error());
    set_update_activity(*busy);
    return json::OrderedJson(nullptr);
}

Result<json::OrderedJson> check_for_updates_command(app::CommandContext&, const app::CommandArgs&) {
    if (updater_bridge::updater_bridge_check_now() != 0)
        return failure(updater_bridge::update_service_unavailable_text);
    return json::OrderedJson(nullptr);
}

} // namespace tavlo::updater
