// Fuzzes the PE version-resource reader: any bytes give a version or nothing, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pe_version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)tavlo::pe::read_product_version(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
