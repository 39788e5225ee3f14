// Start-up pieces shared by the window and the headless harness.
#include "app/startup.hpp"

#include <fmt/format.h>

#include "api/http_client.hpp"
#include "settings/settings_store.hpp"
#include "storage/state_files.hpp"
#include "updater/updater.hpp"

namespace tavlo::app {

// Creates the HTTP client, prefixing a failure with a fixed start-up text, and separately runs the
// setup steps that need the application state.
Result<std::shared_ptr<api::HttpClient>> create_startup_client() {
    auto client = api::create_http_client();
    if (!client) {
        return failure(fmt::format("secure networking must initialise: {}", client.error()));
    }
    return client;
}

// Leftover temporary files go first, before the settings load or the updater can begin work of
// their own; the updater then starts with the settings just loaded.
void setup_app(const command::AppHandlePtr& app, command::AppState& state) {
    storage::remove_leftover_temporary_files();
    auto settings = settings::load_settings();
    updater::start_updater(app, state, settings);
}

} // namespace tavlo::app
