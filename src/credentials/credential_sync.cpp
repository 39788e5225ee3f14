// Brings the TALVEK plug-in's two credential files up to date before a product is shown or installed.
#include "credentials/credential_sync.hpp"

#include <mutex>
#include <system_error>
#include <thread>

#include "credentials/transfer_credential.hpp"
#include "json/record_table.hpp"

namespace tavlo::credentials {

namespace {

// The body both credential requests send.
struct CredentialRequest {
    std::string device_id;
    std::string product;
    std::uint8_t schema = 1;
};

// Service bodies carry their keys in byte order.
constexpr json::RecordTable credential_request_table{
    "CredentialRequest",
    json::Fields{
        json::field("deviceId", &CredentialRequest::device_id),
        json::field("product", &CredentialRequest::product),
        json::field("schema", &CredentialRequest::schema),
    },
};

} // namespace

json::OrderedJson credential_request_body(std::string_view product_id, std::string_view device_id) {
    return json::write_record(credential_request_table,
                              CredentialRequest{std::string(device_id), std::string(product_id)});
}

Status run_archive_backup_branch(const CredentialService& service, std::string_view product_id,
                                 std::string_view device_id) {
    if (has_valid_archive_credential(product_id))
        return {};
    if (product_id != talvek_product_id)
        return {};
    auto credential = service.fetch_archive(credential_request_body(product_id, device_id));
    if (!credential)
        return failure(credential.error());
    // Validated before anything is written, so a bad answer leaves an earlier file as it was.
    return store_archive_credential(product_id, *credential);
}

Status run_personal_transfer_branch(command::FifoLock& credential_lock, const CredentialService& service,
                                    std::string_view product_id, std::string_view device_id) {
    if (product_id != talvek_product_id)
        return {};
    auto path = transfer_credential_path(product_id);
    if (!path)
        return failure(path.error());
    {
        std::lock_guard hold(credential_lock);
        auto stored = read_transfer_credential_file(*path);
        if (stored && is_transfer_credential_current(*stored, product_id, device_id))
            return {};
    }
    // The lock is free while the request is on the network, so other runs are not held up by it.
    // The stored file stays until a good answer replaces it: with the service out of reach the
    // plug-in keeps the credential it had rather than none.
    auto answer = service.fetch_transfer(credential_request_body(product_id, device_id));
    if (!answer)
        return failure(answer.error());
    std::lock_guard hold(credential_lock);
    return write_json_value_file(*path, *answer);
}

void sync_archive_credentials(command::FifoLock& credential_lock, const CredentialService& service,
                              std::string_view product_id, std::string_view device_id) {
    // Only the TALVEK plug-in has credential files: for any other product both branches end before
    // they request or write anything, so no thread is started for it (the product list calls this
    // once per product).
    if (product_id != talvek_product_id)
        return;
    // Each branch's outcome is dropped on purpose: callers go on whatever happened, and a text about
    // a credential must reach neither the page nor a log. Nothing may escape a branch either, since
    // an exception leaving a thread would end the process.
    auto archive_backup = [&] {
        try {
            (void)run_archive_backup_branch(service, product_id, device_id);
        } catch (...) {
        }
    };
    std::thread archive_thread;
    try {
        archive_thread = std::thread(archive_backup);
    } catch (const std::system_error&) {
        // Without a thread of its own the branch still runs, only before the other one.
        archive_backup();
    }
    try {
        (void)run_personal_transfer_branch(credential_lock, service, product_id, device_id);
    } catch (...) {
    }
    if (archive_thread.joinable())
        archive_thread.join();
}

} // namespace tavlo::credentials
