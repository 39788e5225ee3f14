// Compact JSON writing.
#include "json/writer.hpp"

#include "text/utf8.hpp"

namespace tavlo::json {

// Both to_compact overloads share this template, which turns the library's exception for invalid
// UTF-8 into a failure, while quote replaces bad bytes first and returns a plain string.
// to_ordered rebuilds objects and arrays recursively and passes other values through their text.
template <typename Json> static Result<std::string> compact(const Json& value) {
    try {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        return failure(e.what());
    }
}

Result<std::string> to_compact(const OrderedJson& value) {
    return compact(value);
}
Result<std::string> to_compact(const nlohmann::json& value) {
    return compact(value);
}

std::string quote(std::string_view text) {
    return nlohmann::json(text::utf8_lossy(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

OrderedJson to_ordered(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        // Starts as an explicit object, so an empty one stays {} instead of becoming null.
        OrderedJson out = OrderedJson::object();
        for (const auto& [key, element] : value.items())
            out[key] = to_ordered(element);
        return out;
    }
    case nlohmann::json::value_t::array: {
        OrderedJson out = OrderedJson::array();
        for (const auto& element : value)
            out.push_back(to_ordered(element));
        return out;
    }
    default:
        // The text keeps the number kind: 2.0 dumps as "2.0" and parses back as floating point.
        return OrderedJson::parse(value.dump());
    }
}

} // namespace tavlo::json
