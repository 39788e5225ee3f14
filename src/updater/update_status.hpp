// The current self-update status, stored in one byte and shown to the page as a word.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavlo::updater {

enum class UpdateStatus : std::uint8_t { Idle = 0, Found = 1, Downloading = 2, Waiting = 3, Restarting = 4 };

void store_update_status(UpdateStatus status);
[[nodiscard]] std::uint8_t load_update_status();
// Stores `status` and answers the value it replaced.
[[nodiscard]] std::uint8_t exchange_update_status(UpdateStatus status);

// "found", "downloading", "waiting", "restarting", and "idle" for 0 and every other value.
[[nodiscard]] std::string_view serialize_update_status(std::uint8_t status);

} // namespace tavlo::updater
