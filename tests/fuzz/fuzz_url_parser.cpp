// Fuzzes the URL parser behind open_external: any text parses or is refused, never a crash, and a
// serialised special URL parses again to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/url_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto url = tavlo::url::parse_absolute_url(std::string_view(reinterpret_cast<const char*>(data), size));
    if (url && !url->href.empty()) {
        auto again = tavlo::url::parse_absolute_url(url->href);
        if (!again || again->href != url->href)
            std::abort();
    }
    return 0;
}
