// Fuzzes the readers of service answers: the error envelope behind every failed status and the
// download authorisation. Any input is refused or read, and a failed answer always maps to one text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/download_authorisation.hpp"
#include "api/error_envelope.hpp"
#include "api/service_request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto text = tavlo::api::map_service_error(500, body);
    auto envelope = tavlo::api::read_error_envelope(body);
    if (envelope ? text != envelope->error.code + ": " + envelope->error.message
                 : text != tavlo::api::service_error_text)
        std::abort();
    if (tavlo::api::map_service_error(429, body) != tavlo::api::rate_limited_text)
        std::abort();
    (void)tavlo::api::read_download_authorisation(body);
    return 0;
}
