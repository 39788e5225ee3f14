// The body of a failed service answer: {"error": {"code", "message"}}.
#pragma once

#include <string>
#include <string_view>

#include "result/result.hpp"

namespace tavlo::api {

struct ErrorBody {
    std::string code;
    std::string message;
};

struct ErrorEnvelope {
    ErrorBody error;
};

// Reads one whole document as an ErrorEnvelope: both records as objects (unknown keys skipped, a
// key given twice refused) or as arrays in field order, only whitespace around the value.
[[nodiscard]] Result<ErrorEnvelope> read_error_envelope(std::string_view document);

} // namespace tavlo::api
