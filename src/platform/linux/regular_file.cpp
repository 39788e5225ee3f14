// Regular files on Linux: a non-blocking open(2), fstat(2) on the descriptor, pread(2).
#include "platform/regular_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlo::platform {

namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

std::error_code type_error(mode_t mode) {
    return std::make_error_code(S_ISDIR(mode) ? std::errc::is_a_directory : std::errc::invalid_argument);
}

} // namespace

std::expected<RegularFile, std::error_code> RegularFile::open(const std::filesystem::path& path) {
    // A look before opening spares devices the side effects an open can have; the check on the open
    // descriptor below is the one that counts, since the path may change in between.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::unexpected(last_error());
    if (!S_ISREG(info.st_mode))
        return std::unexpected(type_error(info.st_mode));
    // O_NONBLOCK: should a FIFO take the file's place after the look, opening it does not wait for a
    // writer. It changes nothing for a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::unexpected(last_error());
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        std::error_code error = S_ISREG(info.st_mode) ? last_error() : type_error(info.st_mode);
        ::close(fd);
        return std::unexpected(error);
    }
    return RegularFile(fd, static_cast<std::uint64_t>(info.st_size));
}

RegularFile::RegularFile(RegularFile&& other) noexcept : m_handle(other.m_handle), m_size(other.m_size) {
    other.m_handle = -1;
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (m_handle >= 0)
            ::close(static_cast<int>(m_handle));
        m_handle = other.m_handle;
        m_size = other.m_size;
        other.m_handle = -1;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

std::expected<std::size_t, std::error_code> RegularFile::read_at(std::uint64_t offset,
                                                                 std::span<char> buffer) const {
    while (true) {
        ssize_t got =
            ::pread(static_cast<int>(m_handle), buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return std::unexpected(last_error());
    }
}

} // namespace tavlo::platform
