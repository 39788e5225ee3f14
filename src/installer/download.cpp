// Downloading a product's installer with an authorised bearer token, checked against the catalogue.
#include "installer/download.hpp"

#include <fmt/format.h>
#include <limits>
#include <system_error>

#include "api/download_authorisation.hpp"
#include "api/http_client.hpp"
#include "api/http_status.hpp"
#include "installer/partial_download.hpp"
#include "installer/progress.hpp"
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
