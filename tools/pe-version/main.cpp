// tavlo-pe-version: prints the product version of a Windows PE file's version resource.
//
// Usage: tavlo-pe-version [--] FILE
// Exit codes: 0 the version was printed (followed by a line feed), 1 the file has no product version,
// 2 wrong usage or the file cannot be read.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "pe_version.hpp"
#include "platform/regular_file.hpp"

namespace {

// Up to `length` bytes from `offset`: only what the version resource needs is ever read, so a plug-in
// file of any size costs the same few small reads.
std::optional<std::string> read_at(const tavlo::platform::RegularFile& file, std::uint64_t offset,
                                   size_t length) {
    std::string bytes(length, '\0');
    size_t got = 0;
    while (got < length) {
        auto n = file.read_at(offset + got, std::span(bytes.data() + got, length - got));
        if (!n)
            return std::nullopt;
        if (*n == 0)
            break;
        got += *n;
    }
    bytes.resize(got);
    return bytes;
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
    // Only a regular file is read: a folder, a FIFO or a device such as /dev/zero behind a link in the
    // plug-in folder is refused on the open handle before it is read, so the helper can neither wait
    // for ever nor read without end, and detection is never held up by it.
    const auto file = tavlo::platform::RegularFile::open(argv[first]);
    if (!file) {
        std::fprintf(stderr, "tavlo-pe-version: cannot read %s\n", argv[first]);
        return 2;
    }
    bool unreadable = false;
    const auto version = tavlo::pe::read_product_version(
        [&](std::uint64_t offset, size_t length) {
            auto bytes = read_at(*file, offset, length);
            unreadable = unreadable || !bytes;
            return bytes;
        },
        file->size());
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
