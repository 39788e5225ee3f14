// The bridge to the self-update library. This build carries no update library, so the bridge
// answers as it does when the library cannot be loaded.
#include "updater_bridge/update_bridge.hpp"

namespace tavlo::updater_bridge {

Status start_update_bridge(const settings::TavloSettings&) { return failure(update_service_unavailable_text); }

int updater_bridge_check_now() { return 1; }

void updater_bridge_cleanup() {}

} // namespace tavlo::updater_bridge
