// The download authorisation request and its answer record.
#include "api/download_authorisation.hpp"

#include "api/service_request.hpp"
#include "json/record_table.hpp"

namespace tavlo::api {

namespace {

// Asks the service for a download permission and decodes the answer: both overloads of
// authorise_download pass read_download_authorisation to api_request, and that reader follows this
// table. Keep the order of the fields, since the array form carries no keys to tell them apart.
constexpr json::RecordTable download_authorisation_table{
    "DownloadAuthorisation",
    json::Fields{
        json::field("token", &DownloadAuthorisation::token),
        json::field("downloadPath", &DownloadAuthorisation::download_path),
    },
};

} // namespace

Result<DownloadAuthorisation> read_download_authorisation(std::string_view document) {
    return json::read_record_document(document, download_authorisation_table);
}

Result<DownloadAuthorisation> authorise_download(HttpClient& client, std::string_view path,
                                                 const nlohmann::json& body) {
    return api_request(client, path, body, read_download_authorisation);
}

// Differs from the overload above only in the body's type; a change to the reader must be made in
// both.
Result<DownloadAuthorisation> authorise_download(HttpClient& client, std::string_view path,
                                                 const json::OrderedJson& body) {
    return api_request(client, path, body, read_download_authorisation);
}

} // namespace tavlo::api
