// Field readers shared by the service answer records of this folder.
#pragma once

#include <functional>
#include <string>

#include "json/record.hpp"

namespace tavlo::api {

// Reads a string value into `target`.
[[nodiscard]] inline std::function<Status(json::Reader&)> string_into(std::string& target) {
    return [&target](json::Reader& reader) -> Status {
        auto value = json::read_string(reader);
        if (!value) {
            return failure(value.error());
        }
        target = std::move(*value);
        return {};
    };
}

} // namespace tavlo::api
