// The Personal Transfer credential of the TALVEK plug-in: the service's JSON document kept as a file.
#include "credentials/transfer_credential.hpp"

#include <fmt/format.h>

#include "credentials/archive_credential.hpp"
#include "credentials/credential_file.hpp"
#include "storage/state_files.hpp"
#include "json/value.hpp"

namespace tavlo::credentials {

Result<std::filesystem::path> transfer_credential_path(std::string_view product_id) {
    auto path = archive_credential_path(product_id);
    if (!path)
        return path;
    return path->replace_filename(fmt::format("{}.transfer.json", product_id));
}

std::optional<nlohmann::json> read_transfer_credential_file(const std::filesystem::path& path) {
    auto bytes = read_credential_file(path, max_credential_file_bytes);
    if (!bytes)
        return std::nullopt;
    auto value = json::parse_value(*bytes);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

static bool has_exact_text(const nlohmann::json& object, const char* key, std::string_view expected) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() && found->get_ref<const std::string&>() == expected;
}

bool is_transfer_credential_current(const nlohmann::json& stored, std::string_view product_id,
                                    std::string_view device_id) {
    if (!stored.is_object())
        return false;
    // Only an integer 1 counts; 1.0 is read as a floating-point value and is refused.
    auto schema = stored.find("schema");
    if (schema == stored.end() || !schema->is_number_integer() || *schema != 1)
        return false;
    return has_exact_text(stored, "product", product_id) && has_exact_text(stored, "deviceId", device_id);
}

Status write_json_value_file(const std::filesystem::path& path, const nlohmann::json& value) {
    // nlohmann::json keeps object keys in a std::map, so every level is written in byte order.
    return storage::write_json_state_file(path, value);
}

} // namespace tavlo::credentials
