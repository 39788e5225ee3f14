// The one HTTPS client of the process: libcurl with pooled connections, built-in roots and fixed time-outs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "result/result.hpp"

namespace tavlo::api {

inline constexpr std::string_view user_agent = "Velsa Tavlo/" TAVLO_VERSION;

// The most a whole-body answer (the catalogue, a download authorisation, a credential) may hold,
// far above any real one: a longer body ends the request as incomplete. Streamed bodies are not held
// and have no such bound.
inline constexpr std::size_t max_answer_body_bytes = std::size_t{16} << 20;

struct ClientConfig {
    // The service base URL ending in "/v1"; every request path is appended to it directly.
    std::string base_url;
    // One more trusted root in PEM form beside the built-in set (development builds and tests).
    std::optional<std::filesystem::path> extra_ca_file;
    // Setting up a connection, TLS included.
    std::chrono::milliseconds connect_timeout{10'000};
    // One deadline per request, from its start until the last body byte.
    std::chrono::milliseconds whole_request_timeout{30'000};
};

// The built-in base URL and time-outs; in development builds TAVLO_SERVICE_BASE_URL and
// TAVLO_EXTRA_CA_FILE from the environment replace the base URL and add a root, and
// TAVLO_CONNECT_TIMEOUT_MS and TAVLO_REQUEST_TIMEOUT_MS replace the time-outs.
[[nodiscard]] ClientConfig default_client_config();

enum class Method { Get, Post };

struct HttpRequest {
    Method method = Method::Get;
    // Appended to the base URL; begins with "/".
    std::string path;
    // POST only: the body, sent with Content-Type "application/json".
    std::string json_body;
    // Sent as "Authorization: Bearer {token}" when present.
    std::optional<std::string> bearer_token;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

// Where a transfer broke off: before the final status line and headers were in, or while the body
// was arriving.
enum class TransferStage { NotReached, Incomplete };

struct TransferError {
    TransferStage stage = TransferStage::NotReached;
    // The client library's error text.
    std::string detail;
};

// The status line and headers of a streamed response.
struct StreamHead {
    long status = 0;
    // The declared body length (Content-Length), when the response declares one.
    std::optional<std::uint64_t> content_length;
};

// Callbacks of one streamed GET. on_head runs once, when the final head is in, before any chunk
// (also for an empty body); on_chunk runs for each piece of the body in order, and may keep the
// piece by swapping the string with another (whose contents the client drops). Either answering
// false stops the transfer at once.
struct StreamHandlers {
    std::function<bool(const StreamHead&)> on_head;
    std::function<bool(std::string& chunk)> on_chunk;
};

enum class StreamFailure {
    // No response head arrived (connection, TLS, time-out, a header value that cannot be sent).
    NotStarted,
    // The head arrived but the body broke off or the whole-request time-out expired.
    Interrupted,
    // A callback answered false; the caller knows why.
    Stopped,
};

struct StreamError {
    StreamFailure kind = StreamFailure::NotStarted;
    // The client library's error text (empty for Stopped).
    std::string detail;
};

// Safe for concurrent use by any number of threads: each request takes an idle connection handle
// from the pool (or a new one) and gives it back afterwards, so its connections are reused.
class HttpClient {
public:
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    [[nodiscard]] const std::string& base_url() const;

    // Sends one request and reads the whole body, whatever the status. A body longer than
    // max_answer_body_bytes fails as TransferStage::Incomplete.
    [[nodiscard]] std::expected<HttpResponse, TransferError> send(const HttpRequest& request);

    // Sends one request and hands the head and then each body chunk to the handlers; the body is
    // never held whole.
    [[nodiscard]] std::expected<void, StreamError> stream(const HttpRequest& request,
                                                          const StreamHandlers& handlers);

    struct Impl;

private:
    explicit HttpClient(std::unique_ptr<Impl> impl);
    friend Result<std::shared_ptr<HttpClient>> create_http_client(const ClientConfig& config);

    std::unique_ptr<Impl> m_impl;
};

// The client of default_client_config(), or "Could not initialise secure networking: {}".
[[nodiscard]] Result<std::shared_ptr<HttpClient>> create_http_client();
[[nodiscard]] Result<std::shared_ptr<HttpClient>> create_http_client(const ClientConfig& config);

} // namespace tavlo::api
