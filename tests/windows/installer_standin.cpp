// A stand-in product installer for the Windows build. Run with the silent-install arguments
//   /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /COMPONENTS=plugin /ALLUSERS /DIR=<folder>
// it puts the VST3 bundle of the product its file name begins with ("Talvek_1.5.0_Windows.exe"
// installs "Talvek") into <folder>: <Name>.vst3\Contents\x86_64-win\<Name>.vst3, a copy of itself,
// whose version resource says ProductVersion 1.5.0.0. Any other command line fails with a message.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    const std::vector<std::wstring> expected = {L"/VERYSILENT", L"/SUPPRESSMSGBOXES", L"/NORESTART",
                                                L"/COMPONENTS=plugin", L"/ALLUSERS"};
    const std::wstring dir_prefix = L"/DIR=";
    bool matches = argc == static_cast<int>(expected.size()) + 2;
    for (size_t i = 0; matches && i < expected.size(); ++i)
        matches = expected[i] == argv[i + 1];
    if (!matches || std::wstring(argv[argc - 1]).rfind(dir_prefix, 0) != 0) {
        std::fprintf(stderr, "Unexpected installer arguments.\r\n");
        return 2;
    }
    const std::filesystem::path folder = std::wstring(argv[argc - 1]).substr(dir_prefix.size());
    wchar_t own[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
    const std::filesystem::path self(std::wstring(own, length));
    const std::wstring file_name = self.filename().wstring();
    const std::wstring name = file_name.substr(0, file_name.find(L'_'));
    const auto plugin = folder / (name + L".vst3") / L"Contents" / L"x86_64-win" / (name + L".vst3");
    std::error_code error;
    std::filesystem::create_directories(plugin.parent_path(), error);
    if (!error)
        std::filesystem::copy_file(self, plugin, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        std::fprintf(stderr, "Could not write the bundle: %s\r\n", error.message().c_str());
        return 1;
    }
    return 0;
}
