// The PowerShell scripts of the Windows layer: quoting, the removal script and its elevated, encoded form.
#include "platform/powershell_script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavlo::platform;

TEST(WindowsRemoval, ScriptDoublesApostrophes) {
    EXPECT_EQ(powershell_quoted_text("it's a 'name'"), "it''s a ''name''");
    const std::vector<std::string> one = {"C:\\Users\\O'Brien\\VST3\\Talvek.vst3"};
    EXPECT_EQ(
        powershell_removal_script(one),
        "if (Test-Path -LiteralPath 'C:\\Users\\O''Brien\\VST3\\Talvek.vst3') { Remove-Item -LiteralPath "
        "'C:\\Users\\O''Brien\\VST3\\Talvek.vst3' -Recurse -Force -ErrorAction Stop }");
    const std::vector<std::string> two = {"a", "b"};
    EXPECT_EQ(
        powershell_removal_script(two),
        "if (Test-Path -LiteralPath 'a') { Remove-Item -LiteralPath 'a' -Recurse -Force -ErrorAction Stop }; "
        "if (Test-Path -LiteralPath 'b') { Remove-Item -LiteralPath 'b' -Recurse -Force -ErrorAction Stop }");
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
    EXPECT_EQ(
        command.arguments[3],
        "$process = Start-Process -FilePath "
        "\"$env:SystemRoot\\System32\\WindowsPowerShell\\v1.0\\powershell.exe\" "
        "-Verb RunAs -WindowStyle Hidden -Wait -PassThru -ArgumentList @('-NoProfile','-NonInteractive',"
        "'-EncodedCommand','" +
            utf16le_base64(powershell_removal_script(paths)) + "'); exit $process.ExitCode");
}
