// Fuzzes the settings file reader: any input is refused or read, and a record that was read is
// written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/settings_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto settings = tavlo::settings::parse_settings_json(text);
    if (!settings)
        return 0;
    auto again = tavlo::settings::parse_settings_json(tavlo::settings::settings_to_json(*settings));
    if (!again || *again != *settings)
        std::abort();
    return 0;
}
