// A strict RFC 8259 pull reader with line and column positions and a nesting limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result/result.hpp"

namespace tavlo::json {

enum class Kind { Null, Boolean, Integer, Float, String, Array, Object };

// A number as it stands in the text. An integer has no fraction, no exponent and is not "-0".
struct Number {
    std::string_view lexeme;
    bool is_integer = false;
};

struct Position {
    size_t line = 1;
    size_t column = 0;
};

// Positions are named in messages ("... at line 1 column 7") for texts read from files; a reader of
// already parsed values leaves them out.
enum class Positions { Named, Omitted };

inline constexpr size_t max_depth = 128;

class Reader {
public:
    explicit Reader(std::string_view document, Positions positions = Positions::Named);

    // Kind of the next value, without consuming it.
    [[nodiscard]] Result<Kind> peek_value();

    [[nodiscard]] Status read_null();
    [[nodiscard]] Result<bool> read_bool();
    [[nodiscard]] Result<Number> read_number();
    [[nodiscard]] Result<std::string> read_string();

    // Objects: begin_object, then next_key until it gives nothing (the closing brace was read);
    // after each key the caller reads or skips exactly one value.
    [[nodiscard]] Status begin_object();
    [[nodiscard]] Result<std::optional<std::string>> next_key();

    // Arrays: begin_array, then next_element until it gives false; after each true one value.
    [[nodiscard]] Status begin_array();
    [[nodiscard]] Result<bool> next_element();

    // Reads and drops one whole value, which must still be well-formed; its strings are not decoded.
    [[nodiscard]] Status skip_value();

    // Succeeds when only whitespace remains.
    [[nodiscard]] Status finish();

    // The message with this reader's current position appended (when positions are named).
    [[nodiscard]] std::string error(std::string_view message) const;

    [[nodiscard]] Position position() const { return m_position; }

private:
    struct Frame {
        bool is_object;
        bool first;
    };

    void skip_whitespace();
    [[nodiscard]] bool at_end() const { return m_offset >= m_text.size(); }
    [[nodiscard]] char peek_char() const { return m_text[m_offset]; }
    void advance(size_t count = 1);
    [[nodiscard]] Status expect_literal(std::string_view literal);
    enum class StringMode { Decode, Skip };
    [[nodiscard]] Result<std::string> read_string_token(StringMode mode = StringMode::Decode);
    [[nodiscard]] Result<std::optional<std::string>> next_key_token(StringMode mode);
    [[nodiscard]] Status push(bool is_object);

    std::string_view m_text;
    size_t m_offset = 0;
    Position m_position;
    Positions m_positions;
    std::vector<Frame> m_stack;
};

} // namespace tavlo::json
