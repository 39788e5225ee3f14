// The Ed25519 checks of the update library: the feed's public key and the signature of an update.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo::update_library {

using PublicKey = std::array<unsigned char, 32>;

// Strict standard base64 (alphabet A-Z a-z 0-9 + /, "=" padding to a multiple of 4, nothing else).
[[nodiscard]] std::optional<std::vector<unsigned char>> decode_base64(std::string_view text);

// The key when `text` is exactly 32 bytes in standard base64 that form an Ed25519 public key.
[[nodiscard]] std::optional<PublicKey> parse_public_key(std::string_view text);

// Checks that the downloaded bytes are `length` bytes signed with `key`; `signature` is base64 of 64 bytes.
[[nodiscard]] std::expected<void, std::string> verify_update(std::span<const unsigned char> bytes,
                                                             std::uint64_t length, std::string_view signature,
                                                             const PublicKey& key);

} // namespace tavlo::update_library
