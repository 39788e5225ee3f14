// The Personal Transfer credential of the TALVEK plug-in: the service's JSON document kept as a file.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "result/result.hpp"

namespace tavlo::credentials {

// "{productId}.transfer.json" beside the Archive Backup file; the same product-id check and texts.
[[nodiscard]] Result<std::filesystem::path> transfer_credential_path(std::string_view product_id);

// The stored document, or nothing when the file cannot be opened or read, holds more than 2048
// bytes, or is not one JSON document. Never reads more than 2049 bytes.
[[nodiscard]] std::optional<nlohmann::json> read_transfer_credential_file(const std::filesystem::path& path);

// Whether a stored credential stays (true) or is renewed (false). The service issues the credential
// for one product on one device and says so in the document, so it stays only while it is an object
// whose "schema" is the integer 1, whose "product" is the product id and whose "deviceId" is the
// device identifier, both exact strings. Any other key is the service's own and is not judged. A
// credential issued for another product or another device identifier (for example after the secure
// store was reset) is therefore fetched again.
[[nodiscard]] bool is_transfer_credential_current(const nlohmann::json& stored, std::string_view product_id,
                                                  std::string_view device_id);

// Writes the value compactly, object keys sorted by their UTF-8 bytes at every depth, atomically.
[[nodiscard]] Status write_json_value_file(const std::filesystem::path& path, const nlohmann::json& value);

} // namespace tavlo::credentials
