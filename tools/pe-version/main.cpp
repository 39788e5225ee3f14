// tavlo-pe-version: prints the product version of a Windows PE file's version resource.
//
// Usage: tavlo-pe-version [--] FILE
// Exit codes: 0 the version was printed (followed by a line feed), 1 the file has no product version,
// 2 wrong usage or the file cannot be read.
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "pe_version.hpp"

namespace {

// The whole content of a regular file, or nothing. Anything else (a folder, a FIFO, a device such as
// /dev/zero behind a link in the plug-in folder) is refused before it is read, so the helper can
// neither wait for ever nor read without end, and detection is never held up by it.
bool read_regular_file(const char* path, std::string& bytes) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::array<char, 65536> buffer{};
    while (ok) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        bytes.append(buffer.data(), static_cast<size_t>(got));
    }
    ::close(fd);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (first < argc && std::string_view(argv[first]) == "--")
        ++first;
    if (argc - first != 1) {
        std::fputs("usage: tavlo-pe-version [--] FILE\n", stderr);
        return 2;
    }
    std::string bytes;
    if (!read_regular_file(argv[first], bytes)) {
        std::fprintf(stderr, "tavlo-pe-version: cannot read %s\n", argv[first]);
        return 2;
    }
    const auto version = tavlo::pe::read_product_version(bytes);
    if (!version) {
        std::fprintf(stderr, "tavlo-pe-version: %s has no product version\n", argv[first]);
        return 1;
    }
    std::fwrite(version->data(), 1, version->size(), stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
}
