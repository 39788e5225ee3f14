// Free-form JSON values read by the strict reader into nlohmann::json.
#include "json/value.hpp"

#include "json/exact_value.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace tavlo::json {

namespace {

// Tries the exact integer types first and falls back to double, so a number keeps its full
// precision whenever 64 bits can hold it. Integers without a minus sign are stored unsigned, which
// lets 9223372036854775808 stay exact.
Result<nlohmann::json> number_value(Reader& reader, const ExactValue& number) {
    const char* begin = number.text.data();
    const char* end = begin + number.text.size();
    if (number.kind == Kind::Integer) {
        if (number.text.starts_with('-')) {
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
    // 18446744073709551616 arrives here after failing the unsigned parse and is stored rounded to
    // a double. A number too large even for that, such as 1e400, is an error rather than infinity.
    double value = 0;
    auto r = std::from_chars(begin, end, value);
    if (r.ec != std::errc{} || r.ptr != end || !std::isfinite(value))
        return failure(reader.error("number out of range"));
    return nlohmann::json(value);
}

// Converts depth first, and the first number that fails ends the whole conversion. The reader
// serves only to word that error: it has already read past the value, so the position named is
// where it stopped, not that of the number.
Result<nlohmann::json> to_nlohmann(Reader& reader, const ExactValue& value) {
    switch (value.kind) {
    case Kind::Null:
        return nlohmann::json(nullptr);
    case Kind::Boolean:
        return nlohmann::json(value.boolean);
    case Kind::Integer:
    case Kind::Float:
        return number_value(reader, value);
    case Kind::String:
        return nlohmann::json(value.text);
    case Kind::Array: {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& element : value.elements) {
            auto converted = to_nlohmann(reader, element);
            if (!converted)
                return converted;
            array.push_back(std::move(*converted));
        }
        return array;
    }
    case Kind::Object: {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, element] : value.members) {
            auto converted = to_nlohmann(reader, element);
            if (!converted)
                return converted;
            // Assignment through the key means a later member with the same key replaces an
            // earlier one. nlohmann::json sorts its keys, so document order is not kept.
            object[key] = std::move(*converted);
        }
        return object;
    }
    }
    return nlohmann::json();
}

} // namespace

// Leaves whatever follows the value unread, so it can be used in the middle of a document, for
// example for one field of a record.
Result<nlohmann::json> read_value(Reader& reader) {
    auto exact = read_exact_value(reader);
    if (!exact)
        return failure(exact.error());
    return to_nlohmann(reader, *exact);
}

Result<nlohmann::json> parse_value(std::string_view document, Positions positions) {
    Reader reader(document, positions);
    auto value = read_value(reader);
    if (!value)
        return value;
    // A second value or stray text after the first makes the whole parse fail, even though the
    // value itself was converted.
    if (auto finished = reader.finish(); !finished)
        return failure(finished.error());
    return value;
}

} // namespace tavlo::json
