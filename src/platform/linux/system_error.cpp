// System error texts on Linux: errno and strerror.
#include "platform/system_error.hpp"

#include <cerrno>

namespace tavlo::platform {

std::error_code last_system_error() {
    return {errno, std::system_category()};
}

std::string system_error_text(const std::error_code& error) {
    return error.message();
}

bool is_not_found(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory;
}

} // namespace tavlo::platform
