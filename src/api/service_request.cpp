// One service request: body, send, status and the mapping of failed answers to texts.
#include "api/service_request.hpp"

#include <fmt/format.h>

#include "api/error_envelope.hpp"

namespace tavlo::api {

// Turns one service call into either the body of a 2xx answer or a failure text. Both POST
// overloads end in the same body writer, and POST and GET share answer_body, which sends and then
// sorts transfer errors from bad statuses. Nothing is retried and no state is kept between calls,
// so each request stands alone.
std::string not_reached_text(std::string_view detail) {
    return fmt::format("The Velsa service could not be reached: {}", detail);
}

std::string incomplete_response_text(std::string_view detail) {
    return fmt::format("Velsa Audio returned an incomplete response: {}", detail);
}

std::string invalid_response_text(std::string_view reader_text) {
    return fmt::format("Velsa Audio returned an invalid response: {}", reader_text);
}

std::string map_service_error(long status, std::string_view body) {
    if (status == 429) {
        return std::string(rate_limited_text);
    }
    if (auto envelope = read_error_envelope(body)) {
        return fmt::format("{}: {}", envelope->error.code, envelope->error.message);
    }
    return std::string(service_error_text);
}

Result<std::string> request_body_text(const nlohmann::json& body) {
    // Without this check a null value would silently become an object at the key assignment below,
    // and an array or string would make it throw.
    if (!body.is_object()) {
        return failure("The service request body is not a JSON object.");
    }
    // nlohmann::json keeps object keys in a std::map, so they come out in ascending byte order.
    nlohmann::json sent = body;
    // Overwrites a "schema" the caller set, in the copy only.
    sent["schema"] = 1;
    return json::to_compact(sent);
}

Result<std::string> request_body_text(const json::OrderedJson& body) {
    // The conversion drops insertion order at every depth, so both overloads yield the same bytes
    // for equal content.
    return request_body_text(nlohmann::json(body));
}

// The body of a 2xx answer, or the text for what went wrong on the way.
static Result<std::string> answer_body(HttpClient& client, const HttpRequest& request) {
    auto response = client.send(request);
    if (!response) {
        const TransferError& error = response.error();
        return failure(error.stage == TransferStage::NotReached ? not_reached_text(error.detail)
                                                                : incomplete_response_text(error.detail));
    }
    // A 204 passes with its empty body, while a 304 fails just as a 404 does.
    if (response->status < 200 || response->status > 299) {
        return failure(map_service_error(response->status, response->body));
    }
    return std::move(response->body);
}

Result<std::string> api_request(HttpClient& client, std::string_view path, const nlohmann::json& body) {
    auto text = request_body_text(body);
    if (!text) {
        // Nothing has been sent here, yet the text takes the not-reached form: an array gives "The
        // Velsa service could not be reached: The service request body is not a JSON object."
        return failure(not_reached_text(text.error()));
    }
    return answer_body(client, HttpRequest{Method::Post, std::string(path), std::move(*text), std::nullopt});
}

Result<std::string> api_request(HttpClient& client, std::string_view path, const json::OrderedJson& body) {
    return api_request(client, path, nlohmann::json(body));
}

Result<std::string> api_get(HttpClient& client, std::string_view path) {
    return answer_body(client, HttpRequest{Method::Get, std::string(path), {}, std::nullopt});
}

} // namespace tavlo::api
