// A file held open and mapped for reading on Linux.
#include "platform/held_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlo::platform {

Result<HeldFile> HeldFile::open(const std::filesystem::path& path) {
    HeldFile held;
    // O_NOFOLLOW covers the last path component only: a link there fails with ELOOP, while linked
    // parent folders are still followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return failure(std::strerror(errno));
    // From here held carries the descriptor, so the failure returns below have no close of their
    // own.
    held.m_file = fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return failure(std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return failure("not a regular file");
    held.m_size = static_cast<std::uint64_t>(info.st_size);
    // mmap refuses a length of zero, so an empty file succeeds without a mapping.
    if (held.m_size == 0)
        return held;
    void* data = ::mmap(nullptr, held.m_size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED)
        return failure(std::strerror(errno));
    held.m_data = static_cast<const unsigned char*>(data);
    return held;
}

// The unmapping needs m_size, so the fields are reset last; a second call then finds nothing to
// release.
void HeldFile::release() {
    if (m_data)
        ::munmap(const_cast<unsigned char*>(m_data), m_size);
    if (m_file >= 0)
        ::close(static_cast<int>(m_file));
    m_data = nullptr;
    m_file = -1;
    m_size = 0;
}

} // namespace tavlo::platform
