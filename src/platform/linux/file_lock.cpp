// The lock file on Linux: flock(2) on a descriptor of its own, so holders exclude each other also
// within one process.
#include "platform/file_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tavlo::platform {

namespace {

// Opens (creating) the lock file. Not following a link and not waiting on a FIFO: the file is only
// ever a plain lock file.
std::expected<int, std::error_code> open_lock_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    return fd;
}

} // namespace

std::expected<FileLock, std::error_code> FileLock::acquire(const std::filesystem::path& path) {
    auto fd = open_lock_file(path);
    if (!fd)
        return std::unexpected(fd.error());
    while (::flock(*fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            std::error_code error(errno, std::generic_category());
            ::close(*fd);
            return std::unexpected(error);
        }
    }
    return FileLock(*fd);
}

std::expected<FileLock, std::error_code> FileLock::acquire_within(const std::filesystem::path& path,
                                                                  std::chrono::milliseconds limit) {
    auto fd = open_lock_file(path);
    if (!fd)
        return std::unexpected(fd.error());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::flock(*fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            ::close(*fd);
            return std::unexpected(error == EWOULDBLOCK ? std::make_error_code(std::errc::timed_out)
                                                        : std::error_code(error, std::generic_category()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return FileLock(*fd);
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
