// A stand-in installer of an update for the Windows build: writes its own path, its whole command
// line and then each of its arguments as the C runtime split them, one a line in UTF-8, to the file
// that TAVLO_TEST_UPDATE_RAN names (written beside it first and then moved into place, so a reader
// never sees half of it), and ends with 0.
#include <cstdio>
#include <string>
#include <windows.h>

namespace {

std::string utf8(const std::wstring& text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                          nullptr);
    return out;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t target[32768];
    const DWORD length = ::GetEnvironmentVariableW(L"TAVLO_TEST_UPDATE_RAN", target, 32768);
    if (length == 0 || length >= 32768) {
        std::fprintf(stderr, "TAVLO_TEST_UPDATE_RAN is not set.\r\n");
        return 2;
    }
    wchar_t own[MAX_PATH];
    const DWORD own_length = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::string lines = utf8(std::wstring(own, own_length)) + "\n" + utf8(::GetCommandLineW()) + "\n";
    for (int i = 1; i < argc; ++i)
        lines += utf8(argv[i]) + "\n";
    const std::wstring part = std::wstring(target, length) + L".part";
    FILE* file = ::_wfopen(part.c_str(), L"wb");
    if (!file || std::fwrite(lines.data(), 1, lines.size(), file) != lines.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "Could not write the record.\r\n");
        return 1;
    }
    return ::MoveFileExW(part.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
