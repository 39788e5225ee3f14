// Brings the TALVEK plug-in's two credential files up to date before a product is shown or installed.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "command/app_state.hpp"
#include "credentials/archive_credential.hpp"
#include "result/result.hpp"
#include "json/exact_value.hpp"
#include "json/writer.hpp"

namespace tavlo::credentials {

// Runs the Archive Backup and the Personal Transfer branches side by side and returns when both
// have ended. Only "velsa.talvek" ever causes a request. Never fails: whatever goes wrong inside a
// branch ends that branch and is dropped, so callers simply carry on.
void sync_archive_credentials(command::AppState& state, std::string_view product_id,
                              std::string_view device_id);

// How the branches reach the service. The application's own sends api_request through the shared
// client; tests give their own.
struct CredentialService {
    std::function<Result<ArchiveCredential>(const json::OrderedJson& body)> fetch_archive;
    std::function<Result<json::ExactValue>(const json::OrderedJson& body)> fetch_transfer;
};

// The body of both credential requests: {"deviceId","product","schema":1}, keys in byte order.
[[nodiscard]] json::OrderedJson credential_request_body(std::string_view product_id,
                                                        std::string_view device_id);

// The two branches and their joined run over a given service and lock. Each branch gives its
// outcome so it can be checked; the joined run drops both.
[[nodiscard]] Status run_archive_backup_branch(const CredentialService& service, std::string_view product_id,
                                               std::string_view device_id);
[[nodiscard]] Status run_personal_transfer_branch(command::FifoLock& credential_lock,
                                                  const CredentialService& service,
                                                  std::string_view product_id, std::string_view device_id);
void sync_archive_credentials(command::FifoLock& credential_lock, const CredentialService& service,
                              std::string_view product_id, std::string_view device_id);

} // namespace tavlo::credentials
