// Downloading a product's installer with an authorised bearer token, checked against the catalogue.
#include "installer/download.hpp"

#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <limits>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <system_error>
#include <thread>
#include <vector>

#include "api/download_authorisation.hpp"
#include "api/http_client.hpp"
#include "api/http_status.hpp"
#include "installer/progress.hpp"
#include "platform/files.hpp"
#include "platform/path_utf8.hpp"
#include "platform/system_error.hpp"
#include "storage/app_paths.hpp"
#include "text/ascii.hpp"
#include "text/unicode_space.hpp"
#include "text/utf8.hpp"
#include "url/url_parser.hpp"
#include "json/record_table.hpp"

namespace tavlo::installer {

bool is_valid_installer_size(std::uint64_t size) {
    return size >= 1 && size <= max_installer_size;
}

bool is_bare_installer_name(std::string_view filename) {
    if (filename.empty() || filename == "." || filename == "..")
        return false;
    // Both separators split a Windows path, so any of them leaves a folder part or an empty name.
    if (filename.find_first_of("\\/") != std::string_view::npos)
        return false;
    // "C:name" is a drive-relative path whose file name is only "name".
    auto is_ascii_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (filename.size() >= 2 && is_ascii_letter(filename[0]) && filename[1] == ':')
        return false;
    // A NUL would cut the name short at the system call, so it could name some other file.
    if (filename.find('\0') != std::string_view::npos)
        return false;
    return text::is_valid_utf8(filename);
}

std::optional<std::string_view> checked_download_path(std::string_view download_path) {
    static constexpr std::string_view prefix = "/downloads/";
    std::string_view trimmed = text::trim(download_path);
    if (trimmed.size() < prefix.size() || !trimmed.starts_with(prefix))
        return std::nullopt;
    if (trimmed.find("..") != std::string_view::npos)
        return std::nullopt;
    return trimmed;
}

std::string http_status_text(long status) {
    return fmt::format("{} {}", status, api::reason_phrase(status).value_or("<unknown status code>"));
}

namespace {

struct DownloadAuthorisationRequest {
    std::string device_id;
    std::string platform;
    std::string product;
    std::uint8_t schema = 1;
};

// Service request bodies carry their keys in ascending byte order.
constexpr json::RecordTable download_authorisation_request_table{
    "DownloadAuthorisationRequest",
    json::Fields{
        json::field("deviceId", &DownloadAuthorisationRequest::device_id),
        json::field("platform", &DownloadAuthorisationRequest::platform),
        json::field("product", &DownloadAuthorisationRequest::product),
        json::field("schema", &DownloadAuthorisationRequest::schema),
    },
};

} // namespace

json::OrderedJson download_authorisation_body(std::string_view product_id, std::string_view device_id) {
    return json::write_record(download_authorisation_request_table,
                              DownloadAuthorisationRequest{std::string(device_id),
                                                           std::string(catalog::windows_platform_key),
                                                           std::string(product_id)});
}

namespace {

// The ".part" file of one download: written in order, closed once, deleted unless kept.
class PartialFile {
public:
    explicit PartialFile(std::filesystem::path path) : m_path(std::move(path)) {}

    // Creates the file, or truncates the one that is there. A link put in its place is never
    // followed, so the download cannot truncate another file.
    [[nodiscard]] std::error_code create() { return m_file.create(m_path); }

    [[nodiscard]] bool is_open() const { return m_file.is_open(); }

    // Writes the whole chunk; the system's text on failure, also for a write that takes no byte.
    [[nodiscard]] Status write_all(std::string_view chunk) {
        if (auto error = m_file.write_all(chunk))
            return failure(platform::system_error_text(error));
        return {};
    }

    // Every write was a system call, so the data is already with the system: what is left is the
    // close, whose failure reports a write the system could not carry out.
    [[nodiscard]] Status close() {
        if (auto error = m_file.close())
            return failure(platform::system_error_text(error));
        return {};
    }

    // Deletes the file, open or not (it is open with delete sharing); a failed deletion leaves it
    // for the next download to remove.
    void discard() {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
        if (m_file.is_open())
            (void)m_file.close();
    }

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    platform::OutputFile m_file;
};

// A SHA-256 state fed in the same pass as the file is written.
class Sha256 {
public:
    Sha256() : m_context(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
            m_failed = true;
    }

    void update(std::string_view bytes) {
        if (!m_failed && EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size()) != 1)
            m_failed = true;
    }

    // The digest as 64 lower-case hexadecimal digits; empty when the digest could not be formed,
    // which then matches no catalogue digest.
    [[nodiscard]] std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (m_failed || EVP_DigestFinal_ex(m_context.get(), digest, &length) != 1)
            return {};
        static constexpr char digits[] = "0123456789abcdef";
        std::string text;
        text.reserve(length * 2);
        for (unsigned int i = 0; i < length; ++i) {
            text.push_back(digits[digest[i] >> 4]);
            text.push_back(digits[digest[i] & 0x0f]);
        }
        return text;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_context;
    bool m_failed = false;
};

// Hashes and writes the pieces of one download, strictly in order, on a thread of its own, so the
// next piece is received while the last one is hashed and written. Each byte is still hashed once and
// written once, and the file is never read back. At most a few pieces wait, so memory stays bounded
// by the piece size; without a thread the pieces are handled at once on the caller's.
class PieceWriter {
public:
    // `written` runs after each piece is in the file, in order, with the byte count up to its end.
    PieceWriter(PartialFile& file, Sha256& digest, std::function<void(std::uint64_t)> written)
        : m_file(file), m_digest(digest), m_written(std::move(written)) {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
        }
    }
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;
    ~PieceWriter() { stop(); }

    // Queues the piece, leaving a spare buffer (or an empty string) in its place; fails with the
    // system's text of an earlier write that failed.
    [[nodiscard]] Status submit(std::string& piece, std::uint64_t received) {
        if (!m_thread.joinable())
            return handle(piece, received);
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_queue.size() < max_waiting || m_error; });
        if (m_error)
            return failure(*m_error);
        m_queue.push_back(Piece{std::move(piece), received});
        piece.clear();
        if (!m_spare.empty()) {
            piece.swap(m_spare.back());
            m_spare.pop_back();
        }
        m_changed.notify_all();
        return {};
    }

    // Waits until every queued piece is hashed and written; the text of the first failed write.
    [[nodiscard]] Status finish() {
        stop();
        if (m_error)
            return failure(*m_error);
        return {};
    }

    // Ends the thread once the queued pieces are done.
    void stop() {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

private:
    static constexpr size_t max_waiting = 3;

    struct Piece {
        std::string bytes;
        std::uint64_t received;
    };

    Status handle(std::string_view piece, std::uint64_t received) {
        m_digest.update(piece);
        Status written = m_file.write_all(piece);
        if (written)
            m_written(received);
        return written;
    }

    void run() {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_changed.wait(lock, [&] { return !m_queue.empty() || m_closing; });
            if (m_queue.empty())
                return;
            Piece piece = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            // After a failed write nothing more reaches the file; the caller learns of it next.
            Status written = m_error ? Status{} : handle(piece.bytes, piece.received);
            lock.lock();
            if (!written && !m_error)
                m_error = written.error();
            m_spare.push_back(std::move(piece.bytes));
            m_changed.notify_all();
        }
    }

    PartialFile& m_file;
    Sha256& m_digest;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void(std::uint64_t)> m_written;
    std::deque<Piece> m_queue;
    std::vector<std::string> m_spare;
    std::optional<std::string> m_error;
    bool m_closing = false;
    std::thread m_thread;
};

std::uint64_t saturating_add(std::uint64_t total, std::uint64_t amount) {
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    return amount > limit - total ? limit : total + amount;
}

} // namespace

Result<std::filesystem::path> download_installer_from(InstallerSource& source,
                                                      const command::AppHandlePtr& app,
                                                      const InstallerRequest& request) {
    if (!is_valid_installer_size(request.size))
        return failure(invalid_installer_size_text);
    if (!is_bare_installer_name(request.filename))
        return failure(invalid_installer_name_text);

    auto folder = storage::downloads_dir();
    if (!folder)
        return failure(folder.error());
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error)
        return failure(
            fmt::format("Could not prepare the installer download: {}", platform::system_error_text(error)));

    const std::filesystem::path final_path = *folder / platform::path_from_utf8(request.filename);
    PartialFile partial(*folder / platform::path_from_utf8(request.filename + ".part"));
    // Whatever an earlier interrupted download of this name left behind goes first.
    std::filesystem::remove(partial.path(), error);

    emit_step(app, request.product_id, authorising_step);
    auto grant = source.authorise(download_authorisation_body(request.product_id, request.device_id));
    if (!grant)
        return failure(grant.error());
    auto download_path = checked_download_path(grant->download_path);
    if (!download_path)
        return failure(unsafe_download_path_text);

    // The handlers record the first fault; it outranks whatever the stopped fetch answers.
    std::optional<std::string> fault;
    bool head_seen = false;
    std::uint64_t received = 0;
    Sha256 digest;
    std::optional<PieceWriter> writer;

    FetchHandlers handlers;
    handlers.on_head = [&](const InstallerResponseHead& head) {
        head_seen = true;
        if (head.status != 200) {
            fault = fmt::format("The installer download returned HTTP {}.", http_status_text(head.status));
            return false;
        }
        // Refused before any file exists, so a refused download leaves nothing behind.
        if (head.content_length && *head.content_length != request.size) {
            fault = declared_size_mismatch_text;
            return false;
        }
        if (auto code = partial.create()) {
            fault =
                fmt::format("Could not create the installer download: {}", platform::system_error_text(code));
            return false;
        }
        // Each piece's "downloading" event follows its write, on the writer's thread, so receiving
        // goes on meanwhile.
        writer.emplace(partial, digest, [&](std::uint64_t written) {
            emit_operation_progress(app, request.product_id, downloading_phase,
                                    download_progress(written, request.size), downloading_message);
        });
        return true;
    };
    handlers.on_chunk = [&](std::string& chunk) {
        received = saturating_add(received, chunk.size());
        // The chunk that crosses the limit is neither hashed nor written.
        if (received > max_installer_size || received > request.size) {
            writer->stop();
            partial.discard();
            fault = exceeded_size_text;
            return false;
        }
        if (auto written = writer->submit(chunk, received); !written) {
            fault = fmt::format("Could not save the installer download: {}", written.error());
            return false;
        }
        return true;
    };

    // The path is requested as a URL writes it: a blank in a file name goes out as "%20".
    auto fetched = source.fetch(url::serialise_path_and_query(*download_path), grant->token, handlers);
    // Every piece taken is in the file before anything else looks at it.
    Status written = writer ? writer->finish() : Status{};
    if (fault)
        return failure(*fault);
    if (!written)
        return failure(fmt::format("Could not save the installer download: {}", written.error()));
    if (!head_seen)
        return failure(fmt::format("The installer download could not be started: {}",
                                   fetched ? std::string("no response") : fetched.error()));
    if (!fetched)
        return failure(fmt::format("The installer download was interrupted: {}", fetched.error()));

    if (auto closed = partial.close(); !closed)
        return failure(fmt::format("Could not finish the installer download: {}", closed.error()));
    if (received != request.size) {
        partial.discard();
        return failure(incomplete_download_text);
    }

    emit_step(app, request.product_id, verifying_step);
    if (digest.hex() != text::ascii_lower(request.sha256)) {
        partial.discard();
        return failure(integrity_failure_text);
    }

    std::filesystem::remove(final_path, error);
    std::filesystem::rename(partial.path(), final_path, error);
    if (error)
        return failure(
            fmt::format("Could not finish the installer download: {}", platform::system_error_text(error)));
    return final_path;
}

namespace {

// The service through the shared HTTPS client, with its time-outs and no time-out of its own.
class ServiceInstallerSource final : public InstallerSource {
public:
    explicit ServiceInstallerSource(api::HttpClient& client) : m_client(client) {}

    Result<DownloadGrant> authorise(const json::OrderedJson& body) override {
        auto granted = api::authorise_download(m_client, authorise_download_path, body);
        if (!granted)
            return failure(std::move(granted.error()));
        return DownloadGrant{std::move(granted->token), std::move(granted->download_path)};
    }

    Status fetch(std::string_view path, std::string_view token, const FetchHandlers& handlers) override {
        api::HttpRequest request;
        request.method = api::Method::Get;
        request.path = std::string(path);
        request.bearer_token = std::string(token);
        api::StreamHandlers stream;
        stream.on_head = [&](const api::StreamHead& head) {
            return handlers.on_head(InstallerResponseHead{head.status, head.content_length});
        };
        stream.on_chunk = handlers.on_chunk;
        auto streamed = m_client.stream(request, stream);
        if (!streamed)
            return failure(std::move(streamed.error().detail));
        return {};
    }

private:
    api::HttpClient& m_client;
};

} // namespace

Result<std::filesystem::path> download_installer(const command::AppHandlePtr& app, command::AppState& state,
                                                 const catalog::CatalogProduct& product,
                                                 const catalog::PlatformRelease& release,
                                                 std::string_view device_id) {
    InstallerRequest request{product.id, release.filename, release.size, release.sha256,
                             std::string(device_id)};
    // Start-up ends the process when it cannot build the client, so the state always holds one.
    ServiceInstallerSource source(*state.client);
    return download_installer_from(source, app, request);
}

} // namespace tavlo::installer
