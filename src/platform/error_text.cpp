// The texts of failed system calls, in the one shape every message about a file takes.
#include "platform/error_text.hpp"

#include <fmt/format.h>

#include "platform/path_utf8.hpp"
#include "platform/system_error.hpp"

namespace tavlo::platform {

std::string path_text(const std::filesystem::path& path) {
    return path_to_utf8(path);
}

std::string system_text(int error_number) {
    return std::system_category().message(error_number);
}

std::string file_error(std::string_view verb, const std::filesystem::path& path, int error_number) {
    return fmt::format("{} {}: {}", verb, path_text(path), system_text(error_number));
}

std::string file_error(std::string_view verb, const std::filesystem::path& path,
                       const std::error_code& error) {
    return fmt::format("{} {}: {}", verb, path_text(path), system_error_text(error));
}

} // namespace tavlo::platform
