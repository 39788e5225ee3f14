// The bridge to the self-update library: loading it from the program's own folder, configuring it,
// the background check schedule, manual checks and the library's callbacks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tavlo::updater_bridge {

inline constexpr const char* update_service_unavailable_text =
    "The Velsa Tavlo update service is not available in this build.";

// The integer result of updater_bridge_init and updater_bridge_check_now.
enum UpdateBridgeResult : int {
    Success = 0,
    // The library is not loaded, or (manual check) the bridge is not initialised.
    NotAvailable = 1,
    MissingEntryPoint = 2,
    KeyRejected = 3,
};

// The kind of check the library is running.
enum UpdateCheckState : std::int32_t { NoCheck = 0, CheckOnly = 1, CheckAndInstall = 2 };

// The client's callbacks; any of them may be null (a null can_proceed answers "no").
using CanProceedCallback = bool (*)(bool for_install);
using CheckEndedCallback = void (*)();
using ShutdownRequestCallback = void (*)();
using StatusChangedCallback = void (*)(std::uint32_t status);

// Loads the library on first use, configures and starts it on the first success; later calls only
// apply the two switches again. `version_text` is UTF-16 and NUL-terminated; the bridge keeps a copy.
[[nodiscard]] int updater_bridge_init(bool check_automatically, bool install_automatically,
                                      const char16_t* version_text, CanProceedCallback can_proceed,
                                      CheckEndedCallback check_ended,
                                      ShutdownRequestCallback shutdown_request,
                                      StatusChangedCallback status_changed);

// The background schedule, called about once a second on the main thread.
void updater_bridge_tick();

// Starts a manual check with the library's own window; 0 also when a check was already running.
[[nodiscard]] int updater_bridge_check_now();

// Shuts the update library down if it was started; safe to call any number of times.
void updater_bridge_cleanup();

// The monotonic clock of the check schedule, the system's steady clock unless replaced. Injectable
// for tests; it must never go backwards. An empty clock restores the system's.
using BridgeClock = std::function<std::chrono::steady_clock::time_point()>;
void set_updater_bridge_clock(BridgeClock clock);

} // namespace tavlo::updater_bridge
