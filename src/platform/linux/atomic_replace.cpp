// Replacing a file in one step on Linux: O_EXCL temporary file, fsync, rename(2).
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "platform/atomic_replace.hpp"
#include "platform/error_text.hpp"

namespace tavlo::platform {

namespace {

// Removes the temporary file unless the rename committed it.
struct TemporaryFile {
    std::filesystem::path path;
    int fd = -1;
    bool committed = false;
    ~TemporaryFile() {
        if (fd >= 0)
            ::close(fd);
        // The path stays empty until a file was created, so an earlier failure unlinks nothing.
        if (!committed && !path.empty())
            ::unlink(path.c_str());
    }
};

} // namespace

Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    TemporaryFile temporary;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Same folder as the target, because rename cannot cross file systems.
        auto candidate = target.parent_path() / temporary_file_name();
        // Owner-only, like a per-user profile folder: state files include credentials.
        int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // Recorded only after O_EXCL succeeded, so cleanup never unlinks a file that another
            // process made under that name.
            temporary.path = candidate;
            temporary.fd = fd;
            break;
        }
        // Only a name collision earns another try; other errors would just repeat.
        if (errno != EEXIST)
            return failure(
                fmt::format("Could not create a temporary file: {}", platform::system_text(errno)));
    }
    if (temporary.fd < 0)
        return failure(fmt::format("Could not create a temporary file: {}", platform::system_text(EEXIST)));

    size_t written = 0;
    // A write may take fewer bytes than asked: if 4096 of 10000 are taken, the next call starts at
    // offset 4096 with 5904 left.
    while (written < bytes.size()) {
        ssize_t n = ::write(temporary.fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failure(platform::file_error("Could not write", target, errno));
        }
        written += static_cast<size_t>(n);
    }
    // Flushed before the rename, so that after a crash the target's name does not lead to
    // unwritten contents.
    if (::fsync(temporary.fd) != 0)
        return failure(platform::file_error("Could not write", target, errno));
    if (::rename(temporary.path.c_str(), target.c_str()) != 0)
        return failure(platform::file_error("Could not replace", target, errno));
    // The temporary name is gone now; the destructor only closes the descriptor.
    temporary.committed = true;
    return {};
}

} // namespace tavlo::platform
