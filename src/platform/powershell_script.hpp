// The PowerShell scripts of the Windows layer: quoting, the bundle removal script and its encoded, elevated
// form.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/child_process.hpp"

namespace tavlo::platform {

// The statement that starts every script whose output is read back: Windows PowerShell writes
// redirected standard output and error in the console's OEM code page unless the console's output
// encoding is switched to UTF-8 (without a byte-order mark).
inline constexpr std::string_view powershell_utf8_output =
    "[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false; ";

// The text inside a PowerShell single-quoted literal: every one of the five characters that can end
// such a literal (' U+2018 U+2019 U+201A U+201B) doubled.
[[nodiscard]] std::string powershell_quoted_text(std::string_view text);

// One "if (Test-Path -LiteralPath '{0}') { ...; Remove-Item -LiteralPath '{0}' -Recurse -Force
// -ErrorAction Stop }" per bundle path (quotes doubled), joined by "; " inside "try { ... } catch
// { exit 1 }": before Remove-Item, every reparse point at the path or inside it is removed as a
// link, never followed.
[[nodiscard]] std::string powershell_removal_script(std::span<const std::string> bundle_paths);

// UTF-8 text as UTF-16LE bytes (no byte-order mark) in standard padded base64 without line breaks,
// the form PowerShell's -EncodedCommand takes. Invalid UTF-8 becomes U+FFFD first.
[[nodiscard]] std::string utf16le_base64(std::string_view utf8);

// The Windows form: powershell.exe without a window starting an elevated, hidden PowerShell that
// runs the encoded removal script and hands back its exit code. Every failure of the outer script,
// a declined elevation prompt among them, ends it with a non-zero code and the error's message.
[[nodiscard]] ChildCommand windows_elevated_removal_command(std::span<const std::string> bundle_paths);

} // namespace tavlo::platform
