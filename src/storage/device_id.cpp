// The device identifier: a random UUID kept in the secure store and mirrored in "device.json".
#include "storage/device_id.hpp"

#include <array>
#include <chrono>
#include <fmt/format.h>
#include <mutex>

#include "platform/file_lock.hpp"
#include "platform/random.hpp"
#include "platform/regular_file.hpp"
#include "storage/app_paths.hpp"
#include "storage/secure_data.hpp"
#include "storage/state_files.hpp"
#include "text/hex.hpp"
#include "text/unicode_space.hpp"
#include "json/record_table.hpp"

namespace tavlo::storage {

namespace {

using Uuid = std::array<std::uint8_t, 16>;

// Reads 32 hexadecimal digits, with hyphens expected after the 8th, 12th, 16th and 20th when
// `hyphenated`.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphenated) {
    if (text.size() != (hyphenated ? 36u : 32u))
        return std::nullopt;
    Uuid uuid{};
    size_t digit = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        int value = tavlo::text::hex_digit_value(text[i]);
        if (value < 0)
            return std::nullopt;
        uuid[digit / 2] = static_cast<std::uint8_t>(uuid[digit / 2] | (digit % 2 == 0 ? value << 4 : value));
        ++digit;
    }
    return uuid;
}

std::optional<Uuid> parse_uuid(std::string_view text) {
    if (text.size() == 32)
        return parse_digits(text, false);
    if (text.size() == 36)
        return parse_digits(text, true);
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        return parse_digits(text.substr(1, 36), true);
    if (text.size() == 45 && text.starts_with("urn:uuid:"))
        return parse_digits(text.substr(9), true);
    return std::nullopt;
}

std::string format_uuid(const Uuid& uuid) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < uuid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(digits[uuid[i] >> 4]);
        out.push_back(digits[uuid[i] & 0x0F]);
    }
    return out;
}

// A random UUID of version 4, RFC 4122 variant, from the kernel's random source.
Result<std::string> new_random_uuid() {
    Uuid uuid{};
    if (auto filled = platform::fill_random(uuid); !filled)
        return failure(fmt::format("Could not create a device identifier: {}", filled.error()));
    uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x40);
    uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);
    return format_uuid(uuid);
}

// "device.json": the schema number and the identifier it mirrors.
struct DeviceFile {
    std::uint8_t schema = 1;
    std::string device_id;
};

constexpr json::RecordTable device_file_table{
    "DeviceFile",
    json::Fields{
        json::field("schema", &DeviceFile::schema),
        json::field("deviceId", &DeviceFile::device_id),
    },
};

// The normalised identifier of "device.json"; nothing when the file is missing, unreadable,
// malformed, of another schema or holds no usable identifier.
std::optional<std::string> read_device_file() {
    auto path = device_file_path();
    if (!path)
        return std::nullopt;
    auto content = platform::read_regular_file(*path, max_small_state_file_bytes);
    if (!content)
        return std::nullopt;
    auto record = json::read_record_document(*content, device_file_table);
    if (!record || record->schema != 1)
        return std::nullopt;
    return normalise_device_id(record->device_id);
}

} // namespace

std::optional<std::string> normalise_device_id(std::string_view text) {
    auto uuid = parse_uuid(text::trim(text));
    if (!uuid || *uuid == Uuid{})
        return std::nullopt;
    return format_uuid(*uuid);
}

namespace {

// The normalised identifier of the secure entry; nothing when there is none or it does not
// normalise. A store that cannot be read or decoded is an error.
Result<std::optional<std::string>> read_stored_device_id(const platform::SecureStoreChoice& stores) {
    auto stored = read_secure_data(stores, device_id_entry_name);
    if (!stored)
        return failure(stored.error());
    if (!*stored)
        return std::optional<std::string>{};
    return normalise_device_id(**stored);
}

// How long a first creation waits for another process that holds the lock. Creating takes moments;
// a holder still there after this is stuck (a store prompt left open, a hung process), and the
// caller holds its operation guard meanwhile, so self-update would wait too.
constexpr auto first_creation_lock_wait = std::chrono::seconds(2);

// Two processes started together on a fresh profile would each create an identifier and hand
// different ones to the service. First creation is therefore serialised across processes by a lock
// file beside the device file. Without the data folder or the lock (also when another process keeps
// it longer than first_creation_lock_wait) the call goes on unserialised: what it gives does not
// depend on the lock.
std::optional<platform::FileLock> lock_first_creation() {
    auto path = device_file_path();
    if (!path)
        return std::nullopt;
    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    if (error)
        return std::nullopt;
    auto lock =
        platform::FileLock::acquire_within(path->parent_path() / "device.lock", first_creation_lock_wait);
    if (!lock)
        return std::nullopt;
    return std::move(*lock);
}

} // namespace

Result<std::string> get_or_create_device_id(const platform::SecureStoreChoice& stores) {
    // Concurrent first calls (the product list and an install) would otherwise each create an
    // identifier, hand different ones to the service and leave the two places disagreeing.
    static std::mutex serialise;
    std::lock_guard lock(serialise);
    // A store that cannot be read or decoded ends the call before anything is written, so a value
    // that is there but unreadable is never replaced by a new identifier.
    auto chosen = read_stored_device_id(stores);
    if (!chosen)
        return failure(chosen.error());
    std::optional<platform::FileLock> creation;
    if (!*chosen) {
        // Another process may be creating the identifier right now: wait for it, then look again.
        creation = lock_first_creation();
        if (creation) {
            chosen = read_stored_device_id(stores);
            if (!chosen)
                return failure(chosen.error());
        }
    }
    // The file is read on every call, also when the store gave an identifier.
    auto from_file = read_device_file();
    if (!*chosen)
        *chosen = std::move(from_file);
    if (!*chosen) {
        auto created = new_random_uuid();
        if (!created)
            return failure(created.error());
        *chosen = std::move(*created);
    }
    if (auto saved = save_device_id(stores, **chosen); !saved)
        return failure(saved.error());
    return std::move(**chosen);
}

Status save_device_id(const platform::SecureStoreChoice& stores, std::string_view device_id) {
    if (auto saved = save_secure_data(stores, device_id_entry_name, device_id); !saved)
        return saved;
    auto path = device_file_path();
    if (!path)
        return failure(path.error());
    return write_json_state_file(
        *path, json::write_record(device_file_table, DeviceFile{1, std::string(device_id)}));
}

} // namespace tavlo::storage
