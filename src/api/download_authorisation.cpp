// The download authorisation request and its answer record.
#include "api/download_authorisation.hpp"

#include <array>

#include "api/record_fields.hpp"
#include "api/service_request.hpp"

namespace tavlo::api {

Result<DownloadAuthorisation> read_download_authorisation(std::string_view document) {
    DownloadAuthorisation authorisation;
    const std::array<json::Field, 2> fields{{
        {"token", string_into(authorisation.token)},
        {"downloadPath", string_into(authorisation.download_path)},
    }};
    if (auto read = json::read_record_document(document, "DownloadAuthorisation", fields); !read) {
        return failure(read.error());
    }
    return authorisation;
}

Result<DownloadAuthorisation> authorise_download(HttpClient& client, std::string_view path,
                                                 const nlohmann::json& body) {
    return api_request(client, path, body, read_download_authorisation);
}

Result<DownloadAuthorisation> authorise_download(HttpClient& client, std::string_view path,
                                                 const json::OrderedJson& body) {
    return api_request(client, path, body, read_download_authorisation);
}

} // namespace tavlo::api
