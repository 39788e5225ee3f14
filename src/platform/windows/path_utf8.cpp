// UTF-8 text and file-system paths on Windows, where paths are UTF-16.
#include "platform/path_utf8.hpp"

#include "text/utf16.hpp"
#include "text/utf8.hpp"

namespace tavlo::platform {

std::filesystem::path path_from_utf8(std::string_view utf8) {
    // Lossy UTF-8 always encodes, so the conversion cannot fail.
    auto units = text::utf8_to_utf16(text::utf8_lossy(utf8));
    return std::filesystem::path(std::wstring(units->begin(), units->end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::wstring& units = path.native();
    return text::utf16_to_utf8_lossy(std::u16string(units.begin(), units.end()));
}

std::optional<std::string> path_to_exact_utf8(const std::filesystem::path& path) {
    const std::wstring& units = path.native();
    return text::utf16_to_utf8(std::u16string(units.begin(), units.end()));
}

} // namespace tavlo::platform
