// Fuzzes the scanner of the older XML settings file: any input ends the scan without a crash, and
// UTF-8 input only ever yields UTF-8 names and values (the settings writer relies on that).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/legacy_xml_scanner.hpp"
#include "text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto values = tavlo::settings::scan_legacy_values(text);
    if (tavlo::text::is_valid_utf8(text)) {
        for (const auto& [name, value] : values)
            if (!tavlo::text::is_valid_utf8(name) || !tavlo::text::is_valid_utf8(value))
                std::abort();
    }
    return 0;
}
