// The Archive Backup credential of the TALVEK plug-in: its record, strict reading, validation and file.
#include "credentials/archive_credential.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "catalog/product_id.hpp"
#include "credentials/credential_file.hpp"
#include "storage/app_paths.hpp"
#include "storage/state_files.hpp"
#include "json/record_table.hpp"

namespace tavlo::credentials {

namespace {

// Exactly these keys: an unknown key is refused.
constexpr json::RecordTable archive_credential_table{
    "ArchiveCredential",
    json::Fields{
        json::field("schema", &ArchiveCredential::schema),
        json::field("product", &ArchiveCredential::product),
        json::field("ownerId", &ArchiveCredential::owner_id),
        json::field("keyId", &ArchiveCredential::key_id),
        json::field("key", &ArchiveCredential::key),
    },
    json::RecordRules{.unknown = json::UnknownKeys::Refuse},
};

// The length is compared first, so a text that is too short or too long fails before its
// characters are looked at. Capital A to F are refused, which leaves one accepted spelling for
// each value.
bool is_lower_hex(std::string_view text, std::size_t length) {
    return text.size() == length &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

constexpr std::string_view owner_prefix = "owner_";

} // namespace

// Reading and to_json share one table, so a stored record comes back under the same keys.
Result<ArchiveCredential> read_archive_credential(std::string_view document) {
    return json::read_record_document(document, archive_credential_table);
}

json::OrderedJson to_json(const ArchiveCredential& credential) {
    return json::write_record(archive_credential_table, credential);
}

Status validate_archive_credential(const ArchiveCredential& credential, std::string_view product_id) {
    std::string_view owner = credential.owner_id;
    // The order matters here: substr throws when its start lies past the end, and the prefix test
    // before it rules that out. A valid owner is "owner_" plus 64 digits, 70 characters in all.
    bool valid = credential.schema == 1 && credential.product == product_id &&
                 owner.starts_with(owner_prefix) && is_lower_hex(owner.substr(owner_prefix.size()), 64) &&
                 credential.key_id == archive_key_id && is_lower_hex(credential.key, 64);
    // Every failed check gives the same text, so the caller cannot tell which field was wrong.
    if (!valid)
        return failure(invalid_archive_credential_text);
    return {};
}

Result<std::filesystem::path> archive_credential_path(std::string_view product_id) {
    // The identifier becomes a file name, so nothing outside the rule may reach the path.
    if (!catalog::is_valid_product_id(product_id))
        return failure(catalog::invalid_product_id_text);
    auto folder = storage::archive_credentials_dir();
    if (!folder)
        return folder;
    return *folder / fmt::format("{}.json", product_id);
}

// A missing, oversized, unreadable or outdated file all give the same false, which
// run_archive_backup_branch takes as the reason to request a new credential for the TALVEK
// plug-in.
bool has_valid_archive_credential(std::string_view product_id) {
    auto path = archive_credential_path(product_id);
    if (!path)
        return false;
    auto bytes = read_credential_file(*path, max_credential_file_bytes);
    if (!bytes)
        return false;
    auto credential = read_archive_credential(*bytes);
    // The product inside the record is compared too, so a file copied from another product's name
    // does not count.
    return credential && validate_archive_credential(*credential, product_id);
}

Status store_archive_credential(std::string_view product_id, const ArchiveCredential& credential) {
    // This comes before the path is worked out and the file written, so a refused credential
    // leaves the disk untouched.
    if (auto valid = validate_archive_credential(credential, product_id); !valid)
        return valid;
    auto path = archive_credential_path(product_id);
    if (!path)
        return failure(path.error());
    return storage::write_json_state_file(*path, to_json(credential));
}

} // namespace tavlo::credentials
