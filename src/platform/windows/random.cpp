// The system's random source on Windows: BCryptGenRandom with the system-preferred generator.
#include "platform/random.hpp"

#include <fmt/format.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

namespace tavlo::platform {

Status fill_random(std::span<std::uint8_t> bytes) {
    const NTSTATUS status = ::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0)
        return failure(fmt::format("the system random source failed (status 0x{:08X})",
                                   static_cast<unsigned long>(status)));
    return {};
}

} // namespace tavlo::platform
