// tavlo-pe-version: prints the product version of a Windows PE file's version resource.
//
// Usage: tavlo-pe-version [--] FILE
// Exit codes: 0 the version was printed (followed by a line feed), 1 the file has no product version,
// 2 wrong usage or the file cannot be read.
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "pe_version.hpp"

int main(int argc, char** argv) {
    int first = 1;
    if (first < argc && std::string_view(argv[first]) == "--")
        ++first;
    if (argc - first != 1) {
        std::fputs("usage: tavlo-pe-version [--] FILE\n", stderr);
        return 2;
    }
    // Plain stdio: a folder or an unreadable file is a read error here, never an exception.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(argv[first], "rb"), &std::fclose);
    std::string bytes;
    std::array<char, 65536> buffer{};
    size_t got = 0;
    while (file && (got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0)
        bytes.append(buffer.data(), got);
    if (!file || std::ferror(file.get())) {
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
