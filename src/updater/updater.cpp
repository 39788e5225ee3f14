// Start of the self-updater, the client callbacks of the update bridge, the update ticker and the
// small update commands.
#include "updater/updater.hpp"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "updater/update_status.hpp"
#include "updater_bridge/update_bridge.hpp"

namespace tavlo::updater {

namespace {

// Written once by start_updater, before the bridge can call back; read by the callbacks afterwards.
std::atomic<command::AppHandle*> kept_handle_pointer = nullptr;
command::AppHandlePtr* kept_handle = nullptr;
std::atomic<command::UpdateActivityGate*> kept_gate = nullptr;

constexpr const char16_t app_version_text[] = u"" TAVLO_VERSION;

void emit_status(std::uint8_t status) {
    if (auto* app = kept_handle_pointer.load())
        app->emit(self_update_event, json::OrderedJson(std::string(serialize_update_status(status))));
}

} // namespace

void update_check_ticker(command::AppHandlePtr app) {
    while (true) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (!app->run_on_main_thread([] { updater_bridge::updater_bridge_tick(); }))
            return;
    }
}

void start_updater(const command::AppHandlePtr& app, command::AppState& state,
                   const settings::TavloSettings& settings) {
    if (!kept_handle && app) {
        // Kept for the whole run and never freed: library threads may call back while the process ends.
        kept_handle = new command::AppHandlePtr(app);
        kept_handle_pointer.store(kept_handle->get());
    }
    // Without the update library the bridge reports itself unavailable; start-up goes on regardless.
    (void)start_update_bridge(state, settings);
    if (!app)
        return;
    try {
        std::thread(update_check_ticker, app).detach();
    } catch (const std::system_error&) {
        // Without a ticker no background check runs; manual checks still work.
    }
}

command::AppHandlePtr updater_app_handle() {
    return kept_handle ? *kept_handle : nullptr;
}

bool on_update_can_proceed(bool for_install) {
    // Before start_updater there is no gate to ask, so no update may start.
    auto* gate = kept_gate.load();
    return gate && gate->may_update_now(for_install);
}

void on_update_finished() {
    if (auto* gate = kept_gate.load())
        gate->clear_update_in_progress();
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

Result<json::OrderedJson> get_tavlo_update_status_command(command::CommandContext&,
                                                          const command::CommandArgs&) {
    std::uint8_t status = load_update_status();
    if (status >= 5)
        status = 0;
    return json::OrderedJson(std::string(serialize_update_status(status)));
}

Result<json::OrderedJson> set_update_activity_command(command::CommandContext& context,
                                                      const command::CommandArgs& args) {
    auto busy = args.flag("busy");
    if (!busy)
        return failure(busy.error());
    context.state.update_gate.set_frontend_busy(*busy);
    return json::OrderedJson(nullptr);
}

Result<json::OrderedJson> check_for_updates_command(command::CommandContext&, const command::CommandArgs&) {
    if (updater_bridge::updater_bridge_check_now() != updater_bridge::Success)
        return failure(updater_bridge::update_service_unavailable_text);
    return json::OrderedJson(nullptr);
}

Status start_update_bridge(command::AppState& state, const settings::TavloSettings& settings) {
    // The first state seen stays the one the callbacks ask: there is one per process.
    command::UpdateActivityGate* no_gate = nullptr;
    kept_gate.compare_exchange_strong(no_gate, &state.update_gate);
    const int result = updater_bridge::updater_bridge_init(
        settings.check_tavlo_updates_automatically, settings.install_tavlo_updates_automatically,
        app_version_text, on_update_can_proceed, on_update_finished, on_update_shutdown_request,
        on_update_status);
    if (result != updater_bridge::Success)
        return failure(updater_bridge::update_service_unavailable_text);
    return {};
}

} // namespace tavlo::updater
