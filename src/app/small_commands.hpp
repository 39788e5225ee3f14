// The install-service commands: no install service is ever needed.
#pragma once

#include "command/command.hpp"

namespace tavlo::app {

[[nodiscard]] Result<json::OrderedJson> install_service_status_command(command::CommandContext&,
                                                                       const command::CommandArgs&);
[[nodiscard]] Result<json::OrderedJson> enable_install_service_command(command::CommandContext&,
                                                                       const command::CommandArgs&);

} // namespace tavlo::app
