// The Archive Backup credential of the TALVEK plug-in: its record, strict reading, validation and file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "result/result.hpp"
#include "json/writer.hpp"

namespace tavlo::credentials {

// The only product whose plug-in needs credentials from the service.
inline constexpr std::string_view talvek_product_id = "velsa.talvek";

// The key generation every valid credential must carry.
inline constexpr std::string_view archive_key_id = "velsa-archive-backup-2026-01";

inline constexpr const char* invalid_archive_credential_text =
    "Velsa Audio returned an invalid Archive Backup credential.";

// A stored credential file longer than this is never accepted.
inline constexpr std::size_t max_credential_file_bytes = 2048;

// One Archive Backup credential, fields in record order.
struct ArchiveCredential {
    std::uint8_t schema = 0;
    std::string product;
    std::string owner_id;
    std::string key_id;
    std::string key;

    bool operator==(const ArchiveCredential&) const = default;
};

// Reads one credential strictly: an object with exactly the five keys (unknown and repeated keys
// refused) or an array of the five values in record order, only whitespace around it. Types only;
// the values are judged by validate_archive_credential.
[[nodiscard]] Result<ArchiveCredential> read_archive_credential(std::string_view document);

// The record with its keys in record order, as it is written to the file.
[[nodiscard]] json::OrderedJson to_json(const ArchiveCredential& credential);

// Succeeds only for schema 1, the asked-for product, a well-formed owner, the current key
// generation and a well-formed key; fails with invalid_archive_credential_text otherwise.
[[nodiscard]] Status validate_archive_credential(const ArchiveCredential& credential,
                                                 std::string_view product_id);

// "{productId}.json" in the folder "Archive Credentials" of the application data root, after the
// product identifier rule. Creates nothing.
[[nodiscard]] Result<std::filesystem::path> archive_credential_path(std::string_view product_id);

// True only when the product's file is at most 2048 bytes, reads strictly and passes validation.
[[nodiscard]] bool has_valid_archive_credential(std::string_view product_id);

// Validates the credential, then replaces the product's file whole with its compact record form.
[[nodiscard]] Status store_archive_credential(std::string_view product_id,
                                              const ArchiveCredential& credential);

} // namespace tavlo::credentials
