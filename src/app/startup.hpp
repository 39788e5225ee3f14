// Start-up pieces shared by the window and the headless harness.
#pragma once

#include <memory>

#include "command/app_handle.hpp"
#include "command/app_state.hpp"
#include "result/result.hpp"

namespace tavlo::app {

// The one HTTPS client of the process, or the fatal start-up text.
[[nodiscard]] Result<std::shared_ptr<api::HttpClient>> create_startup_client();

// The setup step, on the main thread once the window exists: remove the temporary files that
// unfinished saves left behind, load the settings, start the updater. The update library's threads
// ask the state's gate until the process ends, so the state must never be freed.
void setup_app(const command::AppHandlePtr& app, command::AppState& state);

} // namespace tavlo::app
