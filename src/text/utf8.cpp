// UTF-8 validation, decoding and lossy conversion.
#include "text/utf8.hpp"

namespace tavlo::text {

// Rests on one strict decoder that reads a single sequence and returns its code point and byte
// length, or nothing. Validation and lossy conversion walk a text by adding up those lengths; at a
// bad spot the lossy one asks a helper how many bytes to skip. That helper repeats the decoder's
// ranges for the first and second byte, so the two must be changed together.
std::optional<DecodedCodePoint> decode_utf8_at(std::string_view s, size_t i) {
    if (i >= s.size())
        return std::nullopt;
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80)
        return DecodedCodePoint{b0, 1};
    size_t length = 0;
    char32_t cp = 0;
    // These bounds hold for the second byte alone; later bytes use the full 80 to BF. Raising `lo`
    // after E0 and F0 shuts out overlong forms, and lowering `hi` after F4 shuts out values above
    // U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        // 80 to BF only continue a sequence, C0 and C1 could only begin overlong forms, and F5
        // upwards would pass U+10FFFF.
        return std::nullopt;
    }
    if (i + length > s.size())
        return std::nullopt;
    for (size_t k = 1; k < length; ++k) {
        unsigned char b = byte(i + k);
        unsigned char low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
        if (b < low || b > high)
            return std::nullopt;
        // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return DecodedCodePoint{cp, length};
}

bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        auto d = decode_utf8_at(s, i);
        if (!d)
            return false;
        i += d->length;
    }
    return true;
}

// Length of the longest prefix at `i` that could start a valid sequence (the "maximal subpart").
static size_t maximal_invalid_prefix(std::string_view s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        length = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        lo = b0 == 0xE0 ? 0xA0 : 0x80;
        hi = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        lo = b0 == 0xF0 ? 0x90 : 0x80;
        hi = b0 == 0xF4 ? 0x8F : 0xBF;
    } else
        return 1;
    // The first byte counts in any case, so the result is at least 1 and utf8_lossy moves forward.
    size_t k = 1;
    for (; k < length && i + k < s.size(); ++k) {
        unsigned char b = byte(i + k);
        unsigned char low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
        if (b < low || b > high)
            break;
    }
    // E2 82 41 gives 2, so one mark stands for both bytes and "A" survives. ED A0 80 gives 1,
    // because A0 lies above 9F, and ends up as three marks.
    return k;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (auto d = decode_utf8_at(s, i)) {
            out.append(s.substr(i, d->length));
            i += d->length;
        } else {
            out.append("\xEF\xBF\xBD");
            i += maximal_invalid_prefix(s, i);
        }
    }
    return out;
}

// Picks the shortest form by value: U+00E9 becomes C3 A9. Surrogates and values above U+10FFFF are
// not checked for, so the caller must keep them out.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace tavlo::text
