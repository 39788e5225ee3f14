// The bundle removal: the Windows script and its encoding, and the Linux child that runs here.
#include <gtest/gtest.h>

#include <unistd.h>

#include "installer/elevated_removal.hpp"
#include "installer/run_command.hpp"
#include "ops_fixture.hpp"
#include "platform/elevated_removal.hpp"

using namespace tavlo;
using namespace tavlo::installer;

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
    // A declined elevation prompt stops the script in the catch, which ends it with 1.
    EXPECT_EQ(command.arguments[3],
              "try { $process = Start-Process -FilePath "
              "\"$env:SystemRoot\\System32\\WindowsPowerShell\\v1.0\\powershell.exe\" "
              "-Verb RunAs -WindowStyle Hidden -Wait -PassThru -ErrorAction Stop -ArgumentList "
              "@('-NoProfile','-NonInteractive','-EncodedCommand','" +
                  utf16le_base64(powershell_removal_script(paths)) +
                  "'); exit $process.ExitCode } catch { [Console]::Error.WriteLine($_.Exception.Message); "
                  "exit 1 }");
}

class LinuxRemoval : public TempDataRoot {};

// A path that would run commands if it were ever pasted into the script.
TEST_F(LinuxRemoval, RemovesExactlyTheBundleWhateverItsName) {
    auto folder = root() / "VST3 it's $(touch pwned) `touch pwned2` \"q\"";
    auto bundle = folder / "-Talvek; rm -rf ..'.vst3";
    write(bundle / "Contents" / "x86_64-win" / "Talvek.vst3", "plug-in");
    write(folder / "Other.vst3" / "keep", "other");

    auto command = platform::elevated_removal_command(bundle);
    EXPECT_EQ(command.arguments.back(), bundle.native());
    for (size_t i = 0; i + 1 < command.arguments.size(); ++i)
        EXPECT_EQ(command.arguments[i].find("Talvek"), std::string::npos) << command.arguments[i];

    ASSERT_TRUE(run_command(command, "Windows could not remove TALVEK bundles"));
    EXPECT_FALSE(std::filesystem::exists(bundle));
    EXPECT_TRUE(std::filesystem::exists(folder / "Other.vst3" / "keep"));
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned2"));

    // Absent bundle: nothing to do, still a success; a file with the bundle's name goes too.
    ASSERT_TRUE(run_command(platform::elevated_removal_command(bundle), "label"));
    write(bundle, "a file");
    ASSERT_TRUE(run_command(platform::elevated_removal_command(bundle), "label"));
    EXPECT_FALSE(std::filesystem::exists(bundle));
}

TEST_F(LinuxRemoval, AsksForElevationOnlyWhereTheUserMayNotWrite) {
    auto writable = root() / "VST3";
    std::filesystem::create_directories(writable);
    EXPECT_EQ(platform::elevated_removal_command(writable / "Talvek.vst3").program, "/bin/sh");
    EXPECT_EQ(platform::elevated_removal_command(root() / "missing" / "Talvek.vst3").program, "/bin/sh");
    if (::geteuid() == 0)
        GTEST_SKIP() << "every folder is writable for root";
    std::filesystem::permissions(writable,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto elevated = platform::elevated_removal_command(writable / "Talvek.vst3");
    std::filesystem::permissions(writable, std::filesystem::perms::owner_all);
    EXPECT_EQ(elevated.program, "pkexec");
    EXPECT_EQ(elevated.arguments.front(), "/bin/sh");
    EXPECT_EQ(elevated.arguments.back(), (writable / "Talvek.vst3").native());
}

TEST_F(LinuxRemoval, RetriesElevatedOnlyWhatTheUserWasRefused) {
    auto bundle = root() / "VST3" / "Talvek.vst3";
    write(bundle / "Contents" / "x86_64-win" / "Talvek.vst3", "plug-in");
    const auto direct = platform::elevated_removal_command(bundle);
    ASSERT_EQ(direct.program, "/bin/sh");
    // Whatever failed, elevation cannot help with a bundle the user may remove, or with none.
    EXPECT_FALSE(platform::elevated_retry_command(direct, bundle));
    EXPECT_FALSE(platform::elevated_retry_command(direct, root() / "VST3" / "Missing.vst3"));
    if (::geteuid() == 0)
        GTEST_SKIP() << "nothing is refused to root";
    const auto contents = bundle / "Contents";
    std::filesystem::permissions(contents,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    ASSERT_FALSE(run_command(direct, "label"));
    auto retry = platform::elevated_retry_command(direct, bundle);
    std::filesystem::permissions(contents, std::filesystem::perms::owner_all);
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->program, "pkexec");
    EXPECT_EQ(retry->arguments.front(), "/bin/sh");
    EXPECT_EQ(retry->arguments.back(), bundle.native());
    // An elevated removal that failed is not asked again.
    EXPECT_FALSE(platform::elevated_retry_command(*retry, bundle));
}
