// Temporary bodies until the settings files land.
#include "settings/settings_commands.hpp"
#include "settings/settings_store.hpp"

namespace tavlo::settings {
// Loading hands back the record's member initialisers, so the content folder is empty. Reading
// answers null, and both ways of writing fail with "not yet", so nothing is stored.
TavloSettings load_settings() { return {}; }
Status write_settings(const TavloSettings&) { return failure("not yet"); }
Result<json::OrderedJson> get_settings_command(app::CommandContext&, const app::CommandArgs&) { return json::OrderedJson(nullptr); }
Result<json::OrderedJson> save_settings_command(app::CommandContext&, const app::CommandArgs&) { return failure("not yet"); }
} // namespace tavlo::settings
