// The credential sync over the application's own service client.
#include <memory>

#include "api/http_client.hpp"
#include "api/service_request.hpp"
#include "credentials/credential_sync.hpp"
#include "json/exact_value.hpp"

namespace tavlo::credentials {

namespace {

constexpr std::string_view archive_credential_request_path = "/archive/credential";
constexpr std::string_view transfer_credential_request_path = "/archive/transfer-credential";

// Sends one credential request through the shared client and decodes its answer with `decode`.
template <typename Decode>
auto request(const std::shared_ptr<api::HttpClient>& client, std::string_view path,
             const json::OrderedJson& body, Decode decode) -> std::invoke_result_t<Decode, std::string_view> {
    if (!client)
        return failure(api::not_reached_text("the HTTPS client is not available"));
    return api::api_request(*client, path, body, decode);
}

} // namespace

void sync_archive_credentials(command::AppState& state, std::string_view product_id,
                              std::string_view device_id) {
    std::shared_ptr<api::HttpClient> client = state.client;
    CredentialService service{
        [client](const json::OrderedJson& body) {
            return request(client, archive_credential_request_path, body,
                           [](std::string_view answer) { return read_archive_credential(answer); });
        },
        [client](const json::OrderedJson& body) {
            // Any JSON value is a Personal Transfer credential; only a body that is not JSON fails.
            // Numbers keep their text, however large or precise.
            return request(client, transfer_credential_request_path, body,
                           [](std::string_view answer) { return json::parse_exact_value(answer); });
        },
    };
    sync_archive_credentials(state.credential_lock, service, product_id, device_id);
}

} // namespace tavlo::credentials
