// The device identifier: a random UUID kept in the secure store and mirrored in "device.json".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/secure_store.hpp"
#include "result/result.hpp"

namespace tavlo::storage {

inline constexpr std::string_view device_id_entry_name = "tavlo.device-id.v1";

// The identifier, read from the secure store, else the device file, else newly created; written
// back to both places on every call.
[[nodiscard]] Result<std::string> get_or_create_device_id(const platform::SecureStoreChoice& stores);

// The hyphenated lower-case form of a UUID given as 32 digits, hyphenated, in braces or as
// "urn:uuid:", with white space around it; nothing for any other text and for the nil UUID.
[[nodiscard]] std::optional<std::string> normalise_device_id(std::string_view text);

// Writes the identifier to the secure store, then to the device file.
[[nodiscard]] Status save_device_id(const platform::SecureStoreChoice& stores, std::string_view device_id);

} // namespace tavlo::storage
