// The HTTPS client on libcurl: a pool of easy handles, each with its live connections and TLS sessions.
#include "api/http_client.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <curl/curl.h>
#include <fmt/format.h>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <vector>

#include "api/root_store.hpp"
#include "platform/environment.hpp"
#include "platform/error_text.hpp"
#include "platform/path_utf8.hpp"
#include "platform/regular_file.hpp"
#include "text/ascii.hpp"
#include "tls/builtin_roots.hpp"
#include "tls/tls_library.hpp"

namespace tavlo::api {

namespace {

constexpr std::string_view init_failure_prefix = "Could not initialise secure networking: ";
// Idle handles kept for reuse; each keeps its own live connections.
constexpr size_t max_idle_handles = 8;
// A streamed body reaches its handler in pieces of up to this size. Over TLS libcurl hands over one
// 16 KiB record at a time whatever its buffer, so the records are gathered here: one hash update, one
// file write and one progress event per piece instead of per record. Larger pieces measured slower
// (they no longer stay in the processor's cache between receiving, hashing and writing).
constexpr size_t stream_piece_size = 64 * 1024;
// A smaller piece goes out once its first byte has waited this long, so a slow body still shows
// steady progress.
constexpr auto stream_piece_max_age = std::chrono::milliseconds(100);
// libcurl's receive buffer for streamed bodies, four times its 16 KiB default, so that one read
// never hands over more than one piece.
constexpr long stream_receive_buffer = static_cast<long>(stream_piece_size);
// The extra root file is a PEM bundle; a whole public root store takes about 200 KiB.
constexpr size_t max_extra_ca_file_bytes = size_t{4} << 20;
// The client's error text for a whole body beyond max_answer_body_bytes.
constexpr const char* body_too_long_text = "the answer is longer than 16 MiB";
static_assert(max_answer_body_bytes == size_t{16} << 20, "body_too_long_text names the bound");

std::string init_failure(std::string_view detail) {
    return fmt::format("{}{}", init_failure_prefix, detail);
}

struct CurlHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

std::string_view trim_field(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() &&
           (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n')) {
        value.remove_suffix(1);
    }
    return value;
}

// A header value may hold visible characters, blanks and tabs; anything else (CR, LF above all)
// would let the value end the header and start another.
bool is_sendable_header_value(std::string_view value) {
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

// What one transfer has seen of its response so far.
struct Transfer {
    CURL* handle = nullptr;
    const StreamHandlers* stream = nullptr;
    std::string body;
    // Set once the head of the final response (not a 1xx, not a redirect being followed) is in.
    bool head_done = false;
    bool stopped = false;
    // Why the transfer was ended from inside a callback, other than a handler's own refusal: a body
    // beyond its bound, or an exception (an allocation failure above all), which must never unwind
    // through the client library.
    std::optional<std::string> callback_failure;
    // Of the response whose head is being read.
    bool has_location = false;
    bool chunked = false;
    std::optional<std::uint64_t> content_length;
    StreamHead head;
    // Streamed body bytes gathered for the next piece, and when the first of them arrived.
    std::string piece;
    std::chrono::steady_clock::time_point piece_started;
};

// Hands the gathered bytes to the stream handler; false when it asks to stop.
bool deliver_piece(Transfer& transfer) {
    if (transfer.piece.empty() || transfer.stopped) {
        return !transfer.stopped;
    }
    bool go_on = transfer.stream->on_chunk(transfer.piece);
    transfer.piece.clear();
    if (!go_on) {
        transfer.stopped = true;
    }
    return go_on;
}

bool piece_is_due(const Transfer& transfer) {
    return transfer.piece.size() >= stream_piece_size ||
           (!transfer.piece.empty() &&
            std::chrono::steady_clock::now() - transfer.piece_started >= stream_piece_max_age);
}

void start_response(Transfer& transfer) {
    transfer.head_done = false;
    transfer.has_location = false;
    transfer.chunked = false;
    transfer.content_length.reset();
}

void read_header_field(Transfer& transfer, std::string_view line) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    auto name = line.substr(0, colon);
    auto value = trim_field(line.substr(colon + 1));
    if (text::equals_ignoring_ascii_case(name, "location")) {
        transfer.has_location = !value.empty();
    } else if (text::equals_ignoring_ascii_case(name, "transfer-encoding")) {
        transfer.chunked = true;
    } else if (text::equals_ignoring_ascii_case(name, "content-length")) {
        std::uint64_t length = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (ec == std::errc{} && end == value.data() + value.size() && !value.empty()) {
            transfer.content_length = length;
        } else {
            transfer.content_length.reset();
        }
    }
}

// The blank line after the headers: decides whether this was the final response's head.
bool finish_head(Transfer& transfer) {
    // Trailers of a chunked body end with a blank line too; the head is already decided then.
    if (transfer.head_done) {
        return true;
    }
    long status = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) {
        return true;
    }
    // libcurl follows a 3xx that names a new location (304 Not Modified excepted), so that head is
    // not the final one; past the redirect limit the transfer fails before any body.
    if (status >= 300 && status < 400 && status != 304 && transfer.has_location) {
        return true;
    }
    transfer.head_done = true;
    transfer.head.status = status;
    // A body in chunked (or any other) transfer coding declares no exact length.
    transfer.head.content_length = transfer.chunked ? std::nullopt : transfer.content_length;
    // A whole body declared longer than its bound is refused before any of it arrives.
    if (transfer.stream == nullptr && transfer.head.content_length &&
        *transfer.head.content_length > max_answer_body_bytes) {
        transfer.callback_failure = body_too_long_text;
        return false;
    }
    if (transfer.stream != nullptr && !transfer.stream->on_head(transfer.head)) {
        transfer.stopped = true;
        return false;
    }
    return true;
}

size_t take_header(Transfer& transfer, std::string_view line) {
    if (line.starts_with("HTTP/")) {
        start_response(transfer);
    } else if (line == "\r\n" || line == "\n") {
        if (!finish_head(transfer)) {
            return 0;
        }
    } else {
        read_header_field(transfer, line);
    }
    return line.size();
}

size_t take_body(Transfer& transfer, std::string_view chunk) {
    if (!transfer.head_done) {
        return chunk.size();
    }
    if (transfer.stream == nullptr) {
        if (chunk.size() > max_answer_body_bytes - transfer.body.size()) {
            transfer.callback_failure = body_too_long_text;
            return CURL_WRITEFUNC_ERROR;
        }
        transfer.body.append(chunk);
        return chunk.size();
    }
    if (chunk.empty()) {
        return 0;
    }
    // Bytes that have waited long enough go out before the new ones join them.
    if (piece_is_due(transfer) && !deliver_piece(transfer)) {
        return CURL_WRITEFUNC_ERROR;
    }
    if (transfer.piece.empty()) {
        transfer.piece.reserve(stream_piece_size);
        transfer.piece_started = std::chrono::steady_clock::now();
    }
    transfer.piece.append(chunk);
    if (transfer.piece.size() >= stream_piece_size && !deliver_piece(transfer)) {
        return CURL_WRITEFUNC_ERROR;
    }
    return chunk.size();
}

// Runs one callback step; an exception ends the transfer with its text instead of leaving the
// callback. `refusal` is the value that makes libcurl stop.
template <typename Step> size_t guarded(Transfer& transfer, size_t refusal, Step step) noexcept {
    try {
        return step();
    } catch (const std::exception& error) {
        transfer.callback_failure = error.what();
    } catch (...) {
        transfer.callback_failure = "unexpected failure while receiving the answer";
    }
    return refusal;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    return guarded(transfer, 0, [&] { return take_header(transfer, std::string_view(data, size * count)); });
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    return guarded(transfer, CURL_WRITEFUNC_ERROR,
                   [&] { return take_body(transfer, std::string_view(data, size * count)); });
}

// Called by libcurl at least once a second while a transfer runs, also when no byte arrives: a
// piece that has waited long enough goes out even if the body has stalled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    return static_cast<int>(guarded(transfer, 1, [&]() -> size_t {
        return transfer.stream != nullptr && piece_is_due(transfer) && !deliver_piece(transfer) ? 1 : 0;
    }));
}

} // namespace

struct HttpClient::Impl {
    ClientConfig config;
    std::string roots;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
    std::mutex pool_lock;
    std::vector<CurlHandle> idle;
    // Built from `roots`, which therefore outlives it.
    std::unique_ptr<RootStore> root_store;

    ~Impl() {
        idle.clear();
        root_store.reset();
        if (share != nullptr) {
            curl_share_cleanup(share);
        }
    }

    static void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->share_locks.at(static_cast<size_t>(data)).lock();
    }
    static void unlock_share(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->share_locks.at(static_cast<size_t>(data)).unlock();
    }

    // Every new TLS context verifies against the one shared store.
    static CURLcode use_root_store(CURL*, void* ssl_context, void* user) {
        SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_context),
                                static_cast<Impl*>(user)->root_store->store());
        return CURLE_OK;
    }

    CurlHandle take_handle() {
        {
            std::lock_guard lock(pool_lock);
            if (!idle.empty()) {
                CurlHandle handle = std::move(idle.back());
                idle.pop_back();
                return handle;
            }
        }
        return CurlHandle(curl_easy_init());
    }

    void give_back(CurlHandle handle) {
        std::lock_guard lock(pool_lock);
        if (idle.size() < max_idle_handles) {
            idle.push_back(std::move(handle));
        }
    }

    // Every setting of the client on a freshly reset handle; reset keeps the handle's live
    // connections and session cache, so pooling survives it.
    CURLcode configure(CURL* handle, char* error_buffer) {
        curl_easy_reset(handle);
        curl_blob blob{roots.data(), roots.size(), CURL_BLOB_NOCOPY};
        const auto set = [&](auto option, auto value) { return curl_easy_setopt(handle, option, value); };
        // TLS 1.2 at least, 1.3 at most; the enumerators are taken as long first, since a cast of the
        // shifted maximum counts as out of its enumeration's range.
        const long tls_minimum = CURL_SSLVERSION_TLSv1_2;
        const long tls_maximum = CURL_SSLVERSION_MAX_TLSv1_3;
        for (CURLcode code : {
                 set(CURLOPT_ERRORBUFFER, error_buffer),
                 set(CURLOPT_NOSIGNAL, 1L),
                 set(CURLOPT_SHARE, share),
                 set(CURLOPT_PROTOCOLS_STR, "https"),
                 set(CURLOPT_REDIR_PROTOCOLS_STR, "https"),
                 set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)),
                 set(CURLOPT_SSLVERSION, tls_minimum | tls_maximum),
                 set(CURLOPT_SSL_VERIFYPEER, 1L),
                 set(CURLOPT_SSL_VERIFYHOST, 2L),
                 set(CURLOPT_CAINFO, static_cast<const char*>(nullptr)),
                 set(CURLOPT_CAPATH, static_cast<const char*>(nullptr)),
                 set(CURLOPT_SSL_CTX_FUNCTION, &Impl::use_root_store),
                 set(CURLOPT_SSL_CTX_DATA, this),
                 set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr)),
                 set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr)),
                 set(CURLOPT_PROXY_CAINFO_BLOB, &blob),
                 set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_timeout.count())),
                 set(CURLOPT_TIMEOUT_MS, static_cast<long>(config.whole_request_timeout.count())),
                 set(CURLOPT_USERAGENT, user_agent.data()),
                 set(CURLOPT_FOLLOWLOCATION, 1L),
                 set(CURLOPT_MAXREDIRS, 10L),
                 // A proxy's answer to CONNECT is not the service's head.
                 set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L),
                 set(CURLOPT_HEADERFUNCTION, on_header),
                 set(CURLOPT_WRITEFUNCTION, on_body),
             }) {
            if (code != CURLE_OK) {
                return code;
            }
        }
        return CURLE_OK;
    }
};

namespace {

std::string error_text(CURLcode code, const char* error_buffer) {
    if (error_buffer[0] != '\0') {
        return error_buffer;
    }
    return curl_easy_strerror(code);
}

struct Outcome {
    CURLcode code = CURLE_OK;
    std::string detail;
};

// Runs one request on a pooled handle. The header list and the body outlive the transfer.
Outcome perform(HttpClient::Impl& impl, const HttpRequest& request, Transfer& transfer) {
    if (request.bearer_token && !is_sendable_header_value(*request.bearer_token)) {
        return {CURLE_BAD_FUNCTION_ARGUMENT,
                "the bearer token holds a character that cannot be sent in a header"};
    }
    CurlHandle handle = impl.take_handle();
    if (!handle) {
        return {CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY)};
    }
    std::array<char, CURL_ERROR_SIZE> error_buffer{};
    if (CURLcode code = impl.configure(handle.get(), error_buffer.data()); code != CURLE_OK) {
        return {code, error_text(code, error_buffer.data())};
    }

    // Accept is sent on every request; libcurl's "Expect: 100-continue" is suppressed so a POST
    // body goes out at once.
    HeaderList headers(curl_slist_append(nullptr, "Accept: */*"));
    auto add_header = [&](const std::string& line) {
        if (curl_slist* grown = curl_slist_append(headers.get(), line.c_str())) {
            (void)headers.release();
            headers.reset(grown);
        }
    };
    if (request.method == Method::Post) {
        add_header("Content-Type: application/json");
        add_header("Expect:");
    }
    if (request.bearer_token) {
        add_header("Authorization: Bearer " + *request.bearer_token);
    }

    std::string url = impl.config.base_url + request.path;
    CURL* h = handle.get();
    transfer.handle = h;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    if (transfer.stream != nullptr) {
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, stream_receive_buffer);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
    if (request.method == Method::Post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json_body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.json_body.c_str());
    }

    CURLcode code = curl_easy_perform(h);
    // Whatever arrived before the body ended, or broke off, is handed over before the outcome.
    if (transfer.stream != nullptr && transfer.head_done) {
        (void)guarded(transfer, 0, [&]() -> size_t { return deliver_piece(transfer) ? 1 : 0; });
    }
    Outcome outcome{code, code == CURLE_OK ? std::string() : error_text(code, error_buffer.data())};
    if (code == CURLE_OK && !transfer.head_done) {
        // A response without a blank line after its head (never seen from a conforming server):
        // its status is all there is.
        transfer.head_done = true;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.head.status);
        if (transfer.stream != nullptr && !transfer.stream->on_head(transfer.head)) {
            transfer.stopped = true;
        }
    }
    // Drop the references to this call's objects before the handle goes back to the pool.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    impl.give_back(std::move(handle));
    return outcome;
}

} // namespace

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {
}
HttpClient::~HttpClient() = default;

const std::string& HttpClient::base_url() const {
    return m_impl->config.base_url;
}

std::expected<HttpResponse, TransferError> HttpClient::send(const HttpRequest& request) {
    Transfer transfer;
    Outcome outcome = perform(*m_impl, request, transfer);
    if (transfer.callback_failure) {
        auto stage = transfer.head_done ? TransferStage::Incomplete : TransferStage::NotReached;
        return std::unexpected(TransferError{stage, std::move(*transfer.callback_failure)});
    }
    if (outcome.code != CURLE_OK) {
        auto stage = transfer.head_done ? TransferStage::Incomplete : TransferStage::NotReached;
        return std::unexpected(TransferError{stage, std::move(outcome.detail)});
    }
    return HttpResponse{transfer.head.status, std::move(transfer.body)};
}

std::expected<void, StreamError> HttpClient::stream(const HttpRequest& request,
                                                    const StreamHandlers& handlers) {
    Transfer transfer;
    transfer.stream = &handlers;
    Outcome outcome = perform(*m_impl, request, transfer);
    if (transfer.callback_failure) {
        auto kind = transfer.head_done ? StreamFailure::Interrupted : StreamFailure::NotStarted;
        return std::unexpected(StreamError{kind, std::move(*transfer.callback_failure)});
    }
    if (transfer.stopped) {
        return std::unexpected(StreamError{StreamFailure::Stopped, {}});
    }
    if (outcome.code != CURLE_OK) {
        auto kind = transfer.head_done ? StreamFailure::Interrupted : StreamFailure::NotStarted;
        return std::unexpected(StreamError{kind, std::move(outcome.detail)});
    }
    return {};
}

ClientConfig default_client_config() {
    ClientConfig config;
    config.base_url = TAVLO_SERVICE_BASE_URL;
#ifdef TAVLO_DEV_OVERRIDES
    if (auto base = platform::get_env("TAVLO_SERVICE_BASE_URL"); base && !base->empty()) {
        config.base_url = *base;
    }
    if (auto extra = platform::get_env("TAVLO_EXTRA_CA_FILE"); extra && !extra->empty()) {
        config.extra_ca_file = platform::path_from_utf8(*extra);
    }
    // Shorter time-outs let tests of slow answers finish in seconds.
    auto milliseconds = [](const char* name) -> std::optional<std::chrono::milliseconds> {
        auto value = platform::get_env(name);
        if (!value || value->empty() || value->find_first_not_of("0123456789") != std::string::npos ||
            value->size() > 9)
            return std::nullopt;
        return std::chrono::milliseconds(std::stol(*value));
    };
    if (auto connect = milliseconds("TAVLO_CONNECT_TIMEOUT_MS"))
        config.connect_timeout = *connect;
    if (auto whole = milliseconds("TAVLO_REQUEST_TIMEOUT_MS"))
        config.whole_request_timeout = *whole;
#endif
    return config;
}

Result<std::shared_ptr<HttpClient>> create_http_client() {
    return create_http_client(default_client_config());
}

Result<std::shared_ptr<HttpClient>> create_http_client(const ClientConfig& config) {
    const bool openssl = tls::init_tls_library();
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (!openssl) {
        return failure(init_failure("the cryptography library could not be initialised"));
    }
    if (global != CURLE_OK) {
        return failure(init_failure(curl_easy_strerror(global)));
    }

    auto impl = std::make_unique<HttpClient::Impl>();
    impl->config = config;
    impl->roots = std::string(tls::builtin_root_certificates());
    if (config.extra_ca_file) {
        auto extra = platform::read_regular_file(*config.extra_ca_file, max_extra_ca_file_bytes);
        if (!extra) {
            return failure(
                init_failure(platform::file_error("Could not read", *config.extra_ca_file, extra.error())));
        }
        if (count_certificates(*extra) == 0) {
            return failure(init_failure(
                fmt::format("{} holds no PEM certificate", platform::path_text(*config.extra_ca_file))));
        }
        impl->roots += "\n";
        impl->roots += *extra;
    }
    impl->root_store = RootStore::create(impl->roots);
    if (!impl->root_store) {
        return failure(init_failure("the built-in root certificates cannot be read"));
    }

    impl->share = curl_share_init();
    if (impl->share == nullptr) {
        return failure(init_failure(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    }
    for (CURLSHcode code : {
             curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, &HttpClient::Impl::lock_share),
             curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, &HttpClient::Impl::unlock_share),
             curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get()),
             // Only DNS results are shared. TLS sessions stay with the handle that made them (each
             // handle resumes its own): libcurl of this generation races inside OpenSSL when threads
             // resume one shared session object at the same time.
             curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS),
         }) {
        if (code != CURLSHE_OK) {
            return failure(init_failure(curl_share_strerror(code)));
        }
    }

    // Build the first handle now so that every setting is known to be accepted before start-up goes on.
    CurlHandle first(curl_easy_init());
    if (!first) {
        return failure(init_failure(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    }
    std::array<char, CURL_ERROR_SIZE> error_buffer{};
    if (CURLcode code = impl->configure(first.get(), error_buffer.data()); code != CURLE_OK) {
        return failure(init_failure(error_text(code, error_buffer.data())));
    }
    curl_easy_setopt(first.get(), CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    impl->give_back(std::move(first));
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

} // namespace tavlo::api
