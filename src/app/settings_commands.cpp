// The commands get_settings and save_settings.
#include "app/settings_commands.hpp"

#include "command/update_activity_gate.hpp"
#include "settings/settings_json.hpp"
#include "settings/settings_store.hpp"
#include "updater/updater.hpp"

namespace tavlo::app {

static constexpr std::string_view settings_key = "settings";

Result<settings::TavloSettings> decode_settings_argument(const command::CommandArgs& args) {
    // Numbers as the call wrote them, so an integer beyond 64 bits is named as the file reader names it.
    auto given = args.exact_value(settings_key);
    if (!given)
        return failure(given.error());
    Result<settings::TavloSettings> settings = failure(std::string());
    if (given->is_array())
        settings = settings::settings_from_array(*given);
    else if (given->is_object())
        settings = settings::settings_from_object(*given);
    else
        settings = failure(command::invalid_type_of(*given, "struct TavloSettings"));
    if (!settings)
        return failure(args.invalid(settings_key, settings.error()));
    return settings;
}

Result<json::OrderedJson> get_settings_command(command::CommandContext&, const command::CommandArgs&) {
    return settings::settings_to_object(settings::load_settings());
}

Result<json::OrderedJson> save_settings_command(command::CommandContext& context,
                                                const command::CommandArgs& args) {
    auto settings = decode_settings_argument(args);
    if (!settings)
        return failure(settings.error());
    // Held until the update bridge has the new switches, so no self-update starts mid-save.
    auto guard = context.state.update_gate.begin_operation();
    if (!guard)
        return failure(guard.error());
    if (auto written = settings::write_settings(*settings); !written)
        return failure(written.error());
    if (auto bridged = updater::start_update_bridge(context.state, *settings); !bridged)
        return failure(bridged.error());
    return json::OrderedJson(nullptr);
}

} // namespace tavlo::app
