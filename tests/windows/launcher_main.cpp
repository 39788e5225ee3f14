// tavlo-test-launcher.exe PROGRAM [ARGUMENT...]: starts PROGRAM with LOCALAPPDATA, APPDATA, PUBLIC,
// COMMONPROGRAMFILES, TEMP and TMP taken from TAVLO_TEST_LOCALAPPDATA and the like. Wine sets these itself
// when a program starts, so a test cannot hand them over directly. Passes its standard streams on
// and ends with the program's exit code.
#include <cstdio>
#include <string>
#include <windows.h>

namespace {

void take_over(const wchar_t* name) {
    const std::wstring source = std::wstring(L"TAVLO_TEST_") + name;
    wchar_t value[32768];
    const DWORD length = ::GetEnvironmentVariableW(source.c_str(), value, 32768);
    if (length > 0 && length < 32768) {
        ::SetEnvironmentVariableW(name, value);
    } else if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        // TAVLO_TEST_UNSET_<NAME> removes the variable altogether.
        const std::wstring unset = std::wstring(L"TAVLO_TEST_UNSET_") + name;
        if (::GetEnvironmentVariableW(unset.c_str(), value, 32768) > 0)
            ::SetEnvironmentVariableW(name, nullptr);
    }
}

// The command line after the launcher's own program name, as Windows handed it over.
std::wstring rest_of_command_line() {
    const wchar_t* line = ::GetCommandLineW();
    bool quoted = false;
    for (; *line; ++line) {
        if (*line == L'"')
            quoted = !quoted;
        else if ((*line == L' ' || *line == L'\t') && !quoted)
            break;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

} // namespace

int wmain(int argc, wchar_t**) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavlo-test-launcher PROGRAM [ARGUMENT...]\n");
        return 64;
    }
    for (const wchar_t* name :
         {L"LOCALAPPDATA", L"APPDATA", L"PUBLIC", L"COMMONPROGRAMFILES", L"TEMP", L"TMP"})
        take_over(name);
    std::wstring command_line = rest_of_command_line();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process)) {
        std::fprintf(stderr, "tavlo-test-launcher: could not start the program (error %lu)\n",
                     ::GetLastError());
        return 65;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    return static_cast<int>(code);
}
