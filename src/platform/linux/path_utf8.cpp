// UTF-8 text and file-system paths on Linux, where paths are bytes and the program's text is UTF-8.
#include "platform/path_utf8.hpp"

#include "text/utf8.hpp"

namespace tavlo::platform {

// The bytes pass unchanged.
std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::string(utf8));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    return text::utf8_lossy(path.native());
}

std::optional<std::string> path_to_exact_utf8(const std::filesystem::path& path) {
    if (!text::is_valid_utf8(path.native()))
        return std::nullopt;
    return path.native();
}

} // namespace tavlo::platform
