// The PowerShell scripts of the Windows layer: quoting, the removal script and its elevated, encoded form.
#include "platform/powershell_script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace tavlo::platform;

TEST(WindowsRemoval, ScriptDoublesEverySingleQuoteOfPowerShell) {
    // ' U+2018 U+2019 U+201A U+201B all end a PowerShell literal; other quotes and $ ` ; do not.
    const std::pair<const char*, const char*> cases[] = {
        {"it's a 'name'", "it''s a ''name''"},
        {"Bob\xE2\x80\x99s", "Bob\xE2\x80\x99\xE2\x80\x99s"},
        {"\xE2\x80\x98x\xE2\x80\x9A\xE2\x80\x9B",
         "\xE2\x80\x98\xE2\x80\x98x\xE2\x80\x9A\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9B"},
        {"'\xE2\x80\x99", "''\xE2\x80\x99\xE2\x80\x99"},
        {"\xE2\x80\x9C\xE2\x80\x9D \" $(x) `y ; \xE2\x80\x94 Zo\xC3\xAB",
         "\xE2\x80\x9C\xE2\x80\x9D \" $(x) `y ; \xE2\x80\x94 Zo\xC3\xAB"},
        // A lone lead byte of those quotes is not one of them.
        {"\xE2\x80", "\xE2\x80"},
    };
    for (const auto& [text, quoted] : cases)
        EXPECT_EQ(powershell_quoted_text(text), quoted) << text;
    // Each path stands in its statement three times, quotes doubled; the links at it or inside it
    // are removed as links before Remove-Item, which Windows PowerShell 5.1 lets follow them.
    const auto statement = [](const std::string& literal) {
        return "if (Test-Path -LiteralPath '" + literal +
               "') { $links = New-Object System.Collections.Stack; $links.Push((Get-Item -LiteralPath '" +
               literal +
               "' -Force -ErrorAction Stop)); while ($links.Count -gt 0) { $entry = $links.Pop(); if "
               "($entry.Attributes -band [System.IO.FileAttributes]::ReparsePoint) { if ($entry -is "
               "[System.IO.DirectoryInfo]) { [System.IO.Directory]::Delete($entry.FullName) } else { "
               "[System.IO.File]::Delete($entry.FullName) } } elseif ($entry -is [System.IO.DirectoryInfo]) "
               "{ "
               "foreach ($child in $entry.GetFileSystemInfos()) { $links.Push($child) } } }; if (Test-Path "
               "-LiteralPath '" +
               literal + "') { Remove-Item -LiteralPath '" + literal +
               "' -Recurse -Force -ErrorAction Stop } }";
    };
    const std::vector<std::string> one = {"C:\\Users\\O'Brien\\VST3\\Talvek.vst3"};
    EXPECT_EQ(powershell_removal_script(one),
              "try { " + statement("C:\\Users\\O''Brien\\VST3\\Talvek.vst3") + " } catch { exit 1 }");
    const std::vector<std::string> two = {"a", "b"};
    EXPECT_EQ(powershell_removal_script(two),
              "try { " + statement("a") + "; " + statement("b") + " } catch { exit 1 }");
}

TEST(WindowsRemoval, EncodesUtf16LittleEndianBase64) {
    EXPECT_EQ(utf16le_base64(""), "");
    EXPECT_EQ(utf16le_base64("a"), "YQA=");
    EXPECT_EQ(utf16le_base64("ab"), "YQBiAA==");
    EXPECT_EQ(utf16le_base64("abc"), "YQBiAGMA");
    // Non-ASCII and a character outside the BMP (a surrogate pair).
    EXPECT_EQ(utf16le_base64("\xc3\xa9\xf0\x9f\x8e\xb5"), "6QA82LXf");
    // Invalid UTF-8 becomes U+FFFD (FD FF).
    EXPECT_EQ(utf16le_base64("\xff"), "/f8=");
}

TEST(WindowsRemoval, OuterCommandStartsElevatedPowerShell) {
    const std::vector<std::string> paths = {"C:\\VST3\\Talvek.vst3"};
    auto command = windows_elevated_removal_command(paths);
    EXPECT_EQ(command.program, "powershell.exe");
    EXPECT_EQ(command.creation_flags, 0x08000000u);
    ASSERT_EQ(command.arguments.size(), 4u);
    EXPECT_EQ(command.arguments[0], "-NoProfile");
    EXPECT_EQ(command.arguments[1], "-NonInteractive");
    EXPECT_EQ(command.arguments[2], "-Command");
    // A declined elevation prompt stops the script in the catch, which ends it with 1 and the
    // message in UTF-8; a process without an exit code ends it with 1 too.
    EXPECT_EQ(command.arguments[3],
              "[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false; try { $process = "
              "Start-Process -FilePath "
              "\"$env:SystemRoot\\System32\\WindowsPowerShell\\v1.0\\powershell.exe\" "
              "-Verb RunAs -WindowStyle Hidden -Wait -PassThru -ErrorAction Stop -ArgumentList "
              "@('-NoProfile','-NonInteractive','-EncodedCommand','" +
                  utf16le_base64(powershell_removal_script(paths)) +
                  "'); if ($process.ExitCode -is [int]) { exit $process.ExitCode }; exit 1 } catch { "
                  "[Console]::Error.WriteLine($_.Exception.Message); exit 1 }");
}
