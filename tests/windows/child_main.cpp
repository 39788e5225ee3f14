// tavlo-test-child.exe: a child program for the tests of the Windows process layer.
//   tavlo-test-child.exe --args ARG...        writes each argument as the C runtime split it, one a line
//   tavlo-test-child.exe --flood BYTES CODE   writes BYTES to standard output and to standard error,
//                                             alternating, then exits with CODE
//   tavlo-test-child.exe --fail TEXT CODE     writes TEXT to standard error and exits with CODE
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <windows.h>

namespace {

std::string utf8(const wchar_t* wide) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), size, nullptr, nullptr);
    return out;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && std::wcscmp(argv[1], L"--args") == 0) {
        for (int i = 2; i < argc; ++i)
            std::printf("%s\n", utf8(argv[i]).c_str());
        return 0;
    }
    if (argc == 4 && std::wcscmp(argv[1], L"--flood") == 0) {
        const long bytes = std::wcstol(argv[2], nullptr, 10);
        const std::string block(4096, 'x');
        for (long written = 0; written < bytes; written += static_cast<long>(block.size())) {
            std::fwrite(block.data(), 1, block.size(), stdout);
            std::fwrite(block.data(), 1, block.size(), stderr);
        }
        std::fflush(stdout);
        return static_cast<int>(std::wcstol(argv[3], nullptr, 10));
    }
    if (argc == 4 && std::wcscmp(argv[1], L"--fail") == 0) {
        std::fprintf(stderr, "%s", utf8(argv[2]).c_str());
        return static_cast<int>(std::wcstol(argv[3], nullptr, 10));
    }
    std::fprintf(stderr, "unexpected arguments\n");
    return 64;
}
