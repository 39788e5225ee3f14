// powershell.exe stand-in for the tests under Wine, whose own powershell.exe prints nothing. Found by
// the program search in the executable's folder, it reads its command line as Windows PowerShell
// documents it, not as the application happens to build it:
//   - the arguments after -Command are joined with blanks into the script; $args stays empty;
//   - -EncodedCommand takes base64 of the script's UTF-16LE code units;
//   - a single-quoted literal opens and ends on any of ' U+2018 U+2019 U+201A U+201B, and two of
//     them in a row stand for the second;
//   - redirected output is written in the OEM code page unless the script switches the console's
//     output encoding to UTF-8.
// It then runs only the few script shapes the application uses, each with its path taken from the
// literal: the product-version query (GetFileVersionInfoW), the folder dialog (answers
// TAVLO_TEST_CHOSEN_FOLDER, a cancelled dialog when unset), the outer elevated removal (appends its
// command line to TAVLO_TEST_POWERSHELL_LOG; TAVLO_TEST_ELEVATION=declined makes Start-Process fail
// as a declined prompt does, =declined-german with German Windows's message, =no-exit-code hands
// back a process without an exit code, =other-drives runs the removal without the user's drives)
// and the encoded inner removal, whose Remove-Item -Recurse follows junctions as Windows
// PowerShell 5.1's does. Any of them may start by switching the output to UTF-8. Anything else is refused
// with exit code 1, as PowerShell does with a script it cannot parse.
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

namespace {

bool is_single_quote(wchar_t c) {
    return c == L'\'' || c == 0x2018 || c == 0x2019 || c == 0x201A || c == 0x201B;
}

bool is_double_quote(wchar_t c) {
    return c == L'"' || c == 0x201C || c == 0x201D || c == 0x201E;
}

// What the script's output goes through: the console's output encoding.
bool utf8_output = false;
// Set while the elevated PowerShell runs: it has a hidden console of its own, so nothing it writes
// reaches the outer PowerShell's output.
bool hidden_console = false;

void write(FILE* stream, std::wstring_view text) {
    if (hidden_console)
        return;
    const UINT code_page = utf8_output ? CP_UTF8 : CP_OEMCP;
    const int size = ::WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                           0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                          nullptr, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

int refuse(std::wstring_view why, std::wstring_view script) {
    write(stderr, L"powershell stand-in: " + std::wstring(why) + L": " + std::wstring(script) + L"\r\n");
    return 1;
}

std::wstring env(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
    return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

bool equal_ignoring_case(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

// A script with each single-quoted literal replaced by '?' and the literals' values in order.
struct Shape {
    std::wstring text;
    std::vector<std::wstring> literals;
};

// Tokenises just enough of PowerShell to find the single-quoted literals: a backtick outside a
// string escapes the next character, and a double-quoted string runs to its closing quote.
std::optional<Shape> shape_of(std::wstring_view script) {
    Shape shape;
    const size_t size = script.size();
    for (size_t i = 0; i < size; ++i) {
        const wchar_t c = script[i];
        if (c == L'`') {
            shape.text += c;
            if (i + 1 < size)
                shape.text += script[++i];
            continue;
        }
        if (is_double_quote(c)) {
            shape.text += c;
            for (++i;; ++i) {
                if (i >= size)
                    return std::nullopt;
                const wchar_t d = script[i];
                shape.text += d;
                if (d == L'`' && i + 1 < size) {
                    shape.text += script[++i];
                } else if (is_double_quote(d)) {
                    if (i + 1 < size && is_double_quote(script[i + 1])) {
                        shape.text += script[++i];
                        continue;
                    }
                    break;
                }
            }
            continue;
        }
        if (is_single_quote(c)) {
            std::wstring value;
            for (++i;; ++i) {
                if (i >= size)
                    return std::nullopt;
                const wchar_t d = script[i];
                if (is_single_quote(d)) {
                    if (i + 1 < size && is_single_quote(script[i + 1])) {
                        value += script[++i];
                        continue;
                    }
                    break;
                }
                value += d;
            }
            shape.text += L"'?'";
            shape.literals.push_back(std::move(value));
            continue;
        }
        shape.text += c;
    }
    return shape;
}

std::string utf8(std::wstring_view wide) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr,
                          nullptr);
    return out;
}

// (Get-Item -LiteralPath $path [-Force]).VersionInfo.ProductVersion: a missing path is an error, and
// so is a hidden item without -Force; a folder has no VersionInfo and a file without a version
// resource no ProductVersion, so both print nothing.
int product_version(const std::wstring& path, bool force) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        write(stderr, L"Get-Item : Cannot find path '" + path + L"' because it does not exist.\r\n");
        return 1;
    }
    if ((attributes & FILE_ATTRIBUTE_HIDDEN) && !force) {
        write(stderr, L"Get-Item : Could not find item " + path + L".\r\n");
        return 1;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return 0;
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return 0;
    std::vector<unsigned char> data(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
        return 0;
    struct Translation {
        WORD language;
        WORD code_page;
    }* translations = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                          &length) ||
        length < sizeof(Translation))
        return 0;
    wchar_t key[64];
    std::swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", translations->language,
                  translations->code_page);
    wchar_t* version = nullptr;
    if (!::VerQueryValueW(data.data(), key, reinterpret_cast<void**>(&version), &length))
        return 0;
    write(stdout, std::wstring(version, length > 0 ? length - 1 : 0) + L"\r\n");
    return 0;
}

std::optional<std::wstring> utf16le_from_base64(std::wstring_view text) {
    auto value = [](wchar_t c) -> int {
        if (c >= L'A' && c <= L'Z')
            return c - L'A';
        if (c >= L'a' && c <= L'z')
            return c - L'a' + 26;
        if (c >= L'0' && c <= L'9')
            return c - L'0' + 52;
        return c == L'+' ? 62 : c == L'/' ? 63 : -1;
    };
    while (!text.empty() && text.back() == L'=')
        text.remove_suffix(1);
    std::vector<unsigned char> bytes;
    unsigned bits = 0;
    int count = 0;
    for (wchar_t c : text) {
        const int v = value(c);
        if (v < 0)
            return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<unsigned char>((bits >> count) & 0xFF));
        }
    }
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::wstring script;
    for (size_t i = 0; i < bytes.size(); i += 2)
        script.push_back(static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8)));
    return script;
}

int run(const std::vector<std::wstring>& arguments);

// Set while the elevated PowerShell runs with TAVLO_TEST_ELEVATION=other-drives: an elevated process
// has the administrator's drive letters, not the user's mapped network or subst drives, so it finds
// nothing at the user's paths.
bool elevated_sees_other_drives = false;

std::wstring system_text(DWORD code) {
    wchar_t* text = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = text ? text : L"error " + std::to_wstring(code);
    ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
        message.pop_back();
    return message;
}

// Takes `head` and `tail` off `text` when it starts and ends with them.
bool unwrap(std::wstring_view& text, std::wstring_view head, std::wstring_view tail) {
    if (text.size() < head.size() + tail.size() || !text.starts_with(head) || !text.ends_with(tail))
        return false;
    text = text.substr(head.size(), text.size() - head.size() - tail.size());
    return true;
}

// Test-Path -LiteralPath: whether the path names something, links followed.
bool test_path(const std::wstring& path) {
    if (elevated_sees_other_drives)
        return false;
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(path), error) && !error;
}

std::vector<WIN32_FIND_DATAW> children(const std::wstring& folder) {
    std::vector<WIN32_FIND_DATAW> found;
    WIN32_FIND_DATAW entry{};
    HANDLE listing = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE)
        return found;
    do {
        const std::wstring_view name = entry.cFileName;
        if (name != L"." && name != L"..")
            found.push_back(entry);
    } while (::FindNextFileW(listing, &entry));
    ::FindClose(listing);
    return found;
}

void clear_read_only(const std::wstring& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
}

// Remove-Item -Recurse -Force as Windows PowerShell 5.1 carries it out: hidden and read-only items
// are removed too, and a folder's contents are removed before the folder, a junction or directory
// link included: its target's contents go through it.
bool remove_item(const std::wstring& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        for (const auto& child : children(path))
            if (!remove_item(path + L"\\" + child.cFileName, child.dwFileAttributes))
                return false;
    }
    clear_read_only(path, attributes);
    const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(path.c_str())
                                                                 : ::DeleteFileW(path.c_str());
    if (!removed)
        write(stderr, L"Remove-Item : " + system_text(::GetLastError()) + L"\r\n");
    return removed;
}

// The walk before Remove-Item: every reparse point at the path or inside it removed as a link with
// [System.IO.Directory]::Delete (not recursive) or [System.IO.File]::Delete, never descended into.
// An exception ends the walk.
bool remove_links(const std::wstring& path) {
    std::vector<std::pair<std::wstring, DWORD>> stack = {{path, ::GetFileAttributesW(path.c_str())}};
    while (!stack.empty()) {
        auto [entry, attributes] = stack.back();
        stack.pop_back();
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return false;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(entry.c_str())
                                                                         : ::DeleteFileW(entry.c_str());
            if (!removed)
                return false;
        } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            for (const auto& child : children(entry))
                stack.emplace_back(entry + L"\\" + child.cFileName, child.dwFileAttributes);
        }
    }
    return true;
}

// One or more removal statements joined by "; ", each naming one path throughout: either
// "if (Test-Path -LiteralPath '…') { Remove-Item -LiteralPath '…' -Recurse -Force -ErrorAction
// Stop }", or, inside "try { … } catch { exit 1 }", the same statement whose links are removed
// first (see remove_links) and whose Remove-Item runs only if the path is still there.
int inner_removal(const Shape& shape, std::wstring_view script) {
    const std::wstring removal = L"Remove-Item -LiteralPath '?' -Recurse -Force -ErrorAction Stop";
    const std::wstring bare = L"if (Test-Path -LiteralPath '?') { " + removal + L" }";
    const std::wstring walking =
        L"if (Test-Path -LiteralPath '?') { $links = New-Object System.Collections.Stack; "
        L"$links.Push((Get-Item -LiteralPath '?' -Force -ErrorAction Stop)); while ($links.Count -gt 0) { "
        L"$entry = $links.Pop(); if ($entry.Attributes -band [System.IO.FileAttributes]::ReparsePoint) { if "
        L"($entry -is [System.IO.DirectoryInfo]) { [System.IO.Directory]::Delete($entry.FullName) } else { "
        L"[System.IO.File]::Delete($entry.FullName) } } elseif ($entry -is [System.IO.DirectoryInfo]) { "
        L"foreach ($child in $entry.GetFileSystemInfos()) { $links.Push($child) } } }; if (Test-Path "
        L"-LiteralPath '?') { " +
        removal + L" } }";
    std::wstring_view text = shape.text;
    const bool walks = unwrap(text, L"try { ", L" } catch { exit 1 }");
    const size_t per_statement = walks ? 3 : 2;
    const size_t count = shape.literals.size() / per_statement;
    std::wstring expected;
    for (size_t i = 0; i < count; ++i)
        expected += (i > 0 ? L"; " : L"") + (walks ? walking : bare);
    if (count == 0 || text != expected)
        return refuse(L"not a script the application sends", script);
    for (size_t i = 0; i < shape.literals.size(); ++i)
        if (shape.literals[i] != shape.literals[i - i % per_statement])
            return refuse(L"the removal names two paths", script);
    for (size_t i = 0; i < count; ++i) {
        const std::wstring& path = shape.literals[per_statement * i];
        if (!test_path(path))
            continue;
        if (walks && !remove_links(path))
            return 1;
        if (walks && !test_path(path))
            continue;
        if (!remove_item(path, ::GetFileAttributesW(path.c_str())))
            return 1;
    }
    return 0;
}

// "$process = Start-Process … -ArgumentList @(…); exit $process.ExitCode", bare or inside
// "try { … } catch { [Console]::Error.WriteLine($_.Exception.Message); exit 1 }", with or without
// -ErrorAction Stop on Start-Process, and with the exit either bare or ending with 1 when the
// process has no exit code.
int outer_removal(const Shape& shape, std::wstring_view script) {
    const std::wstring start = L"$process = Start-Process -FilePath "
                               L"\"$env:SystemRoot\\System32\\WindowsPowerShell\\v1.0\\powershell.exe\" "
                               L"-Verb RunAs -WindowStyle Hidden -Wait -PassThru ";
    const std::wstring stop = L"-ErrorAction Stop ";
    const std::wstring arguments = L"-ArgumentList @('?','?','?','?'); ";
    const std::wstring bare_exit = L"exit $process.ExitCode";
    const std::wstring checked_exit = L"if ($process.ExitCode -is [int]) { exit $process.ExitCode }; exit 1";
    std::wstring_view text = shape.text;
    const bool in_try =
        unwrap(text, L"try { ", L" } catch { [Console]::Error.WriteLine($_.Exception.Message); exit 1 }");
    bool stops = false;
    bool checks_exit_code = false;
    bool known = false;
    for (bool s : {false, true})
        for (bool c : {false, true})
            if (text == start + (s ? stop : L"") + arguments + (c ? checked_exit : bare_exit)) {
                stops = s;
                checks_exit_code = c;
                known = true;
            }
    if (!known)
        return refuse(L"not a script the application sends", script);
    if (shape.literals.size() != 4 || shape.literals[0] != L"-NoProfile" ||
        shape.literals[1] != L"-NonInteractive" || shape.literals[2] != L"-EncodedCommand")
        return refuse(L"unexpected arguments for the elevated PowerShell", script);

    if (const std::wstring log = env(L"TAVLO_TEST_POWERSHELL_LOG"); !log.empty()) {
        if (FILE* file = _wfopen(log.c_str(), L"ab")) {
            const std::string line = utf8(::GetCommandLineW()) + "\n";
            std::fwrite(line.data(), 1, line.size(), file);
            std::fclose(file);
        }
    }
    const std::wstring elevation = env(L"TAVLO_TEST_ELEVATION");
    if (elevation == L"declined" || elevation == L"declined-german") {
        const std::wstring message =
            elevation == L"declined"
                ? L"This command cannot be run due to the error: The operation was canceled by the user."
                : L"Dieser Befehl kann aufgrund des folgenden Fehlers nicht ausgef\u00FChrt werden: Der "
                  L"Vorgang wurde durch den Benutzer abgebrochen.";
        if (in_try && stops) {
            write(stderr, message + L"\r\n");
            return 1;
        }
        // A non-terminating error: it is written, the script goes on, $process stays $null and
        // "exit $null" ends with 0. Without the try a stopping error ends the script with 1.
        write(stderr, L"Start-Process : " + message + L"\r\n");
        return stops ? 1 : (checks_exit_code ? 1 : 0);
    }
    // TAVLO_TEST_ELEVATION=no-exit-code: Windows gave Start-Process no handle of the process it
    // started, so the process object has no exit code and nothing can be known of the removal.
    // "exit $null" ends with 0.
    if (elevation == L"no-exit-code")
        return checks_exit_code ? 1 : 0;
    // Start-Process joins the argument list with blanks into the child's command line.
    hidden_console = true;
    elevated_sees_other_drives = elevation == L"other-drives";
    const int exit_code = run(std::vector<std::wstring>(shape.literals.begin(), shape.literals.end()));
    elevated_sees_other_drives = false;
    hidden_console = false;
    return exit_code;
}

int run_script(std::wstring_view script) {
    auto shape = shape_of(script);
    if (!shape)
        return refuse(L"the string is missing its terminator", script);

    const std::wstring utf8_statement =
        L"[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false; ";
    if (shape->text.starts_with(utf8_statement)) {
        utf8_output = true;
        shape->text.erase(0, utf8_statement.size());
    }
    const std::wstring_view text = shape->text;

    const std::wstring chooser = L"Add-Type -AssemblyName System.Windows.Forms; $d=New-Object "
                                 L"System.Windows.Forms.FolderBrowserDialog; if($d.ShowDialog() -eq '?')"
                                 L"{[Console]::Write($d.SelectedPath)}";
    if (text == chooser && shape->literals == std::vector<std::wstring>{L"OK"}) {
        write(stdout, env(L"TAVLO_TEST_CHOSEN_FOLDER"));
        return 0;
    }
    if (text == L"(Get-Item -LiteralPath '?').VersionInfo.ProductVersion" && shape->literals.size() == 1)
        return product_version(shape->literals[0], false);
    if (text == L"(Get-Item -LiteralPath '?' -Force).VersionInfo.ProductVersion" &&
        shape->literals.size() == 1)
        return product_version(shape->literals[0], true);
    if (text == L"$p=$args[0]; (Get-Item -LiteralPath $p).VersionInfo.ProductVersion") {
        // -Command leaves $args empty.
        write(stderr, L"Get-Item : Cannot bind argument to parameter 'LiteralPath' because it is null.\r\n");
        return 1;
    }
    if (text.starts_with(L"if (Test-Path ") || text.starts_with(L"try { if (Test-Path "))
        return inner_removal(*shape, script);
    if (text.find(L"Start-Process") != std::wstring_view::npos)
        return outer_removal(*shape, script);
    return refuse(L"not a script the application sends", script);
}

// The switches come first, then -Command (the rest of the line is the script) or -EncodedCommand.
int run(const std::vector<std::wstring>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        if (equal_ignoring_case(argument, L"-NoProfile") ||
            equal_ignoring_case(argument, L"-NonInteractive") || equal_ignoring_case(argument, L"-NoLogo") ||
            equal_ignoring_case(argument, L"-STA"))
            continue;
        if (equal_ignoring_case(argument, L"-Command")) {
            std::wstring script;
            for (size_t j = i + 1; j < arguments.size(); ++j)
                script += (j > i + 1 ? L" " : L"") + arguments[j];
            return run_script(script);
        }
        if (equal_ignoring_case(argument, L"-EncodedCommand") && i + 1 < arguments.size()) {
            auto script = utf16le_from_base64(arguments[i + 1]);
            if (!script || i + 2 != arguments.size())
                return refuse(L"cannot decode the encoded command", arguments[i + 1]);
            return run_script(*script);
        }
        return refuse(L"unexpected parameter", argument);
    }
    return refuse(L"no command", L"");
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    return run(std::vector<std::wstring>(argv + 1, argv + argc));
}
