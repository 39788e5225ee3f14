// Record decoding on the strict reader.
#include "json/record.hpp"

#include <charconv>
#include <fmt/format.h>
#include <vector>

namespace tavlo::json {

// Shows a string in quotation marks with the escapes a reader of the message expects.
static std::string quoted(std::string_view s) {
    // The result is built between two quotation marks, so a `"` or backslash inside the text has
    // to be escaped or it would look like the end of the string. A tab in the text comes out as
    // the two characters `\t`.
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
            else
                out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

// Null, booleans, numbers and strings are read in full, because the text shows their content; an
// array or object is named from the peeked kind alone and stays unread. A caller must therefore
// treat the reader as used up for decoding and go on only to report the failure.
Result<std::string> describe_next_value(Reader& reader) {
    auto kind = reader.peek_value();
    if (!kind)
        return failure(kind.error());
    switch (*kind) {
    case Kind::Null:
        if (auto n = reader.read_null(); !n)
            return failure(n.error());
        return std::string("null");
    case Kind::Boolean: {
        auto b = reader.read_bool();
        if (!b)
            return failure(b.error());
        return fmt::format("boolean `{}`", *b ? "true" : "false");
    }
    // The lexeme is shown as it was written, not as a converted number, so an integer too large
    // for 64 bits still appears with all its digits.
    case Kind::Integer: {
        auto n = reader.read_number();
        if (!n)
            return failure(n.error());
        return fmt::format("integer `{}`", n->lexeme);
    }
    // The split follows the spelling, not the value: `1.0`, `1e3` and `-0` all land here.
    case Kind::Float: {
        auto n = reader.read_number();
        if (!n)
            return failure(n.error());
        return fmt::format("floating point `{}`", n->lexeme);
    }
    case Kind::String: {
        auto s = reader.read_string();
        if (!s)
            return failure(s.error());
        return "string " + quoted(*s);
    }
    case Kind::Array:
        return std::string("sequence");
    case Kind::Object:
        return std::string("map");
    }
    // Reached only if the kind holds none of the named enumerators.
    return std::string("value");
}

// The value is described before the position is taken, so for a scalar the message points behind
// the value, while for an array or object the reader has not entered it yet. If the value turns
// out to be malformed, its syntax error is returned instead of the type mismatch.
std::string invalid_type(Reader& reader, std::string_view expected) {
    auto found = describe_next_value(reader);
    if (!found)
        return found.error();
    return reader.error(fmt::format("invalid type: {}, expected {}", *found, expected));
}

// The kind is peeked first so that a mismatch gets the invalid-type text rather than whatever the
// reader's own read_string reports for a wrong token. The other typed readers here follow the same
// pattern.
Result<std::string> read_string(Reader& reader) {
    auto kind = reader.peek_value();
    if (!kind)
        return failure(kind.error());
    if (*kind != Kind::String)
        return failure(invalid_type(reader, "a string"));
    return reader.read_string();
}

Result<std::optional<std::string>> read_optional_string(Reader& reader) {
    auto kind = reader.peek_value();
    if (!kind)
        return failure(kind.error());
    // Null has to be consumed as well, since the caller counts on exactly one value being gone
    // afterwards. An empty string is not null: it gives an optional that holds "".
    if (*kind == Kind::Null) {
        if (auto n = reader.read_null(); !n)
            return failure(n.error());
        return std::optional<std::string>{};
    }
    if (*kind != Kind::String)
        return failure(invalid_type(reader, "a string"));
    auto s = reader.read_string();
    if (!s)
        return failure(s.error());
    return std::optional<std::string>(std::move(*s));
}

Result<bool> read_bool(Reader& reader) {
    auto kind = reader.peek_value();
    if (!kind)
        return failure(kind.error());
    if (*kind != Kind::Boolean)
        return failure(invalid_type(reader, "a boolean"));
    return reader.read_bool();
}

// Two failures are kept apart: a value that is no integer at all, such as `1.5` or `"7"`, is an
// invalid type, while an integer outside 0 to `max` is an invalid value. `expected` names the
// target type in both messages.
static Result<std::uint64_t> read_unsigned(Reader& reader, std::uint64_t max, std::string_view expected) {
    auto kind = reader.peek_value();
    if (!kind)
        return failure(kind.error());
    if (*kind != Kind::Integer)
        return failure(invalid_type(reader, expected));
    auto number = reader.read_number();
    if (!number)
        return failure(number.error());
    // On overflow from_chars leaves this at 0, which would pass the range check below, so the
    // error code has to be tested too.
    std::uint64_t value = 0;
    auto [end, ec] =
        std::from_chars(number->lexeme.data(), number->lexeme.data() + number->lexeme.size(), value);
    // For a maximum of 255, `256` parses but exceeds `max`, `-1` is refused for its sign, and
    // `18446744073709551616` is refused through `ec` because it does not fit 64 bits.
    if (number->lexeme.starts_with('-') || ec != std::errc{} || value > max)
        return failure(
            reader.error(fmt::format("invalid value: integer `{}`, expected {}", number->lexeme, expected)));
    return value;
}

Result<std::uint8_t> read_u8(Reader& reader) {
    auto value = read_unsigned(reader, 255, "u8");
    if (!value)
        return failure(value.error());
    // The cast loses nothing, as read_unsigned has already refused values above 255.
    return static_cast<std::uint8_t>(*value);
}

Result<std::uint64_t> read_u64(Reader& reader) {
    return read_unsigned(reader, UINT64_MAX, "u64");
}

// Opens the next value when it is of `container` kind, else refuses it with the invalid-type text.
static Status open_container(Reader& reader, Kind container, std::string_view expected) {
    // Peeking leaves the opening bracket in place for begin_array or begin_object, and for the
    // mismatch message when the kind is wrong.
    auto kind = reader.peek_value();
    if (!kind)
        return failure(kind.error());
    if (*kind != container)
        return failure(invalid_type(reader, expected));
    return container == Kind::Array ? reader.begin_array() : reader.begin_object();
}

// `element` must consume exactly one value per call, or the next next_element call meets the wrong
// token. The first failure ends the loop at once; what `element` stored for earlier elements is
// not undone, so callers that need all or nothing should collect into a temporary.
Status read_array(Reader& reader, std::string_view expected, const std::function<Status(Reader&)>& element) {
    if (auto opened = open_container(reader, Kind::Array, expected); !opened)
        return opened;
    while (true) {
        auto more = reader.next_element();
        if (!more)
            return failure(more.error());
        if (!*more)
            return {};
        if (auto read = element(reader); !read)
            return read;
    }
}

// Keys are passed on as they come, with no check for repeats: a key given twice calls `entry`
// twice, and `entry` decides which one counts. As with arrays, each call must consume exactly one
// value.
Status read_map(Reader& reader, std::string_view expected,
                const std::function<Status(std::string key, Reader&)>& entry) {
    if (auto opened = open_container(reader, Kind::Object, expected); !opened)
        return opened;
    while (true) {
        auto key = reader.next_key();
        if (!key)
            return failure(key.error());
        // This tests whether a key is present, not its text: the key "" is still passed to
        // `entry`, and only the closing brace ends the map.
        if (!*key)
            return {};
        if (auto read = entry(std::move(**key), reader); !read)
            return read;
    }
}

static std::string expected_one_of(std::span<const Field> fields) {
    // One field `a` gives "expected `a`"; two give "expected one of `a`, `b`".
    if (fields.empty())
        return "there are no fields";
    std::string out = fields.size() == 1 ? "expected " : "expected one of ";
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += fmt::format("`{}`", fields[i].key);
    }
    return out;
}

// Values go straight into the record as their keys arrive, so a failure part way leaves the fields
// read so far changed. Defaults are filled only after the closing brace, when it is certain which
// keys were absent.
static Status read_object_form(Reader& reader, std::span<const Field> fields, UnknownKeys unknown) {
    std::vector<bool> seen(fields.size(), false);
    if (auto begun = reader.begin_object(); !begun)
        return begun;
    while (true) {
        auto key = reader.next_key();
        if (!key)
            return failure(key.error());
        if (!*key)
            break;
        // fields.size() stands for "not found", since no valid index reaches it.
        size_t index = fields.size();
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key == **key) {
                index = i;
                break;
            }
        }
        if (index == fields.size()) {
            if (unknown == UnknownKeys::Refuse)
                return failure(
                    reader.error(fmt::format("unknown field `{}`, {}", **key, expected_one_of(fields))));
            // The unknown value must still be consumed to keep the reader in step. Unknown keys
            // are not recorded in `seen`, so a repeated one is skipped again rather than reported
            // as a duplicate.
            if (auto skipped = reader.skip_value(); !skipped)
                return skipped;
            continue;
        }
        // Checked before the value is read, so a second occurrence cannot overwrite the first.
        if (seen[index])
            return failure(reader.error(fmt::format("duplicate field `{}`", fields[index].key)));
        seen[index] = true;
        if (auto read = fields[index].read(reader); !read)
            return read;
    }
    // Runs in field order, so with several required keys absent the message names the first in the
    // table, wherever the others stood in the document.
    for (size_t i = 0; i < fields.size(); ++i) {
        if (seen[i])
            continue;
        if (!fields[i].fill_default)
            return failure(reader.error(fmt::format("missing field `{}`", fields[i].key)));
        fields[i].fill_default();
    }
    return {};
}

// Elements are matched to fields by position alone, so the order of `fields` is part of the
// format. The unknown-key rule plays no part: surplus elements always fail.
static Status read_array_form(Reader& reader, std::string_view record_name, std::span<const Field> fields) {
    if (auto begun = reader.begin_array(); !begun)
        return begun;
    size_t count = 0;
    while (true) {
        auto more = reader.next_element();
        if (!more)
            return failure(more.error());
        if (!*more)
            break;
        if (count >= fields.size()) {
            // Count the rest so that the message names the whole length.
            ++count;
            if (auto skipped = reader.skip_value(); !skipped)
                return skipped;
            continue;
        }
        if (auto read = fields[count].read(reader); !read)
            return read;
        ++count;
    }
    // With 3 fields and 5 elements, two are skipped and the message says "invalid length 5".
    // Reporting waits until the array is closed, so a syntax error in the surplus comes first.
    if (count > fields.size())
        return failure(
            reader.error(fmt::format("invalid length {}, expected fewer elements in array", count)));
    // Only trailing fields can be absent here. With 2 elements for 4 fields, the third and fourth
    // need defaults; if only the fourth lacks one, the message still gives length 2, the number
    // actually read.
    for (size_t i = count; i < fields.size(); ++i) {
        if (!fields[i].fill_default)
            return failure(reader.error(fmt::format("invalid length {}, expected struct {} with {} elements",
                                                    count, record_name, fields.size())));
        fields[i].fill_default();
    }
    return {};
}

Status read_record(Reader& reader, std::string_view record_name, std::span<const Field> fields,
                   UnknownKeys unknown) {
    auto kind = reader.peek_value();
    if (!kind)
        return failure(kind.error());
    // The kind is only peeked, because each form opens its own container.
    if (*kind == Kind::Object)
        return read_object_form(reader, fields, unknown);
    if (*kind == Kind::Array)
        return read_array_form(reader, record_name, fields);
    return failure(invalid_type(reader, fmt::format("struct {}", record_name)));
}

Status read_record_document(std::string_view document, std::string_view record_name,
                            std::span<const Field> fields, UnknownKeys unknown, Positions positions) {
    Reader reader(document, positions);
    if (auto read = read_record(reader, record_name, fields, unknown); !read)
        return read;
    // Without this, text after the record would go unnoticed. The fields are already filled by
    // then, so the caller must look at the status before using the record.
    return reader.finish();
}

} // namespace tavlo::json
