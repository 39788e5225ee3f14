// UTF-16 helpers: strict and lossy decoding of code units and encoding from UTF-8.
#include "text/utf16.hpp"

#include "text/utf8.hpp"

namespace tavlo::text {

// Converts between UTF-16 code units and UTF-8 by way of single code points, joining or splitting
// surrogate pairs on the way. The strict functions give up at the first faulty unit or sequence
// and return nothing, while the lossy one puts in a replacement and goes on. The byte form is
// built on the unit form and so refuses the same input.
std::optional<std::string> utf16_to_utf8(std::u16string_view u) {
    std::string out;
    for (size_t i = 0; i < u.size(); ++i) {
        char32_t c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= u.size() || u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF)
                return std::nullopt;
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra increment below keeps the low half from being read again as an
            // unpaired unit.
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        append_utf8(out, c);
    }
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view u) {
    std::string out;
    out.reserve(u.size());
    for (size_t i = 0; i < u.size(); ++i) {
        char32_t c = u[i];
        // A failed pair costs just the one unit; the next is decoded on its own, so D800 0041
        // gives U+FFFD and then "A".
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = U'\uFFFD';
        }
        append_utf8(out, c);
    }
    return out;
}

std::optional<std::u16string> utf8_to_utf16(std::string_view s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        auto d = decode_utf8_at(s, i);
        if (!d)
            return std::nullopt;
        i += d->length;
        if (d->code_point >= 0x10000) {
            // The reverse of the joining above: 0x1F600 leaves 0xF600, whose upper ten bits 0x3D
            // and lower ten 0x200 give D83D DE00.
            char32_t v = d->code_point - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(d->code_point));
        }
    }
    return out;
}

std::optional<std::string> utf8_to_utf16le_bytes(std::string_view s) {
    auto units = utf8_to_utf16(s);
    if (!units)
        return std::nullopt;
    std::string out;
    out.reserve(units->size() * 2);
    for (char16_t unit : *units) {
        // Shifting and masking fix the order whatever the machine's own is: 0x20AC becomes AC 20.
        // No byte-order mark is added.
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

} // namespace tavlo::text
