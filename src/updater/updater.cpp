// Start of the self-updater, the client callbacks of the update bridge, the update ticker and the
// small update commands.
#include "updater/updater.hpp"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "app/update_activity_gate.hpp"
#include "updater/update_status.hpp"
#include "updater_bridge/update_bridge.hpp"

namespace tavlo::updater {

namespace {

// Written once by start_updater, before the bridge can call back; read by the callbacks afterwards.
std::atomic<app::AppHandle*> kept_handle_pointer = nullptr;
app::AppHandlePtr* kept_handle = nullptr;

constexpr const char16_t app_version_text[] = u"" TAVLO_VERSION;

void emit_status(std::uint8_t status) {
    if (auto* app = kept_handle_pointer.load())
        app->emit(self_update_event, json::OrderedJson(std::string(serialize_update_status(status))));
}

} // namespace

void update_check_ticker(app::AppHandlePtr app) {
    while (true) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (!app->run_on_main_thread([] { updater_bridge::updater_bridge_tick(); }))
            return;
    }
}

void start_updater(const app::AppHandlePtr& app, const settings::TavloSettings& settings) {
    if (!kept_handle && app) {
        // Kept for the whole run and never freed: library threads may call back while the process ends.
        kept_handle = new app::AppHandlePtr(app);
        kept_handle_pointer.store(kept_handle->get());
    }
    // Without the update library the bridge reports itself unavailable; start-up goes on regardless.
    (void)updater_bridge::start_update_bridge(settings);
    if (!app)
        return;
    try {
        std::thread(update_check_ticker, app).detach();
    } catch (const std::system_error&) {
        // Without a ticker no background check runs; manual checks still work.
    }
}

app::AppHandlePtr updater_app_handle() {
    return kept_handle ? *kept_handle : nullptr;
}

void set_update_activity(bool busy) {
    app::set_frontend_busy(busy);
}

bool on_update_can_proceed(bool for_install) {
    return app::may_update_now(for_install);
}

void on_update_finished() {
    app::clear_update_in_progress();
    if (exchange_update_status(UpdateStatus::Idle) != 0)
        emit_status(0);
}

void on_update_shutdown_request() {
    if (auto* app = kept_handle_pointer.load()) {
        // Without an event loop there is nothing left to close.
        (void)app->run_on_main_thread([app] { app->exit(0); });
    }
}

void on_update_status(std::uint32_t value) {
    if (value > 4)
        return;
    const auto status = static_cast<std::uint8_t>(value);
    if (exchange_update_status(static_cast<UpdateStatus>(status)) != status)
        emit_status(status);
}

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
    if (updater_bridge::updater_bridge_check_now() != updater_bridge::Success)
        return failure(updater_bridge::update_service_unavailable_text);
    return json::OrderedJson(nullptr);
}

} // namespace tavlo::updater

namespace tavlo::updater_bridge {

Status start_update_bridge(const settings::TavloSettings& settings) {
    const int result = updater_bridge_init(
        settings.check_tavlo_updates_automatically, settings.install_tavlo_updates_automatically,
        updater::app_version_text, updater::on_update_can_proceed, updater::on_update_finished,
        updater::on_update_shutdown_request, updater::on_update_status);
    if (result != Success)
        return failure(update_service_unavailable_text);
    return {};
}

} // namespace tavlo::updater_bridge
