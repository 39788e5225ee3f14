// The install-service commands: no install service is ever needed.
#include "app/small_commands.hpp"

#include "settings/settings_store.hpp"

namespace tavlo::app {

static constexpr const char* not_required = "notRequired";

Result<json::OrderedJson> install_service_status_command(command::CommandContext&,
                                                         const command::CommandArgs&) {
    // Reading the settings may upgrade or import them, exactly as every other reader does.
    (void)settings::load_settings();
    return json::OrderedJson(not_required);
}

Result<json::OrderedJson> enable_install_service_command(command::CommandContext&,
                                                         const command::CommandArgs&) {
    return json::OrderedJson(not_required);
}

} // namespace tavlo::app
