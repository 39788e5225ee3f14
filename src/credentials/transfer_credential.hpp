// The Personal Transfer credential of the TALVEK plug-in: the service's JSON document kept as a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "result/result.hpp"
#include "json/exact_value.hpp"

namespace tavlo::credentials {

// "{productId}.transfer.json" beside the Archive Backup file; the same product-id check and texts.
[[nodiscard]] Result<std::filesystem::path> transfer_credential_path(std::string_view product_id);

// The stored document, or nothing when the file cannot be opened or read, holds more than 2048
// bytes, or is not one JSON document. Never reads more than 2049 bytes. Numbers keep their text.
[[nodiscard]] std::optional<json::ExactValue>
read_transfer_credential_file(const std::filesystem::path& path);

// Whether a stored credential stays (true) or is renewed (false). The service issues the credential
// for one product on one device, so a document that names another product or another device
// identifier in "product" or "deviceId" (for example after the secure store was reset) is fetched
// again, and so is one that is no object at all. Every other object stays: what else it holds, or
// leaves out, is the service's own business, and renewing it would only ask the service again on
// every run.
[[nodiscard]] bool is_transfer_credential_current(const json::ExactValue& stored, std::string_view product_id,
                                                  std::string_view device_id);

// Writes the value compactly, object keys sorted by their UTF-8 bytes at every depth and every
// number as the service wrote it, atomically.
[[nodiscard]] Status write_json_value_file(const std::filesystem::path& path, const json::ExactValue& value);

} // namespace tavlo::credentials
