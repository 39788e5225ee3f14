// The bridge to the self-update library. The library is loaded at run time from the program's own
// folder and driven through plain C functions; the bridge decides when it checks and whether a
// check may install, and forwards the library's callbacks to the client's.
#include "updater_bridge/update_bridge.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/dynamic_library.hpp"
#include "platform/environment.hpp"
#include "platform/path_utf8.hpp"
#include "update_library/update_library_api.hpp"

namespace tavlo::updater_bridge {

namespace {

constexpr std::string_view feed_path = "/tavlo/updates/windows/v2/appcast.xml";
constexpr std::string_view service_base_url = TAVLO_SERVICE_BASE_URL;
constexpr const char* feed_public_key = TAVLO_UPDATE_PUBLIC_KEY;

constexpr const char16_t* company_name = u"Velsa Audio";
constexpr const char16_t* application_name = u"Velsa Tavlo";

constexpr int library_check_interval_seconds = 86400;
constexpr std::int64_t recheck_period_ns = 86'400'000'000'000;

// The feed lives on the service's host: the service base URL ends with its "/v1" version path.
// Development builds may point at another feed and key, such as the local stand-in's.
std::string feed_url() {
#ifdef TAVLO_DEV_OVERRIDES
    if (auto overridden = platform::get_env("TAVLO_UPDATE_FEED_URL"); overridden && !overridden->empty())
        return *overridden;
#endif
    return std::string(service_base_url) + std::string(feed_path);
}

std::string feed_key() {
#ifdef TAVLO_DEV_OVERRIDES
    if (auto overridden = platform::get_env("TAVLO_UPDATE_PUBLIC_KEY"); overridden && !overridden->empty())
        return *overridden;
#endif
    return feed_public_key;
}

struct BridgeState {
    std::recursive_mutex bridge_lock;
    std::mutex callback_lock;
    void* update_library = nullptr;
    bool initialised = false;
    bool has_checked = false;
    std::atomic<bool> auto_check = false;
    std::atomic<bool> auto_install = false;
    std::atomic<std::int32_t> check_state = NoCheck;
    std::int64_t last_check = 0;
    BridgeClock clock;
    CanProceedCallback can_proceed = nullptr;
    CheckEndedCallback check_ended = nullptr;
    ShutdownRequestCallback shutdown_request = nullptr;
    StatusChangedCallback status_changed = nullptr;
    std::u16string app_version;
    std::string appcast_url = feed_url();
};

// Never destroyed: library threads may still call back while the process ends.
BridgeState& state() {
    static auto* bridge = new BridgeState();
    return *bridge;
}

// Called with bridge_lock held.
std::int64_t monotonic_ns() {
    const BridgeClock& clock = state().clock;
    const auto now = clock ? clock() : std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
}

template <typename Function> Function lookup_function(const char* name) {
    return reinterpret_cast<Function>(platform::library_function(state().update_library, name));
}

// The library's function of that name, typed as the library's header declares it, or nullptr.
#define LOOKUP(name) lookup_function<TAVLO_UPDATE_LIBRARY_FUNCTION(name)>(#name)

std::filesystem::path library_path() {
#ifdef TAVLO_DEV_OVERRIDES
    if (auto overridden = platform::get_env("TAVLO_UPDATE_LIBRARY"); overridden && !overridden->empty())
        return platform::path_from_utf8(*overridden);
#endif
    auto folder = platform::executable_dir();
    if (!folder)
        return {};
    // Looked up only beside the running executable.
    return *folder / platform::update_library_file_name;
}

// Called with bridge_lock held. A failed load is tried again on the next call.
bool load_update_library() {
    BridgeState& bridge = state();
    if (bridge.update_library)
        return true;
    const auto path = library_path();
    if (path.empty() || !path.is_absolute())
        return false;
    bridge.update_library = platform::load_library(path);
    return bridge.update_library != nullptr;
}

// Library callbacks. They run on whichever thread the library picks, never take bridge_lock, and
// let nothing but their plain result reach the library.

int on_can_shutdown() noexcept {
    BridgeState& bridge = state();
    std::lock_guard lock(bridge.callback_lock);
    if (!bridge.can_proceed || !bridge.can_proceed(true))
        return 0;
    if (bridge.status_changed)
        bridge.status_changed(4);
    return 1;
}

void on_shutdown_request() noexcept {
    if (auto request = state().shutdown_request)
        request();
}

void on_check_finished() noexcept {
    BridgeState& bridge = state();
    std::lock_guard lock(bridge.callback_lock);
    if (bridge.check_ended)
        bridge.check_ended();
    if (bridge.status_changed)
        bridge.status_changed(0);
    bridge.check_state.exchange(NoCheck);
}

void on_update_found() noexcept {
    BridgeState& bridge = state();
    std::lock_guard lock(bridge.callback_lock);
    if (bridge.check_state.load() == CheckAndInstall && bridge.status_changed)
        bridge.status_changed(1);
}

void apply_switches(bool check_automatically, bool install_automatically) {
    state().auto_check = check_automatically;
    state().auto_install = check_automatically && install_automatically;
}

} // namespace

int updater_bridge_init(bool check_automatically, bool install_automatically, const char16_t* version_text,
                        CanProceedCallback can_proceed, CheckEndedCallback check_ended,
                        ShutdownRequestCallback shutdown_request, StatusChangedCallback status_changed) {
    BridgeState& bridge = state();
    std::lock_guard lock(bridge.bridge_lock);
    if (!load_update_library())
        return NotAvailable;

    if (bridge.initialised) {
        auto set_automatic = LOOKUP(win_sparkle_set_automatic_check_for_updates);
        if (!set_automatic)
            return MissingEntryPoint;
        set_automatic(0);
        apply_switches(check_automatically, install_automatically);
        return Success;
    }

    auto set_appcast_url = LOOKUP(win_sparkle_set_appcast_url);
    auto set_public_key = LOOKUP(win_sparkle_set_eddsa_public_key);
    auto set_app_details = LOOKUP(win_sparkle_set_app_details);
    auto set_build_version = LOOKUP(win_sparkle_set_app_build_version);
    auto set_automatic = LOOKUP(win_sparkle_set_automatic_check_for_updates);
    auto set_interval = LOOKUP(win_sparkle_set_update_check_interval);
    auto init = LOOKUP(win_sparkle_init);
    auto set_can_shutdown = LOOKUP(win_sparkle_set_can_shutdown_callback);
    auto set_shutdown_request = LOOKUP(win_sparkle_set_shutdown_request_callback);
    auto set_error = LOOKUP(win_sparkle_set_error_callback);
    auto set_did_find = LOOKUP(win_sparkle_set_did_find_update_callback);
    auto set_did_not_find = LOOKUP(win_sparkle_set_did_not_find_update_callback);
    auto set_cancelled = LOOKUP(win_sparkle_set_update_cancelled_callback);
    auto set_dismissed = LOOKUP(win_sparkle_set_update_dismissed_callback);
    auto check_and_install = LOOKUP(win_sparkle_check_update_with_ui_and_install);
    if (!set_appcast_url || !set_public_key || !set_app_details || !set_build_version || !set_automatic ||
        !set_interval || !init || !set_can_shutdown || !set_shutdown_request || !set_error || !set_did_find ||
        !set_did_not_find || !set_cancelled || !set_dismissed || !check_and_install)
        return MissingEntryPoint;

    set_appcast_url(bridge.appcast_url.c_str());
    if (set_public_key(feed_key().c_str()) != 1)
        return KeyRejected;

    // The library keeps pointers into this copy, so it is made once and never changed again.
    bridge.app_version = version_text ? std::u16string(version_text) : std::u16string();
    set_app_details(company_name, application_name, bridge.app_version.c_str());
    set_build_version(bridge.app_version.c_str());

    {
        std::lock_guard callbacks(bridge.callback_lock);
        bridge.can_proceed = can_proceed;
        bridge.check_ended = check_ended;
        bridge.shutdown_request = shutdown_request;
        bridge.status_changed = status_changed;
    }
    set_can_shutdown(on_can_shutdown);
    set_shutdown_request(on_shutdown_request);
    set_error(on_check_finished);
    set_did_find(on_update_found);
    set_did_not_find(on_check_finished);
    set_cancelled(on_check_finished);
    set_dismissed(on_check_finished);

    apply_switches(check_automatically, install_automatically);
    // The library's own schedule stays off: the tick below decides when to check.
    set_interval(library_check_interval_seconds);
    set_automatic(0);
    init();
    bridge.initialised = true;
    return Success;
}

void updater_bridge_tick() {
    BridgeState& bridge = state();
    std::lock_guard lock(bridge.bridge_lock);
    const std::int64_t tick_time = monotonic_ns();
    if (!bridge.initialised || bridge.check_state.load() != NoCheck || !bridge.auto_check.load())
        return;
    if (bridge.has_checked && tick_time - bridge.last_check < recheck_period_ns)
        return;
    if (!bridge.can_proceed || !bridge.can_proceed(false))
        return;
    // Only the run's first check may install.
    const bool with_install = !bridge.has_checked && bridge.auto_install.load();
    auto check = with_install ? LOOKUP(win_sparkle_check_update_with_ui_and_install)
                              : LOOKUP(win_sparkle_check_update_without_ui);
    if (!check)
        return;
    // Allowed for install, this also marks the update as in progress in the gate.
    if (with_install && !bridge.can_proceed(true))
        return;
    bridge.has_checked = true;
    bridge.last_check = tick_time;
    bridge.check_state.exchange(with_install ? CheckAndInstall : CheckOnly);
    check();
}

int updater_bridge_check_now() {
    BridgeState& bridge = state();
    std::lock_guard lock(bridge.bridge_lock);
    if (!load_update_library() || !bridge.initialised)
        return NotAvailable;
    auto check = LOOKUP(win_sparkle_check_update_with_ui);
    if (!check)
        return MissingEntryPoint;
    if (bridge.check_state.load() != NoCheck)
        return Success;
    // A manual check counts as the run's first: no later background check installs.
    bridge.has_checked = true;
    bridge.last_check = monotonic_ns();
    bridge.check_state.exchange(CheckOnly);
    check();
    return Success;
}

void updater_bridge_cleanup() {
    BridgeState& bridge = state();
    std::lock_guard lock(bridge.bridge_lock);
    if (!bridge.initialised)
        return;
    if (auto cleanup = LOOKUP(win_sparkle_cleanup))
        cleanup();
    bridge.initialised = false;
}

void set_updater_bridge_clock(BridgeClock clock) {
    BridgeState& bridge = state();
    std::lock_guard lock(bridge.bridge_lock);
    bridge.clock = std::move(clock);
}

} // namespace tavlo::updater_bridge
