// A small XML pull scanner that collects the name/val pairs of the older settings file.
//
// Written by hand rather than on a full XML parser because the older file must be read the way the
// program that wrote it was read: a repeated or malformed attribute is skipped and the scan goes
// on, and a well-formedness error ends the scan but keeps every entry found before it. Entities
// declared in a document type are never expanded.
#include "settings/legacy_xml_scanner.hpp"

#include <optional>
#include <vector>

#include "text/utf8.hpp"

namespace tavlo::settings {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_quote(char c) {
    return c == '"' || c == '\'';
}

// The characters XML allows in a document (and so as targets of character references).
bool is_xml_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

std::optional<char32_t> parse_character_reference(std::string_view body) {
    // body is what stands between "&#" and ";".
    unsigned base = 10;
    if (body.starts_with('x')) {
        base = 16;
        body.remove_prefix(1);
    }
    if (body.empty())
        return std::nullopt;
    char32_t value = 0;
    for (char c : body) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * base + digit;
        if (value > 0x10FFFF)
            return std::nullopt;
    }
    if (!is_xml_char(value))
        return std::nullopt;
    return value;
}

// Attribute-value normalisation: literal tab, line feed and carriage return become a blank (a
// carriage return and line feed pair one blank); the five predefined entities and character
// references are replaced. Any other reference, or a malformed one, makes the value absent.
std::optional<std::string> normalise_attribute_value(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\r') {
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
            out.push_back(' ');
        } else if (c == '\t' || c == '\n') {
            out.push_back(' ');
        } else if (c == '&') {
            size_t semicolon = raw.find(';', i + 1);
            if (semicolon == std::string_view::npos)
                return std::nullopt;
            std::string_view name = raw.substr(i + 1, semicolon - i - 1);
            if (name == "lt")
                out.push_back('<');
            else if (name == "gt")
                out.push_back('>');
            else if (name == "amp")
                out.push_back('&');
            else if (name == "apos")
                out.push_back('\'');
            else if (name == "quot")
                out.push_back('"');
            else if (name.starts_with('#')) {
                auto code_point = parse_character_reference(name.substr(1));
                if (!code_point)
                    return std::nullopt;
                text::append_utf8(out, *code_point);
            } else {
                return std::nullopt;
            }
            i = semicolon;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The attributes of one "VALUE" entry: the first well-formed "name" and "val" with their values
// (nothing for a value that is absent because of a bad reference).
struct Entry {
    std::optional<std::string> name;
    std::optional<std::string> val;
};

// Reads the attributes that stand between the element name and the end of the tag.
Entry read_entry(std::string_view attributes) {
    Entry entry;
    bool seen_name = false;
    bool seen_val = false;
    size_t i = 0;
    auto skip_space = [&] {
        while (i < attributes.size() && is_xml_space(attributes[i]))
            ++i;
    };
    // Steps over a quoted value; an unclosed quote runs to the end and gives nothing.
    auto skip_quoted = [&]() -> std::optional<std::string_view> {
        char quote = attributes[i];
        size_t close = attributes.find(quote, i + 1);
        if (close == std::string_view::npos) {
            i = attributes.size();
            return std::nullopt;
        }
        std::string_view value = attributes.substr(i + 1, close - i - 1);
        i = close + 1;
        return value;
    };
    auto skip_unquoted = [&] {
        while (i < attributes.size() && !is_xml_space(attributes[i]))
            ++i;
    };
    while (true) {
        skip_space();
        if (i >= attributes.size())
            break;
        char c = attributes[i];
        if (is_quote(c)) {
            // A value with no name before it.
            (void)skip_quoted();
            continue;
        }
        if (c == '=') {
            // An "=" with no name before it: drop it and the value that follows.
            ++i;
            skip_space();
            if (i < attributes.size() && is_quote(attributes[i]))
                (void)skip_quoted();
            else
                skip_unquoted();
            continue;
        }
        size_t name_start = i;
        while (i < attributes.size() && !is_xml_space(attributes[i]) && attributes[i] != '=' &&
               !is_quote(attributes[i]))
            ++i;
        std::string_view name = attributes.substr(name_start, i - name_start);
        skip_space();
        if (i >= attributes.size() || attributes[i] != '=')
            continue; // no "=": the name alone is skipped
        ++i;
        skip_space();
        if (i >= attributes.size())
            break;
        if (!is_quote(attributes[i])) {
            skip_unquoted(); // an unquoted value is malformed
            continue;
        }
        auto raw = skip_quoted();
        if (!raw)
            break;
        // A repeated name is skipped, so the first of two equal names counts. Other attributes are
        // not used, so only these two names need tracking.
        if (name == "name" && !seen_name) {
            seen_name = true;
            entry.name = normalise_attribute_value(*raw);
        } else if (name == "val" && !seen_val) {
            seen_val = true;
            entry.val = normalise_attribute_value(*raw);
        }
    }
    return entry;
}

class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {
        if (m_text.starts_with(byte_order_mark))
            m_text.remove_prefix(byte_order_mark.size());
    }

    LegacyValues run() {
        while (m_offset < m_text.size()) {
            bool ok = m_text[m_offset] == '<' ? markup() : text();
            if (!ok)
                break;
        }
        return std::move(m_values);
    }

private:
    // Character data up to the next "<": every "&" must be closed by ";" before the next "<" or "&".
    bool text() {
        size_t end = m_text.find('<', m_offset);
        if (end == std::string_view::npos)
            end = m_text.size();
        std::string_view run = m_text.substr(m_offset, end - m_offset);
        for (size_t amp = run.find('&'); amp != std::string_view::npos;) {
            size_t next = run.find_first_of(";&", amp + 1);
            if (next == std::string_view::npos || run[next] != ';')
                return false;
            amp = run.find('&', next + 1);
        }
        m_offset = end;
        return true;
    }

    // Skips past the first `terminator` after the current position plus `skip`.
    bool skip_to(size_t skip, std::string_view terminator) {
        size_t end = m_text.find(terminator, m_offset + skip);
        if (end == std::string_view::npos)
            return false;
        m_offset = end + terminator.size();
        return true;
    }

    bool markup() {
        std::string_view rest = m_text.substr(m_offset);
        if (rest.starts_with("<!--"))
            return skip_to(4, "-->");
        if (rest.starts_with("<![CDATA["))
            return skip_to(9, "]]>");
        if (rest.starts_with("<!DOCTYPE"))
            return doctype();
        if (rest.starts_with("<!"))
            return false;
        if (rest.starts_with("<?"))
            return skip_to(2, "?>");
        if (rest.starts_with("</"))
            return end_tag();
        return start_tag();
    }

    // A document type declaration, with its internal subset and quoted literals.
    bool doctype() {
        size_t depth = 0;
        for (size_t i = m_offset + 9; i < m_text.size(); ++i) {
            char c = m_text[i];
            if (is_quote(c)) {
                size_t close = m_text.find(c, i + 1);
                if (close == std::string_view::npos)
                    return false;
                i = close;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                if (depth > 0)
                    --depth;
            } else if (c == '>' && depth == 0) {
                m_offset = i + 1;
                return true;
            }
        }
        return false;
    }

    bool end_tag() {
        size_t name_start = m_offset + 2;
        size_t i = name_start;
        while (i < m_text.size() && !is_xml_space(m_text[i]) && m_text[i] != '>')
            ++i;
        std::string_view name = m_text.substr(name_start, i - name_start);
        while (i < m_text.size() && is_xml_space(m_text[i]))
            ++i;
        if (i >= m_text.size() || m_text[i] != '>')
            return false;
        if (m_open.empty() || m_open.back() != name)
            return false;
        m_open.pop_back();
        m_offset = i + 1;
        return true;
    }

    bool start_tag() {
        size_t name_start = m_offset + 1;
        size_t i = name_start;
        while (i < m_text.size() && !is_xml_space(m_text[i]) && m_text[i] != '>')
            ++i;
        std::string_view name = m_text.substr(name_start, i - name_start);
        // The tag ends at the first ">" outside a quoted attribute value.
        size_t attributes_start = i;
        for (; i < m_text.size() && m_text[i] != '>'; ++i) {
            if (is_quote(m_text[i])) {
                size_t close = m_text.find(m_text[i], i + 1);
                if (close == std::string_view::npos)
                    return false;
                i = close;
            }
        }
        if (i >= m_text.size())
            return false;
        bool empty_element = i > attributes_start && m_text[i - 1] == '/';
        if (i == attributes_start && name.ends_with('/')) {
            // "<a/>": the slash of an empty-element tag was taken into the name.
            name.remove_suffix(1);
            empty_element = true;
        }
        if (name.empty())
            return false;
        size_t attributes_end = empty_element && i > attributes_start ? i - 1 : i;
        std::string_view attributes = m_text.substr(attributes_start, attributes_end - attributes_start);
        if (!empty_element)
            m_open.push_back(name);
        if (name == "VALUE") {
            Entry entry = read_entry(attributes);
            if (entry.name && entry.val)
                m_values.insert_or_assign(std::move(*entry.name), std::move(*entry.val));
        }
        m_offset = i + 1;
        return true;
    }

    std::string_view m_text;
    size_t m_offset = 0;
    std::vector<std::string_view> m_open;
    LegacyValues m_values;
};

} // namespace

LegacyValues scan_legacy_values(std::string_view text) {
    return Scanner(text).run();
}

} // namespace tavlo::settings
