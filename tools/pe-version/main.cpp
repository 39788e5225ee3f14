// tavlo-pe-version: prints the product version of a Windows PE file's version resource.
//
// Usage: tavlo-pe-version [--] FILE
// Exit codes: 0 the version was printed (followed by a line feed), 1 the file has no product version,
// 2 wrong usage or the file cannot be read.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "pe_version.hpp"

namespace {

// An open regular file, or nothing. Anything else (a folder, a FIFO, a device such as /dev/zero
// behind a link in the plug-in folder) is refused on the open handle before it is read, so the helper
// can neither wait for ever nor read without end, and detection is never held up by it.
class RegularFile {
public:
    explicit RegularFile(const char* path) : m_fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
        struct stat info {};
        if (m_fd >= 0 && ::fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0)
            m_size = static_cast<std::uint64_t>(info.st_size);
    }
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    [[nodiscard]] std::optional<std::uint64_t> size() const { return m_size; }

    // Up to `length` bytes from `offset`: only what the version resource needs is ever read, so a
    // plug-in file of any size costs the same few small reads.
    [[nodiscard]] std::optional<std::string> read(std::uint64_t offset, size_t length) const {
        std::string bytes(length, '\0');
        size_t got = 0;
        while (got < length) {
            const ssize_t n =
                ::pread(m_fd, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }

private:
    int m_fd;
    std::optional<std::uint64_t> m_size;
};

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (first < argc && std::string_view(argv[first]) == "--")
        ++first;
    if (argc - first != 1) {
        std::fputs("usage: tavlo-pe-version [--] FILE\n", stderr);
        return 2;
    }
    const RegularFile file(argv[first]);
    if (!file.size()) {
        std::fprintf(stderr, "tavlo-pe-version: cannot read %s\n", argv[first]);
        return 2;
    }
    bool unreadable = false;
    const auto version = tavlo::pe::read_product_version(
        [&](std::uint64_t offset, size_t length) {
            auto bytes = file.read(offset, length);
            unreadable = unreadable || !bytes;
            return bytes;
        },
        *file.size());
    if (unreadable) {
        std::fprintf(stderr, "tavlo-pe-version: cannot read %s\n", argv[first]);
        return 2;
    }
    if (!version) {
        std::fprintf(stderr, "tavlo-pe-version: %s has no product version\n", argv[first]);
        return 1;
    }
    std::fwrite(version->data(), 1, version->size(), stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
}
