// Free-form JSON values read by the strict reader into nlohmann::json.
#include "json/value.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdint>

namespace tavlo::json {

static Result<nlohmann::json> number_value(Reader& reader, const Number& number) {
    const char* begin = number.lexeme.data();
    const char* end = begin + number.lexeme.size();
    if (number.is_integer) {
        if (number.lexeme.starts_with('-')) {
            std::int64_t value = 0;
            if (auto r = std::from_chars(begin, end, value); r.ec == std::errc{} && r.ptr == end)
                return nlohmann::json(value);
        } else {
            std::uint64_t value = 0;
            if (auto r = std::from_chars(begin, end, value); r.ec == std::errc{} && r.ptr == end)
                return nlohmann::json(value);
        }
        // Integers beyond 64 bits are kept as floating-point values.
    }
    double value = 0;
    auto r = std::from_chars(begin, end, value);
    if (r.ec != std::errc{} || r.ptr != end || !std::isfinite(value))
        return failure(reader.error("number out of range"));
    return nlohmann::json(value);
}

Result<nlohmann::json> read_value(Reader& reader) {
    auto kind = reader.peek_value();
    if (!kind)
        return failure(kind.error());
    switch (*kind) {
    case Kind::Null:
        if (auto n = reader.read_null(); !n)
            return failure(n.error());
        return nlohmann::json(nullptr);
    case Kind::Boolean: {
        auto b = reader.read_bool();
        if (!b)
            return failure(b.error());
        return nlohmann::json(*b);
    }
    case Kind::Integer:
    case Kind::Float: {
        auto n = reader.read_number();
        if (!n)
            return failure(n.error());
        return number_value(reader, *n);
    }
    case Kind::String: {
        auto s = reader.read_string();
        if (!s)
            return failure(s.error());
        return nlohmann::json(std::move(*s));
    }
    case Kind::Array: {
        nlohmann::json array = nlohmann::json::array();
        if (auto begun = reader.begin_array(); !begun)
            return failure(begun.error());
        while (true) {
            auto more = reader.next_element();
            if (!more)
                return failure(more.error());
            if (!*more)
                return array;
            auto element = read_value(reader);
            if (!element)
                return element;
            array.push_back(std::move(*element));
        }
    }
    case Kind::Object: {
        nlohmann::json object = nlohmann::json::object();
        if (auto begun = reader.begin_object(); !begun)
            return failure(begun.error());
        while (true) {
            auto key = reader.next_key();
            if (!key)
                return failure(key.error());
            if (!*key)
                return object;
            auto element = read_value(reader);
            if (!element)
                return element;
            object[std::move(**key)] = std::move(*element);
        }
    }
    }
    return nlohmann::json();
}

Result<nlohmann::json> parse_value(std::string_view document, Positions positions) {
    Reader reader(document, positions);
    auto value = read_value(reader);
    if (!value)
        return value;
    if (auto finished = reader.finish(); !finished)
        return failure(finished.error());
    return value;
}

} // namespace tavlo::json
