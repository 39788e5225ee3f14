// Trimming and blank tests by the Unicode White_Space property.
#include "text/unicode_space.hpp"

#include "text/utf8.hpp"

namespace tavlo::text {

// Trims UTF-8 text one whole code point at a time from each end, so a multi-byte space such as
// U+3000 goes as a unit. The result is a view into the caller's text, which must outlive it. Text
// made of spaces alone gives an empty view, which the blank test relies on.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        auto decoded = decode_utf8_at(s, begin);
        if (!decoded || !is_unicode_space(decoded->code_point))
            break;
        begin += decoded->length;
    }
    size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4)
            --start;
        auto decoded = decode_utf8_at(s, start);
        // The sequence must end exactly at `end`. In the bytes 61 20 80 the step back lands on 20,
        // which decodes to one byte where two were spanned, so the stray 80 stops the trimming.
        if (!decoded || start + decoded->length != end || !is_unicode_space(decoded->code_point))
            break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

bool is_blank(std::string_view s) {
    return trim(s).empty();
}

} // namespace tavlo::text
