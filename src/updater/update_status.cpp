// The current self-update status, stored in one byte and shown to the page as a word.
#include "updater/update_status.hpp"

#include <atomic>

namespace tavlo::updater {

static std::atomic<std::uint8_t> current_status{0};

void store_update_status(UpdateStatus status) {
    current_status.store(static_cast<std::uint8_t>(status));
}

std::uint8_t load_update_status() {
    return current_status.load();
}

std::uint8_t exchange_update_status(UpdateStatus status) {
    return current_status.exchange(static_cast<std::uint8_t>(status));
}

std::string_view serialize_update_status(std::uint8_t status) {
    switch (status) {
    case 1:
        return "found";
    case 2:
        return "downloading";
    case 3:
        return "waiting";
    case 4:
        return "restarting";
    default:
        return "idle";
    }
}

} // namespace tavlo::updater
