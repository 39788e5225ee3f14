// The one conversion between UTF-8 text and file-system paths.
#include "text/path_utf8.hpp"

#include "text/utf16.hpp"
#include "text/utf8.hpp"

namespace tavlo::text {

#ifdef _WIN32
namespace {

// Decodes UTF-16 code units, an unpaired surrogate becoming U+FFFD.
std::string utf16_lossy(std::wstring_view units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t unit = static_cast<char16_t>(units[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size()) {
            char32_t low = static_cast<char16_t>(units[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : unit);
    }
    return out;
}

} // namespace

std::filesystem::path path_from_utf8(std::string_view utf8) {
    auto units = utf8_to_utf16(utf8_lossy(utf8));
    return std::filesystem::path(std::wstring(units->begin(), units->end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    return utf16_lossy(path.native());
}

std::optional<std::string> path_to_exact_utf8(const std::filesystem::path& path) {
    const std::wstring& units = path.native();
    return utf16_to_utf8(std::u16string(units.begin(), units.end()));
}
#else
// Linux paths are bytes, and the program's text is UTF-8: the bytes pass unchanged.
std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::string(utf8));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    return utf8_lossy(path.native());
}

std::optional<std::string> path_to_exact_utf8(const std::filesystem::path& path) {
    if (!is_valid_utf8(path.native()))
        return std::nullopt;
    return path.native();
}
#endif

} // namespace tavlo::text
