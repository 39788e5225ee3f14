// Fuzzes the update library's feed reader: any input ends without a crash, and a release it picks
// always has its address, its signature, a length and a version above the build's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update_library/appcast.hpp"
#include "version/version_order.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto release = tavlo::update_library::newest_release(text, "1.6.12");
    if (release && *release) {
        const auto& found = **release;
        if (found.url.empty() || found.signature.empty() || found.length == 0 ||
            !tavlo::version::version_is_lower("1.6.12", found.version))
            std::abort();
    }
    return 0;
}
