// The kernel's random source on Linux.
#include "platform/random.hpp"

#include <cerrno>
#include <sys/random.h>
#include <system_error>

namespace tavlo::platform {

Status fill_random(std::span<std::uint8_t> bytes) {
    size_t filled = 0;
    while (filled < bytes.size()) {
        // One call may deliver less than asked: if 256 of 1000 bytes arrive, the next round
        // requests 744 at offset 256. Flags of 0 wait until the kernel's source is initialised.
        ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failure(std::system_category().message(errno));
        }
        filled += static_cast<size_t>(got);
    }
    return {};
}

} // namespace tavlo::platform
