// JSON values that keep every number exactly as it was written, for documents that are stored or
// handed on rather than interpreted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result/result.hpp"
#include "json/reader.hpp"

namespace tavlo::json {

struct ExactValue {
    struct Member;

    Kind kind = Kind::Null;
    bool boolean = false;
    // A number's text as it stands in the document, or a string's decoded text.
    std::string text;
    std::vector<ExactValue> elements;
    // Sorted by the keys' bytes; a key given twice in the document keeps its last value.
    std::vector<Member> members;

    [[nodiscard]] bool is_object() const { return kind == Kind::Object; }
    [[nodiscard]] bool is_array() const { return kind == Kind::Array; }
    [[nodiscard]] bool is_number() const { return kind == Kind::Integer || kind == Kind::Float; }
    // The member of an object, or nullptr.
    [[nodiscard]] const ExactValue* find(std::string_view key) const;
};

struct ExactValue::Member {
    std::string key;
    ExactValue value;
};

// Reads one value at the reader's position.
[[nodiscard]] Result<ExactValue> read_exact_value(Reader& reader);

// Reads a whole document of one value with only whitespace around it.
[[nodiscard]] Result<ExactValue> parse_exact_value(std::string_view document,
                                                   Positions positions = Positions::Named);

// The compact text: no blanks, object keys in byte order, numbers as written, strings with the
// short escapes and UTF-8 kept as itself.
[[nodiscard]] std::string to_compact(const ExactValue& value);

} // namespace tavlo::json
