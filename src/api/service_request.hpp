// One request to the maker's web service: the JSON body, the send, the status and the failure texts.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "api/http_client.hpp"
#include "result/result.hpp"
#include "json/writer.hpp"

namespace tavlo::api {

inline constexpr std::string_view rate_limited_text =
    "rate_limited: Please wait a few seconds before trying again.";
inline constexpr std::string_view service_error_text =
    "service_error: The Velsa service could not complete this request. Please try again.";

// "The Velsa service could not be reached: {}".
[[nodiscard]] std::string not_reached_text(std::string_view detail);
// "Velsa Audio returned an incomplete response: {}".
[[nodiscard]] std::string incomplete_response_text(std::string_view detail);
// "Velsa Audio returned an invalid response: {}".
[[nodiscard]] std::string invalid_response_text(std::string_view reader_text);

// The text for an answer whose status is not 2xx: the rate-limit text for 429 (body unread), the
// envelope's "code: message" when the body is one error envelope, the service_error text otherwise.
[[nodiscard]] std::string map_service_error(long status, std::string_view body);

// A request body as sent: the object with "schema": 1 set, written compactly with the keys of every
// object in ascending byte order, whatever order the caller built them in. Fails for a value that
// is not an object or holds text that is not UTF-8.
[[nodiscard]] Result<std::string> request_body_text(const nlohmann::json& body);
[[nodiscard]] Result<std::string> request_body_text(const json::OrderedJson& body);

// POST of the body to the base URL + path; the body of a 2xx answer, or the failure text.
[[nodiscard]] Result<std::string> api_request(HttpClient& client, std::string_view path,
                                              const nlohmann::json& body);
[[nodiscard]] Result<std::string> api_request(HttpClient& client, std::string_view path,
                                              const json::OrderedJson& body);
// GET of the base URL + path, without body or further header; the body of a 2xx answer, or the failure text.
[[nodiscard]] Result<std::string> api_get(HttpClient& client, std::string_view path);

// Decodes a 2xx body with a record reader (`Result<T>(std::string_view)`); its failure becomes the
// invalid-response text. A failure of the request itself passes through unchanged.
template <typename Decode>
[[nodiscard]] auto decode_answer(const Result<std::string>& body, Decode&& decode)
    -> std::invoke_result_t<Decode, std::string_view> {
    if (!body) {
        return failure(body.error());
    }
    auto record = std::forward<Decode>(decode)(std::string_view(*body));
    if (!record) {
        return failure(invalid_response_text(record.error()));
    }
    return record;
}

// POST with the answer decoded by `decode`.
template <typename Body, typename Decode>
[[nodiscard]] auto api_request(HttpClient& client, std::string_view path, const Body& body, Decode&& decode)
    -> std::invoke_result_t<Decode, std::string_view> {
    return decode_answer(api_request(client, path, body), std::forward<Decode>(decode));
}

// GET with the answer decoded by `decode`.
template <typename Decode>
[[nodiscard]] auto api_get(HttpClient& client, std::string_view path, Decode&& decode)
    -> std::invoke_result_t<Decode, std::string_view> {
    return decode_answer(api_get(client, path), std::forward<Decode>(decode));
}

} // namespace tavlo::api
