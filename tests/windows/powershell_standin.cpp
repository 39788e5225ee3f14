// powershell.exe stand-in for the tests under Wine, whose own powershell.exe prints nothing. Found by
// the program search in the executable's folder, it answers exactly the command lines the
// application sends and refuses every other:
//   the product-version query: prints the file's ProductVersion (GetFileVersionInfoW);
//   the folder dialog: prints TAVLO_TEST_CHOSEN_FOLDER (nothing when unset: a cancelled dialog);
//   the elevated bundle removal: appends its whole command line to TAVLO_TEST_POWERSHELL_LOG, decodes
//   the encoded script and removes each bundle it names ("runas" itself cannot be tried here).
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>
#include <windows.h>

namespace {

const std::wstring version_script = L"$p=$args[0]; (Get-Item -LiteralPath $p).VersionInfo.ProductVersion";
const std::wstring folder_script =
    L"Add-Type -AssemblyName System.Windows.Forms; $d=New-Object System.Windows.Forms.FolderBrowserDialog; "
    L"if($d.ShowDialog() -eq 'OK'){[Console]::Write($d.SelectedPath)}";
const std::wstring removal_head = L"$process = Start-Process -FilePath "
                                  L"\"$env:SystemRoot\\System32\\WindowsPowerShell\\v1.0\\powershell.exe\" "
                                  L"-Verb RunAs -WindowStyle Hidden -Wait -PassThru -ArgumentList "
                                  L"@('-NoProfile','-NonInteractive','-EncodedCommand','";
const std::wstring removal_tail = L"'); exit $process.ExitCode";
const std::wstring statement_head = L"if (Test-Path -LiteralPath '";

std::string utf8(std::wstring_view wide) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr,
                          nullptr);
    return out;
}

std::wstring env(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
    return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

int fail(const char* text) {
    std::fprintf(stderr, "powershell stand-in: %s\n", text);
    return 2;
}

int product_version(const wchar_t* file) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file, &ignored);
    if (size == 0)
        return 1;
    std::vector<unsigned char> data(size);
    if (!::GetFileVersionInfoW(file, 0, size, data.data()))
        return 1;
    struct Translation {
        WORD language;
        WORD code_page;
    }* translations = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                          &length) ||
        length < sizeof(Translation))
        return 1;
    wchar_t key[64];
    std::swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", translations->language,
                  translations->code_page);
    wchar_t* version = nullptr;
    if (!::VerQueryValueW(data.data(), key, reinterpret_cast<void**>(&version), &length))
        return 1;
    const std::string text = utf8(std::wstring_view(version, length > 0 ? length - 1 : 0));
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputs("\r\n", stdout);
    return 0;
}

std::vector<unsigned char> base64_decode(std::wstring_view text) {
    auto value = [](wchar_t c) -> int {
        if (c >= L'A' && c <= L'Z')
            return c - L'A';
        if (c >= L'a' && c <= L'z')
            return c - L'a' + 26;
        if (c >= L'0' && c <= L'9')
            return c - L'0' + 52;
        return c == L'+' ? 62 : c == L'/' ? 63 : -1;
    };
    std::vector<unsigned char> out;
    unsigned bits = 0;
    int count = 0;
    for (wchar_t c : text) {
        const int v = value(c);
        if (v < 0)
            break;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<unsigned char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

int removal(const wchar_t* outer) {
    {
        const std::wstring log = env(L"TAVLO_TEST_POWERSHELL_LOG");
        if (!log.empty()) {
            if (FILE* file = _wfopen(log.c_str(), L"ab")) {
                const std::string line = utf8(::GetCommandLineW()) + "\n";
                std::fwrite(line.data(), 1, line.size(), file);
                std::fclose(file);
            }
        }
    }
    if (env(L"TAVLO_TEST_ELEVATION") == L"declined") {
        std::fprintf(stderr, "The operation was canceled by the user.\r\n");
        return 1;
    }
    const std::wstring_view text(outer);
    const std::wstring_view encoded =
        text.substr(removal_head.size(), text.size() - removal_head.size() - removal_tail.size());
    const auto bytes = base64_decode(encoded);
    std::wstring script;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        script.push_back(static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8)));
    for (size_t at = script.find(statement_head); at != std::wstring::npos;
         at = script.find(statement_head, at + 1)) {
        std::wstring path;
        size_t i = at + statement_head.size();
        for (; i < script.size(); ++i) {
            if (script[i] == L'\'') {
                if (i + 1 < script.size() && script[i + 1] == L'\'') {
                    path.push_back(L'\'');
                    ++i;
                    continue;
                }
                break;
            }
            path.push_back(script[i]);
        }
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::path(path), error);
        if (error) {
            std::fprintf(stderr, "Remove-Item : %s\r\n", error.message().c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.size() == 6 && args[0] == L"-NoProfile" && args[1] == L"-NonInteractive" &&
        args[2] == L"-Command" && args[3] == version_script && args[4] == L"--")
        return product_version(argv[6]);
    if (args.size() == 4 && args[0] == L"-NoProfile" && args[1] == L"-STA" && args[2] == L"-Command" &&
        args[3] == folder_script) {
        const std::string chosen = utf8(env(L"TAVLO_TEST_CHOSEN_FOLDER"));
        std::fwrite(chosen.data(), 1, chosen.size(), stdout);
        return 0;
    }
    if (args.size() == 4 && args[0] == L"-NoProfile" && args[1] == L"-NonInteractive" &&
        args[2] == L"-Command" && args[3].starts_with(removal_head) && args[3].ends_with(removal_tail))
        return removal(argv[4]);
    return fail("unexpected command line");
}
