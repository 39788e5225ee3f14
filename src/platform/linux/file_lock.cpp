// The lock file on Linux: flock(2) on a descriptor of its own, so holders exclude each other also
// within one process.
#include "platform/file_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlo::platform {

std::expected<FileLock, std::error_code> FileLock::acquire(const std::filesystem::path& path) {
    // Not following a link and not waiting on a FIFO: the file is only ever a plain lock file.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            std::error_code error(errno, std::generic_category());
            ::close(fd);
            return std::unexpected(error);
        }
    }
    return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : m_handle(other.m_handle) {
    other.m_handle = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (m_handle >= 0)
            ::close(static_cast<int>(m_handle));
        m_handle = other.m_handle;
        other.m_handle = -1;
    }
    return *this;
}

// Closing the descriptor releases the lock.
FileLock::~FileLock() {
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

} // namespace tavlo::platform
