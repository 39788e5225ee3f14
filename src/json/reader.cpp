// A strict RFC 8259 pull reader with line and column positions and a nesting limit.
#include "json/reader.hpp"

#include <fmt/format.h>

#include "text/hex.hpp"
#include "text/utf8.hpp"

namespace tavlo::json {

// Reads JSON piece by piece from a text, moving one shared position forward and checking the
// grammar on the way. peek_value names the next kind; the read methods consume a scalar, while
// begin_object or begin_array opens a container that repeated next_key or next_element calls walk
// until its end. Between two such calls the caller must read or skip the value itself. m_stack
// holds one frame for each open container, recording whether its first item is still to come.
// After a failure the position stays where the error was found, so reading cannot simply go on.
Reader::Reader(std::string_view document, Positions positions) : m_text(document), m_positions(positions) {
    m_stack.reserve(16);
}

// Reports the position at the moment of the call, which is why many callers first advance over the
// offending character. If a new line starts with two blanks and a wrong x, the column is 3 after
// that advance, the place of the x.
std::string Reader::error(std::string_view message) const {
    if (m_positions == Positions::Omitted)
        return std::string(message);
    return fmt::format("{} at line {} column {}", message, m_position.line, m_position.column);
}

// Moves offset, line and column together and stops at the end of the text, so callers may advance
// without testing for it. Columns count bytes: a two-byte UTF-8 character adds 2.
void Reader::advance(size_t count) {
    for (size_t i = 0; i < count && m_offset < m_text.size(); ++i) {
        if (m_text[m_offset] == '\n') {
            ++m_position.line;
            m_position.column = 0;
        } else {
            ++m_position.column;
        }
        ++m_offset;
    }
}

void Reader::skip_whitespace() {
    while (!at_end()) {
        char c = peek_char();
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return;
        advance();
    }
}

// Consumes leading whitespace but not the value. Words are told by their first letter alone, so
// "nul" is reported as Null here and fails only in read_null.
Result<Kind> Reader::peek_value() {
    skip_whitespace();
    if (at_end())
        return failure(error("EOF while parsing a value"));
    switch (peek_char()) {
    case 'n':
        return Kind::Null;
    case 't':
    case 'f':
        return Kind::Boolean;
    case '"':
        return Kind::String;
    case '[':
        return Kind::Array;
    case '{':
        return Kind::Object;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
        // Integer or Float depends on what follows the first digits, so the whole number is
        // scanned and then given back. A malformed number therefore already fails while peeking.
        auto number = read_number();
        if (!number)
            return failure(number.error());
        // Rewind: peeking must not consume. Numbers never span lines, so the column is restored.
        m_offset -= number->lexeme.size();
        m_position.column -= number->lexeme.size();
        return number->is_integer ? Kind::Integer : Kind::Float;
    }
    default:
        advance();
        return failure(error("expected value"));
    }
}

// Checks just the letters of the word, not what follows it. "nullx" passes here, and the x is
// refused by the next call that expects a comma, a bracket or the end.
Status Reader::expect_literal(std::string_view literal) {
    for (char expected : literal) {
        if (at_end())
            return failure(error("EOF while parsing a value"));
        advance();
        if (m_text[m_offset - 1] != expected)
            return failure(error("expected ident"));
    }
    return {};
}

Status Reader::read_null() {
    if (auto kind = peek_value(); !kind)
        return failure(kind.error());
    else if (*kind != Kind::Null)
        return failure(error("expected null"));
    return expect_literal("null");
}

Result<bool> Reader::read_bool() {
    auto kind = peek_value();
    if (!kind)
        return failure(kind.error());
    if (*kind != Kind::Boolean)
        return failure(error("expected a boolean"));
    bool value = peek_char() == 't';
    if (auto literal = expect_literal(value ? "true" : "false"); !literal)
        return failure(literal.error());
    return value;
}

// Checks the form of a number without converting it, so its size is not limited here. The lexeme
// is a view into the text and must not outlive it.
Result<Number> Reader::read_number() {
    skip_whitespace();
    size_t start = m_offset;
    auto digit = [&] { return !at_end() && peek_char() >= '0' && peek_char() <= '9'; };
    bool negative = false;
    if (!at_end() && peek_char() == '-') {
        negative = true;
        advance();
    }
    if (!digit()) {
        advance();
        return failure(error("invalid number"));
    }
    bool leading_zero = peek_char() == '0';
    advance();
    // A zero may only stand alone before the fraction or exponent: "01" is refused, "0.5" goes on.
    if (leading_zero && digit())
        return failure(error("invalid number"));
    while (digit())
        advance();
    bool is_integer = true;
    if (!at_end() && peek_char() == '.') {
        is_integer = false;
        advance();
        if (!digit())
            return failure(error("invalid number"));
        while (digit())
            advance();
    }
    if (!at_end() && (peek_char() == 'e' || peek_char() == 'E')) {
        is_integer = false;
        advance();
        if (!at_end() && (peek_char() == '+' || peek_char() == '-'))
            advance();
        if (!digit())
            return failure(error("invalid number"));
        while (digit())
            advance();
    }
    std::string_view lexeme = m_text.substr(start, m_offset - start);
    // An integer zero has no sign, so "-0" counts as a float to let a caller keep the minus.
    // "-0.0" is already a float through its point.
    if (is_integer && negative && lexeme == "-0")
        is_integer = false;
    return Number{lexeme, is_integer};
}

Result<std::string> Reader::read_string_token(StringMode mode) {
    // The opening quotation mark is at the current offset.
    advance();
    std::string out;
    auto read_hex4 = [&]() -> Result<char32_t> {
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end())
                return failure(error("EOF while parsing a string"));
            int h = tavlo::text::hex_digit_value(peek_char());
            advance();
            if (h < 0)
                return failure(error("invalid escape"));
            // Each digit shifts the earlier ones up by four bits: 0041 becomes 0x41.
            value = (value << 4) | static_cast<char32_t>(h);
        }
        return value;
    };
    while (true) {
        if (at_end())
            return failure(error("EOF while parsing a string"));
        // With a signed char, bytes from 0x80 up would be negative and taken for control
        // characters below.
        unsigned char c = static_cast<unsigned char>(peek_char());
        if (c == '"') {
            advance();
            return out;
        }
        if (c < 0x20) {
            advance();
            return failure(error("control character (\\u0000-\\u001F) found while parsing a string"));
        }
        if (c == '\\') {
            advance();
            if (at_end())
                return failure(error("EOF while parsing a string"));
            char e = peek_char();
            advance();
            switch (e) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                auto unit = read_hex4();
                if (!unit)
                    return failure(unit.error());
                // A skipped string is only checked for sound syntax, not decoded.
                if (mode == StringMode::Skip)
                    break;
                char32_t cp = *unit;
                // A trailing surrogate has meaning only after a leading one, and that case
                // consumes it further down, so one met here stands alone.
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return failure(error("lone trailing surrogate in hex escape"));
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // At the end of the text substr gives a shorter or empty view, which also
                    // differs and ends in the same error.
                    if (m_text.substr(m_offset, 2) != "\\u")
                        return failure(error("lone leading surrogate in hex escape"));
                    advance(2);
                    auto low = read_hex4();
                    if (!low)
                        return failure(low.error());
                    if (*low < 0xDC00 || *low > 0xDFFF)
                        return failure(error("lone leading surrogate in hex escape"));
                    // Joins the ten low bits of both halves. D83D and DE00 give 0x10000 + 0xF400 +
                    // 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                }
                text::append_utf8(out, cp);
                break;
            }
            default:
                return failure(error("invalid escape"));
            }
            continue;
        }
        // A skipped string's text is never needed, so its bytes need not be UTF-8 either; only
        // the quotation mark, the backslash and control characters matter for its syntax.
        if (mode == StringMode::Skip) {
            advance();
            continue;
        }
        // Decoding serves to check the bytes and find their length; the original bytes are then
        // copied unchanged.
        auto decoded = text::decode_utf8_at(m_text, m_offset);
        if (!decoded) {
            advance();
            return failure(error("invalid unicode code point"));
        }
        out.append(m_text.substr(m_offset, decoded->length));
        advance(decoded->length);
    }
}

Result<std::string> Reader::read_string() {
    auto kind = peek_value();
    if (!kind)
        return failure(kind.error());
    if (*kind != Kind::String)
        return failure(error("expected a string"));
    return read_string_token();
}

// Consumes the opening bracket and records the container, refusing when max_depth are already
// open. This also bounds callers that recurse once per container, such as skip_value.
Status Reader::push(bool is_object) {
    if (m_stack.size() >= max_depth)
        return failure(error("recursion limit exceeded"));
    advance();
    m_stack.push_back(Frame{is_object, true});
    return {};
}

Status Reader::begin_object() {
    auto kind = peek_value();
    if (!kind)
        return failure(kind.error());
    if (*kind != Kind::Object)
        return failure(error("expected an object"));
    return push(true);
}

Status Reader::begin_array() {
    auto kind = peek_value();
    if (!kind)
        return failure(kind.error());
    if (*kind != Kind::Array)
        return failure(error("expected an array"));
    return push(false);
}

Result<std::optional<std::string>> Reader::next_key() {
    return next_key_token(StringMode::Decode);
}

// Needs an open object on top of m_stack. The reference to its frame is not used after a pop, and
// the caller can push nested frames only after this method has returned.
Result<std::optional<std::string>> Reader::next_key_token(StringMode mode) {
    Frame& frame = m_stack.back();
    skip_whitespace();
    if (at_end())
        return failure(error("EOF while parsing an object"));
    // Tested before the comma, so it accepts both an empty object and the end after a complete
    // member. A brace after a comma is caught separately below.
    if (peek_char() == '}') {
        advance();
        m_stack.pop_back();
        return std::optional<std::string>{};
    }
    if (!frame.first) {
        if (peek_char() != ',') {
            advance();
            return failure(error("expected `,` or `}`"));
        }
        advance();
        skip_whitespace();
        if (at_end())
            return failure(error("EOF while parsing an object"));
        if (peek_char() == '}') {
            advance();
            return failure(error("trailing comma"));
        }
    }
    frame.first = false;
    if (peek_char() != '"') {
        advance();
        return failure(error("key must be a string"));
    }
    auto key = read_string_token(mode);
    if (!key)
        return failure(key.error());
    skip_whitespace();
    if (at_end())
        return failure(error("EOF while parsing an object"));
    if (peek_char() != ':') {
        advance();
        return failure(error("expected `:`"));
    }
    // With the colon consumed, the reader stands before the member's value, ready for a read or
    // skip call.
    advance();
    return std::optional<std::string>(std::move(*key));
}

// Steps to the next element without looking at its value. For "[1,2]" it returns true before the
// 1, takes the comma and returns true before the 2, then takes the bracket and returns false. In
// "[,1]" the first call returns true and the following value read refuses the comma.
Result<bool> Reader::next_element() {
    Frame& frame = m_stack.back();
    skip_whitespace();
    if (at_end())
        return failure(error("EOF while parsing a list"));
    if (peek_char() == ']') {
        advance();
        m_stack.pop_back();
        return false;
    }
    if (!frame.first) {
        if (peek_char() != ',') {
            advance();
            return failure(error("expected `,` or `]`"));
        }
        advance();
        skip_whitespace();
        if (at_end())
            return failure(error("EOF while parsing a list"));
        if (peek_char() == ']') {
            advance();
            return failure(error("trailing comma"));
        }
    }
    frame.first = false;
    return true;
}

// Walks over one complete value, recursing into containers, and builds no tree. Numbers, words and
// punctuation are checked as strictly as in a normal read.
Status Reader::skip_value() {
    auto kind = peek_value();
    if (!kind)
        return failure(kind.error());
    switch (*kind) {
    case Kind::Null:
        return read_null();
    case Kind::Boolean:
        if (auto b = read_bool(); !b)
            return failure(b.error());
        return {};
    case Kind::Integer:
    case Kind::Float:
        if (auto n = read_number(); !n)
            return failure(n.error());
        return {};
    case Kind::String:
        if (auto s = read_string_token(StringMode::Skip); !s)
            return failure(s.error());
        return {};
    case Kind::Array: {
        if (auto begun = begin_array(); !begun)
            return begun;
        while (true) {
            auto more = next_element();
            if (!more)
                return failure(more.error());
            if (!*more)
                return {};
            if (auto skipped = skip_value(); !skipped)
                return skipped;
        }
    }
    case Kind::Object: {
        if (auto begun = begin_object(); !begun)
            return begun;
        while (true) {
            // The keys of a skipped object are skipped like its strings.
            auto key = next_key_token(StringMode::Skip);
            if (!key)
                return failure(key.error());
            // Tests for the end of the object, not for an empty text: a skipped key usually comes
            // back as an empty string.
            if (!*key)
                return {};
            if (auto skipped = skip_value(); !skipped)
                return skipped;
        }
    }
    }
    return {};
}

// To be called after the outermost value has been read; whitespace may follow it, but nothing
// else.
Status Reader::finish() {
    skip_whitespace();
    if (!at_end()) {
        advance();
        return failure(error("trailing characters"));
    }
    return {};
}

} // namespace tavlo::json
