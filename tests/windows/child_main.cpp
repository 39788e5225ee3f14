// tavlo-test-child.exe: a child program for the tests of the Windows process layer.
//   tavlo-test-child.exe --args ARG...        writes each argument as the C runtime split it, one a line
//   tavlo-test-child.exe --flood BYTES CODE   writes BYTES to standard output and to standard error,
//                                             alternating, then exits with CODE
//   tavlo-test-child.exe --fail TEXT CODE     writes TEXT to standard error and exits with CODE
//   tavlo-test-child.exe --leave-running      starts a copy of itself that sleeps for a minute holding
//                                             the same standard streams, writes that copy's process id
//                                             to standard output and exits with 0, as an installer
//                                             that launches a program of its own does
//   tavlo-test-child.exe --sleep              sleeps for a minute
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
    if (argc == 2 && std::wcscmp(argv[1], L"--leave-running") == 0) {
        wchar_t own[MAX_PATH];
        const DWORD length = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(own, length) + L"\" --sleep";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION process{};
        if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                              &process))
            return 65;
        std::printf("%lu\n", process.dwProcessId);
        std::fflush(stdout);
        return 0;
    }
    if (argc == 2 && std::wcscmp(argv[1], L"--sleep") == 0) {
        ::Sleep(60000);
        return 0;
    }
    std::fprintf(stderr, "unexpected arguments\n");
    return 64;
}
