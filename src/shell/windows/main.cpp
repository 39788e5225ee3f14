// tavlo.exe: the desktop window of Velsa Tavlo, a Windows GUI program.
#include <string>
#include <vector>
#include <windows.h>

#include "platform/windows/wide.hpp"
#include "shell/run_app.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    // A failed split leaves wide null, so run_app gets a count of 0.
    for (int i = 0; wide && i < count; ++i)
        arguments.push_back(tavlo::platform::from_wide(wide[i]));
    if (wide)
        ::LocalFree(wide);
    // These pointers reach into the strings in arguments, which must neither grow nor go away
    // before run_app returns.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    // The closing null, as main's argv has, is not counted.
    argv.push_back(nullptr);
    return tavlo::shell::run_app(static_cast<int>(arguments.size()), argv.data());
}
