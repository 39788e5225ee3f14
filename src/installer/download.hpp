// Downloading a product's installer with an authorised bearer token, checked against the catalogue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/catalog.hpp"
#include "command/app_handle.hpp"
#include "command/app_state.hpp"
#include "result/result.hpp"
#include "json/writer.hpp"

namespace tavlo::installer {

// The largest installer accepted, as the catalogue's size and as bytes received (512 MiB).
inline constexpr std::uint64_t max_installer_size = 536'870'912;

inline constexpr std::string_view authorise_download_path = "/downloads/authorise";

inline constexpr const char* invalid_installer_size_text =
    "The signed catalogue contains an invalid installer size.";
inline constexpr const char* invalid_installer_name_text =
    "The signed catalogue contains an invalid installer name.";
inline constexpr const char* unsafe_download_path_text = "Velsa Audio returned an unsafe download path.";
inline constexpr const char* declared_size_mismatch_text =
    "The installer size did not match the signed catalogue.";
inline constexpr const char* exceeded_size_text = "The installer exceeded its signed size.";
inline constexpr const char* incomplete_download_text = "The installer download was incomplete.";
inline constexpr const char* integrity_failure_text = "The installer failed its SHA-256 integrity check.";

// Size 1 to max_installer_size.
[[nodiscard]] bool is_valid_installer_size(std::uint64_t size);

// True only for a bare file name: the last component of the name read as a Windows path ("\" and
// "/" both separate, a drive prefix is no name, nor are "." and "..") equal to the whole text.
[[nodiscard]] bool is_bare_installer_name(std::string_view filename);

// The download path with Unicode white space trimmed from both ends, when it begins with
// "/downloads/" (exact case) and holds no ".." anywhere; nothing otherwise.
[[nodiscard]] std::optional<std::string_view> checked_download_path(std::string_view download_path);

// "404 Not Found": the status and its standard reason phrase, or "<unknown status code>".
[[nodiscard]] std::string http_status_text(long status);

// The body of the download authorisation request: deviceId, platform, product, schema, in that order.
[[nodiscard]] json::OrderedJson download_authorisation_body(std::string_view product_id,
                                                            std::string_view device_id);

// What the service granted for one download.
struct DownloadGrant {
    std::string token;
    std::string download_path;
};

// The status line and headers of the installer response.
struct InstallerResponseHead {
    long status = 0;
    // The declared body length (Content-Length), when the response declares one.
    std::optional<std::uint64_t> content_length;
};

// The callbacks of one installer fetch. on_head runs once when the head is in (also for an empty
// body); answering false stops the fetch before the body is read. on_chunk runs for every piece
// of the body in order and may take the piece by swapping the string with another; answering false
// stops the fetch. What a fetch stopped by a callback
// answers does not matter; otherwise it fails with the client's error text when no response or
// not the whole body arrived (before on_head: nothing arrived; after it: the body broke off).
struct FetchHandlers {
    std::function<bool(const InstallerResponseHead&)> on_head;
    std::function<bool(std::string& chunk)> on_chunk;
};

// Where a download's authorisation and bytes come from: the service through the shared client in
// the application, a script in tests.
class InstallerSource {
public:
    virtual ~InstallerSource() = default;
    // POST /downloads/authorise with the body; fails with the service texts unchanged.
    [[nodiscard]] virtual Result<DownloadGrant> authorise(const json::OrderedJson& body) = 0;
    // GET of the service base URL followed by `path`, with the header "Authorization: Bearer {token}".
    [[nodiscard]] virtual Status fetch(std::string_view path, std::string_view token,
                                       const FetchHandlers& handlers) = 0;
};

// The installer to fetch, as the catalogue describes it.
struct InstallerRequest {
    std::string product_id;
    std::string filename;
    std::uint64_t size = 0;
    std::string sha256;
    std::string device_id;
};

// Fetches, counts and hashes the installer into "{filename}.part" in the download folder, checks
// its size and digest and renames it to its file name. Emits "authorising", one "downloading" per
// chunk and "verifying". Gives the verified installer's path, or one failure text.
[[nodiscard]] Result<std::filesystem::path> download_installer_from(InstallerSource& source,
                                                                    const command::AppHandlePtr& app,
                                                                    const InstallerRequest& request);

// The same through the service and the shared HTTPS client of `state`.
[[nodiscard]] Result<std::filesystem::path> download_installer(const command::AppHandlePtr& app,
                                                               command::AppState& state,
                                                               const catalog::CatalogProduct& product,
                                                               const catalog::PlatformRelease& release,
                                                               std::string_view device_id);

} // namespace tavlo::installer
