// Single-file reads, writes and removal on Linux: open(2) with O_NOFOLLOW and O_NONBLOCK where needed.
#include "platform/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlo::platform {

namespace {

std::error_code errno_code(int number) {
    return {number, std::system_category()};
}

} // namespace

std::error_code remove_file_if_present(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    if (S_ISDIR(info.st_mode))
        return errno_code(EISDIR);
    if (::unlink(path.c_str()) != 0)
        return errno_code(errno);
    return {};
}

std::error_code remove_folder_tree(const std::filesystem::path& folder) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(folder, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return {};
    if (error)
        return error;
    if (status.type() != std::filesystem::file_type::directory &&
        status.type() != std::filesystem::file_type::symlink)
        return errno_code(ENOTDIR);
    // remove_all removes a symbolic link itself, at the top and inside, and never follows one.
    std::filesystem::remove_all(folder, error);
    return error;
}

OutputFile::~OutputFile() {
    if (is_open())
        ::close(static_cast<int>(m_handle));
}

std::error_code OutputFile::create(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno_code(errno);
    m_handle = fd;
    return {};
}

std::error_code OutputFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(static_cast<int>(m_handle), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno_code(errno);
        }
        if (written == 0)
            return errno_code(EIO);
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

std::error_code OutputFile::close() {
    const int fd = static_cast<int>(m_handle);
    m_handle = invalid;
    // Every write was a system call, so the data is already with the system: a failed close reports
    // a write the system could not carry out.
    if (::close(fd) != 0 && errno != EINTR)
        return errno_code(errno);
    return {};
}

} // namespace tavlo::platform
