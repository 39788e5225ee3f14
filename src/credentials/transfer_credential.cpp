// The Personal Transfer credential of the TALVEK plug-in: the service's JSON document kept as a file.
#include "credentials/transfer_credential.hpp"

#include <fmt/format.h>

#include "credentials/archive_credential.hpp"
#include "credentials/credential_file.hpp"
#include "storage/state_files.hpp"

namespace tavlo::credentials {

Result<std::filesystem::path> transfer_credential_path(std::string_view product_id) {
    auto path = archive_credential_path(product_id);
    if (!path)
        return path;
    return path->replace_filename(fmt::format("{}.transfer.json", product_id));
}

std::optional<json::ExactValue> read_transfer_credential_file(const std::filesystem::path& path) {
    auto bytes = read_credential_file(path, max_credential_file_bytes);
    if (!bytes)
        return std::nullopt;
    auto value = json::parse_exact_value(*bytes);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

// A key that is absent names nothing; one that is there must hold exactly the expected text.
static bool names_only(const json::ExactValue& object, std::string_view key, std::string_view expected) {
    const json::ExactValue* found = object.find(key);
    return !found || (found->kind == json::Kind::String && found->text == expected);
}

bool is_transfer_credential_current(const json::ExactValue& stored, std::string_view product_id,
                                    std::string_view device_id) {
    return stored.is_object() && names_only(stored, "product", product_id) &&
           names_only(stored, "deviceId", device_id);
}

Status write_json_value_file(const std::filesystem::path& path, const json::ExactValue& value) {
    return storage::write_file_atomically(path, json::to_compact(value));
}

} // namespace tavlo::credentials
