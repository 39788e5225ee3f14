// The service's permission to download one installer: a bearer token and the installer's service path.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "api/http_client.hpp"
#include "result/result.hpp"
#include "json/writer.hpp"

namespace tavlo::api {

struct DownloadAuthorisation {
    // Held for the one download only; never stored or shown.
    std::string token;
    // The installer's path below the service base URL, as received (not trimmed or checked here).
    std::string download_path;
};

// Reads one whole document as a DownloadAuthorisation ("token", "downloadPath"; unknown keys
// skipped, the array form accepted).
[[nodiscard]] Result<DownloadAuthorisation> read_download_authorisation(std::string_view document);

// POST of the body to the base URL + path as one service request; the decoded answer or the
// service failure text.
[[nodiscard]] Result<DownloadAuthorisation> authorise_download(HttpClient& client, std::string_view path,
                                                               const nlohmann::json& body);
[[nodiscard]] Result<DownloadAuthorisation> authorise_download(HttpClient& client, std::string_view path,
                                                               const json::OrderedJson& body);

} // namespace tavlo::api
