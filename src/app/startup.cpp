// Start-up pieces shared by the window and the headless harness.
#include "app/startup.hpp"

#include "settings/settings_store.hpp"
#include "updater/updater.hpp"

namespace tavlo::app {

Result<std::shared_ptr<api::HttpClient>> create_startup_client() { return std::shared_ptr<api::HttpClient>(); }

void setup_app(const AppHandlePtr& app) {
    auto settings = settings::load_settings();
    updater::start_updater(app, settings);
}

} // namespace tavlo::app
