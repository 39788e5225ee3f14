// The error envelope reader, on the strict record reader.
#include "api/error_envelope.hpp"

#include <array>

#include "api/record_fields.hpp"

namespace tavlo::api {

static Status read_error_body(json::Reader& reader, ErrorBody& body) {
    const std::array<json::Field, 2> fields{{
        {"code", string_into(body.code)},
        {"message", string_into(body.message)},
    }};
    return json::read_record(reader, "ErrorBody", fields);
}

Result<ErrorEnvelope> read_error_envelope(std::string_view document) {
    ErrorEnvelope envelope;
    const std::array<json::Field, 1> fields{{
        {"error", [&envelope](json::Reader& reader) { return read_error_body(reader, envelope.error); }},
    }};
    if (auto read = json::read_record_document(document, "ErrorEnvelope", fields); !read) {
        return failure(read.error());
    }
    return envelope;
}

} // namespace tavlo::api
