// The error envelope reader, on the strict record reader.
#include "api/error_envelope.hpp"

#include "json/record_table.hpp"

namespace tavlo::api {

namespace {

// Decodes the body of a failed answer through two nested tables; the envelope's table takes this
// one through record_codec, so it must be defined first. The order of the fields is also that of
// the array form.
constexpr json::RecordTable error_body_table{
    "ErrorBody",
    json::Fields{
        json::field("code", &ErrorBody::code),
        json::field("message", &ErrorBody::message),
    },
};

constexpr json::RecordTable error_envelope_table{
    "ErrorEnvelope",
    json::Fields{
        json::field("error", &ErrorEnvelope::error, json::record_codec(error_body_table)),
    },
};

} // namespace

Result<ErrorEnvelope> read_error_envelope(std::string_view document) {
    return json::read_record_document(document, error_envelope_table);
}

} // namespace tavlo::api
