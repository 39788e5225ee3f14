// The PowerShell scripts of the Windows layer: quoting, the bundle removal script and its encoded, elevated
// form.
#include "platform/powershell_script.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "text/utf16.hpp"
#include "text/utf8.hpp"

namespace tavlo::platform {

std::string powershell_quoted_text(std::string_view text) {
    // PowerShell ends a single-quoted literal on any of ' U+2018 U+2019 U+201A U+201B, and reads two of
    // them in a row as the second one, so every one of them is doubled.
    static constexpr std::string_view typographic[] = {"\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A",
                                                       "\xE2\x80\x9B"};
    std::string quoted;
    quoted.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            quoted += "''";
            continue;
        }
        const std::string_view rest = text.substr(i);
        const auto* quote =
            std::ranges::find_if(typographic, [&](std::string_view q) { return rest.starts_with(q); });
        if (quote != std::end(typographic)) {
            quoted += *quote;
            quoted += *quote;
            i += quote->size() - 1;
            continue;
        }
        quoted.push_back(text[i]);
    }
    return quoted;
}

std::string powershell_removal_script(std::span<const std::string> bundle_paths) {
    // Windows PowerShell 5.1's Remove-Item -Recurse follows a junction or a directory link it meets
    // and deletes what the target holds; running elevated, it would do so with administrator rights
    // in a folder the user may write. So every reparse point at the bundle's path or inside it is
    // removed first as itself: Directory.Delete without recursion and File.Delete remove the link,
    // never its target, and the walk does not descend into one. What is left holds no link, and
    // Remove-Item -Force takes it with its hidden and read-only files. Any error stops the script
    // with 1 before anything further is removed.
    std::string script;
    for (const auto& path : bundle_paths) {
        if (!script.empty())
            script += "; ";
        std::string literal = powershell_quoted_text(text::utf8_lossy(path));
        script += fmt::format(
            "if (Test-Path -LiteralPath '{0}') {{ $links = New-Object System.Collections.Stack; "
            "$links.Push((Get-Item -LiteralPath '{0}' -Force -ErrorAction Stop)); while ($links.Count -gt 0) "
            "{{ $entry = $links.Pop(); if ($entry.Attributes -band [System.IO.FileAttributes]::ReparsePoint) "
            "{{ if ($entry -is [System.IO.DirectoryInfo]) {{ [System.IO.Directory]::Delete($entry.FullName) "
            "}} else {{ [System.IO.File]::Delete($entry.FullName) }} }} elseif ($entry -is "
            "[System.IO.DirectoryInfo]) {{ foreach ($child in $entry.GetFileSystemInfos()) {{ "
            "$links.Push($child) }} }} }}; if (Test-Path -LiteralPath '{0}') {{ Remove-Item -LiteralPath "
            "'{0}' -Recurse -Force -ErrorAction Stop }} }}",
            literal);
    }
    return "try { " + script + " } catch { exit 1 }";
}

static std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto byte = [&](size_t at) -> unsigned { return static_cast<unsigned char>(bytes[at]); };
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned value = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += {alphabet[value >> 18], alphabet[(value >> 12) & 63], alphabet[(value >> 6) & 63],
                alphabet[value & 63]};
    }
    size_t rest = bytes.size() - i;
    if (rest == 1) {
        unsigned value = byte(i) << 16;
        out += {alphabet[value >> 18], alphabet[(value >> 12) & 63], '=', '='};
    } else if (rest == 2) {
        unsigned value = byte(i) << 16 | byte(i + 1) << 8;
        out += {alphabet[value >> 18], alphabet[(value >> 12) & 63], alphabet[(value >> 6) & 63], '='};
    }
    return out;
}

std::string utf16le_base64(std::string_view utf8) {
    // After the lossy pass the text is valid UTF-8, so the conversion always succeeds.
    auto bytes = text::utf8_to_utf16le_bytes(text::utf8_lossy(utf8));
    return base64(bytes.value_or(std::string()));
}

ChildCommand windows_elevated_removal_command(std::span<const std::string> bundle_paths) {
    // A declined elevation prompt is an error that does not stop a script by itself, and "exit" of
    // the missing process's code would end with 0: -ErrorAction Stop turns it into an exception, and
    // the catch ends with 1 and the error's message on standard error, in UTF-8 since the message is
    // in the user's language. A process object without an exit code (Start-Process may hand back
    // none when Windows gives it no handle of the process) ends with 1 too: "exit $null" would end
    // with 0 and a removal that may not have finished would count as done.
    std::string outer = fmt::format(
        "{}try {{ $process = Start-Process -FilePath "
        "\"$env:SystemRoot\\System32\\WindowsPowerShell\\v1.0\\powershell.exe\" "
        "-Verb RunAs -WindowStyle Hidden -Wait -PassThru -ErrorAction Stop -ArgumentList "
        "@('-NoProfile','-NonInteractive','-EncodedCommand','{}'); if ($process.ExitCode -is [int]) {{ exit "
        "$process.ExitCode }}; exit 1 }} catch {{ [Console]::Error.WriteLine($_.Exception.Message); exit 1 "
        "}}",
        powershell_utf8_output, utf16le_base64(powershell_removal_script(bundle_paths)));
    ChildCommand command;
    command.program = "powershell.exe";
    command.arguments = {"-NoProfile", "-NonInteractive", "-Command", std::move(outer)};
    command.creation_flags = create_no_window;
    return command;
}

} // namespace tavlo::platform
